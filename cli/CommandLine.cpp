#include "cli/CommandLine.h"

#include "cli/Cli.h"
#include "kit/AppInfo.h"

#include <CLI/CLI.hpp>
#include <QFile>
#include <algorithm>

namespace vorlith::cli {

namespace {

const CommandEntry kCommands[] = {
    {"dump", DeclareDump},
    {"set", DeclareSet},
    {"exports", DeclareExports},
    {"imports", DeclareImports},
    {"convert", DeclareConvert},
    {"find", DeclareFind},
    {"section", DeclareSection},
    {"rebuild", DeclareRebuild},
    {"resources", DeclareResources},
    {"checksum", DeclareChecksum},
    {"certificate", DeclareCertificate},
    {"diff", DeclareDiff},
    {"verify", DeclareVerify},
    {"hashes", DeclareHashes},
    {"scan", DeclareScan},
    {"disasm", DeclareDisasm},
    {"il", DeclareIl},
    {"map", DeclareMap},
    {"strings", DeclareStrings},
    {"anomalies", DeclareAnomalies},
};

constexpr const char* kHelpCommand = "help";

bool IsHelpFlag(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

// "-x", "--name" or "--name=value"; a lone "-" and negative numbers are values.
bool IsOptionWord(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

std::string OptionName(const std::string& word) {
    return word.substr(0, word.find('='));
}

QString Quoted(const std::string& text) {
    return QLatin1Char('"') + Arg(text) + QLatin1Char('"');
}

// The named subcommands of `app` (its verbs), not its option groups.
std::vector<const CLI::App*> Verbs(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); });
}

std::vector<const CLI::App*> Groups(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App* s) { return s->get_name().empty(); });
}

// The options `app` takes where it stands: its own and its groups'.
std::vector<const CLI::Option*> OptionsOf(const CLI::App& app) {
    std::vector<const CLI::Option*> options = app.get_options();
    for (const CLI::App* g : Groups(app))
        for (const CLI::Option* o : g->get_options())
            options.push_back(o);
    return options;
}

std::vector<std::string> NamesOf(const std::vector<const CLI::Option*>& options) {
    std::vector<std::string> names;
    for (const CLI::Option* o : options) {
        if (o->get_group().empty()) continue; // hidden
        for (const std::string& s : o->get_snames())
            names.push_back("-" + s);
        for (const std::string& l : o->get_lnames())
            names.push_back("--" + l);
    }
    return names;
}

bool Takes(const std::vector<const CLI::Option*>& options, const std::string& name) {
    const std::vector<std::string> names = NamesOf(options);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The chain of apps the parse went into: the program, the command, the
// command's subcommand.
std::vector<const CLI::App*> Chain(const CLI::App& root) {
    std::vector<const CLI::App*> chain{&root};
    for (;;) {
        const CLI::App* next = nullptr;
        for (const CLI::App* s : chain.back()->get_subcommands())
            if (!s->get_name().empty()) next = s;
        if (!next) return chain;
        chain.push_back(next);
    }
}

size_t Given(const CLI::App& group) {
    size_t n = 0;
    for (const CLI::Option* o : group.get_options())
        n += o->count() > 0;
    return n;
}

// Optimal string alignment distance: edits, with a swap of two neighbours as one.
size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

QString Suggestion(const std::string& typed, const std::vector<std::string>& names) {
    const std::string near = Nearest(typed, names);
    return near.empty() ? QString() : QStringLiteral("; did you mean %1?").arg(Quoted(near));
}

} // namespace

