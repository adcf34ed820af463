/*
 * Builds small synthetic images with sectiontest::Build, attaches copies of them to a PeFile, and
 * drives the section header page, its grid model, the rebuilder page and the command-line section,
 * rebuild and dump verbs. The pages edit the PeFile they are given by reference, so tests snapshot
 * its buffer to prove that refused edits and failed commands leave every byte alone. Most page
 * commands act on the section picked with setCurrentCell or rightButtonReleased, and a successful
 * command refills the grid and clears that choice. The command-line tests write their input into a
 * temporary folder and check both the output file and the untouched input.
 */
#include "editors/SectionHeaderPage.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "logic/PageSupport.h"
#include "support/SectionImage.h"

#include "tools/RebuilderPage.h"
#include <cmath>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

using namespace vorlith;
using sectiontest::Image;
using vorlith::test::MenuCaptions;

namespace {

// A failing ASSERT here only returns from this helper; the calling test goes on with an empty
// PeFile and fails on its own checks.
void Load(PeFile& pe, const Image& im) {
    const std::vector<uint8_t> b = sectiontest::Build(im);
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(b.data(), b.size())));
}

// Full copy of the current bytes; comparing two snapshots proves that a refused edit or failed
// command changed nothing.
std::vector<uint8_t> Bytes(const PeFile& pe) {
    return {pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()};
}

// Grid row of a section. Rows 0 (field offsets) and 1 (type names) are fixed, and the section rows
// come after them.
constexpr int Row(int section) {
    return SectionGridModel::rowOfSection(section);
}

// An image whose first section holds the entry point and whose second holds
// the data base, the import directory and the import address table.
Image InfoImage(bool pe64) {
    Image im = sectiontest::ThreeSections(pe64);
    // 0x1000 is the virtual address of section 0, and 0x3000 lies in section 1, below section 2 at
    // 0x4000.
    im.entryPoint = 0x1000;
    im.baseOfData = 0x3000;
    im.directoryRva[12] = 0x3080; // import address table
    im.directoryRva[1] = 0x3010;  // import directory
    im.directorySize[1] = 0;      // a zero size does not hide it
    return im;
}

