// The help texts of both programs: every command described, the same text by
// every way of asking, and the window program answering without a display.
#include "logic/CliSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

using namespace vorlith::test;

namespace {

// The twelve command names every help test loops over. The overview test expects each one as "
// vorlith-cli NAME ", with two leading blanks and a trailing blank, so a new command has to be
// added both here and to the overview text.
const char* const kCommands[] = {"dump",    "set",     "exports",  "imports",   "convert",    "find",
                                 "section", "rebuild", "resources", "checksum", "certificate", "diff"};

// Without any way to reach a display.
QProcessEnvironment NoDisplay() {
    // Starting from the runner's own environment keeps PATH and library paths intact. Only the
    // variables a Qt program could use to pick or reach a display platform are removed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(v));
    return env;
}

} // namespace

// The overview must be the same text, byte for byte, whether it is asked for with --help, -h or a
// bare help. It must also name the exit statuses.
TEST(CliHelp, OverviewListsEveryCommand) {
    const CliRun r = RunCli({"--help"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* c : kCommands)
        EXPECT_TRUE(r.out.contains(QStringLiteral("  vorlith-cli %1 ").arg(QLatin1String(c)))) << c;
    EXPECT_TRUE(r.out.contains(QStringLiteral("Exit status")));
    EXPECT_EQ(RunCli({"-h"}).out, r.out);
    EXPECT_EQ(RunCli({"help"}).out, r.out);
}

// Each command's help is checked three ways: as "help CMD", as "CMD --help", and with --help after
// a file that does not exist. All three must print the same text and exit 0, so the missing file
// causes no error. The help text itself goes only to standard output.
TEST(CliHelp, EveryWayOfAskingGivesTheCommandsHelp) {
    for (const char* name : kCommands) {
        const QString c = QLatin1String(name);
        const CliRun help = RunCli({"help", c});
        ASSERT_EQ(help.exitCode, 0) << name;
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: vorlith-cli ") + c)) << name;
        EXPECT_TRUE(help.out.contains(QStringLiteral("Exit status: 0"))) << name;
        EXPECT_TRUE(help.err.isEmpty()) << name;
        // After the command, and among its arguments: nothing runs, nothing is written.
        EXPECT_EQ(RunCli({c, "--help"}).out, help.out) << name;
        const CliRun among = RunCli({c, "missing.exe", "--help"});
        EXPECT_EQ(among.exitCode, 0) << name;
        EXPECT_EQ(among.out, help.out) << name;
    }
}

// Only the dump and find help texts are checked for their options. dump is reached through "help
// dump" and find through "find --help", which the test above proves give the same text.
TEST(CliHelp, OptionsOfACommandAreDescribed) {
    const QString dump = RunCli({"help", "dump"}).out;
    for (const char* option : {"--json", "--node CAPTION", "--table NAME", "--rows FIRST:LAST"})
        EXPECT_TRUE(dump.contains(QLatin1String(option))) << option;
    const QString find = RunCli({"find", "--help"}).out;
    for (const char* option : {"--hex", "--string", "--unicode", "--match-case"})
        EXPECT_TRUE(find.contains(QLatin1String(option))) << option;
}

// Both an unknown command name and an extra word after a known one count as bad usage. The program
// exits with 2, prints nothing on standard output, and writes to standard error the reason,
// prefixed "vorlith-cli help: ", followed by the general synopsis.
TEST(CliHelp, UnknownCommandIsBadUsage) {
    for (const QStringList& args : {QStringList{"help", "frobnicate"}, QStringList{"help", "dump", "set"}}) {
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        // What is wrong, then every command's synopsis.
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("vorlith-cli help: "))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("\nusage: vorlith-cli COMMAND")));
    }
}

// The window program runs under NoDisplay, so both --help and --version must be answered before
// any display is needed. The version line is the built-in VORLITH_VERSION after the program name,
// ending in one newline.
TEST(WindowHelp, HelpAndVersionNeedNoDisplay) {
    const CliRun help = RunProgram(QStringLiteral(VORLITH_APP), {"--help"}, NoDisplay());
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: vorlith [FILE]")));
    const CliRun version = RunProgram(QStringLiteral(VORLITH_APP), {"--version"}, NoDisplay());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("vorlith " VORLITH_VERSION "\n"));
}

// Opening a file with no display must end with exit status 1. The message must say there is no
// display and point to "vorlith-cli dump" instead.
TEST(WindowHelp, NoDisplaySaysWhatToDo) {
    const CliRun r = RunProgram(QStringLiteral(VORLITH_APP), {"some.exe"}, NoDisplay());
    EXPECT_EQ(r.exitCode, 1); // not Qt's abort
    EXPECT_TRUE(r.err.contains(QStringLiteral("no display"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("vorlith-cli dump")));
}
