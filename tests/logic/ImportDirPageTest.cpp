/*
 * Drives ImportDirPage through images made by BuildImports and checks what its descriptor grid and
 * thunk grid show, what each cell accepts and what each edit writes back. Both grids have fixed
 * header rows, for the field types and for the file offsets of the selected record, above their
 * data rows. Selecting a descriptor row fills the descriptor offsets row and loads that
 * descriptor's entries into the thunk grid. Selecting a thunk row fills the thunk offsets row.
 * Menu commands each leave one journal step, and the bad-input group feeds cut or mis-pointed
 * images to check that counting stays bounded and unreadable fields show N/A.
 */
#include "imports/ImportDirPage.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "logic/PageSupport.h"
#include "support/DirectoryImages.h"

#include <gtest/gtest.h>

using namespace vorlith;
using namespace vorlith::test;

namespace {

using D = ImportDescriptorModel;
using T = ThunkModel;
// Indexes of the first data row in each grid. An image with no imports has exactly DR rows, so
// every row below DR is fixed, and row DR + i is descriptor i while TR + i is thunk entry i.
constexpr int DR = D::kFirstDescriptorRow;
constexpr int TR = T::kFirstEntryRow;

// Attaches a PeFile to an ImageBuffer made from the image bytes. A failed attach is reported, but
// the test goes on.
struct Loaded {
    PeFile pe;
    explicit Loaded(const std::vector<uint8_t>& image) {
        EXPECT_TRUE(pe.Attach(ImageBuffer::Copy(image.data(), image.size())));
    }
};

// Collects the text of every column of one row in column order, so a whole row can be compared as
// one QStringList.
template <typename Model> QStringList RowTexts(const Model& model, int row) {
    QStringList texts;
    for (int c = 0; c < Model::ColumnCount; ++c)
        texts << model.cell(row, c).text;
    return texts;
}

// KERNEL32.dll has a by-name entry with hint 0x1F5 and an entry with an empty name and 0x10, which
// the grid shows as ordinal 0x10. USER32.dll has one by-name entry. msvcrt.dll has printf, exit
// and ordinal 3.
std::vector<DescriptorPlan> ThreeModules() {
    return {{"KERNEL32.dll", {{"GetTickCount", 0x1F5}, {"", 0, 0x10}}},
            {"USER32.dll", {{"MessageBeep", 0x20}}},
            {"msvcrt.dll", {{"printf", 5}, {"exit", 6}, {"", 0, 3}}}};
}

} // namespace

TEST(ImportDescriptorGrid, ListsDescriptorsWithTheirCountsAndFields) {
    BuiltImports built = BuildImports(ThreeModules());
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    const D& d = *page.descriptors();
    // Three descriptors give three data rows after the fixed rows.
    ASSERT_EQ(d.rowCount(), DR + 3);
    EXPECT_EQ(RowTexts(d, D::kTypesRow),
              QStringList({"szAnsi", "(nFunctions)", "Dword", "Dword", "Dword", "Dword", "Dword"}));
    // Grid cells hold RVAs while BuildImports reports file offsets. The image maps raw 0x400 to
    // RVA 0x1000, so for example offset 0x600 shows as 00001200.
    EXPECT_EQ(
        RowTexts(d, DR + 0),
        QStringList({"KERNEL32.dll", "2", Hex8(built.ofts[0] - 0x400 + 0x1000), "00000000", "00000000",
                     Hex8(built.moduleNames[0] - 0x400 + 0x1000), Hex8(built.fts[0] - 0x400 + 0x1000)}));
    // The import count is derived from the thunk array, not stored: msvcrt.dll's three entries
    // give 3, shown grey and not editable.
    EXPECT_EQ(d.cell(DR + 2, D::ColImports).text, "3");
    EXPECT_EQ(d.cell(DR + 2, D::ColImports).mark, CellMark::Grey);
    EXPECT_FALSE(d.cell(DR + 2, D::ColImports).editable);
}

