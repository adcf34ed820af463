#include "engine/MapGuard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace vorlith {

namespace {

// Open images, the buffers their history keeps and diff's two sides: far
// fewer than this.
constexpr int kSlots = 256;

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0}, end{0};
    std::atomic<bool> lost{false};
};

Slot g_slots[kSlots];
struct sigaction g_previous {};
uintptr_t g_pageSize = 4096;

void PassOn(int sig, siginfo_t* info, void* context) {
    if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    // The default action: returning repeats the fault, which now ends the
    // process as it would have without the guard.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
}

void OnBusError(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& s : g_slots) {
        const uintptr_t end = s.end.load(std::memory_order_acquire);
        const uintptr_t begin = s.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= end) continue;
        // A zero page of our own over the lost one; the faulting access then
        // completes. mmap is a plain system call, safe to make here.
        void* page = reinterpret_cast<void*>(at & ~(g_pageSize - 1));
        if (::mmap(page, g_pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                   0) != MAP_FAILED) {
            s.lost.store(true, std::memory_order_release);
            errno = savedErrno;
            return;
        }
        break;
    }
    errno = savedErrno;
    PassOn(sig, info, context);
}

bool Install() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0) g_pageSize = uintptr_t(page);
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        installed = ::sigaction(SIGBUS, &action, &g_previous) == 0;
    });
    return installed;
}

} // namespace

int MapGuard::Guard(void* begin, size_t length) {
    if (!Install()) return -1;
    for (int k = 0; k < kSlots; ++k) {
        bool expected = false;
        if (!g_slots[k].taken.compare_exchange_strong(expected, true)) continue;
        Slot& s = g_slots[k];
        s.lost.store(false);
        s.begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
        s.end.store(reinterpret_cast<uintptr_t>(begin) + length, std::memory_order_release);
        return k;
    }
    return -1;
}

void MapGuard::Release(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    Slot& s = g_slots[slot];
    s.end.store(0, std::memory_order_release);
    s.begin.store(0, std::memory_order_release);
    s.taken.store(false, std::memory_order_release);
}

bool MapGuard::Lost(int slot) {
    return slot >= 0 && slot < kSlots && g_slots[slot].lost.load(std::memory_order_acquire);
}

} // namespace vorlith
