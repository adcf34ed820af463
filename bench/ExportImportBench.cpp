// Time to fill the export and import directory pages for large tables: a DLL
// with 50,000 exports, one whose counts claim billions, and an import
// directory with 50,000 imports. Prints milliseconds; run a Release build.
#include "editors/ExportDirPage.h"
#include "imports/ImportDirPage.h"
#include "support/DirectoryImages.h"

#include <chrono>
#include <cstdio>
#include <functional>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Times a single run of f, in milliseconds.
double Ms(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Visits every cell of rows [first, last) as a view painting them would.
void Touch(const QAbstractItemModel& m, int first, int last) {
    for (int r = first; r < last && r < m.rowCount(); ++r)
        for (int c = 0; c < m.columnCount(); ++c) {
            m.data(m.index(r, c));
            m.data(m.index(r, c), CellMarkRole);
            m.flags(m.index(r, c));
        }
}

// The program aborts if attaching fails, since each later step uses the page built on this image.
void Attach(PeFile& pe, const std::vector<uint8_t>& image) {
    if (!pe.Attach(ImageBuffer::Copy(image.data(), image.size()))) std::abort();
}

} // namespace

int main() {
    constexpr int kExports = 50000;
    ExportPlan plan;
    for (int m = 0; m < kExports; ++m)
        plan.functions.push_back(0x1000 + m);
    // Names sorted, each naming a function far from its own index.
    for (int j = 0; j < kExports; ++j) {
        char name[32];
        std::snprintf(name, sizeof name, "Function%05d", j);
        // Name j points at function kExports-1-j, so Function00000 names index 49999 and the last
        // name names index 0.
        plan.names.push_back({name, uint16_t(kExports - 1 - j)});
    }
    BuiltExports exports = BuildExports(plan, false, 0x200000);

    PeFile pe;
    Attach(pe, exports.image);
    ExportDirPage* page = nullptr;
    const double build = Ms([&] { page = new ExportDirPage(pe); });
    const double screen = Ms([&] { Touch(*page->functions(), 0, 60); });
    // The range reaches 2 rows past the function count so any rows after the functions are read
    // too; Touch stops at rowCount.
    const double lastScreen = Ms([&] { Touch(*page->functions(), kExports - 60, kExports + 2); });
    const double all = Ms([&] { Touch(*page->functions(), 0, page->functions()->rowCount()); });
    std::printf("export page, %d exports: fill %.1f ms, first screen %.2f ms, last screen %.2f ms, "
                "every row %.1f ms\n",
                kExports, build, screen, lastScreen, all);
    // Pages are made with new so the timing lambda can assign them, and each is deleted here
    // before the pointer is reused.
    delete page;

    // The copy keeps the same tables; only the two counts at offsets 20 and 24 of the export
    // directory are raised to their maximum.
    std::vector<uint8_t> huge = exports.image;
    WriteU32At(huge, exports.directory + 20, 0xFFFFFFFF); // NumberOfFunctions
    WriteU32At(huge, exports.directory + 24, 0xFFFFFFFF); // NumberOfNames
    PeFile hugePe;
    Attach(hugePe, huge);
    const double hugeBuild = Ms([&] { page = new ExportDirPage(hugePe); });
    const double hugeScreen = Ms([&] { Touch(*page->functions(), 0, 60); });
    // functionCount() shows how many rows the page actually lists despite the claimed count.
    std::printf(
        "export page, counts claiming 0xFFFFFFFF: fill %.1f ms (%u rows listed), first screen %.2f ms\n",
        hugeBuild, page->functions()->functionCount(), hugeScreen);
    delete page;

    std::vector<DescriptorPlan> modules;
    // 100 modules of 500 imports each make 50,000 imports.
    for (int i = 0; i < 100; ++i) {
        DescriptorPlan d;
        d.module = "module" + std::to_string(i) + ".dll";
        for (int k = 0; k < 500; ++k)
            d.thunks.push_back({"Import" + std::to_string(k), uint16_t(k)});
        modules.push_back(d);
    }
    BuiltImports imports = BuildImports(modules, true, 0x400000);
    PeFile ipe;
    Attach(ipe, imports.image);
    ImportDirPage* ipage = nullptr;
    const double ibuild = Ms([&] { ipage = new ImportDirPage(ipe); });
    const double iscreen = Ms([&] { Touch(*ipage->descriptors(), 0, 60); });
    const double iselect = Ms([&] {
        // kFirstDescriptorRow + 99 is the row of the last of the 100 descriptors.
        ipage->selectDescriptorRow(ImportDescriptorModel::kFirstDescriptorRow + 99);
        Touch(*ipage->thunks(), 0, 60);
    });
    const double idump = Ms([&] { ipage->dump(); });
    std::printf("import page, 100 descriptors x 500 imports (PE32+): fill %.1f ms, first screen %.2f ms, "
                "select + thunk screen %.2f ms, dump of every grid %.1f ms\n",
                ibuild, iscreen, iselect, idump);
    delete ipage;
    return 0;
}