TEST(ImportDescriptorGrid, SelectingFillsOffsetsAndTheThunkGrid) {
    BuiltImports built = BuildImports(ThreeModules());
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    page.selectDescriptorRow(DR + 1);
    // The second 20-byte descriptor record starts 20 bytes past the directory. Its OFT,
    // TimeDateStamp, ForwarderChain, Name and FirstThunk fields sit at +0, +4, +8, +12 and +16.
    // The offsets row puts the name string's file offset first and N/A under the derived count.
    const quint64 rec = built.directory + 20;
    EXPECT_EQ(RowTexts(*page.descriptors(), D::kOffsetsRow),
              QStringList({Hex8(built.moduleNames[1]), "N/A", Hex8(rec), Hex8(rec + 4), Hex8(rec + 8),
                           Hex8(rec + 12), Hex8(rec + 16)}));
    const T& t = *page.thunks();
    ASSERT_EQ(t.rowCount(), TR + 1);
    EXPECT_EQ(RowTexts(t, T::kTypesRow), QStringList({"Dword", "Dword", "Word", "szAnsi"}));
    EXPECT_EQ(t.cell(TR, T::ColName).text, "MessageBeep");
    EXPECT_EQ(t.cell(TR, T::ColHint).text, "0020");

    // A fixed row is only remembered, and offers no menu.
    page.selectDescriptorRow(D::kTypesRow);
    EXPECT_EQ(page.thunks()->rowCount(), TR + 1);
    EXPECT_TRUE(MenuCaptions(page.contextCommands()).isEmpty());
    // Selecting no row at all does clear: the thunk grid empties and every offsets cell goes
    // blank.
    page.selectDescriptorRow(-1);
    EXPECT_EQ(page.thunks()->rowCount(), 0);
    EXPECT_EQ(RowTexts(*page.descriptors(), D::kOffsetsRow), QStringList({"", "", "", "", "", "", ""}));
}

// One case per image width. It carries the text the entry for ordinal 0x10 must show, with the
// ordinal flag in the top bit of a 4- or 8-byte thunk.
struct ThunkLayoutCase {
    bool pe64;
    QString ordinalThunk; // how the ordinal entry shows
};

class ThunkGridTest : public ::testing::TestWithParam<ThunkLayoutCase> {};

