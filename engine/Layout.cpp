#include "engine/Layout.h"

#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "engine/LayoutSupport.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <tuple>
#include <vector>

namespace vorlith {

using namespace layout;

namespace {

// The most section data a realigned image may hold, in times the file's size,
// where sections overlap without declaring the very same bytes.
constexpr uint64_t kMaxCopyFactor = 4;

// File ranges that sections' data take: does [from, to) share a byte with
// one of them (or, for an empty range, lie inside one)? Ranges that overlap
// are kept as one; ranges that only touch stay apart, so that the answer for
// an empty range at the point where they meet stays "no".
class TakenRanges {
  public:
    void add(uint64_t from, uint64_t to) {
        auto it = m_ranges.upper_bound(from);
        if (it != m_ranges.begin() && std::prev(it)->second > from) {
            --it;
            from = it->first;
        }
        while (it != m_ranges.end() && it->first < to) {
            to = std::max(to, it->second);
            it = m_ranges.erase(it);
        }
        m_ranges.emplace(from, to);
    }
    bool overlaps(uint64_t from, uint64_t to) const {
        auto it = m_ranges.upper_bound(from);
        if (it != m_ranges.begin() && std::prev(it)->second > from && std::prev(it)->first < to) return true;
        return it != m_ranges.end() && it->first < to;
    }

