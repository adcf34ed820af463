// Layout commands on real executables built by mingw-w64, each result checked
// by independent readers: the mingw binutils' objdump (headers readable, code
// disassembles as before) and pefile (see support/check_layout.py). Where
// wine is installed and runs the original, the results must run too.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>

namespace {

struct ProcessRun {
    int exitCode = -1;
    QString out, err;
};

ProcessRun Execute(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
                   int timeoutMs = 60000) {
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
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QString Fixture(int bits) {
    return QStringLiteral(VORLITH_FIXTURES "/bin/layout-hello%1.exe").arg(bits);
}

int SectionCount(int bits) {
    return bits == 64 ? 10 : 9;
}

// Command lines of vorlith-cli: "IN" and "OUT" stand for the file paths,
// "LAST" for the number of the section that the previous step added.
struct LayoutCase {
    const char* name;
    std::vector<QStringList> steps;                // run in order, each on the previous result
    std::function<QStringList(int bits)> expected; // options of check_layout.py
};

const LayoutCase kCases[] = {
    {"Realign512",
     {{"rebuild", "IN", "--realign", "512", "-o", "OUT"}},
     [](int) {
         return QStringList{"--file-alignment", "512"};
     }},
    {"Realign1024",
     {{"rebuild", "IN", "--realign", "1024", "-o", "OUT"}},
     [](int) {
         return QStringList{"--file-alignment", "1024"};
     }},
    {"Realign2048",
     {{"rebuild", "IN", "--realign", "2048", "-o", "OUT"}},
     [](int) {
         return QStringList{"--file-alignment", "2048"};
     }},
    {"Realign4096",
     {{"rebuild", "IN", "--realign", "4096", "-o", "OUT"}},
     [](int) {
         return QStringList{"--file-alignment", "4096"};
     }},
    {"RemoveReloc",
     {{"rebuild", "IN", "--remove-reloc", "-o", "OUT"}},
     [](int bits) {
         return QStringList{"--dropped", ".reloc", "--no-relocations", "--sections",
                            QString::number(SectionCount(bits) - 1)};
     }},
    {"AddSection",
     {{"section", "IN", "add", "1000", "-o", "OUT"}},
     [](int bits) {
         return QStringList{"--added", "4096", "--sections", QString::number(SectionCount(bits) + 1)};
     }},
    {"AddThenDeleteSection",
     {{"section", "IN", "add", "200", "-o", "OUT"}, {"section", "IN", "delete", "LAST", "-o", "OUT"}},
     [](int bits) {
         return QStringList{"--sections", QString::number(SectionCount(bits))};
     }},
    {"RebuildHeader", {{"section", "IN", "rebuild-header", "-o", "OUT"}}, [](int) { return QStringList(); }},
    {"AllRebuilderSteps",
     {{"rebuild", "IN", "--remove-reloc", "--realign", "4096", "--rebuild-header", "-o", "OUT"}},
     [](int) {
         return QStringList{"--dropped", ".reloc", "--no-relocations", "--file-alignment", "4096"};
     }},
};

// Runs the case's commands on the fixture; the path of the final result, or
// an empty string (with a test failure) when a command fails.
QString Produce(const LayoutCase& c, int bits, const QTemporaryDir& dir) {
    QString in = Fixture(bits);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const QString out = dir.filePath(QStringLiteral("%1-%2-%3.exe").arg(c.name).arg(bits).arg(i));
        QStringList args = c.steps[i];
        for (QString& a : args) {
            if (a == QLatin1String("IN"))
                a = in;
            else if (a == QLatin1String("OUT"))
                a = out;
            else if (a == QLatin1String("LAST"))
                a = QString::number(SectionCount(bits));
        }
        const ProcessRun r = Execute(QStringLiteral(VORLITH_CLI), args);
        EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
        if (r.exitCode != 0) return QString();
        in = out;
    }
    return in;
}

QString Objdump(int bits) {
    return QStandardPaths::findExecutable(bits == 64 ? QStringLiteral("x86_64-w64-mingw32-objdump")
                                                     : QStringLiteral("i686-w64-mingw32-objdump"));
}

// The disassembly without the line that names the file and without zero
// padding at the ends of sections, which a rebuilt header may make longer.
std::string Disassembly(const QString& objdump, const QString& file) {
    const ProcessRun r = Execute(objdump, {QStringLiteral("-d"), file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    static const QRegularExpression zeros(QStringLiteral("^\\s*[0-9a-f]+:\\s+(00 )+\\s"));
    QStringList kept, padding;
    for (const QString& line : r.out.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("file format"))) continue;
        if (zeros.match(line).hasMatch() || line.trimmed() == QLatin1String("...")) {
            padding << line;
            continue;
        }
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1String("Disassembly"))) kept << padding;
        padding.clear();
        kept << line;
    }
    return kept.join(QLatin1Char('\n')).toStdString();
}

