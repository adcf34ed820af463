/*
 * Entry point of the window program. It answers --help and --version on stdout before Qt starts.
 * If no display can be found, it exits with code 1 and a message on stderr. Otherwise it passes
 * argc and argv unchanged to CMainApp and returns the result of its run().
 */
#include "app/MainApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kHelp[] =
    "usage: vorlith [FILE]\n"
    "\n"
    "Opens FILE, a Windows PE file (.exe, .dll, .sys, .ocx, ...) or a .lnk shortcut to one, in the\n"
    "Vorlith window: a tree of the file's structures on the left, the page of the selected one on the\n"
    "right, every field editable in place. Nothing reaches the disk until Save or Save As.\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text\n"
    "  --version      the version\n"
    "Qt's own options (-platform, -style, -reverse, ...) are accepted as well.\n"
    "\n"
    "vorlith-cli prints the same pages as text or JSON and applies the same edits: vorlith-cli --help.\n";

bool Is(const char* arg, const char* name) {
    return std::strcmp(arg, name) == 0;
}

// A window needs a display; without one Qt would abort with a terse error.
bool HasDisplay(int argc, char** argv) {
    // Any one of these variables set to a non-empty value counts as a display, since Qt can be
    // told its platform through QT_QPA_PLATFORM without X or Wayland.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(v);
        if (value && *value) return true;
    }
    // A -platform option anywhere after the program name also counts, because Qt reads it from
    // argv.
    for (int i = 1; i < argc; ++i)
        if (Is(argv[i], "-platform")) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, so that they work without a display.
    if (argc == 2 && (Is(argv[1], "--help") || Is(argv[1], "-h"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && Is(argv[1], "--version")) {
        std::printf("vorlith %s\n", VORLITH_VERSION);
        return 0;
    }
    if (!HasDisplay(argc, argv)) {
        std::fputs("vorlith: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Start it from a desktop session, or under a virtual X server (xvfb-run vorlith FILE),\n"
                   "or print the same pages as text with vorlith-cli dump FILE.\n",
                   stderr);
        return 1;
    }
    vorlith::CMainApp app(argc, argv);
    return app.run();
}
