/*
 * Runs a fixed list of consistency checks over a PE image and returns each finding with the
 * structure it concerns, a file position and a formatted detail. kChecks holds each check's key,
 * severity, title and reason, indexed by the AnomalyCheck value, and AnomalyChecks and
 * GetAnomalyCheck hand it out. FindAnomalies reads the section table once into SectionInfo records
 * and then checks, in this order, the entry point, the sections, the header sizes, the data
 * directories, the checksums, the timestamp, TLS, the certificate table, the overlay, the section
 * names, the imports and the .NET header, appending every finding to one vector. A final stable
 * sort puts the findings in check order and, within a check, by offset.
 */
#include "engine/Anomalies.h"

#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"
#include "engine/Metadata.h"
#include "engine/PeFormat.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace vorlith {

namespace {

using S = AnomalySeverity;
using C = AnomalyCheck;

// GetAnomalyCheck indexes this table by AnomalyCheck value, so the entries must stay in the enum's
// order.
constexpr AnomalyCheckInfo kChecks[] = {
    {C::EntryPointOutsideSections, "entry-point-outside-sections", S::High,
     "Entry point outside every section",
     "Code that starts in the headers or in no section at all is how packers and hand-made files hide their "
     "start from tools that only look at sections."},
    {C::EntryPointInWritableSection, "entry-point-writable", S::Medium, "Entry point in a writable section",
     "Code that starts in writable memory is usually unpacked or changed at run time."},
    {C::EntryPointNotExecutable, "entry-point-not-executable", S::Medium,
     "Entry point in a non-executable section",
     "The loader runs it anyway where data execution prevention is off; compilers never put code there."},
    {C::WritableExecutableSection, "writable-executable-section", S::Medium,
     "Writable and executable section",
     "Memory that is both written and run is where packed or self-modifying code lives."},
    {C::SectionsOverlapInFile, "sections-overlap-in-file", S::High, "Sections overlap in the file",
     "Two sections that share file bytes make one change show in both; linkers never do it, file tricks do."},
    {C::SectionsOverlapInMemory, "sections-overlap-in-memory", S::High, "Sections overlap in memory",
     "The loader refuses or maps one over the other, so what tools show differs from what runs."},
    {C::RawPointerUnaligned, "raw-pointer-unaligned", S::Medium, "Raw data pointer not aligned",
     "The loader rounds PointerToRawData down, so it reads other bytes than a tool that takes the field as "
     "it is."},
    {C::RawSizeUnaligned, "raw-size-unaligned", S::Low, "Raw data size not aligned",
     "The loader rounds SizeOfRawData up to FileAlignment, mapping bytes the header does not count."},
    {C::VirtualAddressUnaligned, "virtual-address-unaligned", S::High, "Section address not aligned",
     "A VirtualAddress that is not a multiple of SectionAlignment makes the loader refuse the image."},
    {C::VirtualSizeBelowRawSize, "virtual-size-below-raw-size", S::Low, "Virtual size below raw size",
     "File bytes beyond the virtual size are never mapped: room to hide data that no memory dump shows."},
    {C::SizeOfImageMismatch, "size-of-image-mismatch", S::Medium, "SizeOfImage does not match the sections",
     "The loader reserves SizeOfImage; a value that is not the sections' aligned end was edited by hand or "
     "by a packer."},
    {C::SizeOfHeadersMismatch, "size-of-headers-mismatch", S::Medium, "SizeOfHeaders inconsistent",
     "SizeOfHeaders must cover the section table, be a multiple of FileAlignment and end before the first "
     "section's data; otherwise tools and the loader disagree on where the headers end."},
    {C::DirectoryInHeaders, "directory-in-headers", S::Medium, "Data directory points into the headers",
     "A directory in the headers overlaps the structures that describe the file, a trick to confuse "
     "parsers."},
    {C::DirectoryOutsideImage, "directory-outside-image", S::Medium, "Data directory outside the image",
     "A directory that runs past SizeOfImage cannot be mapped whole: damage, or bait for parsers that do not "
     "check."},
    {C::DirectoryAtFileOffset, "directory-at-file-offset", S::Medium, "Data directory holds a file offset",
     "The value lies in no section as an address but inside section data as a file offset: written by a tool "
     "that confused the two, so the loader finds nothing there."},
    {C::ChecksumWrong, "checksum-wrong", S::Low, "CheckSum set and wrong",
     "The file was changed after it was linked; drivers and boot files with a wrong checksum do not load."},
    {C::RichChecksumInvalid, "rich-checksum-invalid", S::Medium, "Rich header checksum fails",
     "The Rich header's key no longer matches the DOS header and entries: it was edited, copied from "
     "another file or forged."},
    {C::TimestampZero, "timestamp-zero", S::Low, "Zero timestamp",
     "A zero TimeDateStamp was cleared by a tool or written by a linker that sets none; it tells nothing of "
     "when the file was built."},
    {C::TimestampFuture, "timestamp-future", S::Low, "Timestamp in the future",
     "A build time after today was forged, or is the hash a reproducible build writes instead of a time."},
    {C::TlsCallbacks, "tls-callbacks", S::Medium, "TLS callbacks",
     "TLS callbacks run before the entry point, where debuggers that stop at the entry point miss them."},
    {C::CertificateNotAtEnd, "certificate-not-at-end", S::Medium, "Certificate table not at the end",
     "Bytes after the signature are outside what it covers and can be changed without breaking it."},
    {C::Overlay, "overlay", S::Info, "Overlay",
     "Data after the last section is not mapped by the loader; installers, archives and droppers keep their "
     "payload there."},
    {C::SectionNameNotPrintable, "section-name-not-printable", S::Low, "Section name not printable",
     "Linkers write printable names; control or high bytes come from packers or from damage."},
    {C::ImportsByOrdinalOnly, "imports-by-ordinal-only", S::Low, "Imports by ordinal only",
     "Importing a module only by number hides which functions are used from a glance at the names."},
    {C::DotNetNativeEntryPoint, "dotnet-native-entry-point", S::Medium, ".NET header with native entry point",
     "A .NET image whose entry point is native code runs that code outside the runtime's checks, as mixed "
     "and protected assemblies do."},
};
// This checks only that there is one entry per enum value up to the last one. An entry out of
// order still compiles, so the order has to be kept by hand.
static_assert(std::size(kChecks) == size_t(C::DotNetNativeEntryPoint) + 1);

// These are Section Characteristics bits tested below. The entry-point executable test accepts
// either the code bit or the execute bit. The writable-and-executable test looks only at the
// execute bit.
constexpr uint32_t kScnCode = 0x20;
constexpr uint32_t kScnExecute = 0x20000000;
constexpr uint32_t kScnWrite = 0x80000000;
// COMIMAGE_FLAGS_NATIVE_ENTRYPOINT.
constexpr uint32_t kCliNativeEntryPoint = 0x10;
// This is the slack allowed before a timestamp counts as in the future. It is also the divisor for
// the days-ahead figure.
constexpr int64_t kOneDay = 24 * 60 * 60;

// printf-style formatting into a fixed 512-byte buffer. vsnprintf cuts longer output to 511
// characters and always terminates it, so the returned string is at most that long.
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// One section header, read once and shared by every per-section check and by sectionOf. k is the
// header's index and header is its file position.
struct SectionInfo {
    uint64_t k = 0;
    Pos header = 0;
    std::string name;      // printable, for display
    bool printable = true; // the stored name has no control or high bytes
    uint32_t va = 0, vs = 0, raw = 0, rawSize = 0, characteristics = 0;
    // A section whose VirtualSize is 0 is taken to span SizeOfRawData in memory. The sum is done
    // in 64 bits, so va 0xFFFFF000 plus 0x2000 gives 0x100001000 instead of wrapping.
    uint64_t memoryEnd() const { return uint64_t(va) + (vs ? vs : rawSize); }
};

// Reads at most as many headers as both NumberOfSections and the file allow. With NumberOfSections
// 0xFFFF but room for only 3 headers between the table and the end of the file, count is 3, so the
// loop never reads beyond the table's bytes in the file.
std::vector<SectionInfo> ReadSections(const PeFile& pe) {
    std::vector<SectionInfo> out;
    const Pos table = GetSectionTable(pe);
    const uint64_t size = pe.GetSize();
    const uint64_t count = std::min<uint64_t>(GetNumberOfSections(pe).value_or(0),
                                              table < size ? (size - table) / kSectionHeaderSize : 0);
    out.reserve(count);
    for (uint64_t k = 0; k < count; ++k) {
        SectionInfo s;
        s.k = k;
        s.header = table + k * kSectionHeaderSize;
        // v is set back to 0 before each read, so each field starts from 0 rather than from the
        // previous field's value. The results of the reads are not checked.
        uint64_t v = 0;
        ReadArrayValue(pe, table, k, SectionHeaderDesc, "VirtualAddress", v), s.va = uint32_t(v);
        ReadArrayValue(pe, table, k, SectionHeaderDesc, "VirtualSize", v = 0), s.vs = uint32_t(v);
        ReadArrayValue(pe, table, k, SectionHeaderDesc, "PointerToRawData", v = 0), s.raw = uint32_t(v);
        ReadArrayValue(pe, table, k, SectionHeaderDesc, "SizeOfRawData", v = 0), s.rawSize = uint32_t(v);
        ReadArrayValue(pe, table, k, SectionHeaderDesc, "Characteristics", v = 0),
            s.characteristics = uint32_t(v);
        // The name field is read as raw bytes and reading stops at the first zero byte. Each byte
        // outside 0x20..0x7E becomes '?' in the display name and clears printable.
        char raw[kSectionNameSize] = {};
        pe.ReadBuffer(s.header, raw, sizeof raw);
        for (char c : raw) {
            if (c == 0) break;
            const bool ok = uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F;
            s.printable &= ok;
            s.name.push_back(ok ? c : '?');
        }
        // Appended rather than "#" + text, which GCC 12 at -O3 takes for an
        // overlapping copy (-Wrestrict).
        if (s.name.empty()) s.name = std::string("#").append(std::to_string(k));
        out.push_back(std::move(s));
    }
    return out;
}

// This is the structure text carried by findings about a section, e.g. "Section .text".
std::string SectionStructure(const SectionInfo& s) {
    return "Section " + s.name;
}

// Returns the absolute file position of a named field in a struct at base. It returns kNowhere
// when the description has no such field or when base itself is kNowhere.
Pos FieldPos(const PeFile& pe, Pos base, StructDesc d, FieldName name) {
    const int index = GetFieldIndex(d, name);
    return index < 0 || base == kNowhere ? kNowhere : base + GetFieldOffset(pe, base, d, index);
}

// Builds a slot's display name from its RVA field's name by cutting trailing spaces and then a
// trailing " RVA". For example, a field named "Import RVA  " would give "Import".
std::string DirectoryName(int slot) {
    std::string name = DataDirectoriesDesc[DataDirectoryRvaField(slot)].name;
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, " RVA") == 0) name.resize(name.size() - 4);
    return name;
}

