// The one commit rule of every editable grid: a text typed into a cell is read
// by what the cell takes, refused or written, and the write is one undo step
// named after the field or column. The offsets expected were read from the
// fixtures with pefile and by hand from the metadata layout, not by our pages.
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "directories/DirectoryPage.h"
#include "dotnet/MetaTablesPage.h"
#include "engine/Journal.h"
#include "imports/ImportDirPage.h"
#include "kit/CellCommit.h"
#include "logic/PageSupport.h"
#include "resources/ResourceDirPage.h"
#include "support/OtherDirectoryImages.h"

#include <QByteArray>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// --- what a cell takes ----------------------------------------------------------------

struct Parse {
    // The cell's kind and width, the typed text, whether the cell takes it, and the number
    // expected when it is a Value cell.
    CellInput input;
    const char* typed;
    bool taken;
    quint64 number;
};

class ParseCellTest : public testing::TestWithParam<Parse> {};

// A Value cell must give back the parsed number, and a Name cell must give back the typed text
// unchanged.
TEST_P(ParseCellTest, ReadsWhatTheCellTakes) {
    const Parse& p = GetParam();
    const auto value = ParseCell(p.input, QString::fromLatin1(p.typed));
    ASSERT_EQ(value.has_value(), p.taken) << p.typed;
    if (!value) return;
    if (p.input.kind == CellInput::Value)
        EXPECT_EQ(value->number, p.number) << p.typed;
    else
        EXPECT_EQ(value->text, QString::fromLatin1(p.typed));
}

// A Value of width 2 bytes allows at most 4 hex digits ("FFFF" is taken, "12345" is refused),
// width 8 allows 16. A Name of width 8 allows 8 characters, and width 0 sets no limit, as the last
// case shows.
constexpr CellInput kWord{CellInput::Value, 2};
constexpr CellInput kQword{CellInput::Value, 8};
constexpr CellInput kName8{CellInput::Name, 8};
constexpr CellInput kAnyName{CellInput::Name, 0};

// Value cells take only bare hexadecimal digits. A "0x" prefix, a sign, a blank, a suffix, a
// non-hex letter and empty text are all refused. An empty name is taken.
INSTANTIATE_TEST_SUITE_P(Cells, ParseCellTest,
                         testing::Values(Parse{kWord, "1f", true, 0x1F}, Parse{kWord, "FFFF", true, 0xFFFF},
                                         Parse{kWord, "12345", false, 0}, Parse{kWord, "", false, 0},
                                         Parse{kWord, "0x10", false, 0}, Parse{kWord, "-1", false, 0},
                                         Parse{kWord, "10 d", false, 0}, Parse{kWord, "g", false, 0},
                                         Parse{kQword, "1", true, 1},
                                         Parse{kQword, "123456789abcdef0", true, 0x123456789ABCDEF0},
                                         Parse{kQword, "123456789abcdef01", false, 0},
                                         Parse{kName8, ".rsrc", true, 0}, Parse{kName8, "", true, 0},
                                         Parse{kName8, "123456789", false, 0},
                                         Parse{kAnyName, "a name much longer than any room", true, 0}));

// --- why a scripted edit was refused ----------------------------------------------------

struct Refusal {
    // The cell as the grid holds it, the text typed into it, and the exact message expected.
    GridCell cell;
    const char* typed;
    const char* why;
};

class CellEditRefusalTest : public testing::TestWithParam<Refusal> {};

// "F" is the field name that starts every message.
TEST_P(CellEditRefusalTest, SaysWhy) {
    const Refusal& r = GetParam();
    EXPECT_EQ(CellEditRefusal(QStringLiteral("F"), r.cell, QString::fromLatin1(r.typed)),
              QString::fromLatin1(r.why));
}

