// dump FILE --table NAME [--rows FIRST:LAST]: the row grids of one metadata
// table as the "MetaData Tables" page shows them.
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "cli/Cli.h"
#include "dotnet/MetaTablesPage.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <climits>
#include <memory>

namespace vorlith::cli {

bool ParseRows(const QString& text, qint64& first, qint64& last) {
    first = 0;
    last = LLONG_MAX;
    if (text.isNull()) return true;
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString a = colon < 0 ? text : text.left(colon);
    const QString b = colon < 0 ? text : text.mid(colon + 1);
    bool ok = true;
    if (!a.isEmpty()) first = a.toLongLong(&ok);
    if (!ok || first < 0) return false;
    if (!b.isEmpty()) last = b.toLongLong(&ok);
    return ok && last >= first;
}

int RunDumpTable(const QString& path, const QString& table, const QString& rows, bool json) {
    qint64 first = 0, last = 0;
    if (!ParseRows(rows, first, last)) {
        err() << "--rows takes FIRST:LAST (rows counted from 0), got \"" << rows << "\"" << Qt::endl;
        return kExitUsage;
    }
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    const NodeTree tree = BuildNodeTree(pe, QFileInfo(path).fileName());
    const Node* node = nullptr;
    for (const Node& n : tree)
        if (n.page == PageKind::MetaDataTables) node = &n;
    std::unique_ptr<Page> page(node ? CreatePage(*node, pe, QFileInfo(path).absoluteFilePath()) : nullptr);
    auto* tables = qobject_cast<MDTablesPage*>(page.get());
    QStringList captions;
    QList<GridText> grids;
    QList<QStringList> targets;
    // The first row tells whether the table is there; then rows go out a
    // chunk at a time, so that no table is held whole.
    if (!tables || !tables->rowGrids(table, first, first, captions, grids, json ? &targets : nullptr)) {
        err() << "No metadata table \"" << table << "\" with rows" << Qt::endl;
        return kExitFailed;
    }
    QTextStream& s = out();
    if (json) s << QLatin1Char('[');
    constexpr qint64 kChunk = 256;
    bool any = false;
    for (qint64 from = first;;) {
        for (int i = 0; i < grids.size(); ++i) {
            if (json) {
                QJsonArray g;
                for (const QStringList& row : grids[i])
                    g.append(QJsonArray::fromStringList(row));
                // Beside the grid, not in it: the referenced rows' names, one
                // per grid row (null where a row refers to nothing).
                QJsonArray t;
                for (const QString& target : targets[i])
                    t.append(target.isEmpty() ? QJsonValue() : QJsonValue(ShownText(target)));
                QJsonObject o;
                o[QStringLiteral("table")] = table;
                o[QStringLiteral("caption")] = ShownText(captions[i]);
                // Appended, not braced: a braced single array is a copy of it
                // to some compilers and an array holding it to others.
                QJsonArray grids1, targets1;
                grids1.append(g);
                targets1.append(t);
                o[QStringLiteral("grids")] = grids1;
                o[QStringLiteral("targets")] = targets1;
                s << (any ? ",\n" : "\n") << QJsonDocument(o).toJson(QJsonDocument::Compact);
            } else {
                s << table << ' ' << ShownText(captions[i]) << '\n';
                for (const QStringList& row : grids[i])
                    s << "    " << row.join(QLatin1Char('\t')) << '\n';
                s << '\n';
            }
            any = true;
        }
        from += grids.size();
        if (grids.isEmpty() || from > last) break;
        captions.clear();
        grids.clear();
        targets.clear();
        tables->rowGrids(table, from, std::min(last, from + kChunk - 1), captions, grids,
                         json ? &targets : nullptr);
    }
    if (json) s << "\n]\n";
    out().flush();
    return kExitOk;
}

} // namespace vorlith::cli
