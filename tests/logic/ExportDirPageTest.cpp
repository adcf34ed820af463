/*
 * Tests the export function list and the export directory grid of ExportDirPage over images that
 * BuildExports makes from an ExportPlan and that Loaded attaches to a PeFile. Each test builds an
 * image and may patch directory fields with WriteU32At before loading it. It then constructs the
 * page and reads cells of the function model, where fixed rows come first and function i sits at
 * row kFirstFunctionRow + i. Edits go through commit, renameFunction or setField, and each test
 * checks the shown cells together with the PeFile's bytes or its modified flag.
 */
#include "editors/ExportDirPage.h"
#include "engine/Headers.h"
#include "support/DirectoryImages.h"

#include <gtest/gtest.h>

using namespace vorlith;
using namespace vorlith::test;

namespace {

using M = ExportFunctionModel;
// Row of function 0; every function-row index below is written as R plus the function number.
constexpr int R = M::kFirstFunctionRow;

// Attaches an ImageBuffer::Copy of the bytes, so a test can patch or resize its vector and build
// another Loaded from it; a failed attach is only an EXPECT, so the test goes on and fails later.
struct Loaded {
    PeFile pe;
    explicit Loaded(const std::vector<uint8_t>& image) {
        EXPECT_TRUE(pe.Attach(ImageBuffer::Copy(image.data(), image.size())));
    }
};

// Gathers the text of every column of one row in column order, so a whole row compares in one
// assertion.
QStringList RowTexts(const M& model, int row) {
    QStringList texts;
    for (int c = 0; c < M::ColumnCount; ++c)
        texts << model.cell(row, c).text;
    return texts;
}

// Five functions; the names are stored sorted, so name index and function
// number differ; function 3 has no name (an export by ordinal only).
ExportPlan SortedExports() {
    // With base 1, function i has ordinal i + 1, so the functions show ordinals 00000001 to
    // 00000005.
    ExportPlan s;
    s.base = 1;
    s.functions = {0x1100, 0x1200, 0x1300, 0x1400, 0x1500};
    // Each pair is a name and the function it names: Mid (name 3) and Zeta (name 4) both name
    // function 0, and no pair names function 3.
    s.names = {{"Alpha", 1}, {"Beta", 4}, {"Foo", 2}, {"Mid", 0}, {"Zeta", 0}};
    return s;
}

} // namespace

TEST(ExportFunctionList, ShowsOrdinalsNamesThroughTheOrdinalTableAndUnnamedRows) {
    BuiltExports built = BuildExports(SortedExports());
    Loaded l(built.image);
    ExportDirPage page(l.pe);
    const M& m = *page.functions();
    // Five functions give five rows after the fixed rows.
    ASSERT_EQ(m.rowCount(), R + 5);
    EXPECT_EQ(RowTexts(m, M::kTypesRow), QStringList({"(nFunctions)", "Dword", "Word", "Dword", "szAnsi"}));
    // The offsets row stays blank until a function row is selected.
    EXPECT_EQ(RowTexts(m, M::kOffsetsRow), QStringList({"", "", "", "", ""}));
    // Names 3 and 4 both point at function 0: the last one wins.
    EXPECT_EQ(RowTexts(m, R + 0), QStringList({"00000001", "00001100", "0000",
                                               FormatValue(built.rvaOf(built.nameStrings[4]), 4), "Zeta"}));
    // Alpha is name 0 and names function 1, so it shows on row R + 1 while the name index and the
    // function number differ.
    EXPECT_EQ(RowTexts(m, R + 1).last(), "Alpha");
    EXPECT_EQ(RowTexts(m, R + 2).last(), "Foo");
    // Function 3 gets ordinal 3 + 1 = 4 and RVA 0x1400; with no name, the name ordinal, name RVA
    // and name cells are blank.
    EXPECT_EQ(RowTexts(m, R + 3), QStringList({"00000004", "00001400", "", "", ""}));
    EXPECT_EQ(RowTexts(m, R + 4).last(), "Beta");
    // Ordinal and name-ordinal cells are marked grey; the edit cases below show that commit
    // refuses both columns.
    EXPECT_EQ(m.cell(R, M::ColOrdinal).mark, CellMark::Grey);
    EXPECT_EQ(m.cell(R, M::ColNameOrdinal).mark, CellMark::Grey);
    EXPECT_TRUE(m.cell(R, M::ColName).editable);
    // Only a function that has a name entry can be renamed.
    EXPECT_FALSE(m.cell(R + 3, M::ColName).editable);
}

