/*
 * Finds the PE headers from e_lfanew and translates between RVAs, file offsets and sections. Each
 * header position is chained on the one before it: NT headers at lfanew, the file header after the
 * signature, the optional header after the file header, and the section table SizeOfOptionalHeader
 * bytes later. Translations go through SectionIndex, built once per header state through
 * PeFile::Derived. It merges overlapping section extents into disjoint spans, so each lookup is a
 * binary search. Long section names, VA-to-RVA conversion, data-directory lookups and export array
 * positions are built on the same primitives.
 */
#include "engine/Headers.h"

#include "engine/Fields.h"

#include <algorithm>
#include <memory>
#include <queue>
#include <vector>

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

// The position is whatever lfanew holds, unchecked; reads through it go through PeFile's guarded
// reads.
Pos GetNtHeaders(const PeFile& pe) {
    return pe.GetLfanew();
}

Pos GetFileHeader(const PeFile& pe) {
    return GetNtHeaders(pe) + kNtSignatureSize;
}
Pos GetOptionalHeader(const PeFile& pe) {
    return GetFileHeader(pe) + kFileHeaderSize;
}

// An unreadable magic counts as not PE32+, so callers then use the 32-bit layout.
bool IsPe64(const PeFile& pe) {
    uint16_t magic = 0;
    return pe.ReadU16(GetOptionalHeader(pe), magic) && magic == kPe64Magic;
}

OptionalHeaderChoice GetOptionalHeaderDesc(const PeFile& pe) {
    return OptionalHeaderChoice(IsPe64(pe) ? StructDesc(OptionalHeader64Desc)
                                           : StructDesc(OptionalHeader32Desc));
}

// The table follows the optional header by SizeOfOptionalHeader bytes, not by the layout's fixed
// size. A failed read leaves 0 and places the table right after the file header.
Pos GetSectionTable(const PeFile& pe) {
    uint16_t size = 0;
    pe.ReadU16(GetFileHeader(pe) + kSizeOfOptionalHeaderAt, size);
    return GetOptionalHeader(pe) + size;
}

// The directories sit at the fixed size of the chosen layout, independent of SizeOfOptionalHeader.
Pos GetDataDirectories(const PeFile& pe) {
    return GetOptionalHeader(pe) + (IsPe64(pe) ? kOptionalHeader64Size : kOptionalHeader32Size);
}

std::optional<uint16_t> GetNumberOfSections(const PeFile& pe) {
    uint16_t n = 0;
    if (!pe.ReadU16(GetFileHeader(pe) + kNumberOfSectionsAt, n)) return std::nullopt;
    return n;
}

// Only names of the form "/digits" qualify; the digits are a decimal offset into the COFF string
// table. For "/4", the table lies after NumberOfSymbols symbols from PointerToSymbolTable, and the
// name is read 4 bytes into it.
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
    // The string table starts right after the last symbol record, and its first dword is its size.
    const Pos table = symbols + count * kCoffSymbolSize;
    uint32_t tableSize = 0;
    // Offsets that would land inside the size field or past the declared size are refused.
    if (!pe.ReadU32(table, tableSize) || offset < kCoffStringTableSizeField || offset >= tableSize)
        return std::nullopt;
    // The string ends at its zero, within the table and the file.
    std::string name;
    // At most 256 bytes, and never past the table; without a NUL in that range the name is
    // refused.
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

// The section table as the translations read it, built once per state of
// the headers. A section's extent is its raw size, or its virtual size when
// the raw size is 0; an extent whose end passes 4 GiB holds no address (the
// 32-bit sum wraps). Where extents overlap, the first section in table order
// wins. Only the sections whose four fields lie in the file count: the walk
// this replaces stopped at the first one that did not.
class SectionIndex {
  public:
    struct Section {
        uint32_t va, raw, size;
    };

    // Section 0's raw pointer and virtual address are read apart from the walk: the translations
    // use them as the lower bound of the header area even when the count is 0.
    explicit SectionIndex(const PeFile& pe, Pos& watchEnd) {
        const Pos table = GetSectionTable(pe);
        m_firstReadable =
            pe.ReadU32(table + kPointerToRawDataAt, m_p0) && pe.ReadU32(table + kVirtualAddressAt, m_v0);
        const auto n = GetNumberOfSections(pe);
        m_count = n.value_or(0);
        m_countReadable = n.has_value();
        // Everything read lies before the table's end (the first header's
        // fields are read even when the count is 0).
        watchEnd = std::max<Pos>(kDosHeaderSize,
                                 table + kSectionHeaderSize * uint64_t(std::max<uint32_t>(m_count, 1)));
        for (uint32_t i = 0; i < m_count; ++i) {
            const Pos h = table + uint64_t(i) * kSectionHeaderSize;
            uint32_t vsize = 0, va = 0, raw = 0, rawPtr = 0;
            // The walk stops at the first header with an unreadable field; later headers are
            // ignored.
            if (!pe.ReadU32(h + kSizeOfRawDataAt, raw) || !pe.ReadU32(h + kPointerToRawDataAt, rawPtr) ||
                !pe.ReadU32(h + kVirtualSizeAt, vsize) || !pe.ReadU32(h + kVirtualAddressAt, va))
                break;
            m_sections.push_back({va, rawPtr, raw ? raw : vsize});
        }
        // Two span lists over the same extents: one keyed by virtual address, one by raw pointer.
        m_byVa = Spans([](const Section& s) { return s.va; });
        m_byRaw = Spans([](const Section& s) { return s.raw; });
    }

