// The text rules of value entry: hex checks, 64-bit parsing, the number-entry
// rule of typed numbers, value names and formatting.
#include "kit/ValueEntry.h"

#include <gtest/gtest.h>

using namespace vorlith;

namespace {

// Only 0-9, a-f and A-F count. Any prefix, sign, space or suffix makes the text not hex, while the
// empty string counts as hex.
TEST(ValueEntry, IsHexText) {
    struct {
        const char* text;
        bool hex;
    } cases[] = {{"", true},      {"0", true},   {"09afAF", true}, {"1f", true},
                 {"0x10", false}, {"-1", false}, {"5 d", false},   {" 5", false},
                 {"g", false},    {"+1", false}, {"12h", false},   {"FFFFFFFFFFFFFFFF", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsHexText(QString::fromLatin1(c.text)), c.hex) << c.text;
    EXPECT_FALSE(IsHexText(QString::fromUtf8("１"))); // a full-width digit is not hex
}

TEST(ValueEntry, ParseHex64) {
    struct {
        const char* text;
        quint64 value;
    } cases[] = {{"", 0},
                 {"1", 1},
                 {"ffffffffffffffff", 0xFFFFFFFFFFFFFFFFull},
                 {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
                 {"140000000", 0x140000000ull},
                 {"100000000", 0x100000000ull},
                 {"123456789ABCDEF0", 0x123456789ABCDEF0ull},
                 {"00000000FFFFFFFF", 0xFFFFFFFFull}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseHex64(QString::fromLatin1(c.text)), c.value) << c.text;
}

struct EntryCase {
    const char* text;
    quint32 value;
};

class ParseNumberEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ParseNumberEntryTest, Table) {
    EXPECT_EQ(ParseNumberEntry(QString::fromLatin1(GetParam().text)), GetParam().value) << GetParam().text;
}

// Text is hex by default. A " d" suffix means decimal; "h", "x" or a 0x prefix means hex. A
// leading minus gives the two's complement and leading spaces are skipped. Results above 32 bits
// clamp to 0xFFFFFFFF. Parsing stops at the first invalid character, so "12zz" gives 0x12, "1a d"
// gives 1, and "FF D" gives 0 because F is not a decimal digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseNumberEntryTest,
    ::testing::Values(EntryCase{"", 0}, EntryCase{"123 d", 123}, EntryCase{"123 D", 123},
                      EntryCase{"7B", 0x7B}, EntryCase{"7B h", 0x7B}, EntryCase{"0x7B", 0x7B},
                      EntryCase{"0X7b", 0x7B}, EntryCase{"123", 0x123}, EntryCase{"12 q", 0x12},
                      EntryCase{"d", 0xD}, EntryCase{"1 2", 1}, EntryCase{"FF D", 0}, EntryCase{"10 h", 0x10},
                      EntryCase{"10 x", 0x10}, EntryCase{"ab", 0xAB}, EntryCase{"0x10", 0x10},
                      EntryCase{"-1", 0xFFFFFFFF}, EntryCase{"-2 d", 0xFFFFFFFE}, EntryCase{"5 d", 5},
                      EntryCase{"  42 d", 42}, EntryCase{"+10", 0x10}, EntryCase{"FFFFFFFF", 0xFFFFFFFF},
                      EntryCase{"100000000", 0xFFFFFFFF}, EntryCase{"99999999999 d", 0xFFFFFFFF},
                      EntryCase{"4294967295 d", 0xFFFFFFFF}, EntryCase{"12zz", 0x12}, EntryCase{"zz", 0},
                      EntryCase{"0x", 0}, EntryCase{"0xg", 0}, EntryCase{" ", 0}, EntryCase{"1a d", 1}));

TEST(ValueEntry, FindValueName) {
    // Lookups need an exact value match.
    EXPECT_EQ(FindValueName(MachineNames, 0x8664), QStringLiteral("AMD64 (K8)"));
    EXPECT_EQ(FindValueName(MachineNames, 0x14C), QStringLiteral("Intel 386"));
    EXPECT_EQ(FindValueName(MachineNames, 0x284), QStringLiteral("ALPHA64"));
    EXPECT_TRUE(FindValueName(MachineNames, 0).isNull());
    // All 64 bits must match, so a value whose low 32 bits match an entry still finds no name.
    EXPECT_TRUE(FindValueName(MachineNames, 0x1000000008664ull).isNull()); // all 64 bits compare
    EXPECT_EQ(FindValueName(MagicNames, 0x107), QStringLiteral("ROM"));
    EXPECT_EQ(FindValueName(SubsystemNames, 10), QStringLiteral("EFI Application"));
    // Subsystem values are decimal, so 0x10 (16) matches nothing.
    EXPECT_TRUE(FindValueName(SubsystemNames, 0x10).isNull());
    EXPECT_EQ(FindValueName(FileCharacteristicsFlags, 0x8000),
              QStringLiteral("Bytes of machine word are reversed"));
    // Flag tables return a name only for a value equal to one entry.
    EXPECT_TRUE(FindValueName(FileCharacteristicsFlags, 0x40).isNull());
    // A null table gives a null string rather than failing.
    EXPECT_TRUE(FindValueName(nullptr, 1).isNull());
}

TEST(ValueEntry, ListsInOrder) {
    // "ALPHA64" follows "MIPSFPU16", out of numeric order.
    int mipsfpu16 = -1, alpha64 = -1, count = 0;
    // Each table ends with an entry whose text is null; the walk counts up to it.
    for (const ValueDesc* v = MachineNames; v->text; ++v, ++count) {
        if (QLatin1String(v->text) == QLatin1String("MIPSFPU16")) mipsfpu16 = count;
        if (QLatin1String(v->text) == QLatin1String("ALPHA64")) alpha64 = count;
    }
    EXPECT_EQ(count, 27);
    // Table order is the declared order, not numeric order.
    EXPECT_EQ(alpha64, mipsfpu16 + 1);
    count = 0;
    for (const ValueDesc* v = FileCharacteristicsFlags; v->text; ++v)
        ++count;
    EXPECT_EQ(count, 15);
    EXPECT_EQ(FileCharacteristicsFlags[0].value, 0x0002u);
    EXPECT_EQ(FileCharacteristicsFlags[1].value, 0x2000u);
    count = 0;
    for (const ValueDesc* v = SubsystemNames; v->text; ++v)
        ++count;
    EXPECT_EQ(count, 12);
    EXPECT_EQ(DllCharacteristicsFlags[3].value, 0x8000u);
    // DllCharacteristicsFlags holds four entries before its terminator.
    EXPECT_EQ(DllCharacteristicsFlags[4].text, nullptr);
}

TEST(ValueEntry, FormatValue) {
    // The width is in bytes, giving two uppercase digits per byte with zero padding.
    EXPECT_EQ(FormatValue(0xE, 1), QStringLiteral("0E"));
    EXPECT_EQ(FormatValue(0x5A4D, 2), QStringLiteral("5A4D"));
    EXPECT_EQ(FormatValue(0xE8, 4), QStringLiteral("000000E8"));
    EXPECT_EQ(FormatValue(0x140000000ull, 8), QStringLiteral("0000000140000000"));
    EXPECT_EQ(FormatValue(0xFFFFFFFFFFFFFFFFull, 8), QStringLiteral("FFFFFFFFFFFFFFFF"));
    // A value wider than the width is printed in full: 0xabcdef at width 4 gives "00ABCDEF".
    EXPECT_EQ(FormatValue(0xabcdef, 4), QStringLiteral("00ABCDEF"));
}

} // namespace
