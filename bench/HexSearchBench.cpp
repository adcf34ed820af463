// Search speed of the hex editor page against the C library's memmem over
// the same generated image. Usage: hex_search_bench [SIZE_MIB] (default 1024).
// Build with -DCMAKE_BUILD_TYPE=Release for meaningful figures.
#include "tools/HexEditorPage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace vorlith;

namespace {

// Runs the search three times and returns the fastest, in seconds.
double BestSeconds(const std::function<void()>& run) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    // The default is 1024 MiB. A non-numeric argument parses as 0 and is rejected by the check
    // below.
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    // The count of MiB becomes bytes: 1024 << 20 is 1 GiB.
    const size_t size = static_cast<size_t>(mib) << 20;
    if (size < 4096 || size > kMaxImageSize) {
        std::fprintf(stderr, "size must be 1 MiB .. 4095 MiB\n");
        return 2;
    }
    // Random bytes behind minimal headers; the needles lie in the last bytes.
    ImageBuffer buffer = ImageBuffer::Allocate(size, false);
    uint8_t* d = buffer.data();
    // This is a xorshift64 generator (shifts 13, 7, 17) that fills whole 8-byte words. Sizes are
    // whole MiB, so no tail is left over.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(d + i, &x, 8);
    }
    // The first 0x100 bytes are zeroed, then MZ, e_lfanew = 0x80 and the PE signature at 0x80 are
    // written, so Attach sees headers.
    std::memset(d, 0, 0x100);
    d[0] = 'M', d[1] = 'Z', d[0x3C] = 0x80;
    std::memcpy(d + 0x80, "PE\0\0", 4);
    const char ascii[] = "Vorlith needle";
    const char16_t wide[] = u"Vorlith needle";
    // The 14 ASCII characters go in without their terminator, 64 bytes before the end.
    std::memcpy(d + size - 64, ascii, sizeof ascii - 1);
    // The same 14 characters as UTF-16, 28 bytes, go 32 bytes before the end.
    std::memcpy(d + size - 32, wide, 2 * (sizeof ascii - 1));
    PeFile pe;
    if (!pe.Attach(std::move(buffer))) return 1;
    // The page covers the whole image, from offset 0 to its size.
    HexEditorPage page(pe, 0, pe.GetSize());

    struct Case {
        const char* name;
        std::function<bool()> find;
        const void* needle;
        size_t needleSize;
    };
    const QString text = QString::fromLatin1(ascii);
    const QString hexText = QString::fromLatin1(QByteArray(ascii).toHex());
    const Case cases[] = {
        {"hex bytes", [&] { return page.findHex(hexText); }, ascii, sizeof ascii - 1},
        {"string, match case", [&] { return page.findString(text, true, false); }, ascii, sizeof ascii - 1},
        {"string, ignore case", [&] { return page.findString(text.toUpper(), false, false); }, ascii,
         sizeof ascii - 1},
        {"unicode, match case", [&] { return page.findString(text, true, true); }, wide,
         2 * (sizeof ascii - 1)},
        {"unicode, ignore case", [&] { return page.findString(text.toLower(), false, true); }, wide,
         2 * (sizeof ascii - 1)},
    };
    std::printf("image: %llu MiB of random bytes, needle in the last 64 bytes\n",
                static_cast<unsigned long long>(mib));
    std::printf("%-22s %10s %10s %8s\n", "search", "page MB/s", "memmem", "ratio");
    bool allFound = true;
    for (const Case& c : cases) {
        bool found = false;
        const double tPage = BestSeconds([&] {
            // reset() is called before each search so all three runs start from the same state of
            // the page.
            page.reset();
            found = c.find();
        });
        const void* hit = nullptr;
        const double tMem =
            BestSeconds([&] { hit = ::memmem(pe.GetBuffer(), pe.GetSize(), c.needle, c.needleSize); });
        allFound = allFound && found && hit;
        // A ratio above 1 means the page is slower than memmem.
        std::printf("%-22s %10.0f %10.0f %8.2f%s\n", c.name, size / tPage / 1e6, size / tMem / 1e6,
                    tPage / tMem, found ? "" : "  (not found!)");
    }
    // The exit code is 1 if any needle was missed by either the page or memmem.
    return allFound ? 0 : 1;
}
