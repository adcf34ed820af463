/*
 * Checks the engine's section-layout operations one at a time: image-size and header rebuilding,
 * adding and deleting sections and headers, relocation removal and realignment. Each test
 * describes an image as a sectiontest::Image, builds it into bytes, loads a copy into a PeFile,
 * runs the operation and reads header fields back through the field-description helpers. A
 * randomised test holds RebuildPeHeader's data placement against a plain reference of the same
 * rule. Tables of broken images and failure points require each operation either to succeed inside
 * the buffer or to fail with its reason, leaving the bytes and the modified flag as they were.
 */
#include "engine/Layout.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "support/SectionImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace vorlith;
using sectiontest::Image;
using sectiontest::Section;

namespace {

// A failed attach ends only this helper; the calling test keeps running.
void Load(PeFile& pe, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())));
}

// Snapshot of the whole buffer, length included, for comparing with the built image.
std::vector<uint8_t> Bytes(const PeFile& pe) {
    return {pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()};
}

// Unlike the first file's version, this one names the field and index in the failure message, so a
// failed read shows which header was asked for.
uint32_t Sect(const PeFile& pe, uint32_t k, FieldNameOf<SectionHeaderDesc> field) {
    uint64_t v = 0;
    EXPECT_TRUE(ReadArrayValue(pe, GetSectionTable(pe), k, SectionHeaderDesc, field, v))
        << field.str() << "[" << k << "]";
    return uint32_t(v);
}

// Reads a named optional-header field in the layout GetOptionalHeaderDesc gives for the loaded
// image and names the field on failure.
uint32_t Opt(const PeFile& pe, FieldNameIn<OptionalHeaderChoice> field) {
    uint64_t v = 0;
    EXPECT_TRUE(ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), field, v)) << field.str();
    return uint32_t(v);
}

// 0xDEAD stands in for an unreadable count; no expected count in these tests equals it, so an
// unreadable count fails the comparison.
uint16_t Count(const PeFile& pe) {
    return GetNumberOfSections(pe).value_or(0xDEAD);
}

// True when every byte of [p, p + n) is `b`.
bool Filled(const PeFile& pe, uint64_t p, uint64_t n, uint8_t b) {
    // A range outside the buffer gives false instead of being read.
    if (!pe.IsInBuffer(p, n)) return false;
    for (uint64_t i = 0; i < n; ++i)
        if (pe.GetBuffer()[p + i] != b) return false;
    return true;
}

// Runs each test for PE32 (false) and PE32+ (true).
class LayoutBothKinds : public ::testing::TestWithParam<bool> {};

// .a's VirtualSize 0x1001 at RVA 0x1000 rounds up to 0x2000 at the 0x1000 section alignment these
// numbers imply, so SizeOfImage becomes 0x3000 and the preset 0x9999 is replaced.
TEST_P(LayoutBothKinds, RebuildImageSizeFollowsTheLastSectionInTheTable) {
    Image im;
    im.pe64 = GetParam();
    im.sections = {{".a", 0x1001, 0x1000, 0x200, 0x400}};
    im.sizeOfImage = 0x9999;
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    ASSERT_TRUE(RebuildImageSize(pe));
    EXPECT_EQ(Opt(pe, "SizeOfImage"), 0x3000u);

    // The last header counts, not the highest address.
    im.sections = {{".hi", 0x100, 0x8000, 0x200, 0x400}, {".lo", 0x100, 0x2000, 0x200, 0x600}};
    Load(pe, sectiontest::Build(im));
    ASSERT_TRUE(RebuildImageSize(pe));
    EXPECT_EQ(Opt(pe, "SizeOfImage"), 0x3000u);

    // With no sections the size falls back to SizeOfHeaders as it stands, 0x400, without rounding
    // to the section alignment.
    im.sections.clear();
    im.sizeOfHeaders = 0x400;
    Load(pe, sectiontest::Build(im));
    ASSERT_TRUE(RebuildImageSize(pe));
    EXPECT_EQ(Opt(pe, "SizeOfImage"), 0x400u);
}

// Each section but the last gets VirtualSize = next RVA - own RVA: 0x2000 for .a, 0x1000 for .b;
// .c keeps 0x77, and SizeOfImage is 0x4000 plus 0x77 rounded up, 0x5000. .b's rebuilt range
// [0x3000, 0x4000) lies inside the 0x5000-byte file and touches no other section's data, so it
// gets pointer 0x3000 and size 0x1000. SizeOfHeaders ends at 0x400, where .a's data starts.
TEST_P(LayoutBothKinds, RebuildPeHeaderFillsSizesFromTheVirtualLayout) {
    Image im;
    im.pe64 = GetParam();
    im.sections = {
        {".a", 0x10, 0x1000, 0x200, 0x400},
        {".b", 0x10, 0x3000, 0x000, 0x000}, // no file data: gets its address, inside this file
        {".c", 0x77, 0x4000, 0x200, 0x600},
    };
    im.sizeOfHeaders = 0x200;
    im.fileSize = 0x5000;
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    ASSERT_TRUE(RebuildPeHeader(pe));
    EXPECT_EQ(Sect(pe, 0, "VirtualSize"), 0x2000u);
    EXPECT_EQ(Sect(pe, 1, "VirtualSize"), 0x1000u);
    EXPECT_EQ(Sect(pe, 2, "VirtualSize"), 0x77u);
    EXPECT_EQ(Sect(pe, 1, "PointerToRawData"), 0x3000u);
    EXPECT_EQ(Sect(pe, 1, "SizeOfRawData"), 0x1000u);
    EXPECT_EQ(Opt(pe, "SizeOfImage"), 0x5000u);
    EXPECT_EQ(Opt(pe, "SizeOfHeaders"), 0x400u);
}

TEST_P(LayoutBothKinds, RebuildPeHeaderNeverClaimsDataBehindTheEndOfTheFile) {
    // An ordinary file's uninitialised-data section: its virtual range lies far
    // behind the file's end, so it keeps having no file data.
    Image im;
    im.pe64 = GetParam();
    im.sections = {{".text", 0x100, 0x1000, 0x200, 0x400},
                   {".bss", 0x800, 0x2000, 0, 0},
                   {".x", 0x10, 0x3000, 0x200, 0x600}};
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    // .bss's VirtualSize becomes 0x3000 - 0x2000 = 0x1000, but [0x2000, 0x3000) lies past the end
    // of the file, so it gets no raw pointer or size.
    ASSERT_TRUE(RebuildPeHeader(pe));
    EXPECT_EQ(Sect(pe, 1, "PointerToRawData"), 0u);
    EXPECT_EQ(Sect(pe, 1, "SizeOfRawData"), 0u);
    EXPECT_EQ(Sect(pe, 1, "VirtualSize"), 0x1000u);
}