TEST(SectionHeaderPage, GridShowsTitlesOffsetsTypeNamesAndSections) {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    SectionHeaderPage page(pe);
    const GridText grid = page.dump().first();
    // The dump adds a title line to the model's two fixed rows, then one line per section, giving
    // 3 + 3.
    ASSERT_EQ(grid.size(), 3 + 3);
    EXPECT_EQ(grid[0], (QStringList{"Name", "Virtual Size", "Virtual Address", "Raw Size", "Raw Address",
                                    "Reloc Address", "Linenumbers", "Relocations Number",
                                    "Linenumbers Number", "Characteristics", "Entropy"}));
    // The offsets row stays empty while no section is selected.
    EXPECT_EQ(grid[1], QStringList(11, QString()));
    EXPECT_EQ(grid[2], (QStringList{"Byte[8]", "Dword", "Dword", "Dword", "Dword", "Dword", "Dword", "Word",
                                    "Word", "Dword", ""}));
    // Section 0 of ThreeSections: virtual size 0x1234 at RVA 0x1000, 0x1400 raw bytes at 0x400,
    // characteristics 0x60000020.
    EXPECT_EQ(grid[3].mid(0, 10), (QStringList{".text", "00001234", "00001000", "00001400", "00000400",
                                               "00000000", "00000000", "0000", "0000", "60000020"}));
    // The entropy of the raw data, counted here over the file's bytes.
    {
        // Shannon entropy recomputed independently: count each byte value over [0x400, 0x400 +
        // 0x1400), clipped to the file size, then take h = −Σ p·log2 p with p = count / bytes
        // read. The tolerance of 1e-4 allows for the rounding of the cell text.
        uint64_t counts[256] = {};
        const uint64_t end = std::min<uint64_t>(0x400 + 0x1400, pe.GetSize());
        for (uint64_t i = 0x400; i < end; ++i)
            ++counts[pe.GetBuffer()[i]];
        double h = 0;
        for (uint64_t c : counts)
            if (c) h -= double(c) / double(end - 0x400) * std::log2(double(c) / double(end - 0x400));
        EXPECT_NEAR(grid[3][10].toDouble(), h, 1e-4);
        EXPECT_FALSE(page.model()->flags(page.model()->index(Row(0), SectionGridModel::kEntropyColumn)) &
                     Qt::ItemIsEditable);
    }
    SectionGridModel* m = page.model();
    // The characteristics column is marked cyan, while the column before it has no mark.
    EXPECT_EQ(m->cellMark(Row(0), 9), CellMark::Cyan);
    EXPECT_EQ(m->cellMark(Row(0), 8), CellMark::None);
    // The type-name row is read-only; a section's name cell is editable.
    EXPECT_FALSE(m->flags(m->index(1, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->flags(m->index(Row(0), 0)) & Qt::ItemIsEditable);

    // Selecting a section fills the offsets row with its header's field offsets.
    page.setCurrentCell(Row(1), 3);
    // Section headers are 40 bytes each, so section 1's header starts at table + 40. Name is at
    // +0, the relocation count (column 7) at +32 and characteristics (column 9) at +36.
    const uint32_t header = uint32_t(GetSectionTable(pe) + 40);
    EXPECT_EQ(m->cellText(0, 0), FormatValue(header, 4));
    EXPECT_EQ(m->cellText(0, 7), FormatValue(header + 32, 4));
    EXPECT_EQ(m->cellText(0, 9), FormatValue(header + 36, 4));
    page.clearSelection();
    EXPECT_EQ(m->cellText(0, 0), QString());
}

TEST(SectionHeaderPage, TableLongerThanTheFileShowsGreyNA) {
    Image im = sectiontest::ThreeSections();
    // Declares 65,535 sections, far more than the file can hold.
    im.numberOfSections = 0xFFFF;
    PeFile pe;
    Load(pe, im);
    SectionHeaderPage page(pe);
    SectionGridModel* m = page.model();
    // Rows for the headers the bytes after the table can hold, the one cut
    // by the end of the file included; not all 65,535 declared.
    const uint64_t left = pe.GetSize() - GetSectionTable(pe);
    // Row count is the ceiling of the remaining bytes over 40. For example, 100 bytes left give
    // (100 + 39) / 40 = 3 rows, the third one cut short.
    ASSERT_EQ(m->sectionCount(), int((left + 39) / 40));
    ASSERT_LT(m->sectionCount(), 0xFFFF);
    // Cut the file inside the last header: its cells past the end are grey N/A.
    const int last = m->sectionCount() - 1;
    // Truncates 20 bytes into the last header: the name and the first three dwords are still
    // present, but characteristics at +36 is not.
    ASSERT_TRUE(pe.Truncate(uint32_t(GetSectionTable(pe) + 40 * uint64_t(last) + 20)));
    const int far = Row(last);
    EXPECT_NE(m->cellText(far, 0), QStringLiteral("N/A"));
    EXPECT_EQ(m->cellText(far, 9), QStringLiteral("N/A"));
    EXPECT_EQ(m->cellMark(far, 9), CellMark::Grey);
    EXPECT_FALSE(m->flags(m->index(far, 9)) & Qt::ItemIsEditable);
    // Committing into a cell past the end is refused, not written.
    EXPECT_FALSE(m->commitText(far, 9, QStringLiteral("1")));
}

TEST(SectionHeaderPage, NameCellShowsBytesUpToTheFirstZero) {
    Image im = sectiontest::ThreeSections();
    im.sections[0].name = "ABCDEFGH"; // eight bytes, no terminator
    im.sections[1].name = std::string("d\xE9j\xE0", 4);
    PeFile pe;
    Load(pe, im);
    SectionHeaderPage page(pe);
    // All eight name bytes are shown when no zero byte ends them.
    EXPECT_EQ(page.model()->cellText(Row(0), 0), QStringLiteral("ABCDEFGH"));
    // Each name byte appears as the character with the same code, so 0xE9 shows as é.
    EXPECT_EQ(page.model()->cellText(Row(1), 0), QString::fromUtf8("d\u00e9j\u00e0"));
}

// One cell edit: the section, the column, the typed text, whether it is accepted, the text shown
// afterwards and, optionally, the header bytes expected afterwards.
struct EditCase {
    const char* name;
    int section, column;
    const char* typed;
    bool accepted;
    const char* shown;       // cell text afterwards
    std::vector<uint8_t> at; // header bytes of the field afterwards (empty: not checked)
};

class SectionEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(SectionEdit, CommitRule) {
    const EditCase& c = GetParam();
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    const std::vector<uint8_t> before = Bytes(pe);
    SectionHeaderPage page(pe);
    SectionGridModel* m = page.model();
    const QString old = m->cellText(Row(c.section), c.column);
    // setData reports whether the edit was accepted; a refused edit must leave the old text
    // showing.
    EXPECT_EQ(m->setData(m->index(Row(c.section), c.column), QString::fromUtf8(c.typed)), c.accepted);
    EXPECT_EQ(m->cellText(Row(c.section), c.column), c.accepted ? QString::fromUtf8(c.shown) : old);
    if (!c.accepted) {
        EXPECT_EQ(Bytes(pe), before);
    }
    if (!c.at.empty()) {
        // The column index is also the field index in SectionHeaderDesc, so the checked bytes
        // start at table + 40 × section + field offset.
        const uint64_t at =
            GetSectionTable(pe) + 40 * c.section + GetFieldOffset(pe, 0, SectionHeaderDesc, c.column);
        EXPECT_EQ(std::vector<uint8_t>(pe.GetBuffer() + at, pe.GetBuffer() + at + c.at.size()), c.at);
    }
}

// Names are padded with zero bytes to eight; nine characters are refused. For "Łx" the shown text
// keeps Ł, but the stored byte is 0x41, the low byte of U+0141. Hex fields store little-endian
// values ("1f" gives 1F 00, c0000040 gives 40 00 00 C0) and refuse too many digits, a 0x prefix, a
// sign, a " d" suffix and empty text. An empty name, by contrast, is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cells, SectionEdit,
    ::testing::Values(
        EditCase{"Name", 1, 0, ".rsrc", true, ".rsrc", {0x2E, 0x72, 0x73, 0x72, 0x63, 0, 0, 0}},
        EditCase{"NameEmpty", 1, 0, "", true, "", {0, 0, 0, 0, 0, 0, 0, 0}},
        EditCase{
            "NameEightChars", 1, 0, "12345678", true, "12345678", {'1', '2', '3', '4', '5', '6', '7', '8'}},
        EditCase{"NameNineChars", 1, 0, "123456789", false, "", {}},
        EditCase{"NameKeepsTypedText", 1, 0, "\u0141x", true, "\u0141x", {0x41, 'x', 0, 0, 0, 0, 0, 0}},
        EditCase{"WordLowerCase", 0, 7, "1f", true, "001F", {0x1F, 0x00}},
        EditCase{"WordTooLong", 0, 7, "12345", false, "", {}},
        EditCase{"DwordFull", 2, 9, "c0000040", true, "C0000040", {0x40, 0, 0, 0xC0}},
        EditCase{"DwordNinDigits", 2, 1, "123456789", false, "", {}},
        EditCase{"NotHex", 2, 1, "0x10", false, "", {}}, EditCase{"Negative", 2, 1, "-1", false, "", {}},
        EditCase{"DecimalSuffix", 2, 1, "10 d", false, "", {}}, EditCase{"Empty", 2, 1, "", false, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SectionHeaderPage, EditsOfFixedRowsAreRefused) {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    const std::vector<uint8_t> before = Bytes(pe);
    SectionHeaderPage page(pe);
    // Both fixed rows refuse commits whatever the column, and no byte changes.
    for (int row : {0, 1})
        for (int column : {0, 1, 9})
            EXPECT_FALSE(page.model()->commitText(row, column, QStringLiteral("1")));
    EXPECT_EQ(Bytes(pe), before);
}

// Which image (PE32 or PE32+), which section to select, and the info box text expected for it.
struct InfoCase {
    const char* name;
    bool pe64;
    int section;
    const char* text;
};

class SectionInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(SectionInfo, InfoBoxText) {
    const InfoCase& c = GetParam();
    PeFile pe;
    Load(pe, InfoImage(c.pe64));
    SectionHeaderPage page(pe);
    page.setCurrentCell(Row(c.section), 0);
    // The text for the selected section and infoTextFor on the same index must agree.
    EXPECT_EQ(page.infoText().toStdString(), c.text);
    EXPECT_EQ(page.infoTextFor(c.section).toStdString(), c.text);
}

// Lines are separated by CRLF. The Data line appears only in PE32, since PE32+ has no BaseOfData
// field. The import directory is listed even though its size is zero.
INSTANTIATE_TEST_SUITE_P(
    Sections, SectionInfo,
    ::testing::Values(
        InfoCase{"EntryPoint32", false, 0, "This section contains:\r\n\r\nCode Entry Point: 00001000"},
        InfoCase{"EntryPoint64", true, 0, "This section contains:\r\n\r\nCode Entry Point: 00001000"},
        InfoCase{"DataAndDirectories32", false, 1,
                 "This section contains:\r\n\r\nData: 00003000\r\nImport Directory: 00003010\r\n"
                 "Import Address Table Directory: 00003080"},
        InfoCase{"NoDataLineIn64", true, 1,
                 "This section contains:\r\n\r\nImport Directory: 00003010\r\n"
                 "Import Address Table Directory: 00003080"},
        InfoCase{"Relocations", false, 2, "This section contains:\r\n\r\nRelocation Directory: 00004000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SectionHeaderPage, DumpNotesGiveEverySectionsInfoBox) {
    PeFile pe;
    Load(pe, InfoImage(false));
    SectionHeaderPage page(pe);
    const QStringList notes = page.dumpNotes();
    // Notes start with a "Section N:" line, followed by that section's info box split into lines,
    // including the blank one.
    EXPECT_EQ(notes.mid(0, 4),
              (QStringList{"Section 0:", "This section contains:", "", "Code Entry Point: 00001000"}));
    EXPECT_TRUE(notes.contains(QStringLiteral("Section 2:")));
    EXPECT_EQ(notes.last(), QStringLiteral("Relocation Directory: 00004000"));
}

TEST(SectionHeaderPage, ContextMenuFollowsTheSelection) {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    SectionHeaderPage page(pe);
    // An empty caption is a menu separator. With no section selected, only add and rebuild
    // commands are offered.
    const QStringList none = {"Add Section (Header Only)", "Add Section (Empty Space)",
                              "Add Section (File Data)",   "",
                              "Rebuild Image Size",        "Rebuild PE Header"};
    const QStringList onSection = {"Change Section Flags",
                                   "",
                                   "Add Section (Header Only)",
                                   "Add Section (Empty Space)",
                                   "Add Section (File Data)",
                                   "Resize Section...",
                                   "Delete Section (Header Only)",
                                   "Delete Section (Header And Data)",
                                   "",
                                   "Rebuild Image Size",
                                   "Rebuild PE Header",
                                   "",
                                   "Dump Section"};
    EXPECT_EQ(MenuCaptions(page.contextCommands()), none);
    // A right-button release on a section row selects that section and widens the menu.
    page.rightButtonReleased(Row(2), 4);
    EXPECT_EQ(page.selectedSection(), 2);
    EXPECT_EQ(MenuCaptions(page.contextCommands()), onSection);
    // A fixed row, or no row at all, offers no section command.
    page.rightButtonReleased(1, 4);
    EXPECT_EQ(MenuCaptions(page.contextCommands()), none);
    page.rightButtonReleased(Row(1), 4);
    page.rightButtonReleased(-1, -1);
    EXPECT_EQ(MenuCaptions(page.contextCommands()), none);
    QString why;
    // A command that is not in the current list is refused, and why names it.
    EXPECT_FALSE(
        RunCommandNamed(page.contextCommands(), "Delete Section (Header And Data)", QString(), &why));
    EXPECT_EQ(why, "\"Delete Section (Header And Data)\" is not available here");
    EXPECT_FALSE(page.deleteSection());
    EXPECT_EQ(GetNumberOfSections(pe), 3);
}

// A command run as the menu runs it is one undo step named after it.
TEST(SectionHeaderPage, CommandIsOneUndoStep) {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    SectionHeaderPage page(pe);
    // A right-button release selects section 1, so the delete command has a target.
    page.rightButtonReleased(Row(1), 0);
    QString why;
    ASSERT_TRUE(
        RunCommandNamed(page.contextCommands(), SectionHeaderPage::kDeleteHeaderAndData, QString(), &why))
        << why.toStdString();
    EXPECT_EQ(GetNumberOfSections(pe), 2);
    // The whole command, run from the menu, is journaled as one step under its caption, and a
    // single Undo brings back all three sections.
    EXPECT_EQ(pe.GetJournal().UndoCount(), 1u);
    EXPECT_EQ(pe.GetJournal().UndoName(), SectionHeaderPage::kDeleteHeaderAndData);
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(GetNumberOfSections(pe), 3);
}

TEST(SectionHeaderPage, NoSectionsShowsOnlyFixedRowsAndAddAndRebuild) {
    // A default Image has no sections, so the grid has only the two fixed rows.
    Image im;
    PeFile pe;
    Load(pe, im);
    SectionHeaderPage page(pe);
    EXPECT_EQ(page.model()->rowCount(), 2);
    // Row 2 would be the first section's row; with no sections it selects nothing.
    page.rightButtonReleased(2, 0);
    EXPECT_EQ(page.selectedSection(), -1);
    EXPECT_FALSE(MenuCaptions(page.contextCommands()).contains("Delete Section (Header Only)"));
}

TEST(SectionHeaderPage, CommandsRefillAndClearTheSelection) {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    SectionHeaderPage page(pe);
    int refills = 0;
    QObject::connect(&page, &SectionHeaderPage::refilled, [&] { ++refills; });
    page.setCurrentCell(Row(1), 0);
    // "4096 d" is read as decimal 4096, so the new section's virtual size shows as 0x1000.
    ASSERT_TRUE(page.addSection(QStringLiteral("4096 d")));
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(page.selectedSection(), -1);
    EXPECT_EQ(page.model()->sectionCount(), 4);
    EXPECT_EQ(page.model()->cellText(Row(3), 1), QStringLiteral("00001000"));
    // Without the suffix the text is read as hex, so "1000" gives the same 0x1000.
    ASSERT_TRUE(page.addSection(QStringLiteral("1000")));
    EXPECT_EQ(page.model()->cellText(Row(4), 1), QStringLiteral("00001000"));
    // After the refill the section row must be chosen again.
    EXPECT_FALSE(page.deleteSectionHeader());
    page.setCurrentCell(Row(4), 0);
    ASSERT_TRUE(page.deleteSection());
    EXPECT_EQ(page.model()->sectionCount(), 4);
    EXPECT_TRUE(page.rebuildImageSize());
    EXPECT_EQ(refills, 3);
}

// Section 2 at the top of the address space: a table that ends with it
// gives an image size of 4 GiB or more.
void LastSectionAtTheTop(Image& im) {
    im.sections[2].virtualAddress = 0xFFFFF000;
    im.sections[2].virtualSize = 0x2000;
    im.sizeOfImage = 0x5000;
}

// A command expected to fail: how to change the image first, which section to select, how to run
// the command, and the exact reason it must give.
struct FailedCommand {
    const char* name;
    std::function<void(Image&)> change;
    int selected; // section selected first; -1: none
    std::function<bool(SectionHeaderPage&, QString*)> run;
    const char* why;
    bool refills; // "Rebuild PE Header" refills whatever the result
};

class SectionCommandFails : public ::testing::TestWithParam<FailedCommand> {};

TEST_P(SectionCommandFails, GivesTheReasonAndChangesNothing) {
    const FailedCommand& c = GetParam();
    Image im = sectiontest::ThreeSections();
    // The image is changed before it is built, so the PeFile only ever holds the altered bytes.
    c.change(im);
    PeFile pe;
    Load(pe, im);
    const std::vector<uint8_t> before = Bytes(pe);
    SectionHeaderPage page(pe);
    if (c.selected >= 0) page.setCurrentCell(Row(c.selected), 0);
    int refills = 0;
    QObject::connect(&page, &SectionHeaderPage::refilled, [&] { ++refills; });
    QString why;
    EXPECT_FALSE(c.run(page, &why));
    EXPECT_EQ(why.toStdString(), c.why);
    EXPECT_EQ(Bytes(pe), before);
    // Besides the unchanged bytes, the file must not be flagged as modified.
    EXPECT_FALSE(pe.IsModified());
    EXPECT_EQ(refills, c.refills ? 1 : 0);
    EXPECT_EQ(page.model()->sectionCount(), int(im.sections.size()));
    // A refill clears the selection; otherwise the section selected before the command stays
    // selected.
    EXPECT_EQ(page.selectedSection(), c.refills ? -1 : c.selected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SectionCommandFails,
    ::testing::Values(
        FailedCommand{"AddHeaderNoRoomInMemory",
                      [](Image& im) {
                          // The header area ends exactly after three section headers, so adding a
                          // header needs a larger area. With 0x200 alignment and section 0 at RVA
                          // 0x200, it cannot grow in memory.
                          im.sizeOfHeaders = uint32_t(sectiontest::SectionTableOffset(im) + 3 * 40);
                          im.sectionAlignment = 0x200;
                          im.sections[0].virtualAddress = 0x200;
                      },
                      -1, [](SectionHeaderPage& p, QString* why) { return p.addSectionHeader(why); },
                      "the first section's RVA (0x200) leaves no room in memory for a larger header area",
                      false},
        FailedCommand{
            "ResizeIntoTheNextRva", [](Image&) {}, 1,
            [](SectionHeaderPage& p, QString* why) {
                // Section 1 starts at 0x3000 and section 2 at 0x4000, so a size of 0x1200 would
                // cross into section 2.
                return p.resizeSection(QStringLiteral("1200"), QString(), why);
            },
            "the next section's RVA (0x4000) leaves no room for the data of section 1 to grow to 0x1200 "
            "bytes",
            false},
        FailedCommand{
            "AddEmptySpaceOf4GiB", [](Image&) {}, 1,
            [](SectionHeaderPage& p, QString* why) { return p.addSection(QStringLiteral("FFFFFFFF"), why); },
            "the new image would be 4 GiB or larger", false},
        FailedCommand{"DeleteHeaderWithoutSelection", [](Image&) {}, -1,
                      [](SectionHeaderPage& p, QString* why) { return p.deleteSectionHeader(why); },
                      "no section is selected", false},
        FailedCommand{"DeleteHeaderRebuildFails", LastSectionAtTheTop, 0,
                      [](SectionHeaderPage& p, QString* why) { return p.deleteSectionHeader(why); },
                      "the image size would be 4 GiB or more", false},
        FailedCommand{"DeleteDataPastTheEnd",
                      [](Image& im) {
                          // 0x10000 raw bytes from section 0's raw address cannot fit in a
                          // 0x1C00-byte file.
                          im.sections[0].rawSize = 0x10000;
                          im.fileSize = 0x1C00;
                      },
                      0, [](SectionHeaderPage& p, QString* why) { return p.deleteSection(why); },
                      "the data of section 0 runs past the end of the file", false},
        FailedCommand{"DeleteRebuildFails", LastSectionAtTheTop, 1,
                      [](SectionHeaderPage& p, QString* why) { return p.deleteSection(why); },
                      "the image size would be 4 GiB or more", false},
        FailedCommand{"RebuildImageSize", LastSectionAtTheTop, 2,
                      [](SectionHeaderPage& p, QString* why) { return p.rebuildImageSize(why); },
                      "the image size would be 4 GiB or more", false},
        FailedCommand{"RebuildPeHeader", LastSectionAtTheTop, 2,
                      [](SectionHeaderPage& p, QString* why) { return p.rebuildPeHeader(why); },
                      "the image size would be 4 GiB or more", true},
        FailedCommand{"DumpOutsideTheFile",
                      [](Image& im) {
                          // The raw data starts far beyond the file's 0x1C00 bytes.
                          im.sections[2].rawPointer = 0x7000000;
                          im.fileSize = 0x1C00;
                      },
                      2,
                      [](SectionHeaderPage& p, QString* why) {
                          // The folder is removed when the lambda returns; the dump is expected to
                          // fail before writing anything.
                          QTemporaryDir dir;
                          return p.dumpSection(dir.filePath(QStringLiteral("s.bin")), why);
                      },
                      "the section's data does not lie inside the file", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SectionHeaderPage, ChangeSectionFlagsWithAlignment) {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    SectionHeaderPage page(pe);
    // No flags are offered before a section is selected.
    EXPECT_FALSE(page.sectionFlags().has_value());
    page.setCurrentCell(Row(0), SectionGridModel::kCharacteristicsColumn);
    EXPECT_TRUE(page.valueDialogOpensFlags());
    const quint64 v = page.sectionFlags().value();
    EXPECT_EQ(v, 0x60000020u);
    EXPECT_EQ(SectionAlignmentItem(v), 0);
    // Alignment item 13 sets bits 20–23 to 0xD, so 0x60000020 becomes 0x60D00020; item 0 clears
    // them again.
    ASSERT_TRUE(page.applySectionFlags(ApplySectionAlignmentItem(v, 13)));
    EXPECT_EQ(page.model()->cellText(Row(0), 9), QStringLiteral("60D00020"));
    ASSERT_TRUE(page.applySectionFlags(ApplySectionAlignmentItem(0x60D00020, 0)));
    EXPECT_EQ(page.model()->cellText(Row(0), 9), QStringLiteral("60000020"));
    page.setCurrentCell(Row(0), 8);
    // Any other column opens the plain value dialog, not the flags dialog.
    EXPECT_FALSE(page.valueDialogOpensFlags());
}

TEST(SectionFlagsAlignment, ItemsAndBits) {
    EXPECT_STREQ(SectionAlignmentItems[0], "Default");
    EXPECT_STREQ(SectionAlignmentItems[14], "8192");
    // The item is read from bits 20–23: 0xA gives item 10, and 0xF gives item 14, the last item.
    EXPECT_EQ(SectionAlignmentItem(0x00F00000), 14);
    EXPECT_EQ(SectionAlignmentItem(0x00A00000), 10);
    // Only bits 20–23 are replaced: 0xFFF00000 with item 5 gives 0xFF500000.
    EXPECT_EQ(ApplySectionAlignmentItem(0xFFF00000, 5), 0xFF500000u);
    EXPECT_EQ(ApplySectionAlignmentItem(0x00F0FFFF, 0), 0x0000FFFFu);
    int count = 0;
    // The flag table ends at an entry with null text. None of its 17 entries uses the alignment
    // bits, so flags and the alignment item never overlap.
    for (const ValueDesc* f = SectionFlags; f->text; ++f, ++count)
        EXPECT_EQ(f->value & 0x00F00000, 0u);
    EXPECT_EQ(count, 17);
}

TEST(SectionHeaderPage, DumpSectionWritesItsRawDataOrNothing) {
    Image im = sectiontest::ThreeSections();
    im.sections.push_back({".v", 0x100, 0x200, 0, 0}); // no raw data: its address is the offset
    im.sections.push_back({".far", 0x100, 0x6000, 0x200, 0x7000000});
    im.fileSize = 0x1C00;
    PeFile pe;
    Load(pe, im);
    SectionHeaderPage page(pe);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.bin"));
    page.setCurrentCell(Row(1), 0);
    ASSERT_TRUE(page.dumpSection(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Section 1's 0x200 raw bytes are written as they are; the image builder fills them with 0x22.
    EXPECT_EQ(f.readAll(), QByteArray(0x200, char(0x22)));
    page.setCurrentCell(Row(3), 0);
    // For the section without raw data, the range comes from its virtual address and virtual size:
    // 0x100 bytes at 0x200.
    EXPECT_EQ(page.dumpRange(), std::make_pair(Pos(0x200), uint32_t(0x100)));
    page.setCurrentCell(Row(4), 0);
    // .far's raw data lies beyond the 0x1C00-byte file, so it has no range, the dump fails and no
    // file is created.
    EXPECT_FALSE(page.dumpRange().has_value());
    EXPECT_FALSE(page.dumpSection(dir.filePath(QStringLiteral("far.bin"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("far.bin"))));
    // The menu offers "Dump Section" all the same; choosing it does nothing.
    const QList<PageCommand> commands = page.contextCommands();
    EXPECT_TRUE(MenuCaptions(commands).contains(SectionHeaderPage::kDumpSection));
    for (const PageCommand& c : commands)
        if (c.caption == SectionHeaderPage::kDumpSection) {
            // The command is listed but not ready; running it reports success without writing
            // anything.
            EXPECT_FALSE(c.isReady());
        }
    EXPECT_TRUE(RunCommandNamed(commands, SectionHeaderPage::kDumpSection, dir.filePath("far.bin"), nullptr));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("far.bin"))));
    // A file that cannot be written says why, naming the place.
    page.setCurrentCell(Row(1), 0);
    QString why;
    EXPECT_FALSE(page.dumpSection(dir.filePath(QStringLiteral("nofolder/s.bin")), &why));
    // Writing into a folder that does not exist fails, and the reason names that folder.
    EXPECT_TRUE(why.contains(dir.filePath(QStringLiteral("nofolder")))) << why.toStdString();
}

TEST(SectionHeaderPage, DumpSectionWritesThroughASymbolicLink) {
    // As saving does: the file the link points at gets the data, and the
    // link stays a link.
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    SectionHeaderPage page(pe);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.bin"));
    const QString link = dir.filePath(QStringLiteral("link.bin"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    // link.bin points at target.bin, which already holds three bytes.
    ASSERT_TRUE(QFile::link(target, link));
    page.setCurrentCell(Row(1), 0);
    ASSERT_TRUE(page.dumpSection(link));
    // The link is still a link afterwards, and its target now holds exactly the section's 0x200
    // bytes.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray(0x200, char(0x22)));
}

TEST(SectionHeaderPage, AddSectionFromFileFillsTheNewSection) {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    SectionHeaderPage page(pe);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(0x345, 'q'));
    f.close();
    ASSERT_TRUE(page.addSectionFromFile(path));
    // The virtual size is the file's 0x345 bytes; the raw size is rounded up to 0x400, the next
    // multiple of the 0x200 file alignment.
    EXPECT_EQ(page.model()->cellText(Row(3), 1), QStringLiteral("00000345"));
    EXPECT_EQ(page.model()->cellText(Row(3), 3), QStringLiteral("00000400"));
    // The raw address is read back from the hex cell and used to find the copied bytes in the
    // buffer.
    const uint32_t at = page.model()->cellText(Row(3), 4).toUInt(nullptr, 16);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pe.GetBuffer() + at), 0x345), QByteArray(0x345, 'q'));
    QString why;
    EXPECT_FALSE(page.addSectionFromFile(dir.filePath(QStringLiteral("missing")), &why));
    EXPECT_EQ(why, dir.filePath(QStringLiteral("missing")) + QStringLiteral(" cannot be opened"));
}

// The rebuilder page.

TEST(RebuilderPage, AFailedStepLeavesTheImageAsTheEarlierStepsLeftIt) {
    // The relocation section goes; realigning then fails on section 1, whose
    // data lies outside the file, and changes nothing; the header rebuild
    // still runs.
    Image im = sectiontest::ThreeSections();
    // Puts section 1's raw data far outside the 0x1C00-byte file, so realigning must fail.
    im.sections[1].rawPointer = 0x7FFFFF00;
    im.fileSize = 0x1C00;
    PeFile pe;
    Load(pe, im);
    RebuilderPage page(pe);
    page.removeReloc = true;
    page.realign = true;
    // Index 3 selects a 4096 alignment, which would replace the file alignment of 0x200 if
    // realigning succeeded.
    page.alignmentIndex = 3;
    page.rebuildHeader = true;
    EXPECT_EQ(page.rebuild(),
              (QStringList{"Removing reloc section...", "Reloc section removed", "Realigning PE...",
                           "Cannot realign PE", "Rebuilding PE header...", "PE header rebuilded"}));
    // Each failed step adds one failure line: its result text, then the reason.
    EXPECT_EQ(page.failures(), QStringList{"Cannot realign PE: the data of section 1 lies outside the file"});
    EXPECT_FALSE(page.allSucceeded());
    EXPECT_EQ(GetNumberOfSections(pe), 2);
    // Removing the relocation section cut the file to 0x1A00 bytes, and the failed realign left
    // that size.
    EXPECT_EQ(pe.GetSize(), 0x1A00u); // cut at the relocation data, not realigned
    uint64_t fa = 0;
    ASSERT_TRUE(ReadValue(pe, GetOptionalHeader(pe), OptionalHeader32Desc, "FileAlignment", fa));
    EXPECT_EQ(fa, 0x200u);
}

TEST(RebuilderPage, StartsWithOnlyRebuildHeaderAndMapsAlignments) {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    RebuilderPage page(pe);
    EXPECT_TRUE(page.rebuildHeader);
    EXPECT_FALSE(page.realign);
    EXPECT_FALSE(page.removeReloc);
    EXPECT_FALSE(page.alignmentListEnabled());
    page.realign = true;
    EXPECT_TRUE(page.alignmentListEnabled());
    // List index 0 to 3 gives 512, 1024, 2048 and 4096; the out-of-range indexes -1 and 4 both
    // fall back to 512.
    EXPECT_EQ(RebuilderPage::alignmentItems(),
              (QStringList{"512d - 200h", "1024d - 400h", "2048d - 800h", "4096d - 1000h"}));
    const uint32_t expect[] = {512, 512, 1024, 2048, 4096, 512};
    for (int i = -1; i <= 4; ++i)
        EXPECT_EQ(RebuilderPage::alignmentForIndex(i), expect[i + 1]) << i;
}

// Which steps are checked, the file characteristics to build with, and the result lines and
// failure lines expected.
struct RebuildCase {
    const char* name;
    bool removeReloc, realign, rebuildHeader;
    uint16_t fileCharacteristics;
    QStringList lines;
    QStringList failures = {};
};

class Rebuild : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(Rebuild, RunsTheCheckedStepsInTheFixedOrder) {
    const RebuildCase& c = GetParam();
    Image im = sectiontest::ThreeSections();
    im.fileCharacteristics = c.fileCharacteristics;
    PeFile pe;
    Load(pe, im);
    const std::vector<uint8_t> before = Bytes(pe);
    RebuilderPage page(pe);
    page.removeReloc = c.removeReloc;
    page.realign = c.realign;
    // Index 3 is the 4096 alignment checked after realigning.
    page.alignmentIndex = 3;
    page.rebuildHeader = c.rebuildHeader;
    EXPECT_EQ(page.rebuild(), c.lines);
    EXPECT_EQ(page.results(), c.lines);
    EXPECT_EQ(page.failures(), c.failures);
    // Success needs at least one step run and none failed, so running nothing is not a success.
    EXPECT_EQ(page.allSucceeded(), !c.lines.isEmpty() && c.failures.isEmpty());
    // The result grid has a title row, then one row per result line.
    EXPECT_EQ(GridFromModel(*page.grids().first()).mid(1).size(), c.lines.size());
    if (c.lines.isEmpty()) {
        // With no step checked, no byte may change.
        EXPECT_EQ(Bytes(pe), before);
    }
    if (c.realign) {
        uint64_t fa = 0;
        ASSERT_TRUE(ReadValue(pe, GetOptionalHeader(pe), OptionalHeader32Desc, "FileAlignment", fa));
        EXPECT_EQ(fa, 4096u);
    }
}

// 0x2000 in the characteristics is the DLL flag: relocation removal is refused for it, while
// realigning and the header rebuild still run and succeed.
INSTANTIATE_TEST_SUITE_P(
    Steps, Rebuild,
    ::testing::Values(
        RebuildCase{"Nothing", false, false, false, 0x0102, {}},
        RebuildCase{"All",
                    true,
                    true,
                    true,
                    0x0102,
                    {"Removing reloc section...", "Reloc section removed", "Realigning PE...", "PE realigned",
                     "Rebuilding PE header...", "PE header rebuilded"}},
        RebuildCase{"DllKeepsRelocationsOthersStillRun",
                    true,
                    true,
                    true,
                    0x2102,
                    {"Removing reloc section...", "Cannot remove reloc section", "Realigning PE...",
                     "PE realigned", "Rebuilding PE header...", "PE header rebuilded"},
                    {"Cannot remove reloc section: the image is a DLL, which keeps its relocations"}},
        RebuildCase{
            "HeaderOnly", false, false, true, 0x0102, {"Rebuilding PE header...", "PE header rebuilded"}}),
    [](const auto& info) { return std::string(info.param.name); });

// vorlith-cli section and rebuild.

struct Cli {
    // Exit code and both output streams, decoded as UTF-8.
    int exitCode;
    QString out, err;
};

// Waits up to 60 seconds and reads whatever both streams hold by then.
Cli RunCli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(VORLITH_CLI), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Each test gets a fresh temporary folder containing a three-section input image; the output path
// is not created.
class SectionCli : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        input = dir.filePath(QStringLiteral("in.exe"));
        output = dir.filePath(QStringLiteral("out.exe"));
        Write(input, sectiontest::Build(sectiontest::ThreeSections()));
    }
    static void Write(const QString& path, const std::vector<uint8_t>& b) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        // An unreadable or missing file reads as empty bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    QString input, output;
};

TEST_F(SectionCli, CommandsWriteTheResultAndNeverTouchTheInput) {
    const QByteArray original = Read(input);
    // Each verb with the number of sections expected afterwards: both adds give 4, both deletes
    // give 2, and both rebuilds keep 3.
    const std::vector<std::pair<QStringList, int>> cases = {
        {{"add-header"}, 4},  {{"add", "200"}, 4},         {{"delete-header", "1"}, 2},
        {{"delete", "2"}, 2}, {{"rebuild-image-size"}, 3}, {{"rebuild-header"}, 3},
    };
    for (const auto& [verb, sections] : cases) {
        // The output is removed first, so its existence afterwards proves this run wrote it.
        QFile::remove(output);
        const Cli r = RunCli(QStringList{"section", input} << verb << QStringList{"-o", output});
        EXPECT_EQ(r.exitCode, 0) << verb.join(' ').toStdString() << r.err.toStdString();
        // It prints the section table afterwards: the titles and one line per
        // section, no empty offsets row and no type-name row.
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 1 + sections) << verb.join(' ').toStdString();
        // Counting raw newlines also catches empty lines that SkipEmptyParts would hide: exactly
        // one newline per line.
        EXPECT_EQ(r.out.count(QLatin1Char('\n')), 1 + sections) << r.out.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Name\tVirtual Size\t")));
        for (const QString& line : lines.mid(1)) {
            EXPECT_FALSE(line.contains(QStringLiteral("Dword"))) << line.toStdString();
            EXPECT_FALSE(line.trimmed().isEmpty());
        }
        EXPECT_TRUE(QFile::exists(output));
        EXPECT_EQ(Read(input), original);
    }
}

TEST_F(SectionCli, FailuresAndBadUsageWriteNothing) {
    // OUT, DEST, IN and MISSING are placeholders filled in below. Exit 1 means a command that
    // failed; exit 2 means usage that could not be parsed, including a negative section number and
    // a missing -o.
    const std::vector<std::pair<QStringList, int>> cases = {
        {{"delete", "3", "-o", "OUT"}, 1},         // no section 3
        {{"delete-header", "-1", "-o", "OUT"}, 2}, // not a section number
        {{"delete", "x", "-o", "OUT"}, 2},
        {{"add-file", "MISSING", "-o", "OUT"}, 1},
        {{"add", "-o", "OUT"}, 2},
        {{"bogus", "-o", "OUT"}, 2},
        {{"add-header"}, 2}, // no output
        {{"dump", "9", "DEST"}, 1},
        {{"dump", "0", "IN"}, 1}, // over the input
    };
    for (auto [args, code] : cases) {
        for (QString& a : args) {
            if (a == QLatin1String("OUT")) a = output;
            if (a == QLatin1String("DEST")) a = dir.filePath(QStringLiteral("dest"));
            if (a == QLatin1String("IN")) a = input;
            if (a == QLatin1String("MISSING")) a = dir.filePath(QStringLiteral("missing"));
        }
        const QByteArray original = Read(input);
        const Cli r = RunCli(QStringList{"section", input} << args);
        EXPECT_EQ(r.exitCode, code) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_FALSE(QFile::exists(output)) << args.join(' ').toStdString();
        // A failed dump must not create its destination either.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("dest"))));
        EXPECT_EQ(Read(input), original);
    }
}

TEST_F(SectionCli, FailedCommandsPrintTheReasonAndWriteNothing) {
    struct Case {
        std::function<void(Image&)> change;
        QStringList args;
        // Section verbs give the reason on a line starting with "Reason:"; rebuild's last line is
        // the failed step's message.
        QString reason; // the last line of stderr
    };
    const std::vector<Case> cases = {
        // A full header area grows, but not into the first section's RVA.
        {[](Image& im) {
             im.sizeOfHeaders = uint32_t(sectiontest::SectionTableOffset(im) + 3 * 40);
             im.sectionAlignment = 0x200;
             im.sections[0].virtualAddress = 0x200;
         },
         {"section", "IN", "add-header", "-o", "OUT"},
         "Reason: the first section's RVA (0x200) leaves no room in memory for a larger header area"},
        {[](Image& im) { std::swap(im.sections[1].rawPointer, im.sections[2].rawPointer); },
         {"section", "IN", "resize", "0", "1600", "-o", "OUT"},
         "Reason: the sections' data is not in table order in the file: the data of section 2 starts inside "
         "or before the data of section 1"},
        {[](Image&) {},
         {"section", "IN", "resize", "1", "200", "--virtual", "1001", "-o", "OUT"},
         "Reason: the next section's RVA (0x4000) leaves no room for section 1 to grow to 0x2000 bytes in "
         "memory"},
        {[](Image& im) {
             im.sections[0].rawSize = 0x10000;
             im.fileSize = 0x1C00;
         },
         {"section", "IN", "delete", "0", "-o", "OUT"},
         "Reason: the data of section 0 runs past the end of the file"},
        {[](Image& im) { im.fileCharacteristics |= 0x2000; },
         {"rebuild", "IN", "--remove-reloc", "--rebuild-header", "-o", "OUT"},
         "Cannot remove reloc section: the image is a DLL, which keeps its relocations"},
    };
    for (const Case& c : cases) {
        Image im = sectiontest::ThreeSections();
        c.change(im);
        // The input is rewritten for each case, since each case changes the image differently.
        Write(input, sectiontest::Build(im));
        QStringList args = c.args;
        for (QString& a : args) {
            if (a == QLatin1String("IN")) a = input;
            if (a == QLatin1String("OUT")) a = output;
        }
        const Cli r = RunCli(args);
        EXPECT_EQ(r.exitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err.trimmed().split(QLatin1Char('\n')).last(), c.reason) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(output)) << c.args.join(' ').toStdString();
    }
}

TEST_F(SectionCli, AddFileAndDump) {
    const QString data = dir.filePath(QStringLiteral("data.bin"));
    QFile f(data);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(0x123, 'z'));
    f.close();
    ASSERT_EQ(RunCli({"section", input, "add-file", data, "-o", output}).exitCode, 0);
    const QString dest = dir.filePath(QStringLiteral("s3.bin"));
    ASSERT_EQ(RunCli({"section", output, "dump", "3", dest}).exitCode, 0);
    // The dump holds the added 0x123 bytes followed by zeros up to the section's 0x200 raw size.
    EXPECT_EQ(Read(dest), QByteArray(0x123, 'z') + QByteArray(0x200 - 0x123, '\0'));
}

TEST_F(SectionCli, RebuildPrintsTheResultLines) {
    Cli r =
        RunCli({"rebuild", input, "--rebuild-header", "--realign", "1024", "--remove-reloc", "-o", output});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral(
                         "Removing reloc section...\nReloc section removed\nRealigning PE...\nPE realigned\n"
                         "Rebuilding PE header...\nPE header rebuilded\n"));
    EXPECT_TRUE(QFile::exists(output));

    Image dll = sectiontest::ThreeSections();
    dll.fileCharacteristics |= 0x2000;
    Write(input, sectiontest::Build(dll));
    QFile::remove(output);
    // For a DLL, the relocation step fails: the run prints only that step's two lines, exits 1 and
    // writes no output.
    r = RunCli({"rebuild", input, "--remove-reloc", "-o", output});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("Removing reloc section...\nCannot remove reloc section\n"));
    EXPECT_FALSE(QFile::exists(output));

    // Exit 2 for 300, which is not one of the offered alignments; for no step chosen; and for no
    // -o.
    for (const QStringList& bad :
         {QStringList{"rebuild", input, "--realign", "300", "-o", output},
          QStringList{"rebuild", input, "-o", output}, QStringList{"rebuild", input, "--rebuild-header"}})
        EXPECT_EQ(RunCli(bad).exitCode, 2) << bad.join(' ').toStdString();
}

