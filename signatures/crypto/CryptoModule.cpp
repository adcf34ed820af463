// The crypto module: OpenSSL's digests and PKCS#7 checks, and libfuzzy's
// ssdeep, behind the Api of CryptoApi.h. Nothing here reaches the network:
// certificates come from the signature and the trust store only, and no
// revocation list is fetched or read.
#include "signatures/crypto/CryptoApi.h"

#include <fuzzy.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace vorlith::crypto {

namespace {

// Nested signatures inside nested signatures are followed this deep, and a
// file's signatures are verified at most this many in all.
constexpr int kMaxNesting = 4;
// Each nested signature adds one report, and the walk stops adding reports once m_reports holds
// this many, outer one included. Depth 0 is the outer signature, so nested ones are followed while
// the depth is below kMaxNesting: the outer signature plus four levels below it.
constexpr size_t kMaxSignatures = 32;
// Certificate chains longer than this are refused rather than walked.
constexpr int kMaxChainDepth = 32;

// These are compared as dotted text with IsObject, since ObjectText always asks OpenSSL for the
// numeric form rather than a name.
const char kSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
const char kSpcNestedSignature[] = "1.3.6.1.4.1.311.2.4.1";
const char kRfc3161Timestamp[] = "1.3.6.1.4.1.311.3.3.1";

// Turns an OpenSSL free function into a unique_ptr deleter. The function is a template argument,
// so each Owned pointer stores nothing beyond the raw pointer.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
// unique_ptr never calls the deleter on null, so a failed OpenSSL constructor needs no check
// before the Owned goes out of scope.
template <typename T, void (*Free)(T*)> using Owned = std::unique_ptr<T, Deleter<T, Free>>;
using Pkcs7 = Owned<PKCS7, PKCS7_free>;
using Bio = Owned<BIO, BIO_free_all>;
using MdCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Store = Owned<X509_STORE, X509_STORE_free>;
using StoreCtx = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using TstInfo = Owned<TS_TST_INFO, TS_TST_INFO_free>;
using SignerInfo = Owned<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;

// Two lower-case digits per byte, high nibble first. For example, the bytes 0x0A 0xFF give "0aff",
// and n == 0 gives an empty string.
std::string HexOf(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s(2 * n, '0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

// The reasons OpenSSL queued, oldest first, and the queue emptied.
std::string TakeErrors() {
    // Codes without a reason string are still taken off the queue, only not shown. Two queued
    // reasons A and B give "A; B". The result is never empty, so callers can append it after a
    // colon.
    std::string text;
    // ERR_get_error returns 0 once the queue is empty, which ends the loop.
    while (unsigned long e = ERR_get_error()) {
        const char* reason = ERR_reason_error_string(e);
        if (!reason) continue;
        if (!text.empty()) text += "; ";
        text += reason;
    }
    return text.empty() ? "no reason given" : text;
}

// Copies what a memory BIO holds. A zero or negative length gives an empty string.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, size_t(n)) : std::string();
}

// Empty when the name is null or no BIO can be made. ESC_MSB is taken out of the RFC 2253 flags,
// so bytes above 127 are printed as they are rather than escaped as hex.
std::string NameText(const X509_NAME* name) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !name) return std::string();
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    return BioText(bio.get());
}

// Prints in OpenSSL's own text form, which differs from the UTC form of the overload below.
std::string TimeText(const ASN1_TIME* t) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !t) return std::string();
    ASN1_TIME_print(bio.get(), t);
    return BioText(bio.get());
}

