/*
 * Finds and loads the crypto shared library on first use and hands out its Api table.
 * ProgramFolder reads /proc/self/exe, Load tries two paths relative to it with dlopen and asks
 * each library's VorlithCryptoApi entry for kApiVersion, and CryptoModule keeps the outcome in a
 * function-local static. The search runs once per process, and every later caller gets the same
 * pointer or the same reason.
 */
#include "signatures/Crypto.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace vorlith {

namespace {

// The folder the running program lies in.
std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL and returns the length, so one byte is held back and the
    // string is built from n.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // On failure the folder is empty, so the candidates become paths from the root.
    if (n <= 0) return std::string();
    std::string s(path, size_t(n));
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

struct Loaded {
    crypto::Api* api = nullptr;
    std::string why;
};

Loaded Load() {
    Loaded result;
    const std::string folder = ProgramFolder();
    // Installed: the private library folder beside the programs' folder; in
    // a build tree: signatures/ beside the program's folder.
    const std::string candidates[] = {folder + "/" VORLITH_CRYPTO_MODULE_DIR "/" VORLITH_CRYPTO_MODULE,
                                      folder + "/../signatures/" VORLITH_CRYPTO_MODULE};
    for (const std::string& path : candidates) {
        void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* error = ::dlerror();
            // A reason is kept only for the first candidate that exists but fails to load; absent
            // files stay silent so the message at the end applies.
            if (result.why.empty() && ::access(path.c_str(), F_OK) == 0) result.why = error ? error : path;
            continue;
        }
        using Entry = crypto::Api* (*)(int);
        auto entry = reinterpret_cast<Entry>(::dlsym(lib, "VorlithCryptoApi"));
        result.api = entry ? entry(crypto::kApiVersion) : nullptr;
        // On success the library stays open for the rest of the process, since the Api points into
        // it.
        if (result.api) return result;
        result.why = path + " is of another version";
        ::dlclose(lib);
    }
    if (result.why.empty()) result.why = "the crypto module " VORLITH_CRYPTO_MODULE " is not installed";
    return result;
}

} // namespace

crypto::Api* CryptoModule(std::string* why) {
    // Static initialisation runs once even when several threads call at the same time.
    static const Loaded loaded = Load();
    if (!loaded.api && why) *why = loaded.why;
    return loaded.api;
}

} // namespace vorlith