std::string Nearest(std::string_view typed, const std::vector<std::string>& names) {
    auto bare = [](std::string_view s) {
        while (!s.empty() && s.front() == '-')
            s.remove_prefix(1);
        return s;
    };
    const std::string_view t = bare(typed);
    // One letter is near every other letter: nothing to say about it.
    if (t.size() < 2 || t.size() > 64) return {};
    // Short words are near only one edit away; longer ones may be further.
    const size_t limit = t.size() <= 3 ? 1 : t.size() <= 6 ? 2 : 3;
    // Scores in half edits: a name begun but not finished ("--all" for
    // "--all-rows") comes right after the names within the limit.
    std::string best;
    size_t bestScore = 2 * limit + 2;
    for (const std::string& name : names) {
        const std::string_view n = bare(name);
        size_t score = 2 * Distance(t, n);
        if (n.size() > t.size() && n.substr(0, t.size()) == t) score = std::min(score, 2 * limit + 1);
        if (score < bestScore) {
            best = name;
            bestScore = score;
        }
    }
    return best;
}

CommandLine::CommandLine()
    : m_root(std::make_unique<CLI::App>("the pages of a Windows PE file as text or JSON, and their edits.",
                                        "vorlith-cli")) {
    CLI::App& r = *m_root;
    // Help is asked for before the parse (see run()), for the program or a
    // command, so CLI11's help flag, which every subcommand and option group
    // would copy, is replaced by a plain one.
    r.set_help_flag();
    m_helpFlag = r.add_flag("-h,--help", m_help, "print the help and exit");
    r.add_flag("--version", m_version, "print the version and exit");
    // Made when the program is built; not for users, so not listed.
    file(r.add_option("--manpage", m_manPage, "write the manual page")->type_name("FILE")->group(""));
    file(r.add_option("--completion", m_completion, "write the bash completion")
             ->type_name("FILE")
             ->group(""));
    r.require_subcommand(0, 1);
}

void CommandLine::declareHelp() {
    for (const CLI::App* s : Verbs(*m_root))
        if (s->get_name() == kHelpCommand) return;
    CLI::App& help = *m_root->add_subcommand(kHelpCommand, "Describes COMMAND, or lists the commands.");
    std::vector<std::string> names;
    for (const CommandEntry& c : kCommands)
        names.emplace_back(c.name);
    choices(help.add_option("COMMAND", m_helpTopic, "a command")->type_name("COMMAND"), names);
    setAction(help, [this] {
        declareAll();
        if (m_helpTopic.empty()) return Print(HelpText(*this));
        return Print(CommandHelpText(*this, *command(m_helpTopic)));
    });
}

CommandLine::~CommandLine() = default;

std::span<const CommandEntry> CommandLine::Commands() {
    return kCommands;
}

CLI::App& CommandLine::declare(const CommandEntry& entry) {
    for (CLI::App* done : m_root->get_subcommands({}))
        if (done->get_name() == entry.name) return *done;
    CLI::App& c = *m_root->add_subcommand(entry.name);
    entry.declare(*this, c);
    return c;
}

void CommandLine::declareAll() {
    for (const CommandEntry& c : kCommands)
        declare(c);
    declareHelp();
}

std::vector<const CLI::App*> CommandLine::commands() const {
    std::vector<const CLI::App*> list;
    for (const CommandEntry& c : kCommands)
        if (const CLI::App* a = command(c.name)) list.push_back(a);
    return list;
}

const CLI::App* CommandLine::command(std::string_view name) const {
    if (name == kHelpCommand) return nullptr;
    for (const CLI::App* s : Verbs(*m_root))
        if (s->get_name() == name) return s;
    return nullptr;
}

void CommandLine::setAction(const CLI::App& app, Action action) {
    m_actions[&app] = std::move(action);
}

CLI::Option* CommandLine::file(CLI::Option* option) {
    m_files.insert(option);
    return option;
}

CLI::Option* CommandLine::choices(CLI::Option* option, std::vector<std::string> values) {
    option->check(CLI::Validator(
        [values](std::string& value) -> std::string {
            if (std::find(values.begin(), values.end(), value) != values.end()) return {};
            std::string list;
            for (const std::string& v : values)
                list += (list.empty() ? "" : ", ") + v;
            const std::string near = Nearest(value, values);
            return "\"" + value + "\" is not one of " + list +
                   (near.empty() ? "" : "; did you mean \"" + near + "\"?");
        },
        std::string()));
    m_choices[option] = std::move(values);
    return option;
}

