// Hostile images: small files whose counts, pointers and trees claim far more
// than the file holds (arrays that never end and overlap, loops, counts of
// billions). Every reader that walks a whole structure must stay bounded by
// the file on each of them. Standard C++ only, written from the formats.
#pragma once

#include "support/DotNetImageBuilder.h"
#include "support/ImageBuilder.h"
#include "support/ResourceImages.h"
#include "support/SignatureImages.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vorlith::test {

struct HostileImage {
    const char* name;
    std::function<std::vector<uint8_t>()> build;
};

// How test runners name a shape.
inline void PrintTo(const HostileImage& image, std::ostream* os) {
    *os << image.name;
}

namespace hostile {

constexpr uint16_t kRtBitmapType = 2, kRtIconType = 3, kRtRcDataType = 10;
constexpr int kModuleTableNumber = 0, kMethodTableNumber = 6, kManifestResourceTableNumber = 40;
// Where ManySectionsHolding puts its last section.
constexpr uint32_t kLastSectionRva = 0x10000000;

// One data section at RVA 0x1000, file offset 0x400, holding `data`.
inline ImageBuilder OneSection(const std::vector<uint8_t>& data, bool pe64 = false) {
    const uint32_t size = (uint32_t(data.size()) + 0x1FF) & ~0x1FFu;
    ImageBuilder b(pe64);
    b.addSection(".data", 0x1000, size, 0x400, size, 0xC0000040, data);
    b.optional("SizeOfImage", 0x1000 + ((size + 0xFFF) & ~0xFFFu));
    return b;
}

// Tens of thousands of import descriptors whose thunk arrays start a few
// entries apart in one run of non-zero entries that never ends; every third
// shares the first array.
inline std::vector<uint8_t> OverlappingImports() {
    const uint32_t count = 30000, spread = 8192, runEntries = 16384;
    const uint32_t nameAt = (count + 1) * 20, thunksAt = nameAt + 16;
    std::vector<uint8_t> d(thunksAt + runEntries * 4, 0);
    for (uint32_t i = 0; i < count; ++i) {
        WriteU32At(d, i * 20 + 12, 0x1000 + nameAt);
        WriteU32At(d, i * 20 + 16, 0x1000 + thunksAt + (i % 3 == 0 ? 0 : 4 * (i % spread)));
    }
    WriteBytesAt(d, nameAt, "a.dll", 6);
    for (uint32_t k = 0; k < runEntries; ++k)
        WriteU32At(d, thunksAt + 4 * k, 0x80000000u | (k + 1));
    return OneSection(d).setDirectory(1, 0x1000, 20).build();
}

// The same for delay-load imports: 20,000 descriptors (RVA form) whose
// name and address tables overlap in one endless run.
inline std::vector<uint8_t> OverlappingDelayImports() {
    const uint32_t count = 20000, spread = 8192, runEntries = 16384;
    const uint32_t nameAt = (count + 1) * 32, thunksAt = nameAt + 16;
    std::vector<uint8_t> d(thunksAt + runEntries * 4, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t thunks = 0x1000 + thunksAt + 4 * (i % spread);
        WriteU32At(d, i * 32, 1);                    // Attributes: RVAs
        WriteU32At(d, i * 32 + 4, 0x1000 + nameAt); // DllNameRVA
        WriteU32At(d, i * 32 + 12, thunks);          // ImportAddressTableRVA
        WriteU32At(d, i * 32 + 16, thunks);          // ImportNameTableRVA
    }
    WriteBytesAt(d, nameAt, "d.dll", 6);
    for (uint32_t k = 0; k < runEntries; ++k)
        WriteU32At(d, thunksAt + 4 * k, 0x80000000u | (k + 1));
    return OneSection(d).setDirectory(13, 0x1000, 32).build();
}

// Data in which every dword reads as an RVA inside the section, with the
// import directory pointing a few bytes into it: descriptors and thunks
// are whatever the data says.
inline std::vector<uint8_t> ImportsInOtherData() {
    const uint32_t size = 0x40000;
    std::vector<uint8_t> d(size);
    for (uint32_t i = 0; i < size / 4; ++i)
        WriteU32At(d, 4 * i, 0x1000 + ((i * 2654435761u) % size & ~3u) + 4);
    return OneSection(d).setDirectory(1, 0x1000 + 3, 0x28).build();
}

// 65,535 section headers, all in the file, and an entry point in none of them.
inline std::vector<uint8_t> ManySections() {
    ImageBuilder b;
    for (uint32_t i = 0; i < 0xFFFF; ++i)
        b.addSection(".s", 0x1000 * (i + 1), 0x1000, 0, 0, 0x40000040);
    b.optional("SizeOfHeaders", (b.headersEnd() + 0x1FF) & ~0x1FFu);
    b.optional("SizeOfImage", 0x1000 * 0x10000u);
    b.optional("AddressOfEntryPoint", 0xFFFFFFF0u);
    return b.build();
}

// A 640-byte file that declares 65,535 sections.
inline std::vector<uint8_t> DeclaredSections() {
    ImageBuilder b;
    b.fileHeader("NumberOfSections", 0xFFFF);
    return b.fileSize(640).build();
}

// Resource directories that point at each other: each of 64 directories
// has 64 entries naming the next 64 directories (wrapping round), so the
// tree shares, loops and nests as deep as it is let.
inline std::vector<uint8_t> ResourceTangle() {
    const uint32_t dirs = 64, entries = 64, dirSize = 16 + entries * 8;
    std::vector<uint8_t> d(dirs * dirSize + 16, 0);
    const uint32_t leaf = dirs * dirSize; // one data entry, 16 bytes
    for (uint32_t k = 0; k < dirs; ++k) {
        const uint32_t at = k * dirSize;
        WriteU16At(d, at + 14, uint16_t(entries));
        for (uint32_t e = 0; e < entries; ++e) {
            WriteU32At(d, at + 16 + e * 8, e + 1);
            const uint32_t target = (k + e + 1) % dirs;
            WriteU32At(d, at + 20 + e * 8, e == entries - 1 ? leaf : (0x80000000u | (target * dirSize)));
        }
    }
    WriteU32At(d, leaf, 0x1000);
    WriteU32At(d, leaf + 4, 0x100);
    return OneSection(d).setDirectory(2, 0x1000, uint32_t(d.size())).build();
}

// An export directory claiming 0xFFFFFFFF functions and names.
inline std::vector<uint8_t> EndlessExports() {
    std::vector<uint8_t> d(0x2000, 0);
    WriteU32At(d, 12, 0x1000 + 0x40); // Name
    WriteU32At(d, 16, 1);             // Base
    WriteU32At(d, 20, 0xFFFFFFFFu);   // NumberOfFunctions
    WriteU32At(d, 24, 0xFFFFFFFFu);   // NumberOfNames
    WriteU32At(d, 28, 0x1000 + 0x100);
    WriteU32At(d, 32, 0x1000 + 0x100);
    WriteU32At(d, 36, 0x1000 + 0x100);
    WriteBytesAt(d, 0x40, "x.dll", 6);
    for (uint32_t i = 0x100; i + 4 <= d.size(); i += 4)
        WriteU32At(d, i, 0x1000 + 0x40);
    return OneSection(d).setDirectory(0, 0x1000, 0x28).build();
}

// Relocation blocks whose sizes say 8 bytes (no entries) or nothing at all,
// under a directory size of 4 GiB.
inline std::vector<uint8_t> EndlessRelocations() {
    std::vector<uint8_t> d(0x10000, 0);
    for (uint32_t at = 0; at + 8 <= d.size() / 2; at += 8) {
        WriteU32At(d, at, 0x1000);
        WriteU32At(d, at + 4, 8);
    }
    WriteU32At(d, d.size() / 2, 0x2000); // a block of size 0 repeats itself
    return OneSection(d).setDirectory(5, 0x1000, 0xFFFFFFF0u).build();
}

// One metadata table claiming 0xFFFFFFFF rows.
inline std::vector<uint8_t> EndlessMetadataRows() {
    DotNetImagePlan plan;
    plan.rowCounts = {{0, 1}, {2, 0xFFFFFFFFu}};
    plan.rows.assign(0x4000, 0x11);
    return BuildDotNetImage(plan).bytes;
}

// 65,535 stream headers, every one in the file.
inline std::vector<uint8_t> ManyStreamHeaders() {
    DotNetImagePlan plan;
    plan.withTablesStream = false;
    for (int i = 0; i < 0xFFFF - 1; ++i)
        plan.extraStreams.push_back({"#S", {}});
    return BuildDotNetImage(plan).bytes;
}

// Streams and heaps whose sizes and offsets run past the end of the file.
inline std::vector<uint8_t> StreamsPastEnd() {
    DotNetImagePlan plan;
    plan.rowCounts = {{0, 1}, {1, 3}};
    plan.rows.assign(64, 0x22);
    plan.extraStreams = {{"#GUID", std::vector<uint8_t>(16, 1)}, {"#Blob", std::vector<uint8_t>(8, 2)},
                         {"#US", std::vector<uint8_t>(8, 3)}};
    DotNetImage img = BuildDotNetImage(plan);
    // Every stream header: offset kept, size 0xFFFFFFF0; the last one's
    // offset past the end as well.
    uint32_t at = img.streamHeaders;
    for (int s = 0; s < 5; ++s) {
        WriteU32At(img.bytes, at + 4, 0xFFFFFFF0u);
        if (s == 4) WriteU32At(img.bytes, at, 0x7FFFFFF0u);
        at += 8;
        while (img.bytes[at] != 0)
            ++at;
        at = (at + 4) & ~3u;
    }
    return img.bytes;
}

// --- large tables, shared data, names ------------------------------------------------

// 65,535 sections: 65,534 without file data, then one holding `data` at the
// highest address, so that finding an address in it passes every other
// header. `directory` (when not negative) points at the data's start.
inline std::vector<uint8_t> ManySectionsHolding(const std::vector<uint8_t>& data, int directory,
                                                uint32_t directorySize) {
    ImageBuilder b;
    for (uint32_t i = 0; i < 0xFFFE; ++i)
        b.addSection(".s", 0x1000 * (i + 1), 0x1000, 0, 0, 0x40000040);
    const uint32_t raw = (b.headersEnd() + 0x1FF) & ~0x1FFu;
    const uint32_t size = (uint32_t(data.size()) + 0x1FF) & ~0x1FFu;
    b.addSection(".last", kLastSectionRva, size, raw, size, 0xC0000040, data);
    b.optional("SizeOfHeaders", raw);
    b.optional("SizeOfImage", kLastSectionRva + ((size + 0xFFF) & ~0xFFFu));
    if (directory >= 0) b.setDirectory(unsigned(directory), kLastSectionRva, directorySize);
    return b.build();
}

// 65,535 sections and a relocation directory of 400,000 entries in the last.
inline std::vector<uint8_t> ManySectionsRelocations() {
    const uint32_t blocks = 100, perBlock = 4000;
    std::vector<uint8_t> d;
    for (uint32_t k = 0; k < blocks; ++k) {
        const size_t at = d.size();
        WriteU32At(d, at, kLastSectionRva + 0x1000 * k);
        WriteU32At(d, at + 4, 8 + 2 * perBlock);
        for (uint32_t j = 0; j < perBlock; ++j)
            WriteU16At(d, at + 8 + 2 * j, uint16_t(0x3000 | ((4 * j) & 0xFFC)));
    }
    const uint32_t size = uint32_t(d.size());
    return ManySectionsHolding(d, 5, size);
}

// 65,535 sections and 65,535 import descriptors in the last, sharing one
// name and one thunk array.
inline std::vector<uint8_t> ManySectionsImports() {
    const uint32_t count = 0xFFFF;
    const uint32_t nameAt = (count + 1) * 20, thunksAt = nameAt + 8, hintAt = thunksAt + 8;
    std::vector<uint8_t> d(hintAt + 16, 0);
    for (uint32_t i = 0; i < count; ++i) {
        WriteU32At(d, i * 20, kLastSectionRva + thunksAt);
        WriteU32At(d, i * 20 + 12, kLastSectionRva + nameAt);
        WriteU32At(d, i * 20 + 16, kLastSectionRva + thunksAt);
    }
    WriteBytesAt(d, nameAt, "a.dll", 6);
    WriteU32At(d, thunksAt, kLastSectionRva + hintAt);
    WriteBytesAt(d, hintAt + 2, "f", 2);
    return ManySectionsHolding(d, 1, 20);
}

// A resource section of `count` resources of type `type` whose language
// entries all lead to one data entry and so to one block of data. With
// `sameName` every resource is called 1, else 1, 2, 3 ...
inline std::vector<uint8_t> SharedBlockResources(uint16_t type, uint32_t count, bool sameName,
                                                 const std::vector<uint8_t>& block) {
    const uint32_t typeDir = 24, languageDirs = typeDir + 16 + 8 * count;
    const uint32_t dataEntry = languageDirs + 24 * count, blockAt = (dataEntry + 16 + 15) & ~15u;
    std::vector<uint8_t> d(blockAt, 0);
    WriteU16At(d, 14, 1);
    WriteU32At(d, 16, type);
    WriteU32At(d, 20, 0x80000000u | typeDir);
    WriteU16At(d, typeDir + 14, uint16_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t language = languageDirs + 24 * i;
        WriteU32At(d, typeDir + 16 + 8 * i, sameName ? 1 : i + 1);
        WriteU32At(d, typeDir + 20 + 8 * i, 0x80000000u | language);
        WriteU16At(d, language + 14, 1);
        WriteU32At(d, language + 16, 0x409);
        WriteU32At(d, language + 20, dataEntry);
    }
    WriteU32At(d, dataEntry, 0x1000 + blockAt);
    WriteU32At(d, dataEntry + 4, uint32_t(block.size()));
    d.insert(d.end(), block.begin(), block.end());
    return OneSection(d).setDirectory(2, 0x1000, blockAt).build();
}

// 65,535 bitmaps sharing one 4 MiB picture.
inline std::vector<uint8_t> SharedBitmaps() {
    std::vector<uint8_t> block = InfoHeader(1024, 1024, 32);
    block.resize(40 + (4u << 20), 0x5A);
    return SharedBlockResources(kRtBitmapType, 0xFFFF, false, block);
}

// 65,535 icons sharing one image of 1 KiB.
inline std::vector<uint8_t> SharedIcons() {
    std::vector<uint8_t> block = InfoHeader(16, 32, 32);
    block.resize(1024, 0xA5);
    return SharedBlockResources(kRtIconType, 0xFFFF, false, block);
}

// 65,535 RCDATA leaves of one name and language over one block of 64 bytes.
inline std::vector<uint8_t> SameNamedLeaves() {
    return SharedBlockResources(kRtRcDataType, 0xFFFF, true, std::vector<uint8_t>(64, 0x33));
}

// 256 RCDATA entries of a 1 MB file over its one block of 1 MiB: an
// extract would write 256 MiB.
inline std::vector<uint8_t> AmplifiedLeaves() {
    return SharedBlockResources(kRtRcDataType, 256, false, std::vector<uint8_t>(1u << 20, 0x77));
}

// Resources whose names take more than 255 bytes in UTF-8: 90 and 300
// CJK characters, 200 accented letters.
inline std::vector<uint8_t> LongResourceNames() {
    std::u16string cjk90, cjk300, accents;
    for (int i = 0; i < 90; ++i)
        cjk90.push_back(char16_t(0x4E00 + i));
    for (int i = 0; i < 300; ++i)
        cjk300.push_back(char16_t(0x5000 + i));
    for (int i = 0; i < 200; ++i)
        accents.push_back(u'\u00E9');
    std::vector<ResourcePlan> plans;
    for (const std::u16string& name : {cjk90, cjk300, accents, cjk90 + u"/..", accents})
        plans.push_back({kRtRcDataType, name, uint16_t(0x409 + plans.size()), {1, 2, 3}});
    return ImageWithResources(plans);
}

// A .NET image whose one managed resource, embedded, is `bytes` named
// `name`, and an empty native resource directory (the viewer's node).
inline std::vector<uint8_t> ManagedResourceImage(const std::string& name, const std::vector<uint8_t>& bytes) {
    DotNetImagePlan plan;
    plan.strings = std::string(1, '\0') + name + std::string(1, '\0');
    plan.rows.assign(12, 0); // Offset 0, Flags 0, Name 1, Implementation 0
    WriteU16At(plan.rows, 8, 1);
    plan.rowCounts[kManifestResourceTableNumber] = 1;
    std::vector<uint8_t>& blob = plan.managedResources;
    WriteU32At(blob, 0, uint32_t(bytes.size()));
    blob.insert(blob.end(), bytes.begin(), bytes.end());
    blob.resize(((blob.size() + 7) & ~size_t(7)) + 16, 0);
    DotNetImage image = BuildDotNetImage(plan);
    const uint32_t directory = image.managedResources + uint32_t(blob.size()) - 16;
    const uint32_t dirs = 0x80 + 4 + 20 + 96; // PE32 data directories
    WriteU32At(image.bytes, dirs + 16, kSectionRva + (directory - kSectionOffset));
    WriteU32At(image.bytes, dirs + 20, 16);
    return image.bytes;
}

// A ".resources" set with 65,536 types and 32,768 entries, all of one
// name and all holding one serialized bitmap (its type the last one).
inline std::vector<uint8_t> ManyTypeSet() {
    using namespace resdetail;
    const uint32_t types = 0x10000, entries = 0x8000;
    std::vector<uint8_t> s;
    Add32(s, 0xBEEFCACE);
    Add32(s, 1);
    Add32(s, 0);
    Add32(s, 2);
    Add32(s, entries);
    Add32(s, types);
    for (uint32_t t = 0; t + 1 < types; ++t)
        s.push_back(0); // an empty type name
    AddText(s, "System.Drawing.Bitmap, System.Drawing");
    while (s.size() % 8)
        s.push_back(0);
    s.resize(s.size() + 8ull * entries, 0); // hashes, then name positions: all 0
    std::vector<uint8_t> names;
    Add7Bit(names, 6);
    for (char16_t c : std::u16string(u"img"))
        Add16(names, c);
    Add32(names, 0); // data offset
    Add32(s, uint32_t(s.size() + 4 + names.size()));
    s.insert(s.end(), names.begin(), names.end());
    Add7Bit(s, 0x40 + types - 1);
    const std::vector<uint8_t> object =
        FrameworkImageObject(false, Concat(PngHead(8, 8), std::vector<uint8_t>(16)));
    s.insert(s.end(), object.begin(), object.end());
    return ManagedResourceImage("x.resources", s);
}

// 1,000 sections that each declare the same 1 MiB of raw data.
inline std::vector<uint8_t> SharedRawData() {
    ImageBuilder b;
    const uint32_t count = 1000, size = 1u << 20;
    const uint32_t raw = (ImageBuilder().sectionTableOffset() + count * 40 + 0x1FF) & ~0x1FFu;
    for (uint32_t i = 0; i < count; ++i)
        b.addSection(".s", size * (i + 1), size, raw, size, 0x40000040);
    b.optional("SizeOfHeaders", raw);
    b.optional("SizeOfImage", size * (count + 1));
    return b.background(raw, std::vector<uint8_t>(size, 0x42)).build();
}

// --- files that stretch the DOS header -----------------------------------------------

// 61 bytes: the NT headers start at 4, inside the DOS header, and the file
// ends one byte into e_lfanew; what lies past it reads as zeros to a loader.
inline std::vector<uint8_t> TinyOverlappingHeaders() {
    std::vector<uint8_t> b(61, 0);
    WriteU16At(b, 0, 0x5A4D);
    WriteU32At(b, 4, 0x00004550);
    WriteU16At(b, 8, 0x14C);          // Machine
    WriteU16At(b, 8 + 16, 0x70);      // SizeOfOptionalHeader: the table lies past the end
    WriteU16At(b, 8 + 18, 0x103);     // Characteristics
    WriteU16At(b, 28, 0x10B);         // Magic
    WriteU32At(b, 28 + 16, 0x30);     // AddressOfEntryPoint
    WriteU32At(b, 28 + 28, 0x400000); // ImageBase
    b[0x3C] = 4;                      // e_lfanew, and SectionAlignment's low byte
    return b;
}

// A DOS signature written the other way round.
inline std::vector<uint8_t> ZmSignature() {
    std::vector<uint8_t> b = ImageBuilder::Minimal().build();
    b[0] = 'Z';
    b[1] = 'M';
    return b;
}

// A DOS program turned into a PE image: its 32-byte header with one
// relocation, then code that jumps over the dword at 0x3C (e_lfanew,
// written there by the conversion) to print a line and exit; the PE
// headers follow the program.
inline std::vector<uint8_t> ConvertedDosProgram() {
    ImageBuilder pe = ImageBuilder::Minimal();
    pe.setLfanew(0x100);
    std::vector<uint8_t> b = pe.build();
    std::fill(b.begin(), b.begin() + 0x100, uint8_t(0x90)); // nop
    WriteU16At(b, 0, 0x5A4D);
    WriteU16At(b, 2, 0x100); // bytes in the last page
    WriteU16At(b, 4, 1);     // pages
    WriteU16At(b, 6, 1);     // relocations
    WriteU16At(b, 8, 2);     // header paragraphs: 32 bytes
    WriteU16At(b, 0x0A, 0);
    WriteU16At(b, 0x0C, 0xFFFF);
    WriteU16At(b, 0x0E, 0);
    WriteU16At(b, 0x10, 0xB8);
    WriteU16At(b, 0x12, 0);
    WriteU16At(b, 0x14, 0);
    WriteU16At(b, 0x16, 0);
    WriteU16At(b, 0x18, 0x1C); // relocation table
    WriteU32At(b, 0x1C, 0x00000004);
    const uint8_t jump[] = {0xEB, 0x1E}; // to 0x40
    WriteBytesAt(b, 0x20, jump, sizeof jump);
    WriteU32At(b, 0x3C, 0x100);
    const uint8_t code[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21,
                            0xB8, 0x01, 0x4C, 0xCD, 0x21, 'D',  'O',  'S',  '$'};
    WriteBytesAt(b, 0x40, code, sizeof code);
    return b;
}

// --- metadata roots ------------------------------------------------------------------

// An assembly of about 4 MB: 200,000 method rows naming strings of the
// "#Strings" heap, and its five streams.
inline DotNetImage LargeAssembly(std::vector<DotNetStream> extra = {}) {
    DotNetImagePlan plan;
    plan.rowCounts = {{kModuleTableNumber, 1}, {kMethodTableNumber, 200000}};
    std::vector<uint8_t>& r = plan.rows;
    r.assign(10, 0); // Module: Generation, Name, Mvid, EncId, EncBaseId
    WriteU16At(r, 2, 1);
    for (uint32_t i = 0; i < 200000; ++i) {
        // Method: RVA, ImplFlags, Flags, Name, Signature, ParamList.
        const size_t at = r.size();
        r.resize(at + 14, 0);
        WriteU16At(r, at + 8, uint16_t(1 + 5 * (i % 1000)));
    }
    plan.strings.clear();
    plan.strings.push_back('\0');
    for (int i = 0; i < 1000; ++i)
        plan.strings.append("m").append(std::to_string(1000 + i).substr(1)).push_back('\0');
    plan.extraStreams = {{"#US", std::vector<uint8_t>(4, 0)},
                         {"#GUID", std::vector<uint8_t>(16, 1)},
                         {"#Blob", std::vector<uint8_t>(4, 0)}};
    for (DotNetStream& s : extra)
        plan.extraStreams.push_back(std::move(s));
    return BuildDotNetImage(plan);
}

// The five streams, then 65,530 more headers with names of their own and
// offsets and sizes that lead anywhere.
inline std::vector<uint8_t> GarbageStreamHeaders() {
    std::vector<DotNetStream> extra;
    for (uint32_t i = 0; i < 0xFFFF - 5; ++i)
        extra.push_back(
            {std::string("g").append(std::to_string(i * 2654435761u % 1000003u)).append("_").append(std::to_string(i)),
             {}});
    DotNetImage img = LargeAssembly(std::move(extra));
    uint32_t at = img.streamHeaders;
    for (uint32_t s = 0; s < 0xFFFF; ++s) {
        if (s >= 5) {
            WriteU32At(img.bytes, at, s * 2654435761u);
            WriteU32At(img.bytes, at + 4, s * 40503u);
        }
        at += 8;
        while (img.bytes[at] != 0)
            ++at;
        at = (at + 4) & ~3u;
    }
    return img.bytes;
}

// A version string claimed to be 0xFFFFFFFF bytes long.
inline std::vector<uint8_t> EndlessVersionString() {
    DotNetImage img = LargeAssembly();
    WriteU32At(img.bytes, img.root + 12, 0xFFFFFFFFu);
    return img.bytes;
}

// A dozen bytes of the root flipped; 2,000 readable stream headers follow
// the real five.
inline std::vector<uint8_t> FlippedRoot() {
    std::vector<DotNetStream> extra;
    for (uint32_t i = 0; i < 2000; ++i)
        extra.push_back({"#Strings" + std::to_string(i), {}});
    DotNetImage img = LargeAssembly(std::move(extra));
    std::vector<uint8_t>& b = img.bytes;
    const uint32_t root = img.root, h = img.streamHeaders;
    // NumberOfStreams (its high byte: 63,701 headers, the rows of the
    // tables read as headers after the real ones), Flags, the versions,
    // Reserved, "#~" and "#Strings" renamed, the size of "#Strings".
    for (uint32_t at :
         {h - 1, h - 3, h - 4, root + 4, root + 6, root + 9, h + 8, h + 9, h + 21, h + 22, h + 16, h + 17})
        b[at] ^= 0xFF;
    return b;
}

} // namespace hostile

