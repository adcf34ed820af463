// Hostile images: `dump --json`, every layout command, the resource extract,
// checksum, verify, hashes and diff end, say what they did, and never touch
// the input or write outside the folder given; the pages stay bounded by the
// file.
#include "support/HostileImages.h"
#include "PageSupport.h"
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "dotnet/MetaTablesPage.h"
#include "editors/SectionHeaderPage.h"
#include "imports/ImportDirPage.h"
#include "logic/CliSupport.h"
#include "signatures/Verification.h"
#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Every file under `dir`, relative to it, hidden ones too.
QStringList FilesUnder(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

QString Write(const QTemporaryDir& dir, const QString& name, const std::vector<uint8_t>& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

// The nodes of a dump --json, or an empty array (and a failure) when the
// output is not one JSON array.
QJsonArray Nodes(const QByteArray& json) {
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << e.errorString().toStdString();
    EXPECT_TRUE(doc.isArray());
    return doc.array();
}

class HostileImageTest : public ::testing::TestWithParam<HostileImage> {};

TEST_P(HostileImageTest, DumpAndLayoutCommandsEndAsDesigned) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<uint8_t> bytes = GetParam().build();
    const QString path = Write(dir, QStringLiteral("in.exe"), bytes);
    const QByteArray original = ReadAll(path);

    const CliRun dump = RunCli({"dump", path, "--json"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    const QJsonArray nodes = Nodes(dump.outBytes);
    ASSERT_FALSE(nodes.isEmpty());
    for (const QJsonValue& n : nodes) {
        const QJsonObject o = n.toObject();
        EXPECT_TRUE(o.value("caption").isString());
        EXPECT_TRUE(o.value("grids").isArray());
        // Left-out rows are counted and said so.
        if (o.contains("rowsLeftOut")) {
            EXPECT_GT(o.value("rowsLeftOut").toDouble(), 0);
            EXPECT_TRUE(o.value("leftOut").toString().contains("--all-rows"));
        }
    }

    const QList<QStringList> commands = {
        {"section", "add-header"},         {"section", "add", "1000"},
        {"section", "resize", "0", "400"}, {"imports", "add", "probe.dll", "probe_value", "--ordinal", "1"},
        {"section", "delete-header", "0"}, {"section", "delete", "0"},
        {"section", "rebuild-image-size"}, {"section", "rebuild-header"},
        {"rebuild", "--remove-reloc"},     {"rebuild", "--realign", "512"},
        {"rebuild", "--rebuild-header"},
    };
    for (const QStringList& c : commands) {
        SCOPED_TRACE(c.join(' ').toStdString());
        const QString out = dir.filePath(QStringLiteral("out.exe"));
        QFile::remove(out);
        QStringList args{c.first(), path};
        args << c.mid(1) << "-o" << out;
        const CliRun r = RunCli(args);
        ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
        if (r.exitCode == 1) {
            // Refused: said why, and nothing written.
            EXPECT_FALSE(r.err.isEmpty());
            EXPECT_FALSE(QFile::exists(out));
        } else {
            // Done: the result opens and dumps in turn, and diff names what
            // changed in a JSON document that parses.
            ASSERT_TRUE(QFile::exists(out));
            const CliRun again = RunCli({"dump", out, "--json"});
            EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
            EXPECT_FALSE(Nodes(again.outBytes).isEmpty());
            const CliRun diff = RunCli({"diff", path, out, "--json"});
            ASSERT_TRUE(diff.exitCode == 0 || diff.exitCode == 1) << diff.err.toStdString();
            QJsonParseError e;
            const QJsonDocument doc = QJsonDocument::fromJson(diff.outBytes, &e);
            EXPECT_EQ(e.error, QJsonParseError::NoError) << e.errorString().toStdString();
            EXPECT_EQ(doc.object().value("equal").toBool(), diff.exitCode == 0);
        }
        EXPECT_EQ(ReadAll(path), original);
    }

    EXPECT_EQ(RunCli({"checksum", path}).exitCode, 0);
    // A verdict (signed or not, valid or not), never a crash or a usage error.
    const CliRun verify = RunCli({"verify", path});
    EXPECT_TRUE(verify.exitCode == 0 || verify.exitCode == 1 || verify.exitCode == 3 || verify.exitCode == 4)
        << verify.exitCode << verify.err.toStdString();
    EXPECT_EQ(RunCli({"hashes", path}).exitCode, 0);
    // Everything the viewer can save, or a refusal that writes nothing:
    // nothing outside the folder, no temporary file left, every file printed.
    const QString target = dir.filePath(QStringLiteral("extracted"));
    const CliRun extract = RunCli({"resources", path, "extract", target});
    ASSERT_TRUE(extract.exitCode == 0 || extract.exitCode == 1) << extract.exitCode;
    const QStringList written = FilesUnder(target);
    QStringList printed = extract.out.split('\n', Qt::SkipEmptyParts);
    printed.sort();
    EXPECT_EQ(printed, written);
    if (extract.exitCode == 1) {
        EXPECT_FALSE(extract.err.isEmpty());
    }
    QStringList all = FilesUnder(dir.path());
    all.removeAll(QStringLiteral("in.exe"));
    all.removeAll(QStringLiteral("out.exe"));
    for (const QString& f : all)
        EXPECT_TRUE(f.startsWith(QStringLiteral("extracted/"))) << f.toStdString();
    EXPECT_EQ(ReadAll(path), original);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostileImageTest, ::testing::ValuesIn(HostileImages()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST(HostileImages, OverlappingThunkArraysEndAtTheNextArray) {
    // Two descriptors whose arrays start 8 bytes apart in a run of non-zero
    // entries with no end: the first ends where the second begins.
    const std::vector<uint8_t> bytes = hostile::OverlappingImports();
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, bytes));
    ImportDirPage page(pe);
    ImportDescriptorModel& d = *page.descriptors();
    ASSERT_EQ(d.descriptorCount(), 30000u);
    // Descriptor 1 starts 4 bytes after descriptor 0's array (shared by
    // every third), descriptor 2 eight bytes after it.
    EXPECT_EQ(d.entryCount(0), 1u);
    EXPECT_EQ(d.entryCount(1), 1u);
    EXPECT_EQ(d.entryCount(3), 1u); // shares descriptor 0's array
    // The last array of the run meets no other start and ends at the
    // section's last entry.
    const quint32 last = 8191; // 4 * 8191 from the run's start: the highest start
    EXPECT_EQ(d.entryCount(last), 16384u - 8191u);
    page.selectDescriptorRow(ImportDescriptorModel::kFirstDescriptorRow + 1);
    EXPECT_EQ(page.thunks()->entryCount(), 1u);
}

TEST(HostileImages, DumpStopsAtTheRowBudgetAndSaysSo) {
    QTemporaryDir dir;
    const std::vector<uint8_t> bytes = hostile::OverlappingImports();
    const QString path = Write(dir, QStringLiteral("imports.exe"), bytes);
    const CliRun text = RunCli({"dump", path, "--node", "Import Directory"});
    ASSERT_EQ(text.exitCode, 0);
    const QList<QByteArray> lines = text.outBytes.trimmed().split('\n');
    EXPECT_TRUE(lines.last().contains("rows left out")) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().contains("--all-rows"));
    // The budget is an eighth of the file's bytes, at least 65,536 rows:
    // title rows count, blank lines and the caption do not.
    qsizetype rows = 0;
    for (const QByteArray& line : lines)
        if (line.startsWith("    ") && !line.contains("rows left out")) ++rows;
    EXPECT_EQ(rows, std::max<qsizetype>(65536, qsizetype(bytes.size() / 8)));
}

TEST(HostileImages, BudgetCutsAGridAndCountsTheRest) {
    TextTableModel model({"A"}, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
    struct Counter : DumpSink {
        using DumpSink::DumpSink;
        int grids = 0, rows = 0;
        void gridBegun() override { ++grids; }
        void row(const QStringList&) override { ++rows; }
        void gridEnded() override {}
    } sink(4);
    sink.model(model); // title and 3 rows; 2 left out
    sink.model(model); // left out whole: title and 5 rows
    EXPECT_EQ(sink.grids, 1);
    EXPECT_EQ(sink.rows, 4);
    EXPECT_EQ(sink.leftOut(), 2u + 6u);
    sink.resetBudget();
    sink.model(model);
    EXPECT_EQ(sink.rows, 4 + 4);
}

TEST(HostileImages, SectionRowsAreBoundedByTheBytesLeft) {
    const std::vector<uint8_t> bytes = hostile::DeclaredSections();
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, bytes));
    SectionHeaderPage page(pe);
    const uint64_t table = 0x80 + 4 + 20 + 224; // PE32 headers
    EXPECT_EQ(page.model()->sectionCount(), int((bytes.size() - table + 39) / 40));
}

TEST(HostileImages, MetadataRowsAreBoundedByTheBytesLeft) {
    const std::vector<uint8_t> bytes = hostile::EndlessMetadataRows();
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, bytes));
    const std::vector<MetaTableEntry> tables = ListMetaTables(pe);
    ASSERT_EQ(tables.size(), 2u);
    const MetaTableEntry& e = tables[1];
    EXPECT_EQ(e.rowCount, 0xFFFFFFFFu);
    ASSERT_GT(e.rowSize, 0u);
    EXPECT_EQ(uint64_t(e.listedRows), (bytes.size() - e.start + e.rowSize - 1) / e.rowSize);
}

