// Times vorlith-cli on every hostile image: every command that reads or
// rebuilds a whole image (dump, the resource listing and extract, checksum,
// verify, hashes, diff, each layout command), one process each, with its
// wall and CPU time and peak memory.
//
//   hostile_bench CLI [DIR]    (DIR: where the images are written; kept)
//
// HOSTILE_SHAPES and HOSTILE_COMMANDS (comma-separated names, a command by
// its first words as printed) pick what runs; HOSTILE_LIMIT is the seconds a
// run may take before it is stopped (default 60).
#include "support/HostileImages.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    int status = -1;
    double seconds = 0; // wall
    double cpu = 0;     // user and system: steadier on a busy machine
    long peakKiB = 0;
};

// Runs the command with stdout and stderr thrown away.
Run Time(const std::vector<std::string>& argv, unsigned limit) {
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(limit); // a stall shows as a signal, not a hang
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> a;
        for (const std::string& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    r.peakKiB = usage.ru_maxrss;
    r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return r;
}

std::vector<std::string> List(const char* variable) {
    std::vector<std::string> out;
    const char* v = std::getenv(variable);
    std::stringstream s(v ? v : "");
    for (std::string item; std::getline(s, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

bool Picked(const std::vector<std::string>& picks, const std::string& name) {
    if (picks.empty()) return true;
    for (const std::string& p : picks)
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

void WriteFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hostile_bench CLI [DIR]\n");
        return 2;
    }
    const std::string cli = argv[1];
    namespace fs = std::filesystem;
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vorlith-hostile";
    fs::create_directories(dir);
    const std::string out = (dir / "out.bin").string();
    const fs::path extracted = dir / "extracted";
    const char* limitText = std::getenv("HOSTILE_LIMIT");
    const unsigned limit = limitText ? unsigned(std::atoi(limitText)) : 60;
    const std::vector<std::string> shapes = List("HOSTILE_SHAPES"), picks = List("HOSTILE_COMMANDS");
    // FILE goes after the first word; OUT, DIR and OTHER stand for the
    // output file, the extract folder and the file diff compares with.
    const std::vector<std::vector<std::string>> commands = {
        {"dump", "--json"},
        {"dump"},
        {"dump", "--all-rows"},
        {"resources", "list"},
        {"resources", "extract", "DIR"},
        {"checksum"},
        {"verify"},
        {"hashes"},
        {"diff", "OTHER"},
        {"section", "add-header", "-o", "OUT"},
        {"section", "add", "1000", "-o", "OUT"},
        {"section", "resize", "0", "400", "-o", "OUT"},
        {"imports", "add", "probe.dll", "probe_value", "--ordinal", "1", "-o", "OUT"},
        {"section", "delete-header", "0", "-o", "OUT"},
        {"section", "delete", "0", "-o", "OUT"},
        {"section", "rebuild-image-size", "-o", "OUT"},
        {"section", "rebuild-header", "-o", "OUT"},
        {"rebuild", "--remove-reloc", "-o", "OUT"},
        {"rebuild", "--realign", "512", "-o", "OUT"},
        {"rebuild", "--rebuild-header", "-o", "OUT"},
    };
    double worst = 0;
    std::string worstRun;
    std::printf("%-26s %9s  %-28s %5s %8s %8s %10s\n", "image", "bytes", "command", "exit", "wall s", "cpu s",
                "peak KiB");
    std::fflush(stdout); // before the first fork
    for (const auto& image : vorlith::test::HostileImages()) {
        if (!Picked(shapes, image.name)) continue;
        const std::vector<uint8_t> bytes = image.build();
        const fs::path file = dir / (std::string(image.name) + ".exe");
        WriteFile(file, bytes);
        // What diff compares with: every byte from the DOS header's end on
        // changed but the PE signature, so that both sides are images and
        // every structure is named.
        std::vector<uint8_t> changed = bytes;
        const size_t nt = bytes.size() >= 0x40 ? vorlith::test::ReadU32At(bytes, 0x3C) : 0;
        for (size_t i = 0x40; i < changed.size(); ++i)
            if (i < nt || i >= nt + 4) changed[i] ^= 0x01;
        const fs::path other = dir / (std::string(image.name) + "-changed.exe");
        WriteFile(other, changed);
        for (const auto& c : commands) {
            std::string shown;
            for (const std::string& s : c)
                if (s != "-o" && s != "OUT") shown += (shown.empty() ? "" : " ") + s;
            if (!Picked(picks, shown)) continue;
            std::vector<std::string> args{cli, c[0], file.string()};
            for (size_t i = 1; i < c.size(); ++i)
                args.push_back(c[i] == "OUT"     ? out
                               : c[i] == "DIR"   ? extracted.string()
                               : c[i] == "OTHER" ? other.string()
                                                 : c[i]);
            fs::remove_all(extracted);
            fs::remove(out);
            const Run r = Time(args, limit);
            if (r.cpu > worst) {
                worst = r.cpu;
                worstRun = std::string(image.name) + ": " + shown;
            }
            std::printf("%-26s %9zu  %-28s %5d %8.3f %8.3f %10ld\n", image.name, bytes.size(), shown.c_str(),
                        r.status, r.seconds, r.cpu, r.peakKiB);
            std::fflush(stdout);
        }
        fs::remove(other);
    }
    fs::remove_all(extracted);
    std::printf("most CPU: %.3f s, %s (target: under 1 s each)\n", worst, worstRun.c_str());
    return 0;
}
