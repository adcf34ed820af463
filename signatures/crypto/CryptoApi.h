// The interface of the crypto module: digests, fuzzy hashes and Authenticode
// verification. The module (libvorlith-crypto.so) is the only code linked
// against OpenSSL's libcrypto and libfuzzy; the programs load it when they
// first need it (signatures/Crypto.h), so that starting them costs none of
// those libraries' relocations. Standard C++ only, so that both sides agree
// on it without sharing more than this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlith::crypto {

// Bumped whenever this header changes: a module of another version is not used.
constexpr int kApiVersion = 1;

enum Digest : unsigned { kMd5 = 1, kSha1 = 2, kSha256 = 4 };

// Several digests of one stream of bytes, fed once.
class Hasher {
  public:
    virtual ~Hasher() = default;
    virtual void update(const uint8_t* data, size_t size) = 0;
    // Ends the stream; lower-case hexadecimal of each digest asked for.
    virtual void finish() = 0;
    virtual std::string hex(Digest d) const = 0;
};

// ssdeep's context-triggered piecewise hash of one stream.
class FuzzyHasher {
  public:
    virtual ~FuzzyHasher() = default;
    virtual void update(const uint8_t* data, size_t size) = 0;
    // Empty when the library failed.
    virtual std::string digest() = 0;
};

struct Range {
    uint64_t pos, size;
};

// One check of a signature and its verdict.
struct Check {
    enum Verdict { Pass, Fail, Untrusted, Info };
    std::string name;
    Verdict verdict = Info;
    std::string text;
};

// One signature: the outer one or one nested in it.
struct SignatureReport {
    std::string title; // "Signature 1", "Signature 1, nested 1"
    std::vector<Check> checks;
};

struct VerifyOptions {
    // PEM file of the trusted certificates; empty for the system's store.
    std::string caFile;
    // The time a chain is checked at when there is no timestamp (seconds
    // since 1970); nullopt for now.
    std::optional<int64_t> time;
};

struct VerifyInput {
    const uint8_t* der = nullptr; // the PKCS#7 SignedData of one WIN_CERTIFICATE
    size_t derSize = 0;
    const uint8_t* image = nullptr; // the whole file
    std::vector<Range> signedRanges;
};

// What the Security Directory page has always shown of a signer.
struct SignerSummary {
    std::string subject, issuer, serial, notBefore, notAfter, digest;
    int certificates = 0;
};

class Api {
  public:
    virtual ~Api() = default;
    virtual std::unique_ptr<Hasher> newHasher(unsigned digests) = 0;
    virtual std::unique_ptr<FuzzyHasher> newFuzzyHasher() = 0;
    // The signature, then each signature nested in it, each with its checks.
    virtual std::vector<SignatureReport> verify(const VerifyInput& input, const VerifyOptions& options) = 0;
    // nullopt when the bytes are no PKCS#7 SignedData with a signer certificate.
    virtual std::optional<SignerSummary> signer(const uint8_t* der, size_t size) = 0;
};

} // namespace vorlith::crypto

// The module's one entry point: its Api, or null when `version` is not the
// one it was built with.
extern "C" vorlith::crypto::Api* VorlithCryptoApi(int version);
