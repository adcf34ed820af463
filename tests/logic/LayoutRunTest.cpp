// Layout operations proven on real programs: each fixture program (PE32 and
// PE32+; mingw and lld builds; with and without relocations; TLS, a delay
// import, a COFF symbol table, an overlay, a full header area) is edited by
// vorlith-cli, the result is read by the mingw binutils' objdump and by
// pefile (support/check_layout.py, support/check_imports.py), and where wine
// runs the original, the result runs too and prints what the original
// printed (an added import of layout-probe adds its line). A signed program
// is refused unless the signature may be dropped.
#include "engine/Layout.h"
#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <iostream>

namespace {

struct ProcessRun {
    int exitCode = -1;
    QString out, err;
};

ProcessRun Execute(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
                   int timeoutMs = 120000) {
    QProcess p;
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessRun r;
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("%1 did not run to its end").arg(program);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out =
        QString::fromLocal8Bit(p.readAllStandardOutput()).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

struct Program {
    const char* name; // tests/fixtures/bin/NAME{32,64}.exe
};

const Program kPrograms[] = {
    {"layout-hello"},   // mingw gcc, relocations
    {"layout-tls"},     // mingw gcc, TLS callback, no relocations, COFF symbol table
    {"layout-lld"},     // clang and lld, a delay import of layout-probe, relocations
    {"layout-overlay"}, // mingw gcc, data behind the sections that the program checks
    {"layout-full"},    // mingw gcc, a section table that fills the header area
};

QString Fixture(const Program& p, int bits) {
    return QStringLiteral(VORLITH_FIXTURES "/bin/%1%2.exe").arg(QLatin1String(p.name)).arg(bits);
}

// Fields of the headers, read from the file's bytes (0 where it ends).
struct Headers {
    QByteArray b;
    explicit Headers(const QString& path) : b(vorlith::test::ReadAll(path)) {}
    quint32 u(qsizetype at, int size) const {
        quint32 v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = v << 8 | (at + i < b.size() ? quint8(b.at(at + i)) : 0);
        return v;
    }
    qsizetype nt() const { return u(0x3C, 4); }
    int sectionCount() const { return int(u(nt() + 6, 2)); }
    quint32 virtualAddress(int k) const { return u(nt() + 24 + u(nt() + 20, 2) + 40 * k + 12, 4); }
};

QString Probe(int bits) {
    return QStringLiteral("layout-probe%1.dll").arg(bits);
}

// An edit: the arguments of vorlith-cli, where IN and OUT stand for the
// files, LAST for the number of the last section, ROOM1 for the room that
// section 1 has in memory, PROBE for the probe DLL's name and PROBEPATH for
// its path; and the options of check_layout.py.
struct Edit {
    const char* name;
    QStringList args;
    QStringList check; // more options of check_layout.py
    bool addsImport = false;
};

const Edit kEdits[] = {
    {"AddSection", {"section", "IN", "add", "1000", "-o", "OUT"}, {"--added", "4096"}},
    {"AddSectionFromFile", {"section", "IN", "add-file", "PROBEPATH", "-o", "OUT"}, {}},
    {"AddSectionHeader", {"section", "IN", "add-header", "-o", "OUT"}, {}},
    {"GrowASectionInTheMiddle",
     {"section", "IN", "resize", "1", "ROOM1", "--virtual", "ROOM1", "-o", "OUT"},
     {}},
    {"GrowTheLastSection", {"section", "IN", "resize", "LAST", "8000", "--virtual", "8000", "-o", "OUT"}, {}},
    {"AddImport", {"imports", "IN", "add", "PROBE", "probe_value", "--ordinal", "1", "-o", "OUT"}, {}, true},
};

QString Cli() {
    return QStringLiteral(VORLITH_CLI);
}

// The arguments of vorlith-cli that run the edit on `in`, an edition of the
// program of `bits` bits, into `out`.
QStringList Arguments(const Edit& e, int bits, const QString& in, const QString& out) {
    QStringList args = e.args;
    for (QString& a : args) {
        if (a == QLatin1String("IN"))
            a = in;
        else if (a == QLatin1String("OUT"))
            a = out;
        else if (a == QLatin1String("LAST"))
            a = QString::number(Headers(in).sectionCount() - 1);
        else if (a == QLatin1String("ROOM1"))
            a = QString::number(Headers(in).virtualAddress(2) - Headers(in).virtualAddress(1), 16);
        else if (a == QLatin1String("PROBE"))
            a = Probe(bits);
        else if (a == QLatin1String("PROBEPATH"))
            a = QStringLiteral(VORLITH_FIXTURES "/bin/") + Probe(bits);
    }
    return args;
}

// Runs the edit; false (with a test failure) when the command failed.
bool Produce(const Edit& e, int bits, const QString& in, const QString& out) {
    const QStringList args = Arguments(e, bits, in, out);
    const ProcessRun r = Execute(Cli(), args);
    EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
    return r.exitCode == 0;
}

QString ResultName(const Edit& e, const Program& p, int bits) {
    return QStringLiteral("%1-%2%3.exe").arg(QLatin1String(e.name), QLatin1String(p.name)).arg(bits);
}

QString Objdump(int bits) {
    return QStandardPaths::findExecutable(bits == 64 ? QStringLiteral("x86_64-w64-mingw32-objdump")
                                                     : QStringLiteral("i686-w64-mingw32-objdump"));
}

// pefile comes with Debian's python3; under pyenv, "system" selects that one.
QProcessEnvironment SystemPython() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYENV_VERSION"), QStringLiteral("system"));
    return env;
}

QString Support(const char* script) {
    return QStringLiteral(VORLITH_FIXTURES "/../support/") + QLatin1String(script);
}

class LayoutRun : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(LayoutRun, IndependentReadersAcceptTheResult) {
    const auto [bits, programIndex, editIndex] = GetParam();
    const Program& p = kPrograms[programIndex];
    const Edit& e = kEdits[editIndex];
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString result = dir.filePath(ResultName(e, p, bits));
    ASSERT_TRUE(Produce(e, bits, Fixture(p, bits), result));