TEST_P(LayoutBothKinds, RebuildPeHeaderNeverGivesASectionAnotherSectionsData) {
    // Uninitialised data that a realignment gave a raw pointer (with raw size 0)
    // right where the next section's data starts; and one whose virtual address
    // falls on file data of another section.
    Image im;
    im.pe64 = GetParam();
    im.sections = {{".text", 0x100, 0x1000, 0x200, 0x400},
                   {".bss", 0x800, 0x2000, 0, 0x600},
                   {".idata", 0x100, 0x3000, 0x200, 0x600},
                   {".bss2", 0x100, 0x4000, 0, 0},
                   {".x", 0x100, 0x5000, 0x4000, 0x800}};
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    ASSERT_GE(pe.GetSize(), 0x4100u); // .bss2's virtual range lies inside .x's data
    ASSERT_TRUE(RebuildPeHeader(pe));
    // .bss has pointer 0x600 and size 0; 0x1000 bytes from 0x600 would cover .idata's [0x600,
    // 0x800), so it keeps size 0 and its pointer. .bss2's range [0x4000, 0x5000) lies inside .x's
    // data [0x800, 0x4800), so it gets no data.
    EXPECT_EQ(Sect(pe, 1, "SizeOfRawData"), 0u);
    EXPECT_EQ(Sect(pe, 1, "PointerToRawData"), 0x600u);
    EXPECT_EQ(Sect(pe, 3, "SizeOfRawData"), 0u);
    EXPECT_EQ(Sect(pe, 3, "PointerToRawData"), 0u);
}

// The new header's VirtualAddress equals SizeOfImage, 0x5000, and its PointerToRawData the file
// size, 0x800. Its characteristics are 0xC0000000 (readable and writable) and both sizes are 0.
// Neither SizeOfImage nor the file grows, since the section holds nothing yet.
TEST_P(LayoutBothKinds, AddSectionHeaderPlacesTheNewSectionBehindTheLast) {
    Image im;
    im.pe64 = GetParam();
    im.sections = {{".a", 0x100, 0x1000, 0x200, 0x400}, {".b", 0x100, 0x2000, 0x1F0, 0x600}};
    im.sizeOfImage = 0x5000;
    im.fileSize = 0x800;
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    ASSERT_TRUE(AddSectionHeader(pe));
    EXPECT_EQ(Count(pe), 3);
    EXPECT_EQ(Sect(pe, 2, "VirtualAddress"), 0x5000u);
    EXPECT_EQ(Sect(pe, 2, "PointerToRawData"), 0x800u);
    EXPECT_EQ(Sect(pe, 2, "Characteristics"), 0xC0000000u);
    EXPECT_EQ(Sect(pe, 2, "VirtualSize"), 0u);
    EXPECT_EQ(Sect(pe, 2, "SizeOfRawData"), 0u);
    EXPECT_EQ(Opt(pe, "SizeOfImage"), 0x5000u);
    EXPECT_EQ(pe.GetSize(), 0x800u);

    // With an empty table the first header gets RVA 0x1000 and file offset 0x400.
    im.sections.clear();
    Load(pe, sectiontest::Build(im));
    ASSERT_TRUE(AddSectionHeader(pe));
    EXPECT_EQ(Sect(pe, 0, "VirtualAddress"), 0x1000u);
    EXPECT_EQ(Sect(pe, 0, "PointerToRawData"), 0x400u);
}

TEST_P(LayoutBothKinds, AddingToAFullHeaderAreaMovesTheDataInsteadOfWritingOverIt) {
    // The header area ends right behind the table, where the first section's
    // data starts: a further header would land on that data.
    Image im = sectiontest::ThreeSections(GetParam());
    // 40 bytes per section header, three headers; SizeOfHeaders and .text's data both start at
    // this end.
    const uint32_t tableEnd = uint32_t(sectiontest::SectionTableOffset(im) + 40 * 3);
    im.sizeOfHeaders = tableEnd;
    im.sections[0].rawPointer = tableEnd;
    im.sections[1].rawPointer = 0x1800;
    // Both the header-only and the full add must grow the header area by one 0x200 block and move
    // every section's data up 0x200 with its fill intact, instead of putting the fourth header
    // over .text's first bytes.
    for (const bool withData : {false, true}) {
        PeFile pe;
        Load(pe, sectiontest::Build(im));
        ASSERT_TRUE(withData ? AddSection(pe, 0x100) : AddSectionHeader(pe)) << withData;
        EXPECT_EQ(Count(pe), 4);
        EXPECT_EQ(Opt(pe, "SizeOfHeaders"), tableEnd + 0x200);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(Sect(pe, k, "PointerToRawData"), im.sections[k].rawPointer + 0x200) << k;
            EXPECT_TRUE(
                Filled(pe, im.sections[k].rawPointer + 0x200, im.sections[k].rawSize, uint8_t(0x11 * (k + 1))))
                << k;
        }
    }
}

// 0x1234 bytes need 0x1400 in the file (rounded up to 0x200) and 0x2000 in memory (rounded up to
// 0x1000). The section goes to RVA 0x5000 behind .reloc and to file offset 0x1C00, so SizeOfImage
// becomes 0x7000 and the 0x10 overlay bytes of 0xEE move to 0x1C00 + 0x1400 = 0x3000.
TEST_P(LayoutBothKinds, AddSectionGrowsTheFileAndFillsTheSection) {
    Image im = sectiontest::ThreeSections(GetParam());
    im.fileSize = 0x1C10; // an overlay of 0x10 bytes behind the last section
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    ASSERT_TRUE(AddSection(pe, 0x1234));
    EXPECT_TRUE(pe.IsModified());
    EXPECT_EQ(Count(pe), 4);
    EXPECT_EQ(Sect(pe, 3, "SizeOfRawData"), 0x1400u);
    EXPECT_EQ(Sect(pe, 3, "VirtualSize"), 0x1234u);
    EXPECT_EQ(Sect(pe, 3, "PointerToRawData"), 0x1C00u);
    EXPECT_EQ(Sect(pe, 3, "VirtualAddress"), 0x5000u);
    EXPECT_EQ(Opt(pe, "SizeOfImage"), 0x7000u);
    EXPECT_TRUE(Filled(pe, 0x1A00, 0x200, 0x33)); // old data kept
    // The new section is empty and the overlay follows it.
    EXPECT_TRUE(Filled(pe, 0x1C00, 0x1400, 0));
    EXPECT_TRUE(Filled(pe, 0x3000, 0x10, 0xEE));
    EXPECT_EQ(pe.GetSize(), 0x3010u);

    // A second add of 0x30 bytes takes one 0x200 block at 0x3000: the given bytes, then zeros. The
    // overlay moves on to 0x3200 and the file to 0x3210.
    const std::vector<uint8_t> data(0x30, 0xAB);
    ASSERT_TRUE(AddSection(pe, uint32_t(data.size()), data.data()));
    const uint32_t at = Sect(pe, 4, "PointerToRawData");
    EXPECT_EQ(at, 0x3000u);
    EXPECT_TRUE(Filled(pe, at, 0x30, 0xAB));
    EXPECT_TRUE(Filled(pe, at + 0x30, 0x200 - 0x30, 0));
    EXPECT_TRUE(Filled(pe, 0x3200, 0x10, 0xEE));
    EXPECT_EQ(pe.GetSize(), 0x3210u);
}

