/*
 * Checks the import-directory edits and helpers on images made by BuildImports: deleting and
 * swapping 20-byte descriptor records, decoding thunks, counting thunks, and writing a module name
 * into the room it already has. Each test attaches a copy of a built image, takes snapshots of
 * records with Record, edits through the engine, and compares records or the whole buffer. Any
 * edit that fails must leave the buffer byte-equal to the original and IsModified false. Some
 * cases cut the image short or place the directory over the headers to reach the bounds checks.
 */
#include "engine/Imports.h"
#include "engine/Headers.h"
#include "support/DirectoryImages.h"

#include <gtest/gtest.h>

using namespace vorlith;
using namespace vorlith::test;

namespace {

void AttachImage(PeFile& pe, const std::vector<uint8_t>& image) {
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(image.data(), image.size())));
}

// Copies the 20-byte descriptor record at a file position. A failed read fails the test.
std::vector<uint8_t> Record(const PeFile& pe, uint64_t at) {
    std::vector<uint8_t> r(20);
    EXPECT_TRUE(pe.ReadBuffer(at, r.data(), 20));
    return r;
}

std::vector<DescriptorPlan> ThreeModules() {
    // C.dll is imported only by ordinal 7.
    return {{"A.dll", {{"a1", 1}}}, {"B.dll", {{"b1", 2}, {"b2", 3}}}, {"C.dll", {{"", 0, 7}}}};
}

} // namespace

struct DeleteCase {
    uint32_t deleted;
    std::vector<int> expectedOrder; // original descriptor numbers left in slots 0.., -1 a null record
};

class DeleteImportDescriptorTest : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteImportDescriptorTest, MovesLaterDescriptorsDownAndKeepsTheArrayClosed) {
    BuiltImports built = BuildImports(ThreeModules());
    PeFile pe;
    AttachImage(pe, built.image);
    std::vector<std::vector<uint8_t>> before;
    // Takes a snapshot of descriptors 0 to 2 and the null record in slot 3.
    for (int i = 0; i < 4; ++i)
        before.push_back(Record(pe, built.directory + 20 * i));

    // Later records move down one slot and the freed last slot becomes null, so two null records
    // follow and the count drops to 2.
    ASSERT_TRUE(DeleteImportDescriptor(pe, GetParam().deleted));
    EXPECT_TRUE(pe.IsModified());
    const std::vector<uint8_t> null(20, 0);
    const auto& order = GetParam().expectedOrder;
    for (size_t slot = 0; slot < order.size(); ++slot)
        EXPECT_EQ(Record(pe, built.directory + 20 * slot), order[slot] < 0 ? null : before[order[slot]])
            << "slot " << slot;
    EXPECT_EQ(CountImportDescriptors(pe), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteImportDescriptorTest,
                         ::testing::Values(DeleteCase{0, {1, 2, -1, -1}}, DeleteCase{1, {0, 2, -1, -1}},
                                           DeleteCase{2, {0, 1, -1, -1}}));

TEST(DeleteImportDescriptor, FailsWithoutImportDirectory) {
    PeFile pe;
    // The minimal image has no import directory, so there is nothing to delete.
    AttachImage(pe, ImageBuilder::Minimal().build());
    EXPECT_FALSE(DeleteImportDescriptor(pe, 0));
    EXPECT_FALSE(pe.IsModified());
}

TEST(DeleteImportDescriptor, ArrayRunningToTheEndOfTheFileStops) {
    // No null descriptor: records run up to the last byte of the file.
    BuiltImports built = BuildImports(ThreeModules());
    std::vector<uint8_t> image = built.image;
    // directory + 60 ends exactly after three 20-byte records, with no room left for a null one.
    image.resize(built.directory + 3 * 20); // cut right after descriptor 2
    PeFile pe;
    AttachImage(pe, image);
    // Counting stops at the end of the file, after 3 records.
    EXPECT_EQ(CountImportDescriptors(pe), 3u);
    const std::vector<uint8_t> third = Record(pe, built.directory + 40);
    ASSERT_TRUE(DeleteImportDescriptor(pe, 1));
    EXPECT_EQ(Record(pe, built.directory + 20), third);
    // The last record is zeroed, so the array now ends with a null record inside the file.
    EXPECT_EQ(Record(pe, built.directory + 40), std::vector<uint8_t>(20, 0));
}

TEST(DeleteImportDescriptor, RecordCutByTheEndOfTheFileChangesNothing) {
    // Descriptor 2's Name can be read but the file ends inside its record:
    // the records that would move are checked before the first one moves.
    BuiltImports built = BuildImports(ThreeModules());
    std::vector<uint8_t> image = built.image;
    // The cut falls at byte 56 of the array, which is offset 16 of descriptor 2. Name (offsets 12
    // to 16) can still be read, but the 4 bytes of FirstThunk cannot.
    image.resize(built.directory + 2 * 20 + 16);
    PeFile pe;
    AttachImage(pe, image);
    // Deleting 0 or 1 would both move descriptor 2's incomplete record.
    for (uint32_t deleted : {0u, 1u}) {
        EXPECT_FALSE(DeleteImportDescriptor(pe, deleted)) << deleted;
        EXPECT_EQ(std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()), image) << deleted;
        EXPECT_FALSE(pe.IsModified()) << deleted;
    }
}

