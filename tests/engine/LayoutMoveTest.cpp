// The layout operations that move file data: the move itself, a new section
// behind an overlay, room made for a section header, a section resized.
#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "engine/Layout.h"
#include "support/SectionImage.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorlith;
using sectiontest::Image;

namespace {

// Attaches a private copy of the bytes, so the caller's vector stays the untouched original for
// later comparisons. A failed attach stops only this helper, because a gtest ASSERT returns from
// the function it appears in.
void Load(PeFile& pe, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())));
}

// Copies the whole current buffer, so comparing it with the built vector checks both every byte
// and the length after an Undo or a refusal.
std::vector<uint8_t> Bytes(const PeFile& pe) {
    return {pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()};
}

// Reads one field of section header k through the field-description helpers and narrows it to 32
// bits. A failed read is recorded as a non-fatal failure, and the test goes on with whatever v
// then holds.
uint32_t Sect(const PeFile& pe, uint32_t k, FieldNameOf<SectionHeaderDesc> field) {
    uint64_t v = 0;
    EXPECT_TRUE(ReadArrayValue(pe, GetSectionTable(pe), k, SectionHeaderDesc, field, v));
    return uint32_t(v);
}

// The description comes from GetOptionalHeaderDesc(pe), so the same field name serves both the
// PE32 and the PE32+ runs of the parameterised tests.
uint32_t Opt(const PeFile& pe, FieldNameIn<OptionalHeaderChoice> field) {
    uint64_t v = 0;
    EXPECT_TRUE(ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), field, v));
    return uint32_t(v);
}

uint32_t U32(const PeFile& pe, Pos p) {
    uint32_t v = 0;
    EXPECT_TRUE(pe.ReadU32(p, v));
    return v;
}

// True only when [p, p + n) lies inside the buffer and every byte equals b. Because of the bounds
// check, a range past a shrunk file fails instead of being read beyond the end.
bool Filled(const PeFile& pe, uint64_t p, uint64_t n, uint8_t b) {
    if (!pe.IsInBuffer(p, n)) return false;
    for (uint64_t i = 0; i < n; ++i)
        if (pe.GetBuffer()[p + i] != b) return false;
    return true;
}

// ThreeSections (.text at 0x400, .data at 0x1800, .reloc at 0x1A00, all
// filled with their own byte) followed by 0x100 bytes of overlay holding
// the bytes 0..255. File offsets point into the overlay: the COFF symbol
// table at its start, debug entry 0's data at +0x40; debug entry 1's data
// lies inside .data. `signed` adds a certificate table as the overlay's
// last 0x80 bytes.
constexpr uint32_t kOverlay = 0x1C00;
constexpr uint32_t kOverlaySize = 0x100;
constexpr uint32_t kDebugEntries = 0x1800; // in .data, at RVA 0x3000
// Offset of PointerToSymbolTable when the NT headers start at 0x80: 4 signature bytes, then 8
// bytes into the COFF file header, past Machine, NumberOfSections and TimeDateStamp.
constexpr uint32_t kSymbolTableField = 0x80 + 4 + 8;
// PointerToRawData sits 24 bytes into each debug directory entry, behind Characteristics,
// TimeDateStamp, the two version words, Type, SizeOfData and AddressOfRawData.
constexpr uint32_t kDebugPointerAt = 24;

