// dump: the node tree and every page's grids as the pages show them.
// set: in-place edits through the same commit rule as the page.
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "cli/Cli.h"

#include <QFileInfo>
#include <algorithm>
#include <memory>

namespace vorlith::cli {

namespace {

// Rows one page prints at most unless --all-rows: enough for every real
// structure of the file (a row stands for a few bytes at least), and a
// bound for pages whose rows overlap or repeat far beyond the file.
quint64 RowBudget(const PeFile& pe) {
    return std::max<quint64>(quint64(1) << 16, pe.GetSize() / 8);
}

void WriteJsonString(QTextStream& s, const QString& text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\');
    });
    if (plain) {
        s << '"' << text << '"';
        return;
    }
    s << '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\')
            s << '\\' << c;
        else if (u < 0x20) {
            switch (u) {
            case '\n': s << "\\n"; break;
            case '\r': s << "\\r"; break;
            case '\t': s << "\\t"; break;
            case '\b': s << "\\b"; break;
            case '\f': s << "\\f"; break;
            default: s << "\\u" << QString::number(u, 16).rightJustified(4, QLatin1Char('0'));
            }
        } else
            s << c;
    }
    s << '"';
}

void WriteJsonRow(QTextStream& s, const QStringList& cells) {
    s << '[';
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i) s << ", ";
        WriteJsonString(s, cells[i]);
    }
    s << ']';
}

// Prints the grids as they come: text rows, or JSON arrays of rows.
class StreamSink : public DumpSink {
  public:
    StreamSink(QTextStream& s, bool json, quint64 budget) : DumpSink(budget), m_s(s), m_json(json) {}
    void setIndent(const QString& indent) { m_indent = indent; }
    bool anyGrid() const { return m_grids > 0; }
    void nextPage() {
        resetBudget();
        m_grids = 0;
    }

  protected:
    void gridBegun() override {
        if (m_json) m_s << (m_grids ? ",\n   [" : "\n   [");
        ++m_grids;
        m_rows = 0;
    }
    void row(const QStringList& cells) override {
        if (m_json) {
            m_s << (m_rows++ ? ",\n    " : "");
            WriteJsonRow(m_s, cells);
        } else
            m_s << m_indent << cells.join(QLatin1Char('\t')) << '\n';
    }
    void gridEnded() override {
        if (m_json)
            m_s << ']';
        else
            m_s << '\n';
    }

  private:
    QTextStream& m_s;
    bool m_json;
    QString m_indent;
    int m_grids = 0;
    quint64 m_rows = 0;
};

QString LeftOutLine(quint64 rows, quint64 budget) {
    return QStringLiteral("%1 rows left out (a page prints at most %2 rows); --all-rows prints them")
        .arg(rows)
        .arg(budget);
}

} // namespace

int RunDump(QStringList args) {
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    const bool allRows = TakeFlag(args, QStringLiteral("--all-rows"));
    QStringList only; // captions asked for; empty: every node
    for (QString c; !(c = TakeOption(args, QStringLiteral("--node"))).isNull();)
        only << c;
    const QString table = TakeOption(args, QStringLiteral("--table"));
    const QString rows = TakeOption(args, QStringLiteral("--rows"));
    if (args.size() != 1 || (!rows.isNull() && table.isNull())) {
        err() << "usage: vorlith-cli dump FILE [--json] [--all-rows] [--node CAPTION]... [--table NAME [--rows "
                 "FIRST:LAST]]"
              << Qt::endl;
        return kExitUsage;
    }
    const QString path = args.first();
    if (!table.isNull()) return RunDumpTable(path, table, rows, json);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    const NodeTree tree = BuildNodeTree(pe, QFileInfo(path).fileName());
    const QString fullPath = QFileInfo(path).absoluteFilePath();

    for (const QString& caption : only)
        if (std::none_of(tree.begin(), tree.end(), [&](const Node& n) { return n.caption == caption; })) {
            err() << "No node captioned \"" << caption << "\"" << Qt::endl;
            return kExitFailed;
        }

    QTextStream& s = out();
    StreamSink sink(s, json, allRows ? DumpSink::kNoBudget : RowBudget(pe));
    bool first = true;
    if (json) s << '[';
    for (const Node& node : tree) {
        if (!only.isEmpty() && !only.contains(node.caption)) continue;
        std::unique_ptr<Page> page(CreatePage(node, pe, fullPath));
        sink.nextPage();
        const QString indent(2 * node.depth, QLatin1Char(' '));
        if (json) {
            s << (first ? "\n {\"caption\": " : ",\n {\"caption\": ");
            WriteJsonString(s, node.caption);
            s << ", \"depth\": " << node.depth << ", \"grids\": [";
        } else
            s << indent << node.caption << '\n';
        first = false;
        sink.setIndent(indent + QStringLiteral("    "));
        if (page) page->dumpTo(sink);
        const QStringList notes = page ? page->dumpNotes() : QStringList();
        if (json) {
            s << (sink.anyGrid() ? "\n  ]" : "]");
            if (!notes.isEmpty()) {
                s << ",\n  \"notes\": ";
                WriteJsonRow(s, notes);
            }
            if (sink.leftOut()) {
                s << ",\n  \"rowsLeftOut\": " << sink.leftOut() << ", \"leftOut\": ";
                WriteJsonString(s, LeftOutLine(sink.leftOut(), sink.budget()));
            }
            s << '}';
        } else {
            for (const QString& note : notes)
                s << indent << "    " << note << '\n';
            if (sink.leftOut()) s << indent << "    " << LeftOutLine(sink.leftOut(), sink.budget()) << '\n';
        }
    }
    if (json) s << "\n]\n";
    s.flush();
    return kExitOk;
}

int RunSet(QStringList args) {
    const QString output = TakeOutput(args);
    const QString caption = TakeOption(args, QStringLiteral("--node"));
    if (args.size() < 2 || output.isEmpty() || caption.isNull()) {
        err() << "usage: vorlith-cli set FILE --node CAPTION FIELD=VALUE... -o OUT" << Qt::endl;
        return kExitUsage;
    }
    const QString path = args.takeFirst();
    for (const QString& edit : args)
        if (!edit.contains(QLatin1Char('='))) {
            err() << "Expected FIELD=VALUE, got \"" << edit << "\"" << Qt::endl;
            return kExitUsage;
        }
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    const NodeTree tree = BuildNodeTree(pe, QFileInfo(path).fileName());
    const Node* node = nullptr;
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
    for (const QString& edit : args) {
        // Field names may hold '=' no more than values do: split at the last one.
        const int eq = edit.lastIndexOf(QLatin1Char('='));
        QString why;
        if (!page->setField(edit.left(eq), edit.mid(eq + 1), &why)) {
            err() << "Refused: " << why << Qt::endl;
            return kExitFailed;
        }
    }
    return WriteImage(pe, path, output) ? kExitOk : kExitFailed;
}

} // namespace vorlith::cli
