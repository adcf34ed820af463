/*
 * Reads the resource tree of a PE image and the data its data entries point at, and turns icon,
 * cursor and bitmap resources into stand-alone files by putting a built header in front of the
 * image's own bytes. WalkResourceTree flattens the tree into a node list using its own stack and a
 * node budget. GetResourceData resolves a data entry to a position and size, which the Plan
 * functions wrap in a ResourceFile; Build copies that into memory, and PlanAndSave writes it
 * through FilePieces. ResourceSet opens a managed set's header once and then answers per-index
 * questions about names, types, strings and images. Images go through FindSerializedImage, whose
 * ImageRecordWalker steps through a binary-serialized object under fixed step and nesting limits
 * to find the byte array holding the image.
 */
#include "engine/Resources.h"

#include "engine/Descriptors.h"
#include "engine/FieldName.h"
#include "engine/Fields.h"
#include "engine/Headers.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace vorlith {

// --- the resource tree ---------------------------------------------------------

const char* const ResourceTypeNames[kResourceTypeNameCount] = {
    nullptr,   "Cursors",        "Bitmaps",        "Icons",      "Menus",
    "Dialogs", "String Tables",  "Font Directory", "Fonts",      "Accelerators",
    "RCData",  "Message Tables", "Cursor Groups",  nullptr,      "Icon Groups",
    nullptr,   "Version Info",   nullptr,          nullptr,      nullptr,
    nullptr,   nullptr,          nullptr,          "HTML Pages", "Configuration Files",
};

// Ids 0 to kResourceTypeNameCount - 1 index the table; the gaps in it, and any larger id, give
// nullptr, so callers must handle a type that has no name.
const char* GetResourceTypeName(uint32_t id) {
    return id < kResourceTypeNameCount ? ResourceTypeNames[id] : nullptr;
}

// WalkResourceTree compares this with kNowhere to tell that an image has no resource directory.
Pos GetResourceRoot(const PeFile& pe) {
    return GetDataDirectory(pe, kDirResource);
}

// Only the low 31 bits of a named entry's Name field are used: they give the offset of a counted
// UTF-16 string from the resource root. The whole string must lie in the buffer even though at
// most kMaxNameUnits units are kept. Example: a count of 5 needs 12 bytes from p, the 2-byte count
// plus 5 units.
bool ReadResourceName(const PeFile& pe, Pos root, uint32_t nameField, std::u16string& name) {
    name.clear();
    const Pos p = root + (nameField & 0x7FFFFFFF);
    uint16_t count = 0;
    if (!pe.ReadU16(p, count) || !pe.IsInBuffer(p + 2, 2ull * count)) return false;
    const size_t units = std::min<size_t>(count, kMaxNameUnits);
    name.resize(units);
    for (size_t i = 0; i < units; ++i) {
        uint16_t u = 0;
        pe.ReadU16(p + 2 + 2 * i, u);
        name[i] = char16_t(u);
    }
    return true;
}

// Example: with 8-byte entries, a 1 MiB image gives 1048576 / 8 + 16 = 131088 nodes, and any image
// past 8 MiB reaches the fixed cap of 1 << 20.
size_t ResourceNodeBudget(uint64_t imageSize) {
    // Every node stands for a structure of 8 bytes or more, so a tree whose
    // structures do not overlap has no more nodes than this; the fixed cap
    // keeps a crafted image from costing more than a few dozen megabytes.
    return size_t(std::min<uint64_t>(imageSize / kResourceEntrySize + 16, uint64_t(1) << 20));
}

namespace {

// Where the walk's fields lie in their structures, taken from the
// descriptors once per walk: the fields are fixed-size, and a tree of a
// million nodes reads them millions of times.
struct WalkFields {
    uint64_t named = Offset(ResourceDirectoryDesc, "NumberOfNamedEntries");
    uint64_t ids = Offset(ResourceDirectoryDesc, "NumberOfIdEntries");
    uint64_t name = Offset(ResourceDirectoryEntryDesc, "Name");
    uint64_t offsetToData = Offset(ResourceDirectoryEntryDesc, "OffsetToData");

    // An empty PeFile at position 0 is enough here, because the offsets of these fixed-size fields
    // do not depend on what an image holds.
    template <class D> static uint64_t Offset(const D& d, FieldNameFor<D> field) {
        PeFile none;
        return GetFieldOffset(none, 0, d, GetFieldIndex(d, field));
    }
    // The two 16-bit counts are summed in 32 bits, so 65535 + 65535 gives 131070 instead of
    // wrapping.
    bool count(const PeFile& pe, Pos dir, uint32_t& n) const {
        uint16_t a = 0, b = 0;
        if (!pe.ReadU16(dir + named, a) || !pe.ReadU16(dir + ids, b)) return false;
        n = uint32_t(a) + b;
        return true;
    }
};

} // namespace

