#include "engine/Headers.h"

#include "engine/Fields.h"

#include <algorithm>

namespace vorlith {

namespace {

// The header walk runs under nearly every read, so its few fields are read
// at their fixed offsets, taken from the tables while the program is built.
constexpr uint32_t kNumberOfSectionsAt = FixedFieldOffset(tables::FileHeader, "NumberOfSections");
constexpr uint32_t kSizeOfOptionalHeaderAt = FixedFieldOffset(tables::FileHeader, "SizeOfOptionalHeader");
constexpr uint32_t kVirtualSizeAt = FixedFieldOffset(tables::SectionHeader, "VirtualSize");
constexpr uint32_t kVirtualAddressAt = FixedFieldOffset(tables::SectionHeader, "VirtualAddress");
constexpr uint32_t kSizeOfRawDataAt = FixedFieldOffset(tables::SectionHeader, "SizeOfRawData");
constexpr uint32_t kPointerToRawDataAt = FixedFieldOffset(tables::SectionHeader, "PointerToRawData");

} // namespace

Pos GetNtHeaders(const PeFile& pe) {
    uint32_t lfanew = 0;
    pe.ReadU32(kLfanewOffset, lfanew);
    return lfanew;
}

Pos GetFileHeader(const PeFile& pe) {
    return GetNtHeaders(pe) + kNtSignatureSize;
}
Pos GetOptionalHeader(const PeFile& pe) {
    return GetFileHeader(pe) + kFileHeaderSize;
}

bool IsPe64(const PeFile& pe) {
    uint16_t magic = 0;
    return pe.ReadU16(GetOptionalHeader(pe), magic) && magic == kPe64Magic;
}

OptionalHeaderChoice GetOptionalHeaderDesc(const PeFile& pe) {
    return OptionalHeaderChoice(IsPe64(pe) ? StructDesc(OptionalHeader64Desc)
                                           : StructDesc(OptionalHeader32Desc));
}

Pos GetSectionTable(const PeFile& pe) {
    uint16_t size = 0;
    pe.ReadU16(GetFileHeader(pe) + kSizeOfOptionalHeaderAt, size);
    return GetOptionalHeader(pe) + size;
}

Pos GetDataDirectories(const PeFile& pe) {
    return GetOptionalHeader(pe) + (IsPe64(pe) ? kOptionalHeader64Size : kOptionalHeader32Size);
}

std::optional<uint16_t> GetNumberOfSections(const PeFile& pe) {
    uint16_t n = 0;
    if (!pe.ReadU16(GetFileHeader(pe) + kNumberOfSectionsAt, n)) return std::nullopt;
    return n;
}

std::optional<std::string> GetLongSectionName(const PeFile& pe, const std::string& stored) {
    if (stored.size() < 2 || stored[0] != '/') return std::nullopt;
    uint64_t offset = 0;
    for (size_t i = 1; i < stored.size(); ++i) {
        if (stored[i] < '0' || stored[i] > '9') return std::nullopt;
        offset = offset * 10 + uint64_t(stored[i] - '0');
    }
    uint64_t symbols = 0, count = 0;
    const Pos header = GetFileHeader(pe);
    if (!ReadValue(pe, header, FileHeaderDesc, "PointerToSymbolTable", symbols) ||
        !ReadValue(pe, header, FileHeaderDesc, "NumberOfSymbols", count) || symbols == 0)
        return std::nullopt;
    const Pos table = symbols + count * kCoffSymbolSize;
    uint32_t tableSize = 0;
    if (!pe.ReadU32(table, tableSize) || offset < kCoffStringTableSizeField || offset >= tableSize)
        return std::nullopt;
    // The string ends at its zero, within the table and the file.
    std::string name;
    const uint64_t most = std::min<uint64_t>(tableSize - offset, 256);
    for (uint64_t i = 0; i < most; ++i) {
        uint8_t c = 0;
        if (!pe.ReadU8(table + offset + i, c)) return std::nullopt;
        if (c == 0) return name;
        name += char(c);
    }
    return std::nullopt;
}

namespace {

struct SectionExtent {
    uint32_t va, raw, size;
};

// The four fields the translations use; a section's extent is its raw size,
// or its virtual size when the raw size is 0.
// Read straight at the fields' fixed offsets: translations walk every
// section, and a table has up to 65,535.
bool ReadExtent(const PeFile& pe, Pos table, uint32_t i, SectionExtent& s) {
    uint32_t raw = 0, rawPtr = 0, vsize = 0, va = 0;
    const Pos h = table + uint64_t(i) * kSectionHeaderSize; // kNowhere and past: every read fails
    if (!pe.ReadU32(h + kSizeOfRawDataAt, raw) || !pe.ReadU32(h + kPointerToRawDataAt, rawPtr) ||
        !pe.ReadU32(h + kVirtualSizeAt, vsize) || !pe.ReadU32(h + kVirtualAddressAt, va))
        return false;
    s.va = static_cast<uint32_t>(va);
    s.raw = static_cast<uint32_t>(rawPtr);
    s.size = static_cast<uint32_t>(raw ? raw : vsize);
    return true;
}

// 32-bit unsigned "start <= x < start + size", with the sum wrapping as in
// 32-bit arithmetic.
bool InExtent(uint32_t x, uint32_t start, uint32_t size) {
    return start <= x && x < static_cast<uint32_t>(start + size);
}

} // namespace

uint32_t RvaToOffset(const PeFile& pe, uint32_t rva) {
    Pos table = GetSectionTable(pe);
    uint32_t p0, v0; // section 0's PointerToRawData and VirtualAddress
    if (!pe.ReadU32(table + kPointerToRawDataAt, p0) || !pe.ReadU32(table + kVirtualAddressAt, v0))
        return rva;
    if (rva < std::min(p0, v0)) return rva;
    auto n = GetNumberOfSections(pe);
    if (!n || *n == 0) return INVALID_OFFSET;
    for (uint32_t i = 0; i < *n; ++i) {
        SectionExtent s;
        if (!ReadExtent(pe, table, i, s)) return INVALID_OFFSET;
        if (InExtent(rva, s.va, s.size)) return s.raw == 0 ? rva : rva - s.va + s.raw;
    }
    return INVALID_OFFSET;
}

Pos RvaToPos(const PeFile& pe, uint32_t rva) {
    uint32_t offset = RvaToOffset(pe, rva);
    return offset == INVALID_OFFSET ? kNowhere : offset;
}

uint32_t OffsetToRva(const PeFile& pe, uint32_t offset) {
    Pos table = GetSectionTable(pe);
    uint32_t p0, v0; // section 0's PointerToRawData and VirtualAddress
    if (!pe.ReadU32(table + kPointerToRawDataAt, p0) || !pe.ReadU32(table + kVirtualAddressAt, v0))
        return INVALID_OFFSET;
    if (offset < std::min(p0, v0)) return offset;
    auto n = GetNumberOfSections(pe);
    if (!n || *n == 0) return INVALID_OFFSET;
    for (uint32_t i = 0; i < *n; ++i) {
        SectionExtent s;
        if (!ReadExtent(pe, table, i, s)) return INVALID_OFFSET;
        if (InExtent(offset, s.raw, s.size)) return s.raw == 0 ? offset : offset - s.raw + s.va;
    }
    return INVALID_OFFSET;
}

uint16_t GetSectionOfRva(const PeFile& pe, uint32_t rva) {
    Pos table = GetSectionTable(pe);
    uint32_t p0; // section 0's PointerToRawData
    if (!pe.ReadU32(table + kPointerToRawDataAt, p0)) return kNoSection;
    if (rva < p0) return kNoSection;
    auto n = GetNumberOfSections(pe);
    if (!n) return kNoSection;
    for (uint32_t i = 0; i < *n; ++i) {
        SectionExtent s;
        if (!ReadExtent(pe, table, i, s)) return kNoSection;
        if (InExtent(rva, s.va, s.size)) return static_cast<uint16_t>(i);
    }
    return kNoSection;
}

bool IsRvaInImage(const PeFile& pe, uint32_t rva) {
    uint64_t size;
    if (!ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "SizeOfImage", size)) return false;
    return rva < size;
}

