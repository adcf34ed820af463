// The .NET branch of the node tree and the .NET pages: header, root, streams,
// tables header and the metadata tables browser.
#include "dotnet/DotNetPages.h"
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "dotnet/MetaTablesPage.h"
#include "engine/Fields.h"
#include "engine/Metadata.h"
#include "support/DotNetImageBuilder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>

using namespace vorlith;
using vorlith::test::BuildDotNetImage;
using vorlith::test::DotNetImage;
using vorlith::test::DotNetImagePlan;
using vorlith::test::LayStatedRows;
using vorlith::test::PointerTablesLayout;
using vorlith::test::StatedTable;

namespace {

// Builds the path of a test binary in the fixtures' bin folder. VORLITH_FIXTURES sits next to a
// string literal, so it must itself expand to a string literal.
std::string Fixture(const char* name) {
    // Appended in steps: GCC 12 warns falsely on a chain of + here.
    std::string path = VORLITH_FIXTURES "/bin/";
    path += name;
    return path;
}

// The load and the attach must both succeed. Because of the short-circuit, Attach only runs when
// LoadFile returned a buffer, and only then is that buffer moved into pe.
bool LoadFixture(PeFile& pe, const char* name) {
    Result<ImageBuffer> loaded = LoadFile(Fixture(name));
    return loaded && pe.Attach(std::move(*loaded));
}

// Attaches an image held in memory, which is usually the bytes from BuildDotNetImage. The buffer
// is made with ImageBuffer::Copy from the vector's data and size.
bool LoadBytes(PeFile& pe, const std::vector<uint8_t>& bytes) {
    return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
}

// Linear search by caption that returns the first match, or nullptr if none matches. A later node
// with the same caption is never found. The pointer points into the tree, so it goes stale once
// the tree is reassigned.
const Node* FindNode(const NodeTree& tree, const QString& caption) {
    for (const Node& n : tree)
        if (n.caption == caption) return &n;
    return nullptr;
}

// v starts at 0 and the result of ReadU32 is ignored. A read that leaves v untouched therefore
// comes back as 0, not as an error.
uint32_t U32(const PeFile& pe, Pos p) {
    uint32_t v = 0;
    pe.ReadU32(p, v);
    return v;
}

// Display text of one cell, read through the model's DisplayRole.
QString Cell(const QAbstractItemModel& m, int row, int column) {
    return m.data(m.index(row, column)).toString();
}
// The CellMarkRole value of a cell as an int, for comparing with the CellMark enumerators. An
// absent value (invalid QVariant) converts to 0.
int Mark(const QAbstractItemModel& m, int row, int column) {
    return m.data(m.index(row, column), CellMarkRole).toInt();
}

} // namespace

// Checks the .NET branch built from the shapes.exe fixture: where each node sits, whether it is
// expanded, which page it opens, and the order of its stream children.
TEST(DotNetNodes, BranchOfAnAssembly) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
    const NodeTree tree = BuildNodeTree(pe, QStringLiteral("shapes.exe"));
    const Node* net = FindNode(tree, QStringLiteral(".NET Directory"));
    ASSERT_TRUE(net);
    EXPECT_TRUE(net->expanded);
    EXPECT_EQ(net->page, PageKind::NetDirectory);
    QStringList streams;
    // Index of the streams node, taken as a pointer difference against tree.data(). Child nodes
    // refer to their parent by this index, which is what the loop below compares against.
    const int streamsNode = int(FindNode(tree, QStringLiteral("MetaData Streams")) - tree.data());
    EXPECT_TRUE(tree[streamsNode].expanded);
    // Collects only direct children, since n.parent must equal the streams node's index. The
    // MetaData Tables grandchild under "#~" is therefore not listed. The captions come out in
    // header order.
    for (const Node& n : tree)
        if (n.parent == streamsNode) streams << n.caption;
    EXPECT_EQ(streams, (QStringList{"#~", "#Strings", "#US", "#GUID", "#Blob"}));
    const Node* tilde = FindNode(tree, QStringLiteral("#~"));
    EXPECT_TRUE(tilde->expanded);
    EXPECT_EQ(tilde->page, PageKind::MetaDataTablesHeader);
    // Plain heaps open in the stream hex editor and carry their raw stream name. That name is
    // compared as a QByteArray, not as a caption.
    const Node* strings = FindNode(tree, QStringLiteral("#Strings"));
    EXPECT_EQ(strings->page, PageKind::StreamHexEditor);
    EXPECT_EQ(strings->streamName, QByteArray("#Strings"));
    const Node* tables = FindNode(tree, QStringLiteral("MetaData Tables"));
    ASSERT_TRUE(tables);
    // The parent index must resolve to the very "#~" node found above, not merely to some node
    // with the same caption.
    EXPECT_EQ(&tree[tables->parent], tilde);
    EXPECT_EQ(tables - tilde, 1) << "listed right behind its parent";
    EXPECT_EQ(tables->image, ImageMetaDataTables);
    EXPECT_EQ(tables->depth, 4);
    // The tool nodes still follow the .NET branch.
    EXPECT_EQ(tree.back().caption, QStringLiteral("Hex Editor"));
}

// Builds one image whose tables stream is named "#-". It then builds a second image from the same
// plan with an extra zeroed 24-byte "#~" stream, and checks which of the two carries the tables.
TEST(DotNetNodes, UncompressedTablesStreamHasTheTablesNode) {
    // "#-" holds the tables when there is no "#~", and is read as such.
    DotNetImagePlan plan;
    // With the default plan the tables stream would be "#~". Here it is renamed so that "#-" is
    // the only tables stream.
    plan.tablesStreamName = "#-";
    PeFile pe;
    ASSERT_TRUE(LoadBytes(pe, BuildDotNetImage(plan).bytes));
    NodeTree tree = BuildNodeTree(pe, QStringLiteral("a.dll"));
    const Node* minus = FindNode(tree, QStringLiteral("#-"));
    ASSERT_TRUE(minus);
    EXPECT_EQ(minus->page, PageKind::MetaDataTablesHeader);
    EXPECT_TRUE(minus->expanded);
    const Node* tables = FindNode(tree, QStringLiteral("MetaData Tables"));
    ASSERT_TRUE(tables);
    EXPECT_EQ(&tree[tables->parent], minus);

    // Beside a "#~", a "#-" stream is only bytes.
    plan.extraStreams.push_back({"#~", std::vector<uint8_t>(24, 0)});
    // A separate PeFile holds the second image, so the first one stays loaded and untouched.
    PeFile both;
    ASSERT_TRUE(LoadBytes(both, BuildDotNetImage(plan).bytes));
    // tree is reassigned here. The pointers minus and tables taken from the old tree are stale
    // after this line, which is why tables is looked up again.
    tree = BuildNodeTree(both, QStringLiteral("a.dll"));
    EXPECT_EQ(FindNode(tree, QStringLiteral("#-"))->page, PageKind::StreamHexEditor);
    tables = FindNode(tree, QStringLiteral("MetaData Tables"));
    ASSERT_TRUE(tables);
    // The tables node now hangs under "#~", while "#-" above has fallen back to the hex editor.
    EXPECT_EQ(tree[tables->parent].caption, QStringLiteral("#~"));
}

// Claims an absurd number of streams and checks that building the tree stays bounded by the image
// instead of trusting the count.
TEST(DotNetNodes, HostileStreamCountListsOnlyReadableHeaders) {
    DotNetImage img = BuildDotNetImage(DotNetImagePlan{});
    // The word just before the first stream header is NumberOfStreams in the metadata root.
    // Writing 0xFF to both bytes makes it claim 65535 streams.
    img.bytes[img.streamHeaders - 2] = img.bytes[img.streamHeaders - 1] = 0xFF;
    PeFile pe;
    ASSERT_TRUE(LoadBytes(pe, img.bytes));
    const NodeTree tree = BuildNodeTree(pe, QStringLiteral("a.dll"));
    // Behind the two real headers come zero bytes that read as empty names,
    // but never more headers than the image holds.
    EXPECT_LT(tree.size(), int(img.bytes.size()));
    // The genuine "#~" header at the front is still read, so the tables node survives the bad
    // count.
    EXPECT_TRUE(FindNode(tree, QStringLiteral("MetaData Tables")));
}

