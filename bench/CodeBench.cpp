// Opening the "Disassembly" page at the entry point and scrolling on, for a
// synthetic 100 MiB x86-64 program whose code section fills the file and for
// any images given on the command line. Prints times and resident memory.
//
//   code_bench [PE_FILE...]
#include "code/DisassemblyPage.h"
#include "code/DisassemblyPageWidget.h"
#include "support/ImageBuilder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace vorlith;
using vorlith::test::ImageBuilder;

namespace {

long RssKib() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : -1;
}

double Ms(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

// A 100 MiB PE32+ whose .text holds one small function over and over (a
// frame, a rip-relative load, a call, a return and padding), entry point at
// its start.
std::vector<uint8_t> BigProgram() {
    const uint8_t function[] = {
        0x55,                                     // push rbp
        0x48, 0x89, 0xE5,                         // mov rbp, rsp
        0x48, 0x83, 0xEC, 0x20,                   // sub rsp, 0x20
        0x48, 0x8B, 0x05, 0x00, 0x10, 0x00, 0x00, // mov rax, qword ptr [rip + 0x1000]
        0xE8, 0x00, 0x00, 0x00, 0x00,             // call next
        0xB8, 0x01, 0x00, 0x00, 0x00,             // mov eax, 1
        0x48, 0x83, 0xC4, 0x20,                   // add rsp, 0x20
        0x5D,                                     // pop rbp
        0xC3,                                     // ret
        0xCC,                                     // int3
    };
    constexpr uint32_t kSize = 100u << 20;
    std::vector<uint8_t> code(kSize);
    for (uint32_t at = 0; at + sizeof function <= kSize; at += sizeof function)
        std::memcpy(code.data() + at, function, sizeof function);
    ImageBuilder b(true);
    b.fileHeader("Machine", 0x8664);
    b.optional("SizeOfHeaders", 0x400);
    b.optional("AddressOfEntryPoint", 0x1000);
    b.addSection(".text", 0x1000, kSize, 0x400, kSize, 0x60000020, std::move(code));
    b.optional("SizeOfImage", 0x1000 + kSize);
    return b.build();
}

void Measure(const QString& label, PeFile& pe) {
    const long rss0 = RssKib();
    QElapsedTimer t;

    // The page logic: start points, names of addresses, the first chunk, and
    // every cell of it read as a view would.
    t.start();
    DisassemblyPage page(pe);
    const double pageMs = Ms(t);
    t.restart();
    DisassemblyModel& listing = *page.listing();
    qsizetype cells = 0;
    for (int r = 0; r < listing.rowCount(); ++r)
        for (int c = 0; c < DisassemblyModel::ColumnCount; ++c)
            cells += listing.dumpText(r, c).size();
    const double cellsMs = Ms(t);

    // The widget: created, shown and painted.
    t.restart();
    auto widget = std::make_unique<DisassemblyPageWidget>(std::make_unique<DisassemblyPage>(pe));
    widget->resize(1000, 800);
    widget->show();
    QPixmap shot = widget->grab();
    const double widgetMs = Ms(t);
    const long rss1 = RssKib();

    // Scrolling on: 100,000 rows, a chunk at a time as a view fetches them.
    t.restart();
    while (listing.rowCount() < 100000 && listing.canFetchMore(QModelIndex()))
        listing.fetchMore(QModelIndex());
    const double scrollMs = Ms(t);

    std::printf("%s\n", qPrintable(label));
    std::printf("  image %llu bytes, %s, %zu start points, from %s\n", (unsigned long long)pe.GetSize(),
                CodeArchName(page.arch()), page.startPoints().size(), qPrintable(page.startText()));
    std::printf("  page logic with its first %4d rows   %8.2f ms\n", DisassemblyModel::kChunk, pageMs);
    std::printf("  every cell of those rows              %8.2f ms (%lld characters)\n", cellsMs,
                (long long)cells);
    std::printf("  widget to first paint                 %8.2f ms\n", widgetMs);
    std::printf("  page open in all                      %8.2f ms (goal: under 100)\n",
                pageMs + cellsMs + widgetMs);
    std::printf("  scrolling on to %6d rows            %8.2f ms\n", listing.rowCount(), scrollMs);
    std::printf("  memory for page + widget (RSS)        %8ld KiB\n", rss1 - rss0);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    {
        // Qt sets up fonts and styles for its first widget; that once-only
        // cost is shown apart from the figures of each image.
        const std::vector<uint8_t> bytes = ImageBuilder(true).build();
        PeFile pe;
        pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
        QElapsedTimer t;
        t.start();
        DisassemblyPageWidget widget(std::make_unique<DisassemblyPage>(pe));
        widget.resize(1000, 800);
        widget.show();
        QPixmap shot = widget.grab();
        std::printf("Qt's first widget (once per process)    %8.2f ms\n", Ms(t));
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
    std::vector<uint8_t> bytes = BigProgram();
    PeFile pe;
    pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
    bytes.clear();
    bytes.shrink_to_fit();
    Measure(QStringLiteral("synthetic 100 MiB x86-64 program"), pe);
    return 0;
}
