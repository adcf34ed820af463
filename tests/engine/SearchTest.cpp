/*
 * Checks the byte and UTF-16 searches and the range-bounded pattern search, first against table
 * cases and then against plain reference loops on random data. The reference loops try every start
 * position in order and compare each unit through the same fold table the fast paths receive, so
 * any disagreement comes from the fast path. The random rounds use fixed seeds, so a failing round
 * number repeats. Their small alphabets make matches and near misses frequent.
 */
#include "engine/Search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace vorlith;

namespace {

// The rule the fast paths must agree with: every start position in order,
// every unit compared through the fold table.
size_t NaiveBytes(const std::vector<uint8_t>& d, const std::vector<uint8_t>& p, const uint8_t* fold) {
    if (p.size() > d.size()) return kNoMatch;
    // The bound i + p.size() <= d.size() keeps every compared byte inside the data. An empty
    // pattern passes the while loop at once and matches at i = 0.
    for (size_t i = 0; i + p.size() <= d.size(); ++i) {
        size_t k = 0;
        // With a null table the bytes compare exactly. Otherwise both sides go through the table,
        // so 'A' and 'a' meet on one value.
        while (k < p.size() && (fold ? fold[d[i + k]] == fold[p[k]] : d[i + k] == p[k]))
            ++k;
        if (k == p.size()) return i;
    }
    return kNoMatch;
}

// Steps through the data two bytes at a time from even offsets only and reads each unit
// little-endian. This is the rule FindUtf16 must reproduce.
size_t NaiveUtf16(const std::vector<uint8_t>& d, const std::u16string& p, bool ignoreCase) {
    // Folds only the low byte through the Latin-1 table and ORs the high byte back unchanged.
    auto fold = [&](uint16_t u) { return ignoreCase ? Latin1FoldTable()[u & 0xFF] | (u & 0xFF00) : u; };
    // The whole pattern must fit in the data, so a trailing odd byte never starts a unit.
    for (size_t i = 0; i + 2 * p.size() <= d.size(); i += 2) {
        size_t k = 0;
        while (k < p.size() && fold(d[i + 2 * k] | (d[i + 2 * k + 1] << 8)) == fold(p[k]))
            ++k;
        if (k == p.size()) return i;
    }
    return kNoMatch;
}

// A fold table for UTF-16 that folds Latin-1 letters only, like NaiveUtf16.
const uint16_t* Latin1Fold16() {
    // Built once on first use with 65536 entries, so any unit can index it: the Latin-1 table
    // below 0x100 and identity above.
    static std::vector<uint16_t> t = [] {
        std::vector<uint16_t> v(0x10000);
        for (uint32_t u = 0; u < 0x10000; ++u)
            v[u] = static_cast<uint16_t>(u < 0x100 ? Latin1FoldTable()[u] : u);
        return v;
    }();
    return t.data();
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Lays each unit out as its low byte and then its high byte, the little-endian order the searches
// read.
std::vector<uint8_t> Utf16Bytes(const std::u16string& s) {
    std::vector<uint8_t> v;
    for (char16_t c : s) {
        v.push_back(static_cast<uint8_t>(c & 0xFF));
        v.push_back(static_cast<uint8_t>(c >> 8));
    }
    return v;
}

} // namespace

// '@' and '[' sit just before and after 'A'..'Z' and must not shift. The Latin-1 capitals map to
// their small forms.
TEST(Latin1Fold, FoldsLettersOnly) {
    const uint8_t* f = Latin1FoldTable();
    EXPECT_EQ(f[uint8_t('A')], 'a');
    EXPECT_EQ(f[uint8_t('z')], 'z');
    EXPECT_EQ(f[uint8_t('@')], '@');
    EXPECT_EQ(f[uint8_t('[')], '[');
    EXPECT_EQ(f[0xC0], 0xE0); // A grave
    EXPECT_EQ(f[0xDE], 0xFE); // thorn
    EXPECT_EQ(f[0xD7], 0xD7); // multiplication sign has no small form
    EXPECT_EQ(f[0xDF], 0xDF);
}

struct ByteCase {
    const char* name;
    std::string data;
    std::string pattern;
    bool ignoreCase;
    size_t expected;
};

class ByteSearch : public ::testing::TestWithParam<ByteCase> {};

TEST_P(ByteSearch, FindsFirstMatch) {
    const ByteCase& c = GetParam();
    auto d = Bytes(c.data), p = Bytes(c.pattern);
    size_t got = c.ignoreCase ? FindBytesFolded(d.data(), d.size(), p.data(), p.size(), Latin1FoldTable())
                              : FindBytes(d.data(), d.size(), p.data(), p.size());
    EXPECT_EQ(got, c.expected);
}

// Each case's name becomes its test-name suffix. "overlapping" first fails at offset 0 on the
// third byte and matches at 1. "nulBytes" uses the length constructor so the embedded zero bytes
// are kept. An empty pattern matches at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ByteSearch,
    ::testing::Values(ByteCase{"exact", "xxMZxx", "MZ", false, 2},
                      ByteCase{"caseMatters", "xxmzxx", "MZ", false, kNoMatch},
                      ByteCase{"ignoreCase", "xxmZxx", "Mz", true, 2},
                      ByteCase{"latin1Accent", "ab\xE9\xC9z", "\xC9\xE9", true, 2},
                      ByteCase{"patternLongerThanData", "abc", "abcd", false, kNoMatch},
                      ByteCase{"patternLongerThanDataFolded", "abc", "abcd", true, kNoMatch},
                      ByteCase{"emptyPatternAtStart", "abc", "", true, 0},
                      ByteCase{"matchAtVeryEnd", std::string(100, 'q') + "END", "end", true, 100},
                      ByteCase{"overlapping", "aaab", "aab", true, 1},
                      ByteCase{"singleByte", std::string(40, 'x') + "Y", "y", true, 40},
                      ByteCase{"nulBytes", std::string("\0\0\x01\0", 4), std::string("\x01\0", 2), true, 2}),
    [](const auto& info) { return info.param.name; });

