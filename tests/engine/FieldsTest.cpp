// Descriptors and field access: sizes, offsets, lookup by name, record runs.
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vorlith;
using vorlith::test::ImageBuilder;

namespace {

bool AttachBytes(PeFile& pe, const std::vector<uint8_t>& bytes) {
    return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
}

// One row per descriptor. The name becomes the test-name suffix. fields is the count of entries
// before the FT_END marker: SectionHeaderDesc has 10 fields, and its index 10 is the end marker
// that ReadField rejects further down. size is the byte size measured at position 0.
struct DescCase {
    const char* name;
    StructDesc desc;
    int fields;
    uint64_t size;
};

class DescriptorTest : public ::testing::TestWithParam<DescCase> {};

// GetStructSize takes the file and a position because a field's size may depend on the image's
// bytes or layout. A field count needs only the descriptor.
TEST_P(DescriptorTest, FieldCountAndSize) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, ImageBuilder::Minimal().build()));
    EXPECT_EQ(GetFieldCount(GetParam().desc), GetParam().fields);
    EXPECT_EQ(GetStructSize(pe, 0, GetParam().desc), GetParam().size);
}

// The lambda names each instance after DescCase::name, so a failure reads as
// DescriptorTest/FileHeader and not as an index. Worked example: DataDirectories has 15
// directories of an RVA and a size each, giving 30 dword fields and 15 × 8 = 120 bytes.
// OptionalHeader32 has one field more than OptionalHeader64 (BaseOfData) yet is 16 bytes shorter,
// because the pointer-sized fields take 4 bytes instead of 8.
INSTANTIATE_TEST_SUITE_P(Pe, DescriptorTest,
                         ::testing::Values(DescCase{"DosHeader", DosHeaderDesc, 31, 64},
                                           DescCase{"NtSignature", NtSignatureDesc, 1, 4},
                                           DescCase{"FileHeader", FileHeaderDesc, 7, 20},
                                           DescCase{"OptionalHeader32", OptionalHeader32Desc, 30, 96},
                                           DescCase{"OptionalHeader64", OptionalHeader64Desc, 29, 112},
                                           DescCase{"DataDirectories", DataDirectoriesDesc, 30, 120},
                                           DescCase{"SectionHeader", SectionHeaderDesc, 10, 40},
                                           DescCase{"ExportDirectory", ExportDirectoryDesc, 11, 40},
                                           DescCase{"ImportDescriptor", ImportDescriptorDesc, 5, 20},
                                           DescCase{"ResourceDirectory", ResourceDirectoryDesc, 6, 16},
                                           DescCase{"ResourceDirectoryEntry", ResourceDirectoryEntryDesc, 2,
                                                    8},
                                           DescCase{"ResourceDataEntry", ResourceDataEntryDesc, 4, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// Offsets of every optional header field, in both layouts, against the
// builder's independent table.
TEST(Descriptors, OptionalHeaderOffsetsMatchThePeLayout) {
    // Each pass builds a fresh image whose magic matches the layout under test. FT_PTR fields then
    // measure 4 bytes in the PE32 pass and 8 in the PE32+ pass.
    for (bool pe64 : {false, true}) {
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, ImageBuilder::Minimal(pe64).build()));
        StructDesc d = pe64 ? OptionalHeader64Desc : OptionalHeader32Desc;
        for (const auto& f : ImageBuilder::OptionalFields()) {
            // Names from the builder's table exist only at run time, so they go through
            // FieldName::FromRuntime. Literal keys elsewhere in this file are passed directly.
            int i = GetFieldIndex(d, FieldName::FromRuntime(f.name));
            uint32_t size = pe64 ? f.size64 : f.size32;
            // A size of 0 in the builder's table means the field has no place in this layout. The
            // descriptor must then report -1 instead of some other index.
            if (size == 0) {
                EXPECT_EQ(i, -1) << f.name;
                continue;
            }
            // This is ASSERT and not EXPECT because d[i] with i == -1 would index before the
            // descriptor array.
            ASSERT_GE(i, 0) << f.name;
            // Offsets are taken at position 0, so they are relative to the start of the optional
            // header.
            EXPECT_EQ(GetFieldOffset(pe, 0, d, i), pe64 ? f.offset64 : f.offset32) << f.name;
            EXPECT_EQ(GetFieldSize(pe, 0, d[i].type), size) << f.name;
        }
    }
}

TEST(Descriptors, LookupByKeyIsExact) {
    // Lookup compares keys exactly and returns the field's position in the descriptor, counting
    // from 0.
    EXPECT_EQ(GetFieldIndex(FileHeaderDesc, "NumberOfSections"), 1);
    // Misspelt keys do not compile; at run time they are not found.
    EXPECT_EQ(GetFieldIndex(FileHeaderDesc, FieldName::FromRuntime("numberofsections")), -1);
    EXPECT_EQ(GetFieldIndex(FileHeaderDesc, FieldName::FromRuntime("NumberOfSection")), -1);
    // Directory 8's two fields share a label; their keys tell them apart.
    EXPECT_EQ(GetFieldIndex(DataDirectoriesDesc, "GlobalPtrRva"), 16);
    EXPECT_EQ(GetFieldIndex(DataDirectoriesDesc, "GlobalPtrSize"), 17);
    EXPECT_EQ(GetFieldIndex(DataDirectoriesDesc, "DelayImportRva"), 26);
    // The last two of DosHeaderDesc's 31 fields are e_res2_9 at 29 and e_lfanew at 30.
    EXPECT_EQ(GetFieldIndex(DosHeaderDesc, "e_res2_9"), 29);
    // A label is no key.
    for (const char* label : {"Reserved", "Delay Import Directory RVA ", "Delay Import Directory RVA", ""})
        EXPECT_EQ(GetFieldIndex(DataDirectoriesDesc, FieldName::FromRuntime(label)), -1) << label;
    EXPECT_EQ(GetFieldIndex(DosHeaderDesc, "e_lfanew"), 30);
    EXPECT_EQ(GetFieldIndex(SectionHeaderDesc, "VirtualSize"), 1);
    // A null descriptor and a null runtime name both yield -1.
    EXPECT_EQ(GetFieldIndex(nullptr, "Name"), -1);
    EXPECT_EQ(GetFieldIndex(FileHeaderDesc, FieldName::FromRuntime(nullptr)), -1);
}

TEST(Descriptors, SectionHeaderNameIsEightBytes) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, ImageBuilder::Minimal().build()));
    // Name is a byte-array type of 8 bytes, so VirtualSize, field 1, starts at offset 8.
    EXPECT_EQ(GetFieldSize(pe, 0, SectionHeaderDesc[0].type), 8u);
    EXPECT_EQ(GetFieldOffset(pe, 0, SectionHeaderDesc, 1), 8u);
    EXPECT_EQ(GetTypeName(pe, SectionHeaderDesc[0].type), "Byte[8]");
}