  private:
    std::map<uint64_t, uint64_t> m_ranges; // start -> end
};

// What RebuildPeHeader writes for a section table (the image's, or the one
// another operation is about to leave), worked out before anything is
// written so that the writes cannot fail half-way.
struct HeaderRebuild {
    std::vector<SectionRecord> sections;
    uint32_t sizeOfImage = 0;
    bool setsSizeOfHeaders = false; // to the first section's raw pointer
};

Status PlanRebuild(const PeFile& pe, const std::vector<SectionRecord>& s, uint64_t fileSize,
                   HeaderRebuild& plan) {
    if (Status st = CheckOptional(pe, "SizeOfImage", fileSize); !st) return st;
    plan.sections = s;
    if (s.empty()) {
        plan.setsSizeOfHeaders = false;
        return ReadOptional(pe, "SizeOfHeaders", plan.sizeOfImage);
    }
    std::vector<SectionRecord>& next = plan.sections;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        // A table out of address order would give a wrapped, near-4-GiB size.
        if (s[i + 1].virtualAddress >= s[i].virtualAddress)
            next[i].virtualSize = s[i + 1].virtualAddress - s[i].virtualAddress;
    // Raw data taken from the virtual layout must exist in the file and
    // belong to no other section. Otherwise (an uninitialised-data section of
    // an ordinary file) the header would claim bytes behind the end, and the
    // image would not load, or another section's bytes, and the section would
    // start with them instead of zeros. A section given data here had none
    // before, so the data the others hold only grows, and the check is one
    // look-up among the ranges taken so far.
    TakenRanges taken;
    for (const SectionRecord& o : next)
        if (o.rawPointer != 0 && o.rawSize != 0) taken.add(o.rawPointer, uint64_t(o.rawPointer) + o.rawSize);
    for (SectionRecord& r : next) {
        const uint32_t ptr = r.rawPointer ? r.rawPointer : r.virtualAddress;
        const uint32_t raw = r.rawSize ? r.rawSize : r.virtualSize;
        const uint64_t to = uint64_t(ptr) + raw;
        if ((ptr != r.rawPointer || raw != r.rawSize) && to <= fileSize && !taken.overlaps(ptr, to)) {
            r.rawPointer = ptr;
            r.rawSize = raw;
            if (ptr != 0 && raw != 0) taken.add(ptr, to);
        }
    }
    uint32_t sa = 0;
    if (Status st = ReadOptional(pe, "SectionAlignment", sa); !st) return st;
    if (Status st = ImageSizeFor(next.back(), sa, plan.sizeOfImage); !st) return st;
    // Without a raw pointer there is no header size to take from it.
    plan.setsSizeOfHeaders = next[0].rawPointer != 0;
    if (plan.setsSizeOfHeaders) return CheckOptional(pe, "SizeOfHeaders", fileSize);
    return Status::Ok();
}

// Where a field of a section header lies in it.
uint32_t SectionFieldOffset(FieldNameOf<SectionHeaderDesc> name) {
    PeFile none;
    return uint32_t(GetFieldOffset(none, 0, SectionHeaderDesc, GetFieldIndex(SectionHeaderDesc, name)));
}

void Put32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Writes the headers of `table` that differ from the image's in one piece,
// from the first changed byte to the last: a table of 65,535 sections is one
// change of the journal, not one a field. `table` holds whole headers.
void WriteTable(PeFile& pe, const std::vector<uint8_t>& table) {
    const Pos at = GetSectionTable(pe);
    const uint8_t* now = pe.GetBuffer() + at;
    size_t first = 0, last = table.size();
    while (first < last && table[first] == now[first])
        ++first;
    while (last > first && table[last - 1] == now[last - 1])
        --last;
    if (first < last) pe.WriteBuffer(at + first, table.data() + first, last - first);
}

// The image's first `n` section headers as bytes (n of them lie in the file).
std::vector<uint8_t> TableBytes(const PeFile& pe, size_t n) {
    std::vector<uint8_t> bytes(n * kSectionHeaderSize);
    pe.ReadBuffer(GetSectionTable(pe), bytes.data(), bytes.size());
    return bytes;
}

// Writes a planned rebuild over the table `s` that the image now holds.
// Every write lies in the checked table and optional header.
void ApplyRebuild(PeFile& pe, const std::vector<SectionRecord>& s, const HeaderRebuild& plan) {
    static const uint32_t vs = SectionFieldOffset("VirtualSize"),
                          ptr = SectionFieldOffset("PointerToRawData"),
                          raw = SectionFieldOffset("SizeOfRawData");
    std::vector<uint8_t> table = TableBytes(pe, s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const SectionRecord& r = plan.sections[i];
        const uint64_t h = i * kSectionHeaderSize;
        if (r.virtualSize != s[i].virtualSize) Put32(table, h + vs, r.virtualSize);
        if (r.rawPointer != s[i].rawPointer) Put32(table, h + ptr, r.rawPointer);
        if (r.rawSize != s[i].rawSize) Put32(table, h + raw, r.rawSize);
    }
    WriteTable(pe, table);
    WriteOptional(pe, "SizeOfImage", plan.sizeOfImage);
    if (plan.setsSizeOfHeaders) WriteOptional(pe, "SizeOfHeaders", plan.sections[0].rawPointer);
}

} // namespace

Status RebuildImageSize(PeFile& pe) {
    auto n = GetNumberOfSections(pe);
    if (!n) return OutsideTheFile("NumberOfSections");
    uint32_t size = 0;
    if (*n == 0) {
        if (Status st = ReadOptional(pe, "SizeOfHeaders", size); !st) return st;
    } else {
        uint64_t va, vs;
        const Pos table = GetSectionTable(pe);
        if (!ReadArrayValue(pe, table, *n - 1u, SectionHeaderDesc, "VirtualAddress", va) ||
            !ReadArrayValue(pe, table, *n - 1u, SectionHeaderDesc, "VirtualSize", vs))
            return Failed("the last section header lies outside the file");
        uint32_t sa = 0;
        if (Status st = ReadOptional(pe, "SectionAlignment", sa); !st) return st;
        if (Status st = ImageSizeFor({uint32_t(vs), uint32_t(va), 0, 0}, sa, size); !st) return st;
    }
    // The only write, so a failure leaves everything as it was.
    if (!WriteOptional(pe, "SizeOfImage", size)) return OutsideTheFile("SizeOfImage");
    return Status::Ok();
}

Status RebuildPeHeader(PeFile& pe) {
    std::vector<SectionRecord> s;
    if (Status st = ReadSectionTable(pe, s); !st) return st;
    if (s.empty()) return RebuildImageSize(pe);
    HeaderRebuild plan;
    if (Status st = PlanRebuild(pe, s, pe.GetSize(), plan); !st) return st;
    ApplyRebuild(pe, s, plan);
    return Status::Ok();
}

Status RealignFile(PeFile& pe, uint32_t alignment) {
    if (alignment == 0) return Failed("the file alignment must not be 0");
    std::vector<SectionRecord> s;
    if (Status st = ReadSectionTable(pe, s); !st) return st;
    const Pos e = GetNtHeaders(pe);
    const Pos tableEnd = GetSectionTable(pe) + uint64_t(s.size()) * kSectionHeaderSize;
    if (tableEnd <= e || tableEnd > pe.GetSize()) return Failed("the section table lies outside the file");
    const uint64_t length = tableEnd - e; // NT headers and section table
    // The NT headers follow the DOS header directly.
    constexpr uint64_t kNtStart = kDosHeaderSize;
    const Status tooLarge = Failed("the realigned image would be 4 GiB or larger");

    // The whole new layout first: where each section's data goes and what is
    // copied there. The buffer is then allocated once, with its exact size.
    struct Move {
        uint64_t to, from, bytes;
        uint32_t rawSize;
        bool copy; // false for a section that shares an earlier one's data
    };
    std::vector<Move> moves(s.size());
    const uint64_t sizeOfHeaders = AlignUp64(kNtStart + length, alignment);
    if (sizeOfHeaders > 0xFFFFFFFFull) return tooLarge;
    // Sections that declare the very same bytes keep sharing one copy of
    // them: a thousand headers naming one megabyte must not make a gigabyte.
    std::map<std::tuple<uint64_t, uint64_t, uint32_t>, uint64_t> placed;
    uint64_t pos = sizeOfHeaders, copied = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const SectionRecord& r = s[i];
        Move& m = moves[i];
        m.from = r.rawPointer;
        if (r.virtualSize > r.rawSize) {
            m.bytes = r.rawSize;
            m.rawSize = r.rawSize;
        } else {
            const uint64_t rounded = AlignUp64(r.virtualSize, alignment);
            if (rounded > 0xFFFFFFFFull) return tooLarge;
            m.rawSize = static_cast<uint32_t>(rounded);
            m.bytes = std::min<uint64_t>(r.rawSize, rounded);
        }
        // Data the file does not hold is refused rather than cut at the end:
        // a loader refuses such an image too, and a cut would make a layout
        // the original never had.
        if (!pe.IsInBuffer(m.from, m.bytes))
            return Failed(OfSection(i) + (m.from < pe.GetSize() ? " runs past the end of the file"
                                                                : " lies outside the file"));
        if (m.bytes != 0) {
            auto [at, added] = placed.try_emplace({m.from, m.bytes, m.rawSize}, 0);
            if (!added) {
                m.to = at->second;
                m.copy = false;
                continue;
            }
        }
        // Every section starts at a multiple of the new alignment, as the
        // format requires, even after one whose raw size is not rounded.
        pos = AlignUp64(pos, alignment);
        m.to = pos;
        m.copy = true;
        if (m.bytes != 0) placed[{m.from, m.bytes, m.rawSize}] = pos;
        copied += m.bytes;
        pos += m.rawSize;
        if (pos > kMaxImageSize) return tooLarge;
    }
    // Sections whose data overlap otherwise are copied each: within bounds.
    if (copied > kMaxCopyFactor * uint64_t(pe.GetSize()))
        return Failed("the sections' data overlap: the realigned image would hold " + std::to_string(copied) +
                      " bytes of section data, more than " + std::to_string(kMaxCopyFactor) +
                      " times the file's " + std::to_string(pe.GetSize()));