// Always renders in UTC: 0 gives "1970-01-01 00:00:00 UTC". When gmtime_r cannot convert the
// value, the plain decimal seconds are returned. 40 bytes hold this format for any four-digit
// year.
std::string TimeText(int64_t seconds) {
    const time_t t = time_t(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return std::to_string(seconds);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// timegm reads the broken-down time as UTC, which matches ASN.1 times. A null or unconvertible
// time gives nullopt, and callers show that as "an unreadable time" or "no signing time".
std::optional<int64_t> Seconds(const ASN1_TIME* t) {
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
    return int64_t(timegm(&tm));
}

// BN_bn2hex yields upper-case hex without a prefix, so serial 255 gives "FF". A null serial, or a
// failed conversion, gives an empty string.
std::string SerialText(const ASN1_INTEGER* serial) {
    Owned<BIGNUM, BN_free> bn(serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr);
    if (!bn) return std::string();
    char* hex = BN_bn2hex(bn.get());
    std::string text = hex ? hex : "";
    OPENSSL_free(hex);
    return text;
}

// With no_name set to 1, OBJ_obj2txt always writes dotted digits. Text longer than 127 characters
// is cut to fit the buffer.
std::string ObjectText(const ASN1_OBJECT* o) {
    char text[128];
    OBJ_obj2txt(text, sizeof text, o, 1);
    return text;
}

// A null object never matches.
bool IsObject(const ASN1_OBJECT* o, const char* dotted) {
    return o && ObjectText(o) == dotted;
}

// --- a small DER reader for SpcIndirectDataContent ----------------------------------------

struct Der {
    // A non-owning view. p and n always lie inside the buffer handed to ReadIndirectData, so its
    // lifetime bounds every Der.
    const uint8_t* p;
    size_t n;
};

// The next element of `in`: its tag, its whole encoding and its contents.
bool NextElement(Der& in, int& tag, Der& whole, Der& contents) {
    // Two bytes is the least an element can take: one tag byte and one length byte. For example,
    // "30 03 02 01 05" reads as tag 0x30 with 3 content bytes and a 2-byte header.
    if (in.n < 2) return false;
    tag = in.p[0];
    // A low-five-bits value of 0x1F means the tag continues in further bytes, which this reader
    // does not handle.
    if ((tag & 0x1F) == 0x1F) return false; // high tag numbers do not occur here
    // The short form is the length itself, up to 127.
    size_t header = 2, length = in.p[1];
    // In the long form, the low seven bits count the length bytes. "82 01 00" gives bytes = 2,
    // length = 256 and header = 4. Zero bytes (the indefinite form) and more than four bytes are
    // refused, so the length always fits in 32 bits.
    if (length & 0x80) {
        const size_t bytes = length & 0x7F;
        if (bytes == 0 || bytes > 4 || in.n < 2 + bytes) return false;
        length = 0;
        for (size_t i = 0; i < bytes; ++i)
            length = (length << 8) | in.p[2 + i];
        header += bytes;
    }
    // By this point in.n >= header always holds, so subtracting cannot wrap. Comparing this way
    // also avoids overflow in header + length.
    if (length > in.n - header) return false;
    // whole keeps the tag and length bytes, which d2i_ASN1_OBJECT below needs. contents holds only
    // the body. `in` then moves past the element.
    whole = {in.p, header + length};
    contents = {in.p + header, length};
    in.p += header + length;
    in.n -= header + length;
    return true;
}

// content and the digest copy come from the same DER. content stays valid only while the caller's
// ASN1_STRING does.
struct IndirectData {
    Der content; // the contents of the outer SEQUENCE: what messageDigest covers
    const EVP_MD* md = nullptr;
    std::string mdName;
    std::vector<uint8_t> digest;
};

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }; DigestInfo ::= SEQUENCE { AlgorithmIdentifier, OCTET STRING }.
std::optional<IndirectData> ReadIndirectData(const uint8_t* der, size_t n, std::string& why) {
    // On every failure, `why` is set to a text that verifyOne shows as the PKCS#7 failure.
    Der in{der, n}, whole, seq, element, elementBody;
    int tag = 0;
    if (!NextElement(in, tag, whole, seq) || tag != 0x30) {
        why = "the SpcIndirectData content is no SEQUENCE";
        return std::nullopt;
    }
    IndirectData d;
    // Only the contents, without the SEQUENCE tag and length, are kept. They become the detached
    // data handed to PKCS7_verify.
    d.content = seq;
    Der body = seq;
    Der digestInfo;
    // The first element, the data attribute, is skipped without checking its tag. Only the second
    // must be a SEQUENCE.
    if (!NextElement(body, tag, whole, element) || !NextElement(body, tag, whole, digestInfo) ||
        tag != 0x30) {
        why = "the SpcIndirectData content holds no DigestInfo";
        return std::nullopt;
    }
    Der algorithm, algorithmBody, oid, digest;
    // The AlgorithmIdentifier's parameters are never read. Only its OID and the OCTET STRING that
    // follows the AlgorithmIdentifier matter.
    if (!NextElement(digestInfo, tag, algorithm, algorithmBody) || tag != 0x30 ||
        !NextElement(algorithmBody, tag, oid, elementBody) || tag != 0x06 ||
        !NextElement(digestInfo, tag, whole, digest) || tag != 0x04) {
        why = "the SpcIndirectData DigestInfo does not parse";
        return std::nullopt;
    }
    const unsigned char* p = oid.p;
    // Decodes the OID from its whole encoding, tag included, because that is the form
    // d2i_ASN1_OBJECT reads.
    Owned<ASN1_OBJECT, ASN1_OBJECT_free> object(d2i_ASN1_OBJECT(nullptr, &p, long(oid.n)));
    const int nid = object ? OBJ_obj2nid(object.get()) : NID_undef;
    // An OID that OpenSSL cannot map to a digest is refused, with the OID shown in dotted form, or
    // "?" when it does not even decode.
    d.md = nid != NID_undef ? EVP_get_digestbynid(nid) : nullptr;
    if (!d.md) {
        why = "the signed digest's algorithm " + (object ? ObjectText(object.get()) : std::string("?")) +
              " is not known";
        return std::nullopt;
    }
    // The short name, such as "SHA256", which is used in the check's title.
    d.mdName = OBJ_nid2sn(nid);
    // Copied without a length check. A digest of the wrong size simply fails the comparison with
    // the recomputed authentihash.
    d.digest.assign(digest.p, digest.p + digest.n);
    return d;
}

// --- digests ------------------------------------------------------------------------------

// The digests fetched once: initialising a context with EVP_sha256() and
// the like looks the implementation up again each time, under the library's
// locks, which costs more than hashing a small file.
const EVP_MD* Fetched(Digest d) {
    // Function statics are initialised once, even under concurrent first calls, and are never
    // freed. A null fetch, for example when no provider offers the digest, falls back to the
    // built-in getters below.
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    switch (d) {
    case kMd5:
        return md5 ? md5 : EVP_md5();
    case kSha1:
        return sha1 ? sha1 : EVP_sha1();
    case kSha256:
        return sha256 ? sha256 : EVP_sha256();
    }
    // Reached only for a value other than the three single digests, such as a combination of bits.
    return nullptr;
}

class MultiHasher final : public Hasher {
  public:
    // One slot per requested bit, in the order MD5, SHA-1, SHA-256. Other bits are ignored.
    // digests = kMd5 | kSha256 (5) gives two slots. A digest whose context cannot be made or
    // initialised is left out, and its hex() is then empty.
    explicit MultiHasher(unsigned digests) {
        const struct {
            Digest d;
            const EVP_MD* md;
        } kinds[] = {{kMd5, Fetched(kMd5)}, {kSha1, Fetched(kSha1)}, {kSha256, Fetched(kSha256)}};
        for (const auto& k : kinds)
            if (digests & k.d) {
                // The slot is built before the test, so a context that fails to initialise is
                // freed when s goes out of scope.
                Slot s{k.d, MdCtx(EVP_MD_CTX_new()), {}};
                if (s.ctx && EVP_DigestInit_ex(s.ctx.get(), k.md, nullptr) == 1)
                    m_slots.push_back(std::move(s));
            }
    }
    // The same bytes go to every slot. Update failures are not recorded.
    void update(const uint8_t* data, size_t size) override {
        for (Slot& s : m_slots)
            EVP_DigestUpdate(s.ctx.get(), data, size);
    }
    // A failed finalisation leaves that slot's hex empty.
    void finish() override {
        for (Slot& s : m_slots) {
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned int n = 0;
            if (EVP_DigestFinal_ex(s.ctx.get(), md, &n) == 1) s.hex = HexOf(md, n);
        }
    }
    // Empty for a digest that was not requested, or when called before finish.
    std::string hex(Digest d) const override {
        for (const Slot& s : m_slots)
            if (s.kind == d) return s.hex;
        return std::string();
    }

  private:
    // MdCtx makes Slot move-only, which is why the constructor moves slots into the vector.
    struct Slot {
        Digest kind;
        MdCtx ctx;
        std::string hex;
    };
    std::vector<Slot> m_slots;
};

class Fuzzy final : public FuzzyHasher {
  public:
    // fuzzy_new may return null. update then does nothing, and digest returns an empty string.
    Fuzzy() : m_state(fuzzy_new()) {}
    ~Fuzzy() override {
        if (m_state) fuzzy_free(m_state);
    }
    void update(const uint8_t* data, size_t size) override {
        // Once an update fails, the flag is never cleared, so digest stays empty for this stream.
        if (m_state && fuzzy_update(m_state, data, size) != 0) m_failed = true;
    }
    std::string digest() override {
        // FUZZY_MAX_RESULT is the library's size bound for a result. The flags argument 0 asks for
        // the plain digest form.
        char result[FUZZY_MAX_RESULT];
        if (!m_state || m_failed || fuzzy_digest(m_state, result, 0) != 0) return std::string();
        return result;
    }

  private:
    fuzzy_state* m_state;
    bool m_failed = false;
};

// A one-shot digest of one buffer. An empty vector on failure always fails the callers'
// comparisons.
std::vector<uint8_t> DigestOf(const EVP_MD* md, const unsigned char* data, size_t n) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data, n, out, &len, md, nullptr) != 1) return {};
    return std::vector<uint8_t>(out, out + len);
}

