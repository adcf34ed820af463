// vorlith-cli over the directory pages: dump prints their grids, checksum
// prints and writes the checksum, section dump-overlay and certificate save
// write their bytes.
#include "engine/Directories.h"
#include "logic/PageSupport.h"
#include "support/FileBytes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Exit status and decoded stdout and stderr of one CLI run.
struct CliResult {
    int exitCode;
    QString out, err;
};

CliResult RunCli(const QStringList& args) {
    QProcess p;
    // Runs the built CLI, whose path is VORLITH_CLI, and waits up to 120 seconds. A timeout fails
    // the test but still returns whatever was read.
    p.start(QStringLiteral(VORLITH_CLI), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(DirectoryCli, DumpPrintsEveryNewPageInTextAndJson) {
    const QString file = FixturePath("dirs64.exe");
    CliResult text = RunCli({"dump", file});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    for (const char* caption : {"Exception Directory", "Relocation Directory", "Debug Directory",
                                "TLS Directory", "Load Config Directory", "Delay Import Directory"})
        EXPECT_TRUE(text.out.contains(QStringLiteral("\n  %1\n").arg(caption))) << caption;
    EXPECT_TRUE(text.out.contains("Offset\tVirtualAddress\tSizeOfBlock\tEntries\tDamage"));
    EXPECT_TRUE(text.out.contains("expdll.dll\t3\t00000001\t"));
    EXPECT_TRUE(text.out.contains("N/A\tOrdinal: 00000004"));

    // --node can be repeated. The JSON is an array of just the chosen nodes, in the order they
    // were named.
    CliResult json = RunCli({"dump", file, "--json", "--node", "Debug Directory", "--node", "TLS Directory"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonArray nodes = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0].toObject()["caption"].toString(), "Debug Directory");
    // The entry grid, then the CodeView grid of each entry.
    const QJsonArray grids = nodes[0].toObject()["grids"].toArray();
    // Three grids, the entry grid and one CodeView grid per entry, means the fixture has two debug
    // entries.
    ASSERT_EQ(grids.size(), 3);
    EXPECT_EQ(grids[1].toArray()[4].toArray()[3].toString(), "dirs64.pdb");
    const QJsonArray tls = nodes[1].toObject()["grids"].toArray();
    // The second TLS grid has one title row, two fixed rows and four callback rows.
    EXPECT_EQ(tls[1].toArray().size(), 1 + 2 + 4); // titles, the fixed rows and four callbacks
}

TEST(DirectoryCli, ChecksumPrintsAndFixes) {
    QTemporaryDir dir;
    const QString file = FixturePath("dirs32.exe");
    CliResult r = RunCli({"checksum", file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The fixture stores a zero checksum, so the stored and computed values differ until --fix is
    // used.
    EXPECT_EQ(r.out, "Stored CheckSum: 00000000\nComputed CheckSum: 0001CBD9\n");
    const QString out = dir.filePath("fixed.exe");
    r = RunCli({"checksum", file, "--fix", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunCli({"checksum", out});
    EXPECT_EQ(r.out, "Stored CheckSum: 0001CBD9\nComputed CheckSum: 0001CBD9\n");
    // --fix needs -o and -o needs --fix, and each on its own is a usage error, exit 2. An output
    // path equal to the input is refused with exit 1.
    EXPECT_EQ(RunCli({"checksum", file, "--fix"}).exitCode, 2);
    EXPECT_EQ(RunCli({"checksum", file, "-o", out}).exitCode, 2);
    EXPECT_EQ(RunCli({"checksum", file, "--fix", "-o", file}).exitCode, 1);
}

TEST(DirectoryCli, DumpOverlayWritesTheBytesPastTheSections) {
    QTemporaryDir dir;
    const QString out = dir.filePath("overlay.bin");
    const QByteArray image = ReadAll(FixturePath("dirs32.exe"));
    CliResult r = RunCli({"section", FixturePath("dirs32.exe"), "dump-overlay", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The overlay is everything from offset 0x16200 to the end of the file.
    EXPECT_EQ(ReadAll(out), image.mid(0x16200));
    // A file with no bytes past its sections is refused with exit 1 and says so on stderr.
    r = RunCli({"section", FixturePath("hello32.exe"), "dump-overlay", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("no overlay"));
}

TEST(DirectoryCli, CertificateSaveWritesTheDerBytes) {
    QTemporaryDir dir;
    const QString out = dir.filePath("cert.der");
    const QByteArray image = ReadAll(FixturePath("signed32.exe"));
    CliResult r = RunCli({"certificate", FixturePath("signed32.exe"), "save", "0", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The certificate entry starts at 0x3A00 and is 0x610 bytes long. Its first 8 bytes are the
    // WIN_CERTIFICATE header, so only the 0x608 bytes after it are written.
    EXPECT_EQ(ReadAll(out), image.mid(0x3A00 + 8, 0x610 - 8));
    // Index 1 does not exist, which is exit 1. "x" is not an index at all, which is exit 2.
    EXPECT_EQ(RunCli({"certificate", FixturePath("signed32.exe"), "save", "1", out}).exitCode, 1);
    EXPECT_EQ(RunCli({"certificate", FixturePath("signed32.exe"), "save", "x", out}).exitCode, 2);
}

// --pem writes the certificates the PKCS#7 blob carries, block for block as
// openssl pkcs7 -print_certs gives them, and openssl x509 reads the first.
TEST(DirectoryCli, CertificateSavePemAsOpensslReadsIt) {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) GTEST_SKIP() << "openssl is not installed (scripts/deps.sh)";
    QTemporaryDir dir;
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(openssl, args);
        p.waitForFinished(20000);
        // Output is kept only when openssl exits with 0. On failure the string is empty, which
        // yields no blocks, so the comparison fails.
        return p.exitCode() == 0 ? QString::fromLatin1(p.readAllStandardOutput()) : QString();
    };
    auto blocks = [](const QString& text) {
        QStringList found;
        static const QRegularExpression block(
            QStringLiteral("-----BEGIN CERTIFICATE-----\n[^-]*-----END CERTIFICATE-----\n"));
        for (auto it = block.globalMatch(text); it.hasNext();)
            found << it.next().captured(0);
        return found;
    };
    for (const char* fixture : {"signed32.exe", "sig-nested.exe"}) {
        SCOPED_TRACE(fixture);
        const QString p7b = dir.filePath("entry.p7b"), pem = dir.filePath("entry.pem");
        // The DER blob is saved first so openssl can print its certificates as the reference.
        ASSERT_EQ(RunCli({"certificate", FixturePath(fixture), "save", "0", p7b}).exitCode, 0);
        CliResult r = RunCli({"certificate", FixturePath(fixture), "save", "0", "--pem", pem});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString expected = run({"pkcs7", "-inform", "DER", "-in", p7b, "-print_certs"});
        ASSERT_FALSE(blocks(expected).isEmpty());
        // The blocks must match in count, in order and in text.
        EXPECT_EQ(blocks(QString::fromLatin1(ReadAll(pem))), blocks(expected));
        EXPECT_TRUE(run({"x509", "-in", pem, "-noout", "-subject"}).startsWith("subject="));
    }
}

TEST(DirectoryCli, SetEditsADirectoryField) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.exe");
    CliResult r =
        RunCli({"set", FixturePath("dirs32.exe"), "--node", "TLS Directory", "SizeOfZeroFill=20", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunCli({"dump", out, "--node", "TLS Directory"});
    // The value is taken as hex, so 20 is stored as the Dword 00000020.
    EXPECT_TRUE(r.out.contains("SizeOfZeroFill\t") && r.out.contains("\tDword\t00000020"));
    r = RunCli({"set", FixturePath("dirs32.exe"), "--node", "Relocation Directory",
                "VirtualAddress[0]=12345678A", "-o", out});
    EXPECT_EQ(r.exitCode, 1);
}
