#include "engine/Layout.h"

#include "engine/Fields.h"
#include "engine/Headers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace vorlith {

namespace {

// The four fields of a section header that the layout follows.
struct SectionRecord {
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
};

// Rounding in 64 bits, so that sizes near 4 GiB cannot wrap to small ones.
uint64_t AlignUp64(uint64_t v, uint32_t a) {
    return a == 0 ? v : (v + a - 1) / a * a;
}

bool ReadOptional(const PeFile& pe, FieldNameIn<OptionalHeaderChoice> name, uint32_t& v) {
    uint64_t x = 0;
    if (!ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), name, x)) return false;
    v = static_cast<uint32_t>(x);
    return true;
}

bool WriteOptional(PeFile& pe, FieldNameIn<OptionalHeaderChoice> name, uint32_t v) {
    return WriteValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), name, v);
}

bool WriteSection(PeFile& pe, uint64_t k, FieldNameOf<SectionHeaderDesc> name, uint32_t v) {
    return WriteArrayValue(pe, GetSectionTable(pe), k, SectionHeaderDesc, name, v);
}

// Every header of the table; false when the count or any header cannot be
// read. The table's extent is checked first so that a count of 0xFFFF in a
// small file costs nothing.
bool ReadSectionTable(const PeFile& pe, std::vector<SectionRecord>& out) {
    auto n = GetNumberOfSections(pe);
    if (!n) return false;
    const Pos table = GetSectionTable(pe);
    if (!pe.IsInBuffer(table, uint64_t(*n) * kSectionHeaderSize)) return false;
    out.assign(*n, SectionRecord());
    for (uint32_t k = 0; k < *n; ++k) {
        uint64_t vs, va, raw, ptr;
        if (!ReadArrayValue(pe, table, k, SectionHeaderDesc, "VirtualSize", vs) ||
            !ReadArrayValue(pe, table, k, SectionHeaderDesc, "VirtualAddress", va) ||
            !ReadArrayValue(pe, table, k, SectionHeaderDesc, "SizeOfRawData", raw) ||
            !ReadArrayValue(pe, table, k, SectionHeaderDesc, "PointerToRawData", ptr))
            return false;
        out[k] = {uint32_t(vs), uint32_t(va), uint32_t(raw), uint32_t(ptr)};
    }
    return true;
}

