// The commands of vorlith-cli with their help texts: what `--help`, `help
// COMMAND` and `COMMAND --help` print, and what the manual page is made of.
#include "cli/Help.h"

#include "cli/Cli.h"
#include "kit/AppInfo.h"

#include <QRegularExpression>

namespace vorlith::cli {

namespace {

const char kExitStatus[] = "Exit status: 0 done, 1 the file could not be opened or the operation failed or was "
                           "refused, 2 bad usage.";

const Command kCommands[] = {
    {"dump",
     RunDump,
     {"dump FILE [--json] [--all-rows] [--node CAPTION]... [--table NAME [--rows FIRST:LAST]]"},
     "Prints the node tree and, for every node with a page, each grid of the page exactly as the window "
     "shows it. In text form a node is its caption indented two blanks per level, followed by its grids, "
     "one row per line, cells separated by tabs, row 0 the column titles.",
     {{"--json",
       "one JSON document: an array of nodes {caption, depth, grids[, notes][, rowsLeftOut, leftOut]}"},
      {"--all-rows",
       "no row budget: every row of every page (a page otherwise prints at most an eighth of the "
       "file's size in rows, at least 65,536, and says how many it left out)"},
      {"--node CAPTION", "only the nodes with this caption (may be given several times)"},
      {"--table NAME", "the row grids of one .NET metadata table instead of the tree"},
      {"--rows FIRST:LAST",
       "with --table: only these rows, counted from 0 (\"5\", \"5:\" and \":9\" work too)"}}},
    {"set",
     RunSet,
     {"set FILE --node CAPTION FIELD=VALUE... -o OUT", "set FILE --node CAPTION --list"},
     "Applies in-place edits through the same commit rule as the page and writes the result to OUT; FILE is "
     "never touched. FIELD is the field's key, which --list prints (KEY[K] for a cell of a list grid, "
     "TABLE[ROW].FIELD on \"MetaData Tables\", N.KEY on \"Resource Directory\"); the label the page shows "
     "is taken too where it names one field only. VALUE is what a user would type into the Value cell "
     "(plain hexadecimal). A refused edit prints why and writes nothing.",
     {{"--node CAPTION", "the node whose page takes the edits"},
      {"--list", "print the keys of the page's fields instead, one a line: the key, a tab, the label, a tab, "
                 "the value"},
      {"-o, --output OUT", "the file to write"}}},
    {"exports",
     RunExports,
     {"exports FILE set-rva ORDINAL RVA -o OUT", "exports FILE rename ORDINAL NAME -o OUT"},
     "Edits the export directory page's function list. ORDINAL is hexadecimal as the \"Ordinal\" column "
     "shows it; a name is rewritten in place, cut to the room of the old one, and printed as stored.",
     {{"-o, --output OUT", "the file to write"}}},
    {"imports",
     RunImports,
     {"imports FILE rename-module K NAME -o OUT", "imports FILE move-up K | move-down K | delete K -o OUT"},
     "Works on import descriptor K, counted from 0 in the order the page lists them; move-up, move-down and "
     "delete are the page's context-menu commands.",
     {{"-o, --output OUT", "the file to write"}}},
    {"convert",
     RunConvert,
     {"convert FILE --va X | --rva X | --offset X"},
     "Types X (plain hexadecimal) into the address converter's row and prints its three rows: \"VA: ...\", "
     "\"RVA: ...\", \"File Offset: ...\"; an address without a counterpart shows 7FFFFFFF.",
     {{"--va X", "a virtual address"},
      {"--rva X", "a relative virtual address"},
      {"--offset X", "a file offset"}}},
    {"find",
     RunFind,
     {"find FILE --hex HEX | --string TEXT [--unicode] [--match-case]"},
     "Repeats the hex editor's Find over the whole file and prints the file offset of every match, "
     "overlapping ones included, one per line.",
     {{"--hex HEX", "bytes as hexadecimal pairs, blanks between pairs as separators"},
      {"--string TEXT", "Latin-1 text, case ignored"},
      {"--unicode", "with --string: UTF-16 text, matched only at even offsets"},
      {"--match-case", "with --string: case counts"}}},
    {"section",
     RunSection,
     {"section FILE add-header | add SIZE | add-file PATH | delete-header K | delete K | rebuild-image-size "
      "| "
      "rebuild-header -o OUT",
      "section FILE dump K DEST", "section FILE dump-overlay DEST"},
     "Runs a command of the section headers page's context menu and prints the section grid afterwards; "
     "every layout operation either completes or changes nothing (the reason is printed as \"Reason: ...\"). "
     "SIZE is hexadecimal unless followed by a blank and d; K is the section number from 0. dump writes "
     "section K's raw data to DEST, dump-overlay the bytes past the headers, sections and certificates.",
     {{"-o, --output OUT", "the file to write"}}},
    {"rebuild",
     RunRebuild,
     {"rebuild FILE [--remove-reloc] [--realign 512|1024|2048|4096] [--rebuild-header] -o OUT"},
     "Runs the rebuilder's checked steps in its fixed order and prints its result lines; when a step fails "
     "nothing is written.",
     {{"--remove-reloc", "remove the relocation section"},
      {"--realign N", "realign the sections' raw data to N bytes"},
      {"--rebuild-header", "rebuild the PE header"},
      {"-o, --output OUT", "the file to write"}}},
    {"resources",
     RunResources,
     {"resources FILE list", "resources FILE save PATH OUT [--raw]", "resources FILE extract DIR"},
     "list prints the resource viewer's tree with each preview; save writes the node at PATH (captions "
     "joined by \"/\") as the viewer's save command does; extract saves everything the viewer can save "
     "under DIR as TYPE/NAME.EXT and prints each file written. Names from the file are made safe; nothing "
     "is written outside DIR. The image is never changed.",
     {{"--raw", "with save: the resource's raw data"}}},
    {"checksum",
     RunChecksum,
     {"checksum FILE [--fix -o OUT]"},
     "Prints the stored and the computed checksum; with --fix writes the computed one into the optional "
     "header of a copy.",
     {{"--fix", "write the computed checksum"}, {"-o, --output OUT", "the file to write"}}},
    {"certificate",
     RunCertificate,
     {"certificate FILE save K DEST"},
     "Writes the DER bytes of certificate table entry K (from 0) to DEST.",
     {}},
    {"diff",
     RunDiff,
     {"diff A B [--json]"},
     "Lists what differs between two files as the window's Changes panel does: the size difference, then "
     "each changed range named by the structure it lies in (header fields whole, with both values; section "
     "data and unknown bytes as size and offset). Files that are not PE images are compared byte for byte.",
     {{"--json", "one JSON object {equal, sizeA, sizeB, notes, changes}"}},
     "Exit status: 0 the files are equal, 1 they differ, 2 bad usage or a file that cannot be read."},
};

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
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\''))) text.prepend(QStringLiteral("\\&"));
    return text;
}

} // namespace

