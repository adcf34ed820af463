// The signer of an Authenticode signature, read with OpenSSL's PKCS#7 parser.
#include "directories/DirectoryPages.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

namespace vorlith {

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};

QString TakeBio(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? QString::fromUtf8(data, int(n)) : QString();
}

QString NameText(const X509_NAME* name) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || !name) return QString();
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    return TakeBio(bio.get());
}

QString TimeText(const ASN1_TIME* t) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || !t) return QString();
    ASN1_TIME_print(bio.get(), t);
    return TakeBio(bio.get());
}

QString SerialText(const ASN1_INTEGER* serial) {
    BIGNUM* bn = serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr;
    if (!bn) return QString();
    char* hex = BN_bn2hex(bn);
    QString text = hex ? QString::fromLatin1(hex) : QString();
    OPENSSL_free(hex);
    BN_free(bn);
    return text;
}

} // namespace

std::optional<SignerSummary> ReadPkcs7Signer(const uint8_t* der, size_t size) {
    if (!der || size == 0 || size > 0x7FFFFFFF) return std::nullopt;
    const unsigned char* p = der;
    std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, long(size)));
    if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign) return std::nullopt;
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
    if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) < 1) return std::nullopt;
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    STACK_OF(X509)* certs = p7->d.sign->cert;
    X509* signer = nullptr;
    // The signer is the certificate whose issuer and serial the signer info names.
    if (certs && info->issuer_and_serial)
        signer = X509_find_by_issuer_and_serial(certs, info->issuer_and_serial->issuer,
                                                info->issuer_and_serial->serial);
    if (!signer) return std::nullopt;
    SignerSummary s;
    s.subject = NameText(X509_get_subject_name(signer));
    s.issuer = NameText(X509_get_issuer_name(signer));
    s.serial = SerialText(X509_get0_serialNumber(signer));
    s.notBefore = TimeText(X509_get0_notBefore(signer));
    s.notAfter = TimeText(X509_get0_notAfter(signer));
    X509_ALGOR* digest = nullptr;
    PKCS7_SIGNER_INFO_get0_algs(info, nullptr, &digest, nullptr);
    if (digest) {
        const ASN1_OBJECT* obj = nullptr;
        X509_ALGOR_get0(&obj, nullptr, nullptr, digest);
        const int nid = OBJ_obj2nid(obj);
        s.digest = nid != NID_undef ? QString::fromLatin1(OBJ_nid2ln(nid)) : QString();
    }
    s.certificates = sk_X509_num(certs);
    return s;
}

} // namespace vorlith
