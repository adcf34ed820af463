// Signatures verified and hashes made, proved against independent readers:
// osslsigncode's calculated digest is our authentihash; python3-pefile's
// imphash, Rich header hash and section digests, python3-ssdeep's fuzzy hash
// and hashlib's digests are ours.
#include "directories/DirectoryPages.h"
#include "engine/Fields.h"
#include "logic/CliSupport.h"
#include "signatures/HashesPage.h"
#include "signatures/Verification.h"
#include "support/FileBytes.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>

using namespace vorlith;
using namespace vorlith::test;

namespace {

QString Fixture(const char* name) {
    return QStringLiteral(VORLITH_FIXTURES "/bin/") + QLatin1String(name);
}

QString RootCa() {
    return Fixture("sig-root.pem");
}

// Loads the whole file into a buffer and hands it to the PE parser; false when either the read or
// the attach fails, so callers can assert on one value.
bool Open(const QString& path, PeFile& pe) {
    Result<ImageBuffer> loaded = LoadFile(path.toStdString());
    return loaded && pe.Attach(std::move(*loaded));
}

// 2024-01-01 and 2130-01-01: inside the test certificates' hundred years, and after them.
constexpr qint64 k2024 = 1704067200;
constexpr qint64 k2130 = 5049216000;

// osslsigncode's "Calculated message digest" lines, lower case, in order.
QStringList OsslsigncodeDigests(const QString& path) {
    // Runs osslsigncode and scrapes its text output. The digests are lowered so they compare equal
    // to our lower-case hex. A nested signature adds a second line, so the list order is outer
    // first, then nested.
    const CliRun r = RunProgram(QStringLiteral("osslsigncode"), {"verify", "-in", path});
    QStringList digests;
    static const QRegularExpression line(QStringLiteral("Calculated message digest\\s*:\\s*([0-9A-Fa-f]+)"));
    for (auto m = line.globalMatch(r.out); m.hasNext();)
        digests << m.next().captured(1).toLower();
    return digests;
}

// Tests use this to skip, rather than fail, where osslsigncode is not on the PATH.
bool HaveOsslsigncode() {
    return !QStandardPaths::findExecutable(QStringLiteral("osslsigncode")).isEmpty();
}

// The authentihash lines of a verification, in order.
QStringList OurDigests(const VerifyResult& r) {
    // Only lines whose check starts with "Authentihash" count, one per signature including nested
    // ones. The text before the first comma is kept, so the result lines up with
    // OsslsigncodeDigests.
    QStringList digests;
    for (const VerifyLine& l : r.lines)
        if (l.check.startsWith(QLatin1String("Authentihash")))
            digests << l.text.section(QLatin1Char(','), 0, 0);
    return digests;
}

QString Python() {
    // Prefers the system interpreter at its fixed path, where the pefile and ssdeep modules would
    // be installed, and falls back to whatever python3 is on the PATH.
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                 : QStringLiteral("python3");
}

// What pefile_hashes.py says of a file; an empty object when the oracle
// cannot run (then the test says so and skips).
QJsonObject Oracle(const QString& path) {
    const CliRun r =
        RunProgram(Python(), {QStringLiteral(VORLITH_FIXTURES "/../support/pefile_hashes.py"), path});
    // A failing script gives an empty object. Output that is not a JSON object also ends as an
    // empty object through fromJson, so both cases lead the caller to skip.
    if (r.exitCode != 0) return {};
    return QJsonDocument::fromJson(r.outBytes).object();
}

// Imports by ordinal from ws2_32 (known and unknown ordinals) and oleaut32,
// by name from KERNEL32 and a ".OCX" module, and a Rich header at 0x80: the
// cases where imphash and Rich hash definitions differ between tools.
std::vector<uint8_t> OrdinalsAndRichImage() {
    // The whole .idata section is built in d, whose offset equals RVA minus base, because the
    // section is placed at RVA 0x1000. Every byte not written stays zero, and that zero supplies
    // each thunk list's terminator and the final all-zero import descriptor.
    std::vector<uint8_t> d(0x400, 0);
    struct Module {
        const char* name;
        std::vector<uint32_t> thunks; // ordinal thunks carry bit 31
    };
    const uint32_t base = 0x1000;
    // Leaves the two-byte hint at `at` as zero, writes the name after it, and returns the entry's
    // RVA, which becomes a by-name thunk. For example, ExitProcess at 0x300 gives RVA 0x1300.
    auto hintName = [&](uint32_t at, const char* name) {
        WriteBytesAt(d, at + 2, name, std::strlen(name) + 1);
        return base + at;
    };
    const Module modules[] = {
        {"WS2_32.dll", {0x80000001u, 0x80000003u, 0x80007FFFu}},
        {"OLEAUT32.DLL", {0x80000002u, 0x8000270Fu}},
        {"KERNEL32.dll", {hintName(0x300, "ExitProcess"), hintName(0x320, "GetProcAddress")}},
        {"Custom.OCX", {hintName(0x340, "DllRegisterServer"), 0x80000005u}},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        // Module i uses 0x20-byte slots in three areas: name, lookup thunks and address thunks.
        // For i = 2, the name is at 0x140, the lookup thunks at 0x1C0 and the address thunks at
        // 0x240. At most three 4-byte thunks fill a slot, so a zero terminator always follows
        // inside it.
        const uint32_t name = 0x100 + 0x20 * i, oft = 0x180 + 0x20 * i, ft = 0x200 + 0x20 * i;
        WriteBytesAt(d, name, modules[i].name, std::strlen(modules[i].name) + 1);
        for (size_t k = 0; k < modules[i].thunks.size(); ++k) {
            WriteU32At(d, oft + 4 * k, modules[i].thunks[k]);
            WriteU32At(d, ft + 4 * k, modules[i].thunks[k]);
        }
        // Fills the 20-byte import descriptor: the lookup-table RVA at +0, the name RVA at +12 and
        // the address-table RVA at +16. The time stamp and forwarder fields stay zero.
        WriteU32At(d, 20 * i + 0, base + oft);
        WriteU32At(d, 20 * i + 12, base + name);
        WriteU32At(d, 20 * i + 16, base + ft);
    }
    ImageBuilder b;
    // Moving the PE header to 0xC0 leaves room for the Rich header at 0x80 to 0x9F, between the
    // DOS stub area and the NT headers.
    b.setLfanew(0xC0);
    b.addSection(".idata", 0x1000, 0x400, 0x400, 0x400, 0xC0000040, d);
    b.optional("SizeOfImage", 0x2000);
    // Data directory 1 is the import table. Its size covers four descriptors plus the zeroed fifth
    // that ends the list.
    b.setDirectory(1, 0x1000, 5 * 20);
    const uint32_t key = 0x1234ABCD;
    // Every Rich dword before the "Rich" tag is XORed with the key. The start marker is masked,
    // and the three padding dwords equal the key, so they read as zero once unmasked. The key is
    // stored in clear right after "Rich".
    b.writeU32(0x80, 0x536E6144 ^ key).writeU32(0x84, key).writeU32(0x88, key).writeU32(0x8C, key);
    b.writeU32(0x90, 0x00FF7809 ^ key).writeU32(0x94, 3 ^ key); // one comp.id, count 3
    b.writeBytes(0x98, {'R', 'i', 'c', 'h'}).writeU32(0x9C, key);
    return b.build();
}

} // namespace

