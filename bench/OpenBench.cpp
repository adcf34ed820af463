// Taking a file in by reading it whole (LoadFile) against mapping it
// (MapFile), page cache warm: CPU time and peak resident memory of opening
// and reading the headers, and of opening and reading every byte (a full
// dump or the hashes). Each measurement runs in a child process of its own,
// so that its peak memory is its own. The sizes where reading wins show where
// OpenFile's line (kMapFromSize) belongs.
//
// usage: open_bench [FILE]   (without FILE: synthetic files of 256 KiB to 1 GiB)
#include "engine/PeFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vorlith;

namespace {

struct Figures {
    double cpuMs = 0;
    long peakKiB = 0;
};

// Runs `work` in a child and returns its CPU time and peak RSS.
template <typename Work> Figures InChild(Work work) {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1};
    const double ms =
        (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    return {ms, ru.ru_maxrss};
}

// Best CPU time of a few runs; the peak memory of the last.
template <typename Work> Figures Best(Work work) {
    Figures best{1e18, 0};
    for (int k = 0; k < 7; ++k) {
        const Figures f = InChild(work);
        if (f.cpuMs >= 0 && f.cpuMs < best.cpuMs) best.cpuMs = f.cpuMs;
        best.peakKiB = f.peakKiB;
    }
    return best;
}

bool OpenAndRead(Result<ImageBuffer> (*take)(const std::string&), const std::string& path, bool everyByte) {
    Result<ImageBuffer> buffer = take(path);
    if (!buffer) return false;
    PeFile pe;
    if (!pe.Attach(std::move(*buffer))) return false;
    uint32_t lfanew = 0, sum = 0;
    pe.ReadU32(0x3C, lfanew);
    pe.ReadU32(lfanew, sum);
    if (everyByte) {
        const uint8_t* b = pe.GetBuffer();
        for (uint64_t i = 0; i < pe.GetSize(); i += 64)
            sum += b[i];
    }
    return sum != 1; // keeps the reads
}

// A PE header followed by non-zero bytes, `size` in all.
std::string MakeFile(const std::string& dir, uint64_t size) {
    const std::string path = dir + "/f" + std::to_string(size) + ".exe";
    std::vector<uint8_t> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 131 + 7) | 1;
    block[0] = 'M', block[1] = 'Z', block[0x3C] = 0x40, block[0x3D] = block[0x3E] = block[0x3F] = 0;
    block[0x40] = 'P', block[0x41] = 'E', block[0x42] = block[0x43] = 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    for (uint64_t done = 0; f && done < size;) {
        const size_t n = size_t(std::min<uint64_t>(block.size(), size - done));
        std::fwrite(block.data(), 1, n, f);
        done += n;
        block[0] = 1; // only the first block is the header
    }
    if (f) std::fclose(f);
    return path;
}

void Report(const std::string& path, uint64_t size) {
    // Warm the page cache.
    OpenAndRead(LoadFile, path, true);
    for (const bool everyByte : {false, true}) {
        const Figures read = Best([&] { return OpenAndRead(LoadFile, path, everyByte); });
        const Figures map = Best([&] { return OpenAndRead(MapFile, path, everyByte); });
        std::printf("%10.1f %-8s %11.2f %9.2f %12ld %10ld\n", double(size) / 1024,
                    everyByte ? "all" : "headers", read.cpuMs, map.cpuMs, read.peakKiB / 1024,
                    map.peakKiB / 1024);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::printf("%10s %-8s %11s %9s %12s %10s\n", "KiB", "reads", "read ms", "map ms", "read MiB", "map MiB");
    if (argc > 1) {
        struct stat st {};
        if (::stat(argv[1], &st) != 0) return 2;
        Report(argv[1], uint64_t(st.st_size));
        return 0;
    }
    char tmpl[] = "/tmp/vorlith-open-bench-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (!dir) return 2;
    for (const uint64_t size : {256ull << 10, 1ull << 20, 4ull << 20, 16ull << 20, 64ull << 20, 1ull << 30}) {
        const std::string path = MakeFile(dir, size);
        Report(path, size);
        ::unlink(path.c_str());
    }
    ::rmdir(dir);
    std::printf("OpenFile maps files from %llu KiB up\n", (unsigned long long)(kMapFromSize >> 10));
    return 0;
}