// The directory sizes go into the Image before Build so the headers carry them; the overlay
// pattern and the three file offsets are then written into the built bytes. Directory 6 is the
// debug directory and 4 the certificate table, whose entry holds a file offset (kOverlay + 0x80
// here) rather than an RVA.
std::vector<uint8_t> Overlaid(bool pe64, bool withSignature = false) {
    Image im = sectiontest::ThreeSections(pe64);
    // .reloc's data ends at 0x1C00 (0x1A00 + 0x200), so the file holds exactly kOverlaySize bytes
    // behind the last section.
    im.fileSize = kOverlay + kOverlaySize;
    im.directoryRva[6] = 0x3000;
    im.directorySize[6] = 2 * kDebugEntrySize;
    if (withSignature) {
        im.directoryRva[4] = kOverlay + 0x80;
        im.directorySize[4] = 0x80;
    }
    std::vector<uint8_t> b = sectiontest::Build(im);
    // The pattern is written after Build, so the 0..255 run covers the whole overlay, including
    // the certificate area of a signed image.
    for (uint32_t i = 0; i < kOverlaySize; ++i)
        b[kOverlay + i] = uint8_t(i);
    test::WriteU32At(b, kSymbolTableField, kOverlay);
    test::WriteU32At(b, kDebugEntries + kDebugPointerAt, kOverlay + 0x40);
    // Debug entry 1 points at 0x1810, inside .data's raw range [0x1800, 0x1A00), so it moves only
    // when .data moves; entry 0 points into the overlay and moves with it.
    test::WriteU32At(b, kDebugEntries + kDebugEntrySize + kDebugPointerAt, 0x1810);
    return b;
}

// The overlay's bytes 0..255 at `at`.
bool OverlayAt(const PeFile& pe, uint64_t at) {
    // Succeeds only if all 0x100 bytes at `at` still run 0, 1, ..., 255, so a moved overlay must
    // arrive whole and in order.
    if (!pe.IsInBuffer(at, kOverlaySize)) return false;
    for (uint32_t i = 0; i < kOverlaySize; ++i)
        if (pe.GetBuffer()[at + i] != uint8_t(i)) return false;
    return true;
}

// Finds the debug entries through the debug directory of the current image, wherever a move has
// put .data, then reads the given entry's PointerToRawData.
uint32_t DebugPointer(const PeFile& pe, uint32_t entry) {
    return U32(pe, GetDataDirectory(pe, kDirDebug) + entry * kDebugEntrySize + kDebugPointerAt);
}

// --- MoveFileData ------------------------------------------------------------------

struct MoveCase {
    const char* name;
    Pos from, to;
    // Where the overlay and the two debug entries' data are afterwards.
    uint32_t overlay, debug0, debug1;
    uint32_t sectionShift; // added to every raw pointer at or behind `from`
};

// Worked row GrowAtTheHeaders: inserting 0x200 bytes at 0x400 shifts everything at or behind
// 0x400. .text goes to 0x600, the overlay to kOverlay + 0x200, debug 0's data to kOverlay + 0x240,
// and debug 1's from 0x1810 to 0x1A10. In GrowAtTheOverlay only the overlay lies at or behind
// `from`, so debug 1 stays.
const MoveCase kMoves[] = {
    {"GrowAtTheOverlay", kOverlay, kOverlay + 0x400, kOverlay + 0x400, kOverlay + 0x440, 0x1810, 0},
    {"GrowAtTheHeaders", 0x400, 0x600, kOverlay + 0x200, kOverlay + 0x240, 0x1A10, 0x200},
    {"ShrinkOverZeros", 0x1800, 0x1600, kOverlay - 0x200, kOverlay - 0x1C0, 0x1610, 0},
};

