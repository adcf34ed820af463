// scan: records proved against python3-pefile, hashlib and monodis; input
// order, error records and exit statuses; the hostile shapes in one run.
#include "logic/CliSupport.h"
#include "support/HostileImages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Fixture folder built from the VORLITH_FIXTURES path given at compile time; every fixture name in
// this file is joined onto it.
QString Bin() {
    return QStringLiteral(VORLITH_FIXTURES "/bin");
}

// Lists the .exe and .dll files sorted by name, so scan and the pefile script get the same path
// order and their outputs can be paired index by index.
QStringList FixturePaths() {
    QStringList paths;
    for (const QString& name : QDir(Bin()).entryList({"*.exe", "*.dll"}, QDir::Files, QDir::Name))
        paths << Bin() + QLatin1Char('/') + name;
    return paths;
}

// Each line of standard output as a JSON object; fails the test on a line
// that is not one.
QList<QJsonObject> Records(const CliRun& run) {
    QList<QJsonObject> records;
    for (const QByteArray& line : run.outBytes.split('\n')) {
        // Standard output ends with a newline, so splitting leaves a trailing empty piece that
        // must not count as a record.
        if (line.isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // EXPECT rather than ASSERT: a bad line is reported, and its empty object is still
        // appended so later records keep their indices.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.left(200).constData();
        records << doc.object();
    }
    return records;
}

// Uses /usr/bin/python3 when that file exists and otherwise leaves the lookup of python3 to PATH.
QString SystemPython() {
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                 : QStringLiteral("python3");
}

// Scans every fixture with two workers, then runs the pefile_scan.py oracle on the same paths and
// compares each record with the oracle line at the same index, field by field and section by
// section.
TEST(Scan, RecordsAgreeWithPefileAndHashlib) {
    const QStringList paths = FixturePaths();
    // Needs more than ten fixtures, so an empty or missing folder cannot pass with nothing
    // compared.
    ASSERT_GT(paths.size(), 10);
    const CliRun scan = RunCli(QStringList{"scan", "--jobs", "2"} + paths);
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    const QList<QJsonObject> ours = Records(scan);
    const CliRun oracle = RunProgram(
        SystemPython(), QStringList{QStringLiteral(VORLITH_FIXTURES "/../support/pefile_scan.py")} + paths);
    // A missing interpreter or pefile module skips the test instead of failing it; scan's own exit
    // status was already checked.
    if (oracle.exitCode != 0)
        GTEST_SKIP() << "needs python3-pefile (scripts/deps.sh): " << oracle.err.toStdString();
    // trimmed() drops the final newline, so there is exactly one piece per oracle line.
    const QList<QByteArray> lines = oracle.outBytes.trimmed().split('\n');
    ASSERT_EQ(ours.size(), paths.size());
    ASSERT_EQ(lines.size(), paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QJsonObject r = ours[i];
        const QJsonObject p = QJsonDocument::fromJson(lines[i]).object();
        SCOPED_TRACE(paths[i].toStdString());
        EXPECT_EQ(r["path"].toString(), paths[i]);
        // The size is checked against the file system, not against the oracle.
        EXPECT_EQ(r["size"].toInteger(), QFileInfo(paths[i]).size());
        EXPECT_EQ(r["sha256"].toString(), p["sha256"].toString());
        EXPECT_EQ(r["format"].toString(), p["format"].toString());
        EXPECT_EQ(r["machine"]["value"].toString(), p["machine"].toString());
        EXPECT_EQ(r["subsystem"]["value"].toInteger(), p["subsystem"].toInteger());
        EXPECT_EQ(r["timestamps"]["fileHeader"].toInteger(), p["fileHeader"].toInteger());
        EXPECT_EQ(r["entryPoint"].toInteger(), p["entryPoint"].toInteger());
        EXPECT_EQ(r["imports"]["modules"].toInteger(), p["importModules"].toInteger());
        EXPECT_EQ(r["imports"]["functions"].toInteger(), p["importFunctions"].toInteger());
        EXPECT_EQ(r["exports"]["functions"].toInteger(), p["exportFunctions"].toInteger());
        EXPECT_EQ(r["exports"]["names"].toInteger(), p["exportNames"].toInteger());
        EXPECT_EQ(r["imphash"].toString(), p["imphash"].toString());
        EXPECT_EQ(r["richHash"].toString(), p["richHash"].toString());
        // Sections are paired in table order, so the counts must match before any pair is read.
        const QJsonArray ourSections = r["sections"].toArray(), theirs = p["sections"].toArray();
        ASSERT_EQ(ourSections.size(), theirs.size());
        for (qsizetype s = 0; s < theirs.size(); ++s) {
            const QJsonObject a = ourSections[s].toObject(), b = theirs[s].toObject();
            for (const char* key :
                 {"virtualAddress", "virtualSize", "rawAddress", "rawSize", "characteristics"})
                EXPECT_EQ(a[key].toInteger(), b[key].toInteger()) << key;
            EXPECT_EQ(a["name"].toString(), b["name"].toString());
            // Entropy is computed separately in two languages, so it is compared with a tolerance
            // of 1e-9 rather than exactly.
            EXPECT_NEAR(a["entropy"].toDouble(), b["entropy"].toDouble(), 1e-9);
        }
    }
}

// The runtime version is checked without monodis; only the assembly-name comparison needs monodis
// and skips when it is absent.
TEST(Scan, DotNetRecordNamesTheAssemblyAsMonodisDoes) {
    const QString dll = Bin() + QStringLiteral("/generics.dll");
    // value(0) gives an empty object when no record came back, so a failed run shows up as
    // mismatched fields instead of an out-of-range index.
    const QJsonObject r = Records(RunCli({"scan", "--fields", "dotnet,format", dll})).value(0);
    EXPECT_EQ(r["dotnet"]["runtimeVersion"].toString(), QStringLiteral("v4.0.30319"));
    if (QStandardPaths::findExecutable(QStringLiteral("monodis")).isEmpty())
        GTEST_SKIP() << "needs mono-utils (scripts/deps.sh)";
    const CliRun mono = RunProgram(QStringLiteral("monodis"), {"--assembly", dll});
    const QString name = r["dotnet"]["assemblyName"].toString();
    // An empty name would let the pattern match any empty Name line, so the name must be present
    // first.
    EXPECT_FALSE(name.isEmpty());
    EXPECT_TRUE(
        mono.out.contains(QRegularExpression(QStringLiteral("Name:\\s+") + name + QStringLiteral("\\n"))))
        << mono.out.toStdString();
    // A native file says it has no .NET part.
    EXPECT_TRUE(
        Records(RunCli({"scan", "--fields", "dotnet", Bin() + "/hello64.exe"})).value(0)["dotnet"].isNull());
}

// For a signed file, a tampered one, one with appended bytes and an unsigned one, the scan
// record's signature status must equal the exit code of verify on the same file.
TEST(Scan, SignatureVerdictIsVerifysExitStatus) {
    for (const char* name : {"sig-sha256.exe", "sig-flipped.exe", "sig-appended.exe", "hello32.exe"}) {
        const QString path = Bin() + QLatin1Char('/') + QLatin1String(name);
        const int verify = RunCli({"verify", path}).exitCode;
        const QJsonObject r = Records(RunCli({"scan", "--fields", "signature", path})).value(0);
        EXPECT_EQ(r["signature"]["status"].toInt(), verify) << name;
    }
}

// The scan record's anomalies must match the anomalies command's JSON entry for entry, in the same
// order, on five keys.
TEST(Scan, AnomaliesAreThoseOfTheAnomaliesCommand) {
    for (const char* name : {"hello64.exe", "sig-appended.exe", "generics.dll", "layout-overlay64.exe"}) {
        const QString path = Bin() + QLatin1Char('/') + QLatin1String(name);
        const QJsonArray ours =
            Records(RunCli({"scan", "--fields", "anomalies", path})).value(0)["anomalies"].toArray();
        const QJsonArray theirs = QJsonDocument::fromJson(RunCli({"anomalies", "--json", path}).outBytes)
                                      .object()["anomalies"]
                                      .toArray();
        ASSERT_EQ(ours.size(), theirs.size()) << name;
        for (qsizetype i = 0; i < ours.size(); ++i)
            for (const char* key : {"severity", "check", "structure", "offset", "detail"})
                EXPECT_EQ(ours[i].toObject()[key], theirs[i].toObject()[key]) << name << " " << key;
    }
}

// One scan invocation: a label, the arguments that follow the fixed field list, the bytes fed to
// standard input, the expected exit code, and the expected number of records that carry an error.
struct UsageCase {
    const char* what;
    QStringList args;
    QByteArray stdinText;
    int exit;
    QStringList paths; // the records' paths in order; empty to skip the check
    int errors;
};

TEST(Scan, OrderErrorsAndExitStatuses) {
    QTemporaryDir tmp;
    // notPe begins with MZ and nothing else, so it cannot be read as an image; missing is never
    // created.
    const QString notPe = tmp.filePath("notes.txt"), missing = tmp.filePath("missing.exe");
    QFile f(notPe);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MZ but nothing more");
    f.close();
    const QString a = Bin() + "/dirs64.exe", b = Bin() + "/hello32.exe", c = Bin() + "/generics.dll";
    // The first case repeats path a to show that duplicates give one record each, in argument
    // order, even with two workers. In the error case two of four paths fail, giving exit 1 and
    // four records. The standard-input case includes a blank line that yields no record. Every
    // exit-2 case is a usage error.
    const QList<UsageCase> cases = {
        {"files in the order given", {"-j", "2", a, b, c, a}, {}, 0, {a, b, c, a}, 0},
        {"errors are records", {b, notPe, missing, c}, {}, 1, {b, notPe, missing, c}, 2},
        {"paths on standard input", {"-"}, (b + "\n\n" + c + "\n").toUtf8(), 0, {b, c}, 0},
        {"NUL-separated paths", {"-0", "-"}, (a + QChar(0) + b).toUtf8(), 0, {a, b}, 0},
        {"a field that does not exist", {"--fields", "sha256,bogus", b}, {}, 2, {}, 0},
        {"no path", {}, {}, 2, {}, 0},
        {"zero workers", {"-j", "0", b}, {}, 2, {}, 0},
    };
    for (const UsageCase& t : cases) {
        SCOPED_TRACE(t.what);
        QProcess p;
        // QProcess is used directly instead of RunCli because some cases must feed standard input;
        // the field list is fixed to format and sha256.
        p.start(QStringLiteral(VORLITH_CLI), QStringList{"scan", "--fields", "format,sha256"} + t.args);
        p.write(t.stdinText);
        // Closing the write channel sends end-of-file; a case that reads paths from "-" would
        // otherwise wait until the 60-second limit.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        CliRun run;
        run.exitCode = p.exitCode();
        run.outBytes = p.readAllStandardOutput();
        EXPECT_EQ(run.exitCode, t.exit) << p.readAllStandardError().constData();
        // A usage error must print nothing on standard output, so these cases have no records to
        // check.
        if (t.exit == 2) {
            EXPECT_TRUE(run.outBytes.isEmpty());
            continue;
        }
        const QList<QJsonObject> records = Records(run);
        QStringList paths;
        int errors = 0;
        for (const QJsonObject& r : records) {
            paths << r["path"].toString();
            // The bool from contains() adds 0 or 1.
            errors += r.contains("error");
            if (r.contains("error")) {
                EXPECT_FALSE(r["error"].toString().isEmpty());
            }
        }
        EXPECT_EQ(paths, t.paths);
        EXPECT_EQ(errors, t.errors);
    }
}

// One copy of hello32.exe sits at each of three depths; a plain folder scan finds only a.exe, and
// --recursive also finds sub/b.dll and sub/deeper/c.exe.
TEST(Scan, FoldersAndRecursion) {
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath("sub/deeper");
    for (const char* to : {"a.exe", "sub/b.dll", "sub/deeper/c.exe"})
        ASSERT_TRUE(QFile::copy(Bin() + "/hello32.exe", tmp.filePath(to)));
    const auto count = [&](const QStringList& extra) {
        return Records(RunCli(QStringList{"scan", "--fields", "format"} + extra + QStringList{tmp.path()}))
            .size();
    };
    EXPECT_EQ(count({}), 1);
    EXPECT_EQ(count({"--recursive"}), 3);
}

TEST(Scan, HostileShapesInOneRunGiveOneRecordEach) {
    QTemporaryDir tmp;
    QStringList paths;
    // Each hostile shape is written to its own .exe file in the temporary folder, and the paths
    // are kept in build order.
    for (const HostileImage& image : HostileImages()) {
        const QString path = tmp.filePath(QLatin1String(image.name) + ".exe");
        const std::vector<uint8_t> bytes = image.build();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        f.close();
        paths << path;
    }
    const CliRun run = RunCli(QStringList{"scan", "--jobs", "2"} + paths);
    // An exit code of -1 is treated as a crash or a stall. Otherwise 0 or 1 is allowed, because
    // some shapes may give error records.
    ASSERT_NE(run.exitCode, -1) << "crashed or stalled";
    EXPECT_LE(run.exitCode, 1);
    const QList<QJsonObject> records = Records(run);
    // One record per path, in the order given, even when a shape cannot be read.
    ASSERT_EQ(records.size(), paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i)
        EXPECT_EQ(records[i]["path"].toString(), paths[i]);
}

// Two --pages options must yield the same captions and grids, in the same order, as dump --json
// with the same two nodes.
TEST(Scan, PagesAreThoseOfDumpJson) {
    const QString path = Bin() + "/hello64.exe";
    const QJsonObject r = Records(RunCli({"scan", "--fields", "size", "--pages", "Dos Header", "--pages",
                                          "Section Headers [x]", path}))
                              .value(0);
    const QJsonArray dump = QJsonDocument::fromJson(RunCli({"dump", "--json", "--node", "Dos Header",
                                                            "--node", "Section Headers [x]", path})
                                                        .outBytes)
                                .array();
    const QJsonArray pages = r["pages"].toArray();
    ASSERT_EQ(pages.size(), dump.size());
    // Exactly two, so a run that found neither node cannot pass by comparing two empty arrays.
    ASSERT_EQ(pages.size(), 2);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i]["caption"], dump[i]["caption"]);
        EXPECT_EQ(pages[i]["grids"], dump[i]["grids"]);
    }
}

} // namespace