// Checks the CLI header page of shapes.exe: 19 rows laid over the header, and an edit through
// setField that reaches the file.
TEST(NetDirectoryPage, ListsAndEditsTheCliHeader) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
    std::unique_ptr<FieldPage> page(CreateNetDirectoryPage(pe));
    FieldGridModel& m = *page->model();
    // Row 0 is cb at the header's start and row 18 is a dword at +68. The rows therefore cover 72
    // bytes.
    ASSERT_EQ(m.rowCount(), 19);
    const Pos cli = GetCliHeader(pe);
    EXPECT_EQ(Cell(m, 0, ColMember), QStringLiteral("cb"));
    // FormatValue's second argument is a width in bytes and gives twice that many hex digits.
    // Offsets are shown as dwords, so "cb" at cli appears with 8 digits.
    EXPECT_EQ(Cell(m, 0, ColOffset), FormatValue(cli, 4));
    EXPECT_EQ(Cell(m, 18, ColMember), QStringLiteral("ManagedNativeHeader Size"));
    EXPECT_EQ(Cell(m, 18, ColOffset), FormatValue(cli + 68, 4));
    EXPECT_EQ(page->columnWidths().value(0), 185);
    QString why;
    // setField finds the row by its Member caption and parses "2" as hex. It writes the word and
    // refreshes the Value cell, which shows the word with four digits as "0002".
    ASSERT_TRUE(page->setField(QStringLiteral("MajorRuntimeVersion"), QStringLiteral("2"), &why));
    EXPECT_EQ(Cell(m, 1, ColValue), QStringLiteral("0002"));
    uint16_t v = 0;
    // MajorRuntimeVersion is the word at cli+4, right behind the 4-byte cb. The read confirms the
    // edit went to the file buffer itself.
    pe.ReadU16(cli + 4, v);
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(pe.IsModified());
}

// Checks the VersionString row of the metadata root: its text, that it can be edited, and that an
// edit keeps within the 12-byte field.
TEST(MDHeaderPage, VersionStringRow) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
    MDHeaderPage page(pe);
    VersionRootGridModel& m = *page.rootModel();
    // versionRow() gives the model row of VersionString. Rows after it are found relative to it,
    // because they follow the variable-length string.
    const int row = m.versionRow();
    EXPECT_EQ(Cell(m, row, ColMember), QStringLiteral("VersionString"));
    // The string has no fixed size, so the Size column says "N/A". It carries no grey mark, unlike
    // the "N/A" of a field cut off by the end of the file.
    EXPECT_EQ(Cell(m, row, ColSize), QStringLiteral("N/A"));
    EXPECT_EQ(Mark(m, row, ColSize), int(CellMark::None));
    EXPECT_EQ(Cell(m, row, ColValue), QStringLiteral("v4.0.30319"));
    EXPECT_EQ(Mark(m, row, ColValue), int(CellMark::None));
    EXPECT_TRUE(m.flags(m.index(row, ColValue)) & Qt::ItemIsEditable);
    EXPECT_EQ(Cell(m, row + 2, ColMember), QStringLiteral("NumberOfStreams"));
    EXPECT_EQ(Cell(m, row + 2, ColValue), QStringLiteral("0005"));

    // VersionString begins 16 bytes into the root: Signature (4), MajorVersion (2), MinorVersion
    // (2), Reserved (4) and VersionLength (4). Its length dword therefore sits at field-4.
    const Pos field = GetMetaDataRoot(pe) + 16;
    // Snapshot of the 4 bytes right after the 12-byte string, used to prove that no edit spills
    // past the field.
    const std::string before(reinterpret_cast<const char*>(pe.GetBuffer()) + field + 12, 4);
    struct Case {
        QString typed, shown;
        std::string stored;
    };
    // A 20-character entry is cut to the 12 bytes the field holds. A 3-character entry is padded
    // with NULs up to 12 bytes and shown without them.
    for (const Case& c :
         {Case{QStringLiteral("abcdefghijklmnopqrst"), QStringLiteral("abcdefghijkl"), "abcdefghijkl"},
          Case{QStringLiteral("v2x"), QStringLiteral("v2x"), std::string("v2x\0\0\0\0\0\0\0\0\0", 12)}}) {
        ASSERT_TRUE(m.setData(m.index(row, ColValue), c.typed));
        EXPECT_EQ(Cell(m, row, ColValue), c.shown);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pe.GetBuffer()) + field, 12), c.stored);
    }
    // Nothing behind the field moved or changed.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pe.GetBuffer()) + field + 12, 4), before);
    // VersionLength still says 12. The text is fitted into the existing field rather than the root
    // being resized.
    EXPECT_EQ(U32(pe, field - 4), 12u);
}

// Cuts the image off inside the root and checks that rows wholly in the file show values, that the
// cut ones grey out, and that nothing can be edited.
TEST(MDHeaderPage, RootCutOffByTheEndOfTheFile) {
    DotNetImage img = BuildDotNetImage(DotNetImagePlan{});
    // root+14 keeps the first 12 bytes (Signature through Reserved) and only 2 of the 4 bytes of
    // VersionLength.
    img.bytes.resize(img.root + 14); // up to the middle of "VersionLength"
    PeFile pe;
    ASSERT_TRUE(LoadBytes(pe, img.bytes));
    MDHeaderPage page(pe);
    VersionRootGridModel& m = *page.rootModel();
    // Row 0 is the Signature dword, read little-endian and shown as 8 hex digits.
    EXPECT_EQ(Cell(m, 0, ColValue), QStringLiteral("424A5342"));
    EXPECT_EQ(Cell(m, 3, ColValue), QStringLiteral("00000000"));
    // Row 4 is VersionLength. Only half of it lies in the file, so it shows a grey "N/A" instead
    // of a partial value.
    EXPECT_EQ(Cell(m, 4, ColValue), QStringLiteral("N/A"));
    EXPECT_EQ(Mark(m, 4, ColValue), int(CellMark::Grey));
    EXPECT_EQ(Cell(m, m.versionRow(), ColValue), QString());
    // The version string has no readable length, so its cell is empty and refuses edits. The file
    // stays unmodified, as the check below confirms.
    EXPECT_FALSE(m.setData(m.index(m.versionRow(), ColValue), QStringLiteral("v1")));
    EXPECT_EQ(Cell(m, 7, ColValue), QStringLiteral("N/A"));
    EXPECT_FALSE(pe.IsModified());

    MDStreamsPage streams(pe);
    // The stream count lies past the end as well, so the streams grid keeps only its fixed rows
    // and lists no stream.
    EXPECT_EQ(streams.model()->rowCount(), StreamsGridModel::kFirstStreamRow);
}

// A sparse file of more than 2 GiB, loaded as the window and the command line
// load files, whose metadata RVA lies in no section while a copy of its
// metadata root sits at INVALID_OFFSET: none of that copy may show. Loading
// takes as much memory as the file is long.
TEST(MDHeaderPage, MetadataInNoSectionOfAFileAbove2GiB) {
    // The builder returns the head bytes, a decoy copy of the root with its offset, and the total
    // file size. Only the head and the decoy are written here.
    const auto big = vorlith::test::BuildLargeDotNetImageWithUnmappedMetadata();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("large.exe"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Returns true only if the whole vector was written in one call.
        const auto put = [&f](const std::vector<uint8_t>& bytes) {
            return f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
                   qint64(bytes.size());
        };
        ASSERT_TRUE(put(big.head));
        // Seeking past the head leaves a gap that is never written. The decoy lands at
        // decoyOffset.
        ASSERT_TRUE(f.seek(qint64(big.decoyOffset)));
        ASSERT_TRUE(put(big.decoy));
        // resize extends the file to the full size without writing the tail, which makes the
        // sparse file the comment above describes.
        ASSERT_TRUE(f.resize(qint64(big.size)));
    }
    PeFile pe;
    {
        // The Result lives in its own scope, so whatever remains of it after its buffer is moved
        // into pe is released before the checks.
        Result<ImageBuffer> loaded = LoadFile(path.toStdString());
        ASSERT_TRUE(loaded) << loaded.message();
        ASSERT_TRUE(pe.Attach(std::move(*loaded)));
    }
    // GetSize must report the whole file, so the load was not cut short.
    ASSERT_EQ(pe.GetSize(), big.size);

    const NodeTree tree = BuildNodeTree(pe, QStringLiteral("large.exe"));
    // The header node still appears, but no stream or tables node does, because the root it would
    // read from maps to no file offset.
    ASSERT_NE(FindNode(tree, QStringLiteral("MetaData Header")), nullptr);
    EXPECT_EQ(FindNode(tree, QStringLiteral("#~")), nullptr);
    EXPECT_EQ(FindNode(tree, QStringLiteral("MetaData Tables")), nullptr);

    MDHeaderPage header(pe);
    const int versionRow = header.rootModel()->versionRow();
    // GridFromModel puts the column titles in row 0. Grid row r is therefore model row r-1, which
    // is why versionRow is compared with r - 1.
    const GridText root = GridFromModel(*header.rootModel());
    ASSERT_GT(root.size(), 1);
    for (int r = 1; r < root.size(); ++r) {
        EXPECT_EQ(root[r][ColOffset], QStringLiteral("N/A")) << r;
        // Every field past the first shows "N/A" for both offset and value. The version row shows
        // an empty value, so nothing from the decoy copy leaks into the page.
        EXPECT_EQ(root[r][ColValue], r - 1 == versionRow ? QString() : QStringLiteral("N/A")) << r;
    }
    MDStreamsPage streams(pe);
    EXPECT_EQ(streams.model()->rowCount(), StreamsGridModel::kFirstStreamRow);
    std::unique_ptr<FieldPage> tables(CreateMDTablesHeaderPage(pe));
    const GridText tablesHeader = GridFromModel(*tables->model());
    // Rows from 1 on skip the title row. Every field of the tables header is "N/A" as well, since
    // that header is found through the same unmapped root.
    for (int r = 1; r < tablesHeader.size(); ++r)
        EXPECT_EQ(tablesHeader[r][ColValue], QStringLiteral("N/A")) << r;
    EXPECT_FALSE(pe.IsModified());
}