bool AllocateZeroed(uint64_t size, ImageBuffer& out) {
    if (size == 0 || size > kMaxImageSize) return false;
    try {
        out = ImageBuffer::Allocate(static_cast<size_t>(size), true);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Where AddSectionHeader puts the new section, worked out before anything is
// written so that it either succeeds completely or changes nothing.
struct NewHeaderPlan {
    uint16_t count = 0; // sections before the new one
    uint32_t virtualAddress = 0;
    uint32_t rawPointer = 0;
    uint32_t fileAlignment = 0;
};

bool PlanNewHeader(const PeFile& pe, NewHeaderPlan& plan) {
    std::vector<SectionRecord> s;
    if (!ReadSectionTable(pe, s) || s.size() >= 0xFFFF) return false;
    uint32_t fa, sa, sizeOfImage, sizeOfHeaders;
    if (!ReadOptional(pe, "FileAlignment", fa) || !ReadOptional(pe, "SectionAlignment", sa) ||
        !ReadOptional(pe, "SizeOfImage", sizeOfImage) || !ReadOptional(pe, "SizeOfHeaders", sizeOfHeaders))
        return false;
    // The new header must not land on anything: it has to end inside the
    // header area and before the first byte of any section's data.
    const uint64_t end = GetSectionTable(pe) + uint64_t(s.size() + 1) * kSectionHeaderSize;
    if (end > pe.GetSize() || end > sizeOfHeaders) return false;
    for (const SectionRecord& r : s)
        if (r.rawPointer != 0 && r.rawSize != 0 && r.rawPointer < end) return false;
    uint64_t va, ptr;
    if (s.empty()) {
        va = sa;
        ptr = sizeOfHeaders;
    } else {
        va = AlignUp64(sizeOfImage, sa);
        ptr = AlignUp64(uint64_t(s.back().rawPointer) + s.back().rawSize, fa);
    }
    if (va > 0xFFFFFFFFull || ptr > 0xFFFFFFFFull) return false;
    plan.count = static_cast<uint16_t>(s.size());
    plan.virtualAddress = static_cast<uint32_t>(va);
    plan.rawPointer = static_cast<uint32_t>(ptr);
    plan.fileAlignment = fa;
    return true;
}

} // namespace

bool RebuildImageSize(PeFile& pe) {
    auto n = GetNumberOfSections(pe);
    if (!n) return false;
    if (*n == 0) {
        uint32_t sizeOfHeaders;
        return ReadOptional(pe, "SizeOfHeaders", sizeOfHeaders) &&
               WriteOptional(pe, "SizeOfImage", sizeOfHeaders);
    }
    uint64_t va, vs;
    uint32_t sa;
    const Pos table = GetSectionTable(pe);
    if (!ReadArrayValue(pe, table, *n - 1u, SectionHeaderDesc, "VirtualAddress", va) ||
        !ReadArrayValue(pe, table, *n - 1u, SectionHeaderDesc, "VirtualSize", vs) ||
        !ReadOptional(pe, "SectionAlignment", sa))
        return false;
    const uint64_t size = va + AlignUp64(vs, sa);
    if (size > 0xFFFFFFFFull) return false;
    return WriteOptional(pe, "SizeOfImage", static_cast<uint32_t>(size));
}

bool RebuildPeHeader(PeFile& pe) {
    std::vector<SectionRecord> s;
    if (!ReadSectionTable(pe, s)) return false;
    if (s.empty()) return RebuildImageSize(pe);
    std::vector<SectionRecord> next = s;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        // A table out of address order would give a wrapped, near-4-GiB size.
        if (s[i + 1].virtualAddress >= s[i].virtualAddress)
            next[i].virtualSize = s[i + 1].virtualAddress - s[i].virtualAddress;
    // Raw data taken from the virtual layout must exist in the file and
    // belong to no other section. Otherwise (an uninitialised-data section of
    // an ordinary file) the header would claim bytes behind the end, and the
    // image would not load, or another section's bytes, and the section would
    // start with them instead of zeros.
    const uint64_t fileSize = pe.GetSize();
    auto isFree = [&](size_t self, uint64_t from, uint64_t to) {
        if (to > fileSize) return false;
        for (size_t j = 0; j < next.size(); ++j) {
            const SectionRecord& o = next[j];
            if (j == self || o.rawPointer == 0 || o.rawSize == 0) continue;
            if (from < uint64_t(o.rawPointer) + o.rawSize && o.rawPointer < to) return false;
        }
        return true;
    };
    for (size_t i = 0; i < next.size(); ++i) {
        SectionRecord& r = next[i];
        const uint32_t ptr = r.rawPointer ? r.rawPointer : r.virtualAddress;
        const uint32_t raw = r.rawSize ? r.rawSize : r.virtualSize;
        if ((ptr != r.rawPointer || raw != r.rawSize) && isFree(i, ptr, uint64_t(ptr) + raw)) {
            r.rawPointer = ptr;
            r.rawSize = raw;
        }
    }
    for (size_t i = 0; i < s.size(); ++i) {
        if (next[i].virtualSize != s[i].virtualSize &&
            !WriteSection(pe, i, "VirtualSize", next[i].virtualSize))
            return false;
        if (next[i].rawPointer != s[i].rawPointer &&
            !WriteSection(pe, i, "PointerToRawData", next[i].rawPointer))
            return false;
        if (next[i].rawSize != s[i].rawSize && !WriteSection(pe, i, "SizeOfRawData", next[i].rawSize))
            return false;
    }
    if (!RebuildImageSize(pe)) return false;
    if (next[0].rawPointer == 0) return true; // no header size to take from it
    return WriteOptional(pe, "SizeOfHeaders", next[0].rawPointer);
}

bool RealignFile(PeFile& pe, uint32_t alignment) {
    if (alignment == 0) return false;
    std::vector<SectionRecord> s;
    if (!ReadSectionTable(pe, s)) return false;
    const Pos e = GetNtHeaders(pe);
    const Pos tableEnd = GetSectionTable(pe) + uint64_t(s.size()) * kSectionHeaderSize;
    if (tableEnd <= e || tableEnd > pe.GetSize()) return false;
    const uint64_t length = tableEnd - e; // NT headers and section table
    constexpr uint64_t kNtStart = 0x40;

    // The whole new layout first: where each section's data goes and what is
    // copied there. The buffer is then allocated once, with its exact size.
    struct Move {
        uint64_t to, from, bytes;
        uint32_t rawSize;
    };
    std::vector<Move> moves(s.size());
    const uint64_t sizeOfHeaders = AlignUp64(kNtStart + length, alignment);
    if (sizeOfHeaders > 0xFFFFFFFFull) return false;
    uint64_t pos = sizeOfHeaders;
    for (size_t i = 0; i < s.size(); ++i) {
        const SectionRecord& r = s[i];
        Move& m = moves[i];
        m.to = pos;
        m.from = r.rawPointer;
        if (r.virtualSize > r.rawSize) {
            m.bytes = r.rawSize;
            m.rawSize = r.rawSize;
        } else {
            const uint64_t rounded = AlignUp64(r.virtualSize, alignment);
            if (rounded > 0xFFFFFFFFull) return false;
            m.rawSize = static_cast<uint32_t>(rounded);
            m.bytes = std::min<uint64_t>(r.rawSize, rounded);
        }
        if (!pe.IsInBuffer(m.from, m.bytes)) return false;
        pos += m.rawSize;
        // Every section starts at a multiple of the new alignment, as the
        // format requires, even after one whose raw size is not rounded.
        if (i + 1 < s.size()) pos = AlignUp64(pos, alignment);
        if (pos > kMaxImageSize) return false;
    }

    ImageBuffer buffer;
    if (!AllocateZeroed(pos, buffer)) return false;
    const uint8_t* old = pe.GetBuffer();
    std::memcpy(buffer.data(), old, kNtStart);
    std::memcpy(buffer.data() + kNtStart, old + e, length);
    for (const Move& m : moves)
        if (m.bytes) std::memcpy(buffer.data() + m.to, old + m.from, m.bytes);
    // e_lfanew must point at the moved headers before the signature check.
    const int lfanew = GetFieldIndex(DosHeaderDesc, "e_lfanew");
    const uint64_t at = GetFieldOffset(pe, 0, DosHeaderDesc, lfanew);
    const uint32_t ntStart = static_cast<uint32_t>(kNtStart);
    for (int b = 0; b < 4; ++b)
        buffer.data()[at + b] = static_cast<uint8_t>(ntStart >> (8 * b));

    PeFile scratch;
    if (!scratch.Attach(std::move(buffer))) return false;
    if (!WriteOptional(scratch, "FileAlignment", alignment) ||
        !WriteOptional(scratch, "SizeOfHeaders", static_cast<uint32_t>(sizeOfHeaders)))
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (!WriteSection(scratch, i, "PointerToRawData", static_cast<uint32_t>(moves[i].to)) ||
            !WriteSection(scratch, i, "SizeOfRawData", moves[i].rawSize))
            return false;
    if (!pe.ReplaceBuffer(scratch.Detach())) return false;
    pe.SetModified(true);
    return true;
}

bool AddSectionHeader(PeFile& pe) {
    NewHeaderPlan plan;
    if (!PlanNewHeader(pe, plan)) return false;
    const uint64_t n = plan.count;
    const Pos slot = GetSectionTable(pe) + n * kSectionHeaderSize;
    // Every write below lies inside the checked header area.
    return WriteValue(pe, GetFileHeader(pe), FileHeaderDesc, "NumberOfSections", n + 1) &&
           pe.FillBuffer(slot, 0, kSectionHeaderSize) &&
           WriteSection(pe, n, "VirtualAddress", plan.virtualAddress) &&
           WriteSection(pe, n, "PointerToRawData", plan.rawPointer) &&
           WriteSection(pe, n, "Characteristics", kNewSectionCharacteristics);
}

bool AddSection(PeFile& pe, uint32_t size, const uint8_t* data) {
    NewHeaderPlan plan;
    if (!PlanNewHeader(pe, plan)) return false;
    const uint64_t rawSize = AlignUp64(size, plan.fileAlignment);
    const uint64_t newSize = rawSize + AlignUp64(pe.GetSize(), plan.fileAlignment);
    // The new section's data must lie inside the new image: it cannot when
    // the last section's data already reaches past the end of the file.
    if (uint64_t(plan.rawPointer) + rawSize > newSize) return false;
    ImageBuffer buffer;
    if (!AllocateZeroed(newSize, buffer)) return false;
    std::memcpy(buffer.data(), pe.GetBuffer(), pe.GetSize());
    PeFile scratch;
    if (!scratch.Attach(std::move(buffer)) || !AddSectionHeader(scratch)) return false;
    const uint64_t k = plan.count;
    if (!WriteSection(scratch, k, "SizeOfRawData", static_cast<uint32_t>(rawSize)) ||
        !WriteSection(scratch, k, "VirtualSize", size) || !RebuildImageSize(scratch))
        return false;
    if (data && !scratch.WriteBuffer(plan.rawPointer, data, size)) return false;
    if (!pe.ReplaceBuffer(scratch.Detach())) return false;
    pe.SetModified(true);
    return true;
}

bool DeleteSectionHeader(PeFile& pe, uint32_t index) {
    std::vector<SectionRecord> s;
    if (!ReadSectionTable(pe, s) || index >= s.size()) return false;
    const Pos table = GetSectionTable(pe);
    const uint64_t n = s.size();
    const Pos slot = table + uint64_t(index) * kSectionHeaderSize;
    bool ok;
    if (index + 1 == n) {
        ok = pe.FillBuffer(slot, 0, kSectionHeaderSize);
    } else {
        // Headers index+1 .. n-1 move up one slot; the last slot keeps its bytes.
        ok = pe.WriteBuffer(slot, pe.GetBuffer() + slot + kSectionHeaderSize,
                            (n - 1 - index) * kSectionHeaderSize);
    }
    return ok && WriteValue(pe, GetFileHeader(pe), FileHeaderDesc, "NumberOfSections", n - 1) &&
           RebuildPeHeader(pe);
}

bool DeleteSection(PeFile& pe, uint32_t index) {
    std::vector<SectionRecord> s;
    if (!ReadSectionTable(pe, s) || index >= s.size()) return false;
    uint32_t fa;
    if (!ReadOptional(pe, "FileAlignment", fa)) return false;
    const Pos table = GetSectionTable(pe);
    const uint64_t n = s.size();
    const uint64_t tableEnd = table + n * kSectionHeaderSize;
    const uint64_t size = pe.GetSize();
    const uint64_t p = s[index].rawPointer;
    const Pos slot = table + uint64_t(index) * kSectionHeaderSize;

    if (index + 1 == n) {
        const bool cut = p != 0 && p <= size;
        // Cutting inside the headers would take the section table with it.
        if (cut && p < tableEnd) return false;
        if (!pe.FillBuffer(slot, 0, kSectionHeaderSize)) return false;
        if (cut) pe.Truncate(static_cast<uint32_t>(p));
    } else {
        const uint64_t a = AlignUp64(s[index].rawSize, fa);
        if (p + a > size) return false;
        if (a != 0 && p < tableEnd) return false; // would move data over the headers
        if (a != 0) {
            pe.WriteBuffer(p, pe.GetBuffer() + p + a, size - p - a);
            pe.Truncate(static_cast<uint32_t>(size - a));
        }
        for (uint64_t k = index + 1; k < n; ++k) {
            // Only data that lay behind the removed block has moved; raw
            // pointers of sections without file data (0) stay as they are.
            const uint32_t ptr = s[k].rawPointer;
            if (a != 0 && ptr >= p + a &&
                !WriteSection(pe, k, "PointerToRawData", static_cast<uint32_t>(ptr - a)))
                return false;
            const Pos from = table + k * kSectionHeaderSize;
            if (!pe.WriteBuffer(from - kSectionHeaderSize, pe.GetBuffer() + from, kSectionHeaderSize))
                return false;
        }
    }
    return WriteValue(pe, GetFileHeader(pe), FileHeaderDesc, "NumberOfSections", n - 1) &&
           RebuildPeHeader(pe);
}

bool RemoveRelocSection(PeFile& pe) {
    uint64_t characteristics;
    if (!ReadValue(pe, GetFileHeader(pe), FileHeaderDesc, "Characteristics", characteristics) ||
        (characteristics & kFileIsDll))
        return false;
    const Pos dirs = GetDataDirectories(pe);
    // An optional header too short to hold directory 5 would put these
    // fields inside the section table.
    const Pos dirEnd = dirs + GetFieldOffset(pe, dirs, DataDirectoriesDesc, 2 * kRelocationDirectory + 2);
    if (dirEnd > GetSectionTable(pe)) return false;
    uint64_t rva, size;
    if (!ReadValue(pe, dirs, DataDirectoriesDesc, "Relocation Directory RVA", rva) ||
        !ReadValue(pe, dirs, DataDirectoriesDesc, "Relocation Directory Size", size) || rva == 0)
        return false;
    std::vector<SectionRecord> s;
    if (!ReadSectionTable(pe, s)) return false;
    for (uint32_t k = 0; k < s.size(); ++k) {
        if (s[k].virtualAddress != rva) continue;
        if (!DeleteSection(pe, k)) return false;
        return WriteValue(pe, dirs, DataDirectoriesDesc, "Relocation Directory RVA", 0) &&
               WriteValue(pe, dirs, DataDirectoriesDesc, "Relocation Directory Size", 0);
    }
    return false;
}

} // namespace vorlith
