// What `--help`, `help COMMAND` and `COMMAND --help` print and what the
// manual page says, read from the commands' declarations.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "kit/AppInfo.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <set>

namespace vorlith::cli {

namespace {

// The exit-status paragraph of the general help, and of each command's help when the command sets
// no footer; ManPage writes the same words in its own literal, so the two must be changed
// together.
const char kExitStatus[] =
    "Exit status: 0 done, 1 the file could not be opened, changed on disk while it was read, or the "
    "operation failed or was refused, 2 bad usage.";

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// An option whose group name is empty is left out of every synopsis, option list and program line.
bool Hidden(const CLI::Option& o) {
    return o.get_group().empty();
}

// A flag takes no value, so OptionTerm writes only its name, never a type name or choice list.
bool IsFlag(const CLI::Option& o) {
    return o.get_expected_max() == 0;
}

// An option that takes more than one value gets "..." after it in the synopsis.
bool Repeats(const CLI::Option& o) {
    return o.get_expected_max() > 1;
}

// CLI11 option groups are subcommands with an empty name, so the name alone tells real subcommands
// (verbs) apart from groups; Groups below takes the other half.
std::vector<const CLI::App*> Verbs(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); });
}

std::vector<const CLI::App*> Groups(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App* s) { return s->get_name().empty(); });
}

// The options an app shows, in the order its synopsis writes them: its
// leading positionals, its groups' options, the rest of its own. The
// program's help flag is a line of its own.
struct Parts {
    std::vector<const CLI::Option*> leading, grouped, rest;
    std::vector<const CLI::App*> groups;
};

// Options come in declaration order; a positional counts as leading only while no named option has
// come before it, so Find's FILE leads and its --unicode and --match-case go to rest. The help
// flag is skipped here because the program prints it on a line of its own.
Parts PartsOf(const CommandLine& line, const CLI::App& app) {
    Parts p;
    for (const CLI::Option* o : app.get_options()) {
        if (Hidden(*o) || o == &line.helpFlag()) continue;
        (o->get_positional() && p.rest.empty() ? p.leading : p.rest).push_back(o);
    }
    // Group members are collected separately so the synopsis can write each group as one unit,
    // between the leading positionals and the rest.
    p.groups = Groups(app);
    for (const CLI::App* g : p.groups)
        for (const CLI::Option* o : g->get_options())
            if (!Hidden(*o)) p.grouped.push_back(o);
    return p;
}

// get_needs holds non-const pointers, so the const_cast is needed only to look the option up in
// that set.
bool Needs(const CLI::Option& o, const CLI::Option& other) {
    return o.get_needs().count(const_cast<CLI::Option*>(&other)) > 0;
}

// Writes one app's options as a synopsis does: an option that needs another
// goes inside that one's brackets, "[--table NAME [--rows FIRST:LAST]]"; two
// that need each other share theirs, "[--fix -o OUT]".
class SynopsisWriter {
  public:
    // m_all fixes the order in which options that need one another are written inside item:
    // leading, then grouped, then rest.
    SynopsisWriter(const CommandLine& line, const Parts& parts) : m_line(line) {
        for (const auto* list : {&parts.leading, &parts.grouped, &parts.rest})
            m_all.insert(m_all.end(), list->begin(), list->end());
    }

    // Returns nothing when the option is already written or will be written inside another one. A
    // required option stands bare, any other is bracketed, and "..." goes after the brackets;
    // Find's --unicode returns nothing here because it needs --string one way.
    QString top(const CLI::Option& o) {
        if (m_done.count(&o) || NeedsOneWay(o)) return QString();
        const QString s = item(o);
        const bool bare = o.get_required();
        return (bare ? s : QLatin1Char('[') + s + QLatin1Char(']')) +
               (Repeats(o) ? QStringLiteral("...") : QString());
    }

    // With at most one member allowed, the members are alternatives joined by " | " and written
    // with item, so no single one is bracketed; the whole is bracketed unless one is required.
    // Find gives "--hex HEX | --string TEXT [--unicode] [--match-case]". With any other maximum
    // each member is written as top writes it.
    QString group(const CLI::App& g) {
        const size_t min = g.get_require_option_min(), max = g.get_require_option_max();
        QStringList members;
        for (const CLI::Option* o : g.get_options()) {
            if (Hidden(*o) || NeedsOneWay(*o)) continue;
            members << (max == 1 ? item(*o) : top(*o));
        }
        if (max != 1) return members.join(QLatin1Char(' '));
        const QString alternatives = members.join(QStringLiteral(" | "));
        return min == 1 ? alternatives : QLatin1Char('[') + alternatives + QLatin1Char(']');
    }

