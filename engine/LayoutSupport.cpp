/*
 * Shared helpers for the layout operations: refusal texts, reads and writes of header fields, a
 * snapshot of the section table and alignment fields, scratch copies, signature removal and the
 * data move. FileLayout::read fills the snapshot once, and the checks judge that snapshot rather
 * than rereading the image. CopyToScratch gives a copy with its journal disabled, which
 * DropSignature and ShiftFileData then change. ShiftFileData gathers the file offset fields from
 * FileOffsetFields and works out every new value first. Only then does it build a new zeroed
 * buffer, copy the kept bytes and the moved tail into it, patch the offsets and swap the buffer
 * into the image.
 */
#include "engine/LayoutSupport.h"

#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace vorlith::layout {

Status OutsideTheFile(const char* field) {
    return Failed(std::string("\"") + field + "\" lies outside the file");
}

Status NoSection(uint64_t index) {
    return Failed("there is no section " + std::to_string(index));
}

std::string OfSection(uint64_t index) {
    return "the data of section " + std::to_string(index);
}

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// The field is read in 64 bits and narrowed to 32, so any higher bits are dropped.
Status ReadOptional(const PeFile& pe, FieldNameIn<OptionalHeaderChoice> name, uint32_t& v) {
    uint64_t x = 0;
    if (!ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), name, x))
        return OutsideTheFile(name.str());
    v = static_cast<uint32_t>(x);
    return Status::Ok();
}

// The field is found through the optional header's own description. A size of 0, a field outside
// the buffer, or a field reaching past `fileSize` counts as outside the file, even when the buffer
// itself is larger.
Status CheckOptional(const PeFile& pe, FieldNameIn<OptionalHeaderChoice> name, uint64_t fileSize) {
    const Pos opt = GetOptionalHeader(pe);
    const StructDesc d = GetOptionalHeaderDesc(pe);
    const int i = GetFieldIndex(d, FieldName(name));
    const Pos at = opt + GetFieldOffset(pe, opt, d, i);
    const uint32_t size = GetFieldSize(pe, at, d[i].type);
    if (size == 0 || !pe.IsInBuffer(at, size) || at + size > fileSize) return OutsideTheFile(name.str());
    return Status::Ok();
}

bool WriteOptional(PeFile& pe, FieldNameIn<OptionalHeaderChoice> name, uint32_t v) {
    return WriteValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), name, v);
}

bool WriteSection(PeFile& pe, uint64_t k, FieldNameOf<SectionHeaderDesc> name, uint32_t v) {
    return WriteArrayValue(pe, GetSectionTable(pe), k, SectionHeaderDesc, name, v);
}

bool WriteSectionCount(PeFile& pe, uint64_t n) {
    return WriteValue(pe, GetFileHeader(pe), FileHeaderDesc, "NumberOfSections", n);
}

Status ReadSectionTable(const PeFile& pe, std::vector<SectionRecord>& out) {
    auto n = GetNumberOfSections(pe);
    if (!n) return OutsideTheFile("NumberOfSections");
    const Pos table = GetSectionTable(pe);
    if (!pe.IsInBuffer(table, uint64_t(*n) * kSectionHeaderSize))
        return Failed("the section table runs past the end of the file");
    // Records are only allocated once the whole table is known to lie in the buffer.
    out.assign(*n, SectionRecord());
    for (uint32_t k = 0; k < *n; ++k) {
        uint64_t vs, va, raw, ptr, flags;
        if (!ReadArrayValue(pe, table, k, SectionHeaderDesc, "VirtualSize", vs) ||
            !ReadArrayValue(pe, table, k, SectionHeaderDesc, "VirtualAddress", va) ||
            !ReadArrayValue(pe, table, k, SectionHeaderDesc, "SizeOfRawData", raw) ||
            !ReadArrayValue(pe, table, k, SectionHeaderDesc, "PointerToRawData", ptr) ||
            !ReadArrayValue(pe, table, k, SectionHeaderDesc, "Characteristics", flags))
            return Failed("section header " + std::to_string(k) + " cannot be read");
        out[k] = {uint32_t(vs), uint32_t(va), uint32_t(raw), uint32_t(ptr), uint32_t(flags)};
    }
    return Status::Ok();
}