uint32_t VaToRva(const PeFile& pe, uint32_t va) {
    uint64_t base;
    if (!ReadValue(pe, GetOptionalHeader(pe), OptionalHeader32Desc, "ImageBase", base)) return 0;
    uint32_t rva = va - static_cast<uint32_t>(base);
    return IsRvaInImage(pe, rva) ? rva : 0;
}

uint32_t VaToRva64(const PeFile& pe, uint64_t va) {
    uint64_t base;
    if (!ReadValue(pe, GetOptionalHeader(pe), OptionalHeader64Desc, "ImageBase", base)) return 0;
    uint32_t rva = static_cast<uint32_t>(va) - static_cast<uint32_t>(base);
    return IsRvaInImage(pe, rva) ? rva : 0;
}

uint32_t GetDataDirectoryRva(const PeFile& pe, int i) {
    if (i < 0 || i >= kDataDirectoryCount) return 0;
    uint32_t rva = 0;
    if (!pe.ReadU32(GetDataDirectories(pe) + uint64_t(kDataDirectorySize) * i, rva)) return 0;
    return rva;
}

Pos GetDataDirectory(const PeFile& pe, int i) {
    const uint32_t rva = GetDataDirectoryRva(pe, i);
    return rva == 0 ? kNowhere : RvaToPos(pe, rva);
}

bool HasExportDirectory(const PeFile& pe) {
    return GetDataDirectoryRva(pe, kDirExport) != 0;
}
bool HasImportDirectory(const PeFile& pe) {
    return GetDataDirectoryRva(pe, kDirImport) != 0;
}
bool HasResourceDirectory(const PeFile& pe) {
    return GetDataDirectoryRva(pe, kDirResource) != 0;
}
bool HasDotNetDirectory(const PeFile& pe) {
    return GetDataDirectoryRva(pe, kDirDotNet) != 0;
}

namespace {

Pos ExportArray(const PeFile& pe, FieldNameOf<ExportDirectoryDesc> field) {
    uint64_t rva;
    if (!ReadValue(pe, GetDataDirectory(pe, kDirExport), ExportDirectoryDesc, field, rva)) return kNowhere;
    const Pos pos = RvaToPos(pe, static_cast<uint32_t>(rva));
    return pos == 0 ? kNowhere : pos;
}

} // namespace

Pos GetExportFunctions(const PeFile& pe) {
    return ExportArray(pe, "AddressOfFunctions");
}
Pos GetExportNames(const PeFile& pe) {
    return ExportArray(pe, "AddressOfNames");
}
Pos GetExportNameOrdinals(const PeFile& pe) {
    return ExportArray(pe, "AddressOfNameOrdinals");
}

} // namespace vorlith
