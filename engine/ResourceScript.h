// A resource script made from an image's resources, for the mingw-w64
// resource compiler to compile back to the same resources. Version blocks,
// string tables, menus, dialogs and accelerators become statements when the
// statement compiles to the bytes they are; everything else, and whatever a
// statement could not give back exactly, goes into a file beside the script
// that the script names.
#pragma once

#include "engine/ResourceEdit.h"

#include <string>
#include <vector>

namespace vorlith {

struct ScriptFile {
    // A plain file name: letters, digits, "_", "-" and one ".", never a path.
    std::string name;
    Bytes data;
};

struct ResourceScript {
    std::string text; // UTF-8
    std::vector<ScriptFile> files;
    // What the compiler will not give back as it was (a name in small
    // letters, which it stores in capitals; a code page it does not keep).
    std::vector<std::string> notes;
};

ResourceScript DecompileResources(const ResourceList& list);

} // namespace vorlith
