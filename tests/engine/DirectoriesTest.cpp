// The walkers of the other data directories, the checksum and the overlay.
#include "engine/Directories.h"
#include "engine/Headers.h"
#include "support/OtherDirectoryImages.h"

#include <gtest/gtest.h>

#include <random>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Copies the bytes into an ImageBuffer; the result is whether PeFile accepted them.
bool Attach(PeFile& pe, const std::vector<uint8_t>& bytes) {
    return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
}

} // namespace

// Two images that differ only in the stored CheckSum must give the same sum, so the field itself
// is left out of the sum.
TEST(Checksum, IgnoresTheStoredValueAndCountsTheLength) {
    ImageBuilder b = DataImage();
    PeFile a, c;
    ASSERT_TRUE(Attach(a, b.optional("CheckSum", 0).build()));
    ASSERT_TRUE(Attach(c, b.optional("CheckSum", 0xFFFFFFFF).build()));
    EXPECT_EQ(ComputeChecksum(a), ComputeChecksum(c));
    // A file of zeros but "MZ", e_lfanew and the headers: the sum is small,
    // and the length is added at the end.
    std::vector<uint8_t> odd = b.build();
    odd.push_back(0x01); // an odd length pads with a zero byte
    PeFile d;
    ASSERT_TRUE(Attach(d, odd));
    // The padded word 0x0001 adds 1 to the sum, and the length grows by 1, which adds 1 more.
    EXPECT_EQ(ComputeChecksum(d), ComputeChecksum(a) + 1 + 1);
}

// The format's own definition, word by word: 16-bit words added with the
// carry folded back, the CheckSum field counted as zero, then the length.
uint32_t ReferenceChecksum(const std::vector<uint8_t>& b, uint64_t field) {
    // After each fold the sum is at most 0xFFFF. For example, 0xFFFF + 0x0002 = 0x10001, which
    // folds to 0x0001 + 1 = 0x0002. The length is added once at the end, unfolded.
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) {
        // Words are little-endian; a final odd byte becomes the low byte of a word whose high byte
        // is zero.
        uint32_t word = b[i] | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0);
        // Zeroes the words that begin at the CheckSum field and two bytes after it.
        if (i >= field && i < field + 4) word = 0;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + uint32_t(b.size());
}

// Appends 0 to 69 random bytes, so both odd and even lengths are checked. The fixed seed makes
// every run use the same bytes.
TEST(Checksum, IsTheWordSumOfAnyLength) {
    std::mt19937 random(7);
    for (size_t extra = 0; extra < 70; ++extra) {
        std::vector<uint8_t> image = DataImage().build();
        for (size_t k = 0; k < extra; ++k)
            image.push_back(uint8_t(random()));
        // High bytes everywhere past the headers, so that carries happen often.
        for (size_t k = 0x400; k < image.size(); ++k)
            image[k] = uint8_t(0xF0 | random());
        PeFile pe;
        ASSERT_TRUE(Attach(pe, image));
        EXPECT_EQ(ComputeChecksum(pe), ReferenceChecksum(image, GetChecksumField(pe))) << "length " << image.size();
    }
}

// `start` is where the overlay is expected to begin, or kNowhere when there is none.
struct OverlayCase {
    const char* name;
    uint32_t certOffset, certSize;
    size_t fileSize;
    Pos start;
};

// gtest uses this to print a case by its name.
void PrintTo(const OverlayCase& c, std::ostream* os) {
    *os << c.name;
}