    ImageBuffer buffer;
    if (Status st = AllocateZeroed(pos, buffer); !st) return st;
    const uint8_t* old = pe.GetBuffer();
    // A file may end inside its DOS header; the rest reads as zeros.
    std::memcpy(buffer.data(), old, std::min<uint64_t>(kNtStart, pe.GetSize()));
    std::memcpy(buffer.data() + kNtStart, old + e, length);
    for (const Move& m : moves)
        if (m.copy && m.bytes) std::memcpy(buffer.data() + m.to, old + m.from, m.bytes);
    // e_lfanew must point at the moved headers before the signature check.
    const int lfanew = GetFieldIndex(DosHeaderDesc, "e_lfanew");
    const uint64_t at = GetFieldOffset(pe, 0, DosHeaderDesc, lfanew);
    const uint32_t ntStart = static_cast<uint32_t>(kNtStart);
    for (int b = 0; b < 4; ++b)
        buffer.data()[at + b] = static_cast<uint8_t>(ntStart >> (8 * b));

    PeFile scratch;
    scratch.GetJournal().Disable();
    if (!scratch.Attach(std::move(buffer))) return Failed("the realigned headers are not valid");
    if (!WriteOptional(scratch, "FileAlignment", alignment)) return OutsideTheFile("FileAlignment");
    if (!WriteOptional(scratch, "SizeOfHeaders", static_cast<uint32_t>(sizeOfHeaders)))
        return OutsideTheFile("SizeOfHeaders");
    for (size_t i = 0; i < s.size(); ++i)
        if (!WriteSection(scratch, i, "PointerToRawData", static_cast<uint32_t>(moves[i].to)) ||
            !WriteSection(scratch, i, "SizeOfRawData", moves[i].rawSize))
            return Failed("section header " + std::to_string(i) + " cannot be written");
    if (!pe.ReplaceBuffer(scratch.Detach())) return Failed("the realigned headers are not valid");
    return Status::Ok();
}