TEST_F(SectionCli, DumpShowsTheSectionPageWithItsInfoBoxes) {
    // The dump text shows the type-name row, the .reloc row (virtual size 0x50 at RVA 0x4000) and
    // the info box notes.
    const Cli r = RunCli({"dump", input, "--node", "Section Headers [x]"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Byte[8]\tDword\tDword")));
    EXPECT_TRUE(r.out.contains(QStringLiteral(".reloc\t00000050\t00004000")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Section 2:")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Relocation Directory: 00004000")));
}

} // namespace

// Names of the form "/N" show the long name from the COFF string table beside
// the stored one, as the mingw binutils' objdump names the sections; an edit
// starts from the stored name.
TEST(SectionGrid, LongNamesAsObjdumpReadsThem) {
    const QString objdump = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-objdump"));
    // Skips rather than fails when objdump is missing.
    if (objdump.isEmpty()) GTEST_SKIP() << "x86_64-w64-mingw32-objdump is not installed (scripts/deps.sh)";
    for (const char* fixture : {"dirs32.exe", "dirs64.exe"}) {
        SCOPED_TRACE(fixture);
        const QString path = vorlith::test::FixturePath(QString::fromLatin1(fixture));
        QProcess p;
        p.start(objdump, {QStringLiteral("-h"), path});
        ASSERT_TRUE(p.waitForFinished(10000));
        QStringList names;
        // Captures the name column of objdump -h lines: the index, the name, then an eight-digit
        // hex size.
        static const QRegularExpression line(QStringLiteral("^\\s*\\d+ (\\S+)\\s+[0-9a-f]{8}\\s"));
        for (const QString& l : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n'))
            if (const auto m = line.match(l); m.hasMatch()) names << m.captured(1);
        PeFile pe;
        ASSERT_TRUE(
            vorlith::test::AttachBytes(pe, vorlith::test::FixtureBytes(QString::fromLatin1(fixture))));
        SectionGridModel grid(pe);
        // objdump must report one line per section row in the grid.
        ASSERT_EQ(grid.rowCount() - Row(0), names.size());
        int longNames = 0;
        for (int k = 0; k < names.size(); ++k) {
            const QModelIndex name = grid.index(Row(k), 0);
            // The edit role gives the stored name, for example "/4"; the display role adds the
            // long name in brackets.
            const QString stored = grid.data(name, Qt::EditRole).toString();
            const QString shown = grid.data(name, Qt::DisplayRole).toString();
            EXPECT_EQ(grid.dumpText(Row(k), 0), shown);
            if (stored.startsWith('/')) {
                ++longNames;
                EXPECT_EQ(shown, stored + " (" + names[k] + ")");
            } else {
                EXPECT_EQ(shown, names[k]);
            }
        }
        // Each fixture must have at least eight long names, so the comparison covers real cases.
        EXPECT_GE(longNames, 8);
    }
}

// A name that is not "/digits", or whose string lies outside the table or
// the file, has no long name.
TEST(SectionGrid, LongNamesOnlyFromAWholeStringTable) {
    PeFile pe;
    ASSERT_TRUE(vorlith::test::AttachBytes(pe, vorlith::test::FixtureBytes("dirs64.exe")));
    // Offset 4 is the first string after the string table's four-byte size field.
    EXPECT_EQ(GetLongSectionName(pe, "/4").value_or(""), ".debug_abbrev");
    // "/0" and "/3" point inside the size field, "/9999999" points past the table, and the other
    // forms are not "/" followed by digits.
    for (const char* stored : {".text", "/", "/x4", "/0", "/3", "/9999999", "4"})
        EXPECT_FALSE(GetLongSectionName(pe, stored)) << stored;
    // The string table cut off by the end of the file.
    uint64_t symbols = 0;
    ASSERT_TRUE(ReadValue(pe, GetFileHeader(pe), FileHeaderDesc, "PointerToSymbolTable", symbols));
    std::vector<uint8_t> bytes = vorlith::test::FixtureBytes("dirs64.exe");
    // Cuts the file four bytes after the symbol table pointer, so the string table is not whole
    // and "/4" no longer resolves.
    bytes.resize(symbols + 4);
    PeFile cut;
    ASSERT_TRUE(vorlith::test::AttachBytes(cut, bytes));
    EXPECT_FALSE(GetLongSectionName(cut, "/4"));
}