// The block filter must give the same answer as the plain rule wherever the
// match lies relative to the 16-byte blocks, including the tail.
TEST(ByteSearch, AgreesWithPlainRuleOnRandomData) {
    // Seed 7 makes every round reproducible; the failing round is printed with the assertion.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        // Lengths 0 to 199 place matches before, across and after 16-byte block edges, and also
        // try empty data.
        std::vector<uint8_t> d(rng() % 200);
        for (auto& b : d)
            b = "aAbB\xE9\xC9"[rng() % 6];
        // Pattern lengths run from 1 to 5, never empty.
        std::vector<uint8_t> p(1 + rng() % 5);
        for (auto& b : p)
            b = "aAbB\xE9\xC9"[rng() % 6];
        ASSERT_EQ(FindBytesFolded(d.data(), d.size(), p.data(), p.size(), Latin1FoldTable()),
                  NaiveBytes(d, p, Latin1FoldTable()))
            << round;
        // The same data also checks the unfolded path against the naive loop with no table.
        ASSERT_EQ(FindBytes(d.data(), d.size(), p.data(), p.size()), NaiveBytes(d, p, nullptr)) << round;
    }
}

TEST(Utf16Search, OnlyAtEvenDistance) {
    // "AB" in UTF-16 at odd offset 1 only: no match; then again at offset 6.
    std::vector<uint8_t> d = {0x00, 'A', 0x00, 'B', 0x00, 0x00, 'A', 0x00, 'B', 0x00};
    std::u16string p = u"AB";
    // From the start, "AB" at offset 1 is skipped because the offset is odd, and the copy at 6 is
    // found.
    EXPECT_EQ(FindUtf16(d.data(), d.size(), reinterpret_cast<const uint16_t*>(p.data()), 2, nullptr), 6u);
    // Starting one byte later makes the first copy even, so the same bytes now match at 0.
    EXPECT_EQ(FindUtf16(d.data() + 1, d.size() - 1, reinterpret_cast<const uint16_t*>(p.data()), 2, nullptr),
              0u);
}

