// The help texts, the manual page and the bash completion of vorlith-cli are
// made from its declarations: every declared command, subcommand and option
// is in each of them, and the completion completes from them in bash.
#include "cli/CommandLine.h"
#include "logic/CliSupport.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace vorlith::cli;
using namespace vorlith::test;

namespace {

// CLI11 stores option groups as subcommands with empty names. This keeps only the named
// subcommands, which are the ones a user types.
std::vector<const CLI::App*> Named(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); });
}

// The names a user types for the options of `app` (and of its option groups).
QStringList OptionNames(const CommandLine& line, const CLI::App& app) {
    // The app's own options come first; options declared in its unnamed option groups are then
    // added to the same list.
    std::vector<const CLI::Option*> options = app.get_options();
    for (const CLI::App* g : app.get_subcommands([](const CLI::App* s) { return s->get_name().empty(); }))
        for (const CLI::Option* o : g->get_options())
            options.push_back(o);
    QStringList names;
    for (const CLI::Option* o : options) {
        // An option with an empty group is hidden from CLI11's help, so it is skipped here. The
        // help flag is skipped too and checked once at the end of the test.
        if (o->get_group().empty() || o == &line.helpFlag()) continue; // not for users; checked apart
        // Short names get one dash and long names get two. An option declared as both, such as
        // -o/--output, adds two names.
        for (const std::string& s : o->get_snames())
            names << QStringLiteral("-") + QString::fromStdString(s);
        for (const std::string& l : o->get_lnames())
            names << QStringLiteral("--") + QString::fromStdString(l);
    }
    return names;
}

// Matches only a whole word. The word must be bounded by the start or end of the text, whitespace,
// or one of `"` `|` `,` `[` `]`. A hyphen is not a boundary, so "--all" is not found inside
// "--all-rows".
bool HasWord(const QString& text, const QString& word) {
    return text.contains(QRegularExpression(QStringLiteral("(^|[\\s\"|,\\[])") +
                                            QRegularExpression::escape(word) +
                                            QStringLiteral("($|[\\s\"|,\\]])")));
}

// Manual pages write each hyphen as "\-", so "--json" is searched for as "\-\-json".
QString Roff(QString text) {
    return text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
}

// For every declared command, its name, subcommands and user options must appear in the overview
// or the command's help, in the manual and in the completion. Root options are checked against the
// overview.
TEST(CliDeclarations, HelpManualAndCompletionNameEverything) {
    CommandLine line;
    line.declareAll();
    const QString overview = HelpText(line), man = ManPage(line), completion = BashCompletion(line);
    // The parser's commands must match the static command list one for one in number.
    ASSERT_EQ(line.commands().size(), CommandLine::Commands().size());
    int options = 0;
    for (const CLI::App* c : line.commands()) {
        const QString name = QString::fromStdString(c->get_name());
        SCOPED_TRACE(name.toStdString());
        const QString help = CommandHelpText(line, *c);
        // The overview lists each command on its own line, indented by two spaces and followed by
        // a space.
        EXPECT_TRUE(overview.contains(QStringLiteral("\n  vorlith-cli %1 ").arg(name)));
        // In the manual each command is a tagged paragraph whose tag is the bold command name.
        EXPECT_TRUE(man.contains(QStringLiteral(".TP\n.B %1\n").arg(Roff(name))));
        EXPECT_TRUE(HasWord(completion, name));
        EXPECT_FALSE(c->get_description().empty());
        std::vector<const CLI::App*> apps{c};
        for (const CLI::App* v : Named(*c)) {
            const QString verb = QString::fromStdString(v->get_name());
            EXPECT_TRUE(HasWord(help, verb)) << verb.toStdString();
            EXPECT_TRUE(HasWord(man, Roff(verb))) << verb.toStdString();
            // The completion must name each command and subcommand as a quoted pair closed by ")",
            // for example "section add").
            EXPECT_TRUE(completion.contains(QStringLiteral("\"%1 %2\")").arg(name, verb)))
                << verb.toStdString();
            apps.push_back(v);
        }
        for (const CLI::App* app : apps)
            for (const QString& option : OptionNames(line, *app)) {
                EXPECT_TRUE(HasWord(help, option)) << option.toStdString();
                EXPECT_TRUE(HasWord(man, Roff(option))) << option.toStdString();
                EXPECT_TRUE(HasWord(completion, option)) << option.toStdString();
                ++options;
            }
    }
    // Guards against OptionNames returning nothing, which would let the loops above pass without
    // checking a single option.
    EXPECT_GT(options, 20);
    // Root options have no command help of their own, so they are looked for in the overview.
    for (const QString& option : OptionNames(line, line.root())) {
        EXPECT_TRUE(HasWord(overview, option)) << option.toStdString();
        EXPECT_TRUE(HasWord(man, Roff(option))) << option.toStdString();
        EXPECT_TRUE(HasWord(completion, option)) << option.toStdString();
    }
    // These are excluded from OptionNames and from the command list, so they are checked here in
    // the manual and the completion only.
    for (const char* word : {"help", "--help"}) {
        EXPECT_TRUE(HasWord(man, Roff(QLatin1String(word)))) << word;
        EXPECT_TRUE(HasWord(completion, QLatin1String(word))) << word;
    }
}

