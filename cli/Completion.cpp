// The bash completion of vorlith-cli, written from the commands' declarations
// when the program is built, so that it knows every command and option the
// parser knows.
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>
#include <QStringList>

namespace vorlith::cli {

namespace {

// How the script completes a command or subcommand: what it takes, as shell words.
struct Takes {
    QStringList options, files, values, choices, positionals, verbs;
};

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

QString Alternatives(const std::vector<std::string>& values) {
    QStringList list;
    for (const std::string& v : values)
        list << Text(v);
    return list.join(QLatin1Char('|'));
}

QStringList NamesOf(const CLI::Option& o) {
    QStringList names;
    for (const std::string& s : o.get_snames())
        names << QStringLiteral("-") + Text(s);
    for (const std::string& l : o.get_lnames())
        names << QStringLiteral("--") + Text(l);
    return names;
}

void AddOptions(const CommandLine& line, const CLI::App& app, Takes& takes) {
    std::vector<const CLI::Option*> options = app.get_options();
    for (const CLI::App* g : app.get_subcommands([](const CLI::App* s) { return s->get_name().empty(); }))
        for (const CLI::Option* o : g->get_options())
            options.push_back(o);
    for (const CLI::Option* o : options) {
        if (o->get_group().empty()) continue;
        if (o->get_positional()) {
            const std::vector<std::string>* choices = line.choicesOf(*o);
            QString kind = line.isFile(*o) ? QStringLiteral("file")
                           : choices       ? Alternatives(*choices)
                                           : QStringLiteral("-");
            if (o->get_expected_max() > 1) kind += QStringLiteral("...");
            takes.positionals << kind;
            continue;
        }
        const QStringList names = NamesOf(*o);
        takes.options += names;
        if (o->get_expected_max() == 0) continue; // a flag
        (line.isFile(*o) ? takes.files : takes.values) += names;
        if (const std::vector<std::string>* choices = line.choicesOf(*o))
            for (const QString& n : names)
                takes.choices << n + QLatin1Char('=') + Alternatives(*choices);
    }
    for (const CLI::App* v : app.get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); }))
        takes.verbs << Text(v->get_name());
}

QString Case(const QString& key, const Takes& takes) {
    QString body;
    auto add = [&](const char* name, const QStringList& words) {
        if (!words.isEmpty())
            body += QStringLiteral("            %1+=\" %2\"\n")
                        .arg(QLatin1String(name), words.join(QLatin1Char(' ')));
    };
    add("options", takes.options);
    add("files", takes.files);
    add("values", takes.values);
    add("choices", takes.choices);
    add("verbs", takes.verbs);
    body += QStringLiteral("            positionals=\"%1\"\n").arg(takes.positionals.join(QLatin1Char(' ')));
    return QStringLiteral("        \"%1\")\n%2            ;;\n").arg(key, body);
}

const char kScript[] = R"(
_vorlith_cli() {
    local cur prev words cword split
    _init_completion -s || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$_vorlith_cli_commands" -- "$cur"))
        return
    fi

    local options="" files="" values="" choices="" verbs="" positionals="" verb=""
    _vorlith_cli_spec "${words[1]}"
    local -a kinds=($positionals)
    local i n=0 word
    # The subcommand, and the number of positionals before the cursor.
    for ((i = 2; i < cword; i++)); do
        word=${words[i]}
        if [[ $word == -?* && $word != -[0-9]* ]]; then
            [[ $word != *=* && " $files $values " == *" $word "* ]] && ((i++))
            continue
        fi
        if [[ -n $verbs && -z $verb ]] && ((n == ${#kinds[@]})); then
            verb=$word
            _vorlith_cli_spec "${words[1]} $verb"
            kinds=($positionals)
            n=0
            continue
        fi
        ((n++))
    done

    local choice
    for choice in $choices; do
        if [[ $prev == "${choice%%=*}" ]]; then
            choice=${choice#*=}
            COMPREPLY=($(compgen -W "${choice//|/ }" -- "$cur"))
            return
        fi
    done
    if [[ " $files " == *" $prev "* ]]; then
        _filedir
        return
    fi
    [[ " $values " == *" $prev "* ]] && return
    $split && return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ -n $verbs && -z $verb ]] && ((n == ${#kinds[@]})); then
        COMPREPLY=($(compgen -W "$verbs" -- "$cur"))
        return
    fi
    local kind=${kinds[n]:-}
    if [[ -z $kind ]] && ((${#kinds[@]})) && [[ ${kinds[-1]} == *... ]]; then
        kind=${kinds[-1]}
    fi
    case ${kind%...} in
        file) _filedir ;;
        - | "") ;;
        *) COMPREPLY=($(compgen -W "${kind//|/ }" -- "$cur")) ;;
    esac
} && complete -F _vorlith_cli vorlith-cli
)";

} // namespace

QString BashCompletion(const CommandLine& line) {
    const CLI::App& root = line.root();
    Takes program;
    AddOptions(line, root, program);
    QString cases;
    for (const CLI::App* c : root.get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); })) {
        // The help flag works among every command's arguments.
        Takes takes;
        takes.options = NamesOf(line.helpFlag());
        AddOptions(line, *c, takes);
        cases += Case(Text(c->get_name()), takes);
        for (const CLI::App* v :
             c->get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); })) {
            Takes verb;
            AddOptions(line, *v, verb);
            cases += Case(Text(c->get_name() + " " + v->get_name()), verb);
        }
    }
    return QStringLiteral(
               "# bash completion for vorlith-cli, written by `vorlith-cli --completion FILE` from\n"
               "# the program's declarations of its commands and options.\n\n"
               "_vorlith_cli_commands=\"%1\"\n\n"
               "# What a command, or \"COMMAND SUBCOMMAND\", takes: its options, those whose value\n"
               "# is a file, those with another value, those with a list of values\n"
               "# (OPTION=A|B|C), its subcommands, and the kind of each positional in turn\n"
               "# (file, - for any text, or A|B|C; a last one ending in ... repeats).\n"
               "_vorlith_cli_spec() {\n"
               "    case $1 in\n%2    esac\n}\n")
               .arg((program.verbs + program.options).join(QLatin1Char(' ')), cases) +
           QLatin1String(kScript);
}

} // namespace vorlith::cli
