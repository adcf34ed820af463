// Opening the resource pages over a synthetic tree with 10,000 leaves (ten
// types of 1,000 resources, one language each): the tree walk, the page
// logic, the widgets shown and painted, and the directory page's dump. Prints
// the best of five runs of each, and the same for files given as arguments.
//
//   resources_bench [PE_FILE...]
#include "engine/Resources.h"
#include "resources/ResourceDirDlg.h"
#include "resources/ResourceViewerDlg.h"
#include "support/ResourceImages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace vorlith;

namespace {

// Runs `run` five times and keeps the shortest wall-clock time in milliseconds, so a first run
// that pays for caches or lazy setup does not set the figure; the starting value is larger than
// any real time.
double BestMs(const std::function<void()>& run) {
    double best = 1e300;
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Each timed lambda builds its object afresh, so construction and destruction both fall inside
// every run; `nodes` and `grids` keep the value from the last run, and every run reads the same
// image.
void Measure(const char* label, PeFile& pe) {
    size_t nodes = 0;
    const double walk = BestMs([&] { nodes = WalkResourceTree(pe).nodes.size(); });
    const double dirPage = BestMs([&] { ResourceDirPage page(pe); });
    const double viewerPage = BestMs([&] { ResourceViewerPage page(pe); });
    const double dirWidget = BestMs([&] {
        CResourceDirDlg dlg(std::make_unique<ResourceDirPage>(pe));
        dlg.resize(900, 700);
        dlg.show();
        // The whole tree is expanded, then pending events are handled inside the timed run so
        // queued layout and update work is counted before grab() paints the dialog.
        dlg.tree()->expandAll();
        QApplication::processEvents();
        dlg.grab();
    });
    const double viewerWidget = BestMs([&] {
        CResourceViewerDlg dlg(std::make_unique<ResourceViewerPage>(pe));
        dlg.resize(900, 700);
        dlg.show();
        dlg.expandAll();
        QApplication::processEvents();
        dlg.grab();
    });
    int grids = 0;
    const double dump = BestMs([&] {
        ResourceDirPage page(pe);
        grids = int(page.dump().size());
    });
    std::printf("%s: %zu tree nodes\n", label, nodes);
    std::printf("  tree walk                          %8.1f ms\n", walk);
    std::printf("  Resource Directory page logic      %8.1f ms\n", dirPage);
    std::printf("  Resource Viewer page logic         %8.1f ms\n", viewerPage);
    std::printf("  Resource Directory page shown      %8.1f ms (tree fully expanded)\n", dirWidget);
    std::printf("  Resource Viewer page shown         %8.1f ms (Expand All)\n", viewerWidget);
    std::printf("  Resource Directory dump            %8.1f ms (%d grids)\n", dump, grids);
}

} // namespace

int main(int argc, char** argv) {
    // Sets the offscreen platform only when the caller named none, so the bench runs without a
    // display while a chosen platform still wins; it must come before QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Ten types times 1,000 names gives 10,000 leaves, each in language 0x409 with 16 bytes equal
    // to the low byte of its name id (name 300 gives sixteen bytes of 44).
    std::vector<test::ResourcePlan> plans;
    for (uint16_t type = 1; type <= 10; ++type)
        for (uint16_t name = 1; name <= 1000; ++name)
            plans.push_back({type, name, 0x409, std::vector<uint8_t>(16, uint8_t(name))});
    const std::vector<uint8_t> image = test::ImageWithResources(plans);
    PeFile pe;
    // The image bytes are copied into the PeFile's own buffer; a failed attach ends the run with
    // exit code 1 before anything is measured.
    if (!pe.Attach(ImageBuffer::Copy(image.data(), image.size()))) return 1;
    Measure("synthetic, 10,000 leaves", pe);

    // A file that cannot be loaded or attached is reported on standard error and skipped, so one
    // bad path does not stop the others.
    for (int i = 1; i < argc; ++i) {
        PeFile file;
        Result<ImageBuffer> loaded = LoadFile(argv[i]);
        if (!loaded || !file.Attach(std::move(*loaded))) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            continue;
        }
        Measure(argv[i], file);
    }
    return 0;
}
