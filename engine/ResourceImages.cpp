// Pictures in resource data: bitmap and PNG headers, and the .ico, .cur and
// .bmp files the viewer saves from icon, cursor and bitmap resources.
#include "engine/Resources.h"

#include <algorithm>
#include <cstring>

namespace vorlith {

// Fills out from the image header at h. Sizes of 40 and up are read with the 40-byte layout;
// anything smaller is read as the 12-byte core layout, with 16-bit width and height. out is reset
// first. If a read fails, false is returned and the fields read so far stay set.
bool ReadDibHeader(const PeFile& pe, Pos h, DibHeader& out) {
    out = DibHeader{};
    if (!pe.ReadU32(h, out.headerSize)) return false;
    // Larger headers begin with the same 40 bytes, so only those fields are read, and headerSize
    // keeps the real size for callers.
    if (out.headerSize >= 40) {
        uint32_t w = 0, ht = 0;
        if (!pe.ReadU32(h + 4, w) || !pe.ReadU32(h + 8, ht) || !pe.ReadU16(h + 12, out.planes) ||
            !pe.ReadU16(h + 14, out.bitCount) || !pe.ReadU32(h + 16, out.compression) ||
            !pe.ReadU32(h + 32, out.coloursUsed))
            return false;
        // The 32-bit fields are cast to signed so that a negative height survives.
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

// Gives the palette bytes that follow the header. An info header with coloursUsed set gives 4
// bytes per colour, whatever the bit count. Otherwise 1, 4 and 8 bits give 2, 16 and 256 entries
// of 3 bytes (core) or 4. Example: an 8-bit info header with coloursUsed 0 gives 256 * 4 = 1024; a
// 24-bit one gives 0.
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

// A header that cannot be read gives 0, the same as having no palette.
uint64_t GetPaletteSize(const PeFile& pe, Pos header) {
    DibHeader h;
    return ReadDibHeader(pe, header, h) ? GetPaletteSize(h) : 0;
}

// Mask bytes are counted only after a 40-byte info header; core and larger headers give 0 here.
uint64_t GetColourMasksSize(const DibHeader& h) {
    if (h.core || h.headerSize != 40) return 0;
    if (h.compression == 3) return 12; // bit fields: red, green, blue
    if (h.compression == 6) return 16; // and alpha
    return 0;
}

namespace {
// The eight bytes that every PNG stream starts with.
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// PNG stores its numbers most significant byte first.
uint32_t BigEndian32(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
} // namespace

bool IsPngData(const PeFile& pe, Pos p, uint64_t size) {
    uint8_t sig[8];
    return size >= 8 && pe.ReadBuffer(p, sig, 8) && std::memcmp(sig, kPngSignature, 8) == 0;
}

// Takes width and height from the IHDR chunk, which must come first: its type is at 8 + 4, width
// at 16 and height at 20, so 24 bytes are needed.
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

// Writes low byte first; bits above 16 are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Writes low byte first. A value above 32 bits is written as 0xFFFFFFFF rather than wrapping; for
// example, 0x100000005 becomes FF FF FF FF.
void Put32(std::vector<uint8_t>& b, uint64_t v) {
    const uint32_t x = uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu));
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(x >> (8 * i)));
}

const char kNoData[] = "the resource's data does not lie in the file";

// The directory entry of a one-image .ico or .cur file: width and height
// bytes, colour count and reserved 0, two words, the image size, offset 22.
void PutIconDirectory(std::vector<uint8_t>& b, uint16_t type, uint8_t width, uint8_t height, uint16_t a,
                      uint16_t c, uint64_t size) {
    // A 6-byte header (reserved 0, type, one image) is followed by one 16-byte entry, so the image
    // starts at 6 + 16 = 22.
    Put16(b, 0);
    Put16(b, type);
    Put16(b, 1);
    b.push_back(width);
    b.push_back(height);
    b.push_back(0);
    b.push_back(0);
    // For an icon the callers pass planes and bit count here; for a cursor they pass hotspot x and
    // y.
    Put16(b, a);
    Put16(b, c);
    Put32(b, size);
    Put32(b, 22);
}

// The width byte of a directory entry: 0 stands for 256 and more.
uint8_t SizeByte(uint32_t v) {
    // Example: 48 stays 48, while 256 and 1024 both give 0.
    return v >= 256 ? 0 : uint8_t(v);
}

using Planner = Result<ResourceFile> (*)(const PeFile&, Pos);

// Makes the whole file in memory. The vector holds the planned head, is grown to fileSize(), and
// the resource bytes are read from pe into the space after the head.
Result<std::vector<uint8_t>> Build(Planner plan, const PeFile& pe, Pos dataEntry) {
    const Result<ResourceFile> file = plan(pe, dataEntry);
    if (!file) return file.status();
    std::vector<uint8_t> out = file->head;
    out.resize(size_t(file->fileSize()));
    pe.ReadBuffer(file->data, out.data() + file->head.size(), file->size);
    return out;
}

// Writes the head and the data straight from pe's buffer as pieces. file stays alive until the
// write returns, because the pieces point into its head.
Status PlanAndSave(Planner plan, const PeFile& pe, const std::string& path, Pos dataEntry) {
    const Result<ResourceFile> file = plan(pe, dataEntry);
    if (!file) return file.status();
    return WriteFileSafely(path, FilePieces(pe, *file));
}

} // namespace

