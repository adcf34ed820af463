// Times vorlith-cli on every hostile image: `dump --json` and each layout
// command, one process each, with its wall time and peak memory.
//
//   hostile_bench CLI [DIR]    (DIR: where the images are written; kept)
#include "support/HostileImages.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
Run Time(const std::vector<std::string>& argv) {
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60); // a stall shows as a signal, not a hang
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
    const std::vector<std::vector<std::string>> commands = {
        {"dump", "--json"},
        {"dump"},
        {"section", "add-header"},
        {"section", "add", "1000"},
        {"section", "delete-header", "0"},
        {"section", "delete", "0"},
        {"section", "rebuild-image-size"},
        {"section", "rebuild-header"},
        {"rebuild", "--remove-reloc", "--realign", "512", "--rebuild-header"},
    };
    double worst = 0;
    std::printf("%-26s %-40s %6s %9s %9s %10s\n", "image", "command", "exit", "wall s", "cpu s", "peak KiB");
    for (const auto& image : vorlith::test::HostileImages()) {
        const std::vector<uint8_t> bytes = image.build();
        const fs::path file = dir / (std::string(image.name) + ".exe");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        for (const auto& c : commands) {
            std::vector<std::string> argv{cli, c[0], file.string()};
            argv.insert(argv.end(), c.begin() + 1, c.end());
            if (c[0] != "dump") argv.insert(argv.end(), {"-o", out});
            std::string shown;
            for (const std::string& s : c)
                shown += (shown.empty() ? "" : " ") + s;
            const Run r = Time(argv);
            worst = std::max(worst, r.cpu);
            std::printf("%-26s %-40s %6d %9.3f %9.3f %10ld\n", image.name, shown.c_str(), r.status, r.seconds,
                        r.cpu, r.peakKiB);
            std::fflush(stdout);
        }
    }
    std::printf("most CPU: %.3f s (target: under 1 s each)\n", worst);
    return 0;
}