// pefile comes with Debian's python3; under pyenv, "system" selects that one.
QProcessEnvironment SystemPython() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYENV_VERSION"), QStringLiteral("system"));
    return env;
}

class LayoutRealWorld : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(LayoutRealWorld, IndependentReadersAcceptTheResult) {
    const int bits = std::get<0>(GetParam());
    const LayoutCase& c = kCases[std::get<1>(GetParam())];
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString result = Produce(c, bits, dir);
    ASSERT_FALSE(result.isEmpty());

    const QString objdump = Objdump(bits);
    ASSERT_FALSE(objdump.isEmpty()) << "binutils-mingw-w64 is not installed (scripts/deps.sh)";
    const ProcessRun headers = Execute(objdump, {QStringLiteral("-p"), result});
    EXPECT_EQ(headers.exitCode, 0);
    EXPECT_TRUE(headers.err.isEmpty()) << headers.err.toStdString();
    EXPECT_EQ(Disassembly(objdump, result), Disassembly(objdump, Fixture(bits)));

    const QString checker = QStringLiteral(VORLITH_FIXTURES "/../support/check_layout.py");
    const ProcessRun check =
        Execute(QStringLiteral("python3"), QStringList{checker, Fixture(bits), result} << c.expected(bits),
                SystemPython());
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Mingw, LayoutRealWorld,
                         ::testing::Combine(::testing::Values(32, 64),
                                            ::testing::Range(0, int(std::size(kCases)))),
                         [](const auto& info) {
                             return std::string(kCases[std::get<1>(info.param)].name) + "_" +
                                    std::to_string(std::get<0>(info.param));
                         });

// Optional: the results still run. Needs wine (Debian's wine, wine32 for the
// PE32 file); one test runs them all in turn so that only one wine prefix is
// ever set up at a time.
TEST(LayoutRealWorldRun, ResultsStillRunUnderWine) {
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty()) GTEST_SKIP() << "wine is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), QDir::temp().filePath(QStringLiteral("vorlith-wine")));
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.remove(QStringLiteral("DISPLAY"));
    const QString expected = QStringLiteral("Vorlith layout test ok");
    int ran = 0;
    for (int bits : {64, 32}) {
        const ProcessRun original = Execute(wine, {Fixture(bits)}, env, 180000);
        if (original.exitCode != 0 || !original.out.contains(expected)) continue; // this wine cannot run it
        for (const LayoutCase& c : kCases) {
            const QString result = Produce(c, bits, dir);
            ASSERT_FALSE(result.isEmpty());
            const ProcessRun r = Execute(wine, {result}, env, 120000);
            EXPECT_EQ(r.exitCode, 0) << c.name << " " << bits;
            EXPECT_TRUE(r.out.contains(expected)) << c.name << " " << bits << ": " << r.out.toStdString();
            ++ran;
        }
    }
    if (ran == 0) GTEST_SKIP() << "wine cannot run the original executables here";
    RecordProperty("results_run", ran);
}

} // namespace