// Each changed image must be refused with every byte unchanged: the last section's data running
// 0x200 or far past a 0x1C00-byte file, a FileAlignment that is not a power of two, or one above
// 64 KiB.
TEST_P(LayoutBothKinds, AddSectionRefusesWhatCannotLieInsideTheImage) {
    const std::vector<std::pair<const char*, std::function<void(Image&)>>> cases = {
        {"last section's data reaching past the end",
         [](Image& im) {
             im.sections[2].rawSize = 0x400;
             im.fileSize = 0x1C00;
         }},
        {"last section's data far past the end",
         [](Image& im) {
             im.sections[2].rawPointer = 0x7FFF0000;
             im.fileSize = 0x1C00;
         }},
        // Rounding to it would make a 7 KiB file 1.3 GiB (a fuzzer's find).
        {"FileAlignment no loader takes", [](Image& im) { im.fileAlignment = 0x28500000; }},
        {"FileAlignment over 64 KiB", [](Image& im) { im.fileAlignment = 0x20000; }},
    };
    for (const auto& [what, change] : cases) {
        Image im = sectiontest::ThreeSections(GetParam());
        change(im);
        const std::vector<uint8_t> before = sectiontest::Build(im);
        PeFile pe;
        Load(pe, before);
        const std::vector<uint8_t> data(0x100, 0x5A);
        EXPECT_FALSE(AddSection(pe, 0x100, data.data())) << what;
        EXPECT_EQ(Bytes(pe), before) << what;
    }
    // A size that would need an image of 4 GiB or more.
    const std::vector<uint8_t> before = sectiontest::Build(sectiontest::ThreeSections(GetParam()));
    PeFile pe;
    Load(pe, before);
    // 0xFFFFFFFF rounded up to the file alignment reaches 2^32 by itself.
    EXPECT_FALSE(AddSection(pe, 0xFFFFFFFF));
    EXPECT_EQ(Bytes(pe), before);
}

TEST_P(LayoutBothKinds, AddSectionBehindAFileCutShortInsideItsLastBlock) {
    // The file ends inside the last section's final block: the rounded file
    // size still holds the new section's data, behind a zero-filled gap.
    Image im = sectiontest::ThreeSections(GetParam());
    // 0x1B00 cuts .reloc's [0x1A00, 0x1C00) halfway, but rounded up to 0x200 it is 0x1C00 again,
    // so this image is accepted while the raw-size-0x400 case above is refused. The new data
    // starts at 0x1C00, and [0x1B00, 0x1C00) becomes zeros.
    im.fileSize = 0x1B00;
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    const std::vector<uint8_t> data(0x100, 0x5A);
    ASSERT_TRUE(AddSection(pe, 0x100, data.data()));
    EXPECT_EQ(Sect(pe, 3, "PointerToRawData"), 0x1C00u);
    EXPECT_EQ(pe.GetSize(), 0x1E00u);
    EXPECT_TRUE(Filled(pe, 0x1B00, 0x100, 0));
    EXPECT_TRUE(Filled(pe, 0x1C00, 0x100, 0x5A));
}

// Removing header 1 (.data) moves .reloc's header to index 1 and rebuilds .text's VirtualSize to
// 0x4000 - 0x1000. .data's bytes stay at 0x1800 and the file keeps its size. Index 2 no longer
// exists, so the second delete fails.
TEST_P(LayoutBothKinds, DeleteSectionHeaderKeepsTheData) {
    PeFile pe;
    Load(pe, sectiontest::Build(sectiontest::ThreeSections(GetParam())));
    const uint32_t size = pe.GetSize();
    ASSERT_TRUE(DeleteSectionHeader(pe, 1));
    EXPECT_EQ(Count(pe), 2);
    EXPECT_EQ(Sect(pe, 1, "VirtualAddress"), 0x4000u);
    EXPECT_EQ(Sect(pe, 1, "PointerToRawData"), 0x1A00u);
    EXPECT_EQ(Sect(pe, 0, "VirtualSize"), 0x3000u); // rebuilt: up to the next section
    EXPECT_EQ(pe.GetSize(), size);
    EXPECT_TRUE(Filled(pe, 0x1800, 0x200, 0x22));
    EXPECT_FALSE(DeleteSectionHeader(pe, 2));
}

// Deleting .text removes its 0x1400 file bytes: .data moves from 0x1800 to 0x400, .reloc from
// 0x1A00 to 0x600, and .bss, with no file data, keeps pointer 0.
TEST_P(LayoutBothKinds, DeleteSectionMovesLaterDataDown) {
    Image im = sectiontest::ThreeSections(GetParam());
    im.sections.insert(im.sections.begin() + 2, Section{".bss", 0x300, 0x3800, 0, 0, 0xC0000080});
    im.sections[1].virtualSize = 0x100;
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    const uint32_t size = pe.GetSize();
    ASSERT_TRUE(DeleteSection(pe, 0));
    EXPECT_EQ(pe.GetSize(), size - 0x1400);
    EXPECT_EQ(Count(pe), 3);
    EXPECT_EQ(Sect(pe, 0, "PointerToRawData"), 0x400u);
    EXPECT_TRUE(Filled(pe, 0x400, 0x200, 0x22));
    EXPECT_EQ(Sect(pe, 1, "PointerToRawData"), 0u); // no file data: untouched
    EXPECT_EQ(Sect(pe, 2, "PointerToRawData"), 0x600u);
    EXPECT_TRUE(Filled(pe, 0x600, 0x200, 0x44));
}

// Deleting the last section cuts the file at 0x1A00, where its data began, so the overlay behind
// it goes too. The freed third table slot, 80 bytes into the table, is zeroed, and SizeOfImage
// ends where .data ends, 0x3000 + 0x1000.
TEST_P(LayoutBothKinds, DeletingTheLastSectionCutsTheFileAtItsData) {
    Image im = sectiontest::ThreeSections(GetParam());
    im.fileSize = 0x2000; // with an overlay, which goes too
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    ASSERT_TRUE(DeleteSection(pe, 2));
    EXPECT_EQ(pe.GetSize(), 0x1A00u);
    EXPECT_EQ(Count(pe), 2);
    EXPECT_TRUE(Filled(pe, sectiontest::SectionTableOffset(im) + 80, 40, 0));
    EXPECT_EQ(Opt(pe, "SizeOfImage"), 0x3000u + 0x1000u);
}

// Directory 5 points at .reloc, the last section, so removal cuts the file at 0x1A00 and zeros
// both halves of the directory entry.
TEST_P(LayoutBothKinds, RemoveRelocSectionDeletesItAndClearsTheDirectory) {
    PeFile pe;
    Load(pe, sectiontest::Build(sectiontest::ThreeSections(GetParam())));
    ASSERT_TRUE(RemoveRelocSection(pe));
    EXPECT_EQ(Count(pe), 2);
    EXPECT_EQ(pe.GetSize(), 0x1A00u);
    // Starting at 1, the zero checks pass only if the reads stored values.
    uint64_t rva = 1, size = 1;
    ASSERT_TRUE(ReadValue(pe, GetDataDirectories(pe), DataDirectoriesDesc, "RelocationRva", rva));
    ASSERT_TRUE(ReadValue(pe, GetDataDirectories(pe), DataDirectoriesDesc, "RelocationSize", size));
    EXPECT_EQ(rva, 0u);
    EXPECT_EQ(size, 0u);
}

