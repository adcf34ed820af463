// vorlith-cli end to end: dump as text and JSON, set, and the failures.
#include "PageSupport.h"
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "logic/CliSupport.h"
#include "support/FileBytes.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// True only if the file opens and every byte is written. WriteOnly truncates an existing file.
// With empty data, write returns 0, which equals the size, so an empty file counts as written.
bool WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Copies the vector's bytes into a QByteArray of the same length.
QByteArray ToBytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// What the pages themselves show for every node of a file.
struct PageView {
    // Only the node's own caption, without indentation.
    QString caption;
    // The nesting level in the node tree; the text dump indents by two spaces per level.
    int depth;
    // Each grid as rows of cell texts, the form that Page::dump returns.
    QList<GridText> grids;
    // Lines printed after a node's grids.
    QStringList notes;
};

// Builds every page in this process from the fixture's bytes. The result is the reference that
// both the JSON and the text output of dump must equal, node by node and in tree order.
QList<PageView> PagesOf(const QString& path) {
    const std::vector<uint8_t> bytes = FixtureBytes(QFileInfo(path).fileName());
    PeFile pe;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(AttachBytes(pe, bytes));
    QList<PageView> views;
    for (const Node& n : BuildNodeTree(pe, QFileInfo(path).fileName())) {
        std::unique_ptr<Page> page(CreatePage(n, pe, QFileInfo(path).absoluteFilePath()));
        // Pages that read the whole file are named, not made.
        if (page && page->readsWholeFile()) {
            views.append({n.caption, n.depth, {}, {Page::LeftOutOfTreeText(n.caption)}});
            continue;
        }
        // A node with no page is still listed, with neither grids nor notes.
        views.append({n.caption, n.depth, page ? page->dump() : QList<GridText>(),
                      page ? page->dumpNotes() : QStringList()});
    }
    return views;
}

class CliDumpTest : public ::testing::TestWithParam<const char*> {};