Status AllocateZeroed(uint64_t size, ImageBuffer& out) {
    // A size of 0 gets the same refusal as one that is too large.
    if (size == 0 || size > kMaxImageSize) return Failed("the new image would be 4 GiB or larger");
    try {
        // A bad_alloc is turned into an empty buffer, so both kinds of allocation failure end in
        // the null-data check below.
        out = ImageBuffer::Allocate(static_cast<size_t>(size), true);
    } catch (const std::bad_alloc&) {
        out = ImageBuffer();
    }
    if (!out.data()) return Failed("there is not enough memory for the new image");
    return Status::Ok();
}

Status ImageSizeFor(const SectionRecord& last, uint32_t sectionAlignment, uint32_t& size) {
    // For example, VirtualAddress 0x3000, VirtualSize 0x1234 and alignment 0x1000 give 0x3000 +
    // 0x2000 = 0x5000. The sum is taken in 64 bits so that a result past 4 GiB is caught instead
    // of wrapping.
    const uint64_t v = last.virtualAddress + AlignUp64(last.virtualSize, sectionAlignment);
    if (v > 0xFFFFFFFFull) return Failed("the image size would be 4 GiB or more");
    size = static_cast<uint32_t>(v);
    return Status::Ok();
}

Status FileLayout::read(const PeFile& pe) {
    if (Status st = ReadSectionTable(pe, sections); !st) return st;
    using Name = FieldNameIn<OptionalHeaderChoice>;
    // Reading stops at the first field that fails. Fields read before it keep their new values,
    // and table and fileSize are not updated.
    for (auto [name, v] : {std::pair{Name("FileAlignment"), &fileAlignment},
                           std::pair{Name("SectionAlignment"), &sectionAlignment},
                           std::pair{Name("SizeOfImage"), &sizeOfImage},
                           std::pair{Name("SizeOfHeaders"), &sizeOfHeaders}})
        if (Status st = ReadOptional(pe, name, *v); !st) return st;
    table = GetSectionTable(pe);
    fileSize = pe.GetSize();
    return Status::Ok();
}

uint64_t FileLayout::sectionsEnd() const {
    // Starting at sizeOfHeaders means an image whose sections have no raw data ends at its header
    // area. Sections without data are skipped.
    uint64_t end = sizeOfHeaders;
    for (const SectionRecord& s : sections)
        if (s.hasData()) end = std::max(end, s.rawEnd());
    return end;
}

uint64_t FileLayout::virtualEnd(const SectionRecord& s) const {
    // For example, VirtualSize 0, SizeOfRawData 0x200 and SectionAlignment 0x1000 give
    // VirtualAddress + 0x1000. A SectionAlignment of 0 leaves the size unrounded.
    return s.virtualAddress + AlignUp64(s.virtualSize ? s.virtualSize : s.rawSize, sectionAlignment);
}

uint64_t FileLayout::firstVirtualAddress() const {
    // With no sections, the result stays UINT64_MAX.
    uint64_t first = UINT64_MAX;
    for (const SectionRecord& s : sections)
        first = std::min<uint64_t>(first, s.virtualAddress);
    return first;
}

Status CheckFileAlignment(uint32_t fa) {
    // fa & (fa - 1) clears the lowest set bit, so the result is nonzero when more than one bit is
    // set: 0x200 passes, 0x300 is refused.
    if (fa == 0 || (fa & (fa - 1)) != 0 || fa > 0x10000)
        return Failed("FileAlignment is not a power of two of at most 64 KiB");
    return Status::Ok();
}

Status CheckRawDataInFile(const FileLayout& l) {
    // For example, a file of 0x1F00 bytes with FileAlignment 0x200 gives a limit of 0x2000, so a
    // section ending at 0x2000 still passes.
    const uint64_t limit = AlignUp64(l.fileSize, l.fileAlignment);
    for (size_t k = 0; k < l.sections.size(); ++k)
        if (l.sections[k].hasData() && l.sections[k].rawEnd() > limit)
            return Failed(OfSection(k) + " runs past the end of the file");
    return Status::Ok();
}