TEST(HostileImages, AllRowsLiftsTheBudget) {
    QTemporaryDir dir;
    const QString path = Write(dir, QStringLiteral("sections.exe"), hostile::ManySections());
    // 65,535 section rows are more than the smallest budget but less than
    // an eighth of this 2.6 MB file: nothing left out.
    const CliRun r = RunCli({"dump", path, "--json", "--node", "Section Headers [x]"});
    ASSERT_EQ(r.exitCode, 0);
    const QJsonArray nodes = Nodes(r.outBytes);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_FALSE(nodes[0].toObject().contains("rowsLeftOut"));
    EXPECT_EQ(nodes[0].toObject()["grids"].toArray()[0].toArray().size(),
              1 + SectionGridModel::kFixedRows + 0xFFFF);

    const QString imports = Write(dir, QStringLiteral("imports.exe"), hostile::ImportsInOtherData());
    const CliRun cut = RunCli({"dump", imports, "--json", "--node", "Import Directory"});
    const CliRun all = RunCli({"dump", imports, "--json", "--node", "Import Directory", "--all-rows"});
    ASSERT_EQ(cut.exitCode, 0);
    ASSERT_EQ(all.exitCode, 0);
    const QJsonObject cutNode = Nodes(cut.outBytes)[0].toObject();
    const QJsonObject allNode = Nodes(all.outBytes)[0].toObject();
    EXPECT_FALSE(allNode.contains("rowsLeftOut"));
    if (cutNode.contains("rowsLeftOut")) {
        qint64 cutRows = 0, allRows = 0;
        for (const QJsonValue& g : cutNode["grids"].toArray())
            cutRows += g.toArray().size();
        for (const QJsonValue& g : allNode["grids"].toArray())
            allRows += g.toArray().size();
        EXPECT_EQ(cutRows + qint64(cutNode["rowsLeftOut"].toDouble()), allRows);
    }
}

} // namespace

