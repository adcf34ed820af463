// AddImports: a new directory behind which every existing import address
// table slot keeps its RVA.
#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"
#include "engine/Journal.h"
#include "engine/Layout.h"
#include "support/DirectoryImages.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// ASSERT_TRUE inside a void helper returns only from Load, so a failed attach is reported while
// the calling test goes on.
void Load(PeFile& pe, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())));
}

// Copies the whole current buffer, so images can be compared byte for byte after an edit or an
// undo.
std::vector<uint8_t> Bytes(const PeFile& pe) {
    return {pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()};
}

// Reads one field of descriptor number `descriptor` in the array at the import directory's
// position. A failed read is reported as a test failure, and the value 0 is returned.
uint32_t Field(const PeFile& pe, uint32_t descriptor, FieldNameOf<ImportDescriptorDesc> name) {
    uint64_t v = 0;
    EXPECT_TRUE(ReadArrayValue(pe, GetDataDirectory(pe, kDirImport), descriptor, ImportDescriptorDesc, name, v));
    return uint32_t(v);
}

// Follows the descriptor's Name RVA to a file position and reads the string there. The name stays
// empty if that read does not fill it.
std::string ModuleName(const PeFile& pe, uint32_t descriptor) {
    std::string name;
    pe.ReadString(RvaToPos(pe, Field(pe, descriptor, "Name")), name);
    return name;
}

// What entry k of the descriptor's import address table stands for, as
// "Name" or "#ordinal".
std::string Entry(const PeFile& pe, uint32_t descriptor, uint32_t k) {
    const bool pe64 = IsPe64(pe);
    uint64_t thunk = 0;
    // "?" marks a thunk that cannot be read, which is distinct from the zero terminator.
    if (!ReadThunk(pe, RvaToPos(pe, Field(pe, descriptor, "FirstThunk")), k, pe64, thunk)) return "?";
    // A zero thunk ends the table. The empty string lets tests check that the terminator is
    // present.
    if (thunk == 0) return "";
    if (IsOrdinalThunk(thunk, pe64)) return std::string("#").append(std::to_string(ThunkOrdinal(thunk, pe64)));
    uint16_t hint = 0;
    std::string name;
    // The hint is read only because it comes before the name, and it is dropped.
    pe.ReadHintName(RvaToPos(pe, ThunkHintNameRva(thunk)), hint, name);
    return name;
}

// Does for section headers what Field does for import descriptors.
uint32_t SectionField(const PeFile& pe, uint32_t k, FieldNameOf<SectionHeaderDesc> field) {
    uint64_t v = 0;
    EXPECT_TRUE(ReadArrayValue(pe, GetSectionTable(pe), k, SectionHeaderDesc, field, v));
    return uint32_t(v);
}

// Two modules in one section whose VirtualSize ends behind them (0x200) with
// 0x1E00 zero bytes up to its raw size: a free tail.
BuiltImports TwoModules(bool pe64, uint32_t characteristics = 0xC0000040) {
    // KERNEL32.dll gets ExitProcess and an import by ordinal 9 with no name, and USER32.dll gets
    // Beep. Entry later shows these as "ExitProcess", "#9" and "Beep".
    BuiltImports b = BuildImports({{"KERNEL32.dll", {{"ExitProcess", 5}, {"", 0, 9}}}, {"USER32.dll", {{"Beep"}}}},
                                  pe64);
    // A default builder of the same flavour is used only to find where the section table starts,
    // which assumes BuildImports puts it there. Offsets 8 and 36 in a 40-byte section header are
    // VirtualSize and Characteristics.
    const uint64_t table = ImageBuilder(pe64).sectionTableOffset();
    // Setting VirtualSize to 0x200 leaves the rest of the 0x2000 raw bytes, from 0x200 on, as the
    // free tail.
    WriteU32At(b.image, table + 8, 0x200);
    WriteU32At(b.image, table + 36, characteristics);
    return b;
}

// One import by name and one by ordinal 1. Entry shows them as "probe_value" and "#1".
ImportRequest Probe() {
    return {"layout-probe.dll", {{"probe_value", 0, 0}, {"", 1, 0}}};
}