// A DLL (file characteristic 0x2000), a directory RVA of 0x4010 that is not a section's start, or
// an RVA of 0 each lead to refusal with the bytes unchanged.
TEST_P(LayoutBothKinds, RemoveRelocSectionRefusesAndChangesNothing) {
    const std::vector<std::pair<const char*, std::function<void(Image&)>>> cases = {
        {"a DLL", [](Image& im) { im.fileCharacteristics |= 0x2000; }},
        {"no section at the directory", [](Image& im) { im.directoryRva[5] = 0x4010; }},
        {"no relocation directory", [](Image& im) { im.directoryRva[5] = 0; }},
    };
    for (const auto& [what, change] : cases) {
        Image im = sectiontest::ThreeSections(GetParam());
        change(im);
        const std::vector<uint8_t> before = sectiontest::Build(im);
        PeFile pe;
        Load(pe, before);
        EXPECT_FALSE(RemoveRelocSection(pe)) << what;
        EXPECT_EQ(Bytes(pe), before) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe64, LayoutBothKinds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pe64" : "Pe32"; });

struct RealignCase {
    bool pe64;
    uint32_t alignment;
};

class Realign : public ::testing::TestWithParam<RealignCase> {};

TEST_P(Realign, MovesHeadersAndPlacesEverySectionAtTheNewAlignment) {
    const auto [pe64, a] = GetParam();
    Image im = sectiontest::ThreeSections(pe64);
    im.lfanew = 0xC0;                   // behind a DOS stub
    im.sections[1].virtualSize = 0x280; // raw data shorter than the section: kept as it is
    im.fileSize = 0x1C40;               // an overlay, dropped
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    ASSERT_TRUE(RealignFile(pe, a));
    EXPECT_TRUE(pe.IsModified());
    // The NT headers move from 0xC0 to 0x40, and the PE signature is read back at the new place.
    EXPECT_EQ(GetNtHeaders(pe), 0x40u);
    uint32_t sig = 0;
    ASSERT_TRUE(pe.ReadU32(0x40, sig));
    EXPECT_EQ(sig, 0x4550u);
    EXPECT_EQ(Opt(pe, "FileAlignment"), a);
    // 0x40, plus 24 bytes of signature and file header, the optional header and three 40-byte
    // section headers, rounded up to the new alignment.
    const uint32_t headers = AlignUp(0x40 + 24 + sectiontest::OptionalHeaderSize(pe64) + 3 * 40, a);
    EXPECT_EQ(Opt(pe, "SizeOfHeaders"), headers);
    EXPECT_EQ(Count(pe), 3);

    // The expected sizes are 0x1234 and 0x50 rounded up to the alignment (0x1400 or 0x2000 for
    // .text at 512 or 4096). .data keeps its 0x200 raw bytes, which fall short of its 0x280-byte
    // VirtualSize.
    const uint32_t expectRaw[3] = {AlignUp(0x1234, a), 0x200, AlignUp(0x50, a)};
    uint32_t pos = headers;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t ptr = Sect(pe, k, "PointerToRawData");
        EXPECT_EQ(ptr, pos) << k;
        EXPECT_EQ(ptr % a, 0u) << k;
        EXPECT_EQ(Sect(pe, k, "SizeOfRawData"), expectRaw[k]) << k;
        const uint32_t oldRaw = im.sections[k].rawSize;
        // Only min(old raw size, new raw size) bytes carry the fill. At 4096, .text's 0x1400 old
        // bytes are followed by 0xC00 zero bytes up to 0x2000.
        const uint32_t copied = std::min(oldRaw, expectRaw[k]);
        EXPECT_TRUE(Filled(pe, ptr, copied, uint8_t(0x11 * (k + 1)))) << k;
        EXPECT_TRUE(Filled(pe, ptr + copied, expectRaw[k] - copied, 0)) << k;
        // Each section must start at the aligned end of the one before, packing the data in table
        // order behind the headers.
        pos = AlignUp(ptr + expectRaw[k], a);
    }
    // The file ends at the last section's data, so the 0x40-byte overlay is gone.
    EXPECT_EQ(pe.GetSize(), Sect(pe, 2, "PointerToRawData") + expectRaw[2]);
}

// Four alignments for PE32 and two for PE32+, named like Pe32_2048.
INSTANTIATE_TEST_SUITE_P(Alignments, Realign,
                         ::testing::Values(RealignCase{false, 512}, RealignCase{false, 1024},
                                           RealignCase{false, 2048}, RealignCase{false, 4096},
                                           RealignCase{true, 512}, RealignCase{true, 4096}),
                         [](const auto& info) {
                             return std::string(info.param.pe64 ? "Pe64_" : "Pe32_") +
                                    std::to_string(info.param.alignment);
                         });

// Each section declares 0x200 raw bytes at 0x200 steps. At 4096 each needs a whole 0x1000 block:
// 60 × (0x1000 - 0x200) = 0x34800 bytes more, above the 0x30000 checked. Section 59 lands at
// 0x1000 + 59 × 0x1000 behind the 0x1000-byte header area.
TEST(RealignFile, GrowsBeyondAnyFixedHeadroom) {
    // Sixty sections of one byte each grow by almost 4096 bytes apiece.
    Image im;
    im.sizeOfHeaders = 0x1000;
    for (uint32_t k = 0; k < 60; ++k)
        im.sections.push_back({"s", 1, 0x1000 * (k + 1), 0x200, 0x1000 + 0x200 * k});
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    const uint32_t before = pe.GetSize();
    ASSERT_TRUE(RealignFile(pe, 4096));
    EXPECT_GT(pe.GetSize(), before + 0x30000);
    EXPECT_EQ(Sect(pe, 59, "PointerToRawData"), 0x1000u + 59 * 0x1000);
    EXPECT_TRUE(Filled(pe, Sect(pe, 59, "PointerToRawData"), 1, uint8_t(0x11 * 60)));
}

// All 1000 headers declare [0xA000, 0xC000). Realignment keeps one shared copy, so the file does
// not grow; section "t" follows it directly at shared + 0x2000.
TEST(RealignFile, SectionsDeclaringTheSameBytesShareOneCopy) {
    // A thousand headers over one block of data: the file stays its size.
    Image im;
    im.sizeOfHeaders = 0xA000;
    for (uint32_t k = 0; k < 1000; ++k)
        im.sections.push_back({"s", 0x2000, 0x2000 * (k + 1), 0x2000, 0xA000});
    im.sections.push_back({"t", 0x200, 0x2000 * 1001, 0x200, 0xC000});
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    const uint32_t before = pe.GetSize();
    ASSERT_TRUE(RealignFile(pe, 0x200));
    EXPECT_LE(pe.GetSize(), before);
    const uint32_t shared = Sect(pe, 0, "PointerToRawData");
    for (uint32_t k = 1; k < 1000; ++k)
        ASSERT_EQ(Sect(pe, k, "PointerToRawData"), shared) << k;
    EXPECT_EQ(shared % 0x200, 0u);
    // The block as the last section to fill it wrote it, then the other section.
    EXPECT_TRUE(Filled(pe, shared, 0x2000, uint8_t(0x11 * 1000)));
    EXPECT_EQ(Sect(pe, 1000, "PointerToRawData"), shared + 0x2000);
    EXPECT_TRUE(Filled(pe, shared + 0x2000, 0x200, uint8_t(0x11 * 1001)));
}

// Ten 0x2000-byte copies make 81920 bytes; the refusal compares this with four times the file's
// size and gives both numbers, and the image stays as built.
TEST(RealignFile, OverlapsThatWouldMultiplyTheFileAreRefused) {
    // Ten sections, each starting 512 bytes after the last, 8 KiB long: a
    // copy each would be six times the file.
    Image im;
    for (uint32_t k = 0; k < 10; ++k)
        im.sections.push_back({"s", 0x2000, 0x2000 * (k + 1), 0x2000, 0x400 + 0x200 * k});
    const std::vector<uint8_t> bytes = sectiontest::Build(im);
    PeFile pe;
    Load(pe, bytes);
    const Status st = RealignFile(pe, 0x200);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message(),
              "the sections' data overlap: the realigned image would hold 81920 bytes of section "
              "data, more than 4 times the file's " +
                  std::to_string(bytes.size()));
    EXPECT_EQ(Bytes(pe), bytes);
    EXPECT_FALSE(pe.IsModified());
    // Two of them overlapping are copied each, as ever.
    im.sections.resize(2);
    PeFile two;
    Load(two, sectiontest::Build(im));
    ASSERT_TRUE(RealignFile(two, 0x200));
    EXPECT_EQ(Sect(two, 1, "PointerToRawData"), Sect(two, 0, "PointerToRawData") + 0x2000);
}