const Command* FindCommand(const QString& name) {
    for (const Command& c : kCommands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

std::span<const Command> Commands() {
    return kCommands;
}

QString OverviewText() {
    QString text = QStringLiteral("usage: vorlith-cli COMMAND ...\n");
    for (const Command& c : kCommands)
        for (const char* u : c.usage)
            if (u) text += QStringLiteral("  vorlith-cli ") + QLatin1String(u) + QLatin1Char('\n');
    text += QStringLiteral("  vorlith-cli --version\n  vorlith-cli help [COMMAND]\n");
    return text;
}

QString HelpText() {
    return QStringLiteral("vorlith-cli: the pages of a Windows PE file as text or JSON, and their edits.\n\n") +
           OverviewText() +
           QStringLiteral("\n'vorlith-cli help COMMAND' or 'vorlith-cli COMMAND --help' describes a command.\n") +
           Wrap(QLatin1String(kExitStatus), 78, QString());
}

QString CommandHelpText(const Command& c) {
    QString text;
    for (const char* u : c.usage)
        if (u) text += (text.isEmpty() ? QStringLiteral("usage: ") : QStringLiteral("       ")) +
                       QStringLiteral("vorlith-cli ") + QLatin1String(u) + QLatin1Char('\n');
    text += QLatin1Char('\n') + Wrap(QLatin1String(c.description), 78, QString());
    bool first = true;
    for (const CommandOption& o : c.options) {
        if (!o.name) continue;
        if (first) text += QStringLiteral("\nOptions:\n");
        first = false;
        text += QStringLiteral("  %1\n").arg(QLatin1String(o.name)) + Wrap(QLatin1String(o.text), 72, QStringLiteral("      "));
    }
    text += QLatin1Char('\n') + Wrap(QLatin1String(c.exitStatus ? c.exitStatus : kExitStatus), 78, QString());
    return text;
}

QString ManPage() {
    QString m;
    m += QStringLiteral(".TH VORLITH-CLI 1 \"\" \"vorlith-cli %1\" \"User Commands\"\n").arg(AppVersion());
    m += QStringLiteral(".nh\n.ad l\n");
    m += QStringLiteral(".SH NAME\nvorlith\\-cli \\- print and edit the structures of Windows PE files\n");
    m += QStringLiteral(".SH SYNOPSIS\n");
    for (const Command& c : kCommands)
        for (const char* u : c.usage)
            if (u) m += QStringLiteral(".B vorlith\\-cli\n") + Roff(QLatin1String(u)) + QStringLiteral("\n.br\n");
    m += QStringLiteral(".B vorlith\\-cli\n\\-\\-version | \\-\\-help | help [COMMAND]\n");
    m += QStringLiteral(".SH DESCRIPTION\n") +
         Roff(QStringLiteral("vorlith-cli gives the pages of the Vorlith window as text or JSON, and the same edits, "
                             "for scripts. What dump prints is what the window shows. Commands that change an "
                             "image write the result to OUT and never touch FILE.")) +
         QLatin1Char('\n');
    m += QStringLiteral(".SH COMMANDS\n");
    for (const Command& c : kCommands) {
        m += QStringLiteral(".TP\n.B %1\n").arg(QLatin1String(c.name));
        m += Roff(QLatin1String(c.description)) + QLatin1Char('\n');
        for (const CommandOption& o : c.options) {
            if (!o.name) continue;
            m += QStringLiteral(".RS\n.TP\n.B %1\n%2\n.RE\n").arg(Roff(QLatin1String(o.name)), Roff(QLatin1String(o.text)));
        }
    }
    m += QStringLiteral(".SH EXIT STATUS\n0 done, 1 the file could not be opened or the operation failed or was "
                        "refused, 2 bad usage.\n");
    for (const Command& c : kCommands)
        if (c.exitStatus)
            m += QStringLiteral(".PP\n%1: %2\n").arg(QLatin1String(c.name), Roff(QLatin1String(c.exitStatus)));
    m += QStringLiteral(".SH SEE ALSO\n.BR vorlith (1)\n");
    return m;
}

} // namespace vorlith::cli