// The parameter pairs the image kind (true for PE32+) with an index into kMoves.
class MoveFileDataTest : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(MoveFileDataTest, MovesTheBytesAndEveryFileOffsetIntoThem) {
    const auto [pe64, index] = GetParam();
    const MoveCase& c = kMoves[index];
    std::vector<uint8_t> image = Overlaid(pe64);
    // Room that a shrink can take away: zeros between .text's data, cut
    // to 0x1200 bytes, and .data.
    if (c.to < c.from) {
        // Offset 16 in a 40-byte section header is SizeOfRawData. Setting it to 0x1200 makes .text
        // end at 0x1600, and the zero fill turns [0x1600, 0x1800) into the gap that
        // ShrinkOverZeros removes.
        const uint64_t table = sectiontest::SectionTableOffset(sectiontest::ThreeSections(pe64));
        test::WriteU32At(image, table + 16, 0x1200);
        std::fill(image.begin() + 0x1600, image.begin() + 0x1800, 0);
    }
    PeFile pe;
    Load(pe, image);
    ASSERT_TRUE(MoveFileData(pe, c.from, c.to));
    EXPECT_EQ(pe.GetSize(), image.size() + c.to - c.from);
    EXPECT_TRUE(OverlayAt(pe, c.overlay));
    EXPECT_EQ(U32(pe, kSymbolTableField), c.overlay);
    EXPECT_EQ(DebugPointer(pe, 0), c.debug0);
    EXPECT_EQ(DebugPointer(pe, 1), c.debug1);
    const uint32_t before[] = {0x400, 0x1800, 0x1A00};
    for (uint32_t k = 0; k < 3; ++k) {
        // For a shrink, uint32_t(c.to - c.from) wraps and the addition wraps back: for
        // ShrinkOverZeros, .data gives 0x1800 + 0xFFFFFE00 = 0x1600 modulo 2^32. Sections before
        // `from`, such as .text at 0x400, keep their pointer.
        const uint32_t expected = before[k] >= c.from ? before[k] + uint32_t(c.to - c.from) : before[k];
        EXPECT_EQ(Sect(pe, k, "PointerToRawData"), expected) << k;
    }
    if (c.to > c.from) {
        // A grow opens a zero-filled gap of to - from bytes at `from`; a shrink leaves no gap to
        // check.
        EXPECT_TRUE(Filled(pe, c.from, c.to - c.from, 0));
    }
    // One step takes it back.
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(Bytes(pe), image);
}

// Runs every move row for PE32 and PE32+, with names such as Pe64_GrowAtTheHeaders.
INSTANTIATE_TEST_SUITE_P(Cases, MoveFileDataTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, int(std::size(kMoves)))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Pe64_" : "Pe32_") +
                                    kMoves[std::get<1>(info.param)].name;
                         });

// In the signed image the certificate table starts at kOverlay + 0x80. Moving the overlay up 0x200
// must move the table's directory entry to kOverlay + 0x280, which still starts on a multiple of
// 8.
TEST(MoveFileData, KeepsTheCertificateTableAtItsEntry) {
    PeFile pe;
    Load(pe, Overlaid(true, true));
    ASSERT_TRUE(MoveFileData(pe, kOverlay, kOverlay + 0x200));
    auto certs = GetCertificateTable(pe);
    ASSERT_TRUE(certs.has_value());
    EXPECT_EQ(certs->pos, kOverlay + 0x280);
    EXPECT_TRUE(OverlayAt(pe, kOverlay + 0x200));
}

struct MoveRefusal {
    const char* name;
    Pos from, to;
    const char* reason;
};

// Each row removes or splits bytes that something points into. Moving kOverlay + 0x80 down to
// kOverlay drops [kOverlay, kOverlay + 0x80), where the symbol table starts. Moving 0x1A00 down to
// 0x1600 drops .data's [0x1800, 0x1A00). 0x1900 lies inside .data. A shift of 4 leaves the
// certificate table at kOverlay + 0x84.
const MoveRefusal kMoveRefusals[] = {
    {"SymbolTableRemoved", kOverlay + 0x80, kOverlay,
     "the COFF symbol table lies in the bytes that would be removed"},
    {"DebugDataRemoved", kOverlay + 0x80, kOverlay + 0x20,
     "the data of debug entry 0 lies in the bytes that would be removed"},
    {"SectionRemoved", 0x1A00, 0x1600, "the data of section 1 lies in the bytes that would be removed"},
    {"SectionSplit", 0x1900, 0x1A00, "the data of section 1 would be split by the move"},
    {"CertificateMisaligned", kOverlay, kOverlay + 4,
     "the certificate table would no longer start at a multiple of 8"},
    {"Past4GiB", kOverlay, 0xFFFFFF00, "the new image would be 4 GiB or larger"},
};