// The resource is either a PNG stream or a DIB header with its pixels, and it is copied whole
// after a 22-byte directory of type 1. For PNG the width comes from IHDR, and planes and bits stay
// 1 and 32. For a DIB they come from offsets 4, 12 and 14, which the 16-byte size check must
// cover.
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
        // Only the low byte of the header's width is kept.
        width = uint8_t(headerWidth);
    }
    // Both size bytes of the entry take the width.
    PutIconDirectory(out.head, 1, width, width, planes, bits, size);
    out.data = data;
    out.size = size;
    return out;
}

// The resource starts with two 16-bit hotspot words. Those move into the directory entry's two
// words, and the image after them is copied into a type 2 file. The directory size and the data
// therefore both leave out the first 4 bytes.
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
    if (ReadPngSize(pe, data + 4, size - 4, w, h)) {
        width = SizeByte(w);
    } else {
        uint32_t headerWidth = 0;
        // The DIB width lies 4 bytes into the image, which is 8 into the resource, so 12 bytes are
        // needed.
        if (size < 12 || !pe.ReadU32(data + 8, headerWidth))
            return Status::Failed("the cursor data is too short for an image header");
        width = uint8_t(headerWidth);
    }
    PutIconDirectory(out.head, 2, width, width, x, y, size - 4);
    out.data = data + 4;
    out.size = size - 4;
    return out;
}

// Puts the 14-byte .bmp file header in front of the resource: signature word, file size, two
// reserved words and the offset of the pixel bits. Example: a 40-byte 8-bit header with
// coloursUsed 0 gives an offset of 14 + 40 + 0 + 1024 = 1078; a 12-byte core 24-bit header gives
// 26.
Result<ResourceFile> PlanBitmapFile(const PeFile& pe, Pos dataEntry) {
    ResourceFile out;
    uint32_t size = 0;
    const Pos data = GetResourceData(pe, dataEntry, &size);
    if (data == kNowhere) return Status::Failed(kNoData);
    DibHeader h;
    // 12 bytes cover a core header and 40 cover an info header.
    if (size < 12 || !ReadDibHeader(pe, data, h) || (!h.core && size < 40))
        return Status::Failed("the bitmap data is too short for an image header");
    // 0x4D42 written low byte first gives the bytes 'B', 'M'.
    Put16(out.head, 0x4D42);
    Put32(out.head, uint64_t(size) + 14);
    Put16(out.head, 0);
    Put16(out.head, 0);
    Put32(out.head, 14 + uint64_t(h.headerSize) + GetColourMasksSize(h) + GetPaletteSize(h));
    out.data = data;
    out.size = size;
    return out;
}

// There is no head; the file is the resource's bytes as they are.
Result<ResourceFile> PlanRawFile(const PeFile& pe, Pos dataEntry) {
    ResourceFile out;
    uint32_t size = 0;
    const Pos data = GetResourceData(pe, dataEntry, &size);
    if (data == kNowhere) return Status::Failed(kNoData);
    out.data = data;
    out.size = size;
    return out;
}

Result<std::vector<uint8_t>> BuildIconFile(const PeFile& pe, Pos dataEntry) {
    return Build(PlanIconFile, pe, dataEntry);
}

Result<std::vector<uint8_t>> BuildCursorFile(const PeFile& pe, Pos dataEntry) {
    return Build(PlanCursorFile, pe, dataEntry);
}

Result<std::vector<uint8_t>> BuildBitmapFile(const PeFile& pe, Pos dataEntry) {
    return Build(PlanBitmapFile, pe, dataEntry);
}

// The head always comes first. The data piece is added only when it is non-empty and lies inside
// pe's buffer; otherwise the file holds just the head. The pieces point into file.head and pe's
// buffer, so both must outlive them.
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

} // namespace vorlith