TEST(SwapImportDescriptors, SwapsWholeRecordsAndRefusesOutsideTheFile) {
    BuiltImports built = BuildImports(ThreeModules());
    PeFile pe;
    AttachImage(pe, built.image);
    auto r0 = Record(pe, built.directory), r1 = Record(pe, built.directory + 20);
    ASSERT_TRUE(SwapImportDescriptors(pe, 0, 1));
    EXPECT_EQ(Record(pe, built.directory), r1);
    EXPECT_EQ(Record(pe, built.directory + 20), r0);

    // A separate file keeps the earlier successful swap from making IsModified true here.
    PeFile clean;
    AttachImage(clean, built.image);
    // Index 0x10000000 places its record far beyond the end of the file.
    EXPECT_FALSE(SwapImportDescriptors(clean, 0, 0x10000000));
    EXPECT_FALSE(clean.IsModified());
}

struct ThunkCase {
    bool pe64;
    uint64_t value;
    bool byOrdinal;
    // Checked only when byOrdinal is true.
    uint32_t ordinal;
};

class ThunkDecodeTest : public ::testing::TestWithParam<ThunkCase> {};

TEST_P(ThunkDecodeTest, OrdinalFlagAndValue) {
    const ThunkCase& c = GetParam();
    EXPECT_EQ(IsOrdinalThunk(c.value, c.pe64), c.byOrdinal);
    if (c.byOrdinal) {
        EXPECT_EQ(ThunkOrdinal(c.value, c.pe64), c.ordinal);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThunkDecodeTest,
                         ::testing::Values(ThunkCase{false, 0x80000010, true, 0x10},
                                           ThunkCase{false, 0x00002010, false, 0},
                                           ThunkCase{true, 0x8000000000000010ull, true, 0x10},
                                           // Bit 31 alone means nothing in PE32+.
                                           ThunkCase{true, 0x80000010, false, 0},
                                           ThunkCase{true, 0x8000000012345678ull, true, 0x12345678}));

TEST(CountThunks, EndsAtZeroAtTheEndOfTheFileAndAtTheBound) {
    std::vector<uint8_t> image = ImageBuilder::Minimal().build();
    // The ten values are written at the very end of the built image, so the file ends without a
    // zero entry.
    const uint64_t start = image.size();
    for (int k = 0; k < 10; ++k)
        WriteU32At(image, start + 4 * k, 0x1234); // no terminator: the file ends
    PeFile pe;
    AttachImage(pe, image);
    // 40 bytes make 10 PE32 thunks or 5 PE32+ thunks. The fourth argument caps the count at 4, and
    // kNowhere yields 0.
    EXPECT_EQ(CountThunks(pe, start, false), 10u);
    EXPECT_EQ(CountThunks(pe, start, true), 5u);
    EXPECT_EQ(CountThunks(pe, start, false, 4), 4u);
    EXPECT_EQ(CountThunks(pe, kNowhere, false), 0u);
}

struct NameCase {
    std::string layout; // the bytes at the name, '~' for a zero byte
    std::u16string typed;
    uint32_t room;
    std::string stored;
    std::string after; // the bytes afterwards, '~' for a zero byte
};

class NameInPlaceTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameInPlaceTest, WritesExactlyTheRoom) {
    const NameCase& c = GetParam();
    std::vector<uint8_t> image = ImageBuilder::Minimal().build();
    const uint64_t at = image.size();
    for (size_t i = 0; i < c.layout.size(); ++i)
        image.push_back(c.layout[i] == '~' ? 0 : uint8_t(c.layout[i]));
    PeFile pe;
    AttachImage(pe, image);
    // The measured room is passed straight to the write, as a caller would do.
    const uint32_t room = GetNameRoom(pe, at, kNameRoomCap);
    EXPECT_EQ(room, c.room);
    auto stored = WriteNameInPlace(pe, at, c.typed, room);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, c.stored);
    std::string after;
    for (size_t i = 0; i < c.after.size(); ++i) {
        uint8_t b;
        ASSERT_TRUE(pe.ReadU8(at + i, b));
        after.push_back(b == 0 ? '~' : char(b));
    }
    EXPECT_EQ(after, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameInPlaceTest,
    ::testing::Values(
        // Two zero bytes and then the next name: room 13.
        NameCase{"KERNEL32.dll~~X", u"USER32.dll", 13, "USER32.dll", "USER32.dll~~~~X"},
        NameCase{"KERNEL32.dll~~X", u"ABCDEFGHIJKLMNOPQRST", 13, "ABCDEFGHIJKLM", "ABCDEFGHIJKLM~X"},
        NameCase{"Foo~Bar", u"Quux", 3, "Quu", "Quu~Bar"}, NameCase{"Foo~Bar", u"Ab", 3, "Ab", "Ab~~Bar"},
        // Characters beyond 8 bits keep their low byte.
        NameCase{"Foo~Bar", u"\u0141x", 3, "\x41x", "\x41x~~Bar"},
        // A name at the very end of the file: the room runs to the end, less
        // one byte, so that a terminating zero there survives.
        NameCase{"Tail~", u"Wxyz1", 4, "Wxyz", "Wxyz~"}, NameCase{"Tail", u"Wxyz1", 3, "Wxy", "Wxyl"}));