// Checks the tables header page: the 64-bit masks in 16 digits, the column widths, and that
// MaskSorted edits reject anything wider than 64 bits.
TEST(MDTablesHeaderPage, MasksInSixteenDigits) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
    std::unique_ptr<FieldPage> page(CreateMDTablesHeaderPage(pe));
    FieldGridModel& m = *page->model();
    // The 7 rows are Reserved, MajorVersion, MinorVersion, HeapOffsetSizes, a reserved byte,
    // MaskValid at +8 and MaskSorted at +16.
    ASSERT_EQ(m.rowCount(), 7);
    EXPECT_EQ(Cell(m, 5, ColMember), QStringLiteral("MaskValid"));
    EXPECT_EQ(Cell(m, 5, ColValue), QStringLiteral("00000A0901B61F57"));
    EXPECT_EQ(page->columnWidths().mid(0, 4), (QVector<int>{110, -1, -1, 120}));
    const Pos header = GetTablesHeader(pe);
    // Seventeen hex digits need 65 bits, so the commit fails rather than truncating.
    EXPECT_FALSE(m.commitText(6, QStringLiteral("10000000000000000")));
    ASSERT_TRUE(m.commitText(6, QStringLiteral("1")));
    // A short entry is zero-padded to the full 16 digits.
    EXPECT_EQ(Cell(m, 6, ColValue), QStringLiteral("0000000000000001"));
    uint64_t sorted = 0;
    // MaskSorted is the 8-byte value at header+16. This read checks the low bit, and the next edit
    // checks all 64 bits.
    pe.ReadU64(header + 16, sorted);
    EXPECT_EQ(sorted, 1u);
    ASSERT_TRUE(m.commitText(6, QStringLiteral("fedcba9876543210")));
    pe.ReadU64(header + 16, sorted);
    EXPECT_EQ(sorted, 0xFEDCBA9876543210ull);
}

