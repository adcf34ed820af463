// Resources: the resource tree as stored, resource data, the picture headers
// inside it, the files the viewer saves (built as bytes, written safely), and
// the managed ".resources" sets of .NET assemblies with the images serialized
// in them. Defined in ResourceTree.cpp, ResourceImages.cpp, ResourceSet.cpp and
// SerializedImage.cpp.
#pragma once

#include "engine/PeFile.h"
#include "engine/PeFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlith {

// --- the resource tree ---------------------------------------------------------

constexpr uint32_t kResourceTypeNameCount = 25;
// Display names of resource type IDs 0..24; nullptr where an ID has none.
extern const char* const ResourceTypeNames[kResourceTypeNameCount];
// The name of type `id`, nullptr when it has none.
const char* GetResourceTypeName(uint32_t id);

// Resource type IDs the pages treat apart.
enum ResourceType : uint32_t {
    kRtCursor = 1,
    kRtBitmap = 2,
    kRtIcon = 3,
    kRtMenu = 4,
    kRtDialog = 5,
    kRtString = 6,
    kRtAccelerator = 9,
    kRtVersion = 16,
    kRtManifest = 24,
};

// Names read for display fill a text of 260 UTF-16 units with its terminator.
constexpr size_t kMaxNameUnits = 259;
// Directory levels followed below the root. Real trees have three.
constexpr uint32_t kMaxResourceDepth = 32;

// The root directory (data directory 2); kNowhere when its RVA is 0 or lies
// in no section.
Pos GetResourceRoot(const PeFile& pe);

// The name string of an entry whose "Name" has the high bit set: a 16-bit
// count and that many UTF-16 units at root + (Name & 0x7FFFFFFF). False when
// the string does not lie wholly in the image; a longer name than
// kMaxNameUnits is cut to that many units.
bool ReadResourceName(const PeFile& pe, Pos root, uint32_t nameField, std::u16string& name);

enum class ResourceNodeKind : uint8_t { Directory, Entry, DataEntry };

struct ResourceNode {
    ResourceNodeKind kind = ResourceNodeKind::Directory;
    // Entries whose subdirectory was not followed: it is one of the
    // directories listed already (a loop back to an ancestor, or a directory
    // shared by two entries), it lies too deep, or the node budget ran out.
    bool cut = false;
    uint16_t depth = 0; // 0 for the root directory
    int32_t parent = -1;
    // kNowhere for a directory whose counts cannot be read.
    Pos position = kNowhere;
    uint32_t index = 0;        // entries: number within the directory, from 0
    uint32_t name = 0;         // entries: "Name" as stored
    uint32_t offsetToData = 0; // entries: "OffsetToData" as stored
};

struct ResourceTree {
    Pos root = kNowhere;
    // In tree order: every node after its parent, children in file order.
    std::vector<ResourceNode> nodes;
    // False when the root's counts or one of its entries could not be read:
    // the tree stops there.
    bool complete = false;
};

// Walks the tree as the resource directory page shows it: a directory's
// entries follow it; an entry with the high bit in "OffsetToData" has its
// subdirectory as child; below the root, any other entry has a data entry
// at root + OffsetToData. An unreadable count leaves a directory without
// position and children, an unreadable entry ends its directory (at the root:
// the whole walk). Each directory is listed once; no more nodes are made than
// the image could hold.
ResourceTree WalkResourceTree(const PeFile& pe);
// The most nodes WalkResourceTree makes for an image of this size.
size_t ResourceNodeBudget(uint64_t imageSize);

// --- resource data --------------------------------------------------------------

// The data of the resource whose data entry is at `dataEntry`: its position
// ("OffsetToData" translated) and "Size"; kNowhere when a field cannot be read,
// the address lies in no section, or the data does not lie wholly in the image.
Pos GetResourceData(const PeFile& pe, Pos dataEntry, uint32_t* size = nullptr);

// A device-independent bitmap's image header. Headers of 40 bytes or more
// (the info header and its longer successors) share its first 40 bytes;
// a 12-byte header is the core header.
struct DibHeader {
    uint32_t headerSize = 0;
    bool core = false;
    int32_t width = 0;
    int32_t height = 0; // as stored: negative for top-down rows; icons count colour and mask
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
};
// False when the header's fixed part cannot be read or its size is neither
// 12 nor at least 40.
bool ReadDibHeader(const PeFile& pe, Pos header, DibHeader& out);
// Bytes of the colour table that follows the header (0 when unreadable).
uint64_t GetPaletteSize(const PeFile& pe, Pos header);
uint64_t GetPaletteSize(const DibHeader& header);
// Bytes of the colour masks between a 40-byte header and its colour table
// (12 for bit fields, 16 with an alpha mask); longer headers hold them.
uint64_t GetColourMasksSize(const DibHeader& header);

// PNG data: the signature and the width and height of its header chunk.
bool IsPngData(const PeFile& pe, Pos p, uint64_t size);
bool ReadPngSize(const PeFile& pe, Pos p, uint64_t size, uint32_t& width, uint32_t& height);

// --- files the viewer saves ------------------------------------------------------
// Each planner works out the file from the resource's headers alone: a few
// bytes of its own, then a range of the image. Nothing is copied or written;
// a failure says what is wrong with the resource.

struct ResourceFile {
    std::vector<uint8_t> head;
    Pos data = kNowhere;
    uint64_t size = 0;
    uint64_t fileSize() const { return head.size() + size; }
};

