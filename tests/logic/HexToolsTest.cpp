// The hex view, hex editor page and address converter as logic, and the
// convert and find commands.
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "support/DotNetImageBuilder.h"
#include "tools/AddressConverterPage.h"
#include "tools/HexEditorPage.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace vorlith;

namespace {

// A PE image with one section: RVA 0x1000, 0x1000 bytes virtual, raw data
// 0x200 bytes at file offset 0x400; SizeOfImage 0x3000. The file is 0x600
// bytes long.
std::vector<uint8_t> BuildImage(bool pe64, uint64_t imageBase) {
    // Every field the conversions depend on is set here, so the converter cases follow from these
    // numbers alone. For example, VA 0x401010 minus base 0x400000 gives RVA 0x1010, which lies
    // 0x10 into the section and maps to file offset 0x400 + 0x10 = 0x410.
    test::ImageBuilder b = test::ImageBuilder::Bare(pe64);
    b.fileHeader("Characteristics", 0);
    b.optional("ImageBase", imageBase);
    b.optional("SectionAlignment", 0x1000);
    b.optional("FileAlignment", 0x200);
    b.optional("SizeOfImage", 0x3000);
    b.optional("SizeOfHeaders", 0x400);
    b.addSection(".text", 0x1000, 0x1000, 0x400, 0x200, 0);
    return b.build();
}

// Wraps a PeFile attached to a copy of the bytes. An attach failure is reported with EXPECT, so
// the test goes on and fails later. at() reads the PeFile's own buffer, so the typing and writing
// tests see the edits, which the original vector never gets.
struct Image {
    PeFile pe;
    explicit Image(const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())));
    }
    uint8_t at(Pos p) const { return pe.GetBuffer()[p]; }
};

// A plain buffer for the hex view: the signatures plus filler.
std::vector<uint8_t> Filler(size_t size) {
    // Starting from the built image keeps the MZ and PE signatures, so Attach succeeds. resize
    // then pads with zero bytes or cuts the image, so outside the headers the search tests meet
    // only zeros besides the bytes they plant.
    auto b = BuildImage(false, 0x400000);
    b.resize(size, 0);
    return b;
}

} // namespace

// --- Scroll mapping -----------------------------------------------------------

struct ScrollCase {
    // Length of the data in bytes.
    uint64_t size;
    // Whether one scroll position stands for a step of several bytes rather than one 16-byte line.
    bool stepMode;
    // Bytes per scroll position: 16 in line mode.
    uint64_t step;
    // Highest scroll position, the last top the scroll bar can reach.
    int rangeEnd;
};

class ScrollMappingTest : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollMappingTest, ChoosesModeStepAndRange) {
    const ScrollCase& c = GetParam();
    ScrollMapping m = ComputeScrollMapping(c.size);
    EXPECT_EQ(m.stepMode, c.stepMode);
    EXPECT_EQ(m.step, c.step);
    EXPECT_EQ(m.rangeEnd, c.rangeEnd);
}

// Worked rows: 16 bytes is a single line, giving range 0. 1048560 bytes is 65535 full lines, so
// the last top line is 65534 in line mode. Six more bytes switch to step mode with step 16 and
// range 65535. 1048576 / 32 = 32768, and 2097152 / 48 = 43690.67, cut to 43690. In every row the
// range end stays at or below 65535.
INSTANTIATE_TEST_SUITE_P(Table, ScrollMappingTest,
                         ::testing::Values(ScrollCase{16, false, 16, 0}, ScrollCase{0, false, 16, 0},
                                           ScrollCase{2097152, true, 48, 43690},
                                           ScrollCase{1048576, true, 32, 32768},
                                           ScrollCase{1048570, true, 16, 65535},
                                           ScrollCase{1048560, false, 16, 65534}));

// In line mode thumb 5 means top 5 * 16 = 0x50, and back again. In step mode thumb 10 gives 10 *
// 48 - 16 = 464, while thumb 0 stays at 0. Going back, 464 / 48 = 9.67 gives position 9, so the
// reverse mapping rounds down rather than returning 10.
TEST(ScrollMapping, ThumbTrackAndPosition) {
    ScrollMapping line = ComputeScrollMapping(0x1000);
    EXPECT_EQ(TopOffsetForThumb(line, 5), 0x50u);
    EXPECT_EQ(ScrollPositionOf(line, 0x50), 5);
    ScrollMapping step = ComputeScrollMapping(2097152);
    EXPECT_EQ(TopOffsetForThumb(step, 0), 0u);
    EXPECT_EQ(TopOffsetForThumb(step, 10), 10u * 48 - 16);
    EXPECT_EQ(ScrollPositionOf(step, 10 * 48 - 16), 9);
}

TEST(HexEditorScroll, LineWheelAndThumb) {
    Image img(Filler(0x600));
    // The page edits a range given by start and length, here the whole 0x600-byte buffer. lineUp
    // fails at top 0 because there is nothing above.
    HexEditorPage page(img.pe, 0, 0x600);
    EXPECT_FALSE(page.lineUp());
    EXPECT_TRUE(page.lineDown());
    EXPECT_EQ(page.view().top(), 0x10u);
    // One wheel notch down moves the top 0x30 bytes, from 0x10 to 0x40. One notch up then brings
    // it back only one line, to 0x30.
    EXPECT_TRUE(page.wheel(-120));
    EXPECT_EQ(page.view().top(), 0x40u);
    EXPECT_TRUE(page.wheel(120));
    EXPECT_EQ(page.view().top(), 0x30u);
    // Thumb 0x5F in line mode is top 0x5F0, the start of the last line of 0x600 bytes. That is why
    // both lineDown and the wheel then refuse to move.
    EXPECT_TRUE(page.thumbTrack(0x5F));
    EXPECT_EQ(page.view().top(), 0x5F0u);
    EXPECT_EQ(page.scrollPosition(), 0x5F);
    EXPECT_FALSE(page.lineDown()); // 16 bytes left
    EXPECT_FALSE(page.wheel(-120));
    // 40 bytes left from 0x5D8 would be a 32-byte step; 20 a 16-byte step.
    page.view().setTop(0x5D0);
    // From 0x5D0 only 0x30 bytes are left, so the notch stops at the last line, 0x5F0, instead of
    // going past it.
    EXPECT_TRUE(page.wheel(-120));
    EXPECT_EQ(page.view().top(), 0x5F0u);
}