Status CopyToScratch(const PeFile& pe, PeFile& scratch, uint64_t extra) {
    ImageBuffer buffer;
    // The `extra` bytes are zeros from the allocation. Only the old size is copied over them.
    if (Status st = AllocateZeroed(uint64_t(pe.GetSize()) + extra, buffer); !st) return st;
    std::memcpy(buffer.data(), pe.GetBuffer(), pe.GetSize());
    // The journal is disabled before the buffer is attached, so the scratch image's changes are
    // not recorded.
    scratch.GetJournal().Disable();
    if (!scratch.Attach(std::move(buffer))) return Failed("the copy of the image is not valid");
    return Status::Ok();
}

std::optional<CertificateSlot> FindCertificateSlot(const PeFile& pe) {
    auto table = GetCertificateTable(pe);
    if (!table) return std::nullopt;
    const Pos dirs = GetDataDirectories(pe);
    // The slot's field is the entry's first field; DropSignature clears kDataDirectorySize bytes
    // starting there.
    const Pos field = dirs + GetFieldOffset(pe, dirs, DataDirectoriesDesc, DataDirectoryRvaField(kDirSecurity));
    return CertificateSlot{field, table->rva, table->size};
}

Status DropSignature(PeFile& scratch) {
    auto slot = FindCertificateSlot(scratch);
    if (!slot) return Status::Ok();
    if (!scratch.FillBuffer(slot->field, 0, kDataDirectorySize))
        return Failed("the certificate table's directory entry cannot be written");
    // The table is cut off only when it ends exactly at the end of the file; otherwise its bytes
    // stay and only the entry is cleared.
    if (slot->size != 0 && uint64_t(slot->offset) + slot->size == scratch.GetSize())
        scratch.Truncate(slot->offset);
    return Status::Ok();
}

namespace {

// A file offset field that moves with the bytes it points at.
struct OffsetField {
    Pos at;         // where the field lies
    uint32_t value; // the offset it holds
    std::string what;
    // Marks the entry whose moved offset must stay a multiple of kCertificateAlignment.
    bool certificate = false;
    // Only section records set this, to their SizeOfRawData. The move refuses when a section's
    // data starts before `from` and reaches past it.
    uint64_t length = 0; // bytes at the offset that must stay together
};

std::vector<OffsetField> FileOffsetFields(const PeFile& pe) {
    std::vector<OffsetField> fields;
    const Pos table = GetSectionTable(pe);
    // An unreadable count is taken as 0, and the first header that cannot be read ends the loop.
    const uint16_t n = GetNumberOfSections(pe).value_or(0);
    for (uint32_t k = 0; k < n; ++k) {
        uint64_t ptr = 0, raw = 0;
        if (!ReadArrayValue(pe, table, k, SectionHeaderDesc, "PointerToRawData", ptr) ||
            !ReadArrayValue(pe, table, k, SectionHeaderDesc, "SizeOfRawData", raw))
            break;
        // A pointer without data points at nothing that could be lost.
        if (ptr != 0)
            fields.push_back({table + GetRecordOffset(pe, table, k, SectionHeaderDesc,
                                                      GetFieldIndex(SectionHeaderDesc, "PointerToRawData")),
                              uint32_t(ptr), raw ? OfSection(k) : std::string(), false, raw});
    }
    const Pos fh = GetFileHeader(pe);
    uint64_t symbols = 0;
    if (ReadValue(pe, fh, FileHeaderDesc, "PointerToSymbolTable", symbols) && symbols != 0)
        fields.push_back({fh + GetFieldOffset(pe, fh, FileHeaderDesc,
                                              GetFieldIndex(FileHeaderDesc, "PointerToSymbolTable")),
                          uint32_t(symbols), "the COFF symbol table"});
    // Debug entries are followed only when the directory resolves to a file position. Entries are
    // taken kDebugEntrySize apart, and those with a PointerToRawData of 0 are skipped.
    if (auto debug = GetDirectoryRange(pe, kDirDebug); debug && debug->pos != kNowhere) {
        const uint32_t count = CountDebugEntries(pe);
        const int field = GetFieldIndex(DebugDirectoryDesc, "PointerToRawData");
        for (uint32_t i = 0; i < count; ++i) {
            const Pos entry = debug->pos + Pos(i) * kDebugEntrySize;
            uint64_t raw = 0;
            if (ReadValue(pe, entry, DebugDirectoryDesc, "PointerToRawData", raw) && raw != 0)
                fields.push_back({entry + GetFieldOffset(pe, entry, DebugDirectoryDesc, field), uint32_t(raw),
                                  "the data of debug entry " + std::to_string(i)});
        }
    }
    if (auto slot = FindCertificateSlot(pe)) fields.push_back({slot->field, slot->offset, "the certificate table", true});
    return fields;
}

} // namespace