Status DeleteSectionHeader(PeFile& pe, uint32_t index) {
    std::vector<SectionRecord> s;
    if (Status st = ReadSectionTable(pe, s); !st) return st;
    if (index >= s.size()) return NoSection(index);
    std::vector<SectionRecord> after = s;
    after.erase(after.begin() + index);
    HeaderRebuild plan;
    if (Status st = PlanRebuild(pe, after, pe.GetSize(), plan); !st) return st;

    // From here on nothing can fail: every write lies in the table and the
    // header fields checked above.
    const Pos table = GetSectionTable(pe);
    const uint64_t n = s.size();
    const Pos slot = table + uint64_t(index) * kSectionHeaderSize;
    if (index + 1 == n) {
        pe.FillBuffer(slot, 0, kSectionHeaderSize);
    } else {
        // Headers index+1 .. n-1 move up one slot; the last slot keeps its bytes.
        pe.WriteBuffer(slot, pe.GetBuffer() + slot + kSectionHeaderSize,
                       (n - 1 - index) * kSectionHeaderSize);
    }
    WriteSectionCount(pe, n - 1);
    ApplyRebuild(pe, after, plan);
    return Status::Ok();
}

Status DeleteSection(PeFile& pe, uint32_t index) {
    std::vector<SectionRecord> s;
    if (Status st = ReadSectionTable(pe, s); !st) return st;
    if (index >= s.size()) return NoSection(index);
    uint32_t fa = 0;
    if (Status st = ReadOptional(pe, "FileAlignment", fa); !st) return st;
    const Pos table = GetSectionTable(pe);
    const uint64_t n = s.size();
    const uint64_t tableEnd = table + n * kSectionHeaderSize;
    const uint64_t size = pe.GetSize();
    const uint64_t p = s[index].rawPointer;
    const Pos slot = table + uint64_t(index) * kSectionHeaderSize;
    const bool last = index + 1 == n;

    // The table and the file as they will be, checked before the first write.
    std::vector<SectionRecord> after = s;
    after.erase(after.begin() + index);
    uint64_t newSize = size;
    uint64_t a = 0; // bytes of data removed from the middle of the file
    if (last) {
        const bool cut = p != 0 && p <= size;
        // Cutting inside the headers would take the section table with it.
        if (cut && p < tableEnd) return Failed(OfSection(index) + " starts inside the headers");
        if (cut) newSize = p;
    } else {
        a = AlignUp64(s[index].rawSize, fa);
        if (p + a > size) return Failed(OfSection(index) + " runs past the end of the file");
        // Moving the data down would move it over the headers.
        if (a != 0 && p < tableEnd) return Failed(OfSection(index) + " starts inside the headers");
        // Only data that lay behind the removed block moves; raw pointers of
        // sections without file data (0) stay as they are.
        if (a != 0)
            for (SectionRecord& r : after)
                if (r.rawPointer >= p + a) r.rawPointer -= static_cast<uint32_t>(a);
        newSize = size - a;
    }
    HeaderRebuild plan;
    if (Status st = PlanRebuild(pe, after, newSize, plan); !st) return st;

    // From here on nothing can fail: every write lies in the table and the
    // header fields checked above, inside the image as it will be.
    if (last) {
        pe.FillBuffer(slot, 0, kSectionHeaderSize);
    } else {
        if (a != 0) pe.WriteBuffer(p, pe.GetBuffer() + p + a, size - p - a);
        // The headers behind move up one slot with their new raw pointers;
        // the last slot keeps its bytes.
        static const uint32_t ptr = SectionFieldOffset("PointerToRawData");
        std::vector<uint8_t> bytes = TableBytes(pe, n);
        std::memmove(bytes.data() + (slot - table), bytes.data() + (slot - table) + kSectionHeaderSize,
                     (n - 1 - index) * kSectionHeaderSize);
        for (uint64_t k = index; k + 1 < n; ++k)
            Put32(bytes, k * kSectionHeaderSize + ptr, after[k].rawPointer);
        WriteTable(pe, bytes);
    }
    pe.Truncate(newSize);
    WriteSectionCount(pe, n - 1);
    ApplyRebuild(pe, after, plan);
    return Status::Ok();
}