// Expected size and type name for one raw type code, once for a PE32 image and once for a PE32+
// image.
struct SizeCase {
    int code;
    uint32_t size32, size64; // in a PE32 and a PE32+ image
    const char* name32;
    const char* name64;
};

class FieldTypeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FieldTypeTest, SizeAndTypeName) {
    for (bool pe64 : {false, true}) {
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, ImageBuilder::Minimal(pe64).build()));
        const SizeCase& c = GetParam();
        // Position 0x100 is passed, but every size expected in this table is the same in both
        // passes except FT_PTR's.
        EXPECT_EQ(GetFieldSize(pe, 0x100, c.code), pe64 ? c.size64 : c.size32) << c.code;
        // "" where the type has no name of its own.
        EXPECT_EQ(GetTypeName(pe, c.code).value_or(""), pe64 ? c.name64 : c.name32) << c.code;
    }
}

// Codes of 1000 + n read as byte arrays of n bytes. 1016 gives 16 bytes named "Byte[16]", 1001
// gives "Byte[1]", and 1000 gives 0 bytes with no name. FT_PTR is the only code whose size and
// name change with the layout: Dword in PE32, Qword in PE32+. The index codes
// FT_GENERICPARAM_INDEX, FT_TYPEORMETHODDEF and the raw 0x2C measure 2 bytes but have no name.
// 0x42, FT_END, -1 and 500 measure 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, FieldTypeTest,
    ::testing::Values(SizeCase{FT_BYTE, 1, 1, "Byte", "Byte"}, SizeCase{FT_WORD, 2, 2, "Word", "Word"},
                      SizeCase{FT_DWORD, 4, 4, "Dword", "Dword"}, SizeCase{FT_QWORD, 8, 8, "Qword", "Qword"},
                      SizeCase{FT_PTR, 4, 8, "Dword", "Qword"},
                      SizeCase{1016, 16, 16, "Byte[16]", "Byte[16]"},
                      SizeCase{1001, 1, 1, "Byte[1]", "Byte[1]"}, SizeCase{1000, 0, 0, "", ""},
                      SizeCase{FT_GENERICPARAM_INDEX, 2, 2, "", ""}, SizeCase{0x2C, 2, 2, "", ""},
                      SizeCase{FT_TYPEORMETHODDEF, 2, 2, "", ""}, SizeCase{0x42, 0, 0, "", ""},
                      SizeCase{FT_END, 0, 0, "", ""}, SizeCase{-1, 0, 0, "", ""},
                      SizeCase{500, 0, 0, "", ""}));