// A 16-byte range fills exactly one line, so the range end is 0 and no kind of downward scroll
// moves the view.
TEST(HexEditorScroll, SixteenBytesNeverScroll) {
    Image img(Filler(0x600));
    HexEditorPage page(img.pe, 0x100, 16);
    EXPECT_EQ(page.scrollMapping().rangeEnd, 0);
    EXPECT_FALSE(page.lineDown());
    EXPECT_FALSE(page.wheel(-120));
}

// --- Hit test, mouse and typing -----------------------------------------------

struct HitCase {
    const char* name;
    int x, y;
    // How the point is read: a plain click, or a drag moving right or left. This decides what a
    // point between bytes, or past the data, hits.
    HitMode mode;
    bool hit;
    HexPane pane;
    Nibble nibble;
    // Expected absolute address of the hit byte, checked only when a hit is expected.
    Pos address;
};

class HitTestTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTestTest, FindsByte) {
    const HitCase& c = GetParam();
    Image img(Filler(0x600));
    HexViewModel v;
    // 0x38 bytes fill three lines plus eight bytes on the fourth. The past-data cases aim at byte
    // 9 of that fourth line, which is address 0x39.
    v.setData(&img.pe, 0, 0x38); // 3.5 lines
    v.setRows(10);
    // Worked cases: x = 94 lies 9 pixels into byte 0, on its low digit. x = 103 lies in the gap
    // before byte 1 at 109: a click misses, a rightward drag takes byte 1's high digit, and a
    // leftward drag takes byte 0's low digit. Past the data, only a leftward drag hits, and it
    // returns 0x39 even though that byte does not exist.
    auto hit = v.hitTest(c.x, c.y, c.mode);
    ASSERT_EQ(hit.has_value(), c.hit);
    if (!c.hit) return;
    EXPECT_EQ(hit->pane, c.pane);
    EXPECT_EQ(hit->nibble, c.nibble);
    EXPECT_EQ(hit->address, c.address);
}

// X0 = 75: hex byte j at 85 + 24j, character j at 485 + 8j, line i from 24 + 15i.
INSTANTIATE_TEST_SUITE_P(
    Table, HitTestTest,
    ::testing::Values(
        HitCase{"firstDigit", 85, 24, HitMode::Click, true, HexPane::Hex, Nibble::High, 0},
        HitCase{"lowNibble", 85 + 9, 30, HitMode::Click, true, HexPane::Hex, Nibble::Low, 0},
        HitCase{"secondLine", 85 + 24 * 3, 24 + 15 + 2, HitMode::Click, true, HexPane::Hex, Nibble::High,
                0x13},
        HitCase{"gapClick", 85 + 18, 30, HitMode::Click, false, HexPane::Hex, Nibble::High, 0},
        HitCase{"gapDragRight", 85 + 18, 30, HitMode::DragRight, true, HexPane::Hex, Nibble::High, 1},
        HitCase{"gapDragLeft", 85 + 18, 30, HitMode::DragLeft, true, HexPane::Hex, Nibble::Low, 0},
        HitCase{"charPane", 485 + 8 * 5 + 3, 30, HitMode::Click, true, HexPane::Char, Nibble::High, 5},
        HitCase{"offsetColumn", 20, 30, HitMode::Click, false, HexPane::Hex, Nibble::High, 0},
        HitCase{"heading", 90, 10, HitMode::Click, false, HexPane::Hex, Nibble::High, 0},
        HitCase{"pastDataClick", 85 + 24 * 9, 24 + 45 + 1, HitMode::Click, false, HexPane::Hex, Nibble::High,
                0},
        HitCase{"pastDataDragLeft", 85 + 24 * 9, 24 + 45 + 1, HitMode::DragLeft, true, HexPane::Hex,
                Nibble::High, 0x39}),
    [](const auto& info) { return info.param.name; });

TEST(HexView, NoLinesAtSixtyTwoPixels) {
    HexGeometry g;
    // A height of 48 + 15n pixels gives n lines: (62 - 48) / 15 = 0, (63 - 48) / 15 = 1, and (348
    // - 48) / 15 = 20. With zero rows nothing can be hit and no bytes are visible.
    EXPECT_EQ(g.rowsForHeight(62), 0);
    EXPECT_EQ(g.rowsForHeight(63), 1);
    EXPECT_EQ(g.rowsForHeight(48 + 15 * 20), 20);
    Image img(Filler(0x600));
    HexViewModel v;
    v.setData(&img.pe, 0, 0x600);
    v.setRows(0);
    EXPECT_FALSE(v.hitTest(85, 24, HitMode::Click));
    EXPECT_TRUE(v.visibleBytes().isEmpty());
}