// Node 0 is the root directory. Each entry read adds an Entry node whose child is either a
// directory node or a DataEntry node. Directories are expanded depth first, in entry order, from
// the explicit stack. tree.complete is set only once the root's counts have been read, and it is
// cleared again if a root entry cannot be read.
ResourceTree WalkResourceTree(const PeFile& pe) {
    ResourceTree tree;
    tree.root = GetResourceRoot(pe);
    if (tree.root == kNowhere) return tree;
    const Pos root = tree.root;
    std::vector<ResourceNode>& nodes = tree.nodes;
    // The root node is pushed before its counts are read, so even an unreadable root leaves one
    // node; its position is set only once the counts are read.
    nodes.push_back(ResourceNode{});
    const WalkFields fields;
    uint32_t rootCount = 0;
    if (!fields.count(pe, root, rootCount)) return tree;
    nodes[0].position = root;
    tree.complete = true;

    const size_t budget = ResourceNodeBudget(pe.GetSize());
    // The walk keeps its own stack: a deep tree costs heap, never the call stack.
    struct Frame {
        int32_t node;
        Pos dir;
        uint32_t count;
        uint32_t next;
        uint32_t level;
    };
    // A frame holds the directory's node index, its position, its entry count, the next entry to
    // read and its level below the root.
    std::vector<Frame> stack{{0, root, rootCount, 0, 0}};
    // Every directory position already expanded is kept here, so a subdirectory offset that points
    // back at an earlier directory is cut instead of looping forever.
    std::unordered_set<Pos> listed{root};
    while (!stack.empty()) {
        // The frame is copied by value because the push_back further down may reallocate the
        // stack.
        const Frame f = stack.back();
        // An entry adds at most two nodes.
        if (f.next >= f.count || nodes.size() + 2 > budget) {
            stack.pop_back();
            continue;
        }
        // The frame advances before the entry is read, so an entry that fails is never read again.
        stack.back().next++;
        const bool atRoot = f.level == 0;
        // Entries form an array right after the directory header: entry k lies at dir +
        // kResourceDirectorySize + k * kResourceEntrySize.
        const Pos entry = f.dir + kResourceDirectorySize + uint64_t(kResourceEntrySize) * f.next;
        uint32_t name = 0, offset = 0;
        // If an entry at the root cannot be read, the whole walk stops and the tree is marked
        // incomplete. Deeper down, only the rest of that directory is dropped and the parent goes
        // on.
        if (!pe.ReadU32(entry + fields.name, name)) {
            if (atRoot) {
                tree.complete = false;
                break;
            }
            stack.pop_back();
            continue;
        }
        ResourceNode e;
        e.kind = ResourceNodeKind::Entry;
        e.position = entry;
        e.parent = f.node;
        e.depth = uint16_t(nodes[f.node].depth + 1);
        e.index = f.next;
        e.name = name;
        const int32_t entryNode = int32_t(nodes.size());
        nodes.push_back(e);
        // The Entry node has already been pushed, so it stays in the tree without an offsetToData.
        if (!pe.ReadU32(entry + fields.offsetToData, offset)) {
            if (atRoot) {
                tree.complete = false;
                break;
            }
            stack.pop_back();
            continue;
        }
        nodes[entryNode].offsetToData = offset;
        // When the high bit is set, the low 31 bits give the offset of a subdirectory from the
        // root; when it is clear, the offset is that of a data entry.
        if (offset & 0x80000000u) {
            const Pos sub = root + (offset & 0x7FFFFFFF);
            // A cut entry keeps its node but gets no child. This happens when it goes past
            // kMaxResourceDepth, when the budget is full, or when it names a directory that is
            // already listed.
            if (f.level + 1 > kMaxResourceDepth || nodes.size() >= budget || !listed.insert(sub).second) {
                nodes[entryNode].cut = true;
                continue;
            }
            ResourceNode d;
            d.parent = entryNode;
            d.depth = uint16_t(e.depth + 1);
            uint32_t count = 0;
            // A subdirectory whose counts cannot be read still gets a node, with no position set,
            // so the entry shows that it leads to an unreadable directory.
            const bool readable = fields.count(pe, sub, count);
            if (readable) d.position = sub;
            const int32_t dirNode = int32_t(nodes.size());
            nodes.push_back(d);
            // An empty directory is not pushed, since it has no entries to read.
            if (readable && count > 0) stack.push_back({dirNode, sub, count, 0, f.level + 1});
        } else if (!atRoot) {
            ResourceNode d;
            d.kind = ResourceNodeKind::DataEntry;
            // The offset of a data entry is relative to the root, like the offset of a
            // subdirectory.
            d.position = root + offset;
            d.parent = entryNode;
            d.depth = uint16_t(e.depth + 1);
            nodes.push_back(d);
        }
    }
    return tree;
}

// --- resource data --------------------------------------------------------------

Pos GetResourceData(const PeFile& pe, Pos dataEntry, uint32_t* size) {
    // A data entry's OffsetToData is an RVA, unlike the offsets inside the tree, so it is
    // converted with RvaToPos.
    uint64_t rva = 0, n = 0;
    if (!ReadValue(pe, dataEntry, ResourceDataEntryDesc, "OffsetToData", rva) ||
        !ReadValue(pe, dataEntry, ResourceDataEntryDesc, "Size", n))
        return kNowhere;
    const Pos p = RvaToPos(pe, uint32_t(rva));
    // Fails unless all n bytes of the data lie inside the file buffer.
    if (!pe.IsInBuffer(p, n)) return kNowhere;
    if (size) *size = uint32_t(n);
    return p;
}

// A header size of 40 or more is read with the info layout: 32-bit width and height, and colours
// used at offset 32. Any larger header's extra fields are not read. A smaller size is read with
// the core layout, whose width and height are 16 bits.
bool ReadDibHeader(const PeFile& pe, Pos h, DibHeader& out) {
    out = DibHeader{};
    if (!pe.ReadU32(h, out.headerSize)) return false;
    if (out.headerSize >= 40) {
        uint32_t w = 0, ht = 0;
        if (!pe.ReadU32(h + 4, w) || !pe.ReadU32(h + 8, ht) || !pe.ReadU16(h + 12, out.planes) ||
            !pe.ReadU16(h + 14, out.bitCount) || !pe.ReadU32(h + 16, out.compression) ||
            !pe.ReadU32(h + 32, out.coloursUsed))
            return false;
        // The info layout's width and height are stored as signed values, so a height with its top
        // bit set becomes negative.
        out.width = int32_t(w);
        out.height = int32_t(ht);
        return true;
    }
    // Every smaller size is read as the core header.
    uint16_t w = 0, ht = 0;
    if (!pe.ReadU16(h + 4, w) || !pe.ReadU16(h + 6, ht) || !pe.ReadU16(h + 8, out.planes) ||
        !pe.ReadU16(h + 10, out.bitCount))
        return false;
    out.core = true;
    out.width = w;
    out.height = ht;
    return true;
}