class MoveFileDataRefusal : public ::testing::TestWithParam<int> {};

// Uses the signed PE32 image so the certificate row has a table to misalign. Each refusal must
// give its exact message, leave all bytes as built and leave the file unmodified.
TEST_P(MoveFileDataRefusal, GivesTheReasonAndChangesNothing) {
    const MoveRefusal& c = kMoveRefusals[GetParam()];
    const std::vector<uint8_t> image = Overlaid(false, true);
    PeFile pe;
    Load(pe, image);
    const Status st = MoveFileData(pe, c.from, c.to);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message(), c.reason);
    EXPECT_EQ(Bytes(pe), image);
    EXPECT_FALSE(pe.IsModified());
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveFileDataRefusal, ::testing::Range(0, int(std::size(kMoveRefusals))),
                         [](const auto& info) { return std::string(kMoveRefusals[info.param].name); });

// --- a new section behind the overlay ----------------------------------------------

class OverlayKinds : public ::testing::TestWithParam<bool> {};

// 0x300 bytes take 0x400 of file space, rounded up to the 0x200 file alignment these sections
// show, placed at kOverlay where the overlay began. The overlay, the symbol table offset and debug
// 0's data move up 0x400, while debug 1, inside .data, stays. Without source data the section is
// zero-filled.
TEST_P(OverlayKinds, AddSectionPutsTheOverlayBehindTheNewData) {
    const std::vector<uint8_t> image = Overlaid(GetParam());
    // Each pass loads a fresh PeFile from the same bytes, so the zero-filled and the copied
    // variant start from identical images.
    for (const bool fromFile : {false, true}) {
        PeFile pe;
        Load(pe, image);
        const std::vector<uint8_t> data(0x300, 0x5A);
        LayoutReport report;
        {
            // The step lives only for this block, so it has ended before Undo runs, and the single
            // Undo call is checked to bring back every byte.
            const EditStep step(pe, "Add Section");
            ASSERT_TRUE(AddSection(pe, 0x300, fromFile ? data.data() : nullptr, {}, &report));
        }
        EXPECT_EQ(Sect(pe, 3, "PointerToRawData"), kOverlay);
        EXPECT_EQ(Sect(pe, 3, "SizeOfRawData"), 0x400u);
        EXPECT_TRUE(Filled(pe, kOverlay, 0x300, fromFile ? 0x5A : 0));
        EXPECT_TRUE(Filled(pe, kOverlay + 0x300, 0x100, 0));
        EXPECT_TRUE(OverlayAt(pe, kOverlay + 0x400));
        EXPECT_EQ(pe.GetSize(), image.size() + 0x400);
        EXPECT_EQ(U32(pe, kSymbolTableField), kOverlay + 0x400);
        EXPECT_EQ(DebugPointer(pe, 0), kOverlay + 0x440);
        EXPECT_EQ(DebugPointer(pe, 1), 0x1810u);
        // The report describes the one data move: the 0x100 overlay bytes from kOverlay to
        // kOverlay + 0x400. No header room was made and no signature was dropped.
        EXPECT_EQ(report.movedFrom, kOverlay);
        EXPECT_EQ(report.movedTo, kOverlay + 0x400);
        EXPECT_EQ(report.movedSize, kOverlaySize);
        EXPECT_FALSE(report.madeRoom());
        EXPECT_FALSE(report.signatureDropped);
        ASSERT_TRUE(pe.Undo());
        EXPECT_EQ(Bytes(pe), image);
    }
}