TEST_P(ThunkGridTest, ByNameAndByOrdinalAndOffsets) {
    const bool pe64 = GetParam().pe64;
    BuiltImports built = BuildImports(ThreeModules(), pe64);
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    page.selectDescriptorRow(DR + 0);
    T& t = *page.thunks();
    ASSERT_EQ(t.rowCount(), TR + 2);
    const QString type = pe64 ? "Qword" : "Dword";
    EXPECT_EQ(RowTexts(t, T::kTypesRow), QStringList({type, type, "Word", "szAnsi"}));
    // A by-name thunk holds the RVA of its hint/name entry, printed with as many bytes as the
    // thunk is wide. Here the OFT and FT arrays hold the same value.
    const QString byName = FormatValue(built.hintNames[0][0] - 0x400 + 0x1000, pe64 ? 8 : 4);
    EXPECT_EQ(RowTexts(t, TR + 0), QStringList({byName, byName, "01F5", "GetTickCount"}));
    EXPECT_EQ(RowTexts(t, TR + 1),
              QStringList({GetParam().ordinalThunk, GetParam().ordinalThunk, "N/A", "Ordinal: 00000010"}));
    EXPECT_EQ(t.cell(TR + 1, T::ColName).mark, CellMark::Grey);
    EXPECT_EQ(t.cell(TR + 1, T::ColHint).mark, CellMark::Grey);

    // Thunk entries are w bytes apart, so entry 1 sits w past entry 0 in both arrays. The name
    // string starts 2 bytes into the hint/name entry, after the Word hint.
    const int w = pe64 ? 8 : 4;
    t.selectRow(TR + 0);
    EXPECT_EQ(RowTexts(t, T::kOffsetsRow),
              QStringList({Hex8(built.ofts[0]), Hex8(built.fts[0]), Hex8(built.hintNames[0][0]),
                           Hex8(built.hintNames[0][0] + 2)}));
    t.selectRow(TR + 1);
    EXPECT_EQ(RowTexts(t, T::kOffsetsRow),
              QStringList({Hex8(built.ofts[0] + w), Hex8(built.fts[0] + w), "N/A", "N/A"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ThunkGridTest,
                         ::testing::Values(ThunkLayoutCase{false, "80000010"},
                                           ThunkLayoutCase{true, "8000000000000010"}));

TEST(ThunkGrid, DescriptorWithoutOriginalFirstThunkDecodesTheFtEntries) {
    std::vector<DescriptorPlan> plan = ThreeModules();
    // With the descriptor's OFT field zero, the page counts and names the entries from the FT
    // array. The thunk OFT column and its offset show N/A.
    plan[0].withOft = false;
    BuiltImports built = BuildImports(plan);
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    EXPECT_EQ(page.descriptors()->cell(DR, D::ColImports).text, "2");
    EXPECT_EQ(page.descriptors()->cell(DR, D::ColOft).text, "00000000");
    page.selectDescriptorRow(DR);
    T& t = *page.thunks();
    ASSERT_EQ(t.rowCount(), TR + 2);
    EXPECT_EQ(t.cell(TR, T::ColOft).text, "N/A");
    EXPECT_EQ(t.cell(TR, T::ColName).text, "GetTickCount");
    EXPECT_EQ(t.cell(TR + 1, T::ColName).text, "Ordinal: 00000010");
    t.selectRow(TR);
    EXPECT_EQ(RowTexts(t, T::kOffsetsRow),
              QStringList(
                  {"N/A", Hex8(built.fts[0]), Hex8(built.hintNames[0][0]), Hex8(built.hintNames[0][0] + 2)}));
    // The name is rewritten through the FT entry too.
    QString stored;
    // commit reports through stored the text it actually wrote, which differs from the typed text
    // when a name has to be shortened.
    ASSERT_TRUE(t.commit(TR, T::ColName, "Sleep", &stored));
    EXPECT_EQ(stored, "Sleep");
    EXPECT_EQ(t.cell(TR, T::ColName).text, "Sleep");
}

struct ContextCase {
    int descriptors;
    int selectedRow;
    QStringList menu;
};

class ContextMenuTest : public ::testing::TestWithParam<ContextCase> {};

TEST_P(ContextMenuTest, OffersWhatTheSelectedDescriptorAllows) {
    std::vector<DescriptorPlan> plan = ThreeModules();
    // Keeps the first 1 or 3 descriptors, so the menu is checked for a lone descriptor and for the
    // first, middle and last of three.
    plan.resize(GetParam().descriptors);
    BuiltImports built = BuildImports(plan);
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    page.selectDescriptorRow(GetParam().selectedRow);
    EXPECT_EQ(MenuCaptions(page.contextCommands()), GetParam().menu);
}

// Captions are taken from the page's own constants. In the expected lists, an empty caption sits
// between the move, delete and add groups.
const QString Up = ImportDirPage::kMoveUp, Down = ImportDirPage::kMoveDown, Del = ImportDirPage::kDelete,
              Add = ImportDirPage::kAddImport;
// Up appears only when a descriptor comes before the selection, and Down only when one comes after
// it. A lone descriptor therefore gets only Delete and Add.
INSTANTIATE_TEST_SUITE_P(Cases, ContextMenuTest,
                         ::testing::Values(ContextCase{1, DR, {Del, "", Add}},
                                           ContextCase{3, DR, {Down, "", Del, "", Add}},
                                           ContextCase{3, DR + 1, {Up, Down, "", Del, "", Add}},
                                           ContextCase{3, DR + 2, {Up, "", Del, "", Add}},
                                           // Header rows and no selection: no menu.
                                           ContextCase{3, D::kOffsetsRow, {}},
                                           ContextCase{3, D::kTypesRow, {}}, ContextCase{3, -1, {}}));

TEST(ImportDirPage, MenuTextsAndNoMenuWithoutImports) {
    BuiltImports built = BuildImports(ThreeModules());
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    page.selectDescriptorRow(DR + 1);
    EXPECT_EQ(MenuCaptions(page.contextCommands()),
              QStringList({"Move Up (Load Before)", "Move Down (Load After)", "", "Delete Import Descriptor",
                           "", "Add Import..."}));

    // With no descriptors only the fixed rows exist. Selecting DR then points past the end, the
    // menu is empty, and running Delete by name fails.
    BuiltImports none = BuildImports({});
    Loaded e(none.image);
    ImportDirPage empty(e.pe);
    EXPECT_EQ(empty.descriptors()->rowCount(), DR);
    empty.selectDescriptorRow(DR);
    EXPECT_TRUE(MenuCaptions(empty.contextCommands()).isEmpty());
    EXPECT_FALSE(RunCommandNamed(empty.contextCommands(), Del, QString(), nullptr));
}

struct CommandCase {
    int selectedRow;
    QString caption;
    QStringList modules; // afterwards
    const char* step;
};

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, RunsAndRefills) {
    BuiltImports built = BuildImports(ThreeModules());
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    page.selectDescriptorRow(GetParam().selectedRow);
    QString why;
    ASSERT_TRUE(RunCommandNamed(page.contextCommands(), GetParam().caption, QString(), &why))
        << why.toStdString();
    // Each command is one undoable journal step, named as in the case table.
    EXPECT_EQ(l.pe.GetJournal().UndoCount(), 1u);
    EXPECT_EQ(l.pe.GetJournal().UndoName(), GetParam().step);
    QStringList modules;
    for (int r = DR; r < page.descriptors()->rowCount(); ++r)
        modules << page.descriptors()->cell(r, 0).text;
    EXPECT_EQ(modules, GetParam().modules);
    // After a command the descriptor list is re-read and the selection dropped, so the thunk grid
    // is empty rather than showing a descriptor that may have moved.
    EXPECT_EQ(page.selectedDescriptor(), -1);
    EXPECT_EQ(page.thunks()->rowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTest,
    ::testing::Values(
        CommandCase{DR + 1, Up, {"USER32.dll", "KERNEL32.dll", "msvcrt.dll"}, "Move Descriptor Up"},
        CommandCase{DR + 1, Down, {"KERNEL32.dll", "msvcrt.dll", "USER32.dll"}, "Move Descriptor Down"},
        CommandCase{DR + 0, Del, {"USER32.dll", "msvcrt.dll"}, "Delete Descriptor"},
        CommandCase{DR + 2, Del, {"KERNEL32.dll", "USER32.dll"}, "Delete Descriptor"}));

TEST(ImportDirPage, CommandsNotOnTheMenuDoNothing) {
    BuiltImports built = BuildImports(ThreeModules());
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    page.selectDescriptorRow(DR);
    // Up is not on the first descriptor's menu, so running it by name returns false and leaves the
    // file unmodified.
    EXPECT_FALSE(RunCommandNamed(page.contextCommands(), Up, QString(), nullptr)); // the first cannot move up
    EXPECT_FALSE(l.pe.IsModified());
}

struct DescriptorEdit {
    int column;
    QString typed;
    bool accepted;
    QString shown;
};

class DescriptorEditTest : public ::testing::TestWithParam<DescriptorEdit> {};

TEST_P(DescriptorEditTest, CommitRule) {
    BuiltImports built = BuildImports(ThreeModules());
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    D& d = *page.descriptors();
    const DescriptorEdit& e = GetParam();
    const QString before = d.cell(DR, e.column).text;
    // commit returns whether the text was accepted. A refused edit leaves the cell and the file as
    // they were, and an accepted one marks the PeFile modified.
    EXPECT_EQ(d.commit(DR, e.column, e.typed), e.accepted);
    EXPECT_EQ(d.cell(DR, e.column).text, e.accepted ? e.shown : before);
    EXPECT_EQ(l.pe.IsModified(), e.accepted);
}

// Hex values of up to 8 digits are zero-padded to a Dword, while 9 digits, non-hex text or an
// empty string are refused, and the derived count takes no edits. Module names are cut to the old
// name's room: its length plus the zeros after it, less one for the terminator, here 12 + 1 - 1 =
// 12.
INSTANTIATE_TEST_SUITE_P(Cases, DescriptorEditTest,
                         ::testing::Values(DescriptorEdit{D::ColTimeDateStamp, "abcd", true, "0000ABCD"},
                                           DescriptorEdit{D::ColForwarderChain, "FFFFFFFF", true, "FFFFFFFF"},
                                           DescriptorEdit{D::ColTimeDateStamp, "123456789", false, ""},
                                           DescriptorEdit{D::ColTimeDateStamp, "12G4", false, ""},
                                           DescriptorEdit{D::ColTimeDateStamp, "", false, ""},
                                           DescriptorEdit{D::ColImports, "5", false, ""},
                                           // One zero after KERNEL32.dll, then USER32.dll: room 12.
                                           DescriptorEdit{D::ColModuleName, "USER32.dll", true, "USER32.dll"},
                                           DescriptorEdit{D::ColModuleName, "ABCDEFGHIJKLMNOPQRST", true,
                                                          "ABCDEFGHIJKL"}));

TEST(ImportDescriptorGrid, TimeDateStampEditStoresTheValue) {
    BuiltImports built = BuildImports(ThreeModules());
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    // The typed value reaches the record's TimeDateStamp field, 4 bytes into descriptor 0, and not
    // only the cell.
    ASSERT_TRUE(page.descriptors()->commit(DR, D::ColTimeDateStamp, "abcd"));
    uint32_t v;
    ASSERT_TRUE(l.pe.ReadU32(built.directory + 4, v));
    EXPECT_EQ(v, 0xABCDu);
}

TEST(ImportDescriptorGrid, ModuleNameRoomFollowsTheZerosBehindIt) {
    // KERNEL32.dll followed by two zero bytes and a non-zero byte: room 13.
    BuiltImports built = BuildImports(ThreeModules());
    // Bytes 12 and 13 past the name's start become zeros and byte 14 a non-zero X, so the room is
    // 12 + 2 - 1 = 13.
    const uint64_t at = built.moduleNames[0];
    WriteBytesAt(built.image, at + 12, "\0\0X", 3);
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    QString stored, why;
    // renameModule takes a descriptor index, not a grid row.
    ASSERT_TRUE(page.renameModule(0, "USER32.dll", &stored, &why));
    EXPECT_EQ(stored, "USER32.dll");
    uint8_t bytes[15];
    ASSERT_TRUE(l.pe.ReadBuffer(at, bytes, 15));
    // The shorter name is written and the rest of its room is zero-filled up to the X, which
    // stays.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 15), std::string("USER32.dll\0\0\0\0X", 15));
    // A 20-character name is cut to the 13 characters that fit.
    ASSERT_TRUE(page.renameModule(0, "ABCDEFGHIJKLMNOPQRST", &stored, &why));
    EXPECT_EQ(stored, "ABCDEFGHIJKLM");
    EXPECT_EQ(page.descriptors()->cell(DR, D::ColModuleName).text, "ABCDEFGHIJKLM");
}

TEST(ImportDescriptorGrid, NameRvaEditRereadsTheNameAndRefreshesTheThunks) {
    BuiltImports built = BuildImports(ThreeModules());
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    page.selectDescriptorRow(DR + 1);
    // Pointing descriptor 1's Name RVA at msvcrt.dll's string makes the page re-read the name.
    // Because row DR + 1 is selected, the offsets row moves to that string's file offset, and the
    // thunk grid stays on descriptor index 1.
    ASSERT_TRUE(
        page.descriptors()->commit(DR + 1, D::ColNameRva, Hex8(built.moduleNames[2] - 0x400 + 0x1000)));
    EXPECT_EQ(page.descriptors()->cell(DR + 1, D::ColModuleName).text, "msvcrt.dll");
    EXPECT_EQ(page.descriptors()->cell(D::kOffsetsRow, 0).text, Hex8(built.moduleNames[2]));
    EXPECT_EQ(page.thunks()->descriptor(), 1);
}

struct ThunkEdit {
    bool pe64;
    int column;
    QString typed;
    bool accepted;
    QString shown;
};

class ThunkEditTest : public ::testing::TestWithParam<ThunkEdit> {};

TEST_P(ThunkEditTest, CommitRule) {
    const ThunkEdit& e = GetParam();
    BuiltImports built = BuildImports(ThreeModules(), e.pe64);
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    // Row TR of msvcrt.dll is the printf entry, with hint 5.
    page.selectDescriptorRow(DR + 2);
    T& t = *page.thunks();
    const QString before = t.cell(TR, e.column).text;
    EXPECT_EQ(t.commit(TR, e.column, e.typed), e.accepted);
    EXPECT_EQ(t.cell(TR, e.column).text, e.accepted ? e.shown : before);
    EXPECT_EQ(l.pe.IsModified(), e.accepted);
}

// OFT takes up to 8 hex digits on PE32 and 16 on PE32+, padding short input, so "1" becomes
// sixteen digits. Hint is a Word, so "1f" shows as 001F and five digits are refused. Names are cut
// to their room, so printf's 6 turns sprintf_s into sprint.
INSTANTIATE_TEST_SUITE_P(Cases, ThunkEditTest,
                         ::testing::Values(ThunkEdit{false, T::ColOft, "80000007", true, "80000007"},
                                           ThunkEdit{false, T::ColOft, "800000070", false, ""},
                                           ThunkEdit{true, T::ColOft, "8000000000000007", true,
                                                     "8000000000000007"},
                                           ThunkEdit{true, T::ColOft, "1", true, "0000000000000001"},
                                           ThunkEdit{true, T::ColOft, "80000000000000070", false, ""},
                                           ThunkEdit{false, T::ColFt, "xyz", false, ""},
                                           ThunkEdit{false, T::ColHint, "1f", true, "001F"},
                                           ThunkEdit{false, T::ColHint, "12345", false, ""},
                                           // "printf" is followed by one zero: room 6.
                                           ThunkEdit{false, T::ColName, "puts", true, "puts"},
                                           ThunkEdit{false, T::ColName, "sprintf_s", true, "sprint"}));

TEST(ThunkGrid, OftEditDecodesTheNewValueAndLeavesTheFtArray) {
    BuiltImports built = BuildImports(ThreeModules(), true);
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    page.selectDescriptorRow(DR + 2);
    T& t = *page.thunks();
    // Setting the top bit turns printf's OFT entry into an import by ordinal 0x42. The name column
    // then shows the ordinal and the hint shows N/A, while the FT entry keeps its hint/name RVA.
    ASSERT_TRUE(t.commit(TR, T::ColOft, "8000000000000042"));
    EXPECT_EQ(t.cell(TR, T::ColName).text, "Ordinal: 00000042");
    EXPECT_EQ(t.cell(TR, T::ColHint).text, "N/A");
    EXPECT_EQ(t.cell(TR, T::ColFt).text, FormatValue(built.hintNames[2][0] - 0x400 + 0x1000, 8));
    uint64_t v;
    // The new value is in the OFT array in the file, as a full 8-byte thunk.
    ASSERT_TRUE(l.pe.ReadU64(built.ofts[2], v));
    EXPECT_EQ(v, 0x8000000000000042ull);
    // The offsets row follows the edit.
    EXPECT_EQ(t.cell(T::kOffsetsRow, T::ColName).text, "N/A");
}

TEST(ThunkGrid, SharedArraysShowTheEditInBothColumns) {
    // Descriptor 2's OFT field sits at directory + 40, two 20-byte records in, and its FirstThunk
    // is 16 bytes further on.
    BuiltImports built = BuildImports(ThreeModules());
    // Point OFT at the FT array: both columns are one array.
    WriteU32At(built.image, built.directory + 40, ReadU32At(built.image, built.directory + 40 + 16));
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    page.selectDescriptorRow(DR + 2);
    // Editing exit's OFT entry writes the one shared array, so the FT column of the same row shows
    // the new value.
    ASSERT_TRUE(page.thunks()->commit(TR + 1, T::ColOft, "80000009"));
    EXPECT_EQ(page.thunks()->cell(TR + 1, T::ColFt).text, "80000009");
}

// --- bad input -----------------------------------------------------------------

TEST(ImportDirPageBadInput, UnterminatedThunkArrayRunsToTheEndOfTheFile) {
    BuiltImports built = BuildImports(ThreeModules());
    // The last descriptor's FT array has no terminator and the file ends after 3 more entries.
    built.image.resize(built.fts[2] + 12);
    built.image.resize(built.fts[2] + 24, 0x41);
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    // The count stays 3 and exactly three rows load, the last one still ordinal 3.
    EXPECT_EQ(page.descriptors()->cell(DR + 2, D::ColImports).text, "3");
    page.selectDescriptorRow(DR + 2);
    const T& t = *page.thunks();
    ASSERT_EQ(t.rowCount(), TR + 3);
    EXPECT_EQ(t.cell(TR + 2, T::ColName).text, "Ordinal: 00000003");
}

TEST(ImportDirPageBadInput, RvasThatMapNowhereShowNotAvailable) {
    BuiltImports built = BuildImports(ThreeModules());
    // 0x900000 maps to no file offset, so these fields cannot be followed.
    WriteU32At(built.image, built.directory + 12, 0x900000); // Name of descriptor 0
    WriteU32At(built.image, built.directory + 20, 0x900000); // OFT of descriptor 1
    // Descriptor 2's first by-name entry points nowhere.
    WriteU32At(built.image, built.ofts[2], 0x900000);
    Loaded l(built.image);
    ImportDirPage page(l.pe);
    const D& d = *page.descriptors();
    ASSERT_EQ(d.rowCount(), DR + 3);
    EXPECT_EQ(d.cell(DR, D::ColModuleName).text, "N/A");
    EXPECT_EQ(d.cell(DR, D::ColModuleName).mark, CellMark::Grey);
    // With its OFT array unreadable, descriptor 1 counts 0 entries, even though its FirstThunk
    // field is untouched.
    EXPECT_EQ(d.cell(DR + 1, D::ColImports).text, "0");
    page.selectDescriptorRow(DR);
    EXPECT_EQ(d.cell(D::kOffsetsRow, 0).text, "N/A");
    page.selectDescriptorRow(DR + 2);
    // mid(2) skips the OFT and FT values, which are still readable numbers. Only Hint and Name of
    // the broken entry go N/A.
    EXPECT_EQ(RowTexts(*page.thunks(), TR).mid(2), QStringList({"N/A", "N/A"}));
    page.thunks()->selectRow(TR);
    EXPECT_EQ(page.thunks()->cell(T::kOffsetsRow, T::ColHint).text, "N/A");
}

TEST(ImportDirPageBadInput, NamesWithoutTerminatorAtTheEndOfTheFile) {
    BuiltImports built = BuildImports({{"A.dll", {{"a1", 1}}}, {"Z.dll", {{"zz", 2}}}});
    // Move descriptor 1's name to the very end of the file, unterminated.
    const uint32_t endRva = uint32_t(built.image.size() - 0x400 + 0x1000);
    // Descriptor 1's Name field is at directory + 20 + 12, and endRva - 3 points at the file's
    // last three bytes.
    WriteU32At(built.image, built.directory + 20 + 12, endRva - 3);
    std::vector<uint8_t> image = built.image;
    // The file ends right after END with no zero byte, so the name cannot be terminated and shows
    // N/A rather than a partial string.
    image[image.size() - 3] = 'E', image[image.size() - 2] = 'N', image[image.size() - 1] = 'D';
    Loaded l(image);
    ImportDirPage page(l.pe);
    EXPECT_EQ(page.descriptors()->cell(DR + 1, D::ColModuleName).text, "N/A");
}

TEST(ImportDirPageBadInput, DescriptorArrayRunningToTheEndOfTheFile) {
    // A directory whose records are non-zero up to the last byte: counting ends
    // at the file's end, a record cut inside shows N/A where it is cut.
    ImageBuilder b;
    b.addSection(".idata", 0x1000, 0x1000, 0x400, 0x1000);
    b.optional("SizeOfImage", 0x2000);
    // The declared size covers one 20-byte record, but counting is not limited by it, as the 101
    // rows below show.
    b.setDirectory(kDirImport, 0x1000, 20);
    std::vector<uint8_t> image = b.build();
    image.resize(0x400);
    // Cutting at 0x400 drops the section's data. Then 20 * 100 + 16 bytes of 0x11 give 100 full
    // records plus a 101st missing its last 4 bytes.
    image.resize(0x400 + 20 * 100 + 16, 0x11); // record 100 has a Name but no FirstThunk
    Loaded l(image);
    ImportDirPage page(l.pe);
    const D& d = *page.descriptors();
    ASSERT_EQ(d.rowCount(), DR + 101);
    EXPECT_EQ(d.cell(DR + 100, D::ColFt).text, "N/A");
    // Fields that still have bytes read as 0x11111111.
    EXPECT_EQ(d.cell(DR + 100, D::ColNameRva).text, "11111111");
    // Every thunk array is garbage that runs to the end: counted, bounded.
    page.selectDescriptorRow(DR + 100);
    // Selecting the cut record loads no thunk rows, and a full dump still produces text.
    EXPECT_EQ(page.thunks()->rowCount(), TR);
    EXPECT_FALSE(page.dump().isEmpty());
}
