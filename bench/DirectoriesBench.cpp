// Time to open each page of a 60 MB DLL with 50,000 relocation blocks and
// 200,000 exception entries (synthetic): the node tree, then every node's page
// made and its first screen read, as the window does on a selection, and the
// second grid of the last item of the first. Prints milliseconds (best of 5);
// run a Release build.
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "directories/DirectoryPage.h"
#include "support/OtherDirectoryImages.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Runs f the given number of times and returns the shortest wall time in milliseconds, so runs
// slowed by other load drop out. The start value of 1e300 means the first run always replaces it.
double BestMs(int runs, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Reads every cell of rows [first, last) as a view painting them would.
void Touch(const QAbstractItemModel& m, int first, int last) {
    // The loop stops at the model's row count, so a range running past the end is clipped. Each
    // cell reads the display text, the cell mark and the flags.
    for (int r = first; r < last && r < m.rowCount(); ++r)
        for (int c = 0; c < m.columnCount(); ++c) {
            m.data(m.index(r, c));
            m.data(m.index(r, c), CellMarkRole);
            m.flags(m.index(r, c));
        }
}

constexpr uint32_t kBlocks = 50000;
constexpr uint32_t kEntriesPerBlock = 12;
constexpr uint32_t kFunctions = 200000;
constexpr uint32_t kTextSize = 0x3580000; // 53.5 MiB of code

std::vector<uint8_t> BigDll() {
    // The .pdata size is 12 bytes per entry (begin, end, unwind), plus 0x1000 spare for the unwind
    // info written after the table: 200000*12 = 0x249F00, +0x1000 = 0x24AF00.
    const uint32_t pdataRva = 0x1000 + kTextSize, pdataSize = kFunctions * 12 + 0x1000;
    // The RVA is rounded up to the 0x1000 section alignment, so 0x24AF00 becomes 0x24B000.
    const uint32_t relocRva = pdataRva + ((pdataSize + 0xFFF) & ~0xFFFu);
    // Each block is an 8-byte header plus 12 two-byte entries, 32 bytes in all, so 50000 blocks
    // take 1,600,000 bytes.
    const uint32_t relocSize = kBlocks * (8 + 2 * kEntriesPerBlock);
    // Raw offsets are rounded up to the 0x200 file alignment.
    const uint32_t pdataRaw = 0x400 + kTextSize, relocRaw = pdataRaw + ((pdataSize + 0x1FF) & ~0x1FFu);
    ImageBuilder b(true);
    b.addSection(".text", 0x1000, kTextSize, 0x400, kTextSize, 0x60000020);
    b.addSection(".pdata", pdataRva, pdataSize, pdataRaw, (pdataSize + 0x1FF) & ~0x1FFu, 0x40000040);
    b.addSection(".reloc", relocRva, relocSize, relocRaw, (relocSize + 0x1FF) & ~0x1FFu, 0x42000040);
    b.optional("SizeOfImage", relocRva + ((relocSize + 0xFFF) & ~0xFFFu));
    // 0x2022 sets the executable-image, large-address-aware and DLL flags of the COFF header.
    b.fileHeader("Characteristics", 0x2022);
    // Directory 3 is the exception table and directory 5 is the base relocation table.
    b.setDirectory(3, pdataRva, kFunctions * 12);
    b.setDirectory(5, relocRva, relocSize);
    std::vector<uint8_t> image = b.build();
    const uint32_t unwind = pdataRva + kFunctions * 12;
    WriteU32At(image, pdataRaw + kFunctions * 12, 0x00000401); // version 1, prolog 4, no codes
    for (uint32_t k = 0; k < kFunctions; ++k) {
        const uint64_t at = pdataRaw + uint64_t(k) * 12;
        // Function k starts every 0x100 bytes and spans 0x80, so entries are sorted and disjoint:
        // k=2 covers 0x1200..0x1280.
        WriteU32At(image, at, 0x1000 + k * 0x100);
        WriteU32At(image, at + 4, 0x1000 + k * 0x100 + 0x80);
        WriteU32At(image, at + 8, unwind);
    }
    for (uint32_t k = 0; k < kBlocks; ++k) {
        const uint64_t at = relocRaw + uint64_t(k) * (8 + 2 * kEntriesPerBlock);
        // Block pages cycle through the 0x3580 pages of .text (k % 13696).
        WriteU32At(image, at, 0x1000 + (k % (kTextSize / 0x1000)) * 0x1000);
        WriteU32At(image, at + 4, 8 + 2 * kEntriesPerBlock);
        // Each entry has type 0xA (64-bit) in its top four bits and offset j*8, so the 12 entries
        // reach bytes 0..88 of the page.
        for (uint32_t j = 0; j < kEntriesPerBlock; ++j)
            WriteU16At(image, at + 8 + 2 * j, uint16_t(0xA000 | (j * 8)));
    }
    return image;
}

} // namespace

int main() {
    const std::vector<uint8_t> image = BigDll();
    PeFile pe;
    if (!pe.Attach(ImageBuffer::Copy(image.data(), image.size()))) return 1;
    std::printf("image: %.1f MB, %u relocation blocks, %u exception entries\n", image.size() / 1e6, kBlocks,
                kFunctions);
    NodeTree tree;
    std::printf("%-28s %8.2f ms\n", "node tree", BestMs(5, [&] { tree = BuildNodeTree(pe, "big.dll"); }));
    for (const Node& node : tree) {
        // Pages of these two kinds are not timed.
        if (node.page == PageKind::HexEditor || node.page == PageKind::None) continue;
        // Unlike open, last keeps the figure from the final of the five runs, not the best one.
        double last = 1e300;
        const double open = BestMs(5, [&] {
            std::unique_ptr<Page> page(CreatePage(node, pe, QStringLiteral("/tmp/big.dll")));
            if (!page) return;
            for (QAbstractItemModel* m : page->grids())
                Touch(*m, 0, 60);
            // For pages whose second grid follows the first grid's selection, the first item is
            // selected and the second grid read, then the timed switch to the last item follows.
            if (auto* d = qobject_cast<DirectoryPage*>(page.get()); d && d->followsSelection()) {
                d->selectItem(0);
                Touch(*page->grids().value(1), 0, 60);
                const int rows = page->grids()[0]->rowCount();
                // Rows above kFirstItemRow are not items, so items - 1 is the last one.
                const int items = rows - ListGridModel::kFirstItemRow;
                auto t0 = std::chrono::steady_clock::now();
                d->selectItem(items - 1);
                Touch(*page->grids()[0], rows - 60, rows);
                Touch(*page->grids().value(1), 0, 60);
                last =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            }
        });
        std::printf("%-28s %8.2f ms", qPrintable(node.caption), open);
        if (last < 1e300) std::printf("   (of which last item selected and shown: %.2f ms)", last);
        std::printf("\n");
    }
    return 0;
}
