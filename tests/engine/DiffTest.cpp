// Byte comparison of two images and the naming of changed ranges.
#include "engine/Diff.h"
#include "engine/Headers.h"
#include "support/SectionImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vorlith;

namespace {

// One case for CompareBytes and CompareFiles. maxRanges caps how many ranges are listed.
// `expected` holds the ranges the compare must list, in order. `more` is how many further ranges
// were found but not listed: in BeyondTheMaximumCounted, four changes with a cap of 2 give two
// ranges and more = 2.
struct CompareCase {
    std::string name;
    uint64_t sizeA, sizeB;
    std::vector<uint64_t> changed; // offsets flipped in B
    size_t maxRanges;
    std::vector<DiffRange> expected;
    uint64_t more;
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const CompareCase& c) {
    return os << c.name;
}

class CompareBytesTest : public ::testing::TestWithParam<CompareCase> {};

// Each case is compared twice: once in memory and once from files written to a temporary folder.
// Both runs must give the same ranges, the same overflow count, and the true sizes.
TEST_P(CompareBytesTest, FindsTheRanges) {
    const CompareCase& c = GetParam();
    // A and B are filled with the same pattern (i * 7, truncated to a byte), so they agree over
    // their common length except at the flipped offsets.
    std::vector<uint8_t> a(c.sizeA), b(c.sizeB);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = uint8_t(i * 7);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i * 7);
    // XOR with 0xFF always changes the byte, so each listed offset is a real difference.
    for (uint64_t at : c.changed)
        b[at] ^= 0xFF;
    const ByteDiff d = CompareBytes(a.data(), a.size(), b.data(), b.size(), c.maxRanges);
    ASSERT_EQ(d.ranges.size(), c.expected.size());
    for (size_t i = 0; i < d.ranges.size(); ++i) {
        EXPECT_EQ(d.ranges[i].at, c.expected[i].at) << i;
        EXPECT_EQ(d.ranges[i].length, c.expected[i].length) << i;
    }
    EXPECT_EQ(d.moreRanges, c.more);

    // The same read from two files.
    char dir[] = "/tmp/vorlith-diff-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, which is why `dir` is a writable array and
    // not a literal pointer.
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string pa = std::string(dir) + "/a", pb = std::string(dir) + "/b";
    for (const auto& [path, bytes] : {std::pair{pa, &a}, std::pair{pb, &b}}) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An empty image still gets a file, just one of zero length.
        if (!bytes->empty()) std::fwrite(bytes->data(), 1, bytes->size(), f);
        std::fclose(f);
    }
    ByteDiff fromFiles;
    uint64_t sizeA = 0, sizeB = 0;
    // CompareFiles returns the two file sizes through its last two parameters; they must match the
    // sizes written.
    EXPECT_TRUE(CompareFiles(pa, pb, c.maxRanges, fromFiles, sizeA, sizeB));
    EXPECT_EQ(sizeA, c.sizeA);
    EXPECT_EQ(sizeB, c.sizeB);
    ASSERT_EQ(fromFiles.ranges.size(), d.ranges.size());
    for (size_t i = 0; i < d.ranges.size(); ++i)
        EXPECT_TRUE(fromFiles.ranges[i].at == d.ranges[i].at &&
                    fromFiles.ranges[i].length == d.ranges[i].length);
    EXPECT_EQ(fromFiles.moreRanges, d.moreRanges);
    // A path that does not exist makes CompareFiles fail.
    EXPECT_FALSE(CompareFiles(pa, std::string(dir) + "/none", 10, fromFiles, sizeA, sizeB));
    EXPECT_FALSE(CompareFiles(pa, dir, 10, fromFiles, sizeA, sizeB)) << "a folder is no file";
    // The files are removed first because rmdir only removes an empty folder.
    std::remove(pa.c_str());
    std::remove(pb.c_str());
    ::rmdir(dir);
}

// NearOnesJoin and FarOnesSplit bound the merging rule: changes at 10 and 17 (six equal bytes
// between) join into {10, 8}, while 10 and 19 (eight equal bytes between) stay apart. The boundary
// cases put two adjacent changes on either side of offset 65536 and of offset 1048576, and each
// pair must still come out as one range. OnlyTheCommonLength shows that bytes past the shorter
// image are never reported: the change at 2000 in the 3000-byte B is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareBytesTest,
    ::testing::Values(
        CompareCase{"Equal", 200000, 200000, {}, 10, {}, 0},
        CompareCase{"OneByte", 200000, 200000, {70000}, 10, {{70000, 1}}, 0},
        CompareCase{"NearOnesJoin", 1000, 1000, {10, 17}, 10, {{10, 8}}, 0},
        CompareCase{"FarOnesSplit", 1000, 1000, {10, 19}, 10, {{10, 1}, {19, 1}}, 0},
        CompareCase{"AcrossABlockBoundary", 140000, 140000, {65535, 65536}, 10, {{65535, 2}}, 0},
        CompareCase{"AcrossAFileBlockBoundary", 3000000, 3000000, {1048575, 1048576, 2097160}, 10,
                    {{1048575, 2}, {2097160, 1}}, 0},
        CompareCase{"LastByteOfAnOddSize", 1001, 1001, {1000}, 10, {{1000, 1}}, 0},
        CompareCase{"OnlyTheCommonLength", 1000, 3000, {999, 2000}, 10, {{999, 1}}, 0},
        CompareCase{"BeyondTheMaximumCounted", 1000, 1000, {100, 200, 300, 400}, 2, {{100, 1}, {200, 1}}, 2}),
    [](const auto& info) { return info.param.name; });

