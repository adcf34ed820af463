// The test-side image builder produces images the engine reads back as built.
#include "support/ImageBuilder.h"
#include "engine/Fields.h"
#include "engine/Headers.h"

#include <gtest/gtest.h>

using namespace vorlith;
using vorlith::test::ImageBuilder;

namespace {

// Wraps the built bytes in an ImageBuffer and attaches it. The result is Attach's verdict, which
// the tests assert on or expect to be false.
bool AttachImage(PeFile& pe, const std::vector<uint8_t>& image) {
    return pe.Attach(ImageBuffer::Copy(image.data(), image.size()));
}

TEST(ImageBuilder, BuildsWhatTheEngineReads) {
    // Runs every check once for a PE32 image and once for a PE32+ image, so both optional header
    // layouts are built and read back.
    for (bool pe64 : {false, true}) {
        ImageBuilder b(pe64);
        b.addSection(".text", 0x1000, 0x180, 0x400, 0x200, 0x60000020, {0xC3});
        b.addSection(".data", 0x2000, 0x80, 0x600, 0x200, 0xC0000040);
        b.setDirectory(kDirImport, 0x2010, 0x28)
            .optional("ImageBase", 0x10000000)
            .optional("SizeOfImage", 0x3000);
        // RVA 0x2010 lies 0x10 into .data, whose RVA is 0x2000, and is also the import directory's
        // RVA. Reading at the directory's position therefore yields this name.
        b.writeStringAtRva(0x2010, "KERNEL32.dll");
        std::vector<uint8_t> image = b.build();
        // 0x800 is .data's raw offset 0x600 plus its raw size 0x200: the image ends where the last
        // section's raw data ends.
        ASSERT_EQ(image.size(), 0x800u);

        PeFile pe;
        ASSERT_TRUE(AttachImage(pe, image));
        EXPECT_EQ(IsPe64(pe), pe64);
        EXPECT_EQ(GetSectionTable(pe), b.sectionTableOffset());
        EXPECT_EQ(GetNumberOfSections(pe).value_or(0), 2);
        uint64_t v = 0;
        ASSERT_TRUE(ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "ImageBase", v));
        EXPECT_EQ(v, 0x10000000u);
        // Index 1 selects the second section header, .data, whose characteristics were given as
        // 0xC0000040.
        ASSERT_TRUE(ReadArrayValue(pe, GetSectionTable(pe), 1, SectionHeaderDesc, "Characteristics", v));
        EXPECT_EQ(v, 0xC0000040u);
        ASSERT_NE(GetDataDirectory(pe, kDirImport), kNowhere);
        std::string name;
        EXPECT_TRUE(pe.ReadString(GetDataDirectory(pe, kDirImport), name));
        EXPECT_EQ(name, "KERNEL32.dll");
        // The single content byte given to .text lands at its raw offset 0x400.
        EXPECT_EQ(image[0x400], 0xC3);
    }
}

TEST(ImageBuilder, BrokenImages) {
    PeFile pe;
    EXPECT_FALSE(AttachImage(pe, ImageBuilder::LfanewPastEnd()));
    // Truncated headers are still accepted by Attach, unlike an e_lfanew that points past the
    // file.
    EXPECT_TRUE(AttachImage(pe, ImageBuilder::TruncatedHeaders()));
    PeFile zero;
    ASSERT_TRUE(AttachImage(zero, ImageBuilder::ZeroSections(true)));
    // value_or(99) keeps a failed count from passing as the expected zero.
    EXPECT_EQ(GetNumberOfSections(zero).value_or(99), 0);
    PeFile cut;
    ASSERT_TRUE(AttachImage(cut, ImageBuilder::SectionTableCutOff()));
    uint64_t v = 0;
    // Header 0 of the cut table can still be read, but header 1 cannot.
    EXPECT_TRUE(ReadArrayValue(cut, GetSectionTable(cut), 0, SectionHeaderDesc, "Characteristics", v));
    EXPECT_FALSE(ReadArrayValue(cut, GetSectionTable(cut), 1, SectionHeaderDesc, "Characteristics", v));
}

} // namespace