    // A choice of one where an alternative and an option outside it need
    // each other is written one line per alternative.
    bool bringsOptions(const CLI::App& g) const {
        // Only an exactly-one choice can be split into one line per alternative.
        const size_t min = g.get_require_option_min(), max = g.get_require_option_max();
        if (min != 1 || max != 1) return false;
        const auto members = g.get_options();
        // Looks for a member and an option outside the group that need each other both ways.
        for (const CLI::Option* o : members)
            for (const CLI::Option* d : m_all)
                if (Needs(*d, *o) && Needs(*o, *d) &&
                    std::find(members.begin(), members.end(), d) == members.end())
                    return true;
        return false;
    }

    // One alternative of such a choice with what it brings; the others and
    // what they bring are left out of this writer's line.
    QString alternative(const CLI::App& g, const CLI::Option& chosen) {
        // Marks every other member, and every option that needs one, as done, so the list and
        // group calls made later on this writer skip them; alternative must therefore come before
        // them. The chosen option's "..." is written right after its own term.
        for (const CLI::Option* o : g.get_options()) {
            if (o == &chosen) continue;
            m_done.insert(o);
            for (const CLI::Option* d : m_all)
                if (Needs(*d, *o)) m_done.insert(d);
        }
        return item(chosen, Repeats(chosen));
    }

    // Words that top leaves empty are dropped, so options written elsewhere leave no gap.
    QString list(const std::vector<const CLI::Option*>& options) {
        QStringList words;
        for (const CLI::Option* o : options) {
            const QString s = top(*o);
            if (!s.isEmpty()) words << s;
        }
        return words.join(QLatin1Char(' '));
    }

  private:
    // Needs an option that does not need it back: written inside that one.
    bool NeedsOneWay(const CLI::Option& o) const {
        return std::any_of(m_all.begin(), m_all.end(),
                           [&](const CLI::Option* x) { return Needs(o, *x) && !Needs(*x, o); });
    }

    // Marks the option done before writing its dependents, so two options that need each other end
    // rather than recursing forever. A mutual dependent is written bare and a one-way dependent
    // bracketed: top(--fix) gives "[--fix -o OUT]".
    QString item(const CLI::Option& o, bool repeats = false) {
        m_done.insert(&o);
        QString s = OptionTerm(m_line, o, true) + (repeats ? QStringLiteral("...") : QString());
        for (const CLI::Option* d : m_all) {
            if (m_done.count(d) || !Needs(*d, o)) continue;
            const QString inner = item(*d);
            s += QLatin1Char(' ') + (Needs(o, *d) ? inner : QLatin1Char('[') + inner + QLatin1Char(']'));
        }
        return s;
    }

    const CommandLine& m_line;
    std::vector<const CLI::Option*> m_all;
    // Options this writer has already put on its line; one writer is used per line.
    std::set<const CLI::Option*> m_done;
};

// Empty parts, such as a command with no leading positionals, leave no double space.
QString Join(const QStringList& words) {
    QStringList kept;
    for (const QString& w : words)
        if (!w.isEmpty()) kept << w;
    return kept.join(QLatin1Char(' '));
}

// A subcommand as the synopsis writes it: its name and leading positionals
// (the head), and its options (the tail).
struct VerbText {
    QString head, tail;
};

// Each subcommand gets its own writer, so what its options have written does not carry over to the
// next subcommand.
VerbText VerbOf(const CommandLine& line, const CLI::App& verb) {
    const Parts p = PartsOf(line, verb);
    SynopsisWriter w(line, p);
    QStringList tail;
    for (const CLI::App* g : p.groups)
        tail << w.group(*g);
    tail << w.list(p.rest);
    return {Join({Text(verb.get_name()), w.list(p.leading)}), Join(tail)};
}

// Every option of a command with its text, its subcommands' included, each once.
std::vector<const CLI::Option*> DescribedOptions(const CommandLine& line, const CLI::App& command) {
    std::vector<const CLI::Option*> list;
    std::set<QString> seen;
    // Options are keyed on their names as CLI11 lists them all, so an option declared again with
    // the same names in several subcommands is described once, at its first place; positionals and
    // options without text are skipped.
    auto add = [&](const std::vector<const CLI::Option*>& options) {
        for (const CLI::Option* o : options) {
            if (o->get_positional() || o->get_description().empty()) continue;
            if (seen.insert(Text(o->get_name(false, true))).second) list.push_back(o);
        }
    };
    // The command's own options come first, then each subcommand's, in declaration order.
    std::vector<const CLI::App*> apps{&command};
    for (const CLI::App* v : Verbs(command))
        apps.push_back(v);
    for (const CLI::App* app : apps) {
        const Parts p = PartsOf(line, *app);
        add(p.leading);
        add(p.grouped);
        add(p.rest);
    }
    return list;
}

QString ExitStatusOf(const CLI::App& command) {
    return command.get_footer().empty() ? QLatin1String(kExitStatus) : Text(command.get_footer());
}