TEST(ExportFunctionList, OffsetsRowOfTheSelectedFunction) {
    BuiltExports built = BuildExports(SortedExports());
    Loaded l(built.image);
    ExportDirPage page(l.pe);
    M& m = *page.functions();
    // Function 0 shows name 4, so its offsets come from entry 0 of the function table, entry 4 of
    // the WORD ordinal table (2 * 4) and entry 4 of the DWORD name table (4 * 4).
    m.selectRow(R + 0);
    // The offsets belong to the name the row shows (entry 4, the last one).
    EXPECT_EQ(RowTexts(m, M::kOffsetsRow),
              QStringList({"N/A", FormatValue(built.functions, 4), FormatValue(built.ordinals + 2 * 4, 4),
                           FormatValue(built.names + 4 * 4, 4), FormatValue(built.nameStrings[4], 4)}));
    // Function 3 is entry 3 of the DWORD function table (3 * 4 = 12); it has no name entries, so
    // the other offsets read N/A.
    m.selectRow(R + 3);
    EXPECT_EQ(RowTexts(m, M::kOffsetsRow),
              QStringList({"N/A", FormatValue(built.functions + 12, 4), "N/A", "N/A", "N/A"}));
    // A fixed row is only remembered; no selection empties the offsets row.
    m.selectRow(M::kTypesRow);
    // The types row is not a function, so the offsets of function 3 stay shown.
    EXPECT_EQ(RowTexts(m, M::kOffsetsRow)[1], FormatValue(built.functions + 12, 4));
    m.selectRow(-1);
    EXPECT_EQ(RowTexts(m, M::kOffsetsRow), QStringList({"", "", "", "", ""}));
}

// One commit case; function counts from R, and accepted decides whether the cell must read shown
// or keep its old text.
struct ExportEdit {
    int function;
    int column;
    QString typed;
    bool accepted;
    QString shown;       // the cell afterwards
    // uint32_t(-1) means no name bytes are checked.
    uint32_t nameString; // index of the name string to check, or -1
    std::string stored;  // its bytes afterwards, '~' for zero
};

class ExportEditTest : public ::testing::TestWithParam<ExportEdit> {};

TEST_P(ExportEditTest, CommitRule) {
    const ExportEdit& e = GetParam();
    BuiltExports built = BuildExports(SortedExports());
    Loaded l(built.image);
    ExportDirPage page(l.pe);
    M& m = *page.functions();
    // The text before the commit is kept, because a refused commit must leave it unchanged.
    const QString before = m.cell(R + e.function, e.column).text;
    EXPECT_EQ(m.commit(R + e.function, e.column, e.typed), e.accepted);
    EXPECT_EQ(m.cell(R + e.function, e.column).text, e.accepted ? e.shown : before);
    // Only an accepted commit may mark the file modified.
    EXPECT_EQ(l.pe.IsModified(), e.accepted);
    if (e.nameString != uint32_t(-1)) {
        std::string bytes;
        // Reads as many bytes as the expected string holds, starting at the name string, and
        // writes each zero byte as '~'.
        for (size_t i = 0; i < e.stored.size(); ++i) {
            uint8_t b;
            ASSERT_TRUE(l.pe.ReadU8(built.nameStrings[e.nameString] + i, b));
            bytes.push_back(b ? char(b) : '~');
        }
        EXPECT_EQ(bytes, e.stored);
    }
}