// RebuildPeHeader gives a section data from its virtual layout only where
// no other section holds it: the rule as first written, section against
// section, to hold the quicker look-up against.
struct Planned {
    // One section's VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData.
    uint32_t vs, va, raw, ptr;
};

// Two passes. First, each section but the last gets VirtualSize = next RVA - own RVA, when the
// next RVA is not lower. Then a section missing a pointer or a size takes its RVA and VirtualSize
// in their place, but only if that range ends inside the file and overlaps no other section's
// data. isFree reads `next`, so data granted to an earlier section blocks a later one.
std::vector<Planned> ReferenceRebuild(std::vector<Planned> s, uint64_t fileSize) {
    std::vector<Planned> next = s;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i + 1].va >= s[i].va) next[i].vs = s[i + 1].va - s[i].va;
    auto isFree = [&](size_t self, uint64_t from, uint64_t to) {
        if (to > fileSize) return false;
        for (size_t j = 0; j < next.size(); ++j) {
            const Planned& o = next[j];
            // A section without a pointer or without a size holds no data and blocks nothing.
            if (j == self || o.ptr == 0 || o.raw == 0) continue;
            // Half-open ranges, so [0x400, 0x600) and one starting at 0x600 do not overlap.
            if (from < uint64_t(o.ptr) + o.raw && o.ptr < to) return false;
        }
        return true;
    };
    for (size_t i = 0; i < next.size(); ++i) {
        Planned& r = next[i];
        const uint32_t ptr = r.ptr ? r.ptr : r.va;
        const uint32_t raw = r.raw ? r.raw : r.vs;
        // Sections that already had both a pointer and a size are left as they are.
        if ((ptr != r.ptr || raw != r.raw) && isFree(i, ptr, uint64_t(ptr) + raw)) {
            r.ptr = ptr;
            r.raw = raw;
        }
    }
    return next;
}

// Seed 5 makes every run draw the same 300 tables. Values come from small sets, with 0 listed
// twice for sizes and pointers, so missing data, equal addresses and overlaps come up often. The
// reference gets pe.GetSize(), the loaded file's real size.
TEST(RebuildPeHeader, GivesDataWhereTheSectionByPairsRuleDoes) {
    std::mt19937 rng(5);
    auto pick = [&](std::initializer_list<uint32_t> values) {
        // Picks one listed value, with rng() taken modulo the count.
        return *(values.begin() + rng() % values.size());
    };
    int rebuilt = 0;
    for (int round = 0; round < 300; ++round) {
        Image im;
        im.sizeOfHeaders = 0x200;
        im.fileSize = pick({0x1000, 0x3000, 0x6000});
        const uint32_t n = 1 + rng() % 12;
        std::vector<Planned> table;
        for (uint32_t k = 0; k < n; ++k) {
            const Planned p{pick({0, 0x100, 0x800, 0x1000, 0x1800}),
                            pick({0x400, 0x800, 0x1000, 0x1800, 0x2000, 0x2400}),
                            pick({0, 0, 0x200, 0x400, 0x1000}), pick({0, 0, 0x400, 0x800, 0x1000, 0x1400})};
            table.push_back(p);
            im.sections.push_back({"r", p.vs, p.va, p.raw, p.ptr});
        }
        PeFile pe;
        Load(pe, sectiontest::Build(im));
        // Images RebuildPeHeader refuses are skipped; only rebuilt ones are compared.
        if (!RebuildPeHeader(pe)) continue;
        ++rebuilt;
        const std::vector<Planned> expected = ReferenceRebuild(table, pe.GetSize());
        for (uint32_t k = 0; k < n; ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + ", section " + std::to_string(k));
            EXPECT_EQ(Sect(pe, k, "VirtualSize"), expected[k].vs);
            EXPECT_EQ(Sect(pe, k, "PointerToRawData"), expected[k].ptr);
            EXPECT_EQ(Sect(pe, k, "SizeOfRawData"), expected[k].raw);
        }
    }
    // Guarantees the comparison ran on most rounds instead of passing because nearly every table
    // was refused.
    EXPECT_GT(rebuilt, 200);
}

// Broken images: every operation either stays inside the buffer and succeeds,
// or fails and leaves every byte as it was.
struct BadImage {
    const char* name;
    std::function<void(Image&)> change;
};