// Checks the transposed streams grid: one row per stream with Offset, Size and Name columns. The
// two fixed rows show field offsets and types, and the offsets row follows the current selection.
TEST(MDStreamsPage, TransposedGridSelectionAndEdits) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
    MDStreamsPage page(pe);
    StreamsGridModel& m = *page.model();
    // The two fixed rows plus one row for each of the five streams of shapes.exe.
    ASSERT_EQ(m.rowCount(), 2 + 5); // the titles are the header: eight rows in all
    EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(Cell(m, StreamsGridModel::kTypesRow, 0), QStringLiteral("Dword"));
    EXPECT_EQ(Cell(m, StreamsGridModel::kTypesRow, 2), QStringLiteral("szAlignedAnsi"));
    // Nothing is selected yet, so the offsets row is empty.
    EXPECT_EQ(Cell(m, StreamsGridModel::kOffsetsRow, 0), QString());
    const int blob = StreamsGridModel::kFirstStreamRow + 4;
    EXPECT_EQ(Cell(m, blob, 2), QStringLiteral("#Blob"));
    // Stream names are grey and read-only. Both the flags and setData reject a rename below.
    EXPECT_EQ(Mark(m, blob, 2), int(CellMark::Grey));
    // Fixed rows and names are not editable; Offset and Size are.
    for (int r : {StreamsGridModel::kOffsetsRow, StreamsGridModel::kTypesRow})
        for (int c = 0; c < 3; ++c)
            EXPECT_FALSE(m.flags(m.index(r, c)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.flags(m.index(blob, 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.setData(m.index(blob, 2), QStringLiteral("#Blab")));
    EXPECT_TRUE(m.flags(m.index(blob, 1)) & Qt::ItemIsEditable);

    // The fifth header lies behind four names of different lengths.
    m.setCurrentRow(blob);
    // FindStream returns the file position of the stream's header, which is its Offset dword. Size
    // follows at +4 and the name at +8.
    const Pos header = FindStream(pe, "#Blob");
    EXPECT_EQ(Cell(m, StreamsGridModel::kOffsetsRow, 0), FormatValue(header, 4));
    EXPECT_EQ(Cell(m, StreamsGridModel::kOffsetsRow, 1), FormatValue(header + 4, 4));
    EXPECT_EQ(Cell(m, StreamsGridModel::kOffsetsRow, 2), FormatValue(header + 8, 4));
    // size here is the file position of the Size field, parsed back from the hex offsets cell. It
    // is not the stream's size.
    const Pos size = Cell(m, StreamsGridModel::kOffsetsRow, 1).toULongLong(nullptr, 16);
    std::vector<uint8_t> before(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
    // "abc" is parsed as hex 0xABC and stored as a dword. The cell then shows it as 8 digits,
    // "00000ABC".
    ASSERT_TRUE(m.setData(m.index(blob, 1), QStringLiteral("abc")));
    EXPECT_EQ(Cell(m, blob, 1), QStringLiteral("00000ABC"));
    // Compares the whole buffer with the snapshot. Only the 4 bytes of the edited Size field may
    // differ.
    for (uint32_t i = 0; i < pe.GetSize(); ++i)
        if (i < size || i >= size + 4) {
            ASSERT_EQ(pe.GetBuffer()[i], before[i]) << i;
        }
    EXPECT_EQ(U32(pe, size), 0xABCu);
    // Nine hex digits overflow a dword, "12x" is not hex, and an empty entry is refused. None of
    // them may write.
    EXPECT_FALSE(m.setData(m.index(blob, 0), QStringLiteral("123456789")));
    EXPECT_FALSE(m.setData(m.index(blob, 0), QStringLiteral("12x")));
    EXPECT_FALSE(m.setData(m.index(blob, 0), QString()));
    // A fixed row keeps the offsets; no selection empties them.
    m.setCurrentRow(StreamsGridModel::kTypesRow);
    // Selecting a fixed row leaves the offsets of the last stream row in place, while -1 clears
    // them.
    EXPECT_EQ(Cell(m, StreamsGridModel::kOffsetsRow, 0), FormatValue(header, 4));
    m.setCurrentRow(-1);
    EXPECT_EQ(Cell(m, StreamsGridModel::kOffsetsRow, 0), QString());

    QString why;
    // setField addresses a cell as "<stream name>.<column>". Offset is the first dword of the
    // header, so FindStream's position reads back 0x10.
    EXPECT_TRUE(page.setField(QStringLiteral("#US.Offset"), QStringLiteral("10"), &why));
    EXPECT_EQ(U32(pe, FindStream(pe, "#US")), 0x10u);
    // Name is not writable through setField either, and a stream the file lacks is refused.
    EXPECT_FALSE(page.setField(QStringLiteral("#US.Name"), QStringLiteral("10"), &why));
    EXPECT_FALSE(page.setField(QStringLiteral("#XX.Size"), QStringLiteral("10"), &why));
}

// Claims 65535 streams and makes the second header's name run unterminated to the end of the
// image. The grid then stops at the readable headers.
TEST(MDStreamsPage, HostileCountIsBoundedByTheImage) {
    DotNetImage img = BuildDotNetImage(DotNetImagePlan{});
    // Same forged NumberOfStreams as in the node tree test: 0xFFFF streams.
    img.bytes[img.streamHeaders - 2] = img.bytes[img.streamHeaders - 1] = 0xFF;
    // An unterminated name ends the readable headers.
    for (size_t i = img.streamHeaders + 12 + 8; i < img.bytes.size(); ++i)
        img.bytes[i] = 'x';
    // The first header is 12 bytes: two dwords plus "#~" padded to 4. At +20 the second header's
    // name starts, and from there every byte is 'x', so no NUL ever ends it.
    PeFile pe;
    ASSERT_TRUE(LoadBytes(pe, img.bytes));
    MDStreamsPage page(pe);
    StreamsGridModel& m = *page.model();
    // A header needs at least 12 bytes, so the image can hold no more than size/12 of them. The
    // grid may be no larger than the two fixed rows plus that bound.
    EXPECT_LE(m.rowCount(), 2 + int(img.bytes.size()) / 12);
    EXPECT_EQ(Cell(m, StreamsGridModel::kFirstStreamRow, 2), QStringLiteral("#~"));
    // The second header's offset and size were readable, but its name never ends. Its row shows an
    // empty name, cannot be edited, and selecting it leaves the offsets row empty.
    EXPECT_EQ(Cell(m, StreamsGridModel::kFirstStreamRow + 1, 2), QString());
    EXPECT_FALSE(m.flags(m.index(StreamsGridModel::kFirstStreamRow + 1, 0)) & Qt::ItemIsEditable);
    m.setCurrentRow(StreamsGridModel::kFirstStreamRow + 1);
    EXPECT_EQ(Cell(m, StreamsGridModel::kOffsetsRow, 0), QString());
}

// --- metadata tables ---

class TablesPageTest : public ::testing::Test {
  protected:
    // Loads shapes.exe and builds a fresh tables page for each test. A failed load stops the test
    // before the page is used.
    void SetUp() override {
        ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
        page = std::make_unique<MDTablesPage>(pe);
    }
    // Looks up a top-level table item by its caption, which has the form "Name (row count)". It
    // returns an invalid index when no table has that caption.
    QModelIndex tableItem(const QString& caption) {
        MetaTablesTreeModel& t = *page->tree();
        for (int i = 0; i < t.rowCount(); ++i)
            if (Cell(t, i, 0) == caption) return t.index(i, 0);
        return QModelIndex();
    }
    // Meaning column text of the grid row showing the named field of the current selection.
    QString meaning(const QString& field) {
        MetaRowGridModel& g = *page->grid();
        return g.cellText(g.rowOfField(field), ColMeaning);
    }
    PeFile pe;
    std::unique_ptr<MDTablesPage> page;
};

// Checks the tables tree of shapes.exe: captions, roles, row positions, and the six-field grid of
// TypeDef row 3 with its decoded Meaning texts.
TEST_F(TablesPageTest, TreeOfTablesAndRows) {
    MetaTablesTreeModel& t = *page->tree();
    const QModelIndex typeDefs = tableItem(QStringLiteral("TypeDef (9)"));
    ASSERT_TRUE(typeDefs.isValid());
    EXPECT_EQ(t.rowCount(typeDefs), 9);
    EXPECT_EQ(Cell(t, 0, 0), QStringLiteral("Module (1)"));
    // Child rows are zero-based. The caption of row 3 is its index followed by namespace and name.
    const QModelIndex third = t.index(3, 0, typeDefs);
    EXPECT_EQ(t.data(third).toString(), QStringLiteral("3 Shapes.Circle"));
    EXPECT_EQ(t.parent(third), typeDefs);
    EXPECT_EQ(t.data(typeDefs, TableNumberRole).toInt(), kTypeDefTable);
    EXPECT_EQ(t.data(typeDefs, TreeImageRole).toInt(), MetaImageTable);
    EXPECT_EQ(t.data(typeDefs, TreeSelectedImageRole).toInt(), MetaImageTableSelected);
    EXPECT_EQ(t.data(third, TreeImageRole).toInt(), MetaImageRow);
    const Pos first = GetTableAddress(pe, kTypeDefTable);
    const uint64_t size = GetStructSize(pe, first, GetMetaTableDesc(kTypeDefTable));
    // RowPositionRole is the file position of the row: the table's start plus index times row
    // size.
    EXPECT_EQ(t.data(third, RowPositionRole).toULongLong(), first + 3 * size);
    EXPECT_FALSE(t.hasChildren(third));

    page->select(third);
    MetaRowGridModel& g = *page->grid();
    ASSERT_EQ(g.rowCount(), 6);
    EXPECT_EQ(g.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Meaning"));
    EXPECT_EQ(g.cellText(1, ColMember), QStringLiteral("Name"));
    // Name follows the 4-byte Flags dword, so it sits at row start + 4.
    EXPECT_EQ(g.cellText(1, ColOffset), FormatValue(first + 3 * size + 4, 4));
    EXPECT_EQ(g.cellText(1, ColSize), QStringLiteral("Word"));
    EXPECT_EQ(g.cellText(0, ColSize), QStringLiteral("Dword"));
    EXPECT_EQ(meaning(QStringLiteral("Name")), QStringLiteral("Circle"));
    EXPECT_EQ(meaning(QStringLiteral("Namespace")), QStringLiteral("Shapes"));
    // Extends is a TypeDefOrRef coded index with a 2-bit tag (0 TypeDef, 1 TypeRef, 2 TypeSpec).
    // Index 8 with tag 1 is stored as 8*4+1 = 0x21. The Meaning gives the 1-based index, and the
    // target shows the same row as TypeRef[7].
    EXPECT_EQ(meaning(QStringLiteral("Extends")), QStringLiteral("TypeRef Table Index 8"));
    // A plain index into one table gets only the table's name, with no number.
    EXPECT_EQ(meaning(QStringLiteral("FieldList")), QStringLiteral("Field Table Index"));
    EXPECT_EQ(meaning(QStringLiteral("Flags")), QStringLiteral("Public, AutoLayout, BeforeFieldInit"));
    for (int r = 0; r < g.rowCount(); ++r)
        EXPECT_EQ(g.cellMark(r, ColMeaning), CellMark::Grey);
    EXPECT_FALSE(g.flags(g.index(1, ColMeaning)) & Qt::ItemIsEditable);

    page->select(typeDefs);
    // Selecting a table rather than a row clears the grid to no rows.
    EXPECT_EQ(g.rowCount(), 0) << "a table item empties the grid";
}

// Type and method rows are named in the tree as monodis names them (a nested
// type without its enclosing type), so that a method can be found by name.
TEST_F(TablesPageTest, RowsAreNamedAsMonodisNamesThem) {
    // Runs monodis on the fixture, parses each typedef and method line, and compares the name it
    // prints with the tree's caption of that row. The test is skipped without monodis.
    const QString monodis = QStandardPaths::findExecutable(QStringLiteral("monodis"));
    if (monodis.isEmpty()) GTEST_SKIP() << "monodis is not installed (mono-utils, scripts/deps.sh)";
    const QString file = QString::fromStdString(Fixture("shapes.exe"));
    MetaTablesTreeModel& t = *page->tree();
    for (const auto& [option, table, pattern] :
         {std::tuple{"--typedef", "TypeDef (9)", "^(\\d+): (\\S+) \\(flist"},
          std::tuple{"--method", "Method (14)", "^(\\d+): .*? '?([^ ']+)'? \\("}}) {
        SCOPED_TRACE(option);
        QProcess p;
        p.start(monodis, {QLatin1String(option), file});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QModelIndex item = tableItem(QLatin1String(table));
        ASSERT_TRUE(item.isValid());
        const QRegularExpression line{QString::fromLatin1(pattern)};
        int named = 0;
        for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
            const auto m = line.match(l);
            // A line without a match, or one whose name is "(null)", is skipped and not counted.
            if (!m.hasMatch() || m.captured(2) == QLatin1String("(null)")) continue;
            // monodis numbers rows from 1 and the tree from 0, hence the -1.
            const int row = m.captured(1).toInt() - 1;
            // Only the part after the last '/' is kept, so a name given with its enclosing type is
            // compared without it.
            const QString name = m.captured(2).section(QLatin1Char('/'), -1);
            EXPECT_EQ(t.data(t.index(row, 0, item)).toString(), QStringLiteral("%1 %2").arg(row).arg(name));
            ++named;
        }
        // At least 8 lines per table must have matched. This catches a pattern that silently
        // matches nothing.
        EXPECT_GE(named, 8);
    }
}

// The attribute words of types, methods, fields and parameters read as the
// names ECMA-335 gives their bits; bits without a name stay visible.
TEST(MDTablesPage, FlagsAreDecoded) {
    const struct {
        int table;
        const char* field;
        uint32_t value;
        const char* meaning;
    } cases[] = {
        {kTypeDefTable, "Flags", 0x100181, "Public, AutoLayout, Abstract, Sealed, BeforeFieldInit"},
        {kTypeDefTable, "Flags", 0xA1, "Public, AutoLayout, Interface, Abstract"},
        {kTypeDefTable, "Flags", 0x100109, "Public, SequentialLayout, Sealed, BeforeFieldInit"},
        {kTypeDefTable, "Flags", 0x10012, "NestedPublic, ExplicitLayout, UnicodeClass"},
        {kTypeDefTable, "Flags", 0x200, "NotPublic, AutoLayout, 0x200"},
        {kMethodTable, "Flags", 0x0886, "Public, HideBySig, SpecialName"},
        {kMethodTable, "Flags", 0x01C6, "Public, Virtual, HideBySig, NewSlot"},
        {kMethodTable, "Flags", 0x2096, "Public, Static, HideBySig, PinvokeImpl"},
        {kMethodTable, "ImplFlags", 0x0, "IL"},
        {kMethodTable, "ImplFlags", 0x1003, "Runtime, InternalCall"},
        {kFieldTable, "Flags", 0x8056, "Public, Static, Literal, HasDefault"},
        {kFieldTable, "Flags", 0x21, "Private, InitOnly"},
        {kParamTable, "Flags", 0x2, "Out"},
        {kParamTable, "Flags", 0x1011, "In, Optional, HasDefault"},
        {kParamTable, "Flags", 0x0, ""},
        {kParamTable, "Sequence", 0x2, ""},
        {kModuleTable, "Flags", 0x1, ""},
    };
    // Each case is an attribute value and its expected text. For example 0xA1 is Public 0x01,
    // Interface 0x20 and Abstract 0x80, and zero layout bits read as AutoLayout. A bit with no
    // name, such as 0x200, is appended in hex. A zero Param Flags gives "", while a zero ImplFlags
    // gives "IL". Sequence and the Module table are not decoded and give "".
    for (const auto& c : cases)
        EXPECT_EQ(MetaFlagsMeaning(c.table, c.field, c.value), QLatin1String(c.meaning))
            << c.table << " " << c.field << " " << std::hex << c.value;
}

// Edits several TypeDef row 3 fields through commitText and checks that the Value, the Meaning and
// the file bytes follow. It also checks that bad entries are refused and that setField addresses
// rows by zero-based index.
TEST_F(TablesPageTest, EditsUpdateTheMeaning) {
    ASSERT_TRUE(page->selectRow(QStringLiteral("TypeDef"), 3));
    MetaRowGridModel& g = *page->grid();
    const int name = g.rowOfField(QStringLiteral("Name"));
    // The file position of Name, parsed from its hex Offset cell.
    const Pos at = g.cellText(name, ColOffset).toULongLong(nullptr, 16);
    // Point "Name" at the namespace string of the same row.
    const QString ns = g.cellText(g.rowOfField(QStringLiteral("Namespace")), ColValue);
    // Commits the Namespace string index into Name in lower case. The cell shows it in upper case,
    // so hex entry ignores case.
    ASSERT_TRUE(g.commitText(name, ns.toLower()));
    EXPECT_EQ(g.cellText(name, ColValue), ns);
    EXPECT_EQ(meaning(QStringLiteral("Name")), QStringLiteral("Shapes"));
    // Name is a word, so only the low 16 bits of the dword at its position must equal the index.
    // The high half belongs to the next field.
    EXPECT_EQ(U32(pe, at) & 0xFFFF, ns.toUInt(nullptr, 16));

    const int extends = g.rowOfField(QStringLiteral("Extends"));
    // 9 is 0b1001: tag 1 (TypeRef) and index 2.
    ASSERT_TRUE(g.commitText(extends, QStringLiteral("9")));
    EXPECT_EQ(g.cellText(extends, ColValue), QStringLiteral("0009"));
    EXPECT_EQ(meaning(QStringLiteral("Extends")), QStringLiteral("TypeRef Table Index 2"));

    const int fields = g.rowOfField(QStringLiteral("FieldList"));
    ASSERT_TRUE(g.commitText(fields, QStringLiteral("7")));
    EXPECT_EQ(meaning(QStringLiteral("FieldList")), QStringLiteral("Field Table Index"));

    // Five hex digits overflow the word, "g1" is not hex, and an empty entry is refused. The value
    // stays "0007".
    EXPECT_FALSE(g.commitText(fields, QStringLiteral("12345")));
    EXPECT_FALSE(g.commitText(fields, QStringLiteral("g1")));
    EXPECT_FALSE(g.commitText(fields, QString()));
    EXPECT_EQ(g.cellText(fields, ColValue), QStringLiteral("0007"));

    ASSERT_TRUE(g.commitText(g.rowOfField(QStringLiteral("Flags")), QStringLiteral("a1")));
    EXPECT_EQ(meaning(QStringLiteral("Flags")), QStringLiteral("Public, AutoLayout, Interface, Abstract"));

    QString why;
    // The "Table[row].Field" path takes a zero-based row. TypeDef[9] fails because the table has
    // rows 0 to 8, Nope is no TypeDef field, and shapes.exe has no GenericParam table.
    EXPECT_TRUE(page->setField(QStringLiteral("TypeDef[4].Flags"), QStringLiteral("FFFFFFFF"), &why))
        << why.toStdString();
    EXPECT_FALSE(page->setField(QStringLiteral("TypeDef[9].Flags"), QStringLiteral("1"), &why));
    EXPECT_FALSE(page->setField(QStringLiteral("TypeDef[1].Nope"), QStringLiteral("1"), &why));
    EXPECT_FALSE(page->setField(QStringLiteral("GenericParam[0].Number"), QStringLiteral("1"), &why));
}

// Checks the target texts that name the row a field points at: which fields have one, which cells
// show it as a tool tip, and how each edit changes it.
TEST_F(TablesPageTest, TargetsNameTheReferencedRows) {
    ASSERT_TRUE(page->selectRow(QStringLiteral("TypeDef"), 3));
    MetaRowGridModel& g = *page->grid();
    auto target = [&](const char* field) { return g.target(g.rowOfField(QLatin1String(field))); };
    // Targets give the zero-based row and its name. The Meaning's "TypeRef Table Index 8" becomes
    // TypeRef[7].
    EXPECT_EQ(target("Extends"), QStringLiteral("TypeRef[7] System.Object"));
    EXPECT_EQ(target("FieldList"), QStringLiteral("Field[1] Sides"));
    EXPECT_EQ(target("MethodList"), QStringLiteral("Method[4] .ctor"));
    EXPECT_EQ(target("Name"), QString());
    EXPECT_EQ(target("Flags"), QString());
    // The Meaning texts stay as they are.
    EXPECT_EQ(meaning(QStringLiteral("Extends")), QStringLiteral("TypeRef Table Index 8"));

    // The tool tip of the Value and Meaning cells, nothing elsewhere.
    const int extends = g.rowOfField(QStringLiteral("Extends"));
    // The tool tip is the target, but only on the Value and Meaning cells of a field that has one.
    EXPECT_EQ(g.data(g.index(extends, ColValue), Qt::ToolTipRole).toString(), target("Extends"));
    EXPECT_EQ(g.data(g.index(extends, ColMeaning), Qt::ToolTipRole).toString(), target("Extends"));
    EXPECT_FALSE(g.data(g.index(extends, ColMember), Qt::ToolTipRole).isValid());
    EXPECT_FALSE(
        g.data(g.index(g.rowOfField(QStringLiteral("Name")), ColMeaning), Qt::ToolTipRole).isValid());

    // An edit names the new row; a value that refers to no row names none.
    struct Edit {
        const char* field;
        const char* typed;
        const char* target;
    };
    // Traced through the 2-bit tag. 9 is tag 1 index 2, giving TypeRef[1], and 8 is tag 0 index 2,
    // giving TypeDef[1]. 7 is tag 3, which names no table. 0 is index 0, which names no row.
    // 0xFFF9 is TypeRef index 0x3FFE, past the last row. MethodList 1 is Method[0].
    for (const Edit& e :
         {Edit{"Extends", "9", "TypeRef[1] System.AttributeUsageAttribute"},
          Edit{"Extends", "8", "TypeDef[1] Shapes.IShape"}, Edit{"Extends", "7", ""}, // tag 3: no table
          Edit{"Extends", "0", ""},                                                   // TypeDef row 0: none
          Edit{"Extends", "FFF9", ""},                                                // past the last TypeRef
          Edit{"FieldList", "0", ""}, Edit{"MethodList", "1", "Method[0] get_Area"}}) {
        ASSERT_TRUE(g.commitText(g.rowOfField(QLatin1String(e.field)), QLatin1String(e.typed))) << e.typed;
        EXPECT_EQ(target(e.field), QLatin1String(e.target)) << e.field << "=" << e.typed;
    }
}

// Checks generics.dll: the generics tables are listed after AssemblyRef, tables lie back to back,
// and the fields of GenericParam, MethodSpec and GenericParamConstraint decode and name their
// targets.
TEST(MDTablesPage, GenericsTablesAreListed) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "generics.dll"));
    MDTablesPage page(pe);
    // dump() gives the page's grids as text. The first one lists the tables, and its row 0 holds
    // the title "Table".
    const GridText list = page.dump().value(0);
    EXPECT_EQ(list.value(0), QStringList{QStringLiteral("Table")});
    EXPECT_EQ(list.value(1), QStringList{QStringLiteral("Module (1)")});
    EXPECT_EQ(list.mid(list.size() - 4), (GridText{{QStringLiteral("AssemblyRef (1)")},
                                                   {QStringLiteral("GenericParam (6)")},
                                                   {QStringLiteral("MethodSpec (4)")},
                                                   {QStringLiteral("GenericParamConstraint (4)")}}));
    // The tree's top-level rows are the table list without its title row.
    EXPECT_EQ(page.tree()->rowCount(), list.size() - 1);

    // They follow AssemblyRef, the last table before them.
    const auto& tables = page.tree()->tables();
    // Each table must begin exactly where the one before it ends: its start plus row count times
    // row size.
    for (size_t i = 1; i < tables.size(); ++i)
        EXPECT_EQ(tables[i].start, tables[i - 1].start + tables[i - 1].rowCount * tables[i - 1].rowSize);

    // This local Cell hides the file's Cell helper for the rest of the test.
    struct Cell {
        const char* table;
        int row;
        const char* field;
        const char* value;
        const char* meaning;
        const char* target;
    };
    // Worked coded indexes. Owner 0x4 is TypeOrMethodDef tag 0, index 2, and 0xF is tag 1, index
    // 7, so Method[6]. MethodSpec Method 0xF is MemberRef 7 and 0x14 is Method 10. Constraint 0x12
    // is TypeDefOrRef tag 2, index 4 (TypeSpec) and 0x15 is tag 1, index 5. A TypeSpec target
    // names no row text.
    for (const Cell& c : {
             Cell{"GenericParam", 0, "Owner", "0004", "TypeDef Table Index 2",
                  "TypeDef[1] Generics.IKeyed`1"},
             Cell{"GenericParam", 0, "Name", "001C", "TKey", ""},
             Cell{"GenericParam", 2, "Number", "0001", "", ""},
             Cell{"GenericParam", 4, "Owner", "000F", "Method Table Index 7", "Method[6] Convert"},
             Cell{"MethodSpec", 0, "Method", "000F", "MemberRef Table Index 7",
                  "MemberRef[6] CreateInstance"},
             Cell{"MethodSpec", 2, "Method", "0014", "Method Table Index 10", "Method[9] Max"},
             Cell{"MethodSpec", 2, "Signature", "00B2", "Blob Index", ""},
             Cell{"GenericParamConstraint", 1, "GenericParam", "0004", "GenericParam Table Index",
                  "GenericParam[3] T"},
             Cell{"GenericParamConstraint", 1, "Constraint", "0012", "TypeSpec Table Index 4", "TypeSpec[3]"},
             Cell{"GenericParamConstraint", 2, "Constraint", "0015", "TypeRef Table Index 5",
                  "TypeRef[4] System.ValueType"},
         }) {
        ASSERT_TRUE(page.selectRow(QLatin1String(c.table), c.row)) << c.table;
        const MetaRowGridModel& g = *page.grid();
        const int r = g.rowOfField(QLatin1String(c.field));
        ASSERT_GE(r, 0) << c.table << " " << c.field;
        EXPECT_EQ(g.cellText(r, ColValue), QLatin1String(c.value)) << c.table << " " << c.field;
        EXPECT_EQ(g.cellText(r, ColMeaning), QLatin1String(c.meaning)) << c.table << " " << c.field;
        EXPECT_EQ(g.target(r), QLatin1String(c.target)) << c.table << " " << c.field;
    }
    ASSERT_TRUE(page.selectRow(QStringLiteral("GenericParam"), 0));
    // GenericParam rows show four fields, so no Kind column is shown for this layout.
    EXPECT_EQ(page.grid()->rowCount(), 4) << "Number, Flags, Owner, Name: no Kind";

    QString why;
    // After setField the grid shows the edited GenericParam row 5. Its Owner is grid row 2, and
    // "2" is tag 0 index 1, the first TypeDef.
    EXPECT_TRUE(page.setField(QStringLiteral("GenericParam[5].Owner"), QStringLiteral("2"), &why))
        << why.toStdString();
    const MetaRowGridModel& g = *page.grid();
    EXPECT_EQ(g.cellText(2, ColMeaning), QStringLiteral("TypeDef Table Index 1"));
    EXPECT_EQ(g.target(2), QStringLiteral("TypeDef[0] <Module>"));
}