TEST(GetNameRoom, CappedAt260BytesOverALongZeroRun) {
    std::vector<uint8_t> image = ImageBuilder::Minimal().build();
    const uint64_t at = image.size();
    image.push_back('A');
    // 'A' and 1000 zeros give 1001 bytes before 'B', so room is 1000 without a cap. A cap of 0
    // means uncapped.
    image.resize(image.size() + 1000, 0);
    image.push_back('B');
    PeFile pe;
    AttachImage(pe, image);
    EXPECT_EQ(GetNameRoom(pe, at, kNameRoomCap), 260u);
    EXPECT_EQ(GetNameRoom(pe, at, 0), 1000u);
    // An unknown position has no room at all.
    EXPECT_EQ(GetNameRoom(pe, kNowhere, kNameRoomCap), 0u);
}

// A directory whose records lie over the file's signatures: moving them would
// leave a file that no longer opens, so neither command writes anything.
TEST(ImportDescriptorCommands, RefuseToMoveRecordsOverTheSignatures) {
    struct Case {
        const char* what;
        uint32_t rva;
        uint32_t deleted;
    };
    // At RVA 0x80 - 12, descriptor 0's Name field (offset 12) falls on 0x80. At 0x30, descriptor 0
    // covers 0x30 to 0x44, which includes e_lfanew at 0x3C.
    for (const Case& c : {Case{"PE signature in descriptor 0's Name", 0x80 - 12, 0},
                          Case{"e_lfanew in descriptor 0", 0x30, 0},
                          Case{"PE signature in descriptor 1", 0x80 - 20, 1}}) {
        ImageBuilder b;
        // 60 bytes are three descriptors, so both a delete and a swap of 0 and 1 would move
        // records.
        b.setDirectory(kDirImport, c.rva, 60);
        const std::vector<uint8_t> image = b.build();
        PeFile pe;
        AttachImage(pe, image);
        EXPECT_FALSE(DeleteImportDescriptor(pe, c.deleted)) << c.what;
        EXPECT_FALSE(SwapImportDescriptors(pe, 0, 1)) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()), image) << c.what;
        EXPECT_FALSE(pe.IsModified()) << c.what;
    }
}
