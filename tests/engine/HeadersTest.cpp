// Header positions, the PE32/PE32+ switch, address translation and directories.
#include "engine/Headers.h"
#include "engine/Fields.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

using namespace vorlith;
using vorlith::test::ImageBuilder;

namespace {

// Hands the bytes to a PeFile through ImageBuffer::Copy and returns Attach's result, so each test
// can ASSERT on it before reading.
bool AttachBytes(PeFile& pe, const std::vector<uint8_t>& bytes) {
    return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
}

TEST(Headers, PositionsFollowLfanewAndSizeOfOptionalHeader) {
    ImageBuilder b = ImageBuilder::Minimal();
    // With e_lfanew 0x80, the 4-byte signature puts the file header at 0x84. The 20-byte file
    // header puts the optional header at 0x98. The section table then lies SizeOfOptionalHeader
    // (0xE0) further on, at 0x178, and the directories follow the PE32 fixed part at 0x98 + 96.
    b.setLfanew(0x80).fileHeader("SizeOfOptionalHeader", 0xE0);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    EXPECT_EQ(GetNtHeaders(pe), 0x80u);
    EXPECT_EQ(GetFileHeader(pe), 0x84u);
    EXPECT_EQ(GetOptionalHeader(pe), 0x98u);
    EXPECT_EQ(GetSectionTable(pe), 0x178u);
    EXPECT_EQ(GetDataDirectories(pe), 0x98u + 96);
}

// The directories sit behind the fixed part of the optional header, whatever
// SizeOfOptionalHeader says; the section table follows SizeOfOptionalHeader.
TEST(Headers, UnusualSizeOfOptionalHeader) {
    for (bool pe64 : {false, true}) {
        ImageBuilder b = ImageBuilder::Minimal(pe64);
        // SizeOfOptionalHeader 0x200 places the section table at 0x100 + 24 + 0x200 = 0x324 in
        // both layouts. NumberOfRvaAndSizes is only 2, yet the .NET directory set below is still
        // reported present.
        b.setLfanew(0x100).fileHeader("SizeOfOptionalHeader", 0x200).optional("NumberOfRvaAndSizes", 2);
        b.setDirectory(kDirDotNet, 0x1000, 0x48);
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, b.build()));
        EXPECT_EQ(GetSectionTable(pe), 0x100u + 24 + 0x200);
        EXPECT_EQ(GetDataDirectories(pe), 0x100u + 24 + (pe64 ? 112 : 96));
        EXPECT_TRUE(HasDotNetDirectory(pe));
    }
}

TEST(Headers, MagicChoosesTheLayoutOnEveryAccess) {
    ImageBuilder b = ImageBuilder::Minimal(true);
    // In the PE32+ layout the 8-byte ImageBase sits at offset 24 of the optional header, as the
    // GetFieldOffset check confirms.
    b.optional("ImageBase", 0x0000000140000000ull);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    const Pos opt = GetOptionalHeader(pe);
    ASSERT_TRUE(IsPe64(pe));
    EXPECT_EQ(GetOptionalHeaderDesc(pe), OptionalHeader64Desc);
    uint64_t v = 0;
    ASSERT_TRUE(ReadValue(pe, opt, GetOptionalHeaderDesc(pe), "ImageBase", v));
    EXPECT_EQ(v, 0x140000000u);
    EXPECT_EQ(
        GetFieldOffset(pe, opt, GetOptionalHeaderDesc(pe), GetFieldIndex(OptionalHeader64Desc, "ImageBase")),
        24u);
    // The PE32+ descriptor has no BaseOfData, so reading it by name fails.
    EXPECT_FALSE(ReadValue(pe, opt, GetOptionalHeaderDesc(pe), "BaseOfData", v));

    // Only 0x20B selects PE32+. Every other magic tried here, including 0x10B and 0, falls back to
    // PE32, and each access looks at the current magic again.
    for (uint16_t magic : {0x10B, 0x107, 0x20A, 0x000}) {
        ASSERT_TRUE(pe.WriteU16(opt, magic));
        EXPECT_FALSE(IsPe64(pe)) << magic;
        EXPECT_EQ(GetOptionalHeaderDesc(pe), OptionalHeader32Desc);
        // The same bytes now read as BaseOfData and a 4-byte ImageBase.
        ASSERT_TRUE(ReadValue(pe, opt, GetOptionalHeaderDesc(pe), "BaseOfData", v));
        EXPECT_EQ(v, 0x40000000u);
        ASSERT_TRUE(ReadValue(pe, opt, GetOptionalHeaderDesc(pe), "ImageBase", v));
        EXPECT_EQ(v, 0x1u);
        // The directories move with the layout: the PE32 fixed part is 96 bytes, against 112 for
        // PE32+.
        EXPECT_EQ(GetDataDirectories(pe), opt + 96);
    }
    ASSERT_TRUE(pe.WriteU16(opt, 0x20B));
    EXPECT_TRUE(IsPe64(pe));
    EXPECT_EQ(GetDataDirectories(pe), opt + 112);
}

