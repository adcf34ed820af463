// dump: the node tree and every page's grids as the pages show them.
// set: in-place edits through the same commit rule as the page.
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "cli/Utf8Out.h"
#include "tools/ChangesPage.h"

#include <CLI/CLI.hpp>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace vorlith::cli {

namespace {

// Rows one page prints at most unless --all-rows: enough for every real
// structure of the file (a row stands for a few bytes at least), and a
// bound for pages whose rows overlap or repeat far beyond the file.
quint64 RowBudget(const PeFile& pe) {
    // The budget is the larger of 65,536 and an eighth of the file size. A 4 MiB file gets 524,288
    // rows; a 100 KiB file gets 65,536, since 12,800 is below the floor.
    return std::max<quint64>(quint64(1) << 16, pe.GetSize() / 8);
}

// Prints the grids as they come: text rows, or JSON arrays of rows.
class StreamSink : public DumpSink {
  public:
    // The budget goes to DumpSink, which counts rows against it. nextPage starts each page with a
    // full budget.
    StreamSink(Utf8Out& s, bool json, quint64 budget) : DumpSink(budget), m_s(s), m_json(json) {}
    void setIndent(const QString& indent) { m_indent = indent; }
    bool anyGrid() const { return m_grids > 0; }
    // Called once per page, before any of its grids. It makes the budget and leftOut() count per
    // page, and makes the JSON comma logic treat the page's first grid as first.
    void nextPage() {
        resetBudget();
        m_grids = 0;
    }

  protected:
    // In JSON, every grid after the page's first is preceded by a comma. m_rows is reset so that
    // the first row of each grid gets no comma.
    void gridBegun() override {
        if (m_json) m_s << (m_grids ? ",\n   [" : "\n   [");
        ++m_grids;
        m_rows = 0;
    }
    // Text rows are the page indent plus four blanks, then the cells separated by tabs. JSON rows
    // are arrays written by WriteJsonRow.
    void row(const QStringList& cells) override {
        if (m_json) {
            m_s << (m_rows++ ? ",\n    " : "");
            WriteJsonRow(m_s, cells);
        } else {
            m_s << m_indent;
            for (qsizetype i = 0; i < cells.size(); ++i) {
                if (i) m_s << '\t';
                m_s << cells[i];
            }
            m_s << '\n';
        }
    }
    // A JSON grid closes its array; a text grid ends with a blank line that separates it from the
    // next.
    void gridEnded() override {
        if (m_json)
            m_s << ']';
        else
            m_s << '\n';
    }