TEST(HexView, ClickPlacesCaretAndDragBackSelects) {
    Image img(Filler(0x600));
    HexViewModel v;
    v.setData(&img.pe, 0, 0x600);
    v.setRows(20);
    // Press and release on the same digit.
    v.mousePress(85 + 24 * 2, 40);
    EXPECT_TRUE(v.mouseRelease(85 + 24 * 2 + 1, 40));
    EXPECT_TRUE(v.caretPlaced());
    EXPECT_EQ(v.caret(), 0x12u);
    EXPECT_EQ(v.statusText(), "Pos: 00000012");
    // Press on byte 0x10 and drag back to byte 0x08: 9 bytes from 0x08.
    v.mousePress(85, 24 + 15 + 3);
    v.mouseMove(85 + 24 * 8 + 2, 24 + 3);
    EXPECT_EQ(v.selectionStart(), 0x08u);
    // The selection runs from 0x08 up to and including the pressed byte 0x10, which is 9 bytes.
    // Dragging backward therefore keeps the press byte inside the selection.
    EXPECT_EQ(v.selectionLength(), 9u);
    EXPECT_FALSE(v.mouseRelease(85 + 24 * 8 + 2, 24 + 3));
    EXPECT_EQ(v.selectionLength(), 9u);
    EXPECT_EQ(v.statusText(), "Sel Start: 00000008");
    EXPECT_EQ(v.statusSizeText(), "Size: 00000009");
    // Releasing outside both panes removes caret and selection.
    v.mousePress(85, 24);
    v.mouseMove(90, 30);
    // A release at x = 20 lies in the offset column, which belongs to no pane. It clears both the
    // caret and the selection, and returns true.
    EXPECT_TRUE(v.mouseRelease(20, 300));
    EXPECT_FALSE(v.caretPlaced());
    EXPECT_FALSE(v.hasSelection());
}

TEST(HexView, DragLeftPastTheDataSelectsOnlyData) {
    Image img(Filler(0x600));
    HexViewModel v;
    v.setData(&img.pe, 0x100, 0x18); // the second line holds 8 bytes
    v.setRows(5);
    v.mousePress(85 + 24 * 2, 24 + 15 + 2); // 0x112
    // The second line holds 0x110 to 0x117. Byte 12 of that line would be 0x11C, past the data,
    // and a rightward drag finds nothing there, so the selection is dropped.
    v.mouseMove(85 + 24 * 12, 24 + 15 + 1); // right, past the data: no hit -> cleared
    EXPECT_FALSE(v.hasSelection());
    v.mouseMove(85 + 24 * 11, 24 + 15 + 1); // left: hits 0x11B, past the data
    EXPECT_TRUE(v.hasSelection());
    EXPECT_EQ(v.selectionStart(), 0x112u);
    // The leftward hit 0x11B is past the data, so the selection is cut at the last real byte:
    // 0x112 to 0x117 is 6 bytes.
    EXPECT_EQ(v.selectionLength(), 6u); // cut at the last byte 0x117
}

struct TypeCase {
    const char* name;
    HexPane pane;
    Nibble nibble;
    Pos caret;
    // Zero-terminated UTF-16 keys, typed one at a time.
    const char16_t* keys;
    // Byte expected at the caret address afterwards. The filler there starts as 0x00.
    uint8_t expected;
    Pos caretAfter;
    Nibble nibbleAfter;
};

class TypingTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypingTest, OverwritesAndMovesCaret) {
    const TypeCase& c = GetParam();
    Image img(Filler(0x600));
    HexViewModel v;
    v.setData(&img.pe, 0x100, 0x20);
    // The range 0x100 to 0x11F ends at 0x120. Worked cases: "41" on the high digit writes 4 and
    // then 1, giving 0x41, and the caret moves to the next byte's high digit. On the last byte
    // 0x11F the caret cannot move on, so after the second digit it stays on the low digit. The
    // character pane writes only the low 8 bits, so U+0141 stores 0x41.
    v.placeCaret(c.pane, c.nibble, c.caret);
    for (const char16_t* k = c.keys; *k; ++k)
        v.typeChar(*k);
    EXPECT_EQ(img.at(c.caret), c.expected);
    EXPECT_EQ(v.caret(), c.caretAfter);
    EXPECT_EQ(v.caretNibble(), c.nibbleAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TypingTest,
    ::testing::Values(
        TypeCase{"highThenLow", HexPane::Hex, Nibble::High, 0x104, u"41", 0x41, 0x105, Nibble::High},
        TypeCase{"highOnly", HexPane::Hex, Nibble::High, 0x104, u"4", 0x40, 0x104, Nibble::Low},
        TypeCase{"upperCaseDigit", HexPane::Hex, Nibble::Low, 0x104, u"F", 0x0F, 0x105, Nibble::High},
        TypeCase{"nonHexIgnored", HexPane::Hex, Nibble::High, 0x104, u"g", 0x00, 0x104, Nibble::High},
        TypeCase{"lastByteStays", HexPane::Hex, Nibble::High, 0x11F, u"41", 0x41, 0x11F, Nibble::Low},
        TypeCase{"charSpace", HexPane::Char, Nibble::High, 0x104, u" ", 0x20, 0x105, Nibble::High},
        TypeCase{"charLowBits", HexPane::Char, Nibble::High, 0x104, u"\u0141", 0x41, 0x105, Nibble::High},
        TypeCase{"charLastByte", HexPane::Char, Nibble::High, 0x11F, u"a", 'a', 0x11F, Nibble::High}),
    [](const auto& info) { return info.param.name; });

TEST(HexView, TypingNeedsCaretWithoutSelection) {
    Image img(Filler(0x600));
    HexViewModel v;
    v.setData(&img.pe, 0x100, 0x20);
    // No caret has been placed yet, so typing is refused.
    EXPECT_FALSE(v.typeChar(u'4'));
    v.placeCaret(HexPane::Hex, Nibble::High, 0x104);
    v.selectRange(0x104, 0x105);
    // Typing is also refused while a selection exists, even with a caret. IsModified confirms that
    // neither refused attempt wrote anything.
    EXPECT_FALSE(v.typeChar(u'4'));
    EXPECT_FALSE(img.pe.IsModified());
    // Space counts as undisplayable here and shows as '.', the same as 0x00.
    EXPECT_EQ(HexDisplayChar(0x20), QChar('.'));
    EXPECT_EQ(HexDisplayChar(0x00), QChar('.'));
    EXPECT_EQ(HexDisplayChar('A'), QChar('A'));
}

TEST(HexView, RangeIsCutToTheBuffer) {
    Image img(Filler(0x600));
    HexViewModel v;
    // Start 0x5F0 plus 0x1000 is cut to the 0x10 bytes left in the 0x600 buffer. A start past the
    // buffer leaves 0 bytes, and then no rows show anything.
    v.setData(&img.pe, 0x5F0, 0x1000);
    EXPECT_EQ(v.dataSize(), 0x10u);
    v.setData(&img.pe, 0x9000, 0x10);
    EXPECT_EQ(v.dataSize(), 0u);
    v.setRows(4);
    EXPECT_TRUE(v.visibleBytes().isEmpty());
}

// --- Arrow keys ---------------------------------------------------------------

TEST(HexEditorKeys, ArrowsMoveCaretAndScroll) {
    Image img(Filler(0x600));
    // The range is 0x38 bytes with two rows visible, so the view covers 0x00 to 0x1F while the top
    // is 0. The caret starts at 0x1F, the last visible byte.
    HexEditorPage page(img.pe, 0, 0x38);
    HexViewModel& v = page.view();
    v.setRows(2);
    EXPECT_FALSE(page.arrowKey(ArrowKey::Down)); // no caret
    v.placeCaret(HexPane::Hex, Nibble::High, 0x1F);
    // Right first moves from the high digit to the low digit of the same byte. The next Right
    // moves to the following byte.
    EXPECT_TRUE(page.arrowKey(ArrowKey::Right));
    EXPECT_EQ(v.caretNibble(), Nibble::Low);
    EXPECT_TRUE(page.arrowKey(ArrowKey::Right));
    EXPECT_EQ(v.caret(), 0x20u); // one byte past the view: scrolled one line
    EXPECT_EQ(v.top(), 0x10u);
    // Down adds 16 to the caret, here 0x20 to 0x30. The top follows one line, so the caret stays
    // on the second visible row.
    EXPECT_TRUE(page.arrowKey(ArrowKey::Down));
    EXPECT_EQ(v.caret(), 0x30u);
    EXPECT_EQ(v.top(), 0x20u);
    EXPECT_FALSE(page.arrowKey(ArrowKey::Down)); // 0x40 is past the data
    // Left from the high digit of 0x30 lands on the low digit of the previous byte, 0x2F.
    EXPECT_TRUE(page.arrowKey(ArrowKey::Left));
    EXPECT_EQ(v.caret(), 0x2Fu);
    EXPECT_EQ(v.caretNibble(), Nibble::Low);
    // Far away: the caret's line becomes the top line.
    v.placeCaret(HexPane::Hex, Nibble::High, 0x03);
    v.setTop(0x20);
    EXPECT_TRUE(page.arrowKey(ArrowKey::Right));
    EXPECT_TRUE(page.arrowKey(ArrowKey::Right));
    EXPECT_EQ(v.caret(), 0x04u);
    EXPECT_EQ(v.top(), 0x00u);
    v.placeCaret(HexPane::Char, Nibble::High, 0x00);
    // At address 0 both Left and Up have nowhere to go, and this holds in the character pane as
    // well.
    EXPECT_FALSE(page.arrowKey(ArrowKey::Left));
    EXPECT_FALSE(page.arrowKey(ArrowKey::Up));
}

TEST(HexEditorKeys, DownToShorterLastLineOnlyWhenByteExists) {
    Image img(Filler(0x600));
    HexEditorPage page(img.pe, 0, 0x38);
    HexViewModel& v = page.view();
    v.setRows(10);
    v.placeCaret(HexPane::Hex, Nibble::High, 0x29);
    // The last line holds only 0x30 to 0x37. Down from 0x29 would need 0x39 and is refused; from
    // 0x27 it reaches 0x37.
    EXPECT_FALSE(page.arrowKey(ArrowKey::Down)); // 0x39 does not exist
    v.placeCaret(HexPane::Hex, Nibble::High, 0x27);
    EXPECT_TRUE(page.arrowKey(ArrowKey::Down));
    EXPECT_EQ(v.caret(), 0x37u);
}

// --- Copy, write, go to -------------------------------------------------------

TEST(HexEditorClipboard, CopyThenWriteIsCutAtTheEnd) {
    auto bytes = Filler(0x600);
    for (int i = 0; i < 10; ++i)
        bytes[0x200 + i] = static_cast<uint8_t>(0xA0 + i);
    Image img(bytes);
    HexEditorPage page(img.pe, 0x100, 0x200); // range ends at 0x300
    // With no selection nothing is copied.
    EXPECT_TRUE(page.copySelection().isEmpty());
    // selectRange takes inclusive ends, so 0x200 to 0x209 is the 10 planted bytes 0xA0 to 0xA9.
    page.view().selectRange(0x200, 0x209);
    const QByteArray block = page.copySelection();
    ASSERT_EQ(block.size(), 10);
    EXPECT_EQ(uint8_t(block[9]), 0xA9);
    page.view().clearSelection();
    page.view().placeCaret(HexPane::Hex, Nibble::High, 0x2FC);
    // Writing starts at the caret, 0x2FC, and stops at the range end 0x300. Only the first four
    // copied bytes, 0xA0 to 0xA3, land, and the call still reports success.
    EXPECT_TRUE(page.writeBytes(block));
    EXPECT_EQ(img.at(0x2FC), 0xA0);
    EXPECT_EQ(img.at(0x2FF), 0xA3);
    EXPECT_EQ(img.at(0x300), 0x00); // past the range: untouched
    EXPECT_TRUE(img.pe.IsModified());
}

TEST(HexEditorClipboard, NothingWrittenWithoutDestinationOrBytes) {
    Image img(Filler(0x600));
    HexEditorPage page(img.pe, 0, 0x600);
    // Writing needs a placed caret as its destination, and a non-empty block. Neither refusal
    // marks the file modified.
    EXPECT_FALSE(page.writeBytes(QByteArray("abc")));
    page.view().placeCaret(HexPane::Hex, Nibble::High, 0x10);
    EXPECT_FALSE(page.writeBytes(QByteArray()));
    EXPECT_FALSE(img.pe.IsModified());
}

struct GoToCase {
    const char* name;
    // Text typed into the go-to box. It is read as an offset from the range start.
    const char* text;
    bool moves;
    Pos caret;
    // Expected top afterwards. A move puts the caret's line at the top, and a refusal keeps 0x140.
    Pos top;
};

class GoToTest : public ::testing::TestWithParam<GoToCase> {};

TEST_P(GoToTest, PlacesCaretOrIgnores) {
    const GoToCase& c = GetParam();
    Image img(Filler(0x600));
    HexEditorPage page(img.pe, 0x100, 0x400);
    page.view().setTop(0x140);
    EXPECT_EQ(page.goToEntry(QString::fromLatin1(c.text)), c.moves);
    EXPECT_EQ(page.view().caretPlaced(), c.moves);
    EXPECT_EQ(page.view().top(), c.top);
    if (c.moves) {
        EXPECT_EQ(page.view().caret(), c.caret);
        EXPECT_EQ(page.view().caretNibble(), Nibble::High);
        EXPECT_EQ(page.view().caretPane(), HexPane::Hex);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GoToTest,
                         ::testing::Values(GoToCase{"hex", "1A", true, 0x11A, 0x110},
                                           GoToCase{"decimal", "100 d", true, 0x164, 0x160},
                                           GoToCase{"lastByte", "3FF", true, 0x4FF, 0x4F0},
                                           GoToCase{"pastTheData", "400", false, 0, 0x140},
                                           GoToCase{"huge", "FFFFFFFFFFFF", false, 0, 0x140},
                                           GoToCase{"negative", "-1", false, 0, 0x140}),
                         [](const auto& info) { return info.param.name; });

// --- Find ---------------------------------------------------------------------

TEST(HexEditorFind, SearchStartsPastTheCaretAndWrapsAround) {
    Image img(Filler(0x600));
    HexEditorPage page(img.pe, 0, 0x600);
    page.view().placeCaret(HexPane::Hex, Nibble::High, 0);
    // The search starts at offset 1, meets the end and goes on from the start.
    EXPECT_TRUE(page.findString("MZ", true, false));
    EXPECT_EQ(page.statusText(), "Status: String found");
    EXPECT_TRUE(page.searchWrapped());
    EXPECT_EQ(page.view().caret(), 0u);
    // reset clears the status and the search state. The next search then starts at the range start
    // and finds the match at 0 without a wrap.
    page.reset();
    EXPECT_EQ(page.statusText(), "");
    EXPECT_TRUE(page.findString("mz", false, false));
    EXPECT_EQ(page.statusText(), "Status: String found");
    EXPECT_FALSE(page.searchWrapped());
    EXPECT_EQ(page.view().caret(), 0u);
    // A failed search leaves the caret where it was, at 0, and reports no wrap.
    EXPECT_FALSE(page.findString("mz", true, false)); // case matters now
    EXPECT_EQ(page.statusText(), "Status: String not found");
    EXPECT_FALSE(page.searchWrapped());
    EXPECT_EQ(page.view().caret(), 0u);
}

TEST(HexEditorFind, WrapFindsAMatchAcrossTheStartOnly) {
    auto bytes = Filler(0x600);
    std::memcpy(&bytes[0x120], "ABCD", 4);
    Image img(bytes);
    HexEditorPage page(img.pe, 0x100, 0x400);
    // The caret on "B": the search starts at "C"; "ABCD" begins before that
    // and is found on the way round; "CD" after it is found without a wrap.
    page.view().placeCaret(HexPane::Hex, Nibble::High, 0x121);
    // The hex search and the not-found status use the word "Bytes", while string searches say
    // "String".
    EXPECT_TRUE(page.findHex("43 44"));
    EXPECT_FALSE(page.searchWrapped());
    EXPECT_EQ(page.view().caret(), 0x122u);
    // Now the caret is on 0x122, so the search starts at 0x123. "ABCD" at 0x120 is reached only
    // after the wrap.
    EXPECT_TRUE(page.findHex("41424344"));
    EXPECT_TRUE(page.searchWrapped());
    EXPECT_EQ(page.view().caret(), 0x120u);
    EXPECT_FALSE(page.findHex("41424345"));
    EXPECT_FALSE(page.searchWrapped());
    EXPECT_EQ(page.statusText(), "Status: Bytes not found");
}

struct FindCase {
    const char* name;
    bool hex;
    QString text;
    bool matchCase;
    bool unicode;
    int expected; // offset of the first match from the range start, or -1
    // Exact status line expected afterwards.
    const char* status;
};

class FindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTest, FindsFirstMatch) {
    const FindCase& c = GetParam();
    auto bytes = Filler(0x600);
    // The planted bytes fall at range offsets 0x100 to 0x104: 'x', 'M', 'Z', 0x05, 'A'. So "4d5A"
    // is found at 0x101, and "5A0", whose odd last digit is dropped, leaves "5A" found at 0x102.
    std::memcpy(&bytes[0x200],
                "xMZ\x05"
                "A",
                5);
    // "Hello" in UTF-16 at 0x301 (odd) and 0x320 (even), "HELLO" at 0x340.
    const char16_t* hello = u"Hello";
    const char16_t* upper = u"HELLO";
    std::memcpy(&bytes[0x301], hello, 10);
    std::memcpy(&bytes[0x320], hello, 10);
    std::memcpy(&bytes[0x340], upper, 10);
    // In Latin-1, "café" sits at range offset 0x280 and "CAFÉ" at 0x285. Ignoring case, "CAFÉ"
    // first matches the lower-case copy, É folding to é. Matching case it matches only the
    // upper-case copy.
    std::memcpy(&bytes[0x380], "caf\xE9 CAF\xC9", 9);
    Image img(bytes);
    HexEditorPage page(img.pe, 0x100, 0x400);
    // Both kinds of search report through the same status text. They differ only in the words
    // "Bytes" and "String" and in how the text becomes bytes.
    const bool found = c.hex ? page.findHex(c.text) : page.findString(c.text, c.matchCase, c.unicode);
    EXPECT_EQ(found, c.expected >= 0);
    EXPECT_EQ(page.statusText(), QString::fromLatin1(c.status));
    if (c.expected >= 0)
        EXPECT_EQ(page.view().caret(), 0x100u + c.expected);
    else
        EXPECT_FALSE(page.view().caretPlaced());
}

// "4" has one digit; dropping the odd digit leaves nothing, so it is an invalid value like an
// empty input. The euro sign has no Latin-1 byte, which makes it not found rather than invalid. In
// UTF-16 only copies at an even distance from the range start count, so "Hello" matches at 0x220.
INSTANTIATE_TEST_SUITE_P(
    Table, FindTest,
    ::testing::Values(
        FindCase{"hexPairs", true, "4d5A", false, false, 0x101, "Status: Bytes found"},
        // Blanks separate pairs; they are not digits.
        FindCase{"hexBlanksSeparate", true, "4d 5A", false, false, 0x101, "Status: Bytes found"},
        FindCase{"hexBlanksAround", true, " 4d\t 5A  05 ", false, false, 0x101, "Status: Bytes found"},
        FindCase{"hexOddDropped", true, "5A0", false, false, 0x102, "Status: Bytes found"},
        // Anything else is refused rather than read as zero bytes.
        FindCase{"hexNotHex", true, "ZZ", false, false, -1, "Error: Invalid value"},
        FindCase{"hexBlankInsidePair", true, "4 d5A", false, false, -1, "Error: Invalid value"},
        FindCase{"hexPrefix", true, "0x4d5A", false, false, -1, "Error: Invalid value"},
        FindCase{"hexOnlyBlanks", true, "   ", false, false, -1, "Error: Invalid value"},
        FindCase{"hexEmpty", true, "", false, false, -1, "Error: Invalid value"},
        FindCase{"hexOneDigit", true, "4", false, false, -1, "Error: Invalid value"},
        FindCase{"stringEmpty", false, "", false, false, -1, "Error: Invalid value"},
        FindCase{"latin1IgnoreCase", false, QString::fromUtf8("CAFÉ"), false, false, 0x280,
                 "Status: String found"},
        FindCase{"latin1MatchCase", false, QString::fromUtf8("CAFÉ"), true, false, 0x285,
                 "Status: String found"},
        FindCase{"notLatin1", false, QString::fromUtf8("caf\u20AC"), false, false, -1,
                 "Status: String not found"},
        // The odd copy at 0x301 is 0x201 from the start: not at an even distance.
        FindCase{"unicodeEvenOnly", false, "Hello", true, true, 0x220, "Status: String found"},
        FindCase{"unicodeIgnoreCase", false, "hELLO", false, true, 0x220, "Status: String found"},
        FindCase{"unicodeMatchCase", false, "HELLO", true, true, 0x240, "Status: String found"}),
    [](const auto& info) { return info.param.name; });

TEST(HexEditorFind, StaysInsideTheRange) {
    auto bytes = Filler(0x600);
    std::memcpy(&bytes[0x1FF], "QQ", 2);
    std::memcpy(&bytes[0x500], "QQ", 2);
    Image img(bytes);
    // The range holds 0x100 to 0x1FF. The "QQ" at 0x1FF needs 0x200 as well, so it is not a match,
    // and the one at 0x500 lies outside.
    HexEditorPage page(img.pe, 0x100, 0x100);         // 0x100..0x1FF
    EXPECT_FALSE(page.findString("QQ", true, false)); // crosses the end, and 0x500 lies past it
    EXPECT_FALSE(page.view().caretPlaced());
    HexEditorPage tiny(img.pe, 0x1FF, 2);
    EXPECT_TRUE(tiny.findHex("5151"));
    // reset drops the caret placed by the first find. Without it, the later checks that nothing is
    // placed would see that old caret.
    tiny.reset();
    EXPECT_FALSE(tiny.findHex("515151")); // longer than the data
    // A three-character UTF-16 string needs 6 bytes, more than the 2 in the range.
    EXPECT_FALSE(tiny.findString("QQQ", false, true));
    EXPECT_FALSE(tiny.view().caretPlaced());
}

TEST(HexEditorFind, UnicodeFindAgainKeepsCharacterSteps) {
    auto bytes = Filler(0x600);
    const char16_t* aa = u"aaaa";
    std::memcpy(&bytes[0x200], aa, 8);
    Image img(bytes);
    HexEditorPage page(img.pe, 0, 0x600);
    std::vector<Pos> hits;
    // Find again until the search goes round the end back to the first hit.
    while (page.findString("aa", true, true) && !page.searchWrapped())
        hits.push_back(page.view().caret());
    EXPECT_EQ(hits, (std::vector<Pos>{0x200, 0x202, 0x204}));
    EXPECT_TRUE(page.searchWrapped());
    EXPECT_EQ(page.view().caret(), 0x200u);
}

// --- Metadata stream pages -----------------------------------------------------

TEST(StreamHexEditor, ShowsOnlyTheStreamsBytes) {
    test::DotNetImagePlan plan;
    // The #Strings heap is 13 bytes: a leading zero, then "Hello", a zero, "World" and a zero. The
    // extra #Blob stream puts a second "Hello" right after it in the file.
    plan.strings = std::string("\0Hello\0World\0", 13);
    plan.extraStreams.push_back({"#Blob", {0x05, 'H', 'e', 'l', 'l', 'o', 0, 0}});
    const test::DotNetImage built = test::BuildDotNetImage(plan);
    Image img(built.bytes);
    const NodeTree tree = BuildNodeTree(img.pe, QStringLiteral("a.exe"));
    auto node = std::find_if(tree.begin(), tree.end(), [](const Node& n) { return n.caption == "#Strings"; });
    ASSERT_NE(node, tree.end());
    // Building the page from the #Strings node must give a hex editor whose range is that stream
    // alone, not the whole file.
    std::unique_ptr<Page> page(CreatePage(*node, img.pe, QString()));
    auto* hex = qobject_cast<HexEditorPage*>(page.get());
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->view().dataStart(), Pos(built.strings));
    EXPECT_EQ(hex->view().dataSize(), 16u); // 13 bytes padded to 4
    const QString start = QStringLiteral("%1").arg(built.strings, 8, 16, QLatin1Char('0')).toUpper();
    // The dump is a single grid: the stream's file offset as eight upper-case hex digits, and its
    // size.
    EXPECT_EQ(hex->dump(), (QList<GridText>{{{"Start", "Size"}, {start, "00000010"}}}));
    // Offsets count from the stream; the search ends with it ("Hello" in
    // #Blob lies behind it) and goes round to the stream's own match.
    EXPECT_TRUE(hex->findString("hello", false, false));
    EXPECT_EQ(hex->view().caret(), Pos(built.strings + 1));
    EXPECT_EQ(hex->view().statusText(), "Pos: 00000001");
    EXPECT_TRUE(hex->findString("hello", false, false));
    EXPECT_TRUE(hex->searchWrapped());
    EXPECT_EQ(hex->view().caret(), Pos(built.strings + 1));
    // Offsets here count from the stream start, so 16, the stream size, is refused and 15, its
    // last byte, is accepted.
    EXPECT_FALSE(hex->goToOffset(16));
    EXPECT_TRUE(hex->goToOffset(15));

