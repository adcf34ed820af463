// IL decoding: the opcode table, each operand kind, method headers and
// exception sections, and damaged bodies that must stop with a reason
// without reading past their bytes.
#include "engine/IlCode.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// The bytes in a block of their own, so that a read past them is caught by
// the sanitizers rather than landing in a neighbour.
std::vector<IlInstruction> Decode(const std::vector<uint8_t>& code, std::string* why = nullptr) {
    // At least one byte is allocated so that empty code still hands DecodeIl a real pointer.
    // DecodeIl is told the true length, which may be 0.
    std::unique_ptr<uint8_t[]> own(new uint8_t[code.size() ? code.size() : 1]);
    if (!code.empty()) std::memcpy(own.get(), code.data(), code.size());
    std::vector<IlInstruction> out;
    // DecodeIl returns an empty reason when the whole body decodes. On damage it returns the
    // reason, and out keeps the instructions decoded before it.
    const std::string reason = DecodeIl(own.get(), uint32_t(code.size()), out);
    if (why) *why = reason;
    return out;
}

} // namespace

TEST(IlOpcodes, TableCoversBothPagesAndNothingElse) {
    // ECMA-335 Partition III: one-byte codes up to 0xE0 and 0xFE 0x00..0x1E,
    // less the codes no opcode uses.
    const uint16_t unused[] = {0x24,          0x77,          0x78,          0xA6,         0xB2, 0xBB,
                               0xC1,          0xC4,          0xC5,          0xC7,         0xCF, 0xE1,
                               0xFE00 | 0x08, 0xFE00 | 0x10, 0xFE00 | 0x1B, 0xFE00 | 0x1F};
    for (uint16_t code : unused)
        EXPECT_EQ(FindIlOpcode(code), nullptr) << std::hex << code;
    // The whole range 0xA6 to 0xB2 is unused, not just its two ends listed above.
    for (uint16_t code = 0xA6; code <= 0xB2; ++code)
        EXPECT_EQ(FindIlOpcode(code), nullptr) << std::hex << code;
    EXPECT_EQ(IlOpcodes().size(), 219u);
    // Every table entry must be found again by its own code, and the lookup must return the entry
    // itself, not a copy, so pointer equality holds.
    for (const IlOpcode& op : IlOpcodes())
        EXPECT_EQ(FindIlOpcode(op.code), &op) << op.name;
    EXPECT_STREQ(FindIlOpcode(0xFE1E)->name, "readonly.");
    EXPECT_STREQ(FindIlOpcode(0xE0)->name, "conv.u");
    // 0x1FF belongs to neither the one-byte page nor the 0xFE page.
    EXPECT_EQ(FindIlOpcode(0x1FF), nullptr);
}

struct OperandCase {
    const char* name;
    std::vector<uint8_t> code;
    const char* opcode;
    uint32_t size;
    int64_t operand;
};

class IlOperandTest : public ::testing::TestWithParam<OperandCase> {};

TEST_P(IlOperandTest, DecodesOneInstruction) {
    const OperandCase& c = GetParam();
    std::string why;
    // A nop behind it shows where the next instruction begins.
    std::vector<uint8_t> code = c.code;
    // The appended nop's offset equals the size of the instruction before it.
    code.push_back(0x00);
    const auto out = Decode(code, &why);
    EXPECT_EQ(why, "");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_STREQ(out[0].opcode->name, c.opcode);
    EXPECT_EQ(out[0].size, c.size);
    EXPECT_EQ(out[0].operand, c.operand);
    EXPECT_EQ(out[1].offset, c.size);
}