  private:
    Utf8Out& m_s;
    bool m_json;
    QString m_indent;
    int m_grids = 0;
    quint64 m_rows = 0;
};

// Takes the list by value and passes each note through ShownText, the same treatment the text
// output gives notes.
QStringList ShownNotes(QStringList notes) {
    for (QString& note : notes)
        note = ShownText(note);
    return notes;
}

// With a budget of 65,536 and 12 rows dropped, this reads "12 rows left out (a page prints at most
// 65536 rows); --all-rows prints them".
QString LeftOutLine(quint64 rows, quint64 budget) {
    return QStringLiteral("%1 rows left out (a page prints at most %2 rows); --all-rows prints them")
        .arg(rows)
        .arg(budget);
}

struct DumpArgs {
    std::string file, table, rows;
    std::vector<std::string> nodes;
    bool json = false, allRows = false, hasTable = false;
};

int RunDump(const DumpArgs& a) {
    const bool json = a.json;
    const QStringList only = Args(a.nodes); // captions asked for; empty: every node
    const QString path = Arg(a.file);
    // --table bypasses the tree entirely. With no --rows, a null QString is passed, which
    // ParseRows turns into the full range from 0 to LLONG_MAX.
    if (a.hasTable) return RunDumpTable(path, Arg(a.table), a.rows.empty() ? QString() : Arg(a.rows), json);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    const NodeTree tree = BuildNodeTree(pe, QFileInfo(path).fileName());
    const QString fullPath = QFileInfo(path).absoluteFilePath();

    // Every requested caption is checked before anything is written, so an unknown caption fails
    // with empty stdout instead of a half-written JSON document.
    for (const QString& caption : only)
        if (std::none_of(tree.begin(), tree.end(), [&](const Node& n) { return n.caption == caption; })) {
            err() << "No node captioned \"" << caption << "\"" << Qt::endl;
            return kExitFailed;
        }

    Utf8Out s;
    // --all-rows replaces the file-size budget with kNoBudget.
    StreamSink sink(s, json, a.allRows ? DumpSink::kNoBudget : RowBudget(pe));
    bool first = true;
    if (json) s << '[';
    for (const Node& node : tree) {
        if (!only.isEmpty() && !only.contains(node.caption)) continue;
        // CreatePage can return null for a node without a page. Such a node is still listed, with
        // no grids and no notes.
        std::unique_ptr<Page> page(CreatePage(node, pe, fullPath));
        // Reset before this page's header, so leftOut() and anyGrid() below describe this page
        // only.
        sink.nextPage();
        // Depth d indents by 2·d blanks; grid rows and notes get four more. A depth-2 node
        // therefore starts at column 4 and its rows at column 8.
        const QString indent(2 * node.depth, QLatin1Char(' '));
        if (json) {
            s << (first ? "\n {\"caption\": " : ",\n {\"caption\": ");
            s.jsonString(node.caption);
            s << ", \"depth\": " << node.depth << ", \"grids\": [";
        } else
            s << indent << node.caption << '\n';
        first = false;
        sink.setIndent(indent + QStringLiteral("    "));
        // Pages that read the whole file are left out of a full dump and replaced by a note. They
        // are dumped when named with --node.
        const bool leftOut = page && only.isEmpty() && page->readsWholeFile();
        if (page && !leftOut) page->dumpTo(sink);
        const QStringList notes = leftOut ? QStringList{Page::LeftOutOfTreeText(node.caption)}
                                  : page  ? page->dumpNotes()
                                          : QStringList();
        if (json) {
            // When no grid was written, the array opened with "[" closes at once as "[]";
            // otherwise it closes on its own indented line.
            s << (sink.anyGrid() ? "\n  ]" : "]");
            if (!notes.isEmpty()) {
                s << ",\n  \"notes\": ";
                WriteJsonRow(s, ShownNotes(notes));
            }
            // rowsLeftOut and leftOut appear only when the page went over its budget.
            if (sink.leftOut()) {
                s << ",\n  \"rowsLeftOut\": " << sink.leftOut() << ", \"leftOut\": ";
                s.jsonString(LeftOutLine(sink.leftOut(), sink.budget()));
            }
            s << '}';
        } else {
            for (const QString& note : notes)
                s << indent << "    " << ShownText(note) << '\n';
            if (sink.leftOut()) s << indent << "    " << LeftOutLine(sink.leftOut(), sink.budget()) << '\n';
        }
    }
    if (json) s << "\n]\n";
    return kExitOk;
}

struct SetArgs {
    std::string file, node, output;
    std::vector<std::string> edits;
    bool list = false;
};

int RunSet(const SetArgs& a) {
    const QString path = Arg(a.file), caption = Arg(a.node), output = Arg(a.output);
    const QStringList edits = Args(a.edits);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    const NodeTree tree = BuildNodeTree(pe, QFileInfo(path).fileName());
    const Node* node = nullptr;
    // Only the first node with the caption is taken; later nodes with the same caption cannot be
    // edited this way.
    for (const Node& n : tree)
        if (n.caption == caption) {
            node = &n;
            break;
        }
    if (!node) {
        err() << "No node captioned \"" << caption << "\"" << Qt::endl;
        return kExitFailed;
    }
    std::unique_ptr<Page> page(CreatePage(*node, pe, QFileInfo(path).absoluteFilePath()));
    if (!page) {
        err() << "The node \"" << caption << "\" has no page" << Qt::endl;
        return kExitFailed;
    }
    // --list only prints the page's fields. No edit is made and nothing is written; the parser
    // forbids OUT here.
    if (a.list) {
        Utf8Out s;
        page->listFields(
            [&](const FieldEntry& f) { s << f.key << '\t' << f.label << '\t' << f.value << '\n'; });
        return kExitOk;
    }
    // Edits are applied in order. The first refusal stops the run before WriteImage, so earlier
    // accepted edits reach no file.
    for (const QString& edit : edits) {
        // Field names may hold '=' no more than values do: split at the last one.
        const int eq = edit.lastIndexOf(QLatin1Char('='));
        QString why;
        if (!page->setField(edit.left(eq), edit.mid(eq + 1), &why)) {
            err() << "Refused: " << why << Qt::endl;
            return kExitFailed;
        }
    }
    // The edited image is written to OUT, then compared with the unchanged FILE at path, so each
    // printed row is one field that this run changed.
    if (!WriteImage(pe, path, output)) return kExitFailed;
    // What was written, named as diff names it: one line per field.
    for (const ChangeRow& row : DiffWithFile(pe, path).rows)
        out() << row.text << '\n';
    return kExitOk;
}

} // namespace

