// vorlith-cli's arguments as its declarations check them: each refusal is bad
// usage (exit 2) whose first line of stderr says what is wrong, with the
// declared name meant for a typo, and nothing is run or written.
#include "PageSupport.h"
#include "logic/CliSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace vorlith::test;

namespace {

// FILE, OUT and DEST in a case stand for the fixture, the file to write and
// another one.
QStringList Resolve(QStringList args, const QTemporaryDir& dir) {
    // Each placeholder becomes an absolute path. FILE is a real fixture, so any refusal comes from
    // the arguments and not from an unreadable file. OUT and DEST sit in the case's own directory,
    // so the test can check afterwards that neither was created. `args` is taken by value, so the
    // case's own list keeps its placeholders.
    for (QString& a : args) {
        if (a == QLatin1String("FILE")) a = FixturePath(QStringLiteral("hello32.exe"));
        if (a == QLatin1String("OUT")) a = dir.filePath(QStringLiteral("out.exe"));
        if (a == QLatin1String("DEST")) a = dir.filePath(QStringLiteral("dest"));
    }
    return args;
}

// Each case must fail as bad usage in the same way: exit code 2, an exact first line of stderr, a
// usage line second, nothing on stdout, and neither OUT nor DEST written.
TEST(CliArguments, RefusedWithWhatIsWrong) {
    struct Case {
        QStringList args;
        // Compared whole against stderr's first line, so every quote, semicolon and suggestion
        // must match exactly.
        const char* firstLine;
    };
    // The cases are grouped by kind: typos with a suggestion, unknown words with none, missing
    // parts, combinations, and malformed values. Several cases give the option value both as
    // "--name value" and as "--name=value".
    const Case cases[] = {
        // typos, with the declared name meant
        {{"dmp", "FILE"}, "vorlith-cli: unknown command \"dmp\"; did you mean \"dump\"?"},
        {{"--versio"}, "vorlith-cli: unknown option \"--versio\"; did you mean \"--version\"?"},
        {{"dump", "FILE", "--jsn"}, "vorlith-cli dump: unknown option \"--jsn\"; did you mean \"--json\"?"},
        {{"dump", "FILE", "--all"},
         "vorlith-cli dump: unknown option \"--all\"; did you mean \"--all-rows\"?"},
        {{"dump", "FILE", "--nodes=File Header"},
         "vorlith-cli dump: unknown option \"--nodes\"; did you mean \"--node\"?"},
        {{"section", "FILE", "ad", "200", "-o", "OUT"},
         "vorlith-cli section: unknown subcommand \"ad\"; did you mean \"add\"?"},
        {{"imports", "FILE", "move-upp", "1", "-o", "OUT"},
         "vorlith-cli imports: unknown subcommand \"move-upp\"; did you mean \"move-up\"?"},
        {{"help", "dmp"},
         "vorlith-cli help: COMMAND: \"dmp\" is not one of dump, set, exports, imports, convert, "
         "find, section, rebuild, resources, checksum, certificate, diff, verify, hashes, scan, disasm, il, map, "
         "strings, anomalies; did you mean \"dump\"?"},
        // unknown, with nothing near
        {{"frobnicate"}, "vorlith-cli: unknown command \"frobnicate\""},
        {{"dump", "FILE", "--frobnicate"}, "vorlith-cli dump: unknown option \"--frobnicate\""},
        {{"section", "FILE", "dump", "0", "DEST", "-o", "OUT"},
         "vorlith-cli section dump: unknown option \"-o\""},
        {{"dump", "FILE", "extra"}, "vorlith-cli dump: unexpected argument \"extra\""},
        {{"section", "FILE", "-o", "OUT", "add", "200"},
         "vorlith-cli section add: option \"-o\" goes after the subcommand it belongs to"},
        {{"--json", "dump", "FILE"},
         "vorlith-cli dump: option \"--json\" goes after the command it belongs to"},
        // missing
        {{"dump"}, "vorlith-cli dump: missing FILE"},
        {{"dump", "FILE", "--node"}, "vorlith-cli dump: --node: 1 required CAPTION missing"},
        {{"set", "FILE", "--node", "File Header"}, "vorlith-cli set: missing one of FIELD=VALUE, --list"},
        {{"set", "FILE", "Machine=14C", "-o", "OUT"}, "vorlith-cli set: missing --node CAPTION"},
        {{"set", "FILE", "--node", "File Header", "Machine=14C"}, "vorlith-cli set: FIELD requires --output"},
        {{"set", "FILE", "--node", "File Header", "-o", "OUT"}, "vorlith-cli set: --output requires FIELD"},
        {{"set", "FILE", "--node", "File Header", "--list", "-o", "OUT"},
         "vorlith-cli set: --output requires FIELD"},
        {{"set", "FILE", "--node", "File Header", "--list", "Machine=14C", "-o", "OUT"},
         "vorlith-cli set: only one of FIELD=VALUE, --list may be given"},
        {{"section", "FILE", "add", "-o", "OUT"}, "vorlith-cli section add: missing SIZE"},
        {{"resources", "FILE", "extract"}, "vorlith-cli resources extract: missing DIR"},
        {{"convert", "FILE"}, "vorlith-cli convert: missing one of --va, --rva, --offset"},
        {{"rebuild", "FILE", "-o", "OUT"},
         "vorlith-cli rebuild: missing one of --remove-reloc, --realign, "
         "--rebuild-header"},
        {{"section", "FILE"},
         "vorlith-cli section: missing the subcommand: add-header, add, add-file, resize, "
         "delete-header, delete, rebuild-image-size, rebuild-header, dump, dump-overlay"},
        // combinations
        {{"convert", "FILE", "--va", "401000", "--rva=1000"},
         "vorlith-cli convert: only one of --va, --rva, --offset may be given"},
        {{"dump", "FILE", "--rows", "1:2"}, "vorlith-cli dump: --rows requires --table"},
        {{"find", "FILE", "--hex", "4D", "--match-case"}, "vorlith-cli find: --match-case requires --string"},
        {{"checksum", "FILE", "--fix"}, "vorlith-cli checksum: --fix requires --output"},
        {{"checksum", "FILE", "-o", "OUT"}, "vorlith-cli checksum: --output requires --fix"},
        {{"dump", "FILE", "--table", "TypeDef", "--table", "Field"},
         "vorlith-cli dump: --table: At Most 1 required but received 2"},
        {{"--version", "dump", "FILE"},
         "vorlith-cli: --help, --version, --manpage and --completion are each given alone"},
        // types and ranges, in both forms of an option's value
        {{"rebuild", "FILE", "--realign", "300", "-o", "OUT"},
         "vorlith-cli rebuild: --realign: \"300\" is not one of 512, 1024, 2048, 4096"},
        {{"rebuild", "FILE", "--realign=4097", "-o", "OUT"},
         "vorlith-cli rebuild: --realign: \"4097\" is not one of 512, 1024, 2048, 4096; did you mean "
         "\"4096\"?"},
        {{"dump", "FILE", "--table", "TypeDef", "--rows", "9:1"},
         "vorlith-cli dump: --rows: \"9:1\" is not FIRST:LAST (rows counted from 0, FIRST not past LAST)"},
        {{"dump", "FILE", "--table=TypeDef", "--rows=x"},
         "vorlith-cli dump: --rows: \"x\" is not FIRST:LAST (rows counted from 0, FIRST not past LAST)"},
        {{"convert", "FILE", "--rva", "zz"},
         "vorlith-cli convert: --rva: \"zz\" is not 16 or fewer hexadecimal digits"},
        {{"convert", "FILE", "--va=0x401000"},
         "vorlith-cli convert: --va: \"0x401000\" is not 16 or fewer hexadecimal digits"},
        {{"convert", "FILE", "--offset", "12345678123456780"},
         "vorlith-cli convert: --offset: \"12345678123456780\" is not 16 or fewer hexadecimal digits"},
        {{"exports", "FILE", "rename", "1g", "Name", "-o", "OUT"},
         "vorlith-cli exports rename: ORDINAL: \"1g\" is not 8 or fewer hexadecimal digits (as the Ordinal "
         "column "
         "shows it)"},
        {{"imports", "FILE", "delete", "-1", "-o", "OUT"},
         "vorlith-cli imports delete: K: \"-1\" is not a descriptor number, 0 for the first"},
        {{"section", "FILE", "delete", "x", "-o", "OUT"},
         "vorlith-cli section delete: K: \"x\" is not a section number, 0 for the first"},
        {{"certificate", "FILE", "save", "1.5", "DEST"},
         "vorlith-cli certificate save: K: \"1.5\" is not a certificate table entry, 0 for the first"},
        {{"set", "FILE", "--node", "File Header", "Machine", "-o", "OUT"},
         "vorlith-cli set: FIELD: expected FIELD=VALUE, got \"Machine\""},
    };
    // Each case gets a fresh temporary directory, so a file left by one case cannot affect another
    // case's existence checks.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QStringList args = Resolve(c.args, dir);
        // The trace joins the unresolved words, so a failure shows "FILE" and "OUT" rather than
        // temporary paths that differ on every run.
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // RunCli reports exit code -1 for a crash or a stall, so such a run fails the exit-code
        // check below rather than passing quietly.
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2);
        // section(..., 0, 0) is the text before the first newline. Any extra text on that line, or
        // an empty stderr, fails the comparison.
        EXPECT_EQ(r.err.section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(c.firstLine));
        // Then how the command, or the program, is used.
        EXPECT_TRUE(r.err.section(QLatin1Char('\n'), 1, 1).startsWith(QStringLiteral("usage: vorlith-cli ")))
            << r.err.toStdString();
        // Empty stdout shows that the command did not start its work after the refusal.
        EXPECT_TRUE(r.out.isEmpty());
        // These two are checked for every case, including cases that never named OUT or DEST, so a
        // write to either path is caught.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.exe"))));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("dest"))));
    }
}