    Node missing = *node;
    missing.streamName = "#Nothing";
    // A node naming a stream the image does not have gets no page at all.
    EXPECT_EQ(CreatePage(missing, img.pe, QString()), nullptr);
}

// --- Address converter ----------------------------------------------------------

struct ConvertCase {
    const char* name;
    bool pe64;
    // Row being edited: RowVa, RowRva or RowFileOffset.
    int row;
    const char* text;
    bool accepted;
    const char* va;
    const char* rva;
    const char* offset;
    // Expected file offset of the hex editor's caret. When it moves, the top is expected on the
    // caret's 16-byte line.
    long long caret; // -1: the hex editor does not move
};

class ConverterTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConverterTest, ConvertsOrRefuses) {
    const ConvertCase& c = GetParam();
    Image img(BuildImage(c.pe64, c.pe64 ? 0x140000000ull : 0x400000));
    AddressConverterPage page(img.pe);
    // Editing column 1 of a row is what starts a conversion. A refused value leaves every cell of
    // a fresh page empty.
    EXPECT_EQ(page.model()->setData(page.model()->index(c.row, 1), QString::fromLatin1(c.text)), c.accepted);
    EXPECT_EQ(page.value(RowVa), QString::fromLatin1(c.va));
    EXPECT_EQ(page.value(RowRva), QString::fromLatin1(c.rva));
    EXPECT_EQ(page.value(RowFileOffset), QString::fromLatin1(c.offset));
    const HexViewModel& hex = page.hexEditor()->view();
    EXPECT_EQ(hex.caretPlaced(), c.caret >= 0);
    if (c.caret >= 0) {
        EXPECT_EQ(hex.caret(), Pos(c.caret));
        EXPECT_EQ(hex.top(), Pos(c.caret) / 16 * 16);
    }
}