// --- verification -------------------------------------------------------------------------

struct ChainResult {
    // Check::Fail is used for broken signatures or a context that cannot be set up.
    // Check::Untrusted is used when no trusted path is found at the given time.
    Check::Verdict verdict;
    std::string text;
};

// The trusted certificates, read once per process and file: the system's
// bundle is a few hundred certificates, and parsing it again for each
// signature cost more than the whole verification. A store is only read
// after it is filled, and OpenSSL guards its lookups, so every verification
// may share it, on any thread. Returns a new reference (null when out of
// memory); `error` says when the CA file could not be read.
X509_STORE* SharedStore(const std::string& caFile, std::string& error) {
    // A load error is recorded in the entry. Later calls with the same file get the same error
    // again and do not retry.
    struct Loaded {
        X509_STORE* store = nullptr;
        std::string error;
    };
    static std::mutex mutex;
    // The key "" stands for the system's store. Entries are never erased, and the map's own
    // reference to each store is never released.
    static std::map<std::string, Loaded> stores; // kept for the life of the process
    std::lock_guard lock(mutex);
    // operator[] creates the entry on first use. If X509_STORE_new fails, the entry keeps a null
    // store, so the next call tries again.
    Loaded& loaded = stores[caFile];
    if (!loaded.store) {
        loaded.store = X509_STORE_new();
        if (!loaded.store) return nullptr;
        if (!caFile.empty()) {
            // A failed load leaves the store in place with no certificates, and the recorded error
            // makes every chain check Untrusted.
            if (X509_STORE_load_file(loaded.store, caFile.c_str()) != 1)
                loaded.error = "the CA file " + caFile + " cannot be read: " + TakeErrors();
        } else {
            // The system's bundle and hashed folder, as X509_STORE_set_default_paths
            // adds them (with the same environment overrides), but without its
            // third lookup, which lists the whole certificate folder for every
            // certificate it is asked for.
            auto setting = [](const char* env, const char* fallback) {
                // A variable that is set but empty counts as unset.
                const char* v = std::getenv(env);
                return v && *v ? v : fallback;
            };
            // A bundle or folder that cannot be added or read is not reported. The store is then
            // just missing those certificates.
            if (X509_LOOKUP* file = X509_STORE_add_lookup(loaded.store, X509_LOOKUP_file()))
                X509_LOOKUP_load_file(file,
                                      setting(X509_get_default_cert_file_env(), X509_get_default_cert_file()),
                                      X509_FILETYPE_PEM);
            if (X509_LOOKUP* dir = X509_STORE_add_lookup(loaded.store, X509_LOOKUP_hash_dir()))
                X509_LOOKUP_add_dir(dir,
                                    setting(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()),
                                    X509_FILETYPE_PEM);
            // Drops the errors from a missing bundle or folder, so they do not turn up later as
            // TakeErrors reasons of an unrelated check.
            ERR_clear_error();
        }
    }
    // The cached error is copied out on every call, not only the first.
    error = loaded.error;
    // The caller gets its own reference and frees it through its Store. The map's reference keeps
    // the store alive for other callers.
    X509_STORE_up_ref(loaded.store);
    return loaded.store;
}