// "--name=value" and "--name value" are one thing, short options take their
// value either way, and "--" ends the options.
TEST(CliArguments, EveryFormOfAValue) {
    // The spaced long form "--rva 1000" is the reference output that every other spelling must
    // reproduce exactly.
    const QString file = FixturePath(QStringLiteral("hello32.exe"));
    const QString expected = RunCli({"convert", file, "--rva", "1000"}).out;
    // Checks that the reference is a real conversion. Without this, two identical error outputs
    // would also compare equal.
    ASSERT_TRUE(expected.startsWith(QStringLiteral("VA: 00401000\n"))) << expected.toStdString();
    EXPECT_EQ(RunCli({"convert", file, "--rva=1000"}).out, expected);
    // An option placed before the positional FILE must give the same output.
    EXPECT_EQ(RunCli({"convert", "--rva=1000", file}).out, expected);

    // "Dos Header" contains a space. In the "--node=Dos Header" form below, the space must stay
    // part of the value.
    const QString page = RunCli({"dump", file, "--node", "Dos Header"}).out;
    EXPECT_TRUE(page.startsWith(QStringLiteral("  Dos Header\n"))) << page.toStdString();
    EXPECT_EQ(RunCli({"dump", "--node=Dos Header", file}).out, page);

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.exe"));
    // The four spellings are: short and separate, long and separate, long with "=", and short with
    // the value attached directly.
    for (const QStringList& output : {QStringList{"-o", out}, QStringList{"--output", out},
                                      QStringList{"--output=" + out}, QStringList{"-o" + out}}) {
        // The output is removed before each spelling, so the existence check reflects only this
        // run.
        QFile::remove(out);
        const CliRun r = RunCli(QStringList{"set", file, "--node=File Header", "TimeDateStamp=1"} + output);
        EXPECT_EQ(r.exitCode, 0) << output.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(QFile::exists(out)) << output.join(' ').toStdString();
    }

    // A FILE that looks like an option, after "--": opened, not refused as usage.
    const CliRun dashed = RunCli({"dump", "--", "-no-such-file"});
    // Exit 1 is a failure to open the file, unlike 2 for bad usage. The name after "--" must reach
    // stderr as a file name.
    EXPECT_EQ(dashed.exitCode, 1);
    EXPECT_TRUE(dashed.err.contains(QStringLiteral("-no-such-file"))) << dashed.err.toStdString();
}

} // namespace