// Checks MetaFieldMeaning for single table indexes, heaps and coded indexes against an image whose
// string heap is "\0Alpha\0". Plain words and dwords decode to "".
TEST(MDTablesPage, MeaningTexts) {
    PeFile pe;
    DotNetImagePlan plan;
    plan.strings = std::string("\0Alpha\0", 7);
    ASSERT_TRUE(LoadBytes(pe, BuildDotNetImage(plan).bytes));
    struct Case {
        int code;
        uint32_t value;
        const char* text;
    };
    // A string index reads up to the next NUL, so 1 gives "Alpha" and 3 gives "pha". An index far
    // past the heap gives "". CustomAttributeType 0x0B is tag 3, index 1, and Implementation 0x06
    // is tag 2, index 1. HasCustomAttribute keeps the tag in 5 bits, so (3 << 5) | 19 is index 3.
    // TypeOrMethodDef 5 is tag 1, index 2.
    for (const Case& c : {Case{kTypeDefTable, 5, "TypeDef Table Index"},
                          Case{kParamTable, 0, "Param Table Index"}, Case{FT_BLOB_INDEX, 3, "Blob Index"},
                          Case{FT_GUID_INDEX, 1, "GUID Index"}, Case{FT_STRING_INDEX, 1, "Alpha"},
                          Case{FT_STRING_INDEX, 3, "pha"}, Case{FT_STRING_INDEX, 0x7FFFFFFF, ""},
                          Case{FT_CUSTOMATTRIBUTETYPE, 0x0B, "MemberRef Table Index 1"},
                          Case{FT_IMPLEMENTATION, 0x06, "ExportedType Table Index 1"},
                          Case{FT_HASCUSTOMATTRIBUTE, 0x1F, "Module Table Index 0"}, Case{FT_DWORD, 7, ""},
                          Case{FT_HASCUSTOMATTRIBUTE, (3 << 5) | 19, "GenericParam Table Index 3"},
                          Case{FT_HASCUSTOMATTRIBUTE, (3 << 5) | 21, "MethodSpec Table Index 3"},
                          Case{FT_TYPEORMETHODDEF, 0x05, "Method Table Index 2"},
                          Case{FT_TYPEORMETHODDEF, 0x04, "TypeDef Table Index 2"},
                          Case{FT_GENERICPARAM_INDEX, 3, "GenericParam Table Index"},
                          Case{kFieldPtrTable, 3, "FieldPtr Table Index"}, Case{FT_WORD, 7, ""}})
        EXPECT_EQ(MetaFieldMeaning(pe, c.code, c.value), QString::fromLatin1(c.text))
            << c.code << " " << c.value;
}