// Pairs of ranges that overlap, found by a sweep over the ranges sorted by
// start: each range is reported at most once, against the range before it
// that reaches furthest.
template <typename Start, typename End, typename Report>
void FindOverlaps(const std::vector<SectionInfo>& sections, Start start, End end, Report report) {
    // Ranges of zero length are left out, so an empty section never overlaps anything.
    std::vector<const SectionInfo*> order;
    for (const SectionInfo& s : sections)
        if (end(s) > start(s)) order.push_back(&s);
    // The sort is stable, so ranges with the same start keep their table order and the later one
    // is reported against the earlier one.
    std::stable_sort(order.begin(), order.end(),
                     [&](const SectionInfo* a, const SectionInfo* b) { return start(*a) < start(*b); });
    const SectionInfo* reach = nullptr;
    for (const SectionInfo* s : order) {
        // reach is the range seen so far that ends furthest. With A 0..100, B 50..60 and C 70..80,
        // both B and C are reported against A, because B's nearer end never replaces A as reach.
        if (reach && start(*s) < end(*reach)) report(*s, *reach);
        if (!reach || end(*s) > end(*reach)) reach = s;
    }
}

} // namespace

// A value outside the four enumerators falls through to the empty string.
const char* AnomalySeverityName(AnomalySeverity severity) {
    switch (severity) {
    case S::Info:
        return "info";
    case S::Low:
        return "low";
    case S::Medium:
        return "medium";
    case S::High:
        return "high";
    }
    return "";
}