// The JSON must be an array with one object per node, in the same order. Each object holds the
// caption, the depth and every grid, with every cell a string equal to the page's own text.
TEST_P(CliDumpTest, JsonIsWhatThePagesShow) {
    const QString path = FixturePath(QString::fromLatin1(GetParam()));
    const CliRun r = RunCli({"dump", path, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(doc.isArray());
    const QJsonArray nodes = doc.array();
    const QList<PageView> pages = PagesOf(path);
    ASSERT_EQ(nodes.size(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        const QJsonObject o = nodes[i].toObject();
        SCOPED_TRACE(pages[i].caption.toStdString());
        EXPECT_EQ(o.value("caption").toString(), pages[i].caption);
        // The default of -1 makes a missing depth fail. A default of 0 would wrongly match the
        // root node.
        EXPECT_EQ(o.value("depth").toInt(-1), pages[i].depth);
        ASSERT_TRUE(o.value("grids").isArray());
        const QJsonArray grids = o.value("grids").toArray();
        ASSERT_EQ(grids.size(), pages[i].grids.size());
        for (int g = 0; g < grids.size(); ++g) {
            GridText grid;
            for (const QJsonValue& row : grids[g].toArray()) {
                QStringList cells;
                for (const QJsonValue& cell : row.toArray()) {
                    EXPECT_TRUE(cell.isString());
                    cells << cell.toString();
                }
                grid << cells;
            }
            EXPECT_EQ(grid, pages[i].grids[g]);
        }
    }
    // The first node is always the file itself, captioned with the file name alone and not its
    // path.
    EXPECT_EQ(nodes[0].toObject().value("caption").toString(), "File: " + QFileInfo(path).fileName());
}

// The text form is built from the same pages. Worked example for a depth-1 node: "  Caption\n",
// then each row as "      a\tb\n" (indent plus four spaces, cells joined by tabs), an empty line
// after each grid, then each note indented like a row.
TEST_P(CliDumpTest, TextIsWhatThePagesShow) {
    const QString path = FixturePath(QString::fromLatin1(GetParam()));
    const CliRun r = RunCli({"dump", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QString expected;
    for (const PageView& v : PagesOf(path)) {
        const QString indent(2 * v.depth, QLatin1Char(' '));
        expected += indent + v.caption + '\n';
        for (const GridText& grid : v.grids) {
            for (const QStringList& row : grid)
                expected += indent + "    " + row.join('\t') + '\n';
            expected += '\n';
        }
        for (const QString& note : v.notes)
            expected += indent + "    " + note + '\n';
    }
    EXPECT_EQ(r.out, expected);
}

// The name generator drops the extension, so "hello32.exe" becomes the test name "hello32". A dot
// is not allowed in a parameterized test name. Every fixture here has a different stem, so no two
// names clash.
INSTANTIATE_TEST_SUITE_P(Fixtures, CliDumpTest,
                         ::testing::Values("hello32.exe", "hello64.exe", "lib32.dll", "lib64.dll",
                                           "resources32.exe", "resources64.exe", "pictures.exe"),
                         [](const auto& info) {
                             std::string s = info.param;
                             return s.substr(0, s.find('.'));
                         });

// The dump takes texts straight from the grids that offer them; they must be
// what the window's views show through data(), but for the window's "Click
// here", which a printed page replaces with the flags it stands for.
TEST(CliDump, DirectTextsAreWhatTheViewsShow) {
    // Only grids that also implement DumpTextSource are compared, since those are the grids whose
    // dump text bypasses data().
    for (const char* name : {"hello64.exe", "lib32.dll", "resources64.exe", "shapes.exe"}) {
        const std::vector<uint8_t> bytes = FixtureBytes(name);
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, bytes));
        int compared = 0;
        for (const Node& n : BuildNodeTree(pe, QString::fromLatin1(name))) {
            std::unique_ptr<Page> page(CreatePage(n, pe, FixturePath(QString::fromLatin1(name))));
            if (!page) continue;
            for (QAbstractItemModel* m : page->grids()) {
                const auto* direct = dynamic_cast<const DumpTextSource*>(m);
                if (!direct) continue;
                for (int r = 0; r < m->rowCount(); ++r)
                    for (int c = 0; c < m->columnCount(); ++c) {
                        // A "Click here" cell is the one allowed difference. Its dump text must be
                        // something else, and it is not counted as compared.
                        if (m->data(m->index(r, c)).toString() == QLatin1String("Click here")) {
                            EXPECT_NE(direct->dumpText(r, c), QLatin1String("Click here"));
                            continue;
                        }
                        // ASSERT ends the test at the first mismatch and reports the file, node,
                        // row and column, instead of flooding the log with every later cell.
                        ASSERT_EQ(direct->dumpText(r, c), m->data(m->index(r, c)).toString())
                            << name << " / " << n.caption.toStdString() << " row " << r << " column " << c;
                        ++compared;
                    }
            }
        }
        // Requires at least one compared cell per file, so the test cannot pass if no grid offered
        // direct texts.
        EXPECT_GT(compared, 0) << name;
    }
}

// Two --node options yield exactly two nodes, the first being File Header, and nothing else from
// the tree.
TEST(CliDump, OnlyTheNamedNodes) {
    const CliRun r = RunCli(
        {"dump", FixturePath("hello64.exe"), "--json", "--node", "File Header", "--node", "Optional Header"});
    ASSERT_EQ(r.exitCode, 0);
    const QJsonArray nodes = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0].toObject().value("caption").toString(), "File Header");
    // The first grid of File Header: its header row, then the Machine field at 0x84, which is
    // e_lfanew 0x80 plus the 4-byte signature.
    const QJsonArray rows = nodes[0].toObject().value("grids").toArray()[0].toArray();
    EXPECT_EQ(rows[0].toArray().toVariantList(),
              (QVariantList{"Member", "Offset", "Size", "Value", "Meaning"}));
    EXPECT_EQ(rows[1].toArray().toVariantList(),
              (QVariantList{"Machine", "00000084", "Word", "8664", "AMD64 (K8)"}));

    // A caption that names no node in this file is an error (exit 1), with nothing printed to
    // stdout and the caption named in stderr.
    const CliRun missing = RunCli({"dump", FixturePath("hello64.exe"), "--node", "Export Directory"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_TRUE(missing.err.contains("Export Directory"));
}

// The headers are cut short. A field that is still present reads normally (Magic 020B, PE64),
// while SizeOfImage, past the end, shows N/A. The trailing tab before the newline is the empty
// Meaning column.
TEST(CliDump, DamagedFileShowsNA) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.exe");
    ASSERT_TRUE(WriteAll(path, ToBytes(ImageBuilder::TruncatedHeaders(true))));
    const CliRun r = RunCli({"dump", path, "--node", "Optional Header"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("\tWord\t020B\tPE64\n"));
    EXPECT_TRUE(r.out.contains("SizeOfImage\t000000D0\tDword\tN/A\t\n")) << r.out.toStdString();
}

// --- set ----------------------------------------------------------------------------

class CliSetTest : public ::testing::Test {
  protected:
    // Each test works on a copy of hello32.exe named in.exe in its own directory. m_original keeps
    // the bytes, so any change to the input can be detected.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_in = m_dir.filePath("in.exe");
        m_out = m_dir.filePath("out.exe");
        m_original = ReadAll(FixturePath("hello32.exe"));
        ASSERT_TRUE(WriteAll(m_in, m_original));
    }
    QTemporaryDir m_dir;
    QString m_in, m_out;
    QByteArray m_original;
};

// Accepted edits must leave the input unchanged and change only the edited bytes of the output.
// Stdout must report each edit the same way diff does.
TEST_F(CliSetTest, AcceptedEditsGoToOutOnly) {
    const CliRun r = RunCli(
        {"set", m_in, "--node", "File Header", "TimeDateStamp=1f", "Characteristics=2102", "-o", m_out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(ReadAll(m_in), m_original);
    QByteArray expected = m_original;
    // The file header follows e_lfanew, 0x80 here (asserted below), plus the 4-byte signature.
    // TimeDateStamp is at +4 and takes 4 bytes; Characteristics is at +18 and takes 2 bytes.
    const int fh = 0x84; // e_lfanew 0x80 + signature
    // Values are little-endian. "1f" becomes 1F 00 00 00, and "2102" becomes 02 21.
    expected[fh + 4] = 0x1F;
    expected[fh + 5] = expected[fh + 6] = expected[fh + 7] = 0;
    expected[fh + 18] = 0x02;
    expected[fh + 19] = 0x21;
    // This confirms that the fixture's e_lfanew (the dword at 0x3C) is 0x80, which the offsets
    // above assume.
    ASSERT_EQ(uint8_t(m_original[0x3C]), 0x80);
    EXPECT_EQ(ReadAll(m_out), expected);
    // It says what it wrote, as diff does.
    auto hex = [&](int at, int bytes) {
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | uint8_t(m_original[at + i]);
        return QString::number(v, 16).toUpper().rightJustified(2 * bytes, '0');
    };
    // Each line reads "node / field: old → new". The new value is padded to the field's width, so
    // "1f" is shown as 0000001F.
    EXPECT_EQ(r.out, QString("File Header / TimeDateStamp: %1 → 0000001F\n"
                             "File Header / Characteristics: %2 → 2102\n")
                         .arg(hex(fh + 4, 4), hex(fh + 18, 2)));
    // The report must equal diff's output for the same two files, line for line.
    EXPECT_EQ(r.out, RunCli({"diff", m_in, m_out}).out);
}

// 123456789ABCDEF0 fits only a Qword field. The dump shows it at 000000B0 only if ImageBase was
// written under the PE64 layout that Magic=20B selects.
TEST_F(CliSetTest, MagicThenTheNewLayout) {
    const CliRun r = RunCli(
        {"set", m_in, "--node", "Optional Header", "Magic=20B", "ImageBase=123456789ABCDEF0", "-o", m_out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const CliRun dump = RunCli({"dump", m_out, "--node", "Optional Header"});
    EXPECT_TRUE(dump.out.contains("ImageBase\t000000B0\tQword\t123456789ABCDEF0\t"))
        << dump.out.toStdString();
}

// Each case must exit 1 with "Refused" and the offending text in stderr, create no output, and
// leave the input unchanged. The last case shows that one bad edit refuses the whole set, even the
// valid Machine=8664 before it.
TEST_F(CliSetTest, RefusedEditsWriteNothing) {
    struct {
        QStringList edits;
        const char* why;
    } cases[] = {{{"Machine=12345"}, "12345"},          {{"TimeDateStamp=0x10"}, "0x10"},
                 {{"TimeDateStamp=-1"}, "-1"},          {{"TimeDateStamp=5 d"}, "5 d"},
                 {{"TimeDateStamp="}, "TimeDateStamp"}, {{"Machine=8664", "Nope=1"}, "Nope"}};
    for (const auto& c : cases) {
        const CliRun r =
            RunCli(QStringList{"set", m_in, "--node", "File Header"} + c.edits + QStringList{"-o", m_out});
        EXPECT_EQ(r.exitCode, 1) << c.why;
        EXPECT_TRUE(r.err.contains("Refused")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.why)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(m_out)) << c.why;
        EXPECT_EQ(ReadAll(m_in), m_original);
    }
}

// `--list` prints the keys; `set` takes them, and still takes a label that
// names one field. pefile reads back which data directory slot was written.
TEST_F(CliSetTest, KeysFromTheListReachTheirFields) {
    const CliRun list = RunCli({"set", m_in, "--node", "Data Directories [15]", "--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 30);
    EXPECT_EQ(lines[0], "ExportRva\tExport Directory RVA\t00000000");
    EXPECT_EQ(lines[16], "GlobalPtrRva\tReserved\t00000000");
    EXPECT_EQ(lines[17], "GlobalPtrSize\tReserved\t00000000");
    EXPECT_TRUE(lines[26].startsWith("DelayImportRva\tDelay Import Directory RVA \t"))
        << lines[26].toStdString();

    // A label that matches two fields is refused, and the message lists the keys that would name
    // each one.
    const CliRun ambiguous =
        RunCli({"set", m_in, "--node", "Data Directories [15]", "Reserved=1", "-o", m_out});
    EXPECT_EQ(ambiguous.exitCode, 1);
    EXPECT_TRUE(ambiguous.err.contains("name one by its key: GlobalPtrRva, GlobalPtrSize"))
        << ambiguous.err.toStdString();
    EXPECT_FALSE(QFile::exists(m_out));

    // Keys and a label are mixed in one run. The label "Delay Import Directory RVA " keeps its
    // trailing space before the "=".
    const CliRun r =
        RunCli({"set", m_in, "--node", "Data Directories [15]", "GlobalPtrRva=3000", "GlobalPtrSize=10",
                "Delay Import Directory RVA =0", "ArchitectureSize=24", "-o", m_out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The system python3 is used if present; otherwise "python3" is looked up on the PATH.
    const QString python =
        QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : "python3";
    // Prints data directory entries 7 and 8 as "RVA:Size" in hex. The expected "0:24 3000:10"
    // shows that ArchitectureSize and the two GlobalPtr keys reached those two slots.
    const CliRun pefile =
        RunProgram(python, {"-c",
                            "import sys, pefile\n"
                            "d = pefile.PE(sys.argv[1], fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY\n"
                            "print(' '.join('%X:%X' % (e.VirtualAddress, e.Size) for e in d[7:9]))",
                            m_out});
    // The skip comes after the set has already been checked, so only the pefile readback is lost
    // when the module is missing.
    if (pefile.err.contains("No module named 'pefile'"))
        GTEST_SKIP() << "pefile (python3-pefile) is not installed";
    ASSERT_EQ(pefile.exitCode, 0) << pefile.err.toStdString();
    EXPECT_EQ(pefile.out.trimmed(), "0:24 3000:10");
}

// The output names the input three ways: the same path, a symbolic link to it, and a path through
// "./". Each must be refused with exit 1, leaving the input's bytes unchanged.
TEST_F(CliSetTest, NeverWritesOverTheInput) {
    const QString link = m_dir.filePath("link.exe");
    ASSERT_EQ(::symlink(m_in.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    for (const QString& out : {m_in, link, QDir(m_dir.path()).filePath("./in.exe")}) {
        const CliRun r = RunCli({"set", m_in, "--node", "File Header", "Machine=8664", "-o", out});
        EXPECT_EQ(r.exitCode, 1) << out.toStdString();
        EXPECT_EQ(ReadAll(m_in), m_original);
    }
}

// Each of these fails with exit 1 and writes no output: a caption that names no node, and two
// nodes that exist but have no fields to set.
TEST_F(CliSetTest, NodesWithoutFieldsRefuse) {
    for (const char* node : {"Nowhere", "Hex Editor", "File: in.exe"}) {
        const CliRun r = RunCli({"set", m_in, "--node", node, "FileName=1", "-o", m_out});
        EXPECT_EQ(r.exitCode, 1) << node;
        EXPECT_FALSE(QFile::exists(m_out)) << node;
    }
}

// The version macro is joined to the literal at compile time, so the output must be exactly the
// name, the build's version and a newline, with nothing on stderr.
TEST(CliVersion, NameAndTheBuildsVersion) {
    const CliRun r = RunCli({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QStringLiteral("vorlith-cli " VORLITH_VERSION "\n"));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

// --- failures -------------------------------------------------------------------------

TEST(CliFailures, Usage) {
    // Each argument list must exit 2, with stderr holding either "usage" or "Expected".
    const QString file = FixturePath("hello32.exe");
    for (const QStringList& args :
         {QStringList{}, QStringList{"frobnicate"}, QStringList{"dump"}, QStringList{"dump", file, file},
          QStringList{"set", file, "--node", "File Header", "Machine=14C"},
          QStringList{"set", file, "--node", "File Header", "-o", "/dev/null"},
          QStringList{"set", file, "Machine=14C", "-o", "/dev/null"},
          QStringList{"set", file, "--node", "File Header", "--list", "Machine=14C"},
          QStringList{"set", file, "--node", "File Header", "--list", "-o", "/dev/null"},
          QStringList{"set", file, "--node", "File Header", "Machine", "-o", "/dev/null"},
          QStringList{"--version", file}}) {
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("usage") || r.err.contains("Expected")) << r.err.toStdString();
    }
}

// Each unreadable input must exit 1, print nothing on stdout and explain itself in stderr, for
// both dump and set. A file that exists but is not PE gets a "Reason:" line; a missing path and a
// directory get only "Cannot open the file".
TEST(CliFailures, FilesThatCannotBeOpened) {
    QTemporaryDir dir;
    const QString notPe = dir.filePath("text.exe");
    ASSERT_TRUE(WriteAll(notPe, QByteArray(200, 'x')));
    const QString badLfanew = dir.filePath("lfanew.exe");
    ASSERT_TRUE(WriteAll(badLfanew, ToBytes(ImageBuilder::LfanewPastEnd())));
    const QString empty = dir.filePath("empty.exe");
    ASSERT_TRUE(WriteAll(empty, QByteArray()));
    // A file that is not PE is named with the reason.
    struct {
        QString path;
        QString message;
    } cases[] = {
        {notPe, "Cannot open PE file " + notPe + "\nReason: the file does not start with the DOS signature"},
        {badLfanew, "Cannot open PE file " + badLfanew + "\nReason: e_lfanew points to offset "},
        {empty, "Cannot open PE file " + empty + "\nReason: "},
        {dir.filePath("missing.exe"), "Cannot open the file"},
        {dir.path(), "Cannot open the file"}};
    for (const auto& c : cases) {
        for (const QStringList& args :
             {QStringList{"dump", c.path},
              QStringList{"set", c.path, "--node", "Dos Header", "e_cp=1", "-o", dir.filePath("out")}}) {
            const CliRun r = RunCli(args);
            EXPECT_EQ(r.exitCode, 1) << c.path.toStdString();
            EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty());
        }
    }
    // No case, including the set runs, may create the output file.
    EXPECT_FALSE(QFile::exists(dir.filePath("out")));
}

TEST(CliLargeFiles, FilesPast4GiBOpenToTheLastByte) {
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.exe");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.write(ToBytes(ImageBuilder::Minimal().build())) > 0);
    // The size becomes 0x100001000 bytes, so the last byte is at offset 0x100000FFF, which the
    // convert run below asks for.
    ASSERT_TRUE(f.resize((qint64(4) << 30) + 0x1000)); // sparse: an overlay past 4 GiB
    f.close();
    const CliRun dump = RunCli({"dump", path, "--node", "Dos Header"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    EXPECT_TRUE(dump.out.contains("e_magic\t")) << dump.out.toStdString();
    // The offset needs more than 32 bits, so this checks that offsets past 4 GiB are read and
    // printed in full.
    const CliRun last = RunCli({"convert", path, "--offset", "100000FFF"});
    EXPECT_EQ(last.exitCode, 0) << last.err.toStdString();
    EXPECT_TRUE(last.out.contains("File Offset: 100000FFF")) << last.out.toStdString();
    EXPECT_TRUE(last.out.contains("RVA: 7FFFFFFF")) << last.out.toStdString();
}

} // namespace