// Both operations refuse a signed image with kSignedImageRefusal and leave the bytes; the same
// PeFile is then reused with dropSignature set. AddSection adds 0x200 of file data (0x100 rounded
// up), and growing section 1 from 0x200 to 0x400 also adds 0x200. With the 0x80-byte table cut
// off, the file ends at image.size() - 0x80 + 0x200.
TEST_P(OverlayKinds, ASignedImageNeedsLeaveToDropItsSignature) {
    const std::vector<uint8_t> image = Overlaid(GetParam(), true);
    const std::vector<std::pair<const char*, std::function<Status(PeFile&, const LayoutOptions&)>>>
        operations = {
            {"AddSection",
             [](PeFile& pe, const LayoutOptions& o) { return AddSection(pe, 0x100, nullptr, o); }},
            {"ResizeSection",
             [](PeFile& pe, const LayoutOptions& o) { return ResizeSection(pe, 1, 0x400, {}, o); }},
        };
    for (const auto& [name, run] : operations) {
        PeFile pe;
        Load(pe, image);
        const Status refused = run(pe, {});
        EXPECT_FALSE(refused) << name;
        EXPECT_EQ(refused.message(), kSignedImageRefusal) << name;
        EXPECT_EQ(Bytes(pe), image) << name;

        LayoutOptions leave;
        leave.dropSignature = true;
        ASSERT_TRUE(run(pe, leave)) << name;
        EXPECT_FALSE(GetCertificateTable(pe).has_value()) << name;
        // The table ended the file and is gone; the rest of the overlay stays.
        EXPECT_EQ(pe.GetSize(), image.size() - 0x80 + 0x200) << name;
    }
}

TEST_P(OverlayKinds, AddSectionKeepsASetChecksumRight) {
    std::vector<uint8_t> image = Overlaid(GetParam());
    PeFile pe;
    Load(pe, image);
    // Stores a correct checksum first so the image has a set checksum. AddSection must then leave
    // a value that ComputeChecksum agrees with.
    pe.WriteU32(GetChecksumField(pe), ComputeChecksum(pe));
    ASSERT_TRUE(AddSection(pe, 0x100));
    EXPECT_EQ(U32(pe, GetChecksumField(pe)), ComputeChecksum(pe));
    // One that was not set stays 0.
    Load(pe, image);
    ASSERT_TRUE(AddSection(pe, 0x100));
    EXPECT_EQ(U32(pe, GetChecksumField(pe)), 0u);
}

// SizeOfHeaders is set 0x10 past the table end, less than the 40 bytes a fourth header needs, so
// the header area grows by one 0x200 block to tableEnd + 0x210. Everything behind it moves 0x200:
// .text to 0x600, .data to 0x1A00 and the new section to kOverlay + 0x200. The overlay, behind the
// new 0x200-byte section, lands at kOverlay + 0x400.
TEST_P(OverlayKinds, RoomMadeForAHeaderMovesEverythingBehindTheHeaders) {
    // The header area ends 0x10 bytes behind a table that fills it.
    const uint64_t tableEnd =
        sectiontest::SectionTableOffset(sectiontest::ThreeSections(GetParam())) + 3 * kSectionHeaderSize;
    std::vector<uint8_t> image = Overlaid(GetParam());
    // NT headers at 0x80, 4 signature bytes, the file header, then SizeOfHeaders at offset 60 of
    // the optional header, the same place in PE32 and PE32+.
    constexpr uint32_t kSizeOfHeadersField = 0x80 + 4 + kFileHeaderSize + 60;
    test::WriteU32At(image, kSizeOfHeadersField, uint32_t(tableEnd + 0x10));
    PeFile pe;
    Load(pe, image);
    ASSERT_EQ(Opt(pe, "SizeOfHeaders"), tableEnd + 0x10);
    LayoutReport report;
    ASSERT_TRUE(AddSection(pe, 0x100, nullptr, {}, &report));
    EXPECT_TRUE(report.madeRoom());
    EXPECT_EQ(report.oldSizeOfHeaders, tableEnd + 0x10);
    EXPECT_EQ(report.newSizeOfHeaders, tableEnd + 0x210);
    EXPECT_EQ(Opt(pe, "SizeOfHeaders"), tableEnd + 0x210);
    EXPECT_EQ(GetNumberOfSections(pe).value_or(0), 4);
    const uint32_t before[] = {0x400, 0x1800, 0x1A00};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Sect(pe, k, "PointerToRawData"), before[k] + 0x200) << k;
        // The window starts 0x40 bytes in, past the two debug entries written over .data's first
        // bytes, so one 0x100-byte window fits all three sections.
        EXPECT_TRUE(Filled(pe, before[k] + 0x200 + 0x40, 0x100, uint8_t(0x11 * (k + 1)))) << k;
    }
    EXPECT_EQ(Sect(pe, 3, "PointerToRawData"), kOverlay + 0x200);
    EXPECT_TRUE(OverlayAt(pe, kOverlay + 0x400));
    EXPECT_EQ(U32(pe, kSymbolTableField), kOverlay + 0x400);
    EXPECT_EQ(DebugPointer(pe, 0), kOverlay + 0x440);
    EXPECT_EQ(DebugPointer(pe, 1), 0x1A10u);
    // Addresses stay: only file offsets move.
    EXPECT_EQ(Sect(pe, 0, "VirtualAddress"), 0x1000u);
    EXPECT_EQ(GetDataDirectoryRva(pe, kDirDebug), 0x3000u);
}