// Each case breaks one thing in ThreeSections: a 0xFFFF count whose table runs past the file, a
// FileAlignment of 0, a file cut 60 bytes into the table, pointers and sizes far past a
// 0x1C00-byte file, .reloc's data at offset 0x10 inside the headers, and an optional header of
// 0x60 bytes.
const BadImage kBadImages[] = {
    {"SectionCount0xFFFF", [](Image& im) { im.numberOfSections = 0xFFFF; }},
    {"FileAlignment0", [](Image& im) { im.fileAlignment = 0; }},
    {"TablePastTheEnd", [](Image& im) { im.fileSize = sectiontest::SectionTableOffset(im) + 60; }},
    {"SectionsPastTheEnd",
     [](Image& im) {
         im.sections[1].rawPointer = 0x7FFFFF00;
         im.sections[2].rawSize = 0xFFFFF000;
         im.fileSize = 0x1C00;
     }},
    {"SectionInsideTheHeaders", [](Image& im) { im.sections[2].rawPointer = 0x10; }},
    {"OptionalHeaderTooShort", [](Image& im) { im.optionalHeaderSize = 0x60; }},
};

struct Operation {
    const char* name;
    std::function<Status(PeFile&)> run;
};

// Fixed arguments, including an index past the table (9) and an import add of one DLL with one
// function.
const Operation kOperations[] = {
    {"RebuildImageSize", [](PeFile& pe) { return RebuildImageSize(pe); }},
    {"RebuildPeHeader", [](PeFile& pe) { return RebuildPeHeader(pe); }},
    {"Realign", [](PeFile& pe) { return RealignFile(pe, 0x1000); }},
    {"AddSectionHeader", [](PeFile& pe) { return AddSectionHeader(pe); }},
    {"AddSection", [](PeFile& pe) { return AddSection(pe, 0x300); }},
    {"DeleteSectionHeader0", [](PeFile& pe) { return DeleteSectionHeader(pe, 0); }},
    {"DeleteSection0", [](PeFile& pe) { return DeleteSection(pe, 0); }},
    {"DeleteSection2", [](PeFile& pe) { return DeleteSection(pe, 2); }},
    {"DeleteSection9", [](PeFile& pe) { return DeleteSection(pe, 9); }},
    {"RemoveReloc", [](PeFile& pe) { return RemoveRelocSection(pe); }},
    {"ResizeSection1", [](PeFile& pe) { return ResizeSection(pe, 1, 0x800, {}); }},
    {"ResizeSection0InMemory", [](PeFile& pe) { return ResizeSection(pe, 0, 0x1400, 0x1800); }},
    {"AddImports", [](PeFile& pe) { return AddImports(pe, {{"a.dll", {{"f"}}}}); }},
};

class BadInput : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Every broken image meets every operation, 6 × 13 runs. A failure must leave every byte and the
// modified flag as loaded and carry a non-empty reason. A success must leave the image attached
// with a readable section count.
TEST_P(BadInput, WorksInsideTheBufferOrChangesNothing) {
    const BadImage& bad = kBadImages[std::get<0>(GetParam())];
    const Operation& op = kOperations[std::get<1>(GetParam())];
    Image im = sectiontest::ThreeSections();
    bad.change(im);
    const std::vector<uint8_t> before = sectiontest::Build(im);
    PeFile pe;
    Load(pe, before);
    const Status status = op.run(pe);
    if (!status) {
        EXPECT_EQ(Bytes(pe), before);
        EXPECT_FALSE(pe.IsModified());
        EXPECT_FALSE(status.message().empty());
        return;
    }
    // On success the headers are still readable and the count is sane.
    ASSERT_TRUE(pe.IsAttached());
    EXPECT_TRUE(GetNumberOfSections(pe).has_value());
}

INSTANTIATE_TEST_SUITE_P(Layout, BadInput,
                         ::testing::Combine(::testing::Range(0, int(std::size(kBadImages))),
                                            ::testing::Range(0, int(std::size(kOperations)))),
                         [](const auto& info) {
                             return std::string(kBadImages[std::get<0>(info.param)].name) + "_" +
                                    kOperations[std::get<1>(info.param)].name;
                         });

// Stricter than the combined test: with a count of 0xFFFF, every operation must fail, not merely
// stay inside the buffer.
TEST(BadInput, CountOf0xFFFFFailsEveryTableOperation) {
    Image im = sectiontest::ThreeSections();
    im.numberOfSections = 0xFFFF;
    const std::vector<uint8_t> before = sectiontest::Build(im);
    for (const Operation& op : kOperations) {
        PeFile pe;
        Load(pe, before);
        EXPECT_FALSE(op.run(pe)) << op.name;
    }
}

// Every failure point of every operation: the reason it gives, and not one
// byte of the image (nor the modified flag) changed.
struct FailureCase {
    const char* name;
    std::function<void(Image&)> change;
    std::function<Status(PeFile&)> run;
    const char* reason;
};

// Section 2 at the top of the address space: a table that ends with it
// gives an image size of 4 GiB or more.
// The table fills the header area, and the first section follows the
// headers in memory as closely as in the file.
void HeadersFullBeforeTheFirstSection(Image& im) {
    // The header area ends at the table's end, and with section alignment 0x200 the first section
    // at RVA 0x200 sits right behind it in memory, so any larger header area would reach into it.
    im.sizeOfHeaders = uint32_t(sectiontest::SectionTableOffset(im) + 3 * 40);
    im.sectionAlignment = 0x200;
    im.sections[0].virtualAddress = 0x200;
}

void LastSectionAtTheTop(Image& im) {
    // 0xFFFFF000 + 0x2000 passes 2^32, while SizeOfImage still reads 0x5000 until a rebuild.
    im.sections[2].virtualAddress = 0xFFFFF000;
    im.sections[2].virtualSize = 0x2000;
    im.sizeOfImage = 0x5000;
}

// The file cut `bytes` behind the start of the optional header.
void CutInOptionalHeader(Image& im, uint32_t bytes) {
    // 24 is the 4-byte signature plus the 20-byte file header, so `bytes` counts into the optional
    // header.
    im.fileSize = im.lfanew + 24 + bytes;
}

