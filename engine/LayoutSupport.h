// What the layout operations share inside the engine: the section table and
// the header fields they follow, read and checked once, the scratch image
// they build on, and the move of the file's data behind an offset. Not for
// callers outside the engine; they use engine/Layout.h.
#pragma once

#include "engine/FieldName.h"
#include "engine/Headers.h"
#include "engine/Layout.h"
#include "engine/PeFile.h"
#include "engine/PeFormat.h"
#include "engine/Status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlith::layout {

// The fields of a section header that the layout follows.
struct SectionRecord {
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    uint32_t characteristics = 0;
    // Raw data in the file; a pointer or a size of 0 means none.
    bool hasData() const { return rawSize != 0 && rawPointer != 0; }
    uint64_t rawEnd() const { return uint64_t(rawPointer) + rawSize; }
};

// Rounding in 64 bits, so that sizes near 4 GiB cannot wrap to small ones.
inline uint64_t AlignUp64(uint64_t v, uint32_t a) {
    return a == 0 ? v : (v + a - 1) / a * a;
}

inline Status Failed(std::string reason) {
    return Status::Failed(std::move(reason));
}
Status OutsideTheFile(const char* field);
Status NoSection(uint64_t index);
// "the data of section k", the subject of many reasons.
std::string OfSection(uint64_t index);
// 0x1A00, as reasons write offsets and sizes.
std::string Hex(uint64_t v);

Status ReadOptional(const PeFile& pe, FieldNameIn<OptionalHeaderChoice> name, uint32_t& v);
// An optional header field that a later write must find inside an image of
// `fileSize` bytes (no more than the current size).
Status CheckOptional(const PeFile& pe, FieldNameIn<OptionalHeaderChoice> name, uint64_t fileSize);
bool WriteOptional(PeFile& pe, FieldNameIn<OptionalHeaderChoice> name, uint32_t v);
bool WriteSection(PeFile& pe, uint64_t k, FieldNameOf<SectionHeaderDesc> name, uint32_t v);
bool WriteSectionCount(PeFile& pe, uint64_t n);

// Every header of the table. The table's extent is checked first so that a
// count of 0xFFFF in a small file costs nothing.
Status ReadSectionTable(const PeFile& pe, std::vector<SectionRecord>& out);

// A zeroed buffer of `size` bytes, or the reason there is none.
Status AllocateZeroed(uint64_t size, ImageBuffer& out);
// "SizeOfImage" for a table whose last header is `last`.
Status ImageSizeFor(const SectionRecord& last, uint32_t sectionAlignment, uint32_t& size);

// The image's layout as the operations that move file data need it.
struct FileLayout {
    std::vector<SectionRecord> sections;
    Pos table = 0;
    uint32_t fileAlignment = 0, sectionAlignment = 0, sizeOfHeaders = 0, sizeOfImage = 0;
    uint64_t fileSize = 0;

    Status read(const PeFile& pe);
    // End of the section table with `extra` more headers.
    uint64_t tableEnd(uint64_t extra = 0) const { return table + (sections.size() + extra) * kSectionHeaderSize; }
    // Where the sections' raw data ends: the furthest end of any section's
    // data, and at least the header area. What lies behind it is the overlay.
    uint64_t sectionsEnd() const;
    // A section's extent in memory: VirtualSize, or SizeOfRawData when that
    // is 0 (as the loader takes it), rounded to SectionAlignment.
    uint64_t virtualEnd(const SectionRecord& s) const;
    // The lowest virtual address of any section; the headers end before it.
    uint64_t firstVirtualAddress() const;
};

// FileAlignment as every operation that moves file data needs it: a power
// of two of at most 64 KiB (a value no loader takes would turn a few bytes
// into gigabytes).
Status CheckFileAlignment(uint32_t fa);
// No section's raw data may reach past the file, rounded up to
// FileAlignment (a file cut inside its last block is common and harmless).
Status CheckRawDataInFile(const FileLayout& l);

// A copy of `pe` to build on, with no journal, and `extra` zero bytes behind
// its end.
Status CopyToScratch(const PeFile& pe, PeFile& scratch, uint64_t extra = 0);

// The certificate table's directory entry and where the table lies in the
// file; nullopt without a signature.
struct CertificateSlot {
    Pos field = 0; // the entry's offset field
    uint32_t offset = 0, size = 0;
};
std::optional<CertificateSlot> FindCertificateSlot(const PeFile& pe);
// On a scratch image: the signature is dropped, its entry cleared and the
// table cut off when it ends the file (anything behind it stays).
Status DropSignature(PeFile& scratch);

// The file data move on an image (a scratch image, in the operations):
// every byte from `from` on lands at `to`, and the file ends that much later
// or earlier. Growing fills [from, to) with zeros; shrinking removes
// [to, from). File offsets at or behind `from` move with the bytes they
// point at: sections' PointerToRawData, debug entries' PointerToRawData,
// PointerToSymbolTable and the certificate table's entry. Refused, with the
// image unchanged, when one of them points into removed bytes, when the
// certificate table would leave its 8-byte alignment, and when the image
// would reach 4 GiB.
Status ShiftFileData(PeFile& pe, Pos from, Pos to);

// AddSection on a scratch image whose signature is settled already: the new
// section is `index`; the report says whether room was made and what moved.
Status AddSectionTo(PeFile& scratch, uint32_t size, const uint8_t* data, LayoutReport& report, uint32_t& index);

} // namespace vorlith::layout