Status ShiftFileData(PeFile& pe, Pos from, Pos to) {
    // Equal offsets return at once, with no new buffer.
    if (from == to) return Status::Ok();
    const uint64_t size = pe.GetSize();
    if (from > kMaxImageSize || to > kMaxImageSize) return Failed("the new image would be 4 GiB or larger");
    // For example, a size of 0x1000, `from` 0x400 and `to` 0x600 give 0x600 + 0xC00 = 0x1200. When
    // `from` is at or past the end, the new file simply ends at `to`.
    const uint64_t newSize = to + (from < size ? size - from : 0);
    if (newSize > kMaxImageSize) return Failed("the new image would be 4 GiB or larger");
    // Where a byte of the old image lies in the new one; kNowhere for a
    // removed byte.
    const auto moved = [&](Pos p) -> Pos {
        // For example, with `from` 0x400 and `to` 0x300, byte 0x500 lands at 0x400 while byte
        // 0x350 falls in the removed range and maps to kNowhere.
        if (p >= from) return p - from + to;
        return p < to ? p : kNowhere;
    };

    // Every new value is worked out before anything is written.
    struct Fix {
        Pos at;
        uint32_t value;
    };
    std::vector<Fix> fixes;
    for (const OffsetField& f : FileOffsetFields(pe)) {
        const Pos at = moved(f.at);
        // The field itself goes with the removed bytes.
        if (at == kNowhere || moved(f.at + 3) != at + 3) continue;
        if (f.value < from) {
            // Offsets below `from` keep their value. An entry with an empty description, such as a
            // section with a pointer but no raw size, is not refused here.
            if (f.value >= to && !f.what.empty()) return Failed(f.what + " lies in the bytes that would be removed");
            if (from < size && f.value + f.length > from)
                return Failed(f.what + " would be split by the move");
            continue;
        }
        // For example, an offset of 0x800 with `from` 0x400 and `to` 0x600 becomes 0xA00.
        const uint64_t value = uint64_t(f.value) - from + to;
        if (value > 0xFFFFFFFFull) return Failed(f.what + " would lie beyond 4 GiB");
        if (f.certificate && value % kCertificateAlignment != 0)
            return Failed("the certificate table would no longer start at a multiple of 8");
        fixes.push_back({at, uint32_t(value)});
    }

    ImageBuffer buffer;
    if (Status st = AllocateZeroed(newSize, buffer); !st) return st;
    const uint8_t* old = pe.GetBuffer();
    // Bytes below both `from` and `to` are kept in place. When the file grows, the gap [from, to)
    // stays zero from the allocation.
    const uint64_t kept = std::min({from, to, size});
    std::memcpy(buffer.data(), old, kept);
    if (from < size) std::memcpy(buffer.data() + to, old + from, size - from);
    // Each new offset is written little-endian at the field's position in the new layout, as
    // computed by moved().
    for (const Fix& f : fixes)
        for (int b = 0; b < 4; ++b)
            buffer.data()[f.at + b] = uint8_t(f.value >> (8 * b));
    if (!pe.ReplaceBuffer(std::move(buffer))) return Failed("the moved data would leave the headers invalid");
    return Status::Ok();
}

} // namespace vorlith::layout