// Worked values: VA 0x401300 gives RVA 0x1300, still within the section's 0x1000 virtual bytes.
// The raw data covers only RVA 0x1000 to 0x11FF, so there is no file offset. Offset 0x5FF maps to
// RVA 0x1000 + 0x1FF = 0x11FF. Offset 0x80 lies in the headers, where RVA equals offset. Offset
// 0x700 is past the 0x600-byte file and gives VA 0. A PE32 value with nine digits, or a PE32+ VA
// with seventeen, is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ConverterTest,
    ::testing::Values(
        ConvertCase{"vaInSection", false, RowVa, "401000", true, "00401000", "00001000", "00000400", 0x400},
        ConvertCase{"vaLowerCase", false, RowVa, "40100a", true, "0040100A", "0000100A", "0000040A", 0x40A},
        ConvertCase{"vaAtBase", false, RowVa, "400000", true, "00400000", "00000000", "00000000", 0},
        // No counterpart: the no-offset mark, and the hex editor stays.
        ConvertCase{"vaBelowBase", false, RowVa, "3FFFFF", true, "003FFFFF", "7FFFFFFF", "7FFFFFFF", -1},
        ConvertCase{"vaPastImage", false, RowVa, "403000", true, "00403000", "7FFFFFFF", "7FFFFFFF", -1},
        ConvertCase{"vaPastRawData", false, RowVa, "401300", true, "00401300", "00001300", "7FFFFFFF", -1},
        ConvertCase{"rvaPastRawData", false, RowRva, "1300", true, "00401300", "00001300", "7FFFFFFF", -1},
        ConvertCase{"rvaInSection", false, RowRva, "1010", true, "00401010", "00001010", "00000410", 0x410},
        ConvertCase{"offsetInSection", false, RowFileOffset, "5ff", true, "004011FF", "000011FF", "000005FF",
                    0x5FF},
        ConvertCase{"offsetPastSections", false, RowFileOffset, "700", true, "00000000", "7FFFFFFF",
                    "00000700", -1},
        ConvertCase{"offsetInHeaders", false, RowFileOffset, "80", true, "00400080", "00000080", "00000080",
                    0x80},
        ConvertCase{"nineDigitVa", false, RowVa, "100401000", false, "", "", "", -1},
        ConvertCase{"notHex", false, RowVa, "40100G", false, "", "", "", -1},
        ConvertCase{"empty", false, RowRva, "", false, "", "", "", -1},
        ConvertCase{"prefixRefused", false, RowRva, "0x10", false, "", "", "", -1},
        ConvertCase{"pe64Va", true, RowVa, "140001000", true, "0000000140001000", "00001000", "00000400",
                    0x400},
        // 4 GiB past the base: the low 32 bits alone would say RVA 0x1000.
        ConvertCase{"pe64VaHighBits", true, RowVa, "240001000", true, "0000000240001000", "7FFFFFFF",
                    "7FFFFFFF", -1},
        ConvertCase{"pe64Rva", true, RowRva, "1004", true, "0000000140001004", "00001004", "00000404", 0x404},
        ConvertCase{"pe64SeventeenDigits", true, RowVa, "10000000140001000", false, "", "", "", -1}),
    [](const auto& info) { return info.param.name; });