// One Verifier serves one verify call. It holds references to the input and options, so both must
// outlive it. run() moves the reports out, so it is meant to be called once.
class Verifier {
  public:
    Verifier(const VerifyInput& input, const VerifyOptions& options) : m_in(input), m_options(options) {}

    // The outer parse and the trailing-byte check go into report 0, then verifyOne fills that
    // report and appends one per nested signature.
    std::vector<SignatureReport> run() {
        // Clears errors left by earlier calls on this thread, so a parse failure lists only its
        // own reasons.
        ERR_clear_error();
        const unsigned char* p = m_in.der;
        // d2i takes a long length, so sizes from 0x7FFFFFFF upwards, like null or empty input, are
        // not parsed and give a single Fail report.
        Pkcs7 p7(m_in.der && m_in.derSize && m_in.derSize < 0x7FFFFFFF
                     ? d2i_PKCS7(nullptr, &p, long(m_in.derSize))
                     : nullptr);
        SignatureReport first;
        first.title = "Signature 1";
        if (!p7) {
            first.checks.push_back(
                {"PKCS#7", Check::Fail, "the signature's PKCS#7 data does not parse: " + TakeErrors()});
            m_reports.push_back(std::move(first));
            // Moving out of the member leaves the Verifier's reports empty.
            return std::move(m_reports);
        }
        // d2i_PKCS7 moved p past the parsed object. For example, with derSize 1030 and a 1024-byte
        // PKCS#7, rest is 6.
        const size_t used = size_t(p - m_in.der);
        const size_t rest = m_in.derSize - used;
        // Up to 7 zero bytes pad a WIN_CERTIFICATE to 8; anything more is hidden.
        if (rest >= 8 || std::any_of(p, p + rest, [](uint8_t b) { return b != 0; })) {
            first.checks.push_back(
                {"Data after the PKCS#7", Check::Fail,
                 std::to_string(rest) + " bytes follow the PKCS#7 data inside its WIN_CERTIFICATE"});
        }
        m_reports.push_back(std::move(first));
        // The outer signature is index 0 at depth 0. A trailing-byte failure does not stop the
        // checks.
        verifyOne(p7.get(), 0, 0);
        return std::move(m_reports);
    }