std::span<const AnomalyCheckInfo> AnomalyChecks() {
    return kChecks;
}

// There is no range check here. check must be one of the enum's values, and the static_assert ties
// their count to kChecks' size.
const AnomalyCheckInfo& GetAnomalyCheck(AnomalyCheck check) {
    return kChecks[size_t(check)];
}

// Returns an empty list when no image is attached. A header value that stays 0 switches off
// whichever alignment checks divide by FileAlignment or SectionAlignment.
std::vector<Anomaly> FindAnomalies(const PeFile& pe, int64_t now) {
    std::vector<Anomaly> out;
    if (!pe.IsAttached()) return out;
    const uint64_t fileSize = pe.GetSize();
    const Pos optional = GetOptionalHeader(pe);
    const OptionalHeaderChoice optionalDesc = GetOptionalHeaderDesc(pe);
    const Pos fileHeader = GetFileHeader(pe);
    // Reads one Optional Header field by name, using the layout GetOptionalHeaderDesc chose.
    auto optionalValue = [&](FieldName name) {
        uint64_t v = 0;
        ReadValue(pe, optional, optionalDesc, name, v);
        return v;
    };
    auto add = [&out](C check, std::string structure, Pos offset, std::string detail) {
        out.push_back({check, std::move(structure), offset, std::move(detail)});
    };
    const std::vector<SectionInfo> sections = ReadSections(pe);
    const uint64_t fileAlignment = optionalValue("FileAlignment");
    const uint64_t sectionAlignment = optionalValue("SectionAlignment");
    const uint64_t sizeOfImage = optionalValue("SizeOfImage");
    const uint64_t sizeOfHeaders = optionalValue("SizeOfHeaders");
    // Returns the first section, in table order, whose memory span holds rva, so with overlapping
    // sections the earlier header wins. The search is linear in the number of sections.
    auto sectionOf = [&](uint64_t rva) -> const SectionInfo* {
        for (const SectionInfo& s : sections)
            if (rva >= s.va && rva < s.memoryEnd()) return &s;
        return nullptr;
    };

    // Entry point. A DLL without one has 0 there.
    uint64_t characteristics = 0;
    ReadValue(pe, fileHeader, FileHeaderDesc, "Characteristics", characteristics);
    const uint64_t entry = optionalValue("AddressOfEntryPoint");
    // A DLL whose entry is 0 has no entry point and is skipped. An EXE with entry 0 is still
    // checked, and it lies in no section unless a section starts at RVA 0.
    if (entry != 0 || !(characteristics & kFileIsDll)) {
        if (const SectionInfo* s = sectionOf(entry)) {
            // Both section findings point at the entry point's file position from RvaToPos, and
            // both can be reported for the same section.
            const Pos at = RvaToPos(pe, uint32_t(entry));
            if (s->characteristics & kScnWrite)
                add(C::EntryPointInWritableSection, SectionStructure(*s), at,
                    Format(
                        "AddressOfEntryPoint 0x%llX lies in %s, which is writable (Characteristics 0x%08X)",
                        (unsigned long long)entry, s->name.c_str(), s->characteristics));
            if (!(s->characteristics & (kScnExecute | kScnCode)))
                add(C::EntryPointNotExecutable, SectionStructure(*s), at,
                    Format("AddressOfEntryPoint 0x%llX lies in %s, which is not executable (Characteristics "
                           "0x%08X)",
                           (unsigned long long)entry, s->name.c_str(), s->characteristics));
        } else {
            // This finding points at the AddressOfEntryPoint field itself, because the address has
            // no section to place it in.
            add(C::EntryPointOutsideSections, "Optional Header",
                FieldPos(pe, optional, optionalDesc, "AddressOfEntryPoint"),
                Format("AddressOfEntryPoint 0x%llX lies in no section", (unsigned long long)entry));
        }
    }

    // Unlike the entry-point test, only the execute bit counts here, not the code bit.
    for (const SectionInfo& s : sections)
        if ((s.characteristics & kScnWrite) && (s.characteristics & kScnExecute))
            add(C::WritableExecutableSection, SectionStructure(s),
                FieldPos(pe, s.header, SectionHeaderDesc, "Characteristics"),
                Format("Characteristics 0x%08X: both written and executed", s.characteristics));

    // The file overlap test compares PointerToRawData up to PointerToRawData plus SizeOfRawData. A
    // section with no raw data is dropped by FindOverlaps.
    FindOverlaps(
        sections, [](const SectionInfo& s) { return uint64_t(s.raw); },
        [](const SectionInfo& s) { return uint64_t(s.raw) + s.rawSize; },
        [&](const SectionInfo& s, const SectionInfo& other) {
            // Points at the section's data when it starts inside the file, and at its header
            // otherwise. For example, raw 0x10000 in a 0x8000-byte file gives the header's
            // position.
            add(C::SectionsOverlapInFile, SectionStructure(s), s.raw < fileSize ? Pos(s.raw) : s.header,
                Format("raw data 0x%X..0x%llX overlaps %s (0x%X..0x%llX)", s.raw,
                       (unsigned long long)(uint64_t(s.raw) + s.rawSize), other.name.c_str(), other.raw,
                       (unsigned long long)(uint64_t(other.raw) + other.rawSize)));
        });
    // The memory overlap test uses memoryEnd, so a section whose VirtualSize is 0 spans its raw
    // size.
    FindOverlaps(
        sections, [](const SectionInfo& s) { return uint64_t(s.va); },
        [](const SectionInfo& s) { return s.memoryEnd(); },
        [&](const SectionInfo& s, const SectionInfo& other) {
            add(C::SectionsOverlapInMemory, SectionStructure(s), s.header,
                Format("RVA 0x%X..0x%llX overlaps %s (0x%X..0x%llX)", s.va, (unsigned long long)s.memoryEnd(),
                       other.name.c_str(), other.va, (unsigned long long)other.memoryEnd()));
        });

    for (const SectionInfo& s : sections) {
        // Only sections with raw data are tested. The loader address in the detail is
        // PointerToRawData rounded down to a multiple of 0x200, whatever FileAlignment is. Raw
        // 0x410 names 0x400. Raw 0x600 against FileAlignment 0x1000 is already such a multiple, so
        // it gets the shorter text.
        if (s.rawSize && fileAlignment && s.raw % fileAlignment) {
            const uint32_t rounded = s.raw & ~uint32_t(0x1FF);
            add(C::RawPointerUnaligned, SectionStructure(s),
                FieldPos(pe, s.header, SectionHeaderDesc, "PointerToRawData"),
                rounded != s.raw
                    ? Format(
                          "PointerToRawData 0x%X is not a multiple of FileAlignment 0x%llX; the loader reads "
                          "from 0x%X",
                          s.raw, (unsigned long long)fileAlignment, rounded)
                    : Format("PointerToRawData 0x%X is not a multiple of FileAlignment 0x%llX", s.raw,
                             (unsigned long long)fileAlignment));
        }
        // The detail gives the size rounded up: SizeOfRawData 0x1234 with FileAlignment 0x200
        // gives 0x1400. A size of 0 is a multiple and passes.
        if (fileAlignment && s.rawSize % fileAlignment)
            add(C::RawSizeUnaligned, SectionStructure(s),
                FieldPos(pe, s.header, SectionHeaderDesc, "SizeOfRawData"),
                Format(
                    "SizeOfRawData 0x%X is not a multiple of FileAlignment 0x%llX; the loader takes 0x%llX",
                    s.rawSize, (unsigned long long)fileAlignment,
                    (unsigned long long)((uint64_t(s.rawSize) + fileAlignment - 1) / fileAlignment *
                                         fileAlignment)));
        if (sectionAlignment && s.va % sectionAlignment)
            add(C::VirtualAddressUnaligned, SectionStructure(s),
                FieldPos(pe, s.header, SectionHeaderDesc, "VirtualAddress"),
                Format("VirtualAddress 0x%X is not a multiple of SectionAlignment 0x%llX", s.va,
                       (unsigned long long)sectionAlignment));
        // The raw size is the virtual size rounded up to FileAlignment in
        // every linked file; only more than that is odd.
        const uint64_t alignedVirtual =
            fileAlignment ? (uint64_t(s.vs) + fileAlignment - 1) / fileAlignment * fileAlignment : s.vs;
        // Worked example: VirtualSize 0x1234 with FileAlignment 0x200 rounds to 0x1400. A
        // SizeOfRawData of 0x1400 passes, while 0x1600 is reported with 0x1600 - 0x1234 = 0x3CC
        // unmapped bytes. A VirtualSize of 0 is never reported.
        if (s.vs && alignedVirtual < s.rawSize)
            add(C::VirtualSizeBelowRawSize, SectionStructure(s),
                FieldPos(pe, s.header, SectionHeaderDesc, "VirtualSize"),
                Format("VirtualSize 0x%X, SizeOfRawData 0x%X: 0x%llX bytes of file data are never mapped",
                       s.vs, s.rawSize, (unsigned long long)(s.rawSize - uint64_t(s.vs))));
    }

    // SizeOfImage: the sections' end, aligned.
    if (sectionAlignment) {
        // This test is skipped when SectionAlignment is 0. end starts at SizeOfHeaders, so an
        // image with no sections still expects its headers rounded up. Worked example: headers of
        // 0x400, sections ending at 0x2800 and SectionAlignment 0x1000 give an expected value of
        // 0x3000.
        uint64_t end = sizeOfHeaders;
        for (const SectionInfo& s : sections)
            end = std::max(end, s.memoryEnd());
        const uint64_t expected = (end + sectionAlignment - 1) / sectionAlignment * sectionAlignment;
        if (sizeOfImage != expected)
            add(C::SizeOfImageMismatch, "Optional Header",
                FieldPos(pe, optional, optionalDesc, "SizeOfImage"),
                Format("SizeOfImage 0x%llX; the sections end at 0x%llX, aligned 0x%llX",
                       (unsigned long long)sizeOfImage, (unsigned long long)end,
                       (unsigned long long)expected));
    }
    {
        // The table's end uses the headers actually read, which is the clamped count, not
        // NumberOfSections. Only the first failing reason, in the order below, is reported.
        const uint64_t tableEnd = GetSectionTable(pe) + sections.size() * uint64_t(kSectionHeaderSize);
        // firstRaw is the lowest PointerToRawData among sections with raw data. UINT64_MAX means
        // there are none, which skips the last test.
        uint64_t firstRaw = UINT64_MAX;
        for (const SectionInfo& s : sections)
            if (s.rawSize) firstRaw = std::min<uint64_t>(firstRaw, s.raw);
        std::string why;
        if (sizeOfHeaders < tableEnd)
            why = Format("SizeOfHeaders 0x%llX ends before the section table does (0x%llX)",
                         (unsigned long long)sizeOfHeaders, (unsigned long long)tableEnd);
        else if (fileAlignment && sizeOfHeaders % fileAlignment)
            why = Format("SizeOfHeaders 0x%llX is not a multiple of FileAlignment 0x%llX",
                         (unsigned long long)sizeOfHeaders, (unsigned long long)fileAlignment);
        else if (firstRaw != UINT64_MAX && sizeOfHeaders > firstRaw)
            why = Format("SizeOfHeaders 0x%llX runs into the first section's data at 0x%llX",
                         (unsigned long long)sizeOfHeaders, (unsigned long long)firstRaw);
        if (!why.empty())
            add(C::SizeOfHeadersMismatch, "Optional Header",
                FieldPos(pe, optional, optionalDesc, "SizeOfHeaders"), why);
    }

    // Data directories. The certificate table's "RVA" is a file offset, and
    // bound imports live in the headers by design.
    {
        const Pos dirs = GetDataDirectories(pe);
        for (int slot = 0; slot < kDataDirectoryCount; ++slot) {
            // The security slot is skipped. Slots whose RVA reads as 0, or cannot be read, are
            // taken as unused.
            if (slot == kDirSecurity) continue;
            uint32_t rva = 0, size = 0;
            if (!ReadField(pe, dirs, &rva, DataDirectoriesDesc, DataDirectoryRvaField(slot)) || rva == 0)
                continue;
            ReadField(pe, dirs, &size, DataDirectoriesDesc, DataDirectorySizeField(slot));
            // The finding points at the slot's entry in the directory table, with each slot
            // kDataDirectorySize bytes after the one before.
            const Pos field = dirs + Pos(slot) * kDataDirectorySize;
            const std::string name = DirectoryName(slot);
            // A value that lies in no section but falls within some section's raw data is read as
            // a file offset. With .text at RVA 0x1000 and raw data at 0x400..0x1400, a value of
            // 0x600 that lies in no section matches .text's data. This finding takes precedence
            // over the in-headers finding for the same slot.
            const SectionInfo* asOffset = nullptr;
            if (!sectionOf(rva))
                for (const SectionInfo& s : sections)
                    if (s.rawSize && rva >= s.raw && rva < uint64_t(s.raw) + s.rawSize) {
                        asOffset = &s;
                        break;
                    }
            if (asOffset)
                add(C::DirectoryAtFileOffset, name, field,
                    Format("RVA 0x%X lies in no section, but is a file offset in %s's data", rva,
                           asOffset->name.c_str()));
            else if (rva < sizeOfHeaders && slot != kDirBoundImport)
                add(C::DirectoryInHeaders, name, field,
                    Format("RVA 0x%X lies in the headers (SizeOfHeaders 0x%llX)", rva,
                           (unsigned long long)sizeOfHeaders));
            // This test is independent of the two above, so one slot can give two findings. The
            // sum is taken in 64 bits, so rva 0xFFFFFF00 with size 0x200 does not wrap.
            if (uint64_t(rva) + size > sizeOfImage)
                add(C::DirectoryOutsideImage, name, field,
                    Format("RVA 0x%X + size 0x%X runs past SizeOfImage 0x%llX", rva, size,
                           (unsigned long long)sizeOfImage));
        }
    }

    {
        uint32_t stored = 0;
        const Pos field = GetChecksumField(pe);
        // A stored CheckSum of 0 means none was set, and it is not checked. ComputeChecksum runs
        // only when there is a value to compare with.
        if (pe.ReadU32(field, stored) && stored != 0) {
            const uint32_t computed = ComputeChecksum(pe);
            if (computed != stored)
                add(C::ChecksumWrong, "Optional Header", field,
                    Format("CheckSum 0x%08X, computed 0x%08X", stored, computed));
        }
    }
    // Reported only when a Rich header is found and its key differs from the checksum computed
    // over it.
    if (const auto rich = FindRichHeader(pe); rich && rich->computedChecksum != rich->key)
        add(C::RichChecksumInvalid, "Rich Header", rich->start,
            Format("key 0x%08X, computed 0x%08X", rich->key, rich->computedChecksum));

    {
        // A TimeDateStamp that cannot be read gives no finding. The stamp is compared as signed
        // seconds, and stamps up to one day ahead of now pass. A stamp of now plus 3 days reports
        // "3 days ahead", with the division truncating toward zero.
        uint64_t stamp = 0;
        const Pos field = FieldPos(pe, fileHeader, FileHeaderDesc, "TimeDateStamp");
        if (ReadValue(pe, fileHeader, FileHeaderDesc, "TimeDateStamp", stamp)) {
            if (stamp == 0)
                add(C::TimestampZero, "File Header", field, "TimeDateStamp 0x00000000");
            else if (int64_t(stamp) > now + kOneDay)
                add(C::TimestampFuture, "File Header", field,
                    Format("TimeDateStamp 0x%08llX is %lld days ahead", (unsigned long long)stamp,
                           (long long)((int64_t(stamp) - now) / kOneDay)));
        }
    }

    // Reported only when the array exists and holds at least one callback. The finding points at
    // the callback array.
    if (const Pos callbacks = GetTlsCallbackArray(pe); callbacks != kNowhere)
        if (const uint32_t n = CountTlsCallbacks(pe, callbacks))
            add(C::TlsCallbacks, "TLS Directory", callbacks, Format("%u callback%s", n, n == 1 ? "" : "s"));

    const auto certs = GetCertificateTable(pe);
    // Fires only when the table starts inside the file and ends before the file's end. A table
    // that runs past the file gives no finding here. The detail counts the bytes after the table.
    if (certs && certs->pos < fileSize && certs->pos + certs->size < fileSize)
        add(C::CertificateNotAtEnd, "Certificate Table", certs->pos,
            Format("0x%llX bytes follow the table",
                   (unsigned long long)(fileSize - certs->pos - certs->size)));
    // The detail counts the bytes from the overlay's start to the end of the file.
    if (const Pos overlay = GetOverlayStart(pe); overlay != kNowhere)
        add(C::Overlay, "Overlay", overlay,
            Format("0x%llX bytes at 0x%llX", (unsigned long long)(fileSize - overlay),
                   (unsigned long long)overlay));

    // Uses the flag that ReadSections set. The display name already shows the offending bytes as
    // '?'.
    for (const SectionInfo& s : sections)
        if (!s.printable)
            add(C::SectionNameNotPrintable, SectionStructure(s), s.header,
                "the name holds control or high bytes");

    {
        // A module is reported only when every thunk of its lookup array is an ordinal thunk.
        // Modules whose array is empty or cannot be located are skipped.
        const bool pe64 = IsPe64(pe);
        const uint32_t n = CountImportDescriptors(pe);
        const ThunkArrayEnds ends(pe);
        for (uint32_t i = 0; i < n; ++i) {
            const Pos d = GetImportDescriptor(pe, i);
            uint64_t name = 0, oft = 0, ft = 0;
            ReadValue(pe, d, ImportDescriptorDesc, "Name", name);
            ReadValue(pe, d, ImportDescriptorDesc, "OriginalFirstThunk", oft);
            ReadValue(pe, d, ImportDescriptorDesc, "FirstThunk", ft);
            // OriginalFirstThunk is preferred, and FirstThunk is used when it is 0. If both are 0,
            // array stays kNowhere and count is 0.
            const uint64_t arrayRva = oft ? oft : ft;
            const Pos array = arrayRva ? RvaToPos(pe, uint32_t(arrayRva)) : kNowhere;
            const uint32_t count = array == kNowhere ? 0 : ends.count(pe, array, pe64);
            if (count == 0) continue;
            uint32_t k = 0;
            // k stops at the first thunk that cannot be read or is not an ordinal, so k equals
            // count only when all count thunks are ordinals.
            for (uint64_t thunk = 0;
                 k < count && ReadThunk(pe, array, k, pe64, thunk) && IsOrdinalThunk(thunk, pe64);)
                ++k;
            if (k < count) continue;
            std::string module;
            // The module name is read up to kNameReadLimit bytes.
            pe.ReadString(RvaToPos(pe, uint32_t(name)), module, kNameReadLimit);
            add(C::ImportsByOrdinalOnly, "Import Directory", d,
                Format("%s: %u import%s, all by ordinal", module.c_str(), count, count == 1 ? "" : "s"));
        }
    }

    // Only the Flags bit is tested; the EntryPointToken itself is not read.
    if (HasDotNetDirectory(pe)) {
        const Pos cli = GetCliHeader(pe);
        uint64_t flags = 0;
        if (ReadValue(pe, cli, CliHeaderDesc, "Flags", flags) && (flags & kCliNativeEntryPoint))
            add(C::DotNetNativeEntryPoint, ".NET Directory", FieldPos(pe, cli, CliHeaderDesc, "Flags"),
                Format("Flags 0x%08llX: EntryPointToken is an RVA of native code",
                       (unsigned long long)flags));
    }

    // The checks above append in their own order. This sort puts the findings in enum order and,
    // within a check, by ascending offset, with ties keeping their append order.
    std::stable_sort(out.begin(), out.end(), [](const Anomaly& a, const Anomaly& b) {
        return a.check != b.check ? a.check < b.check : a.offset < b.offset;
    });
    return out;
}

} // namespace vorlith