TEST(Hashes, AgreeWithPefileSsdeepAndHashlib) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString synthetic = dir.filePath(QStringLiteral("ordinals.exe"));
    {
        const std::vector<uint8_t> bytes = OrdinalsAndRichImage();
        QFile f(synthetic);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    const QString files[] = {synthetic,
                             Fixture("hello64.exe"),
                             Fixture("impexe32.exe"),
                             Fixture("impexe64.exe"),
                             Fixture("dirs32.exe"),
                             Fixture("dirs64.exe"),
                             Fixture("lib32.dll"),
                             Fixture("resources64.exe"),
                             Fixture("sig-nested.exe")};
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        const QJsonObject oracle = Oracle(path);
        // Skipping at the first file that cannot be checked ends the whole test, since the oracle
        // is missing for every file alike.
        if (oracle.isEmpty()) GTEST_SKIP() << "needs python3-pefile and python3-ssdeep (scripts/deps.sh)";
        PeFile pe;
        ASSERT_TRUE(Open(path, pe));
        HashesPage page(pe);
        const HashReport& r = page.report();
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.md5, oracle["md5"].toString());
        EXPECT_EQ(r.sha1, oracle["sha1"].toString());
        EXPECT_EQ(r.sha256, oracle["sha256"].toString());
        EXPECT_EQ(r.ssdeep, oracle["ssdeep"].toString());
        EXPECT_EQ(r.imphash, oracle["imphash"].toString());
        EXPECT_EQ(r.richHash, oracle["rich"].toString());
        const QJsonArray sections = oracle["sections"].toArray();
        ASSERT_EQ(r.sections.size(), sections.size());
        for (int i = 0; i < sections.size(); ++i) {
            const QJsonObject s = sections[i].toObject();
            EXPECT_EQ(r.sections[i].name, s["name"].toString());
            EXPECT_EQ(r.sections[i].md5, s["md5"].toString());
            EXPECT_EQ(r.sections[i].sha256, s["sha256"].toString());
            // Entropy is a floating-point result computed independently in two languages, so it is
            // compared within a tolerance instead of exactly.
            EXPECT_NEAR(r.sections[i].entropy, s["entropy"].toDouble(), 1e-3);
        }
    }
}