// .ico: a 22-byte header (reserved 0, type 1, one image; width and height
// bytes, colour count 0, planes and bit count from the image header, the data
// size, offset 22), then the resource data. PNG data takes width and height
// from its own header (0 for 256 and more), planes 1 and 32 bits.
Result<ResourceFile> PlanIconFile(const PeFile& pe, Pos dataEntry);
// .cur: a 22-byte header (reserved 0, type 2, one image; width and height
// bytes from the image header behind the hotspot, hotspot x and y, the size
// less 4, offset 22), then the data from its offset 4 on.
Result<ResourceFile> PlanCursorFile(const PeFile& pe, Pos dataEntry);
// .bmp: the 14-byte file header ("BM", size + 14, 0, 0, offset of the pixel
// bits past header, colour masks and colour table), then the resource data.
Result<ResourceFile> PlanBitmapFile(const PeFile& pe, Pos dataEntry);
// The resource data as it is.
Result<ResourceFile> PlanRawFile(const PeFile& pe, Pos dataEntry);

// The complete file of a plan, as bytes.
Result<std::vector<uint8_t>> BuildIconFile(const PeFile& pe, Pos dataEntry);
Result<std::vector<uint8_t>> BuildCursorFile(const PeFile& pe, Pos dataEntry);
Result<std::vector<uint8_t>> BuildBitmapFile(const PeFile& pe, Pos dataEntry);

// The pieces that make up the file of a plan, for WriteFileSafely or a FileBatch.
std::vector<FilePiece> FilePieces(const PeFile& pe, const ResourceFile& file);

// Each writes a new file through a temporary file renamed over `path`
// (WriteFileSafely): an existing file is replaced only by a complete one.
Status SaveResourceIcon(const PeFile& pe, const std::string& path, Pos dataEntry);
Status SaveResourceCursor(const PeFile& pe, const std::string& path, Pos dataEntry);
Status SaveResourceBitmap(const PeFile& pe, const std::string& path, Pos dataEntry);
Status SaveResourceRaw(const PeFile& pe, const std::string& path, Pos dataEntry);

// --- managed resources -----------------------------------------------------------

// A managed resource: a dword length at `p`, then that many bytes. kNowhere
// when the length cannot be read or the bytes run past the image.
Pos GetManagedResourceData(const PeFile& pe, Pos p, uint32_t* size = nullptr);

enum class SerializedImageKind { None = 0, Icon = 1, Bitmap = 2 };

// A ".resources" set (the .NET resources format), versions 1 and 2. Every
// read stays inside the stream; a stream whose lengths, counts or offsets do
// not fit it is refused.
class ResourceSet {
  public:
    static constexpr uint32_t kMagic = 0xBEEFCACE;
    // In version 2 a type code from this value up names type (code - 0x40)
    // of the type table; smaller codes are built-in types.
    static constexpr uint32_t kFirstUserTypeCode = 0x40;
    static constexpr uint32_t kNullType = 0xFFFFFFFF;
    // The version 2 type code of a string.
    static constexpr uint32_t kStringTypeCode = 0x01;

    // Opens the set whose length dword is at `p`. False, leaving the object
    // closed, when the stream is not a resource set that fits.
    bool OpenResourceSet(const PeFile& pe, Pos p);
    bool IsOpen() const { return m_pe != nullptr; }

    uint32_t GetVersion() const { return m_version; }
    uint32_t GetResourceCount() const { return m_count; }
    uint32_t GetTypeCount() const { return uint32_t(m_typeKinds.size()); }

    // Name of resource i (UTF-16, cut to kMaxNameUnits units); false when
    // its name offset or bytes lie outside the name section.
    bool GetResourceName(uint32_t i, std::u16string& name) const;
    // The type index (version 1) or type code (version 2) that begins the
    // data of resource i; kNullType for a null value; nullopt when unreadable.
    std::optional<uint32_t> GetResourceTypeIndex(uint32_t i) const;
    // Icon or bitmap for a type index or code whose type name is
    // "System.Drawing.Icon" or "System.Drawing.Bitmap" (with or without its
    // assembly name), None otherwise.
    SerializedImageKind GetImageTypeKind(uint32_t typeIndex) const;
    // The bytes of the image serialized as resource i: a complete .ico file
    // for an icon, an image file (typically PNG) for a bitmap. Found by
    // walking the serialization records; kNowhere when the resource is no
    // image or its records do not lead to the bytes.
    Pos GetResourceImage(uint32_t i, uint32_t* size = nullptr, SerializedImageKind* kind = nullptr) const;
    // The value of resource i when it is a string (type code 1 in version 2,
    // type "System.String" in version 1): its UTF-8 bytes, at most `limit`
    // of them kept. False when resource i is no string or its bytes run past
    // the stream.
    bool GetResourceString(uint32_t i, std::string& utf8, size_t limit = SIZE_MAX) const;

    // Position of the data of resource i (its type index first); kNowhere
    // when it lies outside the data section.
    Pos GetResourceDataPosition(uint32_t i) const;

  private:
    // The name of resource i: position of its length prefix; kNowhere when
    // it lies outside the name section.
    Pos namePosition(uint32_t i) const;

    const PeFile* m_pe = nullptr;
    Pos m_end = 0;
    uint32_t m_version = 0;
    uint32_t m_count = 0;
    Pos m_namePositions = 0;
    Pos m_nameSection = 0;
    Pos m_dataSection = 0;
    std::vector<SerializedImageKind> m_typeKinds;
    // Version 1: the type table's entries that name System.String.
    std::vector<bool> m_stringTypes;
};

// The byte array that an object serialized in the .NET binary format at
// [begin, end) holds as its image: member "IconData" of a
// "System.Drawing.Icon", member "Data" of a "System.Drawing.Bitmap".
// Walks the records (header, libraries, class records with their member
// types, inline values, references, the arrays after them); kNowhere on a
// record it cannot read rather than a guess.
Pos FindSerializedImage(const PeFile& pe, Pos begin, Pos end, SerializedImageKind kind,
                        uint32_t* size = nullptr);

} // namespace vorlith