// RVA input is bare hex of at most eight digits: "abc" shows as 00000ABC, while nine digits, a 0x
// prefix or an empty entry are refused. A rename keeps to the room of the old string: "Quux" is
// cut to "Quu", and "Ab" is followed by zero fill up to the next name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportEditTest,
    ::testing::Values(ExportEdit{0, M::ColFunctionRva, "1000", true, "00001000", uint32_t(-1), ""},
                      ExportEdit{0, M::ColFunctionRva, "abc", true, "00000ABC", uint32_t(-1), ""},
                      ExportEdit{0, M::ColFunctionRva, "123456789", false, "", uint32_t(-1), ""},
                      ExportEdit{0, M::ColFunctionRva, "0x10", false, "", uint32_t(-1), ""},
                      ExportEdit{0, M::ColFunctionRva, "", false, "", uint32_t(-1), ""},
                      ExportEdit{0, M::ColOrdinal, "5", false, "", uint32_t(-1), ""},
                      ExportEdit{0, M::ColNameOrdinal, "1", false, "", uint32_t(-1), ""},
                      // "Foo" is followed by one zero and the next name: room 3.
                      ExportEdit{2, M::ColName, "Quux", true, "Quu", 2, "Quu~Mid"},
                      ExportEdit{2, M::ColName, "Ab", true, "Ab", 2, "Ab~~Mid"},
                      // An export by ordinal only has no name entry to change.
                      ExportEdit{3, M::ColName, "Named", false, "", uint32_t(-1), ""},
                      ExportEdit{3, M::ColNameRva, "1000", false, "", uint32_t(-1), ""},
                      // Pointing Foo's name entry at Alpha's string.
                      ExportEdit{2, M::ColNameRva, "10A4", true, "000010A4", uint32_t(-1), ""}));

// After the name RVA of function 2 is pointed at Alpha's string, the name cell reads the string
// found there.
TEST(ExportFunctionList, NameRvaEditShowsTheNameThere) {
    BuiltExports built = BuildExports(SortedExports());
    Loaded l(built.image);
    ExportDirPage page(l.pe);
    M& m = *page.functions();
    const QString alpha = FormatValue(built.rvaOf(built.nameStrings[0]), 4);
    ASSERT_TRUE(m.commit(R + 2, M::ColNameRva, alpha));
    EXPECT_EQ(m.cell(R + 2, M::ColName).text, "Alpha");
}

TEST(ExportFunctionList, CountsClaimingBillionsAreBoundedByTheFile) {
    BuiltExports built = BuildExports(SortedExports());
    // Offsets 20 and 24 of the export directory hold NumberOfFunctions and NumberOfNames.
    WriteU32At(built.image, built.directory + 20, 0xFFFFFFFF); // NumberOfFunctions
    WriteU32At(built.image, built.directory + 24, 0xFFFFFFFF); // NumberOfNames
    Loaded l(built.image);
    ExportDirPage page(l.pe);
    const M& m = *page.functions();
    EXPECT_EQ(m.claimedFunctionCount(), 0xFFFFFFFFu);
    // The claimed count is kept, while the listed count is capped at the DWORD entries that fit
    // between the function table and the end of the file.
    EXPECT_EQ(m.functionCount(), (l.pe.GetSize() - built.functions) / 4);
    // The page notes the mismatch in its dump notes.
    EXPECT_FALSE(page.dumpNotes().isEmpty());
    // Names found in the readable part of the tables still show.
    EXPECT_EQ(m.cell(R + 1, M::ColName).text, "Alpha");
    // A function that no readable entry names may have had a name: unknown.
    EXPECT_EQ(m.cell(R + 3, M::ColName).text, "N/A");
    // The last listed row is also built and marked grey.
    EXPECT_EQ(m.cell(R + int(m.functionCount()) - 1, M::ColOrdinal).mark, CellMark::Grey);
}

TEST(ExportFunctionList, TablesThatMapNowhereShowNotAvailable) {
    BuiltExports built = BuildExports(SortedExports());
    // Offset 28 is AddressOfFunctions and offset 36 is AddressOfNameOrdinals; 0x900000 falls in no
    // section of the built image.
    WriteU32At(built.image, built.directory + 28, 0x900000); // AddressOfFunctions in no section
    WriteU32At(built.image, built.directory + 36, 0x900000); // AddressOfNameOrdinals too
    Loaded l(built.image);
    ExportDirPage page(l.pe);
    M& m = *page.functions();
    ASSERT_EQ(m.rowCount(), R + 5);
    // The ordinal still comes from base and index, while every cell that reads a table shows N/A.
    EXPECT_EQ(RowTexts(m, R + 0), QStringList({"00000001", "N/A", "N/A", "N/A", "N/A"}));
    // An RVA edit with no mapped table to write into is refused.
    EXPECT_FALSE(m.commit(R + 0, M::ColFunctionRva, "1000"));
    m.selectRow(R + 0);
    EXPECT_EQ(RowTexts(m, M::kOffsetsRow), QStringList({"N/A", "N/A", "N/A", "N/A", "N/A"}));
}

