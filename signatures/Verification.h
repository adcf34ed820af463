// Whether a file's Authenticode signatures hold: each check on a line of its
// own with its verdict, and the outcome `vorlith-cli verify` exits with.
#pragma once

#include "engine/PeFile.h"

#include <QList>
#include <QString>
#include <optional>

namespace vorlith {

// The values are verify's exit statuses.
enum class VerifyOutcome { ValidTrusted = 0, Invalid = 1, NotSigned = 3, ValidUntrusted = 4 };

struct VerifyLine {
    int entry = -1;    // the certificate table entry it belongs to; -1 for the file
    QString signature; // "File", "Signature 1", "Signature 1, nested 1"
    QString check;     // "Authentihash (sha256)", "Certificate chain", ...
    QString verdict;   // "passed", "failed", "not trusted", or empty for a note
    QString text;
};

struct VerifyResult {
    VerifyOutcome outcome = VerifyOutcome::NotSigned;
    QList<VerifyLine> lines;
};

struct VerifySettings {
    // PEM file of trusted certificates; empty for the system's trust store.
    QString caFile;
    // When to check chains that have no timestamp (seconds since 1970);
    // nullopt for now.
    std::optional<qint64> time;
};

VerifyResult VerifySignatures(const PeFile& pe, const VerifySettings& settings = {});
// "valid and trusted", "invalid or tampered", "not signed", "valid but not trusted".
QString OutcomeText(VerifyOutcome outcome);

} // namespace vorlith