// Greedy word wrap: a word moves to a new line when the line plus a space plus the word would pass
// the width. With width 10, "aaa bbb ccc" gives "aaa bbb" (7) then "ccc", since 7+1+3 = 11. A word
// longer than the width gets a line of its own; empty text gives an empty string.
QString Wrap(const QString& text, int width, const QString& indent) {
    QString result, line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            result += indent + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty()) result += indent + line + QLatin1Char('\n');
    return result;
}

// Roff-safe text: a leading dot or quote would start a request, a backslash an escape.
QString Roff(QString text) {
    // Backslashes are escaped first so the backslashes added below are not doubled; hyphens become
    // \- so they print as minus signs.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QStringLiteral("\\&"));
    return text;
}

// The program's own lines: its options ("--version") and the help command.
QStringList ProgramLines(const CommandLine& line) {
    // Visible root options other than the help flag, then each root subcommand that is not a
    // registered command, written through its synopsis.
    QStringList lines;
    for (const CLI::Option* o : line.root().get_options())
        if (o != &line.helpFlag() && !Hidden(*o)) lines << OptionTerm(line, *o, true);
    for (const CLI::App* app : Verbs(line.root()))
        if (!line.command(app->get_name())) lines += Synopsis(line, *app); // help

    return lines;
}

} // namespace

// A positional is written as its type name. The synopsis form takes only the first name, short
// before long, so -o,--output gives "-o OUT" there and "-o, --output OUT" in option lists. Choices
// replace the type name only in the synopsis: "--execution-level
// asInvoker|highestAvailable|requireAdministrator".
QString OptionTerm(const CommandLine& line, const CLI::Option& o, bool synopsis) {
    if (o.get_positional()) return Text(o.get_type_name());
    QStringList names;
    for (const std::string& s : o.get_snames())
        names << QStringLiteral("-") + Text(s);
    for (const std::string& l : o.get_lnames())
        names << QStringLiteral("--") + Text(l);
    QString term = synopsis ? names.value(0) : names.join(QStringLiteral(", "));
    if (IsFlag(o)) return term;
    const std::vector<std::string>* choices = line.choicesOf(o);
    if (synopsis && choices) {
        QStringList values;
        for (const std::string& v : *choices)
            values << Text(v);
        return term + QLatin1Char(' ') + values.join(QLatin1Char('|'));
    }
    return term + QLatin1Char(' ') + Text(o.get_type_name());
}

// The command's name, leading positionals and groups make the prefix, and its remaining options go
// after any subcommand. Given a subcommand, the result is one line for it alone.
QStringList Synopsis(const CommandLine& line, const CLI::App& command, const CLI::App* subcommand) {
    const Parts p = PartsOf(line, command);
    SynopsisWriter w(line, p);
    QStringList prefix{Text(command.get_name()), w.list(p.leading)};
    for (const CLI::App* g : p.groups)
        prefix << w.group(*g);
    const QString rest = w.list(p.rest);
    if (subcommand) {
        const VerbText v = VerbOf(line, *subcommand);
        return {Join(prefix + QStringList{v.head, v.tail, rest})};
    }
    const std::vector<const CLI::App*> verbs = Verbs(command);
    if (verbs.empty()) {
        // Only the first group that brings options is split; each alternative gets a fresh writer,
        // because alternative marks the other members done on the writer it uses.
        for (const CLI::App* g : p.groups) {
            if (!SynopsisWriter(line, p).bringsOptions(*g)) continue;
            // "set FILE --node CAPTION FIELD=VALUE... -o OUT", "set FILE --node CAPTION --list"
            QStringList lines;
            for (const CLI::Option* o : g->get_options()) {
                if (Hidden(*o)) continue;
                SynopsisWriter one(line, p);
                const QString chosen = one.alternative(*g, *o);
                QStringList words{Text(command.get_name()), one.list(p.leading)};
                for (const CLI::App* other : p.groups)
                    if (other != g) words << one.group(*other);
                lines << Join(words + QStringList{one.list(p.rest), chosen});
            }
            return lines;
        }
        return {Join(prefix + QStringList{rest})};
    }
    // Subcommands that take the same options share a line: "move-up K | move-down K -o OUT".
    QStringList lines;
    // Only neighbouring subcommands with equal, non-empty tails share a line; a subcommand without
    // options always gets its own line, and equal tails split by a different one are not joined.
    for (size_t i = 0; i < verbs.size();) {
        const VerbText first = VerbOf(line, *verbs[i]);
        QStringList heads{first.head};
        size_t j = i + 1;
        for (; !first.tail.isEmpty() && j < verbs.size(); ++j) {
            const VerbText next = VerbOf(line, *verbs[j]);
            if (next.tail != first.tail) break;
            heads << next.head;
        }
        lines << Join(prefix + QStringList{heads.join(QStringLiteral(" | ")), first.tail, rest});
        i = j;
    }
    return lines;
}

