// The signer of an Authenticode signature, read by the crypto module.
#include "directories/DirectoryPages.h"

#include "signatures/Crypto.h"

namespace vorlith {

// Returns nothing when the crypto module cannot be loaded or cannot read a signer from the DER
// bytes. Otherwise the signer's strings are converted to QString, and the certificate list is
// assigned as it is.
std::optional<SignerSummary> ReadPkcs7Signer(const uint8_t* der, size_t size) {
    crypto::Api* api = CryptoModule();
    if (!api) return std::nullopt;
    auto s = api->signer(der, size);
    if (!s) return std::nullopt;
    SignerSummary summary;
    summary.subject = QString::fromStdString(s->subject);
    summary.issuer = QString::fromStdString(s->issuer);
    summary.serial = QString::fromStdString(s->serial);
    summary.notBefore = QString::fromStdString(s->notBefore);
    summary.notAfter = QString::fromStdString(s->notAfter);
    summary.digest = QString::fromStdString(s->digest);
    summary.certificates = s->certificates;
    return summary;
}

} // namespace vorlith