// Each case maps to its message: a cell that cannot be read, a grey cell, a text the cell refuses
// (the message states the rule), and a text the cell does take but that still reports "cannot be
// written".
INSTANTIATE_TEST_SUITE_P(
    Cells, CellEditRefusalTest,
    testing::Values(Refusal{GridCell::NotAvailable(), "1", "F cannot be read"},
                    Refusal{GridCell::Grey(QStringLiteral("CODEVIEW")), "1", "F cannot be edited"},
                    Refusal{GridCell::Value(0x10, 2), "12345",
                            "F: \"12345\" refused: a value is plain hexadecimal, at most 4 digits"},
                    Refusal{GridCell::Name(QStringLiteral(".text"), 8), "123456789",
                            "F: \"123456789\" refused: a name has at most 8 characters"},
                    Refusal{GridCell::Value(0x10, 2), "1F", "F cannot be written"}));

// --- every editable grid -----------------------------------------------------------------

// An image with one bound import descriptor (A.dll) and its forwarder
// reference (B.dll): records at 0x300 and 0x308.
std::vector<uint8_t> BoundImage() {
    // Both records come from this one call. The forwarder edit below lands 6 bytes into the second
    // record, at 0x30E.
    return BuildBoundImports({{"A.dll", 1, {{"B.dll", 2}}}});
}

using Select = std::function<void(Page&)>;

// The cast assumes the node's page is a DirectoryPage. Selecting item k fills the second grid with
// that item's rows.
Select Item(int k) {
    return [k](Page& p) { static_cast<DirectoryPage&>(p).selectItem(k); };
}

// One scripted edit: which image and node to open, which grid and cell to type into, and what the
// journal and the bytes must show afterwards.
struct GridEdit {
    const char* name;
    const char* fixture; // a fixture, or "bound" for BoundImage()
    const char* node;
    Select select; // what the grid needs selected first
    int grid, row, column;
    const char* text;
    const char* step;            // the undo step
    uint64_t offset;             // where the write lands
    const char* bytes;           // what the field holds afterwards, in hex
    // The default "0x1" is refused by every Value cell because of its prefix. Name cells with no
    // length limit take any text, so they set this to nullptr.
    const char* refused = "0x1"; // a text the cell does not take; none for a name of any length
};

// Gives gtest the case name to print in place of the raw struct, which holds a std::function.
void PrintTo(const GridEdit& e, std::ostream* os) {
    *os << e.name;
}