// The bound import directory's entry holds a file offset. Placing it at tableEnd puts it exactly
// where a fourth header would go.
TEST_P(OverlayKinds, NoRoomIsMadeOverABoundImportDirectory) {
    // The linker put the bound import directory right behind the table.
    Image im = sectiontest::ThreeSections(GetParam());
    const uint32_t tableEnd = uint32_t(sectiontest::SectionTableOffset(im) + 3 * kSectionHeaderSize);
    im.directoryRva[kDirBoundImport] = tableEnd;
    im.directorySize[kDirBoundImport] = 0x20;
    const std::vector<uint8_t> image = sectiontest::Build(im);
    PeFile pe;
    Load(pe, image);
    // Both calls run against the same PeFile, which works only because the first refusal leaves
    // the image unchanged; both must give the same message.
    for (const auto& run : {std::function<Status()>([&] { return AddSectionHeader(pe); }),
                            std::function<Status()>([&] { return AddSection(pe, 0x100); })}) {
        const Status st = run();
        EXPECT_EQ(st.message(), "another section header would overwrite the bound import directory");
        EXPECT_EQ(Bytes(pe), image);
    }
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe64, OverlayKinds, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Pe64" : "Pe32"); });

// --- resizing a section --------------------------------------------------------------

struct ResizeCase {
    const char* name;
    uint32_t section, rawSize;
    std::optional<uint32_t> virtualSize;
    // Raw pointers and sizes of the three sections afterwards, and where the
    // overlay starts.
    uint32_t pointers[3], sizes[3];
    uint32_t overlay;
    uint32_t sizeOfImage;
};

const ResizeCase kResizes[] = {
    {"GrowTheMiddle", 1, 0x600, {}, {0x400, 0x1800, 0x1E00}, {0x1400, 0x600, 0x200}, 0x2000, 0x5000},
    {"RoundedUpToFileAlignment",
     1,
     0x201,
     {},
     {0x400, 0x1800, 0x1C00},
     {0x1400, 0x400, 0x200},
     0x1E00,
     0x5000},
    {"ShrinkTheFirst", 0, 0x1000, {}, {0x400, 0x1400, 0x1600}, {0x1000, 0x200, 0x200}, 0x1800, 0x5000},
    {"GrowTheLast", 2, 0x1000, {}, {0x400, 0x1800, 0x1A00}, {0x1400, 0x200, 0x1000}, 0x2A00, 0x5000},
    {"GrowTheLastInMemory",
     2,
     0x200,
     0x2000,
     {0x400, 0x1800, 0x1A00},
     {0x1400, 0x200, 0x200},
     0x1C00,
     0x6000},
    {"GrowTheMiddleInMemoryIntoFreeAddresses",
     1,
     0x200,
     0x1000,
     {0x400, 0x1800, 0x1A00},
     {0x1400, 0x200, 0x200},
     0x1C00,
     0x5000},
    {"EmptyTheLast", 2, 0, {}, {0x400, 0x1800, 0x1A00}, {0x1400, 0x200, 0}, 0x1A00, 0x5000},
};

class ResizeSectionTest : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(ResizeSectionTest, KeepsTheDataAndMovesWhatLiesBehind) {
    const auto [pe64, index] = GetParam();
    const ResizeCase& c = kResizes[index];
    const std::vector<uint8_t> image = Overlaid(pe64);
    PeFile pe;
    Load(pe, image);
    {
        const EditStep step(pe, "Resize Section");
        ASSERT_TRUE(ResizeSection(pe, c.section, c.rawSize, c.virtualSize));
    }
    const uint32_t oldSizes[] = {0x1400, 0x200, 0x200};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Sect(pe, k, "PointerToRawData"), c.pointers[k]) << k;
        EXPECT_EQ(Sect(pe, k, "SizeOfRawData"), c.sizes[k]) << k;
        // The debug entries overwrote the start of .data; the rest holds its byte.
        const uint32_t kept = std::min(oldSizes[k], c.sizes[k]);
        const uint32_t skip = k == 1 ? 2 * kDebugEntrySize : 0;
        EXPECT_TRUE(kept <= skip || Filled(pe, c.pointers[k] + skip, kept - skip, uint8_t(0x11 * (k + 1))))
            << k;
        // Bytes added by a grow must read as zero.
        if (c.sizes[k] > oldSizes[k]) {
            EXPECT_TRUE(Filled(pe, c.pointers[k] + oldSizes[k], c.sizes[k] - oldSizes[k], 0)) << k;
        }
    }
    EXPECT_TRUE(OverlayAt(pe, c.overlay));
    EXPECT_EQ(U32(pe, kSymbolTableField), c.overlay);
    // In every row the overlay follows the last section's data and ends the file, so the symbol
    // table offset, debug 0 at +0x40 and the file size all follow c.overlay.
    EXPECT_EQ(DebugPointer(pe, 0), c.overlay + 0x40);
    EXPECT_EQ(pe.GetSize(), c.overlay + kOverlaySize);
    EXPECT_EQ(Opt(pe, "SizeOfImage"), c.sizeOfImage);
    if (c.virtualSize) {
        EXPECT_EQ(Sect(pe, c.section, "VirtualSize"), *c.virtualSize);
    }
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(Bytes(pe), image);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeSectionTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, int(std::size(kResizes)))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Pe64_" : "Pe32_") +
                                    kResizes[std::get<1>(info.param)].name;
                         });