    const QString objdump = Objdump(bits);
    ASSERT_FALSE(objdump.isEmpty()) << "binutils-mingw-w64 is not installed (scripts/deps.sh)";
    const ProcessRun headers = Execute(objdump, {QStringLiteral("-p"), result});
    EXPECT_EQ(headers.exitCode, 0);
    EXPECT_TRUE(headers.err.isEmpty()) << headers.err.toStdString();

    const ProcessRun layout =
        Execute(QStringLiteral("python3"),
                QStringList{Support("check_layout.py"), Fixture(p, bits), result, QStringLiteral("--overlay")}
                    << e.check,
                SystemPython());
    EXPECT_EQ(layout.exitCode, 0) << layout.out.toStdString() << layout.err.toStdString();
    if (e.addsImport) {
        const ProcessRun imports =
            Execute(QStringLiteral("python3"),
                    {Support("check_imports.py"), Fixture(p, bits), result, QStringLiteral("--dll"),
                     Probe(bits), QStringLiteral("--function"), QStringLiteral("probe_value"),
                     QStringLiteral("--ordinal"), QStringLiteral("1")},
                    SystemPython());
        EXPECT_EQ(imports.exitCode, 0) << imports.out.toStdString() << imports.err.toStdString();
    }
}

std::string RunName(const ::testing::TestParamInfo<std::tuple<int, int, int>>& info) {
    const auto [bits, program, edit] = info.param;
    QString name = QStringLiteral("%1_%2_%3")
                       .arg(QLatin1String(kEdits[edit].name), QLatin1String(kPrograms[program].name))
                       .arg(bits);
    return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LayoutRun,
                         ::testing::Combine(::testing::Values(32, 64),
                                            ::testing::Range(0, int(std::size(kPrograms))),
                                            ::testing::Range(0, int(std::size(kEdits)))),
                         RunName);

// The layout of the full fixture is what the make-room proof needs.
TEST(LayoutRunFixtures, TheFullFixtureHasNoRoomForAnotherHeader) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int bits : {32, 64}) {
        const ProcessRun r = Execute(Cli(), {QStringLiteral("section"), Fixture(kPrograms[4], bits),
                                             QStringLiteral("add"), QStringLiteral("200"),
                                             QStringLiteral("-o"), dir.filePath(QStringLiteral("full.exe"))});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("The header area had no room for another section header")))
            << bits << ": " << r.err.toStdString();
    }
}