TEST(Headers, UnreadableMagicMeansPe32) {
    PeFile pe;
    // The image is cut short inside the optional header's magic. An unreadable magic is not
    // treated as PE32+.
    ASSERT_TRUE(AttachBytes(pe, ImageBuilder(true).truncate(0x80 + 24 + 1).build()));
    EXPECT_FALSE(IsPe64(pe));
}

// --- translation ------------------------------------------------------------------

// Section 0: VA 0x1000, raw 0x400, raw size 0x200, virtual size 0x1234.
// Section 1: VA 0x3000, raw 0x600, raw size 0, virtual size 0x100.
std::vector<uint8_t> TwoSections(bool pe64 = false) {
    // The two sections cover both ways of bounding a section: .text has fewer raw bytes (0x200)
    // than its virtual size (0x1234), and .bss has no raw bytes at all. ImageBase and SizeOfImage
    // serve the VA tests.
    ImageBuilder b(pe64);
    b.addSection(".text", 0x1000, 0x1234, 0x400, 0x200);
    b.addSection(".bss", 0x3000, 0x100, 0x600, 0);
    b.optional("ImageBase", 0x400000).optional("SizeOfImage", 0x5000);
    return b.build();
}

struct Translation {
    uint32_t in, out;
};

class RvaToOffsetTest : public ::testing::TestWithParam<Translation> {};
TEST_P(RvaToOffsetTest, Table) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, TwoSections()));
    // RvaToPos must agree with RvaToOffset, with INVALID_OFFSET turning into kNowhere.
    EXPECT_EQ(RvaToOffset(pe, GetParam().in), GetParam().out) << std::hex << GetParam().in;
    // The position to read at: the same offset, or nowhere.
    const Pos expected = GetParam().out == INVALID_OFFSET ? kNowhere : Pos(GetParam().out);
    EXPECT_EQ(RvaToPos(pe, GetParam().in), expected) << std::hex << GetParam().in;
}
// RVAs below the first raw pointer (0x400) map to themselves, while 0x500 lies above that but
// below .text and is a gap. In .text the raw size bounds the mapping: 0x11FF becomes 0x400 + 0x1FF
// = 0x5FF, and 0x1200 fails although it is inside the virtual size. .bss has raw size 0, so its
// virtual size 0x100 is used: 0x3010 becomes 0x610, and 0x3100 fails.
INSTANTIATE_TEST_SUITE_P(TwoSections, RvaToOffsetTest,
                         ::testing::Values(Translation{0x3FF, 0x3FF},           // header region
                                           Translation{0, 0},                   //
                                           Translation{0x1000, 0x400},          //
                                           Translation{0x11FF, 0x5FF},          //
                                           Translation{0x1200, INVALID_OFFSET}, // past raw size
                                           Translation{0x3010, 0x610},          // virtual size as extent
                                           Translation{0x30FF, 0x6FF},          //
                                           Translation{0x3100, INVALID_OFFSET}, //
                                           Translation{0x500, INVALID_OFFSET},  // gap
                                           Translation{0xFFFFFFFF, INVALID_OFFSET}));