// Each command contributes one line per synopsis line, followed by the program's own lines.
QString OverviewText(const CommandLine& line) {
    QString text = QStringLiteral("usage: vorlith-cli COMMAND ...\n");
    for (const CLI::App* c : line.commands())
        for (const QString& s : Synopsis(line, *c))
            text += QStringLiteral("  vorlith-cli ") + s + QLatin1Char('\n');
    for (const QString& s : ProgramLines(line))
        text += QStringLiteral("  vorlith-cli ") + s + QLatin1Char('\n');
    return text;
}

QString HelpText(const CommandLine& line) {
    return QStringLiteral("vorlith-cli: ") + Text(line.root().get_description()) + QStringLiteral("\n\n") +
           OverviewText(line) +
           QStringLiteral(
               "\n'vorlith-cli help COMMAND' or 'vorlith-cli COMMAND --help' describes a command.\n") +
           Wrap(QLatin1String(kExitStatus), 78, QString());
}

// Continuation lines start with seven spaces, the width of "usage: ", so every synopsis lines up.
// The Options heading appears only when some option has text; option text is wrapped at 72 with a
// six-space indent, keeping every line within 78 columns.
QString CommandHelpText(const CommandLine& line, const CLI::App& c) {
    QString text;
    for (const QString& s : Synopsis(line, c))
        text += (text.isEmpty() ? QStringLiteral("usage: ") : QStringLiteral("       ")) +
                QStringLiteral("vorlith-cli ") + s + QLatin1Char('\n');
    text += QLatin1Char('\n') + Wrap(Text(c.get_description()), 78, QString());
    bool first = true;
    for (const CLI::Option* o : DescribedOptions(line, c)) {
        if (first) text += QStringLiteral("\nOptions:\n");
        first = false;
        text += QStringLiteral("  %1\n").arg(OptionTerm(line, *o, false)) +
                Wrap(Text(o->get_description()), 72, QStringLiteral("      "));
    }
    text += QLatin1Char('\n') + Wrap(ExitStatusOf(c), 78, QString());
    return text;
}

QString ManPage(const CommandLine& line) {
    QString m;
    // Left-adjusted, unhyphenated text keeps option names and synopses from being split or
    // stretched.
    m += QStringLiteral(".TH VORLITH-CLI 1 \"\" \"vorlith-cli %1\" \"User Commands\"\n").arg(AppVersion());
    m += QStringLiteral(".nh\n.ad l\n");
    m += QStringLiteral(".SH NAME\nvorlith\\-cli \\- print and edit the structures of Windows PE files\n");
    m += QStringLiteral(".SH SYNOPSIS\n");
    for (const CLI::App* c : line.commands())
        for (const QString& s : Synopsis(line, *c))
            m += QStringLiteral(".B vorlith\\-cli\n") + Roff(s) + QStringLiteral("\n.br\n");
    QStringList program = ProgramLines(line);
    // The help flag's long name goes second among the program lines, which share one synopsis line
    // joined by " | ".
    program.insert(1, QStringLiteral("--") + Text(line.helpFlag().get_lnames().front()));
    m += QStringLiteral(".B vorlith\\-cli\n") + Roff(program.join(QStringLiteral(" | "))) + QLatin1Char('\n');
    m += QStringLiteral(".SH DESCRIPTION\n") +
         Roff(QStringLiteral(
             "vorlith-cli gives the pages of the Vorlith window as text or JSON, and the same edits, "
             "for scripts. What dump prints is what the window shows. Commands that change an "
             "image write the result to OUT and never touch FILE.")) +
         QLatin1Char('\n');
    m += QStringLiteral(".SH COMMANDS\n");
    for (const CLI::App* c : line.commands()) {
        m += QStringLiteral(".TP\n.B %1\n").arg(Text(c->get_name()));
        m += Roff(Text(c->get_description())) + QLatin1Char('\n');
        for (const CLI::Option* o : DescribedOptions(line, *c))
            m += QStringLiteral(".RS\n.TP\n.B %1\n%2\n.RE\n")
                     .arg(Roff(OptionTerm(line, *o, false)), Roff(Text(o->get_description())));
    }
    m += QStringLiteral(
        ".SH EXIT STATUS\n0 done, 1 the file could not be opened, changed on disk while it was read, or "
        "the operation failed or was refused, 2 bad usage.\n");
    // Command footers follow the general exit status as paragraphs named after their commands.
    for (const CLI::App* c : line.commands())
        if (!c->get_footer().empty())
            m += QStringLiteral(".PP\n%1: %2\n").arg(Text(c->get_name()), Roff(Text(c->get_footer())));
    m += QStringLiteral(".SH SEE ALSO\n.BR vorlith (1)\n");
    return m;
}

} // namespace vorlith::cli