Status RemoveRelocSection(PeFile& pe) {
    uint64_t characteristics;
    if (!ReadValue(pe, GetFileHeader(pe), FileHeaderDesc, "Characteristics", characteristics))
        return OutsideTheFile("Characteristics");
    if (characteristics & kFileIsDll) return Failed("the image is a DLL, which keeps its relocations");
    const Pos dirs = GetDataDirectories(pe);
    // An optional header too short to hold the relocation slot would put
    // these fields inside the section table.
    const Pos dirEnd = dirs + uint64_t(kDataDirectorySize) * (kDirRelocation + 1);
    if (dirEnd > GetSectionTable(pe))
        return Failed("the optional header is too short to hold the relocation directory");
    uint64_t rva, size;
    if (!ReadValue(pe, dirs, DataDirectoriesDesc, "RelocationRva", rva) ||
        !ReadValue(pe, dirs, DataDirectoriesDesc, "RelocationSize", size))
        return Failed("the relocation directory lies outside the file");
    if (rva == 0) return Failed("the image has no relocation directory");
    std::vector<SectionRecord> s;
    if (Status st = ReadSectionTable(pe, s); !st) return st;
    for (uint32_t k = 0; k < s.size(); ++k) {
        if (s[k].virtualAddress != rva) continue;
        if (Status st = DeleteSection(pe, k); !st) return st;
        // The directory lies in front of the section table, which
        // DeleteSection keeps in the file: these writes cannot fail.
        WriteValue(pe, dirs, DataDirectoriesDesc, "RelocationRva", 0);
        WriteValue(pe, dirs, DataDirectoriesDesc, "RelocationSize", 0);
        return Status::Ok();
    }
    return Failed("no section starts at the relocation directory");
}

} // namespace vorlith