// A TypeRef table of a million rows is listed in chunks. Selecting its last row loads the rest,
// and that row decodes from the bytes written there.
TEST(MDTablesPage, MillionRowsStayLazy) {
    DotNetImagePlan plan;
    plan.rowCounts = {{kModuleTable, 1}, {kTypeRefTable, 1000000}};
    // The Module row takes 10 bytes (five words). Each TypeRef row takes 8: a 4-byte
    // ResolutionScope plus the Name and Namespace words.
    plan.rows.assign(10 + 8 * 1000000, 0);
    // The last TypeRef row: ResolutionScope is 4 bytes wide with this many rows.
    const size_t last = 10 + 8 * 999999;
    // 0x07 is ResolutionScope tag 3 (TypeRef) with index 1. The Name word at +4 is 1, pointing at
    // "Last".
    plan.rows[last] = 0x07; // TypeRef row 1
    plan.rows[last + 4] = 0x01;
    plan.strings = std::string("\0Last\0", 6);
    PeFile pe;
    ASSERT_TRUE(LoadBytes(pe, BuildDotNetImage(plan).bytes));
    MDTablesPage page(pe);
    MetaTablesTreeModel& t = *page.tree();
    const QModelIndex refs = t.index(1, 0);
    EXPECT_EQ(t.data(refs).toString(), QStringLiteral("TypeRef (1000000)"));
    // Only kFirstChunk children exist at first, and each fetchMore adds one more chunk.
    EXPECT_EQ(t.rowCount(refs), MetaTablesTreeModel::kFirstChunk);
    EXPECT_TRUE(t.canFetchMore(refs));
    t.fetchMore(refs);
    EXPECT_EQ(t.rowCount(refs), 2 * MetaTablesTreeModel::kFirstChunk);
    // selectRow reaches the last row and fills in every child on the way, so nothing is left to
    // fetch.
    ASSERT_TRUE(page.selectRow(QStringLiteral("TypeRef"), 999999));
    EXPECT_EQ(t.rowCount(refs), 1000000);
    EXPECT_FALSE(t.canFetchMore(refs));
    MetaRowGridModel& g = *page.grid();
    EXPECT_EQ(g.cellText(0, ColSize), QStringLiteral("Dword"));
    EXPECT_EQ(g.cellText(0, ColMeaning), QStringLiteral("TypeRef Table Index 1"));
    EXPECT_EQ(g.cellText(1, ColMeaning), QStringLiteral("Last"));
    // Rows are zero-based, so row 1000000 is past the last and refused.
    EXPECT_FALSE(page.selectRow(QStringLiteral("TypeRef"), 1000000));
}

// TypeRef claims 0xFFFFFFFF rows and pushes TypeDef far past the image. Listing stops at the
// image's end, and a row cut by that end greys out its missing fields.
TEST(MDTablesPage, HostileRowCounts) {
    DotNetImagePlan plan;
    plan.rowCounts = {{kTypeRefTable, 0xFFFFFFFF}, {kTypeDefTable, 3}};
    DotNetImage img = BuildDotNetImage(plan);
    PeFile pe;
    ASSERT_TRUE(LoadBytes(pe, img.bytes));
    MDTablesPage page(pe);
    MetaTablesTreeModel& t = *page.tree();
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.data(t.index(0, 0)).toString(), QStringLiteral("TypeRef (4294967295)"));
    const MetaTableEntry& refs = t.tables()[0];
    EXPECT_LE(refs.listedRows, int(img.bytes.size()));
    // "Module" has no rows: the rows still start behind the counts.
    EXPECT_EQ(refs.start, Pos(img.tablesData));
    // Rows for the bytes left from the table's start, a cut one included.
    EXPECT_EQ(uint64_t(refs.listedRows), (img.bytes.size() - refs.start + refs.rowSize - 1) / refs.rowSize);
    ASSERT_TRUE(page.selectRow(QStringLiteral("TypeRef"), 0));
    EXPECT_EQ(page.grid()->cellText(0, ColValue), QStringLiteral("00000000"));
    // The last TypeRef row listed is cut by the end: its values past it are
    // "N/A" and not editable.
    ASSERT_TRUE(page.selectRow(QStringLiteral("TypeRef"), refs.listedRows - 1));
    MetaRowGridModel& g = *page.grid();
    const int lastField = g.rowCount() - 1;
    // The cut-row checks only apply when the last row really is cut, that is when the remainder is
    // not zero.
    if ((img.bytes.size() - refs.start) % refs.rowSize != 0) {
        EXPECT_EQ(g.cellText(lastField, ColValue), QStringLiteral("N/A"));
        EXPECT_EQ(g.cellMark(lastField, ColValue), CellMark::Grey);
        EXPECT_FALSE(g.flags(g.index(lastField, ColValue)) & Qt::ItemIsEditable);
    }
    // TypeDef starts far beyond the image: it keeps its caption and lists no rows.
    EXPECT_EQ(t.data(t.index(1, 0)).toString(), QStringLiteral("TypeDef (3)"));
    EXPECT_EQ(t.tables()[1].listedRows, 0);
    // TypeDef has no listed rows, so even its row 0 cannot be selected.
    EXPECT_FALSE(page.selectRow(QStringLiteral("TypeDef"), 0));
}