// Grows .data to 0x1000 and shrinks it back to 0x200. The checksum is recomputed after each
// resize, so the final bytes, checksum field included, match the summed original.
TEST(ResizeSection, GrowingAndShrinkingBackGivesTheSameFile) {
    const std::vector<uint8_t> image = Overlaid(true);
    PeFile pe;
    Load(pe, image);
    pe.WriteU32(GetChecksumField(pe), ComputeChecksum(pe));
    const std::vector<uint8_t> summed = Bytes(pe);
    ASSERT_TRUE(ResizeSection(pe, 1, 0x1000, {}));
    EXPECT_EQ(U32(pe, GetChecksumField(pe)), ComputeChecksum(pe));
    ASSERT_TRUE(ResizeSection(pe, 1, 0x200, {}));
    EXPECT_EQ(Bytes(pe), summed);
}

// Adds a section with raw pointer and raw size 0 at RVA 0x5000. Giving it 0x400 bytes places the
// data at 0x1C00, where .reloc's data ends, and pushes the 0x10-byte overlay to 0x2000.
TEST(ResizeSection, GivesASectionWithoutDataItsFirstBytes) {
    Image im = sectiontest::ThreeSections(true);
    im.sections.push_back({".bss", 0x800, 0x5000, 0, 0, 0xC0000080});
    im.fileSize = 0x1C00 + 0x10;
    const std::vector<uint8_t> image = sectiontest::Build(im);
    PeFile pe;
    Load(pe, image);
    ASSERT_TRUE(ResizeSection(pe, 3, 0x400, {}));
    EXPECT_EQ(Sect(pe, 3, "PointerToRawData"), 0x1C00u);
    EXPECT_EQ(Sect(pe, 3, "SizeOfRawData"), 0x400u);
    EXPECT_TRUE(Filled(pe, 0x1C00, 0x400, 0));
    EXPECT_TRUE(Filled(pe, 0x2000, 0x10, 0xEE));
}