    bool firstReadable() const { return m_firstReadable; }
    uint32_t p0() const { return m_p0; }
    uint32_t v0() const { return m_v0; }
    bool countReadable() const { return m_countReadable; }
    uint32_t count() const { return m_count; }
    const Section& section(uint32_t i) const { return m_sections[i]; }
    // The first section whose extent from its virtual address (or its raw
    // pointer) holds x; -1 for none.
    int64_t atVa(uint32_t x) const { return Find(m_byVa, x); }
    int64_t atRaw(uint32_t x) const { return Find(m_byRaw, x); }

  private:
    // Stretches of addresses with the section that wins there, sorted and
    // apart from one another.
    struct Span {
        uint64_t start, end;
        uint32_t section;
    };

    // Example: section 0 at [0x1000, 0x3000) and section 1 at [0x2000, 0x4000) give points 0x1000,
    // 0x2000, 0x3000 and 0x4000. The spans are [0x1000, 0x3000) for section 0, merged across
    // 0x2000, and [0x3000, 0x4000) for section 1, after section 0 expires.
    template <class Start> std::vector<Span> Spans(Start startOf) const {
        struct Extent {
            uint64_t start, end;
            uint32_t section;
        };
        std::vector<Extent> extents;
        std::vector<uint64_t> points;
        for (uint32_t i = 0; i < m_sections.size(); ++i) {
            const uint64_t start = startOf(m_sections[i]), end = start + m_sections[i].size;
            // Zero-size extents are dropped, and so are extents ending above 0xFFFFFFFF, which a
            // 32-bit sum would wrap.
            if (end <= start || end > 0xFFFFFFFFull) continue;
            extents.push_back({start, end, i});
            points.push_back(start);
            points.push_back(end);
        }
        std::sort(extents.begin(), extents.end(),
                  [](const Extent& a, const Extent& b) { return a.start < b.start; });
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        // Sweep from point to point, keeping the extents that cover the
        // stretch ahead by table order; ended ones leave lazily.
        using Active = std::pair<uint32_t, uint64_t>; // section, end
        // A min-heap on section index puts the lowest table index on top. Expired entries are
        // popped only when they reach the top, because an expired one below a live top never
        // decides a winner.
        std::priority_queue<Active, std::vector<Active>, std::greater<Active>> active;
        std::vector<Span> spans;
        size_t next = 0;
        for (size_t p = 0; p + 1 < points.size(); ++p) {
            const uint64_t at = points[p];
            // Extents are sorted by start and every start is a point, so each extent is pushed at
            // exactly its own point.
            for (; next < extents.size() && extents[next].start == at; ++next)
                active.push({extents[next].section, extents[next].end});
            while (!active.empty() && active.top().second <= at)
                active.pop();
            // A gap between extents makes no span, so lookups there fail.
            if (active.empty()) continue;
            const uint32_t winner = active.top().first;
            // Neighbouring stretches with the same winner are merged, keeping the list short.
            if (!spans.empty() && spans.back().end == at && spans.back().section == winner)
                spans.back().end = points[p + 1];
            else
                spans.push_back({at, points[p + 1], winner});
        }
        return spans;
    }

    // upper_bound finds the first span starting after x; only the span before it can hold x, and
    // since spans may have gaps, x must also lie below its end.
    static int64_t Find(const std::vector<Span>& spans, uint32_t x) {
        auto it = std::upper_bound(spans.begin(), spans.end(), uint64_t(x),
                                   [](uint64_t v, const Span& s) { return v < s.start; });
        if (it == spans.begin()) return -1;
        --it;
        return x < it->end ? int64_t(it->section) : -1;
    }

    bool m_firstReadable = false;
    uint32_t m_p0 = 0, m_v0 = 0; // section 0's PointerToRawData and VirtualAddress
    bool m_countReadable = false;
    uint32_t m_count = 0;
    std::vector<Section> m_sections;
    std::vector<Span> m_byVa, m_byRaw;
};

