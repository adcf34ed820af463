// The layout operations that move file data: adding a section (with room
// made for its header), resizing a section, and the move itself.
#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Layout.h"
#include "engine/LayoutSupport.h"

#include <algorithm>
#include <cstring>

namespace vorlith {

using namespace layout;

namespace {

// "the bound import directory" and the like, for a reason.
std::string DirectoryText(int i) {
    if (i == kDirBoundImport) return "the bound import directory";
    return "data directory " + std::to_string(i);
}

// Whether one more section header fits in the header area as it is; a
// refusal when it cannot go there and no room can be made either.
Status CheckRoom(const PeFile& pe, const FileLayout& l, bool& fits) {
    if (l.sections.size() >= 0xFFFF) return Failed("the section table already holds 65535 sections");
    const uint64_t slot = l.tableEnd();
    const uint64_t end = l.tableEnd(1);
    fits = end <= l.sizeOfHeaders && end <= l.fileSize;
    for (size_t k = 0; k < l.sections.size(); ++k) {
        const SectionRecord& s = l.sections[k];
        if (!s.hasData()) continue;
        // Data inside the header area cannot move out of the way.
        if (s.rawPointer < end && (fits || s.rawPointer < l.sizeOfHeaders))
            return Failed("another section header would overwrite " + OfSection(k));
    }
    // A directory the linker put behind the section table (bound imports)
    // lies where the new header goes.
    for (int i = 0; i < kDataDirectoryCount; ++i) {
        if (i == kDirSecurity) continue; // a file offset, never in the headers
        auto dir = GetDirectoryRange(pe, i);
        if (!dir || dir->rva >= l.sizeOfHeaders || dir->size == 0) continue;
        if (dir->rva < end && uint64_t(dir->rva) + dir->size > slot)
            return Failed("another section header would overwrite " + DirectoryText(i));
    }
    if (!fits && l.fileSize < l.sizeOfHeaders) return Failed("the file ends inside its header area");
    return Status::Ok();
}

// Grows the header area of a scratch image by whole units of FileAlignment
// so that it holds one more section header; everything behind it moves down.
Status MakeRoom(PeFile& scratch, LayoutReport& report) {
    FileLayout l;
    if (Status st = l.read(scratch); !st) return st;
    if (Status st = CheckFileAlignment(l.fileAlignment); !st) return st;
    if (Status st = CheckRawDataInFile(l); !st) return st;
    const uint64_t end = l.tableEnd(1);
    const uint64_t grown =
        l.sizeOfHeaders + AlignUp64(end - std::min<uint64_t>(end, l.sizeOfHeaders), l.fileAlignment);
    if (grown > 0xFFFFFFFFull) return Failed("the header area would reach 4 GiB");
    // The loader maps the headers at RVA 0: they must end before the first
    // section in memory.
    if (!l.sections.empty() && AlignUp64(grown, l.sectionAlignment) > l.firstVirtualAddress())
        return Failed("the first section's RVA (" + Hex(l.firstVirtualAddress()) +
                      ") leaves no room in memory for a larger header area");
    if (Status st = ShiftFileData(scratch, l.sizeOfHeaders, grown); !st) return st;
    if (!WriteOptional(scratch, "SizeOfHeaders", uint32_t(grown))) return OutsideTheFile("SizeOfHeaders");
    if (l.sections.empty() && AlignUp64(grown, l.sectionAlignment) > l.sizeOfImage)
        WriteOptional(scratch, "SizeOfImage", uint32_t(AlignUp64(grown, l.sectionAlignment)));
    report.oldSizeOfHeaders = l.sizeOfHeaders;
    report.newSizeOfHeaders = uint32_t(grown);
    return Status::Ok();
}

// The CheckSum, computed anew when it was set.
void UpdateChecksum(PeFile& scratch, bool wasSet) {
    if (wasSet) scratch.WriteU32(GetChecksumField(scratch), ComputeChecksum(scratch));
}

bool ChecksumSet(const PeFile& pe) {
    uint32_t v = 0;
    return pe.ReadU32(GetChecksumField(pe), v) && v != 0;
}

// Writes a new header at the end of the table of a scratch image whose
// header area has room for it.
Status WriteNewHeader(PeFile& scratch, const FileLayout& l, uint32_t virtualAddress, uint32_t rawPointer) {
    const uint64_t n = l.sections.size();
    const Pos slot = l.tableEnd();
    if (!scratch.FillBuffer(slot, 0, kSectionHeaderSize) || !WriteSectionCount(scratch, n + 1))
        return Failed("the new section header cannot be written");
    WriteSection(scratch, n, "VirtualAddress", virtualAddress);
    WriteSection(scratch, n, "PointerToRawData", rawPointer);
    WriteSection(scratch, n, "Characteristics", kNewSectionCharacteristics);
    return Status::Ok();
}

// Where a new section goes: behind the image in memory and behind every
// section's data in the file.
Status PlaceNewSection(const FileLayout& l, uint64_t& va, uint64_t& ptr) {
    if (l.sections.empty()) {
        va = l.sectionAlignment;
        ptr = l.sizeOfHeaders;
    } else {
        va = AlignUp64(l.sizeOfImage, l.sectionAlignment);
        ptr = AlignUp64(l.sectionsEnd(), l.fileAlignment);
    }
    if (va > 0xFFFFFFFFull || ptr > 0xFFFFFFFFull) return Failed("the new section would lie beyond 4 GiB");
    return Status::Ok();
}

// A signed image is refused without leave to drop the signature.
Status CheckSignature(const PeFile& pe, const LayoutOptions& options) {
    if (FindCertificateSlot(pe) && !options.dropSignature) return Failed(kSignedImageRefusal);
    return Status::Ok();
}

// The scratch image an operation that moves data builds on, with the
// signature dropped when it had one.
Status BeginScratch(const PeFile& pe, PeFile& scratch, LayoutReport& report) {
    if (Status st = CopyToScratch(pe, scratch); !st) return st;
    report.signatureDropped = FindCertificateSlot(scratch).has_value();
    return DropSignature(scratch);
}

Status Finish(PeFile& pe, PeFile& scratch, const LayoutReport& report, LayoutReport* out) {
    if (!pe.ReplaceBuffer(scratch.Detach())) return Failed("the new image is not valid");
    if (out) *out = report;
    return Status::Ok();
}

} // namespace

namespace layout {

Status AddSectionTo(PeFile& scratch, uint32_t size, const uint8_t* data, LayoutReport& report,
                    uint32_t& index) {
    FileLayout l;
    if (Status st = l.read(scratch); !st) return st;
    bool fits = false;
    if (Status st = CheckRoom(scratch, l, fits); !st) return st;
    const uint32_t fa = l.fileAlignment;
    // The image grows by whole units of FileAlignment; 0 leaves sizes as
    // they are, as it always has.
    if (fa != 0)
        if (Status st = CheckFileAlignment(fa); !st) return st;
    if (l.sectionsEnd() > AlignUp64(l.fileSize, fa))
        return Failed("the last section's data reaches past the end of the file");
    if (!fits) {
        if (Status st = MakeRoom(scratch, report); !st) return st;
        if (Status st = l.read(scratch); !st) return st;
    }
    uint64_t va = 0, ptr = 0;
    if (Status st = PlaceNewSection(l, va, ptr); !st) return st;
    const uint64_t rawSize = AlignUp64(size, fa);
    const uint64_t dataEnd = ptr + rawSize;
    if (dataEnd > kMaxImageSize) return Failed("the new image would be 4 GiB or larger");
    const uint64_t from = l.sectionsEnd();
    if (from < l.fileSize) {
        // The overlay moves behind the new data, byte for byte.
        if (Status st = ShiftFileData(scratch, from, dataEnd); !st) return st;
        report.movedSize = l.fileSize - from;
        report.movedFrom = from;
        report.movedTo = dataEnd;
    } else {
        // Only zeros behind the end: nothing points there.
        PeFile grown;
        if (Status st = CopyToScratch(scratch, grown, dataEnd - std::min<uint64_t>(dataEnd, l.fileSize)); !st)
            return st;
        scratch.ReplaceBuffer(grown.Detach());
    }
    if (Status st = WriteNewHeader(scratch, l, uint32_t(va), uint32_t(ptr)); !st) return st;
    index = uint32_t(l.sections.size());
    if (!WriteSection(scratch, index, "SizeOfRawData", uint32_t(rawSize)) ||
        !WriteSection(scratch, index, "VirtualSize", size))
        return Failed("the new section header cannot be written");
    if (Status st = RebuildImageSize(scratch); !st) return st;
    if (data && !scratch.WriteBuffer(ptr, data, size))
        return Failed("the new section's data does not fit in the image");
    return Status::Ok();
}

} // namespace layout

Status MoveFileData(PeFile& pe, Pos from, Pos to) {
    return ShiftFileData(pe, from, to);
}

Status AddSectionHeader(PeFile& pe, const LayoutOptions& options, LayoutReport* out) {
    FileLayout l;
    if (Status st = l.read(pe); !st) return st;
    bool fits = false;
    if (Status st = CheckRoom(pe, l, fits); !st) return st;
    uint64_t va = 0, ptr = 0;
    if (fits) {
        if (Status st = PlaceNewSection(l, va, ptr); !st) return st;
        // Every write lies inside the checked header area and so cannot fail.
        return WriteNewHeader(pe, l, uint32_t(va), uint32_t(ptr));
    }
    if (Status st = CheckSignature(pe, options); !st) return st;
    LayoutReport report;
    PeFile scratch;
    if (Status st = BeginScratch(pe, scratch, report); !st) return st;
    const bool checksum = ChecksumSet(pe);
    if (Status st = MakeRoom(scratch, report); !st) return st;
    if (Status st = l.read(scratch); !st) return st;
    if (Status st = PlaceNewSection(l, va, ptr); !st) return st;
    if (Status st = WriteNewHeader(scratch, l, uint32_t(va), uint32_t(ptr)); !st) return st;
    UpdateChecksum(scratch, checksum);
    return Finish(pe, scratch, report, out);
}

Status AddSection(PeFile& pe, uint32_t size, const uint8_t* data, const LayoutOptions& options,
                  LayoutReport* out) {
    if (Status st = CheckSignature(pe, options); !st) return st;
    LayoutReport report;
    PeFile scratch;
    if (Status st = BeginScratch(pe, scratch, report); !st) return st;
    uint32_t index = 0;
    if (Status st = AddSectionTo(scratch, size, data, report, index); !st) return st;
    UpdateChecksum(scratch, ChecksumSet(pe));
    return Finish(pe, scratch, report, out);
}

Status ResizeSection(PeFile& pe, uint32_t index, uint32_t rawSize, std::optional<uint32_t> virtualSize,
                     const LayoutOptions& options, LayoutReport* out) {
    FileLayout l;
    if (Status st = l.read(pe); !st) return st;
    if (index >= l.sections.size()) return NoSection(index);
    if (Status st = CheckFileAlignment(l.fileAlignment); !st) return st;
    if (Status st = CheckRawDataInFile(l); !st) return st;
    const std::vector<SectionRecord>& s = l.sections;
    // Which data lies behind the section is read from the table: it must
    // follow the table's order in the file, apart and behind the headers.
    int previous = -1;
    for (size_t k = 0; k < s.size(); ++k) {
        if (!s[k].hasData()) continue;
        if (s[k].rawPointer < l.sizeOfHeaders) return Failed("the header area overlaps " + OfSection(k));
        if (previous >= 0 && s[k].rawPointer < s[size_t(previous)].rawEnd())
            return Failed("the sections' data is not in table order in the file: " + OfSection(k) +
                          " starts inside or before the data of section " + std::to_string(previous));
        previous = int(k);
    }

    const SectionRecord& r = s[index];
    const uint32_t fa = l.fileAlignment;
    const uint64_t newRaw = AlignUp64(rawSize, fa);
    if (newRaw > 0xFFFFFFFFull) return Failed("the new image would be 4 GiB or larger");
    const uint32_t newVirtual = virtualSize.value_or(r.virtualSize);
    const uint32_t oldRaw = r.hasData() ? r.rawSize : 0;

    // Where the section's data starts: where it is, or for a section
    // without data, behind the data of the sections before it.
    uint64_t behindPrevious = l.sizeOfHeaders;
    for (size_t k = 0; k < index; ++k)
        if (s[k].hasData()) behindPrevious = std::max(behindPrevious, s[k].rawEnd());
    const uint64_t ptr = r.hasData() ? r.rawPointer : AlignUp64(behindPrevious, fa);
    uint64_t next = UINT64_MAX; // the next section's data
    for (size_t k = index + 1; k < s.size(); ++k)
        if (s[k].hasData()) {
            next = s[k].rawPointer;
            break;
        }
    if (ptr > next)
        return Failed("there is no room for " + OfSection(index) + " before the next section's data");
    // Bytes from `from` on move to `to`: behind the last section everything
    // behind its data moves, byte for byte; before another section the
    // section's own padding goes with it, so that the next section stays
    // aligned.
    const uint64_t to = ptr + newRaw;
    const uint64_t from = next == UINT64_MAX ? l.sectionsEnd() : std::min(AlignUp64(ptr + oldRaw, fa), next);

    // The extent in memory may grow only into free addresses.
    SectionRecord after = r;
    after.rawSize = uint32_t(newRaw);
    after.rawPointer = uint32_t(newRaw ? ptr : r.rawPointer);
    after.virtualSize = newVirtual;
    const uint64_t oldEnd = l.virtualEnd(r), newEnd = l.virtualEnd(after);
    uint64_t nextVa = UINT64_MAX;
    for (const SectionRecord& o : s)
        if (o.virtualAddress > r.virtualAddress) nextVa = std::min<uint64_t>(nextVa, o.virtualAddress);
    if (newEnd > oldEnd && newEnd > nextVa)
        return Failed("the next section's RVA (" + Hex(nextVa) + ") leaves no room for section " +
                      std::to_string(index) + " to grow to " + Hex(newEnd - r.virtualAddress) +
                      " bytes in memory");
    if (newEnd > 0xFFFFFFFFull) return Failed("the image size would be 4 GiB or more");
    // Raw data reaching past the next section's RVA is never loaded, and an
    // RVA there would have two places in the file.
    if (newRaw > oldRaw && r.virtualAddress + newRaw > nextVa)
        return Failed("the next section's RVA (" + Hex(nextVa) + ") leaves no room for " + OfSection(index) +
                      " to grow to " + Hex(newRaw) + " bytes");

    if (from == to && after.rawPointer == r.rawPointer && after.rawSize == r.rawSize &&
        newVirtual == r.virtualSize)
        return Status::Ok();
    if (Status st = CheckSignature(pe, options); !st) return st;
    LayoutReport report;
    PeFile scratch;
    if (Status st = BeginScratch(pe, scratch, report); !st) return st;
    const uint64_t before = scratch.GetSize();
    // A section that shrinks gives up its bytes before the move, so that
    // they are not taken for data the move would lose.
    if (r.hasData() && newRaw < oldRaw && !WriteSection(scratch, index, "SizeOfRawData", after.rawSize))
        return Failed("section header " + std::to_string(index) + " cannot be written");
    if (Status st = ShiftFileData(scratch, from, to); !st) return st;
    if (from < before && from != to) {
        report.movedSize = before - from;
        report.movedFrom = from;
        report.movedTo = to;
    }
    // The section's new bytes are zeros, its old padding included.
    const uint64_t keep = ptr + std::min<uint64_t>(oldRaw, newRaw);
    if (to > keep) scratch.FillBuffer(keep, 0, std::min<uint64_t>(to, scratch.GetSize()) - keep);
    if (!WriteSection(scratch, index, "SizeOfRawData", after.rawSize) ||
        !WriteSection(scratch, index, "PointerToRawData", after.rawPointer) ||
        !WriteSection(scratch, index, "VirtualSize", after.virtualSize))
        return Failed("section header " + std::to_string(index) + " cannot be written");
    if (nextVa == UINT64_MAX && newEnd != oldEnd && !WriteOptional(scratch, "SizeOfImage", uint32_t(newEnd)))
        return OutsideTheFile("SizeOfImage");
    UpdateChecksum(scratch, ChecksumSet(pe));
    return Finish(pe, scratch, report, out);
}

} // namespace vorlith