const std::vector<std::string>* CommandLine::choicesOf(const CLI::Option& option) const {
    auto it = m_choices.find(&option);
    return it == m_choices.end() ? nullptr : &it->second;
}

int CommandLine::run(int argc, const char* const* argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        declareAll();
        err() << OverviewText(*this);
        return kExitUsage;
    }
    // "-h COMMAND" and "--help COMMAND" are "help COMMAND".
    if (IsHelpFlag(args.front())) args.front() = kHelpCommand;
    // Declaring a command costs more than parsing its arguments: declare
    // only the one named, and all of them only for the texts that list them.
    auto word = std::find_if(args.begin(), args.end(), [](const std::string& a) { return !IsOptionWord(a); });
    auto entry = std::find_if(std::begin(kCommands), std::end(kCommands),
                              [&](const CommandEntry& c) { return word != args.end() && *word == c.name; });
    // "--help" anywhere among a command's arguments asks for its help, the
    // way users try it; a FILE named --help can still be given as ./--help.
    const bool help = word != args.end() && std::any_of(word + 1, args.end(), IsHelpFlag);
    if (entry != std::end(kCommands)) {
        const CLI::App& c = declare(*entry);
        if (help) return Print(CommandHelpText(*this, c));
    } else if (word != args.end() && *word == kHelpCommand) {
        if (help) {
            declareAll();
            return Print(HelpText(*this));
        }
        declareHelp();
    }

    std::vector<const char*> words{argv[0]};
    for (const std::string& a : args)
        words.push_back(a.c_str());
    try {
        m_root->parse(int(words.size()), words.data());
    } catch (const CLI::ParseError& e) {
        return refuse(e);
    }
    return runParsed();
}

int CommandLine::runParsed() {
    const std::vector<const CLI::App*> chain = Chain(*m_root);
    const int given = int(m_help) + int(m_version) + int(!m_manPage.empty()) + int(!m_completion.empty());
    if (given > 1 || (given == 1 && chain.size() > 1)) {
        declareAll();
        err() << "vorlith-cli: --help, --version, --manpage and --completion are each given alone" << Qt::endl
              << OverviewText(*this);
        return kExitUsage;
    }
    if (chain.size() > 1) {
        auto action = m_actions.find(chain.back());
        const uint64_t changes = MappedFileChanges();
        const int rc =
            CheckFilesUnchanged(action == m_actions.end() ? kExitUsage : action->second(), changes);
        out().flush();
        err().flush();
        return rc;
    }
    if (m_help) {
        declareAll();
        return Print(HelpText(*this));
    }
    if (m_version) return Print(QStringLiteral("vorlith-cli %1\n").arg(AppVersion()));
    // The manual page and the completion are made from the same declarations when the program is built.
    const std::string& target = m_manPage.empty() ? m_completion : m_manPage;
    if (!target.empty()) {
        declareAll();
        QFile f(Arg(target));
        const QString text = m_manPage.empty() ? BashCompletion(*this) : ManPage(*this);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0) {
            err() << "Cannot write " << Arg(target) << Qt::endl;
            return kExitFailed;
        }
        return kExitOk;
    }
    declareAll();
    err() << OverviewText(*this);
    return kExitUsage;
}