// The index is built by the lambda on first use and reused through PeFile::Derived under
// DerivedSlot::Sections; the constructor passes back through watchEnd how far into the file it
// read.
const SectionIndex& Sections(const PeFile& pe) {
    return pe.Derived<SectionIndex>(
        DerivedSlot::Sections, [&](Pos& watchEnd) { return std::make_unique<SectionIndex>(pe, watchEnd); });
}

} // namespace

// Addresses below the smaller of section 0's pointer and address, or any address when section 0 is
// unreadable, map to themselves as header bytes. Example: a section at VA 0x1000 with raw 0x400
// maps RVA 0x1234 to 0x634; a raw pointer of 0 maps the RVA to itself.
uint32_t RvaToOffset(const PeFile& pe, uint32_t rva) {
    const SectionIndex& t = Sections(pe);
    if (!t.firstReadable() || rva < std::min(t.p0(), t.v0())) return rva;
    // Past the header area, no readable count or no sections leaves nothing to map into.
    if (!t.countReadable() || t.count() == 0) return INVALID_OFFSET;
    const int64_t k = t.atVa(rva);
    if (k < 0) return INVALID_OFFSET;
    const SectionIndex::Section& s = t.section(uint32_t(k));
    return s.raw == 0 ? rva : rva - s.va + s.raw;
}

Pos RvaToPos(const PeFile& pe, uint32_t rva) {
    uint32_t offset = RvaToOffset(pe, rva);
    return offset == INVALID_OFFSET ? kNowhere : offset;
}

// Inverse of RvaToOffset over the raw-pointer spans: offset 0x634 in the section above gives
// 0x1234. Unlike RvaToOffset, an unreadable section 0 gives INVALID_OFFSET even for low offsets.
uint32_t OffsetToRva(const PeFile& pe, uint32_t offset) {
    const SectionIndex& t = Sections(pe);
    if (!t.firstReadable()) return INVALID_OFFSET;
    if (offset < std::min(t.p0(), t.v0())) return offset;
    if (!t.countReadable() || t.count() == 0) return INVALID_OFFSET;
    const int64_t k = t.atRaw(offset);
    if (k < 0) return INVALID_OFFSET;
    const SectionIndex::Section& s = t.section(uint32_t(k));
    return s.raw == 0 ? offset : offset - s.raw + s.va;
}

uint16_t GetSectionOfRva(const PeFile& pe, uint32_t rva) {
    const SectionIndex& t = Sections(pe);
    // Only section 0's raw pointer sets the lower bound here, not the smaller of the two values;
    // with no sections, atVa finds nothing and gives kNoSection.
    if (!t.firstReadable() || rva < t.p0() || !t.countReadable()) return kNoSection;
    const int64_t k = t.atVa(rva);
    return k < 0 ? kNoSection : static_cast<uint16_t>(k);
}

// SizeOfImage is read through the layout matching the magic; a failed read counts as outside the
// image.
bool IsRvaInImage(const PeFile& pe, uint32_t rva) {
    uint64_t size;
    if (!ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "SizeOfImage", size)) return false;
    return rva < size;
}

// The subtraction wraps in 32 bits, and a VA outside the image gives 0, the same value as RVA 0.
uint32_t VaToRva(const PeFile& pe, uint32_t va) {
    uint64_t base;
    if (!ReadValue(pe, GetOptionalHeader(pe), OptionalHeader32Desc, "ImageBase", base)) return 0;
    uint32_t rva = va - static_cast<uint32_t>(base);
    return IsRvaInImage(pe, rva) ? rva : 0;
}

uint32_t VaToRva64(const PeFile& pe, uint64_t va) {
    uint64_t base;
    if (!ReadValue(pe, GetOptionalHeader(pe), OptionalHeader64Desc, "ImageBase", base)) return 0;
    // Both values are cut to 32 bits before subtracting: VA 0x140001000 with base 0x140000000
    // gives 0x1000.
    uint32_t rva = static_cast<uint32_t>(va) - static_cast<uint32_t>(base);
    return IsRvaInImage(pe, rva) ? rva : 0;
}

// Entries lie kDataDirectorySize apart from GetDataDirectories; an index out of range or an
// unreadable entry gives 0.
uint32_t GetDataDirectoryRva(const PeFile& pe, int i) {
    if (i < 0 || i >= kDataDirectoryCount) return 0;
    uint32_t rva = 0;
    if (!pe.ReadU32(GetDataDirectories(pe) + uint64_t(kDataDirectorySize) * i, rva)) return 0;
    return rva;
}

Pos GetDataDirectory(const PeFile& pe, int i) {
    const uint32_t rva = GetDataDirectoryRva(pe, i);
    // RVA 0 means the directory is absent.
    return rva == 0 ? kNowhere : RvaToPos(pe, rva);
}

// Only a nonzero RVA is tested, not the size or whether the RVA maps into the file.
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

// Reads one RVA field of the export directory and maps it to a file position; a position of 0 is
// also treated as absent.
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