// Per the naming test, this image puts .text raw data at 0x400..0x600 and .data raw data from
// 0x600.
std::vector<uint8_t> TwoSections(bool pe64) {
    sectiontest::Image im;
    im.pe64 = pe64;
    im.sections = {{".text", 0x180, 0x1000, 0x200, 0x400}, {".data", 0x200, 0x2000, 0x200, 0x600}};
    return sectiontest::Build(im);
}

// Renders each part as "structure/field@at+length", joined by " | ". A part in no known region
// shows as "?". A region without a field shows the structure name alone.
std::string Describe(const ImageMap& map, uint64_t at, uint64_t length) {
    std::string s;
    for (const RangePart& p : DescribeRange(map, at, length)) {
        if (!s.empty()) s += " | ";
        if (!p.region) {
            s += "?";
        } else {
            s += map.structureName(p.region->structure);
            if (p.field) s.append("/").append(p.field);
        }
        s.append("@").append(std::to_string(p.at)).append("+").append(std::to_string(p.length));
    }
    return s;
}

class NamingTest : public ::testing::TestWithParam<bool> {};

// Runs once for PE32 and once for PE32+.
TEST_P(NamingTest, RangesAreNamedByTheStructuresTheyTouch) {
    const bool pe64 = GetParam();
    const std::vector<uint8_t> bytes = TwoSections(pe64);
    PeFile pe;
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())));
    const ImageMap map(pe);
    const uint64_t fh = GetFileHeader(pe);
    const uint64_t opt = GetOptionalHeader(pe);
    const uint64_t table = GetSectionTable(pe);
    // A one-byte range inside NumberOfSections is reported as the whole two-byte field at fh + 2.
    EXPECT_EQ(Describe(map, fh + 2, 1), "File Header/NumberOfSections@" + std::to_string(fh + 2) + "+2");
    // Two fields touched: both given whole.
    EXPECT_EQ(Describe(map, fh + 3, 2), "File Header/NumberOfSections@" + std::to_string(fh + 2) +
                                            "+2 | File Header/TimeDateStamp@" + std::to_string(fh + 4) +
                                            "+4");
    // ImageBase is 8 bytes in PE32+, 4 in PE32, and lies elsewhere.
    const uint64_t imageBase = opt + (pe64 ? 24 : 28);
    EXPECT_EQ(Describe(map, imageBase, 1),
              "Optional Header/ImageBase@" + std::to_string(imageBase) + (pe64 ? "+8" : "+4"));
    // Section headers are 40 bytes each, so table + 48 is VirtualSize in the second header, .data.
    EXPECT_EQ(Describe(map, table + 40 + 8, 4),
              "Section Header .data/VirtualSize@" + std::to_string(table + 48) + "+4");
    // Across two section headers: every field touched, whole.
    EXPECT_EQ(Describe(map, table + 36, 7),
              "Section Header .text/Characteristics@" + std::to_string(table + 36) +
                  "+4 | Section Header .data/Name@" + std::to_string(table + 40) + "+8");
    // 0x410 is 1040, inside .text raw data, so no field is named.
    EXPECT_EQ(Describe(map, 0x410, 16), "Section .text raw data@1040+16");
    // Data running from one section into the next, then past the image's known parts.
    EXPECT_EQ(Describe(map, 0x5F0, 0x20), "Section .text raw data@1520+16 | Section .data raw data@1536+16");
    // 0x3F0 lies after the headers and before .text raw data at 0x400, so no region claims it.
    EXPECT_EQ(Describe(map, 0x3F0, 4), "?@1008+4");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, NamingTest, ::testing::Bool());

// The header claims 65535 sections, far more than the file holds.
TEST(Naming, SectionCountBeyondTheFileIsBounded) {
    sectiontest::Image im;
    im.sections = {{".text", 0x180, 0x1000, 0x200, 0x400}};
    im.numberOfSections = 0xFFFF;
    const std::vector<uint8_t> bytes = sectiontest::Build(im);
    PeFile pe;
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())));
    const ImageMap map(pe);
    // Every region must still lie inside the buffer.
    for (const ImageRegion& r : map.regions())
        EXPECT_TRUE(pe.IsInBuffer(r.at, r.length)) << map.structureName(r.structure);
    // Two regions a section header at most, whatever its fields.
    EXPECT_LT(map.regions().size(), 2u * (bytes.size() / 40) + 200);
}

} // namespace