class AddImportsTest : public ::testing::TestWithParam<bool> {};

TEST_P(AddImportsTest, ListsTheOldDescriptorsAndTheNewWithoutMovingAnOldTable) {
    const BuiltImports built = TwoModules(GetParam());
    PeFile pe;
    Load(pe, built.image);
    // The IAT RVAs are recorded before the edit to show afterwards that they did not move.
    const std::vector<uint32_t> oldIats = {Field(pe, 0, "FirstThunk"), Field(pe, 1, "FirstThunk")};
    LayoutReport report;
    {
        // The scope closes the step before the checks, so the single Undo at the end takes back
        // all of AddImports.
        const EditStep step(pe, "Add Import");
        // A new module plus a further function of a module that is already imported.
        ASSERT_TRUE(AddImports(pe, {Probe(), {"KERNEL32.dll", {{"Sleep"}}}}, {}, &report));
    }
    // The free tail of the section took the data.
    EXPECT_FALSE(report.addedSection);
    EXPECT_EQ(report.importSection, 0);
    EXPECT_EQ(GetNumberOfSections(pe).value_or(0), 1);
    // The new directory starts at kDataRva + 0x200, exactly where the old VirtualSize ended, so
    // the data went into the free tail.
    EXPECT_EQ(GetDataDirectoryRva(pe, kDirImport), kDataRva + 0x200);
    EXPECT_GT(SectionField(pe, 0, "VirtualSize"), 0x200u);

    // Two old descriptors plus two new ones give 4.
    ASSERT_EQ(CountImportDescriptors(pe), 4u);
    EXPECT_EQ(ModuleName(pe, 0), "KERNEL32.dll");
    EXPECT_EQ(ModuleName(pe, 1), "USER32.dll");
    EXPECT_EQ(Field(pe, 0, "FirstThunk"), oldIats[0]);
    EXPECT_EQ(Field(pe, 1, "FirstThunk"), oldIats[1]);
    EXPECT_EQ(Entry(pe, 0, 0), "ExitProcess");
    EXPECT_EQ(Entry(pe, 0, 1), "#9");
    // Every old table's bytes are untouched.
    for (uint64_t ft : built.fts)
        EXPECT_TRUE(std::equal(built.image.begin() + ft, built.image.begin() + ft + 24, pe.GetBuffer() + ft));

    EXPECT_EQ(ModuleName(pe, 2), "layout-probe.dll");
    EXPECT_EQ(Entry(pe, 2, 0), "probe_value");
    EXPECT_EQ(Entry(pe, 2, 1), "#1");
    // The probe's table ends after its two entries with a zero thunk.
    EXPECT_EQ(Entry(pe, 2, 2), "");
    // A module imported already gets a second descriptor.
    EXPECT_EQ(ModuleName(pe, 3), "KERNEL32.dll");
    EXPECT_EQ(Entry(pe, 3, 0), "Sleep");
    uint32_t size = 0;
    // The directory's Size is the second dword of its entry: four descriptors plus the null
    // terminator make 5 records.
    pe.ReadU32(GetDataDirectories(pe) + kDirImport * kDataDirectorySize + 4, size);
    EXPECT_EQ(size, 5 * kImportDescriptorSize);

    ASSERT_TRUE(pe.Undo());
    // Undo restores every byte, including the grown VirtualSize and the directory entry.
    EXPECT_EQ(Bytes(pe), built.image);
}

