// `set` of fields the fuzzer picks: the last 24 bytes choose a node, a row of
// one of its grids and how the field is named (its Member, or TITLE[K] for a
// list cell), the next ones the text typed; the rest is the image. A refused
// edit changes nothing; an accepted one leaves an image that opens and dumps.
#include "FuzzSupport.h"
#include "app/NodeTree.h"
#include "app/PageFactory.h"

#include <memory>

using namespace vorlith;

namespace {

constexpr size_t kSteer = 24;

QString TypedText(const std::vector<uint8_t>& steer) {
    // Mostly hex digits, sometimes anything: bytes 8.. up to a zero.
    static const char kDigits[] = "0123456789ABCDEFabcdef d";
    QString text;
    const bool any = steer[7] & 1;
    for (size_t i = 8; i < kSteer && steer[i]; ++i)
        text += any ? QChar(ushort(steer[i])) : QChar(QLatin1Char(kDigits[steer[i] % (sizeof kDigits - 1)]));
    return text;
}

// The grids of a page, no more than 4,096 rows of them.
class FewRows : public DumpSink {
  public:
    FewRows() : DumpSink(4096) {}
    QList<GridText> grids;

  protected:
    void gridBegun() override { grids.append(GridText()); }
    void row(const QStringList& cells) override { grids.last().append(cells); }
    void gridEnded() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Steered in = fuzz::Split(data, size, kSteer);
    PeFile pe;
    if (!fuzz::AttachInput(pe, in.image, in.imageSize)) return 0;
    const NodeTree tree = BuildNodeTree(pe, QStringLiteral("fuzz.exe"));
    if (tree.isEmpty()) return 0;
    const Node& node = tree[int(fuzz::U32(in.steer, 0) % uint32_t(tree.size()))];
    std::unique_ptr<Page> page(CreatePage(node, pe, QStringLiteral("/nonexistent/fuzz.exe")));
    if (!page) return 0;

    // Field names as the page shows them, from its first rows.
    FewRows grids;
    page->dumpTo(grids);
    if (grids.grids.isEmpty()) return 0;
    const GridText& grid = grids.grids[int(in.steer[4] % uint32_t(grids.grids.size()))];
    if (grid.size() < 2) return 0;
    const int row = 1 + int(fuzz::U32(in.steer, 5) % uint32_t(grid.size() - 1));
    QString field;
    if (in.steer[6] & 1) {
        const QStringList& titles = grid.first();
        if (titles.isEmpty()) return 0;
        field = QStringLiteral("%1[%2]").arg(titles[in.steer[6] / 2 % titles.size()]).arg(row - 1);
    } else {
        field = grid[row].value(0);
    }

    const std::vector<uint8_t> before(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
    QString why;
    if (!page->setField(field, TypedText(in.steer), &why)) {
        fuzz::Check(pe.GetSize() == before.size() && std::equal(before.begin(), before.end(), pe.GetBuffer()));
        return 0;
    }
    page.reset();
    PeFile again;
    if (!fuzz::AttachInput(again, pe.GetBuffer(), pe.GetSize())) return 0; // a signature edited away
    fuzz::CountingSink sink(fuzz::RowBudget(again));
    for (const Node& n : BuildNodeTree(again, QStringLiteral("fuzz.exe"))) {
        std::unique_ptr<Page> p(CreatePage(n, again, QStringLiteral("/nonexistent/fuzz.exe")));
        if (!p) continue;
        sink.resetBudget();
        p->dumpTo(sink);
    }
    return 0;
}