// The expected bytes are little-endian. "12345678" typed at 0x80 reads back as 78 56 34 12, and
// ".abc" fills an 8-byte name with 2E 61 62 63 followed by four zero bytes.
const GridEdit kEdits[] = {
    {"FileHeaderField",
     "dirs32.exe",
     "File Header",
     {},
     0,
     2,
     ColValue,
     "12345678",
     "TimeDateStamp",
     0x80,
     "78563412"},
    {"DataDirectoryField",
     "dirs32.exe",
     "Data Directories [15]",
     {},
     0,
     0,
     ColValue,
     "1234",
     "Export Directory RVA",
     0xF0,
     "34120000"},
    {"SectionValue",
     "dirs32.exe",
     "Section Headers [x]",
     {},
     0,
     2,
     1,
     "1234",
     "Virtual Size",
     0x178,
     "34120000"},
    {"SectionName",
     "dirs32.exe",
     "Section Headers [x]",
     {},
     0,
     2,
     0,
     ".abc",
     "Name",
     0x170,
     "2E61626300000000",
     "123456789"},
    {"ExportDirectoryField",
     "expdll32.dll",
     "Export Directory",
     {},
     0,
     1,
     ColValue,
     "1",
     "TimeDateStamp",
     0x2804,
     "01000000"},
    {"ExportFunction",
     "expdll32.dll",
     "Export Directory",
     {},
     1,
     2,
     1,
     "14b1",
     "Function RVA",
     0x2828,
     "B1140000"},
    {"ImportDescriptor",
     "dirs32.exe",
     "Import Directory",
     {},
     0,
     2,
     3,
     "1",
     "TimeDateStamp",
     0x2868,
     "01000000"},
    {"ImportThunkHint", "dirs32.exe", "Import Directory",
     [](Page& p) { static_cast<ImportDirPage&>(p).selectDescriptorRow(2); }, 1, 2, 2, "7", "Hint", 0x29F8,
     "0700"},
    {"ImportThunk64", "impexe64.exe", "Import Directory",
     [](Page& p) { static_cast<ImportDirPage&>(p).selectDescriptorRow(2); }, 1, 2, 0, "8384", "OFTs", 0x2E68,
     "8483000000000000"},
    {"RelocationBlock",
     "dirs32.exe",
     "Relocation Directory",
     {},
     0,
     2,
     1,
     "1001",
     "VirtualAddress",
     0x3E00,
     "01100000"},
    {"RelocationEntry", "dirs32.exe", "Relocation Directory", Item(0), 1, 2, 1, "3019", "Entry", 0x3E08,
     "1930"},
    {"DebugEntry",
     "dirs32.exe",
     "Debug Directory",
     {},
     0,
     2,
     2,
     "11223344",
     "TimeDateStamp",
     0x2E04,
     "44332211"},
    {"DebugCodeView", "dirs32.exe", "Debug Directory", Item(0), 1, 2, ColValue, "2", "Age", 0x2E4C,
     "02000000"},
    {"TlsDirectoryField",
     "dirs32.exe",
     "TLS Directory",
     {},
     0,
     4,
     ColValue,
     "10",
     "SizeOfZeroFill",
     0x2270,
     "10000000"},
    {"TlsCallback",
     "dirs32.exe",
     "TLS Directory",
     {},
     1,
     2,
     1,
     "00401500",
     "Callback VA",
     0x27D0,
     "00154000"},
    {"LoadConfigField",
     "dirs32.exe",
     "Load Config Directory",
     {},
     0,
     1,
     ColValue,
     "5",
     "TimeDateStamp",
     0x2204,
     "05000000"},
    {"DelayDescriptor",
     "dirs32.exe",
     "Delay Import Directory",
     {},
     0,
     2,
     9,
     "1",
     "TimeDateStamp",
     0x2808,
     "01000000"},
    {"DelayThunk", "dirs32.exe", "Delay Import Directory", Item(0), 1, 2, 1, "00402C93", "IAT", 0x3030,
     "932C4000"},
    {"ExceptionFunction",
     "dirs64.exe",
     "Exception Directory",
     {},
     0,
     2,
     1,
     "1001",
     "BeginAddress",
     0x3C00,
     "01100000"},
    {"ExceptionUnwind", "dirs64.exe", "Exception Directory", Item(0), 1, 1, ColValue, "4", "SizeOfProlog",
     0x34E5, "04"},
    {"Certificate", "signed32.exe", "Security Directory", {}, 0, 2, 2, "100", "wRevision", 0x3A04, "0001"},
    {"BoundDescriptor",
     "bound",
     "Bound Import Directory",
     {},
     0,
     2,
     3,
     "7",
     "TimeDateStamp",
     0x300,
     "07000000"},
    {"BoundForwarder",
     "bound",
     "Bound Import Directory",
     {},
     0,
     3,
     5,
     "5",
     "NumberOfModuleForwarderRefs",
     0x30E,
     "0500"},
    {"ResourceDirectory", "resources32.exe", "Resource Directory",
     [](Page& p) { static_cast<ResourceDirPage&>(p).selectNode(0); }, 1, 1, ColValue, "1", "TimeDateStamp",
     0x804, "01000000"},
    {"NetDirectory", "generics.dll", ".NET Directory", {}, 0, 5, ColValue, "3", "Flags", 0x218, "03000000"},
    {"MetaDataVersion",
     "generics.dll",
     "MetaData Header",
     {},
     0,
     5,
     ColValue,
     "v4.0.30320",
     "VersionString",
     0x380,
     "76342E302E33303332300000",
     nullptr},
    {"MetaDataStream", "generics.dll", "MetaData Streams", {}, 0, 2, 1, "341", "Size", 0x394, "41030000"},
    {"MetaDataTableRow", "generics.dll", "MetaData Tables",
     [](Page& p) { static_cast<MDTablesPage&>(p).selectRow(QStringLiteral("Module"), 0); }, 1, 0, ColValue,
     "1", "Generation", 0x440, "0100"},
};