TEST_P(AddImportsTest, TakesANewSectionWhenTheLastOneIsNoPlaceForIt) {
    // Discardable, read-only, and a tail that is not all zeros.
    const bool pe64 = GetParam();
    std::vector<BuiltImports> images = {TwoModules(pe64, 0xC2000040), TwoModules(pe64, 0x40000040),
                                        TwoModules(pe64)};
    // Offset 0x1F00 into the section's raw data lies inside the zero tail from 0x200 to 0x2000, so
    // one non-zero byte there takes the tail away.
    images[2].image[kDataOffset + 0x1F00] = 1;
    for (size_t i = 0; i < images.size(); ++i) {
        const BuiltImports& built = images[i];
        PeFile pe;
        Load(pe, built.image);
        LayoutReport report;
        // The streamed index names which of the three images failed.
        ASSERT_TRUE(AddImports(pe, {Probe()}, {}, &report)) << i;
        EXPECT_TRUE(report.addedSection) << i;
        ASSERT_EQ(GetNumberOfSections(pe).value_or(0), 2) << i;
        EXPECT_EQ(ReadSectionName(pe, 1), kImportSectionName);
        EXPECT_EQ(SectionField(pe, 1, "Characteristics"), kImportSectionCharacteristics);
        // The new directory starts at the first byte of the added section.
        EXPECT_EQ(GetDataDirectoryRva(pe, kDirImport), SectionField(pe, 1, "VirtualAddress"));
        EXPECT_EQ(ModuleName(pe, 2), "layout-probe.dll") << i;
        EXPECT_EQ(Entry(pe, 2, 0), "probe_value") << i;
    }
}

TEST_P(AddImportsTest, ClearsStaleBindingsAndCoversTheOldTables) {
    BuiltImports built = TwoModules(GetParam());
    // This builder only supplies the offset of the data directories for the same flavour.
    ImageBuilder layout(GetParam());
    const uint64_t dirs = layout.dataDirectoriesOffset();
    // Bound through a bound import directory, which the loader would trust.
    WriteU32At(built.image, built.directory + 4, 0xFFFFFFFF);
    WriteU32At(built.image, dirs + kDirBoundImport * 8, 0x1F00);
    WriteU32At(built.image, dirs + kDirBoundImport * 8 + 4, 0x20);
    PeFile pe;
    Load(pe, built.image);
    // A non-zero checksum makes AddImports recompute it, which is checked at the end.
    pe.WriteU32(GetChecksumField(pe), 0x1234);
    ASSERT_TRUE(AddImports(pe, {Probe()}));
    EXPECT_EQ(GetDataDirectoryRva(pe, kDirBoundImport), 0u);
    EXPECT_EQ(Field(pe, 0, "TimeDateStamp"), 0u);
    // The import address table directory, unset before, spans the old tables.
    const uint32_t w = GetParam() ? 8 : 4;
    EXPECT_EQ(GetDataDirectoryRva(pe, kDirIat), Field(pe, 0, "FirstThunk"));
    uint32_t size = 0;
    pe.ReadU32(dirs + kDirIat * 8 + 4, size);
    // The IAT directory ends after USER32.dll's table: its one entry (Beep) and the zero
    // terminator take 2 * w bytes, for example FirstThunk + 8 in PE32.
    EXPECT_EQ(GetDataDirectoryRva(pe, kDirIat) + size, Field(pe, 1, "FirstThunk") + 2 * w);
    // A checksum that was set is right again.
    uint32_t checksum = 0;
    pe.ReadU32(GetChecksumField(pe), checksum);
    EXPECT_EQ(checksum, ComputeChecksum(pe));
}

// An image with only a .text section and no import directory at all.
TEST_P(AddImportsTest, MakesTheFirstDirectoryOfAnImageWithout) {
    ImageBuilder b(GetParam());
    b.addSection(".text", 0x1000, 0x100, 0x400, 0x200, 0x60000020);
    b.optional("SizeOfImage", 0x2000);
    PeFile pe;
    Load(pe, b.build());
    ASSERT_TRUE(AddImports(pe, {Probe()}));
    ASSERT_EQ(CountImportDescriptors(pe), 1u);
    EXPECT_EQ(ModuleName(pe, 0), "layout-probe.dll");
    EXPECT_EQ(Entry(pe, 0, 1), "#1");
    // With no old tables to cover, the IAT directory stays unset.
    EXPECT_EQ(GetDataDirectoryRva(pe, kDirIat), 0u);
}

// Gives test names a Pe32 or Pe64 suffix instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Pe32AndPe64, AddImportsTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Pe64" : "Pe32"); });