// NumberOfSections sits at lfanew + 6 and Characteristics at lfanew + 22, so files cut at +6 or
// +20 lack them. In the optional header of both kinds, SizeOfImage fills bytes 56..60,
// SizeOfHeaders 60..64 and FileAlignment 36..40. A cut at 62 splits SizeOfHeaders, one at 60 keeps
// only SizeOfImage, and one at 30 ends before FileAlignment.
const FailureCase kFailures[] = {
    // RebuildImageSize
    {"ImageSize_NoCount", [](Image& im) { im.fileSize = im.lfanew + 6; },
     [](PeFile& pe) { return RebuildImageSize(pe); }, "\"NumberOfSections\" lies outside the file"},
    {"ImageSize_LastHeaderOutside", [](Image& im) { im.numberOfSections = 0xFFFF; },
     [](PeFile& pe) { return RebuildImageSize(pe); }, "the last section header lies outside the file"},
    {"ImageSize_NoSizeOfHeaders",
     [](Image& im) {
         // Without sections, RebuildImageSize needs SizeOfHeaders, which the cut at 62 leaves half
         // outside.
         im.sections.clear();
         CutInOptionalHeader(im, 62);
     },
     [](PeFile& pe) { return RebuildImageSize(pe); }, "\"SizeOfHeaders\" lies outside the file"},
    {"ImageSize_4GiB", LastSectionAtTheTop, [](PeFile& pe) { return RebuildImageSize(pe); },
     "the image size would be 4 GiB or more"},
    {"ImageSize_NoSizeOfImage",
     [](Image& im) {
         // No optional header to speak of: one section header right behind
         // the file header, and the file ends with it.
         im.optionalHeaderSize = 0;
         // With an optional-header size of 0, the table starts right behind the file header. One
         // header with no file data lets the file end at the table's end, so SizeOfImage's place
         // lies beyond it.
         im.sections.resize(1);
         im.sections[0].rawPointer = 0;
         im.sections[0].rawSize = 0;
         im.fileSize = int64_t(sectiontest::SectionTableOffset(im)) + 40;
     },
     [](PeFile& pe) { return RebuildImageSize(pe); }, "\"SizeOfImage\" lies outside the file"},
    // RebuildPeHeader
    {"PeHeader_NoCount", [](Image& im) { im.fileSize = im.lfanew + 6; },
     [](PeFile& pe) { return RebuildPeHeader(pe); }, "\"NumberOfSections\" lies outside the file"},
    {"PeHeader_TablePastTheEnd", [](Image& im) { im.numberOfSections = 0xFFFF; },
     [](PeFile& pe) { return RebuildPeHeader(pe); }, "the section table runs past the end of the file"},
    {"PeHeader_NoSizeOfImage",
     [](Image& im) {
         im.optionalHeaderSize = 0;
         im.sections.resize(1);
         im.sections[0].rawPointer = 0;
         im.sections[0].rawSize = 0;
         im.fileSize = int64_t(sectiontest::SectionTableOffset(im)) + 40;
     },
     [](PeFile& pe) { return RebuildPeHeader(pe); }, "\"SizeOfImage\" lies outside the file"},
    {"PeHeader_4GiB", LastSectionAtTheTop, [](PeFile& pe) { return RebuildPeHeader(pe); },
     "the image size would be 4 GiB or more"},
    {"PeHeader_NoSizeOfHeaders",
     [](Image& im) {
         // The file ends between "SizeOfImage" and "SizeOfHeaders", with a
         // one-section table inside a short optional header.
         im.optionalHeaderSize = 20;
         // With a 20-byte optional header the table starts 20 bytes in, so this one 40-byte header
         // ends exactly at the 60-byte cut, right before SizeOfHeaders.
         im.sections = {{".a", 0x10, 0x1000, 0x10, 0x10}};
         CutInOptionalHeader(im, 60);
     },
     [](PeFile& pe) { return RebuildPeHeader(pe); }, "\"SizeOfHeaders\" lies outside the file"},
    // RealignFile
    {"Realign_Alignment0", [](Image&) {}, [](PeFile& pe) { return RealignFile(pe, 0); },
     "the file alignment must not be 0"},
    {"Realign_TablePastTheEnd", [](Image& im) { im.numberOfSections = 0xFFFF; },
     [](PeFile& pe) { return RealignFile(pe, 0x200); }, "the section table runs past the end of the file"},
    {"Realign_DataOutside",
     [](Image& im) {
         // .data's pointer 0x7FFFFF00 lies far beyond the 0x1C00-byte file.
         im.sections[1].rawPointer = 0x7FFFFF00;
         im.fileSize = 0x1C00;
     },
     [](PeFile& pe) { return RealignFile(pe, 0x200); }, "the data of section 1 lies outside the file"},
    {"Realign_DataPastTheEnd",
     [](Image& im) {
         // .text's 0x10000 raw bytes from 0x400 run past 0x1C00.
         im.sections[0].virtualSize = 0x10000;
         im.sections[0].rawSize = 0x10000;
         im.fileSize = 0x1C00;
     },
     [](PeFile& pe) { return RealignFile(pe, 0x200); },
     "the data of section 0 runs past the end of the file"},
    {"Realign_4GiB",
     [](Image& im) {
         // 0xFFFFF001 rounded up to 0x1000 reaches 2^32 by itself.
         im.sections[2].virtualSize = 0xFFFFF001;
         im.sections[2].rawSize = 0xFFFFF001;
         im.fileSize = 0x1C00;
     },
     [](PeFile& pe) { return RealignFile(pe, 0x1000); }, "the realigned image would be 4 GiB or larger"},
    {"Realign_NoFileAlignment",
     [](Image& im) {
         // Realigned to 1 byte, headers without an optional header end
         // before "FileAlignment".
         im.optionalHeaderSize = 0;
         im.sections.clear();
     },
     [](PeFile& pe) { return RealignFile(pe, 1); }, "\"FileAlignment\" lies outside the file"},
    // AddSectionHeader
    {"AddHeader_TablePastTheEnd", [](Image& im) { im.numberOfSections = 0xFFFF; },
     [](PeFile& pe) { return AddSectionHeader(pe); }, "the section table runs past the end of the file"},
    {"AddHeader_TableFull",
     [](Image& im) {
         im.sections.clear();
         im.numberOfSections = 0xFFFF;
         // The file is long enough for 0xFFFF zeroed headers, so the table can be read but already
         // holds the most a 16-bit count allows.
         im.fileSize = int64_t(sectiontest::SectionTableOffset(im)) + 0xFFFF * 40;
     },
     [](PeFile& pe) { return AddSectionHeader(pe); }, "the section table already holds 65535 sections"},
    {"AddHeader_NoFileAlignment",
     [](Image& im) {
         im.optionalHeaderSize = 0;
         im.sections.clear();
         CutInOptionalHeader(im, 30);
     },
     [](PeFile& pe) { return AddSectionHeader(pe); }, "\"FileAlignment\" lies outside the file"},
    {"AddHeader_NoRoomInMemory", HeadersFullBeforeTheFirstSection, [](PeFile& pe) { return AddSectionHeader(pe); },
     "the first section's RVA (0x200) leaves no room in memory for a larger header area"},
    {"AddHeader_OverData",
     [](Image& im) {
         // .text's data starts 8 bytes behind the table's end, where a 40-byte fourth header would
         // overlap it.
         im.sections[0].rawPointer = uint32_t(sectiontest::SectionTableOffset(im) + 3 * 40 + 8);
     },
     [](PeFile& pe) { return AddSectionHeader(pe); },
     "another section header would overwrite the data of section 0"},
    {"AddHeader_Beyond4GiB", [](Image& im) { im.sizeOfImage = 0xFFFFFFF0; },
     [](PeFile& pe) { return AddSectionHeader(pe); }, "the new section would lie beyond 4 GiB"},
    // AddSection
    {"AddSection_NoRoomInMemory", HeadersFullBeforeTheFirstSection, [](PeFile& pe) { return AddSection(pe, 0x100); },
     "the first section's RVA (0x200) leaves no room in memory for a larger header area"},
    {"AddSection_LastDataPastTheEnd",
     [](Image& im) {
         // .reloc's 0x400 bytes from 0x1A00 end at 0x1E00, past the 0x1C00-byte file.
         im.sections[2].rawSize = 0x400;
         im.fileSize = 0x1C00;
     },
     [](PeFile& pe) { return AddSection(pe, 0x100); },
     "the last section's data reaches past the end of the file"},
    {"AddSection_4GiBFile", [](Image&) {}, [](PeFile& pe) { return AddSection(pe, 0xFFFFFFFF); },
     "the new image would be 4 GiB or larger"},
    {"AddSection_4GiBImage", [](Image& im) { im.sizeOfImage = 0xFFFF0000; },
     [](PeFile& pe) { return AddSection(pe, 0x10000); }, "the image size would be 4 GiB or more"},
    // DeleteSectionHeader
    {"DeleteHeader_NoSuchSection", [](Image&) {}, [](PeFile& pe) { return DeleteSectionHeader(pe, 3); },
     "there is no section 3"},
    {"DeleteHeader_TablePastTheEnd", [](Image& im) { im.numberOfSections = 0xFFFF; },
     [](PeFile& pe) { return DeleteSectionHeader(pe, 0); },
     "the section table runs past the end of the file"},
    {"DeleteHeader_Rebuild4GiB", LastSectionAtTheTop, [](PeFile& pe) { return DeleteSectionHeader(pe, 0); },
     "the image size would be 4 GiB or more"},
    // DeleteSection
    {"Delete_NoSuchSection", [](Image&) {}, [](PeFile& pe) { return DeleteSection(pe, 9); },
     "there is no section 9"},
    {"Delete_TablePastTheEnd", [](Image& im) { im.numberOfSections = 0xFFFF; },
     [](PeFile& pe) { return DeleteSection(pe, 0); }, "the section table runs past the end of the file"},
    {"Delete_LastInsideTheHeaders", [](Image& im) { im.sections[2].rawPointer = 0x10; },
     [](PeFile& pe) { return DeleteSection(pe, 2); }, "the data of section 2 starts inside the headers"},
    {"Delete_DataPastTheEnd",
     [](Image& im) {
         // .text's 0x10000 raw bytes from 0x400 run past the 0x1C00-byte file.
         im.sections[0].rawSize = 0x10000;
         im.fileSize = 0x1C00;
     },
     [](PeFile& pe) { return DeleteSection(pe, 0); }, "the data of section 0 runs past the end of the file"},
    {"Delete_InsideTheHeaders", [](Image& im) { im.sections[0].rawPointer = 0x10; },
     [](PeFile& pe) { return DeleteSection(pe, 0); }, "the data of section 0 starts inside the headers"},
    {"Delete_Rebuild4GiB", LastSectionAtTheTop, [](PeFile& pe) { return DeleteSection(pe, 0); },
     "the image size would be 4 GiB or more"},
    // RemoveRelocSection
    {"Reloc_NoCharacteristics", [](Image& im) { im.fileSize = im.lfanew + 20; },
     [](PeFile& pe) { return RemoveRelocSection(pe); }, "\"Characteristics\" lies outside the file"},
    {"Reloc_Dll", [](Image& im) { im.fileCharacteristics |= 0x2000; },
     [](PeFile& pe) { return RemoveRelocSection(pe); }, "the image is a DLL, which keeps its relocations"},
    {"Reloc_ShortOptionalHeader", [](Image& im) { im.optionalHeaderSize = 0x60; },
     [](PeFile& pe) { return RemoveRelocSection(pe); },
     "the optional header is too short to hold the relocation directory"},
    {"Reloc_DirectoryOutside", [](Image& im) { CutInOptionalHeader(im, 100); },
     [](PeFile& pe) { return RemoveRelocSection(pe); }, "the relocation directory lies outside the file"},
    {"Reloc_NoDirectory", [](Image& im) { im.directoryRva[5] = 0; },
     [](PeFile& pe) { return RemoveRelocSection(pe); }, "the image has no relocation directory"},
    {"Reloc_TablePastTheEnd", [](Image& im) { im.numberOfSections = 0xFFFF; },
     [](PeFile& pe) { return RemoveRelocSection(pe); }, "the section table runs past the end of the file"},
    {"Reloc_NoSectionAtTheDirectory", [](Image& im) { im.directoryRva[5] = 0x4010; },
     [](PeFile& pe) { return RemoveRelocSection(pe); }, "no section starts at the relocation directory"},
    {"Reloc_DeleteFails", [](Image& im) { im.sections[2].rawPointer = 0x10; },
     [](PeFile& pe) { return RemoveRelocSection(pe); }, "the data of section 2 starts inside the headers"},
    {"Reloc_Rebuild4GiB",
     [](Image& im) {
         // The directory is moved into section 0, so the removal deletes .text, and the following
         // image-size rebuild meets the section at the top of the address space.
         LastSectionAtTheTop(im);
         im.directoryRva[5] = 0x1000; // the relocations in section 0
     },
     [](PeFile& pe) { return RemoveRelocSection(pe); }, "the image size would be 4 GiB or more"},
};

