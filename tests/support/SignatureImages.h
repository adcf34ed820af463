// Signed-looking images for hostile tests: certificate tables of broken
// sizes, and Authenticode PKCS#7 blobs written field by field in DER whose
// certificates name each other in a loop or in a chain of a thousand. The
// signatures hold no real keys: what is checked is that every shape ends in
// a verdict with a reason. Standard C++ only, written from the formats.
#pragma once

#include "support/ImageBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorlith::test::der {

using Bytes = std::vector<uint8_t>;

inline Bytes Tlv(uint8_t tag, const Bytes& value) {
    Bytes out{tag};
    const size_t n = value.size();
    if (n < 0x80) {
        out.push_back(uint8_t(n));
    } else {
        Bytes len;
        for (size_t v = n; v; v >>= 8)
            len.insert(len.begin(), uint8_t(v));
        out.push_back(uint8_t(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Seq(std::initializer_list<Bytes> parts) {
    return Tlv(0x30, Cat(parts));
}
inline Bytes Set(std::initializer_list<Bytes> parts) {
    return Tlv(0x31, Cat(parts));
}

inline Bytes Oid(const std::string& dotted) {
    std::vector<uint64_t> arcs;
    uint64_t v = 0;
    for (char c : dotted + ".") {
        if (c == '.') {
            arcs.push_back(v);
            v = 0;
        } else {
            v = v * 10 + uint64_t(c - '0');
        }
    }
    Bytes body{uint8_t(arcs[0] * 40 + arcs[1])};
    for (size_t i = 2; i < arcs.size(); ++i) {
        Bytes arc{uint8_t(arcs[i] & 0x7F)};
        for (uint64_t a = arcs[i] >> 7; a; a >>= 7)
            arc.insert(arc.begin(), uint8_t(0x80 | (a & 0x7F)));
        body.insert(body.end(), arc.begin(), arc.end());
    }
    return Tlv(0x06, body);
}

inline Bytes Integer(uint32_t v) {
    Bytes b;
    do {
        b.insert(b.begin(), uint8_t(v));
        v >>= 8;
    } while (v);
    if (b[0] & 0x80) b.insert(b.begin(), 0);
    return Tlv(0x02, b);
}

inline Bytes Name(const std::string& cn) {
    return Seq({Set({Seq({Oid("2.5.4.3"), Tlv(0x0C, Bytes(cn.begin(), cn.end()))})})});
}

inline Bytes Algorithm(const std::string& oid) {
    return Seq({Oid(oid), Tlv(0x05, {})});
}

// A certificate of `subject` issued by `issuer`, valid 2020 to 2119, with a
// public key of an algorithm nobody knows and a signature of zeros.
inline Bytes Certificate(const std::string& subject, const std::string& issuer, uint32_t serial) {
    const std::string from = "200101000000Z", to = "21191231000000Z";
    const Bytes tbs =
        Seq({Tlv(0xA0, Integer(2)), Integer(serial), Algorithm("1.2.840.113549.1.1.11"), Name(issuer),
             Seq({Tlv(0x17, Bytes(from.begin(), from.end())), Tlv(0x18, Bytes(to.begin(), to.end()))}),
             Name(subject), Seq({Algorithm("1.2.3.4.5"), Tlv(0x03, Bytes(33, 0))})});
    return Seq({tbs, Algorithm("1.2.840.113549.1.1.11"), Tlv(0x03, Bytes(65, 0))});
}

// An Authenticode SignedData: SpcIndirectData with a SHA-256 digest of zeros,
// the certificates given, and one signer info naming the first of them.
inline Bytes SignedData(const std::vector<Bytes>& certificates, const std::string& signerIssuer) {
    const Bytes indirect = Seq({Seq({Oid("1.3.6.1.4.1.311.2.1.15"), Seq({})}),
                                Seq({Algorithm("2.16.840.1.101.3.4.2.1"), Tlv(0x04, Bytes(32, 0))})});
    Bytes certs;
    for (const Bytes& c : certificates)
        certs.insert(certs.end(), c.begin(), c.end());
    const Bytes signer =
        Seq({Integer(1), Seq({Name(signerIssuer), Integer(1)}), Algorithm("2.16.840.1.101.3.4.2.1"),
             Algorithm("1.2.840.113549.1.1.1"), Tlv(0x04, Bytes(64, 0))});
    const Bytes signedData =
        Seq({Integer(1), Set({Algorithm("2.16.840.1.101.3.4.2.1")}),
             Seq({Oid("1.3.6.1.4.1.311.2.1.4"), Tlv(0xA0, indirect)}), Tlv(0xA0, certs), Set({signer})});
    return Seq({Oid("1.2.840.113549.1.7.2"), Tlv(0xA0, signedData)});
}

} // namespace vorlith::test::der

namespace vorlith::test::signed_images {

// hello-sized image: .text at 0x400, and `table` as the certificate table at
// 0x600 with the directory size `size` (its own length unless given).
inline std::vector<uint8_t> WithTable(const std::vector<uint8_t>& table, int64_t size = -1) {
    ImageBuilder b;
    b.addSection(".text", 0x1000, 0x200, 0x400, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xC3));
    b.optional("SizeOfImage", 0x2000);
    b.setDirectory(4, 0x600, uint32_t(size < 0 ? int64_t(table.size()) : size));
    std::vector<uint8_t> image = b.build();
    image.resize(0x600);
    image.insert(image.end(), table.begin(), table.end());
    return image;
}

// One WIN_CERTIFICATE (revision 2.0, PKCS_SIGNED_DATA) around `der`, padded to 8.
inline std::vector<uint8_t> WinCertificate(const der::Bytes& pkcs7) {
    std::vector<uint8_t> entry(8);
    const uint32_t length = uint32_t(8 + pkcs7.size());
    WriteU32At(entry, 0, length);
    WriteU16At(entry, 4, 0x200);
    WriteU16At(entry, 6, 2);
    entry.insert(entry.end(), pkcs7.begin(), pkcs7.end());
    entry.resize((entry.size() + 7) & ~size_t(7), 0);
    return entry;
}

inline std::vector<uint8_t> EmptyTable() {
    return WithTable({}, 0);
}
inline std::vector<uint8_t> SevenByteTable() {
    return WithTable({7, 0, 0, 0, 0, 2, 2});
}
inline std::vector<uint8_t> TablePastTheEnd() {
    return WithTable(WinCertificate(der::Bytes(40, 0x30)), 0x10000);
}
inline std::vector<uint8_t> UnparsablePkcs7() {
    return WithTable(WinCertificate(der::Bytes{0x30, 0x82, 0x7F, 0xFF, 0x06, 0x09, 0x2A}));
}
// Two certificates that issue each other.
inline std::vector<uint8_t> ChainLoop() {
    return WithTable(WinCertificate(der::SignedData(
        {der::Certificate("Loop A", "Loop B", 1), der::Certificate("Loop B", "Loop A", 1)}, "Loop B")));
}
// A signer certificate and 1,000 issuers above it, each issued by the next.
inline std::vector<uint8_t> ChainOfAThousand() {
    std::vector<der::Bytes> certs;
    for (int i = 0; i <= 1000; ++i)
        certs.push_back(der::Certificate("CA " + std::to_string(i), "CA " + std::to_string(i + 1), 1));
    return WithTable(WinCertificate(der::SignedData(certs, "CA 1")));
}

} // namespace vorlith::test::signed_images