  private:
    // Checks the signature `p7`, whose report is m_reports[index].
    void verifyOne(PKCS7* p7, size_t index, int depth) {
        // The report is found by index on every call, because a nested push_back may reallocate
        // m_reports and move it.
        auto add = [this, index](std::string name, Check::Verdict v, std::string text) {
            m_reports[index].checks.push_back({std::move(name), v, std::move(text)});
        };
        if (!PKCS7_type_is_signed(p7) || !p7->d.sign) {
            add("PKCS#7", Check::Fail, "the PKCS#7 data is no SignedData");
            return;
        }
        PKCS7* content = p7->d.sign->contents;
        // Authenticode content comes through OpenSSL as an "other" ASN1_TYPE. Its sequence holds
        // the whole DER, tag included, which is what ReadIndirectData expects.
        if (!content || !IsObject(content->type, kSpcIndirectData) || !content->d.other ||
            content->d.other->type != V_ASN1_SEQUENCE || !content->d.other->value.sequence) {
            add("PKCS#7", Check::Fail, "the signed content is no SpcIndirectData");
            return;
        }
        const ASN1_STRING* seq = content->d.other->value.sequence;
        std::string why;
        auto indirect = ReadIndirectData(ASN1_STRING_get0_data(seq), size_t(ASN1_STRING_length(seq)), why);
        if (!indirect) {
            add("PKCS#7", Check::Fail, why);
            return;
        }

        // The authentihash, recomputed in the digest the signature names.
        const std::vector<uint8_t> computed = Authentihash(indirect->md);
        const std::string name = "Authentihash (" + indirect->mdName + ")";
        // Vector equality compares lengths as well as bytes.
        if (computed == indirect->digest)
            add(name, Check::Pass,
                HexOf(computed.data(), computed.size()) + ", the digest the signature holds");
        else
            add(name, Check::Fail,
                HexOf(computed.data(), computed.size()) + ", but the signature holds " +
                    HexOf(indirect->digest.data(), indirect->digest.size()) +
                    ": the file was changed after signing");

        // The signer info over the authenticated attributes, and their messageDigest.
        STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
        // Zero or several signer infos stop this signature's checks here: no signer, timestamp,
        // chain or nested checks follow.
        if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) != 1) {
            add("PKCS#7 signature", Check::Fail,
                "an Authenticode signature has exactly one signer info, this one " +
                    std::to_string(infos ? sk_PKCS7_SIGNER_INFO_num(infos) : 0));
            return;
        }
        PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, 0);
        // Cleared so that a failure reports only what PKCS7_verify queued.
        ERR_clear_error();
        // The SEQUENCE's contents come from an ASN1_STRING, whose length is an int, so the cast
        // cannot truncate.
        Bio data(BIO_new_mem_buf(indirect->content.p, int(indirect->content.n)));
        // PKCS7_NOVERIFY leaves out OpenSSL's chain check, which Chain does later at the chosen
        // time. PKCS7_BINARY keeps the bytes unchanged. A failure here is recorded but does not
        // stop the later checks.
        if (data &&
            PKCS7_verify(p7, nullptr, nullptr, data.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) == 1)
            add("PKCS#7 signature", Check::Pass,
                "the signer's signature over the authenticated attributes holds, and their messageDigest is "
                "the "
                "signed content's");
        else
            add("PKCS#7 signature", Check::Fail, "does not hold: " + TakeErrors());

        // The only certificates offered as intermediates: those carried in the signature itself.
        STACK_OF(X509)* certs = p7->d.sign->cert;
        // The signer certificate is the one matching the signer info's issuer and serial. Without
        // it there is nothing to chain, so timestamps, chain and nested signatures are not
        // checked.
        X509* signer = certs && si->issuer_and_serial
                           ? X509_find_by_issuer_and_serial(certs, si->issuer_and_serial->issuer,
                                                            si->issuer_and_serial->serial)
                           : nullptr;
        if (!signer) {
            add("Signer", Check::Fail, "the signer's certificate is not in the signature");
            return;
        }
        add("Signer", Check::Info, NameText(X509_get_subject_name(signer)));
        // The signer's own claim, shown only. It never decides the time the chain is checked at.
        if (ASN1_TYPE* t = PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime))
            if (t->type == V_ASN1_UTCTIME || t->type == V_ASN1_GENERALIZEDTIME)
                add("Signing time (claimed)", Check::Info, TimeText(t->value.utctime));

        // Timestamps: the time the chain is checked at when one holds.
        std::optional<int64_t> stamped = Timestamps(p7, si, index);

        // The chain, at the timestamp's time or now.
        const bool codeSigning = !(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) ||
                                 (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN);
        // A certificate without an extended key usage extension counts as fit for code signing. A
        // Fail is added, but the chain is still checked.
        if (!codeSigning)
            add("Certificate purpose", Check::Fail, "the signer's certificate is not for code signing");
        // A trusted timestamp comes first, then the option, then the clock. For example, a signer
        // certificate that has since expired still passes when a timestamp inside its validity was
        // verified.
        const int64_t at = stamped          ? *stamped
                           : m_options.time ? *m_options.time
                                            : int64_t(std::time(nullptr));
        // X509_PURPOSE_ANY, because the code-signing purpose was judged above and separately.
        const ChainResult chain = Chain(signer, certs, X509_PURPOSE_ANY, at);
        add("Certificate chain", chain.verdict,
            chain.text + " (checked at " + TimeText(at) + (stamped ? ", the timestamp's time)" : ", now)"));
        // Always Info: no revocation data is ever consulted.
        add("Revocation", Check::Info, "not checked: no revocation list or OCSP answer is fetched");

        // Nested signatures, each checked the same way.
        if (depth >= kMaxNesting) return;
        // Counts per signature, so the titles read "Signature 1, nested 1", "Signature 1, nested
        // 2", and so on.
        int nested = 0;
        // sk_*_num of a null stack is -1, so a signer info without unsigned attributes skips this
        // loop.
        for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->unauth_attr); ++i) {
            X509_ATTRIBUTE* a = sk_X509_ATTRIBUTE_value(si->unauth_attr, i);
            if (!IsObject(X509_ATTRIBUTE_get0_object(a), kSpcNestedSignature)) continue;
            for (int v = 0; v < X509_ATTRIBUTE_count(a); ++v) {
                // Returns from this level only. Each enclosing level then meets the same test
                // before adding anything, so the cap holds across the whole walk.
                if (m_reports.size() >= kMaxSignatures) return;
                ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(a, v);
                SignatureReport report;
                // The title is built from the parent's before the push_back, which may move the
                // parent's report.
                report.title = m_reports[index].title + ", nested " + std::to_string(++nested);
                m_reports.push_back(std::move(report));
                // The index of the report just added, which the nested signature's checks will
                // fill.
                const size_t at = m_reports.size() - 1;
                if (!value || value->type != V_ASN1_SEQUENCE) {
                    m_reports[at].checks.push_back(
                        {"PKCS#7", Check::Fail, "the nested signature is no SEQUENCE"});
                    continue;
                }
                // The sequence holds the full DER of the nested PKCS#7 SignedData.
                const unsigned char* p = value->value.sequence->data;
                Pkcs7 inner(d2i_PKCS7(nullptr, &p, value->value.sequence->length));
                if (!inner) {
                    m_reports[at].checks.push_back(
                        {"PKCS#7", Check::Fail,
                         "the nested signature's PKCS#7 data does not parse: " + TakeErrors()});
                    continue;
                }
                // Recurses one level deeper. inner is freed afterwards, and the reports keep only
                // copied strings.
                verifyOne(inner.get(), at, depth + 1);
            }
        }
    }

    // Ranges are hashed in the given order and must lie inside image. If init or final fails, n
    // stays 0 and the result is empty, which fails the comparison.
    std::vector<uint8_t> Authentihash(const EVP_MD* md) {
        MdCtx ctx(EVP_MD_CTX_new());
        if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
        for (const Range& r : m_in.signedRanges)
            EVP_DigestUpdate(ctx.get(), m_in.image + r.pos, r.size);
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx.get(), out, &n);
        return std::vector<uint8_t>(out, out + n);
    }

    // The store is fetched at most once per Verifier, and m_store owns one reference to it. The
    // error is kept so every chain check can report it.
    X509_STORE* store() {
        if (m_store) return m_store.get();
        std::string error;
        m_store.reset(SharedStore(m_options.caFile, error));
        m_storeError = error;
        return m_store.get();
    }

    ChainResult Chain(X509* cert, STACK_OF(X509) * untrusted, int purpose, int64_t at) {
        X509_STORE* s = store();
        // With an unreadable CA file, every chain is reported Untrusted with that message and
        // never actually checked.
        if (!m_storeError.empty()) return {Check::Untrusted, m_storeError};
        StoreCtx ctx(X509_STORE_CTX_new());
        // Failing to set up the context is a Fail, not Untrusted, and carries OpenSSL's reasons.
        if (!s || !ctx || X509_STORE_CTX_init(ctx.get(), s, cert, untrusted) != 1)
            return {Check::Fail, "cannot be checked: " + TakeErrors()};
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
        // Validity periods are judged at `at` instead of the clock. The depth limit makes longer
        // chains fail to verify.
        X509_VERIFY_PARAM_set_time(param, time_t(at));
        X509_VERIFY_PARAM_set_depth(param, kMaxChainDepth);
        X509_STORE_CTX_set_purpose(ctx.get(), purpose);
        if (X509_verify_cert(ctx.get()) == 1) {
            STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
            // The last certificate is the trust anchor, and the count includes the leaf. Leaf,
            // intermediate and root give "3 certificates up to" the root's subject.
            X509* root = sk_X509_value(chain, sk_X509_num(chain) - 1);
            return {Check::Pass, "trusted, " + std::to_string(sk_X509_num(chain)) + " certificates up to " +
                                     NameText(X509_get_subject_name(root))};
        }
        // Only broken signatures, undecodable keys and rejected certificates count as Fail.
        // Anything else, such as an unknown issuer or a certificate expired at `at`, counts as
        // Untrusted.
        const int error = X509_STORE_CTX_get_error(ctx.get());
        // The reason comes from the context's code, so the queue is dropped rather than taken.
        ERR_clear_error();
        const std::string reason = X509_verify_cert_error_string(error);
        switch (error) {
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        case X509_V_ERR_CERT_REJECTED:
            return {Check::Fail, reason};
        default:
            return {Check::Untrusted, reason};
        }
    }

    // Checks the timestamps in the signer info's unsigned attributes; the time
    // of the first that holds and whose chain is trusted.
    std::optional<int64_t> Timestamps(PKCS7* p7, PKCS7_SIGNER_INFO* si, size_t index) {
        auto add = [this, index](std::string name, Check::Verdict v, std::string text) {
            m_reports[index].checks.push_back({std::move(name), v, std::move(text)});
        };
        // Each stamp is checked and reported, but only the first that yields a time sets the
        // result.
        std::optional<int64_t> used;
        bool any = false;
        // The signer's signature bytes: a valid timestamp must stamp exactly these.
        const ASN1_OCTET_STRING* signature = si->enc_digest;
        for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->unauth_attr); ++i) {
            X509_ATTRIBUTE* a = sk_X509_ATTRIBUTE_value(si->unauth_attr, i);
            const ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(a);
            const bool rfc3161 = IsObject(type, kRfc3161Timestamp);
            // The older form is found by its NID, the RFC 3161 form by dotted OID.
            const bool legacy = OBJ_obj2nid(type) == NID_pkcs9_countersignature;
            if (!rfc3161 && !legacy) continue;
            // At most four values per attribute are checked. `any` is set even when they fail, so
            // the "none" note appears only when no timestamp attribute exists.
            for (int v = 0; v < X509_ATTRIBUTE_count(a) && v < 4; ++v) {
                any = true;
                ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(a, v);
                std::optional<int64_t> t;
                if (!value || value->type != V_ASN1_SEQUENCE) {
                    add("Timestamp", Check::Fail, "the timestamp is no SEQUENCE");
                } else if (rfc3161) {
                    t = Rfc3161(value->value.sequence, signature, add);
                } else {
                    t = Countersignature(value->value.sequence, signature, p7->d.sign->cert, add);
                }
                if (t && !used) used = t;
            }
        }
        if (!any) add("Timestamp", Check::Info, "none: the chain is checked at the current time");
        return used;
    }

    template <typename Add>
    std::optional<int64_t> Rfc3161(const ASN1_STRING* der, const ASN1_OCTET_STRING* signature, Add& add) {
        // The token is a PKCS#7 SignedData of its own, parsed apart from the outer signature.
        const unsigned char* p = der->data;
        Pkcs7 token(d2i_PKCS7(nullptr, &p, der->length));
        if (!token || !PKCS7_type_is_signed(token.get())) {
            add("Timestamp (RFC 3161)", Check::Fail, "the token does not parse: " + TakeErrors());
            return std::nullopt;
        }
        TstInfo info(PKCS7_to_TS_TST_INFO(token.get()));
        if (!info) {
            add("Timestamp (RFC 3161)", Check::Fail, "the token holds no TSTInfo: " + TakeErrors());
            return std::nullopt;
        }
        // A time that cannot be read does not stop the imprint and signature checks, so their
        // failures are still reported. The stamp fails at the signer check below.
        const std::optional<int64_t> when = Seconds(TS_TST_INFO_get_time(info.get()));
        const std::string whenText = when ? TimeText(*when) : std::string("an unreadable time");
        // The token stamps the signature's own bytes.
        TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
        X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
        const ASN1_OBJECT* oid = nullptr;
        X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
        // An unknown imprint algorithm leaves expected empty, which is reported as stamping other
        // bytes.
        const EVP_MD* md = EVP_get_digestbyobj(oid);
        const ASN1_OCTET_STRING* stamped = TS_MSG_IMPRINT_get_msg(imprint);
        const std::vector<uint8_t> expected =
            md ? DigestOf(md, signature->data, size_t(signature->length)) : std::vector<uint8_t>();
        if (expected.empty() || size_t(stamped->length) != expected.size() ||
            std::memcmp(stamped->data, expected.data(), expected.size()) != 0) {
            add("Timestamp (RFC 3161)", Check::Fail,
                whenText + ": it stamps other bytes than this signature");
            return std::nullopt;
        }
        ERR_clear_error();
        // No detached data is passed, because the token carries its own TSTInfo. The chain is left
        // to Chain, with the time-stamping purpose.
        if (PKCS7_verify(token.get(), nullptr, nullptr, nullptr, nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) !=
            1) {
            add("Timestamp (RFC 3161)", Check::Fail,
                whenText + ": its signature does not hold: " + TakeErrors());
            return std::nullopt;
        }
        // The returned stack is freed below, but the certificates belong to the token, so tsa
        // stays valid while the token lives.
        STACK_OF(X509)* signers = PKCS7_get0_signers(token.get(), nullptr, 0);
        // Exactly one signer is required. Zero or several leave tsa null.
        X509* tsa = signers && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
        sk_X509_free(signers);
        if (!tsa || !when) {
            add("Timestamp (RFC 3161)", Check::Fail, whenText + ": its signer or time cannot be read");
            return std::nullopt;
        }
        // The TSA chain is judged at the stamp's own time, with the token's certificates as
        // intermediates.
        const ChainResult chain = Chain(tsa, token->d.sign->cert, X509_PURPOSE_TIMESTAMP_SIGN, *when);
        add("Timestamp (RFC 3161)", chain.verdict,
            whenText + ", by " + NameText(X509_get_subject_name(tsa)) + "; its chain: " + chain.text);
        // An Untrusted or failed chain is reported, but its time is not used.
        return chain.verdict == Check::Pass ? when : std::nullopt;
    }

    template <typename Add>
    std::optional<int64_t> Countersignature(const ASN1_STRING* der, const ASN1_OCTET_STRING* signature,
                                            STACK_OF(X509) * certs, Add& add) {
        // The older form is a bare SignerInfo over the outer signature, not a full SignedData.
        const unsigned char* p = der->data;
        SignerInfo csi(d2i_PKCS7_SIGNER_INFO(nullptr, &p, der->length));
        if (!csi || !csi->issuer_and_serial || !csi->auth_attr) {
            add("Timestamp (countersignature)", Check::Fail,
                "the countersignature does not parse: " + TakeErrors());
            return std::nullopt;
        }
        std::optional<int64_t> when;
        // The time comes from the countersigner's signingTime attribute. Without it, the stamp
        // fails after its signature is checked.
        if (ASN1_TYPE* t = PKCS7_get_signed_attribute(csi.get(), NID_pkcs9_signingTime))
            if (t->type == V_ASN1_UTCTIME || t->type == V_ASN1_GENERALIZEDTIME)
                when = Seconds(t->value.utctime);
        const std::string whenText = when ? TimeText(*when) : std::string("no signing time");
        // The countersigner's certificate is looked up among the outer signature's certificates,
        // not in a token of its own.
        X509* tsa = certs ? X509_find_by_issuer_and_serial(certs, csi->issuer_and_serial->issuer,
                                                           csi->issuer_and_serial->serial)
                          : nullptr;
        const ASN1_OBJECT* mdObject = nullptr;
        X509_ALGOR_get0(&mdObject, nullptr, nullptr, csi->digest_alg);
        const EVP_MD* md = EVP_get_digestbyobj(mdObject);
        ASN1_OCTET_STRING* stamped = PKCS7_digest_from_attributes(csi->auth_attr);
        const std::vector<uint8_t> expected =
            md ? DigestOf(md, signature->data, size_t(signature->length)) : std::vector<uint8_t>();
        // A missing certificate gets its own text. An unknown digest or a missing messageDigest is
        // reported as stamping other bytes.
        if (!tsa || !md || !stamped || expected.empty() || size_t(stamped->length) != expected.size() ||
            std::memcmp(stamped->data, expected.data(), expected.size()) != 0) {
            add("Timestamp (countersignature)", Check::Fail,
                whenText + (tsa ? ": it stamps other bytes than this signature"
                                : ": its signer's certificate is not in the signature"));
            return std::nullopt;
        }
        // The signature over the authenticated attributes, DER-encoded as a SET.
        unsigned char* attributes = nullptr;
        // As stored in the SignerInfo, the attributes carry an implicit context tag, but the
        // signature was made over their SET OF encoding, so they are encoded again that way.
        const int n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(csi->auth_attr), &attributes,
                                    ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
        MdCtx ctx(EVP_MD_CTX_new());
        // Verifies with the TSA's public key and the countersigner's digest. n > 0 ensures the
        // encoding succeeded.
        const bool holds =
            n > 0 && ctx &&
            EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, X509_get0_pubkey(tsa)) == 1 &&
            EVP_DigestVerify(ctx.get(), csi->enc_digest->data, size_t(csi->enc_digest->length), attributes,
                             size_t(n)) == 1;
        // Freed on every path, whether or not the signature holds.
        OPENSSL_free(attributes);
        // A valid signature without a signing time still fails, since there is no time to check
        // the chain at.
        if (!holds || !when) {
            add("Timestamp (countersignature)", Check::Fail,
                whenText +
                    (holds ? ": it has no signing time" : ": its signature does not hold: " + TakeErrors()));
            return std::nullopt;
        }
        // X509_PURPOSE_ANY here, unlike the RFC 3161 path, which asks for the time-stamping
        // purpose.
        const ChainResult chain = Chain(tsa, certs, X509_PURPOSE_ANY, *when);
        add("Timestamp (countersignature)", chain.verdict,
            whenText + ", by " + NameText(X509_get_subject_name(tsa)) + "; its chain: " + chain.text);
        return chain.verdict == Check::Pass ? when : std::nullopt;
    }

    // The Verifier holds references: in verify it is a temporary, so the caller's objects outlive
    // it.
    const VerifyInput& m_in;
    const VerifyOptions& m_options;
    // Report 0 is the outer signature. Nested reports are appended depth first.
    std::vector<SignatureReport> m_reports;
    // Null until store() runs for the first chain check.
    Store m_store;
    std::string m_storeError;
};