class OffsetToRvaTest : public ::testing::TestWithParam<Translation> {};
TEST_P(OffsetToRvaTest, Table) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, TwoSections()));
    EXPECT_EQ(OffsetToRva(pe, GetParam().in), GetParam().out) << std::hex << GetParam().in;
}
// This is the inverse of the table above. 0x410 becomes 0x1010, and .bss's file range 0x600 to
// 0x6FF maps back through its virtual size, so 0x700 has no RVA.
INSTANTIATE_TEST_SUITE_P(TwoSections, OffsetToRvaTest,
                         ::testing::Values(Translation{0x410, 0x1010}, Translation{0x3FF, 0x3FF},
                                           Translation{0x5FF, 0x11FF}, Translation{0x600, 0x3000},
                                           Translation{0x6FF, 0x30FF}, Translation{0x700, INVALID_OFFSET}));

class SectionOfRvaTest : public ::testing::TestWithParam<Translation> {};
TEST_P(SectionOfRvaTest, Table) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, TwoSections()));
    EXPECT_EQ(GetSectionOfRva(pe, GetParam().in), GetParam().out) << std::hex << GetParam().in;
}
// The result is a section index or 0xFFFF. The header region belongs to no section, so 0x200 gives
// 0xFFFF even though RvaToOffset translates it.
INSTANTIATE_TEST_SUITE_P(TwoSections, SectionOfRvaTest,
                         ::testing::Values(Translation{0x1100, 0}, Translation{0x3000, 1},
                                           Translation{0x200, 0xFFFF},  // below the first raw pointer
                                           Translation{0x1200, 0xFFFF}, // between the sections
                                           Translation{0x3100, 0xFFFF}));

TEST(Translation, VaToRva) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, TwoSections()));
    // ImageBase 0x400000 is subtracted, and the result must stay below SizeOfImage 0x5000, else 0
    // is returned. 0x405000 gives 0x5000, which is not below it. 0x3FF000 wraps below zero to a
    // huge value. A VA equal to the base also gives 0, so 0 alone does not show failure.
    EXPECT_EQ(VaToRva(pe, 0x401000), 0x1000u);
    EXPECT_EQ(VaToRva(pe, 0x405000), 0u); // SizeOfImage
    EXPECT_EQ(VaToRva(pe, 0x404FFF), 0x4FFFu);
    EXPECT_EQ(VaToRva(pe, 0x3FF000), 0u); // below the base: wraps far outside
    EXPECT_EQ(VaToRva(pe, 0x400000), 0u);
    EXPECT_TRUE(IsRvaInImage(pe, 0x4FFF));
    EXPECT_FALSE(IsRvaInImage(pe, 0x5000));
}

TEST(Translation, VaToRva64IgnoresTheHighHalves) {
    ImageBuilder b(true);
    b.addSection(".text", 0x1000, 0x100, 0x400, 0x200);
    b.optional("ImageBase", 0x0000000140000000ull).optional("SizeOfImage", 0x3000);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    // Only the low 32 bits take part: 0x40001000 − 0x40000000 = 0x1000 for both VAs, whatever
    // their high halves. 0x140003000 reaches SizeOfImage 0x3000, and 0x13FFFF000 wraps below the
    // base, so both give 0.
    EXPECT_EQ(VaToRva64(pe, 0x140001000ull), 0x1000u);
    EXPECT_EQ(VaToRva64(pe, 0x940001000ull), 0x1000u);
    EXPECT_EQ(VaToRva64(pe, 0x140003000ull), 0u);
    EXPECT_EQ(VaToRva64(pe, 0x13FFFF000ull), 0u);
}