TEST(FieldTypes, StringNamesAndIndexNames) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, ImageBuilder::Minimal().build()));
    // The three zero-terminated string types have names. FT_STRING_INDEX, FT_VERSIONSTRING and the
    // raw code 0x05 have none, so GetTypeName returns nullopt.
    EXPECT_EQ(GetTypeName(pe, FT_SZANSI), "szAnsi");
    EXPECT_EQ(GetTypeName(pe, FT_SZALIGNEDANSI), "szAlignedAnsi");
    EXPECT_EQ(GetTypeName(pe, FT_SZUTF8), "szUTF8");
    EXPECT_EQ(GetTypeName(pe, FT_STRING_INDEX), std::nullopt);
    EXPECT_EQ(GetTypeName(pe, FT_VERSIONSTRING), std::nullopt);
    EXPECT_EQ(GetTypeName(pe, 0x05), std::nullopt);
}

// Strings measure themselves from their own position.
TEST(FieldTypes, StringSizes) {
    ImageBuilder b = ImageBuilder::Minimal();
    // Dwords 12 and 13 go four bytes before 0x424 and 0x444. The FT_VERSIONSTRING sizes expected
    // below follow those dwords rounded up to a multiple of four: 12 stays 12 and 13 becomes 16.
    b.writeString(0x400, "#~").writeString(0x410, "#Strings").writeU32(0x420, 12).writeU32(0x440, 13);
    std::vector<uint8_t> image = b.build();
    // After resizing, the last byte is at 0x5FF. A single non-zero byte there has no terminator
    // inside the buffer.
    image.resize(0x600);
    image.back() = 'x'; // an unterminated string at the very end
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, image));
    // "#~" is 2 characters plus its zero, which gives 3 for the plain ANSI and UTF-8 strings. The
    // aligned variant rounds 3 up to 4. "#Strings" is 8 + 1 = 9, rounded to 12.
    EXPECT_EQ(GetFieldSize(pe, 0x400, FT_SZANSI), 3u);
    EXPECT_EQ(GetFieldSize(pe, 0x400, FT_SZUTF8), 3u);
    EXPECT_EQ(GetFieldSize(pe, 0x400, FT_SZALIGNEDANSI), 4u);
    EXPECT_EQ(GetFieldSize(pe, 0x410, FT_SZALIGNEDANSI), 12u);
    // An unterminated string and a position exactly at the end of the buffer both measure 0.
    EXPECT_EQ(GetFieldSize(pe, 0x5FF, FT_SZANSI), 0u);
    EXPECT_EQ(GetFieldSize(pe, 0x600, FT_SZANSI), 0u);
    EXPECT_EQ(GetFieldSize(pe, 0x424, FT_VERSIONSTRING), 12u);
    EXPECT_EQ(GetFieldSize(pe, 0x444, FT_VERSIONSTRING), 16u);
    // At position 2 the expected version-string size is 0.
    EXPECT_EQ(GetFieldSize(pe, 2, FT_VERSIONSTRING), 0u);
}

// A run of records whose size depends on their bytes: each record is
// measured at its own position.
const FieldDesc TestStreamHeaderDesc[] = {
    {FT_DWORD, "Offset"}, {FT_DWORD, "Size"}, {FT_SZALIGNEDANSI, "Name"}, {FT_END, nullptr}};

TEST(Fields, RecordRunsOfVariableSize) {
    // The three records take 8 bytes of dwords plus an aligned name each. "#~" needs 3 bytes,
    // rounded to 4, for 12 in all, so record 1 starts at 0x40C. "#Strings" needs 9 bytes, rounded
    // to 12, for 20 in all, so record 2 starts at 0x420.
    ImageBuilder b = ImageBuilder::Minimal();
    b.writeU32(0x400, 0x6C).writeU32(0x404, 0x100).writeString(0x408, "#~");
    b.writeU32(0x40C, 0x16C).writeU32(0x410, 0x80).writeString(0x414, "#Strings");
    b.writeU32(0x420, 0x1EC).writeU32(0x424, 0x10).writeString(0x428, "#US");
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    EXPECT_EQ(GetStructSize(pe, 0x400, TestStreamHeaderDesc), 12u);
    EXPECT_EQ(GetStructSize(pe, 0x40C, TestStreamHeaderDesc), 20u);
    // Record offsets are relative to the run's start and are found by measuring each earlier
    // record at its own position. Record 2 starts at 12 + 20 = 32, and its field 1 (Size) at 32 +
    // 4 = 36.
    EXPECT_EQ(GetRecordOffset(pe, 0x400, 2, TestStreamHeaderDesc, 0), 32u);
    EXPECT_EQ(GetRecordOffset(pe, 0x400, 2, TestStreamHeaderDesc, 1), 36u);
    uint64_t v = 0;
    ASSERT_TRUE(ReadArrayValue(pe, 0x400, 2, TestStreamHeaderDesc, "Offset", v));
    EXPECT_EQ(v, 0x1ECu);
    char name[16] = {}; // the field is 12 bytes: the name, its zero and padding
    uint32_t size = 0;
    // The whole 12-byte field is copied, padding included, and size reports that length. The zero
    // after "#Strings" ends the C string.
    ASSERT_TRUE(ReadArrayFieldByName(pe, 0x400, name, 1, TestStreamHeaderDesc, "Name", &size));
    EXPECT_EQ(size, 12u);
    EXPECT_STREQ(name, "#Strings");
}

