// The export and import pages over mingw-built fixtures, compared with an
// independent reader (pefile), and the exports/imports commands of vorlith-cli.
#include "editors/ExportDirPage.h"
#include "engine/Headers.h"
#include "imports/ImportDirPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorlith;

namespace {

// Fixture binaries live in the bin folder under the VORLITH_FIXTURES path, which is compiled into
// the test.
QString Fixture(const char* name) {
    return QStringLiteral(VORLITH_FIXTURES "/bin/") + QLatin1String(name);
}

// Succeeds only if the file loads and the PeFile then attaches the loaded buffer.
bool Load(const QString& path, PeFile& pe) {
    Result<ImageBuffer> loaded = LoadFile(path.toStdString());
    return loaded && pe.Attach(std::move(*loaded));
}

// Debian's python3-pefile belongs to the system interpreter.
QString Python() {
    // Falls back to whatever python3 is found on PATH.
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : "python3";
}

// Runs the pefile listing script on one fixture and returns its output lines without blank ones;
// it waits up to 60 seconds and reads the output as Latin-1.
QStringList PefileListing(const QString& path) {
    QProcess p;
    p.start(Python(), {QStringLiteral(VORLITH_FIXTURES "/../support/pefile_listing.py"), path});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Builds the same line format as the script: one EXPORT line per function row, then one IMPORT
// line per thunk of each descriptor, both in table order.
QStringList PageListing(PeFile& pe) {
    QStringList lines;
    if (HasExportDirectory(pe)) {
        ExportDirPage page(pe);
        const ExportFunctionModel& m = *page.functions();
        for (int r = ExportFunctionModel::kFirstFunctionRow; r < m.rowCount(); ++r)
            lines << QStringLiteral("EXPORT %1 %2 %3")
                         .arg(m.cell(r, ExportFunctionModel::ColOrdinal).text,
                              m.cell(r, ExportFunctionModel::ColFunctionRva).text,
                              m.cell(r, ExportFunctionModel::ColName).text);
    }
    if (HasImportDirectory(pe)) {
        ImportDirPage page(pe);
        const QList<GridText> grids = page.dump();
        // Grid 0 lists the descriptors; the thunk grids follow in descriptor order.
        const GridText& descriptors = grids[0];
        // Row 0 titles, 1 offsets, 2 types; then one thunk grid per descriptor.
        for (int i = 3; i < descriptors.size(); ++i) {
            // Descriptor row i (from 3) maps to grid i - 2, so row 3 uses grid 1; thunk rows also
            // start at 3, and columns 2 and 3 hold hint and name.
            const GridText& thunks = grids[i - 2];
            for (int k = 3; k < thunks.size(); ++k)
                lines << QStringLiteral("IMPORT %1 %2 %3").arg(descriptors[i][0], thunks[k][2], thunks[k][3]);
        }
    }
    return lines;
}

struct CliResult {
    int exitCode;
    QString out, err;
};

// Runs the built command-line tool, waits up to 60 seconds, and returns its exit code with stdout
// and stderr decoded as UTF-8.
CliResult RunCli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(VORLITH_CLI), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class FixtureListingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureListingTest, PagesListWhatPefileReads) {
    const QString path = Fixture(GetParam());
    PeFile pe;
    ASSERT_TRUE(Load(path, pe));
    const QStringList expected = PefileListing(path);
    // An empty listing would mean the script read nothing, so the comparison would prove nothing.
    ASSERT_FALSE(expected.isEmpty());
    // Comparing joined std::strings makes gtest print both listings in full when they differ.
    EXPECT_EQ(PageListing(pe).join('\n').toStdString(), expected.join('\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureListingTest,
                         ::testing::Values("expdll32.dll", "expdll64.dll", "impexe32.exe", "impexe64.exe"));

TEST(ExportFixture, SortedNamesForwarderAndOrdinalOnlyExport) {
    PeFile pe;
    ASSERT_TRUE(Load(Fixture("expdll64.dll"), pe));
    ExportDirPage page(pe);
    const ExportFunctionModel& m = *page.functions();
    constexpr int R = ExportFunctionModel::kFirstFunctionRow;
    // Function 0 (Zeta) carries the last name index: names are sorted.
    EXPECT_EQ(m.cell(R, ExportFunctionModel::ColName).text, "Zeta");
    // The name ordinal 0000 points back at function 0.
    EXPECT_EQ(m.cell(R, ExportFunctionModel::ColNameOrdinal).text, "0000");
    // Hidden is exported by ordinal only.
    EXPECT_EQ(m.cell(R + 3, ExportFunctionModel::ColOrdinal).text, "00000004");
    EXPECT_EQ(m.cell(R + 3, ExportFunctionModel::ColName).text, "");
    // The forwarder's RVA shows like any other.
    EXPECT_EQ(m.cell(R + 4, ExportFunctionModel::ColName).text, "Forwarded");
}

TEST(ImportsCli, DumpListsEveryDescriptorsThunkGrid) {
    CliResult r = RunCli({"dump", Fixture("impexe64.exe"), "--node", "Import Directory"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Each descriptor prints one thunk-grid header, so four headers mean four descriptors.
    EXPECT_EQ(r.out.count("OFTs\tFTs (IAT)\tHint\tName"), 4);
    // An import by ordinal sets the top bit of the 64-bit thunk and has no hint.
    EXPECT_TRUE(r.out.contains("8000000000000004\t8000000000000004\tN/A\tOrdinal: 00000004"));
}

// One tool run: the arguments go after the command name, with FILE inserted and -o OUT appended.
struct CliCase {
    const char* fixture;
    QStringList args; // after FILE
    int exitCode;
    QString printed;
    QString node;     // dumped from OUT afterwards
    int grid, row;    // a row of the node's grids (row 0 the titles) ...
    QString expected; // ... that must contain this text, cells joined by tabs
};

class EditCliTest : public ::testing::TestWithParam<CliCase> {};

// A failing run must write no output file and must explain itself on stderr. A successful one is
// dumped as JSON, and the chosen grid row must contain the expected text.
TEST_P(EditCliTest, EditsThroughThePageRules) {
    const CliCase& c = GetParam();
    QTemporaryDir dir;
    const QString out = dir.filePath("out.bin");
    QStringList args = c.args;
    args.insert(1, Fixture(c.fixture));
    args << "-o" << out;
    CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_EQ(r.out, c.printed);
    if (c.exitCode != 0) {
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_FALSE(r.err.isEmpty());
        return;
    }
    CliResult d = RunCli({"dump", out, "--json", "--node", c.node});
    const QJsonArray grid =
        QJsonDocument::fromJson(d.out.toUtf8()).array()[0].toObject()["grids"].toArray()[c.grid].toArray();
    QStringList cells;
    for (const QJsonValue& v : grid[c.row].toArray())
        cells << v.toString();
    EXPECT_TRUE(cells.join('\t').contains(c.expected)) << cells.join('\t').toStdString();
}

// Renames print the stored name, so "Middle" is cut to "Mid" by the room that Mid's string has.
// Renaming an ordinal-only export, a function out of range or a nine-digit RVA exits 1. Import
// moves and deletes are checked on descriptor rows, which start at row 3. Moving the first
// descriptor up or deleting a missing one exits 1, and the non-number "x" exits 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditCliTest,
    ::testing::Values(
        CliCase{"expdll32.dll",
                {"exports", "set-rva", "2", "1000"},
                0,
                "",
                "Export Directory",
                1,
                4,
                "00000002\t00001000\t0001\t"},
        CliCase{"expdll32.dll",
                {"exports", "rename", "00000001", "Omega"},
                0,
                "Omega\n",
                "Export Directory",
                1,
                3,
                "\tOmega"},
        // "Mid" is followed by one zero and the next name.
        CliCase{"expdll32.dll",
                {"exports", "rename", "3", "Middle"},
                0,
                "Mid\n",
                "Export Directory",
                1,
                5,
                "\tMid"},
        CliCase{"expdll32.dll", {"exports", "rename", "4", "Named"}, 1, "", "", 0, 0, ""},
        CliCase{"expdll32.dll", {"exports", "set-rva", "9", "1000"}, 1, "", "", 0, 0, ""},
        CliCase{"expdll32.dll", {"exports", "set-rva", "2", "123456789"}, 1, "", "", 0, 0, ""},
        // impexe32.exe lists expdll.dll, KERNEL32.dll, msvcrt.dll, USER32.dll.
        CliCase{
            "impexe32.exe", {"imports", "delete", "0"}, 0, "", "Import Directory", 0, 3, "KERNEL32.dll\t"},
        CliCase{
            "impexe32.exe", {"imports", "move-down", "2"}, 0, "", "Import Directory", 0, 6, "msvcrt.dll\t"},
        CliCase{
            "impexe64.exe", {"imports", "move-up", "1"}, 0, "", "Import Directory", 0, 3, "KERNEL32.dll\t"},
        CliCase{"impexe64.exe",
                {"imports", "rename-module", "0", "other.dll"},
                0,
                "other.dll\n",
                "Import Directory",
                0,
                3,
                "other.dll\t"},
        CliCase{"impexe64.exe", {"imports", "move-up", "0"}, 1, "", "", 0, 0, ""},
        CliCase{"impexe64.exe", {"imports", "delete", "9"}, 1, "", "", 0, 0, ""},
        CliCase{"impexe64.exe", {"imports", "delete", "x"}, 2, "", "", 0, 0, ""}));

// Giving the input path as the output is refused with exit 1, and the input file stays byte for
// byte the same as the fixture.
TEST(ImportsCli, NeverWritesOverTheInput) {
    QTemporaryDir dir;
    const QString copy = dir.filePath("in.exe");
    ASSERT_TRUE(QFile::copy(Fixture("impexe32.exe"), copy));
    CliResult r = RunCli({"imports", copy, "delete", "0", "-o", copy});
    EXPECT_EQ(r.exitCode, 1);
    QFile a(copy), b(Fixture("impexe32.exe"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}