// Each case damages a TwoModules(false) image, sends its requests, and expects exactly this
// message.
struct Refusal {
    const char* name;
    std::function<void(BuiltImports&)> damage;
    std::vector<ImportRequest> requests;
    const char* reason;
};

const Refusal kRefusals[] = {
    {"DotNet",
     [](BuiltImports& b) { WriteU32At(b.image, ImageBuilder(false).dataDirectoriesOffset() + kDirDotNet * 8, 0x1100); },
     {Probe()}, "the image is a .NET assembly, whose imports the runtime expects as they are"},
    {"DirectoryInNoSection",
     [](BuiltImports& b) { WriteU32At(b.image, ImageBuilder(false).dataDirectoriesOffset() + kDirImport * 8, 0x9000); },
     {Probe()}, "the import directory is damaged: its RVA lies in no section"},
    {"NoTerminator",
     [](BuiltImports& b) {
         // The directory's start moved to the section's last descriptor-sized slot.
         WriteU32At(b.image, ImageBuilder(false).dataDirectoriesOffset() + kDirImport * 8, kDataRva + 0x2000 - 8);
         std::fill(b.image.end() - 8, b.image.end(), uint8_t(0x41));
     },
     {Probe()}, "the import directory is damaged: it runs out of its section before the terminating descriptor"},
    {"NameOutside", [](BuiltImports& b) { WriteU32At(b.image, b.directory + 12 + 20, 0x7000); }, {Probe()},
     "the import directory is damaged: descriptor 1's module name lies outside the image"},
    {"TableWithoutEnd",
     [](BuiltImports& b) {
         // The import address table of descriptor 1 runs to the end of the file.
         WriteU32At(b.image, b.directory + 16 + 20, kDataRva + 0x1000);
         std::fill(b.image.begin() + kDataOffset + 0x1000, b.image.end(), uint8_t(0x41));
     },
     {Probe()}, "the import directory is damaged: descriptor 1's import address table has no end in the image"},
    {"NoModuleName", [](BuiltImports&) {}, {{"", {{"f"}}}}, "the module name is empty"},
    {"ModuleNameNotAscii", [](BuiltImports&) {}, {{"caf\xC3\xA9.dll", {{"f"}}}},
     "the module name holds a character that is not printable ASCII"},
    {"NoFunction", [](BuiltImports&) {}, {{"a.dll", {}}}, "no function of a.dll is named"},
    {"OrdinalZero", [](BuiltImports&) {}, {{"a.dll", {{"", 0, 0}}}}, "ordinal 0 of a.dll is not an ordinal"},
    {"NothingToAdd", [](BuiltImports&) {}, {}, "there is no import to add"},
    {"Signed",
     [](BuiltImports& b) {
         // A non-empty security directory entry is enough for AddImports to refuse with
         // kSignedImageRefusal.
         WriteU32At(b.image, ImageBuilder(false).dataDirectoriesOffset() + kDirSecurity * 8, 0x2300);
         WriteU32At(b.image, ImageBuilder(false).dataDirectoriesOffset() + kDirSecurity * 8 + 4, 0x100);
     },
     {Probe()}, kSignedImageRefusal},
};

class AddImportsRefusal : public ::testing::TestWithParam<int> {};

// The parameter is an index into kRefusals.
TEST_P(AddImportsRefusal, GivesTheReasonAndChangesNothing) {
    const Refusal& c = kRefusals[GetParam()];
    BuiltImports built = TwoModules(false);
    c.damage(built);
    PeFile pe;
    Load(pe, built.image);
    const Status st = AddImports(pe, c.requests);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message(), c.reason);
    // A refusal writes no byte and does not set the modified flag.
    EXPECT_EQ(Bytes(pe), built.image);
    EXPECT_FALSE(pe.IsModified());
}

// Each instance is named after its case, for example DotNet.
INSTANTIATE_TEST_SUITE_P(Cases, AddImportsRefusal, ::testing::Range(0, int(std::size(kRefusals))),
                         [](const auto& info) { return std::string(kRefusals[info.param].name); });

} // namespace