// Holds no state, so the one static instance serves every caller. Each verify builds its own
// Verifier.
class Module final : public Api {
  public:
    std::unique_ptr<Hasher> newHasher(unsigned digests) override {
        return std::make_unique<MultiHasher>(digests);
    }
    std::unique_ptr<FuzzyHasher> newFuzzyHasher() override { return std::make_unique<Fuzzy>(); }
    std::vector<SignatureReport> verify(const VerifyInput& input, const VerifyOptions& options) override {
        return Verifier(input, options).run();
    }
    std::optional<SignerSummary> signer(const uint8_t* der, size_t size) override;
};

std::optional<SignerSummary> Module::signer(const uint8_t* der, size_t size) {
    // The bound keeps the size within the long that d2i_PKCS7 takes.
    if (!der || size == 0 || size > 0x7FFFFFFF) return std::nullopt;
    const unsigned char* p = der;
    Pkcs7 p7(d2i_PKCS7(nullptr, &p, long(size)));
    // Parse errors are dropped, because this call reports only nullopt, never a reason.
    ERR_clear_error();
    if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign) return std::nullopt;
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
    // Unlike verify, several signer infos are accepted here, and only the first is summarised.
    if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) < 1) return std::nullopt;
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    STACK_OF(X509)* certs = p7->d.sign->cert;
    // The signer is the certificate whose issuer and serial the signer info names.
    X509* signer = certs && info && info->issuer_and_serial
                       ? X509_find_by_issuer_and_serial(certs, info->issuer_and_serial->issuer,
                                                        info->issuer_and_serial->serial)
                       : nullptr;
    if (!signer) return std::nullopt;
    SignerSummary s;
    s.subject = NameText(X509_get_subject_name(signer));
    s.issuer = NameText(X509_get_issuer_name(signer));
    s.serial = SerialText(X509_get0_serialNumber(signer));
    s.notBefore = TimeText(X509_get0_notBefore(signer));
    s.notAfter = TimeText(X509_get0_notAfter(signer));
    X509_ALGOR* digest = nullptr;
    // The signer info's digest algorithm, shown by its long name, such as "sha256".
    PKCS7_SIGNER_INFO_get0_algs(info, nullptr, &digest, nullptr);
    if (digest) {
        const ASN1_OBJECT* obj = nullptr;
        X509_ALGOR_get0(&obj, nullptr, nullptr, digest);
        const int nid = OBJ_obj2nid(obj);
        if (nid != NID_undef) s.digest = OBJ_nid2ln(nid);
    }
    // certs cannot be null here, since a signer was found in it.
    s.certificates = sk_X509_num(certs);
    return s;
}

} // namespace

} // namespace vorlith::crypto

// extern "C" keeps the name unmangled for the loader's symbol lookup, and default visibility
// exports it from the module. A version other than kApiVersion gets null.
extern "C" __attribute__((visibility("default"))) vorlith::crypto::Api* VorlithCryptoApi(int version) {
    // Built on the first call and shared by every later call for the life of the process.
    static vorlith::crypto::Module module;
    return version == vorlith::crypto::kApiVersion ? &module : nullptr;
}