// An info header with a nonzero colour count gets 4 bytes per colour. Otherwise the size follows
// from the bit count, with 3-byte entries in core headers and 4-byte entries in info headers.
// Example: an 8-bit info header with no colour count gives 256 * 4 = 1024 bytes, and a 4-bit core
// header gives 16 * 3 = 48. Bit counts above 8 give no palette.
uint64_t GetPaletteSize(const DibHeader& h) {
    if (!h.core && h.coloursUsed != 0) return 4ull * h.coloursUsed;
    const uint64_t entry = h.core ? 3 : 4;
    switch (h.bitCount) {
    case 1:
        return 2 * entry;
    case 4:
        return 16 * entry;
    case 8:
        return 256 * entry;
    default:
        return 0;
    }
}

// A header that cannot be read counts as having no palette.
uint64_t GetPaletteSize(const PeFile& pe, Pos header) {
    DibHeader h;
    return ReadDibHeader(pe, header, h) ? GetPaletteSize(h) : 0;
}

// Masks are counted only for a header of exactly 40 bytes; core headers and every other size give
// 0.
uint64_t GetColourMasksSize(const DibHeader& h) {
    if (h.core || h.headerSize != 40) return 0;
    if (h.compression == 3) return 12; // bit fields: red, green, blue
    if (h.compression == 6) return 16; // and alpha
    return 0;
}

namespace {
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t BigEndian32(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
} // namespace

// At least 8 bytes are needed to compare the signature.
bool IsPngData(const PeFile& pe, Pos p, uint64_t size) {
    uint8_t sig[8];
    return size >= 8 && pe.ReadBuffer(p, sig, 8) && std::memcmp(sig, kPngSignature, 8) == 0;
}

// The first 24 bytes hold the signature, the first chunk's length and type, and then the
// big-endian width and height. Because the type must be IHDR, data whose first chunk is another
// one is rejected.
bool ReadPngSize(const PeFile& pe, Pos p, uint64_t size, uint32_t& width, uint32_t& height) {
    uint8_t b[24];
    if (size < 24 || !pe.ReadBuffer(p, b, 24) || std::memcmp(b, kPngSignature, 8) != 0 ||
        std::memcmp(b + 12, "IHDR", 4) != 0)
        return false;
    width = BigEndian32(b + 16);
    height = BigEndian32(b + 20);
    return true;
}

// --- files the viewer saves ------------------------------------------------------

namespace {

// Little-endian: the low byte comes first.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A value too large for 32 bits is written as 0xFFFFFFFF instead of wrapping.
void Put32(std::vector<uint8_t>& b, uint64_t v) {
    const uint32_t x = uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu));
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(x >> (8 * i)));
}

// This is the message every planner returns when GetResourceData fails.
const char kNoData[] = "the resource's data does not lie in the file";

// The directory entry of a one-image .ico or .cur file: width and height
// bytes, colour count and reserved 0, two words, the image size, offset 22.
void PutIconDirectory(std::vector<uint8_t>& b, uint16_t type, uint8_t width, uint8_t height, uint16_t a,
                      uint16_t c, uint64_t size) {
    // The 6-byte file header is a reserved word, the type (callers pass 1 for icons and 2 for
    // cursors) and an image count of one.
    Put16(b, 0);
    Put16(b, type);
    Put16(b, 1);
    b.push_back(width);
    b.push_back(height);
    // Colour count 0, then the reserved byte.
    b.push_back(0);
    b.push_back(0);
    Put16(b, a);
    Put16(b, c);
    Put32(b, size);
    // The image follows the 6-byte header and its single 16-byte entry: 6 + 16 = 22.
    Put32(b, 22);
}

// The width byte of a directory entry: 0 stands for 256 and more.
uint8_t SizeByte(uint32_t v) {
    // Example: 48 gives 48, while 256 and 300 both give 0.
    return v >= 256 ? 0 : uint8_t(v);
}

using Planner = Result<ResourceFile> (*)(const PeFile&, Pos);

// The head is copied first, the buffer is grown to fileSize(), and then the resource's bytes are
// read into the space after the head.
Result<std::vector<uint8_t>> Build(Planner plan, const PeFile& pe, Pos dataEntry) {
    const Result<ResourceFile> file = plan(pe, dataEntry);
    if (!file) return file.status();
    std::vector<uint8_t> out = file->head;
    out.resize(size_t(file->fileSize()));
    pe.ReadBuffer(file->data, out.data() + file->head.size(), file->size);
    return out;
}

// The file is written without first being built in memory, because FilePieces points its data
// piece straight into the image buffer.
Status PlanAndSave(Planner plan, const PeFile& pe, const std::string& path, Pos dataEntry) {
    const Result<ResourceFile> file = plan(pe, dataEntry);
    if (!file) return file.status();
    return WriteFileSafely(path, FilePieces(pe, *file));
}

} // namespace

// For PNG data the entry's width comes from IHDR, with one plane and 32 bits. Otherwise the data
// begins with an image header, whose width, planes and bit count are read at offsets 4, 12 and 14.
// The entry's height byte takes the same value as its width.
Result<ResourceFile> PlanIconFile(const PeFile& pe, Pos dataEntry) {
    ResourceFile out;
    uint32_t size = 0;
    const Pos data = GetResourceData(pe, dataEntry, &size);
    if (data == kNowhere) return Status::Failed(kNoData);
    uint8_t width = 0;
    uint16_t planes = 1, bits = 32;
    uint32_t w = 0, h = 0;
    if (ReadPngSize(pe, data, size, w, h)) {
        width = SizeByte(w);
    } else {
        uint32_t headerWidth = 0;
        if (size < 16 || !pe.ReadU32(data + 4, headerWidth) || !pe.ReadU16(data + 12, planes) ||
            !pe.ReadU16(data + 14, bits))
            return Status::Failed("the icon data is too short for an image header");
        // Only the low byte of the width is kept, so 256 becomes 0.
        width = uint8_t(headerWidth);
    }
    PutIconDirectory(out.head, 1, width, width, planes, bits, size);
    out.data = data;
    out.size = size;
    return out;
}