namespace {

// Every row of every stated table, in the tree and in the row grid, lies
// where the stated layout puts it and shows the bytes written there.
void ExpectStatedRows(const std::vector<StatedTable>& layout,
                      const std::map<int, std::vector<uint32_t>>& offsets, const DotNetImage& img,
                      PeFile& pe) {
    // Builds a fresh page over pe. For each stated table it checks the caption and the file
    // position of every row, the first field's offset and value, and that the last field ends
    // where the next row starts.
    MDTablesPage page(pe);
    MetaTablesTreeModel& t = *page.tree();
    ASSERT_EQ(t.rowCount(), int(layout.size()));
    for (int i = 0; i < t.rowCount(); ++i) {
        const StatedTable& stated = layout[i];
        const QString name = QLatin1String(GetMetaTableName(stated.table));
        const QModelIndex table = t.index(i, 0);
        EXPECT_EQ(t.data(table).toString(), QStringLiteral("%1 (%2)").arg(name).arg(stated.count));
        // Fetches children up to the last stated row, so that rowCount covers the whole table.
        t.fetchUpTo(i, int(stated.count) - 1);
        ASSERT_EQ(t.rowCount(table), int(stated.count)) << name.toStdString();
        for (uint32_t r = 0; r < stated.count; ++r) {
            const Pos at = img.tablesData + offsets.at(stated.table)[r];
            ASSERT_EQ(t.data(t.index(int(r), 0, table), RowPositionRole).toULongLong(), at)
                << name.toStdString() << " " << r;
            page.select(t.index(int(r), 0, table));
            const MetaRowGridModel& g = *page.grid();
            uint64_t first = 0;
            // Assembles up to the first 4 bytes of the row little-endian. The min keeps a row
            // shorter than 4 bytes from reading into the next one.
            for (uint32_t k = 0; k < std::min(4u, stated.rowSize); ++k)
                first |= uint64_t(img.bytes[at + k]) << (8 * k);
            const uint32_t width = g.cellText(0, ColSize) == QLatin1String("Dword") ? 4 : 2;
            EXPECT_EQ(g.cellText(0, ColOffset), FormatValue(at, 4));
            // The mask keeps the width shown in the Size column. For a Word, (1 << 16) - 1 cuts
            // the value to 0xFFFF.
            EXPECT_EQ(g.cellText(0, ColValue), FormatValue(first & ((1ull << (8 * width)) - 1), int(width)))
                << name.toStdString() << " " << r;
            // The row ends where the next begins.
            const int last = g.rowCount() - 1;
            // The last field's offset plus its width is the row's end. It must equal the stated
            // row size past the start.
            const Pos end = g.cellText(last, ColOffset).toULongLong(nullptr, 16) +
                            (g.cellText(last, ColSize) == QLatin1String("Dword") ? 4 : 2);
            EXPECT_EQ(end, at + stated.rowSize) << name.toStdString() << " " << r;
        }
    }
}

} // namespace

class UncompressedTables : public ::testing::TestWithParam<uint8_t> {};

TEST_P(UncompressedTables, PointerTablesPlaceEveryRow) {
    const uint8_t bits = GetParam();
    DotNetImagePlan plan;
    plan.tablesStreamName = "#-";
    plan.heapOffsetSizes = bits;
    // Bits 0, 1 and 2 of HeapOffsetSizes widen the String, GUID and Blob indexes to 4 bytes. The
    // layout is built with the same widths.
    const auto layout = PointerTablesLayout(bits & 1 ? 4 : 2, bits & 2 ? 4 : 2, bits & 4 ? 4 : 2);
    const auto offsets = LayStatedRows(plan, layout);
    const DotNetImage img = BuildDotNetImage(plan);
    PeFile pe;
    ASSERT_TRUE(LoadBytes(pe, img.bytes));
    ExpectStatedRows(layout, offsets, img, pe);
}

// All heap indexes 2 bytes, all 4 bytes, and only GUID at 4 bytes.
INSTANTIATE_TEST_SUITE_P(HeapOffsetSizes, UncompressedTables, ::testing::Values(0x00, 0x07, 0x02));

TEST(MDTablesPage, MscorlibSizedGenericsTables) {
    // The row counts of mono's mscorlib; TypeDef and Method stay below the
    // widths that would widen Owner, so GenericParam rows are 8 bytes.
    const std::vector<StatedTable> layout = {
        {kModuleTable, 1, 10},         {kTypeDefTable, 3, 14},     {kMethodTable, 4, 14},
        {kGenericParamTable, 1913, 8}, {kMethodSpecTable, 726, 4}, {kGenericParamConstraintTable, 200, 4}};
    DotNetImagePlan plan;
    const auto offsets = LayStatedRows(plan, layout);
    const DotNetImage img = BuildDotNetImage(plan);
    PeFile pe;
    ASSERT_TRUE(LoadBytes(pe, img.bytes));
    ExpectStatedRows(layout, offsets, img, pe);
    // HasCustomAttribute keeps 5 bits for the tag, which leaves 11 bits for the row. A table stays
    // 2 bytes wide below 0x800 rows, and the 1913 GenericParam rows fit.
    EXPECT_EQ(GetFieldSize(pe, 0, FT_HASCUSTOMATTRIBUTE), 2u) << "1913 rows stay below 0x800";
}

TEST(MDTablesPage, ListColumnsRunThroughPointerTables) {
    // One type whose two fields are listed in reverse by FieldPtr; no
    // MethodPtr, so MethodList counts Method rows directly.
    DotNetImagePlan plan;
    plan.tablesStreamName = "#-";
    // The strings sit at offsets 1 ("a"), 3 ("b"), 5 ("T") and 7 ("m"), which the row words below
    // use.
    plan.strings = std::string("\0a\0b\0T\0m\0", 9);
    plan.rowCounts = {
        {kModuleTable, 1}, {kTypeDefTable, 1}, {kFieldPtrTable, 2}, {kFieldTable, 2}, {kMethodTable, 1}};
    // Appends one 16-bit value to the plan's rows for each call.
    auto w16 = [&](uint32_t v) { vorlith::test::detail::Append16(plan.rows, v); };
    for (uint32_t v : {0, 0, 0, 0, 0})
        w16(v); // Module
    for (uint32_t v : {0, 0, 5, 0, 0, 1, 1})
        w16(v); // TypeDef "T": Flags (2 words), ..., FieldList 1, MethodList 1
    for (uint32_t v : {2, 1})
        w16(v); // FieldPtr
    // Each Field row is Flags, Name and Signature words, here named "a" at 1 and "b" at 3.
    for (uint32_t v : {0, 1, 0, 0, 3, 0})
        w16(v); // Field "a", "b"
    // Method row: RVA as two words, then ImplFlags, Flags, Name 7 ("m"), Signature and ParamList.
    for (uint32_t v : {0, 0, 0, 0, 7, 0, 1})
        w16(v); // Method "m"
    PeFile pe;
    ASSERT_TRUE(LoadBytes(pe, BuildDotNetImage(plan).bytes));
    MDTablesPage page(pe);
    ASSERT_TRUE(page.selectRow(QStringLiteral("TypeDef"), 0));
    MetaRowGridModel& g = *page.grid();
    const int fields = g.rowOfField(QStringLiteral("FieldList"));
    EXPECT_EQ(g.cellText(g.rowOfField(QStringLiteral("Name")), ColMeaning), QStringLiteral("T"));
    EXPECT_EQ(g.cellText(fields, ColMeaning), QStringLiteral("Field Table Index"));
    // FieldList 1 goes through FieldPtr row 0, whose value 2 names Field row 2, that is Field[1]
    // "b". The target shows the pointer row it went through.
    EXPECT_EQ(g.target(fields), QStringLiteral("Field[1] b (via FieldPtr[0])"));
    EXPECT_EQ(g.target(g.rowOfField(QStringLiteral("MethodList"))), QStringLiteral("Method[0] m"));
    ASSERT_TRUE(g.commitText(fields, QStringLiteral("2")));
    // FieldList 2 reads FieldPtr[1], whose value 1 names Field[0] "a".
    EXPECT_EQ(g.target(fields), QStringLiteral("Field[0] a (via FieldPtr[1])"));
    ASSERT_TRUE(g.commitText(fields, QStringLiteral("3")));
    EXPECT_EQ(g.target(fields), QString()) << "past the last pointer row";
    // The pointer rows themselves refer to Field rows directly.
    ASSERT_TRUE(page.selectRow(QStringLiteral("FieldPtr"), 1));
    // FieldPtr row 1 holds 1, so its target is the first Field row with no pointer step.
    EXPECT_EQ(page.grid()->target(0), QStringLiteral("Field[0] a"));
}

