// Opening the "MetaData Tables" page and showing its first screen, for real
// assemblies given on the command line and for a synthetic image whose
// TypeRef table has 1,000,000 rows. Prints times and resident memory.
//
//   metatables_bench [ASSEMBLY...]
#include "dotnet/DotNetDlgs.h"
#include "dotnet/MetaTablesPage.h"
#include "engine/Metadata.h"
#include "kit/GridView.h"
#include "support/DotNetImageBuilder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTreeView>
#include <cstdio>
#include <memory>

using namespace vorlith;

namespace {

// Resident set size in KiB.
long RssKib() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : -1;
}

double Ms(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

void Measure(const QString& label, PeFile& pe) {
    const long rss0 = RssKib();
    QElapsedTimer t;

    // The page logic alone: the table list and the largest table's first
    // screen of row captions and the grid of its first row.
    t.start();
    MDTablesPage page(pe);
    const double listMs = Ms(t);
    MetaTablesTreeModel* tree = page.tree();
    int largest = -1;
    uint32_t rows = 0;
    uint64_t total = 0;
    for (int i = 0; i < tree->rowCount(); ++i) {
        total += tree->tables()[i].rowCount;
        if (tree->tables()[i].rowCount > rows) rows = tree->tables()[i].rowCount, largest = i;
    }
    t.restart();
    QStringList captions;
    if (largest >= 0) {
        const QModelIndex table = tree->index(largest, 0);
        for (int r = 0; r < 40 && r < tree->rowCount(table); ++r)
            captions << tree->data(tree->index(r, 0, table)).toString();
        page.select(tree->index(0, 0, table));
    }
    const double screenMs = Ms(t);

    // The widget: created, shown, the largest table expanded and painted.
    t.restart();
    auto dlg = std::make_unique<CMDTablesDlg>(std::make_unique<MDTablesPage>(pe));
    dlg->resize(900, 700);
    dlg->show();
    if (largest >= 0) {
        const QModelIndex table = dlg->page()->tree()->index(largest, 0);
        dlg->tree()->expand(table);
        dlg->tree()->setCurrentIndex(dlg->page()->tree()->index(0, 0, table));
    }
    QPixmap shot = dlg->grab();
    const double paintMs = Ms(t);
    const long rss1 = RssKib();

    // Browsing to the last row of the largest table.
    t.restart();
    if (largest >= 0)
        page.selectRow(QLatin1String(GetMetaTableName(tree->tables()[largest].table)), int(rows) - 1);
    const double lastMs = Ms(t);

    std::printf("%s\n", qPrintable(label));
    std::printf("  image %llu bytes, %d tables, %llu rows, largest %s\n", (unsigned long long)pe.GetSize(),
                tree->rowCount(), (unsigned long long)total,
                largest >= 0 ? qPrintable(MetaTableCaption(tree->tables()[largest])) : "-");
    std::printf("  page model (table list)          %8.2f ms\n", listMs);
    std::printf("  first screen (40 rows + grid)    %8.2f ms\n", screenMs);
    std::printf("  widget to first paint            %8.2f ms\n", paintMs);
    std::printf("  grid of the last row             %8.2f ms\n", lastMs);
    std::printf("  memory for page + widget (RSS)   %8ld KiB\n", rss1 - rss0);
    std::printf("  rows offered to the tree view    %8d\n",
                largest >= 0 ? dlg->page()->tree()->rowCount(dlg->page()->tree()->index(largest, 0)) : 0);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    {
        // Qt sets up fonts and styles for its first widget; that once-only
        // cost is shown apart from the figures of each image.
        vorlith::test::DotNetImagePlan plan;
        plan.rowCounts = {{kModuleTable, 1}};
        plan.rows.assign(10, 0);
        const std::vector<uint8_t> bytes = vorlith::test::BuildDotNetImage(plan).bytes;
        PeFile pe;
        pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
        QElapsedTimer t;
        t.start();
        CMDTablesDlg dlg(std::make_unique<MDTablesPage>(pe));
        dlg.resize(900, 700);
        dlg.show();
        QPixmap shot = dlg.grab();
        std::printf("Qt's first widget (once per process)  %8.2f ms\n", Ms(t));
    }
    for (int i = 1; i < argc; ++i) {
        PeFile pe;
        Result<ImageBuffer> loaded = LoadFile(argv[i]);
        if (!loaded || !pe.Attach(std::move(*loaded))) {
            std::printf("%s: cannot open\n", argv[i]);
            continue;
        }
        Measure(QFileInfo(QString::fromLocal8Bit(argv[i])).fileName(), pe);
    }
    for (uint32_t count : {1000000u, 10000000u}) {
        vorlith::test::DotNetImagePlan plan;
        plan.rowCounts = {{kModuleTable, 1}, {kTypeRefTable, count}};
        plan.rows.assign(10 + 8ull * count, 0);
        std::vector<uint8_t> bytes = vorlith::test::BuildDotNetImage(plan).bytes;
        plan.rows.clear();
        plan.rows.shrink_to_fit();
        PeFile pe;
        pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
        bytes.clear();
        bytes.shrink_to_fit();
        Measure(QStringLiteral("synthetic, TypeRef with %1 rows").arg(count), pe);
    }
    {
        // Hostile: 65,535 stream headers with "#~" the last of them, so that
        // every index width walks them all.
        vorlith::test::DotNetImagePlan plan;
        plan.rowCounts = {{kModuleTable, 1},
                          {kTypeRefTable, 100},
                          {kTypeDefTable, 100},
                          {kMethodTable, 100},
                          {kCustomAttributeTable, 100}};
        plan.rows.assign(10 + 100 * (6 + 14 + 14 + 6), 0);
        plan.tablesStreamLast = true;
        plan.extraStreams.assign(65533, {"#x", {}});
        const std::vector<uint8_t> bytes = vorlith::test::BuildDotNetImage(plan).bytes;
        PeFile pe;
        pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
        Measure(QStringLiteral("hostile, 65535 stream headers, \"#~\" last"), pe);
    }
    return 0;
}