// Cursor data begins with a 16-bit hotspot x and y. Only the image after them goes into the file,
// and the hotspot fills the two words of the entry.
Result<ResourceFile> PlanCursorFile(const PeFile& pe, Pos dataEntry) {
    ResourceFile out;
    uint32_t size = 0;
    const Pos data = GetResourceData(pe, dataEntry, &size);
    if (data == kNowhere) return Status::Failed(kNoData);
    uint16_t x = 0, y = 0;
    uint8_t width = 0;
    uint32_t w = 0, h = 0;
    if (size < 4 || !pe.ReadU16(data, x) || !pe.ReadU16(data + 2, y))
        return Status::Failed("the cursor data is too short for its hotspot");
    // size - 4 cannot underflow, because the check above requires at least 4 bytes.
    if (ReadPngSize(pe, data + 4, size - 4, w, h)) {
        width = SizeByte(w);
    } else {
        uint32_t headerWidth = 0;
        // The header's width lies 4 bytes into a header that starts after the 4-byte hotspot,
        // hence data + 8.
        if (size < 12 || !pe.ReadU32(data + 8, headerWidth))
            return Status::Failed("the cursor data is too short for an image header");
        width = uint8_t(headerWidth);
    }
    // The entry's size and the file's data both leave out the hotspot.
    PutIconDirectory(out.head, 2, width, width, x, y, size - 4);
    out.data = data + 4;
    out.size = size - 4;
    return out;
}

// A bitmap resource is a bare image header and pixels, with no file header. At least 12 bytes are
// required for a core header and 40 for an info header, and then the 14-byte file header is put in
// front: type word, file size, two reserved words, and the offset of the pixels.
Result<ResourceFile> PlanBitmapFile(const PeFile& pe, Pos dataEntry) {
    ResourceFile out;
    uint32_t size = 0;
    const Pos data = GetResourceData(pe, dataEntry, &size);
    if (data == kNowhere) return Status::Failed(kNoData);
    DibHeader h;
    if (size < 12 || !ReadDibHeader(pe, data, h) || (!h.core && size < 40))
        return Status::Failed("the bitmap data is too short for an image header");
    Put16(out.head, 0x4D42);
    Put32(out.head, uint64_t(size) + 14);
    Put16(out.head, 0);
    Put16(out.head, 0);
    // Example: a 40-byte 8-bit info header with no colour count gives 14 + 40 + 0 + 1024 = 1078.
    Put32(out.head, 14 + uint64_t(h.headerSize) + GetColourMasksSize(h) + GetPaletteSize(h));
    out.data = data;
    out.size = size;
    return out;
}

// The raw file has an empty head and holds only the resource's bytes.
Result<ResourceFile> PlanRawFile(const PeFile& pe, Pos dataEntry) {
    ResourceFile out;
    uint32_t size = 0;
    const Pos data = GetResourceData(pe, dataEntry, &size);
    if (data == kNowhere) return Status::Failed(kNoData);
    out.data = data;
    out.size = size;
    return out;
}

// The Build functions return a whole file in memory; the Save functions below write the same bytes
// to a path instead.
Result<std::vector<uint8_t>> BuildIconFile(const PeFile& pe, Pos dataEntry) {
    return Build(PlanIconFile, pe, dataEntry);
}

Result<std::vector<uint8_t>> BuildCursorFile(const PeFile& pe, Pos dataEntry) {
    return Build(PlanCursorFile, pe, dataEntry);
}

Result<std::vector<uint8_t>> BuildBitmapFile(const PeFile& pe, Pos dataEntry) {
    return Build(PlanBitmapFile, pe, dataEntry);
}

// The head piece always comes first, even when it is empty. The data piece is added only when it
// is nonempty and lies in the buffer; otherwise the file holds the head alone. The pieces point
// into file.head and into pe's buffer, so both must outlive them.
std::vector<FilePiece> FilePieces(const PeFile& pe, const ResourceFile& file) {
    std::vector<FilePiece> pieces{{file.head.data(), file.head.size()}};
    if (file.size && pe.IsInBuffer(file.data, file.size))
        pieces.push_back({pe.GetBuffer() + file.data, size_t(file.size)});
    return pieces;
}

Status SaveResourceIcon(const PeFile& pe, const std::string& path, Pos dataEntry) {
    return PlanAndSave(PlanIconFile, pe, path, dataEntry);
}

Status SaveResourceCursor(const PeFile& pe, const std::string& path, Pos dataEntry) {
    return PlanAndSave(PlanCursorFile, pe, path, dataEntry);
}

Status SaveResourceBitmap(const PeFile& pe, const std::string& path, Pos dataEntry) {
    return PlanAndSave(PlanBitmapFile, pe, path, dataEntry);
}

Status SaveResourceRaw(const PeFile& pe, const std::string& path, Pos dataEntry) {
    return PlanAndSave(PlanRawFile, pe, path, dataEntry);
}

// --- managed resources -----------------------------------------------------------

Pos GetManagedResourceData(const PeFile& pe, Pos p, uint32_t* size) {
    // A managed blob is a 32-bit byte count followed by that many bytes, all of which must lie in
    // the image. The result is the position after the count.
    uint32_t n = 0;
    if (!pe.ReadU32(p, n) || !pe.IsInBuffer(p + 4, n)) return kNowhere;
    if (size) *size = n;
    return p + 4;
}