void DeclareDump(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<DumpArgs>();
    c.description(
        "Prints the node tree and, for every node with a page, each grid of the page exactly as the "
        "window shows it. In text form a node is its caption indented two blanks per level, followed "
        "by its grids, one row per line, cells separated by tabs, row 0 the column titles.");
    AddFile(line, c, "FILE", a->file);
    c.add_flag(
        "--json", a->json,
        "one JSON document: an array of nodes {caption, depth, grids[, notes][, rowsLeftOut, leftOut]}");
    c.add_flag(
        "--all-rows", a->allRows,
        "no row budget: every row of every page (a page otherwise prints at most an eighth of the file's "
        "size in rows, at least 65,536, and says how many it left out)");
    // allow_extra_args(false) makes each --node take a single caption, so several captions need
    // --node repeated.
    c.add_option("--node", a->nodes, "only the nodes with this caption (may be given several times)")
        ->type_name("CAPTION")
        ->allow_extra_args(false);
    CLI::Option* table =
        c.add_option("--table", a->table, "the row grids of one .NET metadata table instead of the tree")
            ->type_name("NAME");
    // The range is validated at parse time with the same ParseRows that RunDumpTable uses. For
    // example, "9:5" is rejected because LAST precedes FIRST.
    c.add_option("--rows", a->rows,
                 "with --table: only these rows, counted from 0 (\"5\", \"5:\" and \":9\" work too)")
        ->type_name("FIRST:LAST")
        ->needs(table)
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                qint64 first, last;
                return ParseRows(Arg(v), first, last)
                           ? std::string()
                           : "\"" + v + "\" is not FIRST:LAST (rows counted from 0, FIRST not past LAST)";
            },
            std::string()));
    line.setAction(c, [a, table] {
        // Whether --table was given is known only after parsing, so it is read inside the action
        // and not when the options are declared.
        a->hasTable = table->count() > 0;
        return RunDump(*a);
    });
}

void DeclareSet(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<SetArgs>();
    c.description(
        "Applies in-place edits through the same commit rule as the page and writes the result to OUT; "
        "FILE is never touched. FIELD is the field's key, which --list prints (KEY[K] for a cell of a list "
        "grid, TABLE[ROW].FIELD on \"MetaData Tables\", N.KEY on \"Resource Directory\"); the label the "
        "page shows is taken too where it names one field only. VALUE is what a user would type into the "
        "Value cell (plain hexadecimal). A refused edit prints why and writes nothing. What was written is "
        "printed as diff prints it, one line per changed field with its old and new value.");
    AddFile(line, c, "FILE", a->file);
    c.add_option("--node", a->node, "the node whose page takes the edits")->type_name("CAPTION")->required();
    // Exactly one member of the group is required: either the FIELD=VALUE list, counted as one
    // option however many edits it holds, or --list.
    CLI::App& what = *c.add_option_group("edits")->require_option(1);
    CLI::Option* edits = what.add_option("FIELD", a->edits)
                             ->type_name("FIELD=VALUE")
                             ->check(CLI::Validator(
                                 [](std::string& v) -> std::string {
                                     return v.find('=') != std::string::npos
                                                ? std::string()
                                                : "expected FIELD=VALUE, got \"" + v + "\"";
                                 },
                                 std::string()));
    what.add_flag("--list", a->list,
                  "print the keys of the page's fields instead, one a line: the key, a tab, the label as the "
                  "page shows it, a tab, the value");
    // OUT and the edits each require the other: edits cannot run without somewhere to write, and
    // --list takes no OUT.
    CLI::Option* output = AddOutput(line, c, a->output)->required(false);
    output->needs(edits);
    edits->needs(output);
    line.setAction(c, [a] { return RunSet(*a); });
}

} // namespace vorlith::cli
