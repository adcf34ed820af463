// dump: the node tree and every page's grids as the pages show them.
// set: in-place edits through the same commit rule as the page.
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "cli/Cli.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <memory>

namespace vorlith::cli {

namespace {

QJsonArray GridToJson(const GridText& grid) {
    QJsonArray rows;
    for (const QStringList& row : grid)
        rows.append(QJsonArray::fromStringList(row));
    return rows;
}

void PrintGrid(const GridText& grid, const QString& indent) {
    for (const QStringList& row : grid)
        out() << indent << row.join(QLatin1Char('\t')) << '\n';
}

} // namespace

int RunDump(QStringList args) {
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    QStringList only; // captions asked for; empty: every node
    for (QString c; !(c = TakeOption(args, QStringLiteral("--node"))).isNull();)
        only << c;
    const QString table = TakeOption(args, QStringLiteral("--table"));
    const QString rows = TakeOption(args, QStringLiteral("--rows"));
    if (args.size() != 1 || (!rows.isNull() && table.isNull())) {
        err()
            << "usage: vorlith-cli dump FILE [--json] [--node CAPTION]... [--table NAME [--rows FIRST:LAST]]"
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

    QJsonArray nodes;
    for (const Node& node : tree) {
        if (!only.isEmpty() && !only.contains(node.caption)) continue;
        std::unique_ptr<Page> page(CreatePage(node, pe, fullPath));
        QList<GridText> grids = page ? page->dump() : QList<GridText>();
        QStringList notes = page ? page->dumpNotes() : QStringList();
        if (json) {
            QJsonObject o;
            o[QStringLiteral("caption")] = node.caption;
            o[QStringLiteral("depth")] = node.depth;
            QJsonArray g;
            for (const GridText& grid : grids)
                g.append(GridToJson(grid));
            o[QStringLiteral("grids")] = g;
            if (!notes.isEmpty()) o[QStringLiteral("notes")] = QJsonArray::fromStringList(notes);
            nodes.append(o);
        } else {
            const QString indent(2 * node.depth, QLatin1Char(' '));
            out() << indent << node.caption << '\n';
            for (const GridText& grid : grids) {
                PrintGrid(grid, indent + QStringLiteral("    "));
                out() << '\n';
            }
            for (const QString& note : notes)
                out() << indent << "    " << note << '\n';
        }
    }
    if (json) out() << QJsonDocument(nodes).toJson(QJsonDocument::Indented);
    out().flush();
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
