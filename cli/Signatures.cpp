// verify: whether a file's Authenticode signatures hold, each check on a line;
// hashes: the digests analysts pivot on.
#include "cli/Cli.h"
#include "signatures/HashesPage.h"
#include "signatures/Verification.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorlith::cli {

int RunVerify(QStringList args) {
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    const bool hasCa = args.contains(QStringLiteral("--ca-file"));
    VerifySettings settings;
    settings.caFile = TakeOption(args, QStringLiteral("--ca-file"));
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--")) ||
        (hasCa && settings.caFile.isEmpty())) {
        err() << "usage: vorlith-cli verify FILE [--json] [--ca-file PEM]" << Qt::endl;
        return kExitUsage;
    }
    if (hasCa && !QFileInfo(settings.caFile).isReadable()) {
        err() << "Cannot read the CA file " << settings.caFile << Qt::endl;
        return kExitUsage;
    }
    const QString path = args.first();
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    const VerifyResult result = VerifySignatures(pe, settings);
    if (json) {
        QJsonArray checks;
        for (const VerifyLine& l : result.lines)
            checks.append(QJsonObject{{QStringLiteral("signature"), l.signature},
                                      {QStringLiteral("check"), l.check},
                                      {QStringLiteral("verdict"), l.verdict},
                                      {QStringLiteral("text"), l.text}});
        const QJsonObject doc{{QStringLiteral("file"), path},
                              {QStringLiteral("verdict"), OutcomeText(result.outcome)},
                              {QStringLiteral("status"), int(result.outcome)},
                              {QStringLiteral("checks"), checks}};
        out() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    } else {
        for (const VerifyLine& l : result.lines)
            out() << l.signature << '\t' << l.check << '\t'
                  << (l.verdict.isEmpty() ? QStringLiteral("-") : l.verdict) << '\t' << l.text << '\n';
        out() << "Verdict\t" << OutcomeText(result.outcome) << '\n';
    }
    return int(result.outcome);
}

int RunHashes(QStringList args) {
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        err() << "usage: vorlith-cli hashes FILE [--json]" << Qt::endl;
        return kExitUsage;
    }
    PeFile pe;
    if (!OpenImage(args.first(), pe)) return kExitFailed;
    HashesPage page(pe);
    for (const QString& note : page.dumpNotes())
        err() << note << Qt::endl;
    if (!page.report().error.isEmpty()) return kExitFailed;
    const QList<GridText> grids = page.dump();
    if (json) {
        // Each grid as an array of objects keyed by its column titles.
        static const char* const kKeys[] = {"file", "sections", "resources"};
        QJsonObject doc{{QStringLiteral("path"), args.first()}};
        for (int g = 0; g < grids.size(); ++g) {
            const GridText& grid = grids[g];
            if (g == 0) {
                QJsonObject values;
                for (int r = 1; r < grid.size(); ++r)
                    values.insert(grid[r].value(0), grid[r].value(1));
                doc.insert(QLatin1String(kKeys[g]), values);
                continue;
            }
            QJsonArray rows;
            for (int r = 1; r < grid.size(); ++r) {
                QJsonObject row;
                for (int c = 0; c < grid[0].size(); ++c)
                    row.insert(grid[0][c], grid[r].value(c));
                rows.append(row);
            }
            doc.insert(QLatin1String(kKeys[g]), rows);
        }
        out() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
        return kExitOk;
    }
    // Text: "HASH<TAB>VALUE" lines, then the section and resource grids with
    // their titles, a blank line before each.
    for (int g = 0; g < grids.size(); ++g) {
        if (g > 0) out() << '\n';
        for (int r = g == 0 ? 1 : 0; r < grids[g].size(); ++r)
            out() << grids[g][r].join(QLatin1Char('\t')) << '\n';
    }
    return kExitOk;
}

} // namespace vorlith::cli
