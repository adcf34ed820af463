// Resources as a list that can be changed and written back: the tree read
// strictly (a damaged one is refused, never repaired from a guess), the
// changes scripts and the window make (version strings, icons, manifest,
// strings, any resource added, replaced or deleted), and the layout operation
// that lays the directory out anew and puts it into the image.
#pragma once

#include "engine/Layout.h"
#include "engine/PeFile.h"
#include "engine/ResourceFormats.h"
#include "engine/Status.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlith {

// A resource type or name: a 16-bit ID or a UTF-16 name.
struct ResourceName {
    bool named = false;
    uint16_t id = 0;
    std::u16string name;

    static ResourceName Id(uint16_t id) { return ResourceName{false, id, {}}; }
    static ResourceName Named(std::u16string name) { return ResourceName{true, 0, std::move(name)}; }
    bool operator==(const ResourceName&) const = default;
    // "16" or the name, in UTF-8.
    std::string text() const;
};

// The order the format requires inside a directory: named entries before
// numbered ones, names by their UTF-16 units, IDs by value.
bool ResourceNameLess(const ResourceName& a, const ResourceName& b);

struct ResourceEntry {
    ResourceName type;
    ResourceName name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
};

struct ResourceList {
    std::vector<ResourceEntry> entries;
    // The root directory's fields, written into every directory again.
    uint32_t characteristics = 0;
    uint32_t timeDateStamp = 0;
    uint16_t majorVersion = 0, minorVersion = 0;

    // Sorts the entries as the directory lists them: type, name, language.
    void sort();
    ResourceEntry* find(const ResourceName& type, const ResourceName& name, uint16_t language);
    const ResourceEntry* find(const ResourceName& type, const ResourceName& name, uint16_t language) const;
    // Every language of a resource, in directory order.
    std::vector<ResourceEntry*> languages(const ResourceName& type, const ResourceName& name);
    // Adds the entry, or replaces the data of the one with its type, name
    // and language.
    void put(ResourceEntry entry);
    // Removes the languages of a resource (one, or all when none is given);
    // the number removed.
    size_t remove(const ResourceName& type, const ResourceName& name, std::optional<uint16_t> language = {});
    // The language new resources get without one given: that of the first
    // resource listed, English (United States) in a list without resources.
    uint16_t defaultLanguage() const;
};

// Resource type IDs the edits treat apart.
constexpr uint16_t kRtCursorId = 1, kRtBitmapId = 2, kRtIconId = 3, kRtMenuId = 4, kRtDialogId = 5,
                   kRtStringId = 6, kRtAcceleratorId = 9, kRtRcDataId = 10, kRtMessageTableId = 11,
                   kRtGroupCursorId = 12, kRtGroupIconId = 14, kRtVersionId = 16, kRtManifestId = 24;
constexpr uint16_t kEnglishUs = 0x0409;

// The text every refusal of a damaged tree starts with.
constexpr const char kDamagedResources[] = "the resource directory is damaged: ";

// Reads every resource of the image for editing. The tree must be the
// three levels (type, name, language) of a well-formed directory: a
// directory reached twice (a loop or a shared one), an entry at the wrong
// level, a name, directory or data that does not lie in the file, two
// structures that overlap, or a name listed twice, refuses it with
// kDamagedResources and what is wrong. An image without resources gives an
// empty list.
Status ReadResourceList(const PeFile& pe, ResourceList& out);

// The directory and data of `list` laid out for RVA `base`: the root, the
// type directories, the name directories, the data entries, the name
// strings, then the data, each block on an 8-byte boundary.
Bytes BuildResourceData(const ResourceList& list, uint32_t base);

struct ResourceWriteOptions {
    // A signed file is refused unless the user agreed to drop its signature.
    bool stripSignature = false;
};

// How a write placed the resources, for messages and tests.
enum class ResourcePlacement { InPlace, Grown, NewSection, Removed };