// Every shape, by a name usable as a file name.
inline const std::vector<HostileImage>& HostileImages() {
    static const std::vector<HostileImage> images = {
        {"imports-overlapping", hostile::OverlappingImports},
        {"imports-in-other-data", hostile::ImportsInOtherData},
        {"delay-imports-overlapping", hostile::OverlappingDelayImports},
        {"sections-65535", hostile::ManySections},
        {"sections-declared", hostile::DeclaredSections},
        {"resources-tangle", hostile::ResourceTangle},
        {"exports-endless", hostile::EndlessExports},
        {"relocations-endless", hostile::EndlessRelocations},
        {"metadata-rows", hostile::EndlessMetadataRows},
        {"metadata-streams", hostile::ManyStreamHeaders},
        {"metadata-past-end", hostile::StreamsPastEnd},
        {"sections-relocations", hostile::ManySectionsRelocations},
        {"sections-imports", hostile::ManySectionsImports},
        {"bitmaps-shared", hostile::SharedBitmaps},
        {"icons-shared", hostile::SharedIcons},
        {"leaves-same-name", hostile::SameNamedLeaves},
        {"leaves-amplified", hostile::AmplifiedLeaves},
        {"names-long", hostile::LongResourceNames},
        {"set-many-types", hostile::ManyTypeSet},
        {"sections-shared-data", hostile::SharedRawData},
        {"headers-tiny", hostile::TinyOverlappingHeaders},
        {"dos-signature-zm", hostile::ZmSignature},
        {"dos-program-converted", hostile::ConvertedDosProgram},
        {"metadata-streams-garbage", hostile::GarbageStreamHeaders},
        {"metadata-version-length", hostile::EndlessVersionString},
        {"metadata-root-flipped", hostile::FlippedRoot},
        {"certificates-empty", signed_images::EmptyTable},
        {"certificates-7-bytes", signed_images::SevenByteTable},
        {"certificates-past-end", signed_images::TablePastTheEnd},
        {"pkcs7-unparsable", signed_images::UnparsablePkcs7},
        {"chain-loop", signed_images::ChainLoop},
        {"chain-1000", signed_images::ChainOfAThousand},
    };
    return images;
}

} // namespace vorlith::test
