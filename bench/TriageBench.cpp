// The File Map of a big file: how long the entropy index takes to make (once
// per image state, in the background), and how long the page then takes to
// lay out and draw with the index kept. Usage: triage_bench [SIZE_MIB]
// (default 1024). Build with -DCMAKE_BUILD_TYPE=Release for meaningful figures.
#include "engine/FileMap.h"
#include "triage/TriagePageWidgets.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vorlith;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const size_t size = static_cast<size_t>(mib) << 20;
    if (size < (1 << 20) || size > kMaxImageSize) {
        std::fprintf(stderr, "size must be 1 MiB .. 4095 MiB\n");
        return 2;
    }
    // A section of text-like bytes, then one of random bytes (a packed payload).
    ImageBuffer buffer = ImageBuffer::Allocate(size, true);
    uint8_t* d = buffer.data();
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0x400; i < size; ++i) {
        if (i < size / 2) {
            d[i] = uint8_t('a' + i % 23);
        } else {
            if (i % 8 == 0) x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            d[i] = uint8_t(x >> (8 * (i % 8)));
        }
    }
    d[0] = 'M', d[1] = 'Z', d[0x3C] = 0x80;
    std::memcpy(d + 0x80, "PE\0\0", 4);
    PeFile pe;
    if (!pe.Attach(std::move(buffer))) return 1;

    auto t0 = std::chrono::steady_clock::now();
    if (!GetEntropyIndex(pe)) return 1;
    const double index = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    FileMapPageWidget widget(std::make_unique<FileMapPage>(pe));
    widget.resize(1600, 900);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    widget.render(&painter);
    painter.end();
    const double draw = Seconds(t0);

    std::printf("file map, %llu MiB file\n", static_cast<unsigned long long>(mib));
    std::printf("  entropy index (once per image state): %.3f s (%.0f MiB/s)\n", index, double(mib) / index);
    std::printf("  page laid out and drawn, index kept:  %.3f s (target < 0.5 s)\n", draw);
    return 0;
}