struct ResizeRefusal {
    const char* name;
    std::function<void(Image&)> change;
    uint32_t section, rawSize;
    std::optional<uint32_t> virtualSize;
    const char* reason;
};

// NoRoomInMemory: 0x2001 rounds up to 0x3000, and 0x1000 + 0x3000 passes the next RVA, 0x3000.
// RawDataPastTheNextSectionsRva: section 1 at 0x3000 has only 0x1000 bytes below 0x4000, fewer
// than 0x1200. OutOfOrder puts .reloc's data before .data's. 0x300 is not a power of two.
const ResizeRefusal kResizeRefusals[] = {
    {"NoSuchSection", [](Image&) {}, 3, 0x200, {}, "there is no section 3"},
    {"OutOfOrder",
     [](Image& im) { std::swap(im.sections[1].rawPointer, im.sections[2].rawPointer); },
     0,
     0x1600,
     {},
     "the sections' data is not in table order in the file: the data of section 2 starts inside or before "
     "the "
     "data of section 1"},
    {"HeaderAreaOverlapsData",
     [](Image& im) { im.sizeOfHeaders = 0x600; },
     1,
     0x400,
     {},
     "the header area overlaps the data of section 0"},
    {"RawSizePastTheEnd",
     [](Image& im) { im.sections[2].rawSize = 0x10000; },
     0,
     0x1600,
     {},
     "the data of section 2 runs past the end of the file"},
    {"NoRoomInMemory", [](Image&) {}, 0, 0x1400, 0x2001,
     "the next section's RVA (0x3000) leaves no room for section 0 to grow to 0x3000 bytes in memory"},
    {"RawDataPastTheNextSectionsRva",
     [](Image&) {},
     1,
     0x1200,
     {},
     "the next section's RVA (0x4000) leaves no room for the data of section 1 to grow to 0x1200 bytes"},
    {"FileAlignmentNoLoaderTakes",
     [](Image& im) { im.fileAlignment = 0x300; },
     0,
     0x1400,
     {},
     "FileAlignment is not a power of two of at most 64 KiB"},
};

class ResizeSectionRefusal : public ::testing::TestWithParam<int> {};

TEST_P(ResizeSectionRefusal, GivesTheReasonAndChangesNothing) {
    const ResizeRefusal& c = kResizeRefusals[GetParam()];
    Image im = sectiontest::ThreeSections(false);
    // No overlay: the file ends at .reloc's data, so RawSizePastTheEnd's 0x10000 bytes from 0x1A00
    // run past it.
    im.fileSize = 0x1C00;
    c.change(im);
    const std::vector<uint8_t> image = sectiontest::Build(im);
    PeFile pe;
    Load(pe, image);
    const Status st = ResizeSection(pe, c.section, c.rawSize, c.virtualSize);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message(), c.reason);
    EXPECT_EQ(Bytes(pe), image);
    EXPECT_FALSE(pe.IsModified());
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeSectionRefusal, ::testing::Range(0, int(std::size(kResizeRefusals))),
                         [](const auto& info) { return std::string(kResizeRefusals[info.param].name); });

} // namespace