// The completion the build installs, run by bash as it completes a line.
TEST(CliDeclarations, CompletionCompletesInBash) {
    // The completion script calls into the bash-completion library, so the test skips when the
    // library is absent.
    const QString library = QStringLiteral("/usr/share/bash-completion/bash_completion");
    if (!QFile::exists(library))
        GTEST_SKIP() << "bash-completion is not installed (scripts/deps.sh installs it)";
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("vorlith-cli.bash"));
    // The script is written by the program's own --completion option, into the same directory the
    // completion will list.
    ASSERT_EQ(RunCli({"--completion", script}).exitCode, 0);
    // An empty file is enough for filename completion. The prefix "sam" matches it and not the
    // script beside it.
    QFile sample(dir.filePath(QStringLiteral("sample.exe")));
    ASSERT_TRUE(sample.open(QIODevice::WriteOnly));
    sample.close();

    struct Case {
        // The last word is the one completed. An empty last word asks for every candidate at that
        // point.
        QStringList line; // the words, the last one being completed
        QStringList offered;
    };
    const Case cases[] = {
        {{"he"}, {"help"}},
        {{"--v"}, {"--version"}},
        {{"help", "d"}, {"dump", "diff", "disasm"}},
        {{"dump", "sam"}, {"sample.exe"}},
        {{"dump", "sample.exe", "--r"}, {"--rows"}},
        {{"dump", "sample.exe", "--node", ""}, {}},
        {{"rebuild", "sample.exe", "--realign", ""}, {"512", "1024", "2048", "4096"}},
        {{"rebuild", "sample.exe", "--realign=1"}, {"1024"}},
        {{"rebuild", "sample.exe", "-o", "sam"}, {"sample.exe"}},
        {{"section", "sample.exe", "delete-"}, {"delete-header"}},
        {{"section", "sample.exe", "add", "200", "--o"}, {"--output"}},
        {{"section", "sample.exe", "add-file", "sam"}, {"sample.exe"}},
        {{"section", "sample.exe", "add", "sam"}, {}},             // SIZE is no file
        {{"resources", "sample.exe", "save", "--raw", "sam"}, {}}, // PATH names a resource
        {{"resources", "sample.exe", "save", "Icons/1", "sam"}, {"sample.exe"}},
        {{"imports", "sample.exe", "move"}, {"move-up", "move-down"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.join(QLatin1Char(' ')).toStdString());
        const QStringList words = QStringList{"vorlith-cli"} + c.line;
        // The arguments become $0 "bash", $1 the directory, $2 the library, $3 the script, then
        // the words. After "shift 3" only the words remain. They set COMP_WORDS, COMP_CWORD to the
        // last index, and COMP_LINE and COMP_POINT to the whole line and its end, as bash does.
        // The script then calls _vorlith_cli and prints COMPREPLY one entry per line.
        const CliRun r = RunProgram(
            QStringLiteral("bash"),
            QStringList{
                "-c",
                "cd \"$1\" && source \"$2\" && source \"$3\" && shift 3 && COMP_WORDS=(\"$@\") && "
                "COMP_CWORD=$(($# - 1)) && COMP_LINE=\"$*\" && COMP_POINT=${#COMP_LINE} && _vorlith_cli; "
                "printf '%s\\n' \"${COMPREPLY[@]}\"",
                "bash", dir.path(), library, script} +
                words);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // With an empty COMPREPLY, printf still prints one bare newline. SkipEmptyParts turns that
        // newline into an empty list, which the cases expecting no completion require.
        QStringList offered = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList expected = c.offered;
        // Both lists are sorted, so the order in which candidates are offered does not matter.
        offered.sort();
        expected.sort();
        EXPECT_EQ(offered, expected) << r.out.toStdString();
    }
}

} // namespace