TEST(Translation, FirstOfOverlappingSectionsWins) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, ImageBuilder::OverlappingSections())); // .one 0x1000+0x400, .two 0x1200+0x400
    // 0x1300 lies in both sections; section 0 is checked first and decides the offset and the
    // index. 0x1500 is past .one's end at 0x1400, so only .two matches.
    EXPECT_EQ(RvaToOffset(pe, 0x1300), 0x700u);
    EXPECT_EQ(GetSectionOfRva(pe, 0x1300), 0);
    EXPECT_EQ(GetSectionOfRva(pe, 0x1500), 1);
    EXPECT_EQ(RvaToOffset(pe, 0x1500), 0x900u);
    EXPECT_EQ(OffsetToRva(pe, 0x700), 0x1300u);
}

TEST(Translation, ZeroRawPointerMapsToItself) {
    ImageBuilder b;
    b.addSection(".text", 0x1000, 0x100, 0x400, 0x200);
    b.addSection(".bss", 0x2000, 0x100, 0, 0);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    // A section with raw pointer 0 translates its RVAs unchanged, so 0x2010 gives 0x2010.
    EXPECT_EQ(RvaToOffset(pe, 0x2010), 0x2010u);
}

TEST(Translation, BrokenSectionTables) {
    PeFile none;
    ASSERT_TRUE(AttachBytes(none, ImageBuilder::ZeroSections()));
    // Section 0 cannot be read: RVAs pass unchanged, offsets do not translate.
    EXPECT_EQ(RvaToOffset(none, 0x1234), 0x1234u);
    EXPECT_EQ(OffsetToRva(none, 0x10), INVALID_OFFSET);
    EXPECT_EQ(GetSectionOfRva(none, 0x10), 0xFFFF);

    PeFile cut;
    ASSERT_TRUE(AttachBytes(cut, ImageBuilder::SectionTableCutOff()));
    // Section 0 has raw pointer 0, so the header region is empty; section 1 is unreadable.
    EXPECT_EQ(RvaToOffset(cut, 0x1010), 0x1010u);
    EXPECT_EQ(RvaToOffset(cut, 0x2010), INVALID_OFFSET);
    EXPECT_EQ(GetSectionOfRva(cut, 0x2010), 0xFFFF);

    // NumberOfSections 0 with a readable first header.
    ImageBuilder b;
    // The first header still exists but NumberOfSections is 0. Only the header region below its
    // raw pointer 0x400 translates: 0x3FF maps to itself, while RVA 0x1000 and offset 0x400 find
    // no section.
    b.addSection(".text", 0x1000, 0x100, 0x400, 0x200).fileHeader("NumberOfSections", 0);
    PeFile zero;
    ASSERT_TRUE(AttachBytes(zero, b.build()));
    EXPECT_EQ(RvaToOffset(zero, 0x3FF), 0x3FFu);
    EXPECT_EQ(RvaToOffset(zero, 0x1000), INVALID_OFFSET);
    EXPECT_EQ(OffsetToRva(zero, 0x400), INVALID_OFFSET);
}

// --- directories ----------------------------------------------------------------------

TEST(Directories, PresenceByRvaOnly) {
    ImageBuilder b(true);
    b.addSection(".rdata", 0x1000, 0x200, 0x400, 0x200);
    b.setDirectory(kDirExport, 0, 0x100);       // size without RVA: absent
    b.setDirectory(kDirImport, 0x9000, 0);      // RVA in no section: present
    b.setDirectory(kDirResource, 0x1010, 0);    // present
    b.setDirectory(kDirReserved, 0x1020, 0x48); // the sixteenth slot is never read
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    EXPECT_FALSE(HasExportDirectory(pe));
    EXPECT_TRUE(HasImportDirectory(pe));
    EXPECT_TRUE(HasResourceDirectory(pe));
    EXPECT_FALSE(HasDotNetDirectory(pe));
    // The resource RVA 0x1010 lies 0x10 into .rdata, whose raw data starts at 0x400, giving
    // position 0x410. An index of -1 yields kNowhere, like the unread sixteenth slot.
    EXPECT_EQ(GetDataDirectory(pe, kDirResource), 0x410u);
    EXPECT_EQ(GetDataDirectory(pe, kDirReserved), kNowhere);
    EXPECT_EQ(GetDataDirectory(pe, -1), kNowhere);

    // The RVA is returned as stored even when no section contains it, and an RVA of 0 comes back
    // as 0.
    EXPECT_EQ(GetDataDirectoryRva(pe, kDirImport), 0x9000u);
    EXPECT_EQ(GetDataDirectoryRva(pe, kDirExport), 0u);

    // Reads through a directory that lies nowhere fail, however large the image.
    Pos nowhere = GetDataDirectory(pe, kDirImport);
    EXPECT_EQ(nowhere, kNowhere);
    uint32_t v;
    EXPECT_FALSE(pe.ReadU32(nowhere, v));
}

