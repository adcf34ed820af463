// What a signature covers: the authentihash ranges, the certificate table's
// anomalies, edits that touch signed bytes, and removing the signature.
#include "engine/Authenticode.h"
#include "engine/Fingerprints.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace vorlith;
using namespace vorlith::test;

namespace {

bool Attach(PeFile& pe, const std::vector<uint8_t>& bytes) {
    return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
}

// Two sections listed out of file order, a 0x200-byte gap between them, and a
// certificate table of `table` bytes at `at` (0: none) in a file of `fileSize`.
ImageBuilder SignedImage(uint32_t at, uint32_t table, uint64_t fileSize) {
    ImageBuilder b;
    b.addSection(".data", 0x2000, 0x200, 0x800, 0x200, 0xC0000040);
    b.addSection(".text", 0x1000, 0x200, 0x400, 0x200, 0x60000020);
    if (at) b.setDirectory(4, at, table);
    b.fileSize(fileSize);
    return b;
}

bool Same(const std::vector<ByteRange>& a, const std::vector<std::pair<uint64_t, uint64_t>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].pos != b[i].first || a[i].size != b[i].second) return false;
    return true;
}

std::string Show(const std::vector<ByteRange>& ranges) {
    std::string s;
    for (const ByteRange& r : ranges)
        s.append("[").append(std::to_string(r.pos)).append(",").append(std::to_string(r.size)).append("] ");
    return s;
}

} // namespace

TEST(SignedRanges, HeadersLessTwoFieldsThenSectionsInFileOrderThenTrailingLessTheTable) {
    // Table at 0xA00..0xA80, trailing bytes 0xA80..0xB00 after it.
    ImageBuilder b = SignedImage(0xA00, 0x80, 0xB00);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    const uint64_t checksum = b.optionalHeaderOffset() + 64;
    const uint64_t entry = b.dataDirectoriesOffset() + 4 * 8;
    const SignedRanges r = GetSignedRanges(pe);
    EXPECT_TRUE(Same(r.ranges, {{0, checksum},
                                {checksum + 4, entry - checksum - 4},
                                {entry + 8, 0x400 - entry - 8},
                                {0x400, 0x200},
                                {0x800, 0x200},
                                {0xA00 + 0x80, 0x80}}))
        << Show(r.ranges);
    // 0x600..0x800 lies between the sections.
    EXPECT_EQ(r.uncovered, 0x200u);
    EXPECT_EQ(r.overlapping, 0u);
}

TEST(SignedRanges, SharedRawDataIsTakenOnce) {
    ImageBuilder b;
    b.addSection(".a", 0x1000, 0x400, 0x400, 0x400, 0x60000020);
    b.addSection(".b", 0x2000, 0x200, 0x600, 0x200, 0x60000020); // inside .a
    // Thousands of headers naming the same bytes cost no more than the file.
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    const SignedRanges r = GetSignedRanges(pe);
    const uint64_t total = std::accumulate(r.ranges.begin(), r.ranges.end(), uint64_t(0),
                                           [](uint64_t s, const ByteRange& x) { return s + x.size; });
    EXPECT_EQ(total, pe.GetSize() - 4 - 8);
    EXPECT_EQ(r.overlapping, 0x200u);
}

struct TableCase {
    const char* name;
    uint32_t at, size;
    uint64_t fileSize;
    // dwLength of the entry at `at`, when the file holds it.
    uint32_t length;
    bool unreadable;
    const char* anomaly; // a part of the one anomaly expected; null for none
};

class CertificateTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(CertificateTable, SaysWhatHidesData) {
    const TableCase& c = GetParam();
    ImageBuilder b = SignedImage(c.at, c.size, c.fileSize);
    if (c.at + 8 <= c.fileSize) b.writeU32(c.at, c.length).writeU16(c.at + 4, 0x200).writeU16(c.at + 6, 2);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    const CertificateTableCheck check = CheckCertificateTable(pe);
    EXPECT_TRUE(check.present);
    EXPECT_EQ(check.unreadable, c.unreadable);
    if (!c.anomaly) {
        EXPECT_TRUE(check.anomalies.empty()) << check.anomalies.front();
    } else {
        ASSERT_EQ(check.anomalies.size(), 1u);
        EXPECT_NE(check.anomalies[0].find(c.anomaly), std::string::npos) << check.anomalies[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CertificateTable,
    ::testing::Values(
        TableCase{"Sound", 0xA00, 0x80, 0xA80, 0x80, false, nullptr},
        TableCase{"UnpaddedLength", 0xA00, 0x80, 0xA80, 0x7B, false, nullptr},
        TableCase{"Empty", 0xA00, 0, 0xA80, 0x80, true, "empty"},
        TableCase{"SevenBytes", 0xA00, 7, 0xA07, 0, true, "too short"},
        TableCase{"PastTheEnd", 0xA00, 0x100, 0xA80, 0x100, true, "past the end of the file"},
        TableCase{"Misaligned", 0xA04, 0x80, 0xA84, 0x80, false, "8-byte boundary"},
        TableCase{"BytesAfterTheTable", 0xA00, 0x80, 0xB00, 0x80, false, "follow the certificate table"},
        TableCase{"LengthBelowEight", 0xA00, 0x80, 0xA80, 4, false, "below 8"},
        TableCase{"LengthPastTheTable", 0xA00, 0x80, 0xA80, 0x90, false, "runs past the table"},
        TableCase{"HiddenAfterTheEntry", 0xA00, 0x84, 0xA84, 0x80, false, "after its last entry"}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(SignatureEdits, OnlyEditsOfSignedBytesBreakIt) {
    ImageBuilder b = SignedImage(0xA00, 0x80, 0xA80);
    b.writeU32(0xA00, 0x80).writeU16(0xA04, 0x200).writeU16(0xA06, 2);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    const Pos checksum = GetChecksumField(pe);
    const uint8_t x = 0x5A;
    EXPECT_FALSE(EditsBreakSignature(pe));
    {
        EditStep step(pe, "CheckSum");
        ASSERT_TRUE(pe.WriteU32(checksum, 0x1234));
    }
    EXPECT_FALSE(EditsBreakSignature(pe)) << "the CheckSum field is not signed";
    {
        EditStep step(pe, "Gap");
        ASSERT_TRUE(pe.WriteBuffer(0x700, &x, 1));
    }
    EXPECT_FALSE(EditsBreakSignature(pe)) << "bytes between sections are not signed";
    {
        EditStep step(pe, "Text");
        ASSERT_TRUE(pe.WriteBuffer(0x410, &x, 1));
    }
    EXPECT_TRUE(EditsBreakSignature(pe));
    ASSERT_TRUE(pe.Undo());
    EXPECT_FALSE(EditsBreakSignature(pe));
    // Saved with the edit, then undone past the save: the file on disk has it.
    ASSERT_TRUE(pe.Redo());
    pe.SetModified(false);
    EXPECT_FALSE(EditsBreakSignature(pe));
    ASSERT_TRUE(pe.Undo());
    EXPECT_TRUE(EditsBreakSignature(pe));
    // The signature itself is covered too.
    ASSERT_TRUE(pe.Redo());
    {
        EditStep step(pe, "Signature");
        ASSERT_TRUE(pe.WriteBuffer(0xA40, &x, 1));
    }
    EXPECT_TRUE(EditsBreakSignature(pe));
    pe.SetModified(true);
    pe.SetModified(false);
    EXPECT_FALSE(EditsBreakSignature(pe));
    pe.SetModified(true); // the saved state out of reach: anything may differ
    EXPECT_TRUE(EditsBreakSignature(pe));
}

TEST(SignatureEdits, UnsignedImagesNeverBreakOne) {
    PeFile pe;
    ASSERT_TRUE(Attach(pe, SignedImage(0, 0, 0xA00).build()));
    const uint8_t x = 1;
    {
        EditStep step(pe, "Text");
        ASSERT_TRUE(pe.WriteBuffer(0x410, &x, 1));
    }
    EXPECT_FALSE(EditsBreakSignature(pe));
}

TEST(RemoveSignature, ClearsTheEntryCutsTheTableAndKeepsARightChecksum) {
    ImageBuilder b = SignedImage(0xA00, 0x80, 0xA80);
    b.writeU32(0xA00, 0x80).writeU16(0xA04, 0x200).writeU16(0xA06, 2);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    {
        EditStep step(pe, "Fix");
        ASSERT_TRUE(pe.WriteU32(GetChecksumField(pe), ComputeChecksum(pe)));
    }
    ASSERT_TRUE(RemoveSignature(pe));
    EXPECT_EQ(pe.GetSize(), 0xA00u);
    EXPECT_EQ(GetDataDirectoryRva(pe, kDirSecurity), 0u);
    uint32_t stored = 0;
    ASSERT_TRUE(pe.ReadU32(GetChecksumField(pe), stored));
    EXPECT_EQ(stored, ComputeChecksum(pe));
    EXPECT_EQ(pe.GetJournal().UndoName(), "Remove Signature");
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(pe.GetSize(), 0xA80u);
    EXPECT_EQ(GetDataDirectoryRva(pe, kDirSecurity), 0xA00u);
    // A table that does not end the file stays where it is; only its entry goes.
    PeFile inner;
    ASSERT_TRUE(Attach(inner, SignedImage(0xA00, 0x80, 0xB00).build()));
    ASSERT_TRUE(RemoveSignature(inner));
    EXPECT_EQ(inner.GetSize(), 0xB00u);
    PeFile none;
    ASSERT_TRUE(Attach(none, SignedImage(0, 0, 0xA00).build()));
    EXPECT_FALSE(RemoveSignature(none));
}

TEST(Fingerprints, OrdinalTablesNameWinsockAndAutomation) {
    EXPECT_STREQ(OrdinalImportName("ws2_32.dll", 1), "accept");
    EXPECT_STREQ(OrdinalImportName("wsock32.dll", 3), "closesocket");
    EXPECT_STREQ(OrdinalImportName("oleaut32.dll", 2), "SysAllocString");
    EXPECT_EQ(OrdinalImportName("kernel32.dll", 1), nullptr);
    EXPECT_EQ(OrdinalImportName("ws2_32.dll", 0xFFFF), nullptr);
}

TEST(Fingerprints, EntropyInBitsPerByte) {
    const struct {
        std::vector<uint8_t> bytes;
        double bits;
    } cases[] = {{{}, 0}, {std::vector<uint8_t>(1000, 7), 0}, {{1, 2, 1, 2, 1, 2, 1, 2, 1}, 0.99107606}};
    for (const auto& c : cases) {
        ByteHistogram h;
        h.add(c.bytes.data(), c.bytes.size());
        EXPECT_NEAR(h.entropy(), c.bits, 1e-6);
    }
    std::vector<uint8_t> all(256 * 3);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint8_t(i);
    ByteHistogram h;
    h.add(all.data(), 100); // in pieces: the counts add up
    h.add(all.data() + 100, all.size() - 100);
    EXPECT_DOUBLE_EQ(h.entropy(), 8.0);
}

// The certificates of a PKCS#7 blob are found by walking its DER; anything
// cut short or shaped otherwise gives none rather than bytes outside it.
TEST(Pkcs7Certificates, WalksOnlyWholeElements) {
    // ContentInfo { OID, [0] { SignedData { INTEGER, SET, SEQUENCE, [0] { cert, cert } } } }
    const std::vector<uint8_t> good = {0x30, 0x1B, 0x06, 0x01, 0x2A, 0xA0, 0x16, 0x30, 0x14, 0x02,
                                       0x01, 0x01, 0x31, 0x00, 0x30, 0x00, 0xA0, 0x0B, 0x30, 0x03,
                                       0x02, 0x01, 0x05, 0x30, 0x04, 0x04, 0x02, 0xAB, 0xCD};
    const auto certs = Pkcs7Certificates(good.data(), good.size());
    ASSERT_EQ(certs.size(), 2u);
    EXPECT_EQ(certs[0].pos, 18u);
    EXPECT_EQ(certs[0].size, 5u);
    EXPECT_EQ(certs[1].pos, 23u);
    EXPECT_EQ(certs[1].size, 6u);
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_TRUE(Pkcs7Certificates(good.data(), cut).empty()) << cut;
    std::vector<uint8_t> huge = good;
    huge[1] = 0x84; // a four-byte length that runs past the end
    EXPECT_TRUE(Pkcs7Certificates(huge.data(), huge.size()).empty());
    std::vector<uint8_t> noList = good;
    noList[16] = 0xA1; // crls instead of certificates
    EXPECT_TRUE(Pkcs7Certificates(noList.data(), noList.size()).empty());
}