// A signed program: every operation that moves file data refuses it unless
// told to drop the signature, and then leaves no certificate table entry.
TEST(LayoutRunSigned, RefusedWithoutLeaveAndUnsignedWithIt) {
    const QString program = QStringLiteral(VORLITH_FIXTURES "/bin/sig-sha256.exe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Edit& e : kEdits) {
        // A header area with room takes another header without moving data.
        if (QLatin1String(e.name) == QLatin1String("AddSectionHeader")) continue;
        const QString out = dir.filePath(QLatin1String(e.name) + QStringLiteral(".exe"));
        QStringList args = Arguments(e, 64, program, out);
        const ProcessRun refused = Execute(Cli(), args);
        EXPECT_EQ(refused.exitCode, 1) << e.name;
        EXPECT_TRUE(refused.err.contains(QLatin1String(vorlith::kSignedImageRefusal)))
            << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QLatin1String("--drop-signature"))) << refused.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << e.name;

        const ProcessRun done = Execute(Cli(), args << QStringLiteral("--drop-signature"));
        ASSERT_EQ(done.exitCode, 0) << e.name << ": " << done.err.toStdString();
        EXPECT_TRUE(done.err.contains(QLatin1String("The signature was dropped."))) << done.err.toStdString();
        const ProcessRun check = Execute(
            QStringLiteral("python3"),
            QStringList{Support("check_layout.py"), program, out, QStringLiteral("--unsigned")} << e.check,
            SystemPython());
        EXPECT_EQ(check.exitCode, 0) << e.name << ": " << check.out.toStdString() << check.err.toStdString();
    }
}

// What wine needs: no debug chatter, no display, and the prefix that the
// other layout tests use, so that it is set up once on a machine.
QProcessEnvironment WineEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), QDir::temp().filePath(QStringLiteral("vorlith-wine")));
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

QString Wine() {
    for (const char* name : {"wine", "wine64"})
        if (QString path = QStandardPaths::findExecutable(QLatin1String(name)); !path.isEmpty()) return path;
    return QString();
}

// One test runs them all in turn, so that only one wine prefix is ever set
// up at a time. Each program is edited by every operation in turn, each on
// the result of the one before, and that is run; only when it fails to run
// as the original did is each operation's own result run, to tell which.
TEST(LayoutRunUnderWine, EditedProgramsPrintWhatTheOriginalsPrinted) {
    const QString wine = Wine();
    if (wine.isEmpty()) GTEST_SKIP() << "wine is not installed (scripts/deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QProcessEnvironment env = WineEnvironment();
    // The probe DLL beside the programs, as the loader looks for it.
    for (int bits : {32, 64})
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(VORLITH_FIXTURES "/bin/") + Probe(bits), dir.filePath(Probe(bits))));
    const QString probeLine = QStringLiteral("layout-probe loaded\n");
    const auto runsAsBefore = [&](const QString& path, const QString& expected) {
        const ProcessRun r = Execute(wine, {path}, env);
        return r.exitCode == 0 && r.out == expected;
    };
    QStringList skipped;
    int ran = 0;
    for (int bits : {64, 32}) {
        for (const Program& p : kPrograms) {
            const QString original =
                dir.filePath(QStringLiteral("%1%2.exe").arg(QLatin1String(p.name)).arg(bits));
            ASSERT_TRUE(QFile::copy(Fixture(p, bits), original));
            const ProcessRun before = Execute(wine, {original}, env, 300000);
            if (before.exitCode != 0 || before.out.isEmpty()) {
                // A wine without its 32-bit part runs no PE32 program: one
                // try tells.
                skipped << QStringLiteral("%1%2").arg(QLatin1String(p.name)).arg(bits);
                if (&p == &kPrograms[0]) break;
                continue;
            }
            QString expected = before.out;
            if (!expected.contains(probeLine)) expected.prepend(probeLine);
            QString in = original;
            for (const Edit& e : kEdits) {
                const QString out = dir.filePath(QStringLiteral("all-") + ResultName(e, p, bits));
                ASSERT_TRUE(Produce(e, bits, in, out));
                in = out;
            }
            ++ran;
            if (runsAsBefore(in, expected)) continue;
            ADD_FAILURE() << p.name << bits << " edited by every operation does not run as before";
            for (const Edit& e : kEdits) {
                const QString out = dir.filePath(ResultName(e, p, bits));
                ASSERT_TRUE(Produce(e, bits, original, out));
                EXPECT_TRUE(runsAsBefore(out, e.addsImport ? expected : before.out))
                    << p.name << bits << " edited by " << e.name << " does not run as before";
            }
        }
    }
    if (!skipped.isEmpty())
        std::cout << "wine could not run these originals, so their results and those of the programs of the "
                     "same bitness behind them were not run: "
                  << skipped.join(QStringLiteral(", ")).toStdString()
                  << " (PE32 programs need Debian's wine32, which needs the i386 architecture)" << std::endl;
    if (ran == 0) GTEST_SKIP() << "wine cannot run the original programs here";
    RecordProperty("programs_run", ran);
}

} // namespace
