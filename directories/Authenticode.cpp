// The signer of an Authenticode signature, read with OpenSSL's PKCS#7 parser.
//
// libcrypto is loaded when the first signature is read rather than when the
// program starts: it is the largest library the program uses (half of all
// the symbol relocations a start would make) and only this page needs it.
// Only its functions are called through the table below; the macros and
// inline functions of its headers that call into the library are spelled out.
#include "directories/DirectoryPages.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <dlfcn.h>
#include <memory>
#include <type_traits>

namespace vorlith {

namespace {

struct Crypto {
    decltype(&::BIO_new) BIO_new = nullptr;
    decltype(&::BIO_s_mem) BIO_s_mem = nullptr;
    decltype(&::BIO_free) BIO_free = nullptr;
    decltype(&::BIO_ctrl) BIO_ctrl = nullptr;
    decltype(&::X509_NAME_print_ex) X509_NAME_print_ex = nullptr;
    decltype(&::ASN1_TIME_print) ASN1_TIME_print = nullptr;
    decltype(&::ASN1_INTEGER_to_BN) ASN1_INTEGER_to_BN = nullptr;
    decltype(&::BN_bn2hex) BN_bn2hex = nullptr;
    decltype(&::BN_free) BN_free = nullptr;
    decltype(&::CRYPTO_free) CRYPTO_free = nullptr;
    decltype(&::d2i_PKCS7) d2i_PKCS7 = nullptr;
    decltype(&::PKCS7_free) PKCS7_free = nullptr;
    decltype(&::PKCS7_get_signer_info) PKCS7_get_signer_info = nullptr;
    decltype(&::PKCS7_SIGNER_INFO_get0_algs) PKCS7_SIGNER_INFO_get0_algs = nullptr;
    decltype(&::OPENSSL_sk_num) OPENSSL_sk_num = nullptr;
    decltype(&::OPENSSL_sk_value) OPENSSL_sk_value = nullptr;
    decltype(&::X509_find_by_issuer_and_serial) X509_find_by_issuer_and_serial = nullptr;
    decltype(&::X509_get_subject_name) X509_get_subject_name = nullptr;
    decltype(&::X509_get_issuer_name) X509_get_issuer_name = nullptr;
    decltype(&::X509_get0_serialNumber) X509_get0_serialNumber = nullptr;
    decltype(&::X509_get0_notBefore) X509_get0_notBefore = nullptr;
    decltype(&::X509_get0_notAfter) X509_get0_notAfter = nullptr;
    decltype(&::X509_ALGOR_get0) X509_ALGOR_get0 = nullptr;
    decltype(&::OBJ_obj2nid) OBJ_obj2nid = nullptr;
    decltype(&::OBJ_nid2ln) OBJ_nid2ln = nullptr;
    bool loaded = false;
};

// The library, once per process; `loaded` false when it or one of its
// functions is missing.
const Crypto& LoadCrypto() {
    static const Crypto crypto = [] {
        Crypto c;
        void* lib = ::dlopen(VORLITH_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return c;
        bool all = true;
        auto take = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            all = all && fn;
        };
        take(c.BIO_new, "BIO_new");
        take(c.BIO_s_mem, "BIO_s_mem");
        take(c.BIO_free, "BIO_free");
        take(c.BIO_ctrl, "BIO_ctrl");
        take(c.X509_NAME_print_ex, "X509_NAME_print_ex");
        take(c.ASN1_TIME_print, "ASN1_TIME_print");
        take(c.ASN1_INTEGER_to_BN, "ASN1_INTEGER_to_BN");
        take(c.BN_bn2hex, "BN_bn2hex");
        take(c.BN_free, "BN_free");
        take(c.CRYPTO_free, "CRYPTO_free");
        take(c.d2i_PKCS7, "d2i_PKCS7");
        take(c.PKCS7_free, "PKCS7_free");
        take(c.PKCS7_get_signer_info, "PKCS7_get_signer_info");
        take(c.PKCS7_SIGNER_INFO_get0_algs, "PKCS7_SIGNER_INFO_get0_algs");
        take(c.OPENSSL_sk_num, "OPENSSL_sk_num");
        take(c.OPENSSL_sk_value, "OPENSSL_sk_value");
        take(c.X509_find_by_issuer_and_serial, "X509_find_by_issuer_and_serial");
        take(c.X509_get_subject_name, "X509_get_subject_name");
        take(c.X509_get_issuer_name, "X509_get_issuer_name");
        take(c.X509_get0_serialNumber, "X509_get0_serialNumber");
        take(c.X509_get0_notBefore, "X509_get0_notBefore");
        take(c.X509_get0_notAfter, "X509_get0_notAfter");
        take(c.X509_ALGOR_get0, "X509_ALGOR_get0");
        take(c.OBJ_obj2nid, "OBJ_obj2nid");
        take(c.OBJ_nid2ln, "OBJ_nid2ln");
        c.loaded = all;
        return c;
    }();
    return crypto;
}

QString TakeBio(const Crypto& c, BIO* bio) {
    char* data = nullptr;
    const long n = c.BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data); // BIO_get_mem_data
    return n > 0 ? QString::fromUtf8(data, int(n)) : QString();
}

struct BioFree {
    decltype(&::BIO_free) free;
    void operator()(BIO* b) const { free(b); }
};

// A memory BIO, freed on leaving the scope.
std::unique_ptr<BIO, BioFree> MemoryBio(const Crypto& c) {
    return std::unique_ptr<BIO, BioFree>(c.BIO_new(c.BIO_s_mem()), BioFree{c.BIO_free});
}

QString NameText(const Crypto& c, const X509_NAME* name) {
    auto bio = MemoryBio(c);
    if (!bio || !name) return QString();
    c.X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    return TakeBio(c, bio.get());
}

QString TimeText(const Crypto& c, const ASN1_TIME* t) {
    auto bio = MemoryBio(c);
    if (!bio || !t) return QString();
    c.ASN1_TIME_print(bio.get(), t);
    return TakeBio(c, bio.get());
}

QString SerialText(const Crypto& c, const ASN1_INTEGER* serial) {
    BIGNUM* bn = serial ? c.ASN1_INTEGER_to_BN(serial, nullptr) : nullptr;
    if (!bn) return QString();
    char* hex = c.BN_bn2hex(bn);
    QString text = hex ? QString::fromLatin1(hex) : QString();
    c.CRYPTO_free(hex, __FILE__, __LINE__); // OPENSSL_free
    c.BN_free(bn);
    return text;
}

} // namespace