TEST(Fields, ReadAndWriteByIndexNameAndRecord) {
    ImageBuilder b = ImageBuilder::Minimal();
    // The added section becomes record 1 of the section table, after the minimal image's own
    // header at record 0.
    b.addSection(".data", 0x2000, 0x10, 0x600, 0x200, 0xC0000040);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    const Pos table = GetSectionTable(pe);

    uint8_t bytes[4];
    uint32_t size = 0;
    // Field 9 is Characteristics. The image stores it little-endian, so bytes[3] holds the top
    // byte of 0xC0000040.
    ASSERT_TRUE(ReadArrayField(pe, table, bytes, 1, SectionHeaderDesc, 9, &size));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(bytes[3], 0xC0);
    // Record 1 begins 40 bytes into the table, one SectionHeader size, and Characteristics sits 36
    // bytes into a record.
    EXPECT_EQ(GetRecordOffset(pe, table, 1, SectionHeaderDesc, 9), 40u + 36u);

    // These little-endian bytes read back as 0x60000020.
    const uint8_t flags[4] = {0x20, 0, 0, 0x60};
    ASSERT_TRUE(WriteArrayFieldByName(pe, table, flags, 1, SectionHeaderDesc, "Characteristics"));
    // A successful write marks the file as modified, which the failed write in the next test must
    // not do.
    EXPECT_TRUE(pe.IsModified());
    uint64_t v = 0;
    ASSERT_TRUE(ReadArrayValue(pe, table, 1, SectionHeaderDesc, "Characteristics", v));
    EXPECT_EQ(v, 0x60000020u);
    // The value is wider than the 2-byte field. Only its low two bytes, 0x2345, are stored, and
    // the following NumberOfLinenumbers field stays 0, which shows that nothing spilled over.
    ASSERT_TRUE(WriteArrayValue(pe, table, 0, SectionHeaderDesc, "NumberOfRelocations", 0x12345));
    ASSERT_TRUE(ReadArrayValue(pe, table, 0, SectionHeaderDesc, "NumberOfRelocations", v));
    EXPECT_EQ(v, 0x2345u); // only the field's own two bytes
    ASSERT_TRUE(ReadArrayValue(pe, table, 0, SectionHeaderDesc, "NumberOfLinenumbers", v));
    EXPECT_EQ(v, 0u);

    // Names match case-sensitively. Index 10 is the FT_END entry and -1 is out of range; both
    // fail, as does an unknown name on write.
    EXPECT_FALSE(
        ReadFieldByName(pe, table, bytes, SectionHeaderDesc, FieldName::FromRuntime("characteristics")));
    EXPECT_FALSE(ReadField(pe, table, bytes, SectionHeaderDesc, 10)); // FT_END
    EXPECT_FALSE(ReadField(pe, table, bytes, SectionHeaderDesc, -1));
    EXPECT_FALSE(WriteFieldByName(pe, table, flags, SectionHeaderDesc, FieldName::FromRuntime("Nope")));
}

TEST(Fields, AccessOutsideTheBufferFailsAndChangesNothing) {
    std::vector<uint8_t> image = ImageBuilder::SectionTableCutOff();
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, image));
    const Pos table = GetSectionTable(pe);
    uint64_t v = 0;
    // Record 1 is cut after 12 bytes: VirtualAddress is readable, the rest is not.
    EXPECT_TRUE(ReadArrayValue(pe, table, 1, SectionHeaderDesc, "VirtualSize", v));
    EXPECT_FALSE(ReadArrayValue(pe, table, 1, SectionHeaderDesc, "VirtualAddress", v));
    // A write that cannot reach its field fails, and IsModified stays false because no byte was
    // changed.
    EXPECT_FALSE(WriteArrayValue(pe, table, 1, SectionHeaderDesc, "Characteristics", 1));
    EXPECT_FALSE(pe.IsModified());
    // A record index this large, times the 40-byte record size, lands far beyond the buffer. A
    // position near UINT64_MAX plus the field's offset would pass 2^64. Both reads are expected to
    // fail instead of landing somewhere readable.
    EXPECT_FALSE(ReadArrayValue(pe, table, 0xFFFFFFFFFFull, SectionHeaderDesc, "Name", v));
    EXPECT_FALSE(ReadValue(pe, UINT64_MAX - 2, FileHeaderDesc, "Characteristics", v));
}

} // namespace
