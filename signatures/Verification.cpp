/*
 * Judges a file's Authenticode signatures. The certificate table's layout is checked first, and
 * gaps and overlaps in the signed ranges are noted. Each PKCS#7 entry then goes to the crypto
 * module's verify, and every check it returns becomes one VerifyLine. The outcome stays NotSigned
 * unless something was checked; otherwise any failure makes it Invalid, any untrusted check makes
 * it ValidUntrusted, and the rest is ValidTrusted.
 */
#include "signatures/Verification.h"

#include "engine/Authenticode.h"
#include "engine/PeFormat.h"
#include "kit/Format.h"
#include "signatures/Crypto.h"

#include <vector>

namespace vorlith {

namespace {

// The entry type checked below; entries of other types are listed but not verified.
constexpr uint16_t kPkcsSignedData = 2;

QString VerdictText(crypto::Check::Verdict v) {
    switch (v) {
    case crypto::Check::Pass:
        return QStringLiteral("passed");
    case crypto::Check::Fail:
        return QStringLiteral("failed");
    case crypto::Check::Untrusted:
        return QStringLiteral("not trusted");
    case crypto::Check::Info:
        // Info checks get an empty verdict and so read as notes.
        break;
    }
    return QString();
}

} // namespace

QString OutcomeText(VerifyOutcome outcome) {
    switch (outcome) {
    case VerifyOutcome::ValidTrusted:
        return QStringLiteral("valid and trusted");
    case VerifyOutcome::Invalid:
        return QStringLiteral("invalid or tampered");
    case VerifyOutcome::NotSigned:
        return QStringLiteral("not signed");
    case VerifyOutcome::ValidUntrusted:
        return QStringLiteral("valid but not trusted");
    }
    return QString();
}

VerifyResult VerifySignatures(const PeFile& pe, const VerifySettings& settings) {
    VerifyResult result;
    const QString file = QStringLiteral("File");
    auto fileLine = [&](const QString& check, const QString& verdict, const QString& text) {
        result.lines.append({-1, file, check, verdict, text});
    };
    const CertificateTableCheck table = CheckCertificateTable(pe);
    if (!table.present) {
        fileLine(QStringLiteral("Certificate table"), QString(),
                 QStringLiteral("none: the file is not signed"));
        return result;
    }
    bool failed = false, untrusted = false;
    if (table.anomalies.empty()) {
        fileLine(QStringLiteral("Certificate table"), QStringLiteral("passed"),
                 QStringLiteral("%1 bytes at %2, 8-byte aligned, at the end of the file")
                     .arg(table.size)
                     .arg(Hex8(table.offset)));
    }
    for (const std::string& a : table.anomalies)
        fileLine(QStringLiteral("Certificate table"), QStringLiteral("failed"), QString::fromStdString(a));
    // The outcome stays NotSigned here even when anomalies were listed.
    if (table.size == 0) return result; // an empty table signs nothing
    // Anomalies alone are enough to make the outcome Invalid later.
    failed = !table.anomalies.empty();

    const SignedRanges signedRanges = GetSignedRanges(pe);
    if (signedRanges.uncovered)
        fileLine(
            QStringLiteral("Unsigned bytes"), QString(),
            QStringLiteral("%1 bytes between the headers and the sections' raw data are not covered by the "
                           "signature")
                .arg(signedRanges.uncovered));
    if (signedRanges.overlapping)
        fileLine(QStringLiteral("Shared raw data"), QString(),
                 QStringLiteral("%1 bytes of raw data belong to more than one section; they are hashed once")
                     .arg(signedRanges.overlapping));

    std::vector<crypto::Range> ranges;
    ranges.reserve(signedRanges.ranges.size());
    for (const ByteRange& r : signedRanges.ranges)
        ranges.push_back({r.pos, r.size});

    bool any = false;
    std::string why;
    crypto::Api* api = nullptr;
    for (size_t k = 0; k < table.entries.size(); ++k) {
        const CertificateEntry& e = table.entries[k];
        if (e.damaged) continue;
        if (e.type != kPkcsSignedData) {
            fileLine(QStringLiteral("Entry %1").arg(k), QString(),
                     QStringLiteral("of type %1, not a PKCS#7 signature: not checked").arg(e.type));
            continue;
        }
        any = true;
        // The module is loaded only once a PKCS#7 entry appears, so a file without one needs no
        // module; failing to load it ends with Invalid.
        if (!api && !(api = CryptoModule(&why))) {
            fileLine(QStringLiteral("Verification"), QStringLiteral("failed"),
                     QStringLiteral("cannot be done: %1").arg(QString::fromStdString(why)));
            result.outcome = VerifyOutcome::Invalid;
            return result;
        }
        crypto::VerifyInput input;
        // The DER starts after the entry's header, and e.length counts that header too.
        input.der = pe.GetBuffer() + e.pos + kCertificateHeaderSize;
        input.derSize = e.length - kCertificateHeaderSize;
        input.image = pe.GetBuffer();
        input.signedRanges = ranges;
        crypto::VerifyOptions options;
        options.caFile = settings.caFile.toStdString();
        if (settings.time) options.time = int64_t(*settings.time);
        // Lines carry an entry prefix only when the table has several entries.
        const QString prefix = table.entries.size() > 1 ? QStringLiteral("Entry %1, ").arg(k) : QString();
        for (const crypto::SignatureReport& report : api->verify(input, options))
            for (const crypto::Check& c : report.checks) {
                failed = failed || c.verdict == crypto::Check::Fail;
                untrusted = untrusted || c.verdict == crypto::Check::Untrusted;
                result.lines.append({int(k), prefix + QString::fromStdString(report.title),
                                     QString::fromStdString(c.name), VerdictText(c.verdict),
                                     QString::fromStdString(c.text)});
            }
    }
    // Nothing checked, no anomaly and a readable table leave NotSigned. Otherwise Fail wins over
    // Untrusted: an anomaly plus a passing signature gives Invalid.
    if (!any && !failed && !table.unreadable) return result;
    result.outcome = failed      ? VerifyOutcome::Invalid
                     : untrusted ? VerifyOutcome::ValidUntrusted
                                 : VerifyOutcome::ValidTrusted;
    return result;
}

} // namespace vorlith