TEST(Directories, UnreadableDirectoryArrayIsAbsent) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, ImageBuilder::TruncatedHeaders()));
    // All 15 readable slots report kNowhere when the headers are cut before the directory array.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(GetDataDirectory(pe, i), kNowhere) << i;
}

TEST(Directories, ExportArrays) {
    ImageBuilder b;
    b.addSection(".edata", 0x1000, 0x200, 0x400, 0x200);
    b.setDirectory(kDirExport, 0x1000, 0x100);
    // The directory's three array RVAs are written at offsets 28, 32 and 36 of the export
    // directory.
    b.writeU32AtRva(0x1000 + 28, 0x1040); // AddressOfFunctions
    b.writeU32AtRva(0x1000 + 32, 0x7000); // AddressOfNames: in no section
    b.writeU32AtRva(0x1000 + 36, 0);      // AddressOfNameOrdinals: offset 0
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    // 0x1040 lies 0x40 into .edata, so the functions array is at 0x400 + 0x40. An RVA in no
    // section gives kNowhere, and so does an RVA of 0, although RvaToOffset maps RVA 0 to offset
    // 0.
    EXPECT_EQ(GetExportFunctions(pe), 0x440u);
    EXPECT_EQ(GetExportNames(pe), kNowhere);
    EXPECT_EQ(GetExportNameOrdinals(pe), kNowhere);
}

TEST(Directories, FixturesHaveTheirDirectories) {
    struct {
        const char* file;
        bool pe64, exports;
    } fixtures[] = {{"hello32.exe", false, false},
                    {"hello64.exe", true, false},
                    {"lib32.dll", false, true},
                    {"lib64.dll", true, true}};
    for (const auto& f : fixtures) {
        // The fixture binaries are read from VORLITH_FIXTURES/bin. Each row states its layout and
        // whether it exports.
        Result<ImageBuffer> loaded = LoadFile(std::string(VORLITH_FIXTURES) + "/bin/" + f.file);
        ASSERT_TRUE(loaded) << loaded.message();
        PeFile pe;
        ASSERT_TRUE(pe.Attach(std::move(*loaded))) << f.file;
        EXPECT_EQ(IsPe64(pe), f.pe64) << f.file;
        EXPECT_EQ(HasExportDirectory(pe), f.exports) << f.file;
        EXPECT_TRUE(HasImportDirectory(pe)) << f.file;
        EXPECT_FALSE(HasDotNetDirectory(pe)) << f.file;
        if (f.exports) {
            uint64_t count = 0;
            ASSERT_TRUE(
                ReadValue(pe, GetDataDirectory(pe, kDirExport), ExportDirectoryDesc, "NumberOfNames", count));
            EXPECT_EQ(count, 4u) << f.file;
            uint32_t firstName = 0;
            // The first entry of the export name table is an RVA, translated with RvaToPos before
            // the string is read.
            ASSERT_TRUE(pe.ReadU32(GetExportNames(pe), firstName));
            std::string name;
            ASSERT_TRUE(pe.ReadString(RvaToPos(pe, firstName), name));
            EXPECT_EQ(name, "VorlithAdd") << f.file;
        }
    }
}

} // namespace