namespace {

// pefile comes with Debian's python3; under pyenv, "system" selects that one.
QProcessEnvironment SystemPython() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYENV_VERSION"), QStringLiteral("system"));
    return env;
}

} // namespace

TEST(HostileImages, RealignedSharedDataLoadsAsBefore) {
    // Forty sections over one block of 64 KiB: realigned, they still share
    // it, and pefile (an independent reader) loads every one as before.
    ImageBuilder b;
    const uint32_t size = 0x10000, raw = 0x800;
    for (uint32_t k = 0; k < 40; ++k)
        b.addSection(".s", size * (k + 1), size, raw, size, 0x40000040);
    std::vector<uint8_t> block(size);
    for (uint32_t i = 0; i < size; ++i)
        block[i] = uint8_t(i * 7);
    b.optional("SizeOfHeaders", raw).optional("SizeOfImage", size * 41).optional("AddressOfEntryPoint", size);
    QTemporaryDir dir;
    const QString in = Write(dir, QStringLiteral("shared.exe"), b.background(raw, block).build());
    const QString out = dir.filePath(QStringLiteral("out.exe"));
    const CliRun r = RunCli({"rebuild", in, "--realign", "1024", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_LE(QFileInfo(out).size(), QFileInfo(in).size() + 1024);
    const CliRun check = RunProgram(QStringLiteral("python3"),
                                    {QStringLiteral(VORLITH_FIXTURES "/../support/check_layout.py"), in, out,
                                     "--sections", "40", "--file-alignment", "1024"},
                                    SystemPython());
    if (check.err.contains(QStringLiteral("No module named 'pefile'")))
        GTEST_SKIP() << "python3-pefile is not installed (scripts/deps.sh)";
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
}

TEST(HostileImages, FilesSomeLoadersTakeOpenAndOthersSayWhyNot) {
    QTemporaryDir dir;
    // 61 bytes, NT headers at 4 inside the DOS header.
    const QString tiny = Write(dir, QStringLiteral("tiny.exe"), hostile::TinyOverlappingHeaders());
    const CliRun headers = RunCli({"dump", tiny, "--node", "Nt Headers"});
    ASSERT_EQ(headers.exitCode, 0) << headers.err.toStdString();
    EXPECT_TRUE(headers.out.contains(QStringLiteral("00000004"))) << headers.out.toStdString();
    for (const auto& bytes : {hostile::ZmSignature(), hostile::ConvertedDosProgram()}) {
        const QString path = Write(dir, QStringLiteral("other.exe"), bytes);
        const CliRun r = RunCli({"dump", path, "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(Nodes(r.outBytes).isEmpty());
    }
    // Refused, with the reason.
    std::vector<uint8_t> cut = hostile::TinyOverlappingHeaders();
    cut[0x3C] = 0x40;
    const QString cutPath = Write(dir, QStringLiteral("cut.exe"), cut);
    const CliRun refused = RunCli({"dump", cutPath});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              QStringLiteral("Cannot open PE file %1\nReason: e_lfanew points to offset 64, past the end "
                             "of the file (61 bytes)\n")
                  .arg(cutPath));
}

// Broken certificate tables and signatures: a verdict with a reason, from the
// page logic and from verify alike.
TEST(HostileImages, BrokenSignaturesGetAVerdictWithAReason) {
    const struct {
        const char* name;
        std::vector<uint8_t> (*build)();
        VerifyOutcome outcome;
        const char* check;  // the check whose line says why
        const char* reason; // a part of its text
    } cases[] = {
        {"empty table", signed_images::EmptyTable, VerifyOutcome::NotSigned, "Certificate table", "empty"},
        {"7-byte table", signed_images::SevenByteTable, VerifyOutcome::Invalid, "Certificate table",
         "too short"},
        {"table past the end", signed_images::TablePastTheEnd, VerifyOutcome::Invalid, "Certificate table",
         "past the end"},
        {"unparsable PKCS#7", signed_images::UnparsablePkcs7, VerifyOutcome::Invalid, "PKCS#7",
         "does not parse"},
        {"chain loop", signed_images::ChainLoop, VerifyOutcome::Invalid, "Certificate chain", "not trusted"},
        {"chain of 1,000", signed_images::ChainOfAThousand, VerifyOutcome::Invalid, "Certificate chain",
         "not trusted"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.build();
        PeFile pe;
        ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())));
        const VerifyResult result = VerifySignatures(pe);
        EXPECT_EQ(result.outcome, c.outcome);
        bool said = false;
        for (const VerifyLine& line : result.lines)
            said = said || (line.check == QLatin1String(c.check) &&
                            (line.verdict == QLatin1String(c.reason) || line.text.contains(QLatin1String(c.reason))));
        EXPECT_TRUE(said);
        const CliRun r = RunCli({"verify", Write(dir, QStringLiteral("signed.exe"), bytes)});
        EXPECT_EQ(r.exitCode, int(c.outcome)) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QLatin1String(c.reason))) << r.out.toStdString();
    }
}