class FailurePoint : public ::testing::TestWithParam<std::tuple<bool, int>> {};

// Every failure row runs for both kinds and must give its exact reason, keep the image attached
// and leave bytes and modified flag as built.
TEST_P(FailurePoint, GivesTheReasonAndChangesNothing) {
    const auto [pe64, index] = GetParam();
    const FailureCase& c = kFailures[index];
    Image im = sectiontest::ThreeSections(pe64);
    c.change(im);
    const std::vector<uint8_t> before = sectiontest::Build(im);
    PeFile pe;
    Load(pe, before);
    const Status status = c.run(pe);
    EXPECT_FALSE(status);
    EXPECT_EQ(status.message(), c.reason);
    ASSERT_TRUE(pe.IsAttached());
    EXPECT_EQ(Bytes(pe), before);
    EXPECT_FALSE(pe.IsModified());
}

INSTANTIATE_TEST_SUITE_P(Layout, FailurePoint,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Range(0, int(std::size(kFailures)))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Pe64_" : "Pe32_") +
                                    kFailures[std::get<1>(info.param)].name;
                         });

// A default Status is success with an empty message, Status::Failed carries its text and converts
// to false, and Status::Ok() converts to true.
TEST(Status, CarriesTheReasonOfAFailure) {
    const Status ok;
    EXPECT_TRUE(ok);
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.message(), "");
    const Status failed = Status::Failed("the header area has no room for another section header");
    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "the header area has no room for another section header");
    EXPECT_TRUE(Status::Ok());
}

// Data starting at 0x10 lies inside the headers, so the file can neither be cut at it nor have
// later data moved down over the headers; deleting the section fails whether it is last or first.
TEST(BadInput, SectionInsideTheHeadersIsNeverCutOrMovedOverThem) {
    Image im = sectiontest::ThreeSections();
    im.sections[2].rawPointer = 0x10;
    PeFile pe;
    Load(pe, sectiontest::Build(im));
    EXPECT_FALSE(DeleteSection(pe, 2));
    im = sectiontest::ThreeSections();
    im.sections[0].rawPointer = 0x10;
    Load(pe, sectiontest::Build(im));
    EXPECT_FALSE(DeleteSection(pe, 0));
}

} // namespace