// "bound" builds the synthetic image, and any other name loads that fixture.
std::vector<uint8_t> ImageBytes(const char* fixture) {
    return QByteArray(fixture) == "bound" ? BoundImage() : FixtureBytes(QString::fromLatin1(fixture));
}

// A failed read is recorded as a test failure, but the zero-filled buffer is still returned, so
// the comparisons that follow fail as well.
std::vector<uint8_t> Contents(const PeFile& pe) {
    std::vector<uint8_t> bytes(pe.GetSize());
    EXPECT_TRUE(pe.ReadBuffer(0, bytes.data(), bytes.size()));
    return bytes;
}

class GridCommitTest : public testing::TestWithParam<GridEdit> {};

// The page is opened, the selection is made, a refused text is tried, the real text is committed,
// the journal is checked, the bytes are checked, and then one undo must restore the file.
TEST_P(GridCommitTest, WritesOneStepNamedAfterTheCell) {
    const GridEdit& e = GetParam();
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, ImageBytes(e.fixture)));
    std::unique_ptr<Page> page;
    // When several nodes share the caption, the last match is kept. The empty path is passed
    // straight to CreatePage.
    for (const Node& node : BuildNodeTree(pe, QStringLiteral("a.exe")))
        if (node.caption == QLatin1String(e.node))
            page = std::unique_ptr<Page>(CreatePage(node, pe, QString()));
    ASSERT_TRUE(page) << "no node " << e.node;
    // The selection must come before the grid is fetched, because the detail grid shows whatever
    // is selected.
    if (e.select) e.select(*page);
    QAbstractItemModel* grid = page->grids().value(e.grid);
    ASSERT_TRUE(grid);
    const QModelIndex cell = grid->index(e.row, e.column);
    // A cell that is not editable means the case points at the wrong cell, so the test stops here.
    ASSERT_TRUE(grid->flags(cell).testFlag(Qt::ItemIsEditable));
    const std::vector<uint8_t> before = Contents(pe);

    // A text the cell does not take writes nothing and leaves no step.
    if (e.refused) {
        // A refused text returns false, leaves every byte as it was, and leaves no undo step.
        EXPECT_FALSE(grid->setData(cell, QString::fromLatin1(e.refused)));
        EXPECT_EQ(Contents(pe), before);
        EXPECT_FALSE(pe.GetJournal().CanUndo());
    }

    // One accepted commit makes exactly one journal step, and that step carries the field's or
    // column's name.
    ASSERT_TRUE(grid->setData(cell, QString::fromLatin1(e.text)));
    EXPECT_EQ(pe.GetJournal().UndoName(), e.step);
    EXPECT_EQ(pe.GetJournal().UndoCount(), 1u);
    // The field holds the value, and nothing else changed.
    const QByteArray expected = QByteArray::fromHex(e.bytes);
    // The expected image is the old one with only the field's bytes overwritten, so a stray write
    // anywhere else fails the comparison.
    std::vector<uint8_t> after = before;
    std::copy(expected.begin(), expected.end(), after.begin() + qsizetype(e.offset));
    EXPECT_EQ(Contents(pe), after);

    // A single undo must bring the file back byte for byte.
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(Contents(pe), before);
}

// Each instantiation takes the GridEdit name, so names must be unique and usable as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(EveryGrid, GridCommitTest, testing::ValuesIn(kEdits),
                         [](const testing::TestParamInfo<GridEdit>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