class OverlayTest : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayTest, StartsPastSectionsAndCertificates) {
    const OverlayCase& c = GetParam();
    // The file is padded with 0x5A bytes to fileSize. Together, the None and Appended cases show
    // that this image's sections end at 0x2400.
    std::vector<uint8_t> image = DataImage().setDirectory(kDirSecurity, c.certOffset, c.certSize).build();
    image.resize(c.fileSize, 0x5A);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, image));
    EXPECT_EQ(GetOverlayStart(pe), c.start);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlayTest,
                         ::testing::Values(OverlayCase{"None", 0, 0, 0x2400, kNowhere},
                                           OverlayCase{"Appended", 0, 0, 0x2410, Pos(0x2400)},
                                           OverlayCase{"OnlyCertificates", 0x2400, 0x10, 0x2410, kNowhere},
                                           OverlayCase{"PastCertificates", 0x2400, 0x10, 0x2420, Pos(0x2410)},
                                           // A table inside a section's data is no boundary.
                                           OverlayCase{"CertificatesInside", 0x800, 0x10, 0x2420,
                                                       Pos(0x2400)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each block gets one entry, 0x3000 | k: type 3 in the top four bits and page offset k in the low
// twelve. Its page RVA is 0x1000 * k, so the last block reads back as page 0x1000 * 499.
TEST(Relocations, ManyBlocksAreIndexedInOrder) {
    std::vector<RelocBlockPlan> blocks;
    for (uint32_t k = 0; k < 500; ++k)
        blocks.push_back({0x1000 * k, {uint16_t(0x3000 | k)}});
    PeFile pe;
    ASSERT_TRUE(Attach(pe, BuildRelocations(blocks)));
    const std::vector<Pos> index = IndexRelocationBlocks(pe);
    ASSERT_EQ(index.size(), 500u);
    RelocationBlock b;
    ASSERT_TRUE(ReadRelocationBlock(pe, index[499], b));
    EXPECT_EQ(b.pageRva, 0x1000u * 499);
    EXPECT_EQ(b.entryCount, 1u);
    EXPECT_EQ(b.damage, 0);
    EXPECT_STREQ(RelocationTypeName(3), "HIGHLOW");
    EXPECT_STREQ(RelocationTypeName(10), "DIR64");
    // DIR64 patches eight bytes.
    EXPECT_EQ(RelocationWidth(10), 8u);
}

// An e_lfanew of 0x100 leaves room for the Rich header, which starts at 0x80.
TEST(RichHeader, KeyAndChecksumAsTheLinkerWritesThem) {
    std::vector<uint8_t> image = DataImage().setLfanew(0x100).build();
    AddRichHeader(image, {{0x00FD7809, 4}, {0x01037809, 12}});
    PeFile pe;
    ASSERT_TRUE(Attach(pe, image));
    auto rich = FindRichHeader(pe);
    ASSERT_TRUE(rich);
    EXPECT_EQ(rich->start, 0x80u);
    EXPECT_EQ(rich->entryCount, 2u);
    EXPECT_EQ(rich->computedChecksum, rich->key);
    uint32_t id = 0, count = 0;
    ASSERT_TRUE(ReadRichEntry(pe, *rich, 1, id, count));
    EXPECT_EQ(id, 0x01037809u);
    EXPECT_EQ(count, 12u);
    // With two entries, index 2 is out of range, so the read fails.
    EXPECT_FALSE(ReadRichEntry(pe, *rich, 2, id, count));
}

// The 40-byte TLS directory is the PE32+ layout; the value at offset 24 is AddressOfCallBacks. Two
// callbacks are written at +0x40 and +0x48. The count is 2 and `terminated` is set, so the list
// ended at a zero entry rather than at the section's end.
TEST(TlsCallbacks, EndAtZeroOrAtTheEndOfTheirSection) {
    ImageBuilder b = DataImage(true, 0x100);
    b.setDirectory(kDirTls, kDataRva, 40);
    b.writeU64AtRva(kDataRva + 24, 0x140001040ull);
    b.writeU64AtRva(kDataRva + 0x40, 0x140001000ull);
    b.writeU64AtRva(kDataRva + 0x48, 0x140001008ull);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    const Pos array = GetTlsCallbackArray(pe);
    ASSERT_NE(array, kNowhere);
    bool terminated = false;
    EXPECT_EQ(CountTlsCallbacks(pe, array, &terminated), 2u);
    EXPECT_TRUE(terminated);
}