TEST(Utf16Search, IgnoresCaseThroughFoldTable) {
    auto d = Utf16Bytes(u"xxhello WORLD");
    std::u16string p = u"World";
    auto* pu = reinterpret_cast<const uint16_t*>(p.data());
    // "xxhello " is 8 units, so "WORLD" begins at 8 × 2 = 16 bytes.
    EXPECT_EQ(FindUtf16(d.data(), d.size(), pu, p.size(), Latin1Fold16()), 16u);
    // Without a table, case matters and "World" never equals "WORLD".
    EXPECT_EQ(FindUtf16(d.data(), d.size(), pu, p.size(), nullptr), kNoMatch);
}

TEST(Utf16Search, AgreesWithPlainRuleOnRandomData) {
    std::mt19937 rng(11);
    // ASCII letters, two Latin-1 letters and one unit above 0xFF, so the high byte takes part in
    // the comparison.
    const char16_t alphabet[] = u"aAbB\u00e9\u00c9\u0100";
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> d(rng() % 200);
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : "aAbB"[rng() % 4]);
        std::u16string p;
        for (int k = 0, n = 1 + rng() % 4; k < n; ++k)
            p += alphabet[rng() % 7];
        // Put the pattern somewhere, sometimes at an odd offset.
        if (d.size() > 2 * p.size() && rng() % 2) {
            // at may be odd. Then the planted copy must be ignored unless an even-offset match
            // exists elsewhere.
            size_t at = rng() % (d.size() - 2 * p.size());
            auto pb = Utf16Bytes(p);
            std::copy(pb.begin(), pb.end(), d.begin() + at);
        }
        auto* pu = reinterpret_cast<const uint16_t*>(p.data());
        // Both the exact and the folded path are compared on the same data.
        for (bool ignoreCase : {false, true})
            ASSERT_EQ(FindUtf16(d.data(), d.size(), pu, p.size(), ignoreCase ? Latin1Fold16() : nullptr),
                      NaiveUtf16(d, p, ignoreCase))
                << round;
    }
}

TEST(FindPattern, StaysInsideRangeAndBuffer) {
    // 0x200 bytes: "MZ" at 0, e_lfanew at 0x3C pointing to "PE" at 0x80, and "QQ" in the last two
    // bytes.
    std::vector<uint8_t> img(0x200, 0);
    img[0] = 'M';
    img[1] = 'Z';
    img[0x80] = 'P';
    img[0x81] = 'E';
    img[0x3C] = 0x80;
    img[0x1FE] = 'Q';
    img[0x1FF] = 'Q';
    PeFile pe;
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(img.data(), img.size())));
    SearchPattern p;
    p.bytes = {'M', 'Z'};
    EXPECT_EQ(FindPattern(pe, 0, 0x200, p), Pos(0));
    // A range starting at 1 cannot contain the match at 0.
    EXPECT_EQ(FindPattern(pe, 1, 0x200, p), std::nullopt);
    p.bytes = {'Q', 'Q'};
    EXPECT_EQ(FindPattern(pe, 0, 0x1FF, p), std::nullopt);    // the match crosses the range's end
    EXPECT_EQ(FindPattern(pe, 0, 0xFFFFFFFF, p), Pos(0x1FE)); // the end is cut to the buffer
    // A start past the end of the 0x200-byte buffer finds nothing.
    EXPECT_EQ(FindPattern(pe, 0x201, 0xFFFFFFFF, p), std::nullopt);
    p.bytes = {'q', 'q'};
    p.fold8 = Latin1FoldTable();
    // With fold8 set, "qq" matches "QQ" at 0x1FE, which lies inside 0x100..0x200.
    EXPECT_EQ(FindPattern(pe, 0x100, 0x200, p), Pos(0x1FE));
}