TEST(ExportFunctionList, AbsentNameTablesShowNotAvailableAndAbsentFunctionTableToo) {
    BuiltExports built = BuildExports(SortedExports());
    // Offset 32 is AddressOfNames; a value of 0 drops every name, so functions keep their RVAs and
    // the name columns read N/A.
    WriteU32At(built.image, built.directory + 32, 0); // AddressOfNames absent
    {
        Loaded l(built.image);
        ExportDirPage page(l.pe);
        EXPECT_EQ(RowTexts(*page.functions(), R + 1),
                  QStringList({"00000002", "00001200", "N/A", "N/A", "N/A"}));
    }
    // Offset 28 set to 0 drops the function table as well, so the RVA also reads N/A.
    WriteU32At(built.image, built.directory + 28, 0); // AddressOfFunctions absent
    Loaded l(built.image);
    ExportDirPage page(l.pe);
    EXPECT_EQ(RowTexts(*page.functions(), R + 1), QStringList({"00000002", "N/A", "N/A", "N/A", "N/A"}));
}

TEST(ExportFunctionList, NameRunningOffTheEndOfTheFileIsEmpty) {
    ExportPlan plan;
    plan.functions = {0x1100};
    plan.names = {{"Last", 0}};
    BuiltExports built = BuildExports(plan);
    // The image ends right after the four bytes of "Last", so the string has no zero terminator.
    built.image.resize(built.nameStrings[0] + 4); // no terminator
    Loaded l(built.image);
    ExportDirPage page(l.pe);
    EXPECT_EQ(page.functions()->cell(R, M::ColName).text, "");
    // Its room runs to the end of the file, less one byte.
    QString stored;
    // The room runs from the string to the end of the file (4 bytes), less one, so "Tail1" is
    // stored as "Tai".
    ASSERT_TRUE(page.renameFunction(1, "Tail1", &stored, nullptr));
    EXPECT_EQ(stored, "Tai");
    uint8_t b;
    ASSERT_TRUE(l.pe.ReadU8(built.nameStrings[0] + 3, b));
    EXPECT_EQ(b, 't'); // the last byte of "Last" stays
}

// Data directory 0 is the export entry; pointing it outside every section leaves the page with no
// directory to read.
TEST(ExportDirectoryGrid, DirectoryThatMapsNowhereShowsNotAvailableEverywhere) {
    BuiltExports built = BuildExports(SortedExports());
    ImageBuilder b;
    std::vector<uint8_t> image = built.image;
    // Data directory 0 points into no section.
    WriteU32At(image, b.dataDirectoriesOffset(), 0x900000);
    Loaded l(image);
    ExportDirPage page(l.pe);
    EXPECT_FALSE(page.directoryMapped());
    const GridText grid = GridFromModel(*page.directoryGrid());
    // The 12 grid rows are one title row plus one row per directory field, and columns 1 and 3 of
    // each field row read N/A.
    ASSERT_EQ(grid.size(), 12);
    for (int r = 1; r < grid.size(); ++r) {
        EXPECT_EQ(grid[r][1], "N/A");
        EXPECT_EQ(grid[r][3], "N/A");
    }
    // With no directory, the function list is not listed and keeps only its fixed rows.
    EXPECT_FALSE(page.functions()->isListed());
    EXPECT_EQ(page.functions()->rowCount(), R);
}

TEST(ExportDirectoryGrid, FieldEditThroughTheFieldGridRule) {
    BuiltExports built = BuildExports(SortedExports());
    Loaded l(built.image);
    ExportDirPage page(l.pe);
    QString why;
    // Field values are hex: "10" is stored as 0x10 in Base, at directory offset 16.
    EXPECT_TRUE(page.setField("Base", "10", &why)) << why.toStdString();
    uint32_t base;
    ASSERT_TRUE(l.pe.ReadU32(built.directory + 16, base));
    EXPECT_EQ(base, 0x10u);
    // 0x12345 does not fit the 16-bit MajorVersion, so the edit is refused and why holds the
    // reason.
    EXPECT_FALSE(page.setField("MajorVersion", "12345", &why));
    // The function list is not rebuilt by a directory edit.
    EXPECT_EQ(page.functions()->cell(R, M::ColOrdinal).text, "00000001");
}