// Says what is wrong with the arguments, on one line, and how the command is
// used. A word the command does not know is named first: whatever else went
// wrong usually follows from it.
int CommandLine::refuse(const CLI::ParseError& error) {
    const std::vector<const CLI::App*> chain = Chain(*m_root);
    const CLI::App& at = *chain.back();
    const bool inHelp = at.get_name() == kHelpCommand;
    QString why;
    for (const CLI::App* app : chain) {
        const std::vector<std::string> words = app->remaining(false);
        if (words.empty()) continue;
        const std::string& word = words.front();
        const std::vector<const CLI::App*> verbs = Verbs(*app);
        if (IsOptionWord(word)) {
            const std::string name = OptionName(word);
            const bool ofVerb = std::any_of(verbs.begin(), verbs.end(),
                                            [&](const CLI::App* v) { return Takes(OptionsOf(*v), name); });
            if (ofVerb)
                why = QStringLiteral("option %1 goes after the %2 it belongs to")
                          .arg(Quoted(name), app == m_root.get() ? QStringLiteral("command")
                                                                 : QStringLiteral("subcommand"));
            else
                why = QStringLiteral("unknown option %1").arg(Quoted(name)) +
                      Suggestion(name, NamesOf(OptionsOf(*app)));
        } else if (app == m_root.get()) {
            std::vector<std::string> names;
            for (const CommandEntry& c : kCommands)
                names.emplace_back(c.name);
            names.emplace_back(kHelpCommand);
            why = QStringLiteral("unknown command %1").arg(Quoted(word)) + Suggestion(word, names);
        } else if (!verbs.empty() && app == &at) {
            std::vector<std::string> names;
            for (const CLI::App* v : verbs)
                names.push_back(v->get_name());
            why = QStringLiteral("unknown subcommand %1").arg(Quoted(word)) + Suggestion(word, names);
        } else
            why = QStringLiteral("unexpected argument %1").arg(Quoted(word));
        break;
    }
    // What a missing requirement is, as the synopsis writes it.
    if (why.isEmpty() && dynamic_cast<const CLI::RequiredError*>(&error)) {
        for (const CLI::App* app : chain) {
            for (const CLI::Option* o : app->get_options())
                if (o->get_required() && o->count() == 0) {
                    why = QStringLiteral("missing %1").arg(OptionTerm(*this, *o, true));
                    break;
                }
            for (const CLI::App* g : Groups(*app)) {
                if (!why.isEmpty()) break;
                QStringList terms;
                for (const CLI::Option* o : g->get_options())
                    terms << OptionTerm(*this, *o, false).section(QLatin1Char(' '), 0, 0);
                const size_t n = Given(*g);
                if (n < g->get_require_option_min())
                    why = QStringLiteral("missing one of %1").arg(terms.join(QStringLiteral(", ")));
                else if (g->get_require_option_max() && n > g->get_require_option_max())
                    why = QStringLiteral("only one of %1 may be given").arg(terms.join(QStringLiteral(", ")));
            }
            const std::vector<const CLI::App*> verbs = Verbs(*app);
            if (why.isEmpty() && app == &at && !verbs.empty() && app != m_root.get()) {
                QStringList names;
                for (const CLI::App* v : verbs)
                    names << QString::fromStdString(v->get_name());
                why = QStringLiteral("missing the subcommand: %1").arg(names.join(QStringLiteral(", ")));
            }
            if (!why.isEmpty()) break;
        }
    }
    if (why.isEmpty()) why = QString::fromLocal8Bit(error.what());

    if (inHelp || chain.size() == 1) declareAll(); // the usage lists every command
    QString where = QStringLiteral("vorlith-cli");
    for (size_t i = 1; i < chain.size(); ++i)
        where += QLatin1Char(' ') + QString::fromStdString(chain[i]->get_name());
    err() << where << ": " << why << Qt::endl << usageFor(inHelp ? *m_root : at);
    err().flush();
    return kExitUsage;
}

// The synopsis of the command or subcommand in use; every command's for the program.
QString CommandLine::usageFor(const CLI::App& app) const {
    if (&app == m_root.get()) return OverviewText(*this);
    const CLI::App* parent = app.get_parent();
    const bool verb = parent != m_root.get();
    QString text;
    for (const QString& line : verb ? Synopsis(*this, *parent, &app) : Synopsis(*this, app))
        text += (text.isEmpty() ? QStringLiteral("usage: ") : QStringLiteral("       ")) +
                QStringLiteral("vorlith-cli ") + line + QLatin1Char('\n');
    return text;
}

} // namespace vorlith::cli