TEST(Converter, RefusalKeepsOtherCells) {
    Image img(BuildImage(false, 0x400000));
    AddressConverterPage page(img.pe);
    // commit is another way to edit a row, with the same rules as setData.
    ASSERT_TRUE(page.commit(RowVa, "401000"));
    // After a refusal all three cells and the hex caret keep the result of the accepted edit
    // before it.
    EXPECT_FALSE(page.commit(RowRva, "xyz"));
    EXPECT_EQ(page.value(RowVa), "00401000");
    EXPECT_EQ(page.value(RowRva), "00001000");
    EXPECT_EQ(page.value(RowFileOffset), "00000400");
    EXPECT_EQ(page.hexEditor()->view().caret(), 0x400u);
    QString why;
    // setField names the row by its caption and reports the reason through the last argument. Nine
    // digits are too many for a 32-bit RVA.
    EXPECT_FALSE(page.setField("RVA", "123456789", &why));
    EXPECT_EQ(why, "Invalid value");
    EXPECT_TRUE(page.setField("File Offset", "400", &why));
    EXPECT_EQ(page.value(RowVa), "00401000");
}

// --- Command line ---------------------------------------------------------------

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        auto bytes = BuildImage(false, 0x400000);
        // "abABab" at 0x420 gives three case-insensitive "ab" matches and two case-sensitive ones.
        std::memcpy(&bytes[0x420], "abABab", 6);
        const char16_t* text = u"Zz";
        // The UTF-16 "Zz" copies lie at an odd and an even file offset, so the unicode find can be
        // checked to skip the odd one.
        std::memcpy(&bytes[0x451], text, 4); // odd offset
        std::memcpy(&bytes[0x460], text, 4);
        m_path = m_dir.filePath("image.exe");
        QFile f(m_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    // Only standard output and the exit code are returned. Error messages on standard error are
    // not examined.
    int run(const QStringList& args, QString* out) {
        QProcess p;
        p.start(QStringLiteral(VORLITH_CLI), args);
        p.waitForFinished();
        *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    }
    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(CliTest, ConvertPrintsTheThreeRows) {
    QString out;
    // Each row prints as "name: value". Offset 0x700 prints the same values as the converter
    // page's offsetPastSections case.
    EXPECT_EQ(run({"convert", m_path, "--va", "401010"}, &out), 0);
    EXPECT_EQ(out, "VA: 00401010\nRVA: 00001010\nFile Offset: 00000410\n");
    EXPECT_EQ(run({"convert", m_path, "--offset", "700"}, &out), 0);
    EXPECT_EQ(out, "VA: 00000000\nRVA: 7FFFFFFF\nFile Offset: 00000700\n");
    // Not hexadecimal: bad usage. Hexadecimal the row refuses (nine digits
    // for a 32-bit RVA): the converter's "Invalid value".
    EXPECT_EQ(run({"convert", m_path, "--rva", "12345678g"}, &out), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run({"convert", m_path, "--rva", "123456789"}, &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run({"convert", m_path, "--rva", "1", "--va", "2"}, &out), 2);
    EXPECT_EQ(run({"convert", m_path}, &out), 2);
}

TEST_F(CliTest, FindPrintsEveryMatch) {
    QString out;
    EXPECT_EQ(run({"find", m_path, "--string", "ab"}, &out), 0);
    // Each match prints as an eight-digit file offset. Ignoring case, "AB" at 0x422 matches too.
    EXPECT_EQ(out, "00000420\n00000422\n00000424\n");
    EXPECT_EQ(run({"find", m_path, "--string", "ab", "--match-case"}, &out), 0);
    EXPECT_EQ(out, "00000420\n00000424\n");
    // Hex 62 41 is "bA", found only at 0x421.
    EXPECT_EQ(run({"find", m_path, "--hex", "6241"}, &out), 0);
    EXPECT_EQ(out, "00000421\n");
    // "zz", ignoring case, matches the UTF-16 "Zz" only at the even offset 0x460; the copy at
    // 0x451 is skipped.
    EXPECT_EQ(run({"find", m_path, "--string", "zz", "--unicode"}, &out), 0);
    EXPECT_EQ(out, "00000460\n");
    EXPECT_EQ(run({"find", m_path, "--hex", "62 41"}, &out), 0);
    EXPECT_EQ(out, "00000421\n");
    // A single digit becomes no bytes and "ZZ" is not hex. Both give exit 1 with nothing printed,
    // while a find with no pattern at all is a usage error.
    EXPECT_EQ(run({"find", m_path, "--hex", "7"}, &out), 1);
    EXPECT_EQ(run({"find", m_path, "--hex", "ZZ"}, &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run({"find", m_path}, &out), 2);
}