namespace {

// Reads inside [position, end) of the image and nowhere else.
class StreamCursor {
  public:
    // The fixed-size reads leave the position unchanged when they fail, but bits7 and text may
    // consume bytes before they fail.
    StreamCursor(const PeFile& pe, Pos p, Pos end) : m_pe(pe), m_pos(p), m_end(end) {}

    Pos pos() const { return m_pos; }
    // Once the position is at or past the end this gives 0, so later reads fail instead of
    // wrapping.
    uint64_t left() const { return m_end > m_pos ? m_end - m_pos : 0; }

    bool bytes(void* dst, uint64_t n) {
        if (n > left() || !m_pe.ReadBuffer(m_pos, dst, n)) return false;
        m_pos += n;
        return true;
    }
    bool skip(uint64_t n) {
        if (n > left()) return false;
        m_pos += n;
        return true;
    }
    bool u8(uint8_t& v) { return bytes(&v, 1); }
    // Reads a byte without advancing, so a caller can look at a record type before deciding how to
    // consume it.
    bool peek(uint8_t& v) const { return left() >= 1 && m_pe.ReadU8(m_pos, v); }
    bool u32(uint32_t& v) {
        if (left() < 4 || !m_pe.ReadU32(m_pos, v)) return false;
        m_pos += 4;
        return true;
    }
    // A non-negative 32-bit count.
    bool count(uint32_t& v) { return u32(v) && v <= 0x7FFFFFFF; }
    // 7 bits a byte, low bits first, at most 5 bytes.
    bool bits7(uint32_t& v) {
        v = 0;
        for (int k = 0; k < 5; ++k) {
            uint8_t b = 0;
            if (!u8(b)) return false;
            v |= uint32_t(b & 0x7F) << (7 * k);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    // A length-prefixed string: its bytes, at most `limit` of them kept.
    bool text(std::string* out, size_t limit) {
        uint32_t n = 0;
        // The full length must fit in the range even when fewer bytes are kept; with out null, the
        // string is skipped. Example: n = 600 with limit 512 keeps 512 bytes and advances 600.
        if (!bits7(n) || n > left()) return false;
        if (out) {
            out->resize(std::min<size_t>(n, limit));
            if (!m_pe.ReadBuffer(m_pos, out->data(), out->size())) return false;
        }
        m_pos += n;
        return true;
    }

  private:
    const PeFile& m_pe;
    Pos m_pos;
    Pos m_end;
};

// Whether a type table's entry names `type`, with or without its assembly.
bool NamesType(const std::string& name, const char* type) {
    const size_t n = std::strlen(type);
    // The comma test stops a longer name from matching: "System.String" does not match
    // "System.StringBuilder".
    return name.compare(0, n, type) == 0 && (name.size() == n || name[n] == ',');
}

SerializedImageKind KindOfTypeName(const std::string& name) {
    if (NamesType(name, "System.Drawing.Icon")) return SerializedImageKind::Icon;
    if (NamesType(name, "System.Drawing.Bitmap")) return SerializedImageKind::Bitmap;
    return SerializedImageKind::None;
}

// The records of the .NET binary serialization format, as far as objects of
// the two image classes and whatever precedes their byte array need them.
namespace nrbf {
enum Record : uint8_t {
    kHeader = 0,
    kClassWithId = 1,
    kSystemClassWithMembersAndTypes = 4,
    kClassWithMembersAndTypes = 5,
    kBinaryObjectString = 6,
    kMemberPrimitiveTyped = 8,
    kMemberReference = 9,
    kObjectNull = 10,
    kMessageEnd = 11,
    kBinaryLibrary = 12,
    kObjectNullMultiple256 = 13,
    kObjectNullMultiple = 14,
    kArraySinglePrimitive = 15,
    kArraySingleObject = 16,
    kArraySingleString = 17,
};
enum BinaryType : uint8_t {
    kPrimitive = 0,
    kString = 1,
    kObject = 2,
    kSystemClass = 3,
    kClass = 4,
    kObjectArray = 5,
    kStringArray = 6,
    kPrimitiveArray = 7,
};
// Only the primitive codes this walk tests directly are named here; PrimitiveSize handles the
// others by number.
enum Primitive : uint8_t { kChar = 3, kDecimal = 5, kByte = 2, kNull = 17, kStringPrimitive = 18 };
// This limits how deeply record() may recurse through values() and elements().
constexpr int kMaxNesting = 32;
// Records, members and elements read for one object. The objects of the two
// image classes take a dozen; a set of a million entries that all lead to
// one object of a million empty records must still open promptly.
constexpr uint32_t kMaxSteps = 4096;
// Longest class or member name compared; longer ones match nothing.
constexpr size_t kMaxName = 512;

// Bytes of one value of a fixed-size primitive type; 0 for the variable ones
// and -1 for an unknown type.
int PrimitiveSize(uint8_t type) {
    switch (type) {
    case 1:  // Boolean
    case 2:  // Byte
    case 10: // SByte
        return 1;
    case 7:  // Int16
    case 14: // UInt16
        return 2;
    case 8:  // Int32
    case 11: // Single
    case 15: // UInt32
        return 4;
    case 6:  // Double
    case 9:  // Int64
    case 12: // TimeSpan
    case 13: // DateTime
    case 16: // UInt64
        return 8;
    case kChar:
    case kDecimal:
    case kNull:
    case kStringPrimitive:
        return 0;
    default:
        return -1;
    }
}
} // namespace nrbf

// Reads a serialized stream from its header, one record at a time, until it finds the image member
// of the root class, reaches the message end, or meets a record it cannot read. The image member
// is either an inline byte array, taken as soon as it is reached, or a member reference whose id
// is kept in m_wanted and matched against later array records. Class metadata kept in m_classes
// serves later records that refer to it by id. Every record, member and element counts against
// kMaxSteps.
class ImageRecordWalker {
  public:
    ImageRecordWalker(const PeFile& pe, Pos begin, Pos end, SerializedImageKind kind)
        : m_c(pe, begin, end),
          m_className(kind == SerializedImageKind::Icon ? "System.Drawing.Icon" : "System.Drawing.Bitmap"),
          m_memberName(kind == SerializedImageKind::Icon ? "IconData" : "Data") {}

    // Returns the position of the byte array's first element and stores the array's length in
    // *size, or returns kNowhere.
    Pos run(uint32_t* size) {
        uint8_t type = 0;
        // The stream header: record type, root id, header id, major and minor version.
        if (!m_c.u8(type) || type != nrbf::kHeader || !m_c.skip(16)) return kNowhere;
        while (!m_found && !m_ended)
            if (!record(0)) return kNowhere;
        if (!m_found) return kNowhere;
        if (size) *size = m_foundSize;
        return m_foundAt;
    }

  private:
    struct Member {
        uint8_t binaryType;
        uint8_t primitive;
    };
    struct ClassMeta {
        uint32_t id;
        std::vector<Member> members;
    };

    // Counts one record, member or element against the walk's budget.
    bool step() { return ++m_steps <= nrbf::kMaxSteps; }

    // Fixed-size values are skipped by their width, and decimals and strings by their length
    // prefix. A char is one UTF-8 character whose lead byte gives the number of bytes that follow.
    // Example: a lead byte of 0xE2 is followed by 2 more bytes.
    bool primitive(uint8_t type) {
        const int n = nrbf::PrimitiveSize(type);
        if (n > 0) return m_c.skip(uint64_t(n));
        switch (type) {
        case nrbf::kNull:
            return true;
        case nrbf::kDecimal:
        case nrbf::kStringPrimitive:
            return m_c.text(nullptr, 0);
        case nrbf::kChar: {
            uint8_t lead = 0;
            if (!m_c.u8(lead)) return false;
            const int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
            return m_c.skip(uint64_t(more));
        }
        default:
            return false;
        }
    }

    // A class record's name, members and member types; `names` receives the
    // member names when given.
    bool classInfo(uint8_t type, ClassMeta& meta, std::string& className, std::vector<std::string>* names) {
        uint32_t count = 0;
        // Every member name takes at least one byte, so a count larger than the bytes left cannot
        // be true.
        if (!m_c.u32(meta.id) || !m_c.text(&className, nrbf::kMaxName) || !m_c.count(count) ||
            count > m_c.left())
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (!step() || !m_c.text(names ? &name : nullptr, nrbf::kMaxName)) return false;
            if (names) names->push_back(std::move(name));
        }
        // The member types follow all the names, and after them comes each type's extra
        // information, in member order.
        meta.members.resize(count);
        for (Member& m : meta.members) {
            m.primitive = 0;
            if (!m_c.u8(m.binaryType) || m.binaryType > nrbf::kPrimitiveArray) return false;
        }
        for (Member& m : meta.members) {
            switch (m.binaryType) {
            case nrbf::kPrimitive:
            case nrbf::kPrimitiveArray:
                if (!m_c.u8(m.primitive)) return false;
                break;
            case nrbf::kSystemClass:
                if (!m_c.text(nullptr, 0)) return false;
                break;
            case nrbf::kClass:
                if (!m_c.text(nullptr, 0) || !m_c.skip(4)) return false;
                break;
            default:
                break;
            }
        }
        // The system-class record ends without a library id; the user-class record ends with a
        // 4-byte one.
        return type == nrbf::kSystemClassWithMembersAndTypes || m_c.skip(4); // the library id
    }

    // The values of a class's members, in member order. `names` are given
    // for the root object, whose image member is looked for.
    bool values(const std::vector<Member>& members, const std::vector<std::string>* names, int depth) {
        // A run of nulls advances m by its whole count, so m is advanced inside the loop body
        // instead of in the loop header.
        for (size_t m = 0; m < members.size() && !m_found;) {
            if (!step()) return false;
            const bool target = names && (*names)[m] == m_memberName;
            if (members[m].binaryType == nrbf::kPrimitive) {
                // A primitive image member cannot be a byte array, so the walk fails.
                if (target || !primitive(members[m].primitive)) return false;
                ++m;
                continue;
            }
            uint8_t type = 0;
            if (!m_c.peek(type)) return false;
            if (type == nrbf::kObjectNullMultiple256 || type == nrbf::kObjectNullMultiple) {
                uint32_t nulls = 0;
                // A run of nulls that covers the image member leaves it without data, so the walk
                // fails. A run longer than the members left is clipped by the loop condition.
                if (!nullMultiple(nulls) || nulls == 0) return false;
                for (uint32_t k = 0; k < nulls && m + k < members.size(); ++k)
                    if (names && (*names)[m + k] == m_memberName) return false;
                m += nulls;
                continue;
            }
            if (target) {
                // A reference means the array comes later in the stream: its id is kept, and
                // record() takes the array whose id matches.
                if (type == nrbf::kMemberReference) {
                    uint32_t id = 0;
                    if (!m_c.skip(1) || !m_c.u32(id)) return false;
                    m_wanted = id;
                    ++m;
                    continue;
                }
                if (type != nrbf::kArraySinglePrimitive) return false; // null, or no byte array
                // This tells the next array record that it is the image itself.
                m_takeInline = true;
            }
            if (!record(depth + 1)) return false;
            // Cleared here so that arrays nested inside other members are never taken.
            m_takeInline = false;
            ++m;
        }
        return true;
    }

    bool nullMultiple(uint32_t& n) {
        uint8_t type = 0, small = 0;
        if (!m_c.u8(type)) return false;
        if (type == nrbf::kObjectNullMultiple256) {
            if (!m_c.u8(small)) return false;
            n = small;
            return true;
        }
        return m_c.count(n);
    }

    // The elements of an array of objects or strings: one record each, a
    // run of nulls counting for several.
    bool elements(uint32_t length, int depth) {
        // Every element takes at least one byte, so a longer array cannot be true.
        if (length > m_c.left()) return false;
        for (uint32_t k = 0; k < length && !m_found;) {
            if (!step()) return false;
            uint8_t type = 0;
            if (!m_c.peek(type)) return false;
            if (type == nrbf::kObjectNullMultiple256 || type == nrbf::kObjectNullMultiple) {
                uint32_t nulls = 0;
                if (!nullMultiple(nulls) || nulls == 0) return false;
                // Clipped so that k never runs past length.
                k += std::min(nulls, length - k);
                continue;
            }
            if (!record(depth + 1)) return false;
            ++k;
        }
        return true;
    }

    // Consumes one record, together with any records nested in it. An unknown or malformed record
    // returns false, which ends the walk without a result.
    bool record(int depth) {
        if (depth > nrbf::kMaxNesting || !step()) return false;
        uint8_t type = 0;
        if (!m_c.u8(type)) return false;
        uint32_t id = 0, n = 0;
        switch (type) {
        case nrbf::kClassWithId: {
            uint32_t metadataId = 0;
            if (!m_c.u32(id) || !m_c.u32(metadataId)) return false;
            for (const ClassMeta& meta : m_classes)
                if (meta.id == metadataId) {
                    // A copy: reading the values may add classes.
                    const std::vector<Member> members = meta.members;
                    return values(members, nullptr, depth);
                }
            return false;
        }
        case nrbf::kSystemClassWithMembersAndTypes:
        case nrbf::kClassWithMembersAndTypes: {
            // The first class record is the serialized object itself.
            const bool root = !m_rootSeen;
            m_rootSeen = true;
            ClassMeta meta;
            std::string name;
            std::vector<std::string> names;
            if (!classInfo(type, meta, name, root ? &names : nullptr)) return false;
            // The root must be an object of the expected class, or the walk finds no image.
            if (root && name != m_className) return false;
            m_classes.push_back(meta);
            return values(meta.members, root ? &names : nullptr, depth);
        }
        case nrbf::kBinaryObjectString:
            return m_c.u32(id) && m_c.text(nullptr, 0);
        case nrbf::kMemberPrimitiveTyped: {
            uint8_t p = 0;
            return m_c.u8(p) && primitive(p);
        }
        case nrbf::kMemberReference:
            return m_c.u32(id);
        case nrbf::kObjectNull:
            return true;
        case nrbf::kMessageEnd:
            m_ended = true;
            return true;
        case nrbf::kBinaryLibrary:
            return m_c.u32(id) && m_c.text(nullptr, 0);
        case nrbf::kObjectNullMultiple256:
            return m_c.skip(1);
        case nrbf::kObjectNullMultiple:
            return m_c.count(n);
        case nrbf::kArraySinglePrimitive: {
            uint8_t p = 0;
            if (!m_c.u32(id) || !m_c.count(n) || !m_c.u8(p)) return false;
            // A byte array is taken when the root's image member holds it inline, or when its id
            // matches the reference that member held.
            const bool wanted = m_takeInline || (m_wanted && *m_wanted == id);
            m_takeInline = false;
            if (p == nrbf::kByte && wanted) {
                // The array's bytes must fit in the range. The cursor stays at the first element,
                // because m_found stops every loop.
                if (n > m_c.left()) return false;
                m_found = true;
                m_foundAt = m_c.pos();
                m_foundSize = n;
                return true;
            }
            const int size = nrbf::PrimitiveSize(p);
            // An array of chars, decimals or strings cannot be skipped by its size.
            if (size <= 0) return false; // no fixed size to skip
            return m_c.skip(uint64_t(n) * uint64_t(size));
        }
        case nrbf::kArraySingleObject:
        case nrbf::kArraySingleString:
            return m_c.u32(id) && m_c.count(n) && elements(n, depth);
        default:
            return false; // records that this walk does not read
        }
    }

    StreamCursor m_c;
    std::string m_className;
    std::string m_memberName;
    std::vector<ClassMeta> m_classes;
    uint32_t m_steps = 0;
    bool m_rootSeen = false;
    bool m_ended = false;
    bool m_takeInline = false;
    // The id of the array that the root's image member refers to.
    std::optional<uint32_t> m_wanted;
    bool m_found = false;
    Pos m_foundAt = 0;
    uint32_t m_foundSize = 0;
};

} // namespace

// The range and kind are checked against the image first. Each call builds a fresh walker, so no
// state carries over from one call to the next.
Pos FindSerializedImage(const PeFile& pe, Pos begin, Pos end, SerializedImageKind kind, uint32_t* size) {
    if (kind == SerializedImageKind::None || !pe.IsAttached() || end > pe.GetSize() || begin > end)
        return kNowhere;
    return ImageRecordWalker(pe, begin, end, kind).run(size);
}

// Nothing is stored until every header check has passed, so a failed open leaves the reset set
// closed. The type names come first, then padding to a multiple of 8 bytes from s, then a hash and
// a name position for each resource, and then the offset of the data section.
bool ResourceSet::OpenResourceSet(const PeFile& pe, Pos p) {
    *this = ResourceSet{};
    uint32_t length = 0;
    if (!pe.ReadU32(p, length) || !pe.IsInBuffer(p + 4, length)) return false;
    const Pos s = p + 4;
    StreamCursor c(pe, s, s + length);
    uint32_t magic = 0, headerVersion = 0, skip = 0, version = 0, count = 0, types = 0;
    if (!c.u32(magic) || magic != kMagic || !c.u32(headerVersion) || !c.u32(skip) || !c.skip(skip) ||
        !c.u32(version) || !c.count(count) || !c.count(types))
        return false;
    // Every type name takes a byte at least, every resource eight bytes of
    // hashes and positions: larger counts cannot be true.
    if (types > c.left() || count > c.left() / 8) return false;
    std::vector<SerializedImageKind> kinds;
    std::vector<bool> strings;
    for (uint32_t t = 0; t < types; ++t) {
        std::string name;
        if (!c.text(&name, kMaxNameUnits)) return false;
        kinds.push_back(KindOfTypeName(name));
        strings.push_back(NamesType(name, "System.String"));
    }
    while ((c.pos() - s) % 8 != 0)
        if (!c.skip(1)) return false;
    uint32_t dataOffset = 0;
    if (!c.skip(4ull * count)) return false; // name hashes
    const Pos positions = c.pos();
    if (!c.skip(4ull * count) || !c.u32(dataOffset)) return false;
    const Pos names = c.pos();
    const Pos data = s + dataOffset;
    // The data section must begin at or after the end of the name positions and no later than the
    // end of the set; it then bounds every name read.
    if (data < names || data > s + length) return false;

    m_pe = &pe;
    m_start = s;
    m_end = s + length;
    m_version = version;
    m_count = count;
    m_namePositions = positions;
    m_nameSection = names;
    m_dataSection = data;
    m_typeKinds = std::move(kinds);
    m_stringTypes = std::move(strings);
    return true;
}

// Entry i of the position array is an offset from the name section, and it must land before the
// data section.
Pos ResourceSet::namePosition(uint32_t i) const {
    uint32_t offset = 0;
    if (!IsOpen() || i >= m_count || !m_pe->ReadU32(m_namePositions + 4ull * i, offset)) return kNowhere;
    if (m_nameSection + offset >= m_dataSection) return kNowhere;
    return m_nameSection + offset;
}

bool ResourceSet::GetResourceName(uint32_t i, std::u16string& name) const {
    name.clear();
    const Pos p = namePosition(i);
    if (p == kNowhere) return false;
    StreamCursor c(*m_pe, p, m_dataSection);
    uint32_t bytes = 0;
    // The name and the data offset behind it lie in the name section.
    if (!c.bits7(bytes) || uint64_t(bytes) + 4 > c.left()) return false;
    // bytes counts UTF-16 bytes, so an odd last byte is dropped, and names longer than
    // kMaxNameUnits are cut.
    const size_t units = std::min<size_t>(bytes / 2, kMaxNameUnits);
    name.resize(units);
    for (size_t k = 0; k < units; ++k) {
        uint16_t u = 0;
        m_pe->ReadU16(c.pos() + 2 * k, u);
        name[k] = char16_t(u);
    }
    return true;
}

// The name is skipped, and the 32-bit offset after it is taken relative to the data section.
Pos ResourceSet::GetResourceDataPosition(uint32_t i) const {
    const Pos p = namePosition(i);
    if (p == kNowhere) return kNowhere;
    StreamCursor c(*m_pe, p, m_dataSection);
    uint32_t bytes = 0, offset = 0;
    if (!c.bits7(bytes) || !c.skip(bytes) || !c.u32(offset)) return kNowhere;
    const Pos data = m_dataSection + offset;
    if (data >= m_end) return kNowhere;
    return data;
}

// A resource's data begins with its type index, in the 7-bit encoding.
std::optional<uint32_t> ResourceSet::GetResourceTypeIndex(uint32_t i) const {
    const Pos p = GetResourceDataPosition(i);
    if (p == kNowhere) return std::nullopt;
    StreamCursor c(*m_pe, p, m_end);
    uint32_t type = 0;
    if (!c.bits7(type)) return std::nullopt;
    return type;
}

// In version 2, codes below kFirstUserTypeCode are built-in types, and a user type's code is
// kFirstUserTypeCode plus its table index; version 1 indexes the table directly. Example: in
// version 2, code kFirstUserTypeCode + 1 selects the second type name.
SerializedImageKind ResourceSet::GetImageTypeKind(uint32_t typeIndex) const {
    if (!IsOpen() || typeIndex == kNullType) return SerializedImageKind::None;
    uint32_t t = typeIndex;
    if (m_version == 2) {
        if (typeIndex < kFirstUserTypeCode) return SerializedImageKind::None; // a built-in type
        t = typeIndex - kFirstUserTypeCode;
    } else if (m_version != 1) {
        return SerializedImageKind::None;
    }
    return t < m_typeKinds.size() ? m_typeKinds[t] : SerializedImageKind::None;
}

Pos ResourceSet::GetResourceImage(uint32_t i, uint32_t* size, SerializedImageKind* kind) const {
    const Pos p = GetResourceDataPosition(i);
    if (p == kNowhere) return kNowhere;
    StreamCursor c(*m_pe, p, m_end);
    uint32_t type = 0;
    if (!c.bits7(type)) return kNowhere;
    const SerializedImageKind k = GetImageTypeKind(type);
    if (k == SerializedImageKind::None) return kNowhere;
    const Pos image = FindSerializedImage(*m_pe, c.pos(), m_end, k, size);
    // *kind is written only when an image is found.
    if (image != kNowhere && kind) *kind = k;
    return image;
}

bool ResourceSet::GetResourceString(uint32_t i, std::string& utf8, size_t limit) const {
    utf8.clear();
    const Pos p = GetResourceDataPosition(i);
    if (p == kNowhere) return false;
    StreamCursor c(*m_pe, p, m_end);
    uint32_t type = 0;
    if (!c.bits7(type)) return false;
    // Version 2 marks a string with kStringTypeCode, and version 1 asks whether the type's table
    // entry names System.String; any other version has no strings.
    const bool string = m_version == 2   ? type == kStringTypeCode
                        : m_version == 1 ? type < m_stringTypes.size() && m_stringTypes[type]
                                         : false;
    return string && c.text(&utf8, limit);
}

} // namespace vorlith