// Huge counts in FieldPtr and GenericParam must not list more rows than the image holds. They
// still widen the index columns that depend on them.
TEST(MDTablesPage, HostileCountsInTheNewTables) {
    DotNetImagePlan plan;
    plan.rowCounts = {
        {kFieldPtrTable, 0xFFFFFFFF}, {kGenericParamTable, 0xFFFFFFFF}, {kGenericParamConstraintTable, 2}};
    DotNetImage img = BuildDotNetImage(plan);
    PeFile pe;
    ASSERT_TRUE(LoadBytes(pe, img.bytes));
    MDTablesPage page(pe);
    MetaTablesTreeModel& t = *page.tree();
    ASSERT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.data(t.index(1, 0)).toString(), QStringLiteral("GenericParam (4294967295)"));
    for (const MetaTableEntry& e : t.tables())
        EXPECT_LE(e.listedRows, int(img.bytes.size()));
    // GenericParam indexes are 4 bytes wide with this many rows.
    EXPECT_EQ(t.tables()[2].rowSize, 4u + 2u);
    // GenericParamConstraint starts far beyond the image: no rows listed.
    EXPECT_EQ(t.tables()[2].listedRows, 0);
    EXPECT_FALSE(page.selectRow(QStringLiteral("GenericParamConstraint"), 1));
    // A row far beyond the image is never named.
    EXPECT_EQ(MetaFieldTarget(pe, t.tables(), kGenericParamConstraintTable, 0, 0xFFFFFFFF), QString());
}

// Each .NET node of shapes.exe opens a page through CreatePage. The tables node gives an
// MDTablesPage.
TEST(PageFactory, DotNetNodesOpenTheirPages) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
    const NodeTree tree = BuildNodeTree(pe, QStringLiteral("shapes.exe"));
    for (const char* caption :
         {".NET Directory", "MetaData Header", "MetaData Streams", "#~", "MetaData Tables"}) {
        // The unique_ptr owns each page and deletes it at the end of the iteration.
        std::unique_ptr<Page> page(CreatePage(*FindNode(tree, QString::fromLatin1(caption)), pe, QString()));
        EXPECT_TRUE(page) << caption;
    }
    // qobject_cast gives nullptr unless the created page is an MDTablesPage. The temporary owner
    // deletes the page at the end of the statement.
    EXPECT_TRUE(qobject_cast<MDTablesPage*>(
        std::unique_ptr<Page>(CreatePage(*FindNode(tree, QStringLiteral("MetaData Tables")), pe, QString()))
            .get()));
}

// --- vorlith-cli ---

namespace {

struct CliRun {
    int code;
    QString out, err;
};

// Runs the command-line tool built as VORLITH_CLI and waits up to 60 seconds. It returns the exit
// code and the decoded stdout and stderr.
CliRun RunCli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(VORLITH_CLI), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// Checks the text dump of shapes.exe: the tables node with its table list, a row range printed
// with its grid, a JSON table, and the exit codes for bad requests.
TEST(DotNetCli, DumpListsTablesAndPrintsRows) {
    const QString file = QString::fromStdString(Fixture("shapes.exe"));
    CliRun all = RunCli({QStringLiteral("dump"), file});
    ASSERT_EQ(all.code, 0) << all.err.toStdString();
    // The tables node and its list are indented by depth, with the list's "Table" title line above
    // "Module (1)".
    EXPECT_TRUE(all.out.contains(
        QLatin1String("\n        MetaData Tables\n            Table\n            Module (1)\n")));
    EXPECT_TRUE(all.out.contains(QLatin1String("TypeDef (9)\n")));
    EXPECT_TRUE(all.out.contains(QLatin1String("VersionString\t")));

    CliRun rows = RunCli({QStringLiteral("dump"), file, QStringLiteral("--table"), QStringLiteral("TypeDef"),
                          QStringLiteral("--rows"), QStringLiteral("3:4")});
    ASSERT_EQ(rows.code, 0) << rows.err.toStdString();
    // The range 3:4 includes both ends. Each row begins with table, index and caption, followed by
    // the grid's column titles. Row 5 does not appear.
    EXPECT_TRUE(rows.out.startsWith(
        QLatin1String("TypeDef 3 Shapes.Circle\n    Member\tOffset\tSize\tValue\tMeaning\n")));
    EXPECT_TRUE(rows.out.contains(QLatin1String("\tCircle\n")));
    EXPECT_TRUE(rows.out.contains(QLatin1String("TypeDef 4 Builder\n")));
    EXPECT_FALSE(rows.out.contains(QLatin1String("TypeDef 5")));

    CliRun json = RunCli({QStringLiteral("dump"), file, QStringLiteral("--json"), QStringLiteral("--table"),
                          QStringLiteral("NestedClass")});
    ASSERT_EQ(json.code, 0);
    EXPECT_TRUE(json.out.contains(QLatin1String("\"TypeDef Table Index\"")));

    // shapes.exe has no GenericParam table, and that request exits with 1.
    EXPECT_EQ(
        RunCli({QStringLiteral("dump"), file, QStringLiteral("--table"), QStringLiteral("GenericParam")})
            .code,
        1);
    // A range whose start is past its end exits with 2, and so does --rows without --table.
    EXPECT_EQ(RunCli({QStringLiteral("dump"), file, QStringLiteral("--table"), QStringLiteral("TypeDef"),
                      QStringLiteral("--rows"), QStringLiteral("5:2")})
                  .code,
              2);
    EXPECT_EQ(RunCli({QStringLiteral("dump"), file, QStringLiteral("--rows"), QStringLiteral("1:2")}).code,
              2);
}

// Checks that the JSON dump of a row puts a "targets" grid beside its grids, null where a field
// has no target. It also checks that neither the text dump nor the JSON dump of all nodes gains
// targets.
TEST(DotNetCli, JsonTargetsBesideTheGrids) {
    const QString file = QString::fromStdString(Fixture("shapes.exe"));
    CliRun rows = RunCli({QStringLiteral("dump"), file, QStringLiteral("--json"), QStringLiteral("--table"),
                          QStringLiteral("TypeDef"), QStringLiteral("--rows"), QStringLiteral("3")});
    ASSERT_EQ(rows.code, 0) << rows.err.toStdString();
    const QJsonArray items = QJsonDocument::fromJson(rows.out.toUtf8()).array();
    ASSERT_EQ(items.size(), 1);
    const QJsonObject row = items[0].toObject();
    // QJsonObject::keys() returns the keys in sorted order, so the list is alphabetical.
    EXPECT_EQ(row.keys(), (QStringList{"caption", "grids", "table", "targets"}));
    const QJsonArray grid = row[QStringLiteral("grids")].toArray()[0].toArray();
    const QJsonArray targets = row[QStringLiteral("targets")].toArray()[0].toArray();
    // targets runs parallel to the grid, one entry per field row, matched by index.
    ASSERT_EQ(targets.size(), grid.size());
    for (int r = 0; r < grid.size(); ++r) {
        const QString member = grid[r].toArray()[0].toString();
        const QJsonValue t = targets[r];
        if (member == QLatin1String("Extends"))
            EXPECT_EQ(t.toString(), QStringLiteral("TypeRef[7] System.Object"));
        else if (member == QLatin1String("FieldList"))
            EXPECT_EQ(t.toString(), QStringLiteral("Field[1] Sides"));
        else if (member == QLatin1String("MethodList"))
            EXPECT_EQ(t.toString(), QStringLiteral("Method[4] .ctor"));
        else
            EXPECT_TRUE(t.isNull()) << member.toStdString();
    }

    // The text form and the whole dump keep their shapes.
    CliRun text = RunCli({QStringLiteral("dump"), file, QStringLiteral("--table"), QStringLiteral("TypeDef"),
                          QStringLiteral("--rows"), QStringLiteral("3")});
    // The text form of the same row prints no targets.
    EXPECT_FALSE(text.out.contains(QLatin1String("TypeRef[7]")));
    CliRun all = RunCli({QStringLiteral("dump"), file, QStringLiteral("--json")});
    ASSERT_EQ(all.code, 0);
    const QJsonArray nodes = QJsonDocument::fromJson(all.out.toUtf8()).array();
    ASSERT_FALSE(nodes.isEmpty());
    for (const QJsonValue& n : nodes) {
        QStringList keys = n.toObject().keys();
        // "notes" appears on only some nodes, so it is removed before the keys are compared.
        keys.removeAll(QStringLiteral("notes"));
        EXPECT_EQ(keys, (QStringList{"caption", "depth", "grids"}));
    }
}
