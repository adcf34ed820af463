// verify: whether a file's Authenticode signatures hold, each check on a line;
// hashes: the digests analysts pivot on.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "signatures/HashesPage.h"
#include "signatures/Verification.h"

#include <CLI/CLI.hpp>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorlith::cli {

namespace {

// `caFile` is empty when --ca-file is not given; `json` picks the output form.
struct VerifyArgs {
    std::string file, caFile;
    bool json = false;
};

int RunVerify(const VerifyArgs& a) {
    VerifySettings settings;
    settings.caFile = Arg(a.caFile);
    const QString path = Arg(a.file);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    // All checks run before any output, so the JSON and text forms carry the same lines and
    // verdict.
    const VerifyResult result = VerifySignatures(pe, settings);
    if (a.json) {
        // ShownText is applied to signature, check and text, which carry names from the file; the
        // verdict is written as it is.
        QJsonArray checks;
        for (const VerifyLine& l : result.lines)
            checks.append(QJsonObject{{QStringLiteral("signature"), ShownText(l.signature)},
                                      {QStringLiteral("check"), ShownText(l.check)},
                                      {QStringLiteral("verdict"), l.verdict},
                                      {QStringLiteral("text"), ShownText(l.text)}});
        // Both the verdict's text and its number are given, the number being the exit status.
        const QJsonObject doc{{QStringLiteral("file"), path},
                              {QStringLiteral("verdict"), OutcomeText(result.outcome)},
                              {QStringLiteral("status"), int(result.outcome)},
                              {QStringLiteral("checks"), checks}};
        out() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    } else {
        // An empty verdict marks a note and shows as "-", so every line keeps four tab-separated
        // fields.
        for (const VerifyLine& l : result.lines)
            out() << ShownText(l.signature) << '\t' << ShownText(l.check) << '\t'
                  << (l.verdict.isEmpty() ? QStringLiteral("-") : l.verdict) << '\t' << ShownText(l.text)
                  << '\n';
        out() << "Verdict\t" << OutcomeText(result.outcome) << '\n';
    }
    // The outcome is the exit status in both forms, e.g. 3 for an unsigned file as the footer
    // lists, so a script can test it without reading the output.
    return int(result.outcome);
}

struct HashesArgs {
    std::string file;
    bool json = false;
};

int RunHashes(const HashesArgs& a) {
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    HashesPage page(pe);
    // Notes go to standard error before the error check, so they appear even when the command
    // fails.
    for (const QString& note : page.dumpNotes())
        err() << note << Qt::endl;
    // A non-empty report error means there are no hashes; the exit is a failure with nothing on
    // standard output.
    if (!page.report().error.isEmpty()) return kExitFailed;
    const QList<GridText> grids = page.dump();
    if (a.json) {
        // Each grid as an array of objects keyed by its column titles.
        static const char* const kKeys[] = {"file", "sections", "resources"};
        QJsonObject doc{{QStringLiteral("path"), Arg(a.file)}};
        for (int g = 0; g < grids.size(); ++g) {
            const GridText& grid = grids[g];
            // The first grid is a two-column HASH/VALUE table: its title row is skipped and each
            // row becomes one key-value pair; QJsonObject orders keys by name, so the grid's order
            // is not kept.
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
                // Row 0 holds the column titles used as keys; QStringList::value gives an empty
                // string for a cell a short row lacks.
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
        // The first grid's title row is dropped so that it prints as bare HASH<TAB>VALUE lines;
        // the other grids keep theirs.
        for (int r = g == 0 ? 1 : 0; r < grids[g].size(); ++r)
            out() << grids[g][r].join(QLatin1Char('\t')) << '\n';
    }
    return kExitOk;
}

} // namespace

void DeclareVerify(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<VerifyArgs>();
    c.description(
        "Verifies the Authenticode signatures of FILE and prints each check on a line of its own, "
        "tab-separated: the signature (\"File\" for the certificate table), the check, its verdict (passed, "
        "failed, not trusted, or - for a note) and what it found; the last line is the verdict. The checks: "
        "the authentihash recomputed in the digest the signature names (the headers less the CheckSum field "
        "and the certificate table entry, the sections' raw data in file order, everything after them less "
        "the certificate table) against the digest the signature holds; the PKCS#7 signature over its "
        "authenticated attributes and their messageDigest; the certificate chain against the system's trust "
        "store or PEM, at the time of a valid timestamp or else now; each timestamp (RFC 3161 token or "
        "countersignature) with its time and signer; each nested signature the same way; and what hides data "
        "in or after the certificate table. Nothing is fetched from the network: revocation is not checked.");
    c.footer(
        "Exit status: 0 valid and trusted, 1 invalid or tampered (or the file could not be read), 2 bad "
        "usage, 3 not signed, 4 valid but not trusted (an unknown root, or a certificate expired without a "
        "timestamp).");
    AddFile(line, c, "FILE", a->file);
    c.add_flag("--json", a->json,
               "one JSON object {file, verdict, status, checks: [{signature, check, verdict, text}]}");
    // The ExistingFile check rejects a PEM path that does not exist at parse time; its validator
    // description is blanked so the help shows none.
    line.file(c.add_option("--ca-file", a->caFile,
                           "trust the certificates in PEM instead of the system's trust store")
                  ->type_name("PEM")
                  ->check(CLI::Validator(CLI::ExistingFile).description("")));
    line.setAction(c, [a] { return RunVerify(*a); });
}

void DeclareHashes(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<HashesArgs>();
    c.description(
        "Prints the hashes analysts pivot on, one \"HASH<TAB>VALUE\" line each: MD5, SHA-1, SHA-256 and "
        "ssdeep of the file, its entropy, the imphash as python3-pefile computes it, the same over the "
        "delay-load imports, the Rich header hash (pefile's), and the authentihash in SHA-1 and SHA-256; "
        "then, "
        "after a blank line each, every section's MD5, SHA-256 and entropy and every resource's SHA-256, as "
        "tables with their titles. What the \"Hashes\" page shows.");
    AddFile(line, c, "FILE", a->file);
    c.add_flag("--json", a->json,
               "one JSON object {path, file: {HASH: VALUE}, sections: [...], resources: [...]}");
    line.setAction(c, [a] { return RunHashes(*a); });
}

} // namespace vorlith::cli