TEST(Hashes, SyntheticImportsAndRichHeaderAreNotEmpty) {
    // The oracle comparison above proves the values; this keeps the shapes it
    // proves them on from silently losing their imports or Rich header.
    const std::vector<uint8_t> bytes = OrdinalsAndRichImage();
    PeFile pe;
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())));
    HashesPage page(pe);
    EXPECT_FALSE(page.report().imphash.isEmpty());
    EXPECT_FALSE(page.report().richHash.isEmpty());
    // The image has no delay-load import directory, so its delay imphash must stay empty rather
    // than repeat the normal imphash.
    EXPECT_TRUE(page.report().delayImphash.isEmpty());
}

TEST(Hashes, AuthentihashIsOsslsigncodesCalculatedDigest) {
    if (!HaveOsslsigncode()) GTEST_SKIP() << "needs osslsigncode (scripts/deps.sh)";
    const struct {
        const char* file;
        bool sha256;
    } cases[] = {{"sig-sha256.exe", true}, {"sig-sha1.exe", false}, {"sig-flipped.exe", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QStringList oracle = OsslsigncodeDigests(Fixture(c.file));
        ASSERT_FALSE(oracle.isEmpty());
        PeFile pe;
        ASSERT_TRUE(Open(Fixture(c.file), pe));
        HashesPage page(pe);
        // The first digest osslsigncode prints belongs to the outer signature. The flag picks
        // which of our two authentihash fields that signature's algorithm corresponds to. The
        // altered file still yields a calculated digest even though it no longer matches the
        // signed one.
        EXPECT_EQ(c.sha256 ? page.report().authentihashSha256 : page.report().authentihashSha1,
                  oracle.first());
    }
}

TEST(Verify, VerdictsOfTheSignedFixtures) {
    const struct {
        const char* file;
        bool trustRoot;
        qint64 time;
        VerifyOutcome outcome;
        int signatures;       // signatures checked, nested ones included
        const char* evidence; // a part of some line's text
    } cases[] = {
        {"sig-sha256.exe", true, k2024, VerifyOutcome::ValidTrusted, 1, "the timestamp's time"},
        {"sig-sha1.exe", true, k2024, VerifyOutcome::ValidTrusted, 1, "2024-01-01 00:00:00 UTC, now"},
        {"sig-nested.exe", true, k2024, VerifyOutcome::ValidTrusted, 2, "Vorlith Test Time Stamping"},
        {"sig-sha256.exe", false, k2024, VerifyOutcome::ValidUntrusted, 1, "unable to get local issuer"},
        // Expired without a timestamp, and still good with one.
        {"sig-sha1.exe", true, k2130, VerifyOutcome::ValidUntrusted, 1, "certificate has expired"},
        {"sig-sha256.exe", true, k2130, VerifyOutcome::ValidTrusted, 1, "2023-11-14 22:14:20 UTC"},
        {"sig-appended.exe", true, k2024, VerifyOutcome::Invalid, 1, "follow the certificate table"},
        {"sig-flipped.exe", true, k2024, VerifyOutcome::Invalid, 1, "changed after signing"},
        {"signed32.exe", false, k2024, VerifyOutcome::ValidUntrusted, 1, "self-signed"},
        {"hello32.exe", true, k2024, VerifyOutcome::NotSigned, 0, "not signed"},
    };
    for (const auto& c : cases) {
        // The trace names the file, whether the test root is trusted, and the verification time,
        // because the same file appears under several settings.
        SCOPED_TRACE(std::string(c.file) + (c.trustRoot ? " trusting the test root" : "") + " at " +
                     std::to_string(c.time));
        PeFile pe;
        ASSERT_TRUE(Open(Fixture(c.file), pe));
        VerifySettings settings;
        if (c.trustRoot) settings.caFile = RootCa();
        // A fixed verification time keeps the verdicts independent of the real clock. k2130 lies
        // after the test certificates expire, which separates a timestamped signature from one
        // without a timestamp.
        settings.time = c.time;
        const VerifyResult r = VerifySignatures(pe, settings);
        EXPECT_EQ(r.outcome, c.outcome);
        // The count of authentihash lines equals the number of signatures checked, nested ones
        // included, and is zero for an unsigned file.
        EXPECT_EQ(OurDigests(r).size(), c.signatures);
        bool found = false;
        QString all;
        for (const VerifyLine& l : r.lines) {
            found = found || l.text.contains(QLatin1String(c.evidence));
            // Every line is gathered into one string, which serves both as the failure message and
            // as the text searched for the revocation note.
            all += l.signature + " | " + l.check + " | " + l.verdict + " | " + l.text + "\n";
        }
        EXPECT_TRUE(found) << all.toStdString();
        // Revocation is never checked, and every signature says so.
        if (c.signatures) {
            // The double space is an empty verdict column between the check name and the text.
            EXPECT_TRUE(all.contains("Revocation |  | not checked"));
        }
        // Each signature's digest is the one osslsigncode calculates.
        if (HaveOsslsigncode() && c.outcome != VerifyOutcome::NotSigned &&
            QLatin1String(c.file) != QLatin1String("sig-appended.exe")) {
            EXPECT_EQ(OurDigests(r), OsslsigncodeDigests(Fixture(c.file)));
        }
    }
}

TEST(Verify, CommandLineExitStatusesAndJson) {
    const struct {
        QStringList args;
        int status;
    } cases[] = {
        {{"verify", Fixture("sig-nested.exe"), "--ca-file", RootCa()}, 0},
        {{"verify", Fixture("sig-flipped.exe"), "--ca-file", RootCa()}, 1},
        {{"verify", Fixture("hello64.exe")}, 3},
        {{"verify", Fixture("sig-sha256.exe")}, 4},
        {{"verify"}, 2},
        {{"verify", Fixture("sig-sha256.exe"), "--ca-file"}, 2},
        {{"verify", Fixture("sig-sha256.exe"), "--ca-file", Fixture("no-such.pem")}, 2},
        {{"verify", Fixture("no-such.exe")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, c.status) << r.err.toStdString();
    }
    const CliRun json = RunCli({"verify", Fixture("sig-nested.exe"), "--json", "--ca-file", RootCa()});
    const QJsonObject doc = QJsonDocument::fromJson(json.outBytes).object();
    EXPECT_EQ(doc["verdict"].toString(), "valid and trusted");
    EXPECT_EQ(doc["status"].toInt(), 0);
    QStringList titles;
    for (const QJsonValue& v : doc["checks"].toArray())
        titles << v.toObject()["signature"].toString();
    // A nested signature is reported under a title that names both the outer signature and its
    // position among the nested ones.
    EXPECT_TRUE(titles.contains("Signature 1, nested 1"));

    const CliRun hashes = RunCli({"hashes", Fixture("sig-sha1.exe"), "--json"});
    ASSERT_EQ(hashes.exitCode, 0) << hashes.err.toStdString();
    const QJsonObject h = QJsonDocument::fromJson(hashes.outBytes).object();
    // The length checks for a full 64-hex-digit SHA-256 rather than a particular value, since that
    // value is proved in the oracle test.
    EXPECT_EQ(h["file"].toObject()["SHA-256"].toString().size(), 64);
    EXPECT_FALSE(h["sections"].toArray().isEmpty());
    EXPECT_EQ(RunCli({"hashes"}).exitCode, 2);
}

TEST(Verify, SecurityPageKeepsTheSignerAndAddsTheChecks) {
    PeFile pe;
    ASSERT_TRUE(Open(Fixture("sig-sha256.exe"), pe));
    // No CA file is configured here, so the verdict shown is "valid but not trusted" and the
    // timestamp is untrusted too.
    CertificatePage page(pe);
    // Before an entry is chosen: the file's verdict.
    QStringList before;
    for (const QStringList& row : GridFromModel(*page.details()))
        before << row.value(0);
    EXPECT_TRUE(before.contains("Verification"));
    EXPECT_TRUE(before.contains("Signature 1: Authentihash (SHA256)"));
    // Choosing the first certificate-table entry swaps the details to that entry. The test checks
    // that the parsed signer fields and the verification rows appear together there.
    page.selectItem(0);
    QStringList rows;
    for (const QStringList& row : GridFromModel(*page.details()))
        rows << row.value(0) + "=" + row.value(1);
    const QString all = rows.join('\n');
    for (const char* kept :
         {"Signer Subject=O=Vorlith Test,CN=Vorlith Test Publisher", "Digest Algorithm=sha256",
          "Certificates=2", "Verification=valid but not trusted",
          "Signature 1: Timestamp (RFC 3161)=not trusted: 2023-11-14 22:14:20 UTC",
          "Signature 1: Revocation=not checked"})
        EXPECT_TRUE(all.contains(kept)) << kept << "\n" << all.toStdString();
}

TEST(Verify, CommandsThatBreakASignatureSaySo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out.exe"));
    const struct {
        const char* field;
        bool breaks;
    } cases[] = {{"CheckSum=0", false}, {"MajorLinkerVersion=9", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const CliRun r =
            RunCli({"set", Fixture("sig-sha256.exe"), "--node", "Optional Header", c.field, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.err.contains("signature"), c.breaks) << r.err.toStdString();
        // Both cases write to the same output path. Each iteration overwrites the previous file
        // before verifying it.
        const CliRun v = RunCli({"verify", out, "--ca-file", RootCa()});
        EXPECT_EQ(v.exitCode, c.breaks ? 1 : 0);
    }
}

TEST(Hashes, AWholeTreeDumpNamesTheNodeWithoutReadingTheFile) {
    const CliRun whole = RunCli({"dump", Fixture("hello64.exe"), "--json"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    // The whole-tree dump is expected to leave the Hashes node without grids and to point to the
    // single-node command instead. Only that single-node dump computes the hashes.
    const CliRun one = RunCli({"dump", Fixture("hello64.exe"), "--json", "--node", "Hashes"});
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    auto hashesNode = [](const QByteArray& json) {
        // Finds the Hashes node by its caption among the flat JSON array of dumped nodes. An empty
        // object results when no such node exists, which makes the checks below fail.
        for (const QJsonValue& n : QJsonDocument::fromJson(json).array())
            if (n.toObject()["caption"].toString() == "Hashes") return n.toObject();
        return QJsonObject();
    };
    const QJsonObject inWhole = hashesNode(whole.outBytes), alone = hashesNode(one.outBytes);
    EXPECT_EQ(inWhole["depth"].toInt(), 1);
    EXPECT_TRUE(inWhole["grids"].toArray().isEmpty());
    EXPECT_TRUE(inWhole["notes"].toArray().first().toString().contains("dump --node \"Hashes\""));
    ASSERT_EQ(alone["grids"].toArray().size(), 3);
    // The expected value is "MD5" in the first column of the second row of the first grid.
    EXPECT_EQ(alone["grids"].toArray().first().toArray().at(1).toArray().at(0).toString(), "MD5");
}