// The layout operation: lays the directory out anew with its data and puts
// it where the resources were when it fits; else grows the resource section
// when it is the last; else adds a section at the end (the old one, when
// named ".rsrc", is renamed ".rsrc~" so that tools that look for resources
// by section name find the new one). Every other byte and RVA of the image
// stays; the data directory, section sizes, SizeOfImage and
// SizeOfInitializedData follow; a checksum that was set is computed anew;
// the bytes behind the sections (an overlay) follow the new end of the
// sections unchanged, with the file offsets that point into them (symbol
// table, debug data). A signed image is refused unless `options` drops the
// signature (the certificate table and its directory). All or nothing.
Status WriteResourceList(PeFile& pe, const ResourceList& list, const ResourceWriteOptions& options = {},
                         ResourcePlacement* placement = nullptr);

// Whether the image carries a certificate table (a signature).
bool HasSignature(const PeFile& pe);
// A signed image is refused with kSignedImageRefusal, as every layout
// operation refuses one.

// --- the edits ---------------------------------------------------------------------

// The StringFileInfo keys the help lists; KEY=VALUE takes any key, matched
// exactly.
extern const char* const kStandardVersionKeys[12];
// The standard key that `key` differs from only in case; null when none.
const char* NearStandardVersionKey(const std::string& key);

struct VersionEdit {
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    std::optional<std::pair<uint32_t, uint32_t>> fileVersion, productVersion;
    // Only the version resources and StringFileInfo tables of this language.
    std::optional<uint16_t> language;
};

// Sets or adds the strings in every version resource and every
// StringFileInfo table that holds the key (in every table when none holds
// it), or in the tables of one language (making one when there is none), and
// sets the fixed versions. Creates a version resource (ID 1) when the list
// has none; `isDll` gives its file type.
Status SetVersion(ResourceList& list, const VersionEdit& edit, bool isDll);

// Replaces the first icon group (or the group `group`), in every language it
// has, with the images of an .ico file (PNG images stay PNG). Member icons
// no group uses any more are removed. A list without icon groups gets group
// 1. `groupName` receives the group's name.
Status SetIconGroup(ResourceList& list, ByteView icoFile, const std::optional<ResourceName>& group,
                    ResourceName* groupName = nullptr);

// The manifest: ID 1 for a program, 2 for a library, as the loader looks
// for them; replaced in every language it has, or added.
Status SetManifest(ResourceList& list, ByteView xml, bool isDll);
// The manifest's requested execution level ("asInvoker",
// "highestAvailable", "requireAdministrator"): changed in the manifest
// there is, or put into a new one.
Status SetExecutionLevel(ResourceList& list, const std::string& level, bool isDll);

// Sets string `id` in every language that holds it (every language with a
// string table when none does), or in one language.
Status SetString(ResourceList& list, uint32_t id, const std::u16string& text,
                 std::optional<uint16_t> language);

// Adds a resource that is not there yet; replaces one that is (every
// language, or one); deletes one (every language, or one). Deleting an
// icon or cursor group deletes its member images that no other group uses.
Status AddResource(ResourceList& list, const ResourceName& type, const ResourceName& name, uint16_t language,
                   Bytes data);
Status ReplaceResource(ResourceList& list, const ResourceName& type, const ResourceName& name,
                       std::optional<uint16_t> language, const Bytes& data);
Status DeleteResource(ResourceList& list, const ResourceName& type, const ResourceName& name,
                      std::optional<uint16_t> language);

// Whether the image is a library (its file header says DLL).
bool IsDllImage(const PeFile& pe);

// Reads the image's resources, lets `change` change them and writes them
// back (WriteResourceList): one all-or-nothing operation.
Status EditResources(PeFile& pe, const std::function<Status(ResourceList&)>& change,
                     const ResourceWriteOptions& options = {}, ResourcePlacement* placement = nullptr);

// --- names as typed ----------------------------------------------------------------

// A type as a script or the window gives it: a number (decimal, or
// hexadecimal after "0x"), a name the viewer shows ("Version Info",
// "RCData", "Icon Groups") or a resource compiler's word for it ("RCDATA",
// "VERSION", "GROUP_ICON", "MANIFEST", ...), else a name of its own. Names
// are stored in capitals, as resource compilers store them and as the
// loader looks them up. False for an empty text or a number past 65535.
bool ParseResourceType(const std::string& text, ResourceName& out);
// A resource's name: a number, else a name (in capitals).
bool ParseResourceName(const std::string& text, ResourceName& out);
// A language ID in hexadecimal ("409", "0409", "0x409").
bool ParseLanguageId(const std::string& text, uint16_t& out);

} // namespace vorlith