std::optional<SignerSummary> ReadPkcs7Signer(const uint8_t* der, size_t size) {
    if (!der || size == 0 || size > 0x7FFFFFFF) return std::nullopt;
    const Crypto& c = LoadCrypto();
    if (!c.loaded) return std::nullopt;
    const unsigned char* p = der;
    std::unique_ptr<PKCS7, void (*)(PKCS7*)> p7(c.d2i_PKCS7(nullptr, &p, long(size)), c.PKCS7_free);
    // PKCS7_type_is_signed
    if (!p7 || c.OBJ_obj2nid(p7->type) != NID_pkcs7_signed || !p7->d.sign) return std::nullopt;
    STACK_OF(PKCS7_SIGNER_INFO)* infos = c.PKCS7_get_signer_info(p7.get());
    const auto* infoStack = reinterpret_cast<const OPENSSL_STACK*>(infos);
    if (!infos || c.OPENSSL_sk_num(infoStack) < 1) return std::nullopt;
    auto* info = static_cast<PKCS7_SIGNER_INFO*>(c.OPENSSL_sk_value(infoStack, 0));
    STACK_OF(X509)* certs = p7->d.sign->cert;
    X509* signer = nullptr;
    // The signer is the certificate whose issuer and serial the signer info names.
    if (certs && info && info->issuer_and_serial)
        signer = c.X509_find_by_issuer_and_serial(certs, info->issuer_and_serial->issuer,
                                                  info->issuer_and_serial->serial);
    if (!signer) return std::nullopt;
    SignerSummary s;
    s.subject = NameText(c, c.X509_get_subject_name(signer));
    s.issuer = NameText(c, c.X509_get_issuer_name(signer));
    s.serial = SerialText(c, c.X509_get0_serialNumber(signer));
    s.notBefore = TimeText(c, c.X509_get0_notBefore(signer));
    s.notAfter = TimeText(c, c.X509_get0_notAfter(signer));
    X509_ALGOR* digest = nullptr;
    c.PKCS7_SIGNER_INFO_get0_algs(info, nullptr, &digest, nullptr);
    if (digest) {
        const ASN1_OBJECT* obj = nullptr;
        c.X509_ALGOR_get0(&obj, nullptr, nullptr, digest);
        const int nid = c.OBJ_obj2nid(obj);
        s.digest = nid != NID_undef ? QString::fromLatin1(c.OBJ_nid2ln(nid)) : QString();
    }
    s.certificates = c.OPENSSL_sk_num(reinterpret_cast<const OPENSSL_STACK*>(certs));
    return s;
}

} // namespace vorlith
