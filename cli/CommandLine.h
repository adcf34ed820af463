// The command line of vorlith-cli, declared once with CLI11: every command,
// subcommand, option and positional is one declaration, and the parser, the
// help texts, the manual page and the bash completion all read it.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
class ParseError;
} // namespace CLI

namespace vorlith::cli {

class CommandLine;

// What a command (or one of its subcommands) runs once its arguments are
// parsed; returns the exit status.
using Action = std::function<int()>;

// A command of the program: its name and the function that declares its
// description, options, positionals, subcommands and action on the CLI11 app
// made for it. Adding a command is one row in CommandLine::Commands().
struct CommandEntry {
    const char* name;
    void (*declare)(CommandLine& line, CLI::App& command);
};

class CommandLine {
  public:
    CommandLine();
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Every command, in the order the help texts list them.
    static std::span<const CommandEntry> Commands();

    void declareAll();

    // Parses the arguments and runs what they chose; the exit status. A run
    // declares only the command it names, so the others cost nothing.
    int run(int argc, const char* const* argv);

    // --- for the declarations

    // What runs when `app` is the command or subcommand chosen.
    void setAction(const CLI::App& app, Action action);
    // Marks a value that names a file of this machine (the completion offers files).
    CLI::Option* file(CLI::Option* option);
    // A value out of a fixed list: refused otherwise, and listed by the
    // synopsis and the completion.
    CLI::Option* choices(CLI::Option* option, std::vector<std::string> values);

    // --- for the help texts, the manual page and the completion

    const CLI::App& root() const { return *m_root; }
    // "-h, --help": asks for help before or after any command's arguments.
    const CLI::Option& helpFlag() const { return *m_helpFlag; }
    // The declared commands, in table order (the `help` command not included).
    std::vector<const CLI::App*> commands() const;
    const CLI::App* command(std::string_view name) const;
    bool isFile(const CLI::Option& option) const { return m_files.count(&option) > 0; }
    // The allowed values of an option, or null.
    const std::vector<std::string>* choicesOf(const CLI::Option& option) const;

  private:
    CLI::App& declare(const CommandEntry& entry);
    void declareHelp();
    int runParsed();
    int refuse(const CLI::ParseError& error);
    QString usageFor(const CLI::App& app) const;

    std::unique_ptr<CLI::App> m_root;
    std::map<const CLI::App*, Action> m_actions;
    std::set<const CLI::Option*> m_files;
    std::map<const CLI::Option*, std::vector<std::string>> m_choices;
    CLI::Option* m_helpFlag = nullptr;
    bool m_help = false, m_version = false;
    std::string m_manPage, m_completion, m_helpTopic;
};

// --- generated texts (Help.cpp, Completion.cpp)

// How an option or positional is written: "-o OUT" in a synopsis (the first
// name and the value), "-o, --output OUT" in a list of options (every name).
QString OptionTerm(const CommandLine& line, const CLI::Option& option, bool synopsis);
// The synopsis lines of a command, or of one of its subcommands only,
// without the program's name.
QStringList Synopsis(const CommandLine& line, const CLI::App& command, const CLI::App* subcommand = nullptr);
// Every command's synopsis (printed on bad usage).
QString OverviewText(const CommandLine& line);
// `vorlith-cli --help`.
QString HelpText(const CommandLine& line);
// `vorlith-cli help COMMAND` and `vorlith-cli COMMAND --help`.
QString CommandHelpText(const CommandLine& line, const CLI::App& command);
// The manual page in roff.
QString ManPage(const CommandLine& line);
// The bash completion script.
QString BashCompletion(const CommandLine& line);

// The declared name nearest to `typed`, when one is near enough to be the
// name meant; empty otherwise.
std::string Nearest(std::string_view typed, const std::vector<std::string>& names);

} // namespace vorlith::cli