// One-byte operands differ in sign: ldc.i4.s sign-extends 0xFE to -2, while ldloc.s and unaligned.
// read 0xFF as 255. Two-byte opcodes count both bytes in the size, so ldloc is 2 + 2 = 4. The
// float operands keep their raw bit patterns. Branch targets are absolute: br.s with displacement
// 0 ends at 2, so its target is 2, and leave reaches 5 the same way.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IlOperandTest,
    ::testing::Values(
        OperandCase{"None", {0x2A}, "ret", 1, 0}, OperandCase{"ShortVar", {0x11, 0xFF}, "ldloc.s", 2, 255},
        OperandCase{"Var", {0xFE, 0x0C, 0x34, 0x12}, "ldloc", 4, 0x1234},
        OperandCase{"ShortISigned", {0x1F, 0xFE}, "ldc.i4.s", 2, -2},
        OperandCase{"ShortIUnaligned", {0xFE, 0x12, 0xFF}, "unaligned.", 3, 255},
        OperandCase{"I", {0x20, 0xFF, 0xFF, 0xFF, 0x7F}, "ldc.i4", 5, 0x7FFFFFFF},
        OperandCase{"I8", {0x21, 1, 0, 0, 0, 0, 0, 0, 0x80}, "ldc.i8", 9, int64_t(0x8000000000000001ull)},
        OperandCase{"ShortR", {0x22, 0x00, 0x00, 0xC0, 0x3F}, "ldc.r4", 5, 0x3FC00000},
        OperandCase{"R", {0x23, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, "ldc.r8", 9, 0x3FF8000000000000},
        OperandCase{"Method", {0x28, 0x01, 0x00, 0x00, 0x0A}, "call", 5, 0x0A000001},
        OperandCase{"Field", {0x7B, 0x02, 0x00, 0x00, 0x04}, "ldfld", 5, 0x04000002},
        OperandCase{"Type", {0xFE, 0x16, 0x03, 0x00, 0x00, 0x1B}, "constrained.", 6, 0x1B000003},
        OperandCase{"Tok", {0xD0, 0x05, 0x00, 0x00, 0x02}, "ldtoken", 5, 0x02000005},
        OperandCase{"String", {0x72, 0x01, 0x00, 0x00, 0x70}, "ldstr", 5, 0x70000001},
        OperandCase{"Sig", {0x29, 0x01, 0x00, 0x00, 0x11}, "calli", 5, 0x11000001},
        // Branch targets count from the next instruction.
        OperandCase{"ShortBrForward", {0x2B, 0x00}, "br.s", 2, 2},
        OperandCase{"BrTarget", {0xDD, 0x00, 0x00, 0x00, 0x00}, "leave", 5, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IlDecode, SwitchTargetsCountFromItsEnd) {
    // switch (2 targets) then two nops: targets +0 and +1 from offset 13.
    const auto out = Decode({0x45, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].size, 13u);
    EXPECT_EQ(out[0].targets, (std::vector<int64_t>{13, 14}));
}

struct DamagedCase {
    const char* name;
    std::vector<uint8_t> code;
    size_t decoded; // instructions kept before the damage
    const char* reason;
};

class IlDamageTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(IlDamageTest, StopsWithAReason) {
    const DamagedCase& c = GetParam();
    std::string why;
    const auto out = Decode(c.code, &why);
    EXPECT_EQ(out.size(), c.decoded);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
}

// A switch count of 4294967295 would need far more bytes than the 9 given. In BranchPastTheEnd,
// br.s at 0 jumps 2 + 0x10 = 0x12, past a 3-byte body. In BranchBeforeTheStart, br at 1 ends at 6,
// and displacement -16 gives -10. In SwitchTargetOutside, a one-target switch ends at 9, and 9 +
// 0x40 = 0x49.
INSTANTIATE_TEST_SUITE_P(
    Shapes, IlDamageTest,
    ::testing::Values(
        DamagedCase{"UnknownOpcode", {0x00, 0x24, 0x00}, 1, "unknown opcode 0x24 at IL_0001"},
        DamagedCase{"UnknownTwoByteOpcode", {0xFE, 0x08}, 0, "unknown opcode 0xFE08 at IL_0000"},
        DamagedCase{"PrefixAtTheEnd", {0x00, 0xFE}, 1, "ends inside the two-byte opcode"},
        DamagedCase{"OperandCut", {0x28, 0x01, 0x00}, 0, "runs past the end of the code"},
        DamagedCase{"SwitchCountBeyondTheCode",
                    {0x45, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
                    0,
                    "4294967295 targets of the switch"},
        DamagedCase{"BranchPastTheEnd", {0x2B, 0x10, 0x2A}, 1, "goes to IL_0012, outside the method body"},
        DamagedCase{"BranchBeforeTheStart", {0x00, 0x38, 0xF0, 0xFF, 0xFF, 0xFF}, 2, "goes to -0x000a"},
        DamagedCase{"SwitchTargetOutside", {0x45, 1, 0, 0, 0, 0x40, 0, 0, 0, 0x2A}, 1, "goes to IL_0049"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- bodies in an image ---------------------------------------------------------

namespace {

// Every test body is placed at this RVA, which ImageWith maps to file offset 0x200.
constexpr uint32_t kCodeRva = 0x1000;

// One section at RVA 0x1000 (file offset 0x200) holding `bytes`.
PeFile& ImageWith(std::unique_ptr<PeFile>& holder, const std::vector<uint8_t>& bytes) {
    // The raw size is rounded up to 0x200, so 4 bytes of code give 0x200. SizeOfImage covers the
    // section rounded up to 0x1000, for 0x2000 in that case.
    const uint32_t size = (uint32_t(bytes.size()) + 0x1FF) & ~0x1FFu;
    ImageBuilder b;
    b.optional("SizeOfHeaders", 0x200);
    b.addSection(".text", kCodeRva, size, 0x200, size, 0x60000020, bytes);
    b.optional("SizeOfImage", kCodeRva + ((size + 0xFFF) & ~0xFFFu));
    std::vector<uint8_t> image = b.build();
    // The PeFile lives in the caller's holder, so the returned reference stays valid as long as
    // the holder does. EXPECT is used rather than ASSERT because gtest's ASSERT needs a void
    // function.
    holder = std::make_unique<PeFile>();
    EXPECT_TRUE(holder->Attach(ImageBuffer::Copy(image.data(), image.size())));
    return *holder;
}

// Builds the 12-byte fat header in little-endian order. The first word holds the flags, the format
// bits and 0x3000, which puts 3 in its top four bits, the header length in dwords. maxStack
// follows, then the code size and the local-variable signature token.
std::vector<uint8_t> FatHeader(uint16_t flags, uint16_t maxStack, uint32_t codeSize, uint32_t locals) {
    std::vector<uint8_t> h(12);
    const uint16_t word = uint16_t(0x3000 | flags | kIlFatFormat);
    h[0] = uint8_t(word);
    h[1] = uint8_t(word >> 8);
    h[2] = uint8_t(maxStack);
    h[3] = uint8_t(maxStack >> 8);
    for (int i = 0; i < 4; ++i) {
        h[size_t(4 + i)] = uint8_t(codeSize >> (8 * i));
        h[size_t(8 + i)] = uint8_t(locals >> (8 * i));
    }
    return h;
}

} // namespace

TEST(MethodBody, TinyHeader) {
    std::unique_ptr<PeFile> pe;
    // Tiny: code size 3 in the high six bits.
    ImageWith(pe, {uint8_t(3 << 2 | kIlTinyFormat), 0x02, 0x26, 0x2A});
    const MethodBody body = ReadMethodBody(*pe, kCodeRva);
    EXPECT_EQ(body.error, "");
    EXPECT_FALSE(body.fat);
    EXPECT_EQ(body.maxStack, 8);
    EXPECT_EQ(body.codeSize, 3u);
    EXPECT_EQ(body.header, 0x200u);
    EXPECT_EQ(body.code, 0x201u);
    ASSERT_EQ(body.instructions.size(), 3u);
    EXPECT_STREQ(body.instructions[2].opcode->name, "ret");
}

TEST(MethodBody, FatHeaderWithSmallAndFatClauseSections) {
    // try { nop; leave.s } catch { pop; leave.s } ret, then a small section
    // with one catch clause and a fat one with a finally clause.
    std::vector<uint8_t> bytes = FatHeader(kIlMoreSects | kIlInitLocals, 2, 8, 0x11000001);
    // These 8 bytes decode as six instructions: nop, leave.s, pop, leave.s, ret, nop.
    const std::vector<uint8_t> code = {0x00, 0xDE, 0x03, 0x26, 0xDE, 0x00, 0x2A, 0x00};
    bytes.insert(bytes.end(), code.begin(), code.end());
    // 12 + 8 = 20: aligned already. Small: kind, size 16, two reserved bytes.
    const std::vector<uint8_t> small = {
        kIlSectEhTable | kIlSectMoreSects, 16, 0, 0, 0, 0, 0, 0, 3, 3, 0, 3, 0x05, 0, 0, 0x01};
    bytes.insert(bytes.end(), small.begin(), small.end());
    // The fat section's 3-byte data size is 28, its header plus one 24-byte clause. The six dwords
    // are flags 2, try offset 0, try length 6, handler offset 6, handler length 1 and token 0.
    std::vector<uint8_t> fat = {kIlSectEhTable | kIlSectFatFormat, 28, 0, 0};
    for (uint32_t v : {2u, 0u, 6u, 6u, 1u, 0u})
        for (int i = 0; i < 4; ++i)
            fat.push_back(uint8_t(v >> (8 * i)));
    bytes.insert(bytes.end(), fat.begin(), fat.end());
    std::unique_ptr<PeFile> pe;
    ImageWith(pe, bytes);
    const MethodBody body = ReadMethodBody(*pe, kCodeRva);
    EXPECT_EQ(body.error, "");
    EXPECT_TRUE(body.fat);
    // The 0x3000 length bits do not appear in the reported flags, only the flag and format bits.
    EXPECT_EQ(body.flags, kIlFatFormat | kIlMoreSects | kIlInitLocals);
    EXPECT_EQ(body.headerSize, 12u);
    EXPECT_EQ(body.maxStack, 2);
    EXPECT_EQ(body.localVarSigTok, 0x11000001u);
    EXPECT_EQ(body.instructions.size(), 6u);
    ASSERT_EQ(body.clauses.size(), 2u);
    EXPECT_EQ(body.clauses[0].flags, 0u);
    EXPECT_EQ(body.clauses[0].tryLength, 3u);
    EXPECT_EQ(body.clauses[0].handlerOffset, 3u);
    EXPECT_EQ(body.clauses[0].classTokenOrFilter, 0x01000005u);
    EXPECT_FALSE(body.clauses[0].fat);
    EXPECT_EQ(body.clauses[1].flags, 2u);
    EXPECT_EQ(body.clauses[1].handlerLength, 1u);
    EXPECT_TRUE(body.clauses[1].fat);
}

TEST(MethodBody, DamagedBodiesSayWhyAndStop) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t rva;
        const char* reason;
        bool headerRead;
        size_t decoded;
    };
    std::vector<uint8_t> huge = FatHeader(0, 8, 0xFFFFFFFF, 0);
    huge.push_back(0x2A);
    std::vector<uint8_t> shortHeader = FatHeader(0, 8, 1, 0);
    // The top four bits of byte 1 now say one dword, shorter than the 12-byte fat header.
    shortHeader[1] = 0x10; // one dword
    // A fat section of 16 MiB of clauses behind one ret.
    std::vector<uint8_t> hugeSection = FatHeader(kIlMoreSects, 8, 1, 0);
    // One ret and three zero bytes pad 12 + 1 up to 16, so the section starts aligned. Its 3-byte
    // size, 0xFFFFF4 (16777204), is far larger than the section.
    hugeSection.insert(hugeSection.end(), {0x2A, 0, 0, 0});
    hugeSection.insert(hugeSection.end(), {kIlSectEhTable | kIlSectFatFormat, 0xF4, 0xFF, 0xFF});
    // headerRead is false when the RVA lies in no section or the first byte's low two bits form
    // neither format. It is true once a fat header was read. decoded is 1 where the ret before the
    // oversized clause section still decodes.
    const Case cases[] = {
        {"RvaOutsideTheImage", {0x0A, 0x2A}, 0x7FFFF000, "lies in no section", false, 0},
        {"CodeClaimsFourGigabytes", huge, kCodeRva, "runs past the end of the section", true, 0},
        {"NeitherTinyNorFat", {0x00, 0x2A}, kCodeRva, "neither a tiny nor a fat header", false, 0},
        {"FatHeaderTooShort", shortHeader, kCodeRva, "less than the 12 it takes", true, 0},
        {"ClausesPastTheSection", hugeSection, kCodeRva, "section (16777204 bytes) runs past the end", true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PeFile> pe;
        ImageWith(pe, c.bytes);
        const MethodBody body = ReadMethodBody(*pe, c.rva);
        EXPECT_NE(body.error.find(c.reason), std::string::npos) << body.error;
        EXPECT_EQ(body.headerRead, c.headerRead);
        EXPECT_EQ(body.instructions.size(), c.decoded);
    }
}

TEST(MethodBody, CodeEndsWithTheSectionNotTheFile) {
    // The code would run on into the next section's bytes: refused.
    const uint32_t size = 0x200;
    std::vector<uint8_t> first(size, 0x00);
    // The tiny header sits two bytes before .a's end and claims 4 bytes of code, but only 1 byte
    // follows. .b's bytes come right after it in the file, so only a bound at the section's end
    // can refuse this body.
    first[size - 2] = uint8_t(4 << 2 | kIlTinyFormat); // 4 bytes of code, only 1 left
    first[size - 1] = 0x00;
    ImageBuilder b;
    b.optional("SizeOfHeaders", 0x200);
    b.addSection(".a", 0x1000, size, 0x200, size, 0x60000020, first);
    b.addSection(".b", 0x2000, size, 0x400, size, 0x60000020, std::vector<uint8_t>(size, 0x2A));
    b.optional("SizeOfImage", 0x3000);
    const std::vector<uint8_t> image = b.build();
    PeFile pe;
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(image.data(), image.size())));
    const MethodBody body = ReadMethodBody(pe, 0x1000 + size - 2);
    EXPECT_NE(body.error.find("runs past the end of the section"), std::string::npos) << body.error;
}
