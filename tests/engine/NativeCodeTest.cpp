// Native decoding: the processor by Machine, data rows where nothing decodes
// and decoding going on after them, the end of the section, addresses named
// by operands (rip-relative, absolute, adrp and movw/movt pairs, literals)
// and Thumb's table branches.
#include "engine/NativeCode.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

constexpr uint32_t kCodeRva = 0x1000;

// One code section at RVA 0x1000, file offset 0x200, holding exactly `code`
// (its raw size is the code's size, so the section ends where the code does).
std::unique_ptr<PeFile> CodeImage(uint16_t machine, bool pe64, const std::vector<uint8_t>& code) {
    ImageBuilder b(pe64);
    b.fileHeader("Machine", machine);
    b.optional("SizeOfHeaders", 0x200);
    b.addSection(".text", kCodeRva, uint32_t(code.size()), 0x200, uint32_t(code.size()), 0x60000020, code);
    b.addSection(".data", 0x2000, 0x1000, 0x400, 0x200, 0xC0000040);
    b.optional("SizeOfImage", 0x3000);
    const std::vector<uint8_t> image = b.build();
    auto pe = std::make_unique<PeFile>();
    EXPECT_TRUE(pe->Attach(ImageBuffer::Copy(image.data(), image.size())));
    return pe;
}

struct Row {
    const char* mnemonic;
    uint8_t size;
    bool data;
};

struct DecodeCase {
    const char* name;
    uint16_t machine;
    bool pe64;
    std::vector<uint8_t> code;
    std::vector<Row> rows;
};

class NativeDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

} // namespace

TEST_P(NativeDecodeTest, RowsThroughTheEndOfTheSection) {
    const DecodeCase& c = GetParam();
    auto pe = CodeImage(c.machine, c.pe64, c.code);
    Disassembler d(*pe);
    ASSERT_TRUE(d.ok());
    // Asking for more rows than there are: the listing ends with the section.
    const std::vector<NativeInstruction> rows = d.decode(*pe, kCodeRva, 100);
    ASSERT_EQ(rows.size(), c.rows.size());
    uint32_t rva = kCodeRva;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].mnemonic, c.rows[i].mnemonic);
        EXPECT_EQ(rows[i].size, c.rows[i].size);
        EXPECT_EQ(rows[i].data, c.rows[i].data);
        EXPECT_EQ(rows[i].rva, rva);
        EXPECT_EQ(rows[i].offset, 0x200u + (rva - kCodeRva));
        rva += rows[i].size;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, NativeDecodeTest,
    ::testing::Values(
        // 06 (push es) does not exist in 64-bit mode: one byte of data, then on.
        DecodeCase{"X64DataByte",
                   0x8664,
                   true,
                   {0x48, 0x83, 0xEC, 0x28, 0x06, 0xC3},
                   {{"sub", 4, false}, {"db", 1, true}, {"ret", 1, false}}},
        DecodeCase{"X86",
                   0x14C,
                   false,
                   {0x55, 0x89, 0xE5, 0x5D, 0xC3},
                   {{"push", 1, false}, {"mov", 2, false}, {"pop", 1, false}, {"ret", 1, false}}},
        // A cut instruction at the section's end is data.
        DecodeCase{"X86CutAtTheEnd",
                   0x14C,
                   false,
                   {0x90, 0xE8, 0x00},
                   {{"nop", 1, false}, {"db", 1, true}, {"db", 1, true}}},
        DecodeCase{"Arm64Undefined",
                   0xAA64,
                   true,
                   {0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0x03, 0x5F, 0xD6},
                   {{"db", 4, true}, {"ret", 4, false}}},
        DecodeCase{"Thumb2Mixed",
                   0x1C4,
                   false,
                   {0x2D, 0xE9, 0xF0, 0x4F, 0x70, 0x47},
                   {{"push.w", 4, false}, {"bx", 2, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NativeCode, ProcessorByMachine) {
    const std::pair<uint16_t, CodeArch> machines[] = {{0x14C, CodeArch::X86},    {0x8664, CodeArch::X64},
                                                      {0xAA64, CodeArch::Arm64}, {0x1C4, CodeArch::Thumb2},
                                                      {0x1C2, CodeArch::Thumb2}, {0x200, CodeArch::None}};
    for (const auto& [machine, arch] : machines) {
        auto pe = CodeImage(machine, false, {0x90});
        EXPECT_EQ(CodeArchOf(*pe), arch) << std::hex << machine;
    }
    EXPECT_EQ(CodeAddress(CodeArch::Thumb2, 0x1001), 0x1000u);
    EXPECT_EQ(CodeAddress(CodeArch::X86, 0x1001), 0x1001u);
}

TEST(NativeCode, AddressesOperandsName) {
    struct Case {
        const char* name;
        uint16_t machine;
        bool pe64;
        std::vector<uint8_t> code;
        size_t row;
        uint64_t target;
        bool memory;
        const char* text;
    };
    const Case cases[] = {
        // mov rax, [rip + 0xFF9]: from the next instruction at 0x1007.
        {"RipRelative",
         0x8664,
         true,
         {0x48, 0x8B, 0x05, 0xF9, 0x0F, 0x00, 0x00},
         0,
         0x140002000,
         true,
         "[rip + 0xff9]"},
        {"Absolute", 0x14C, false, {0xFF, 0x15, 0x10, 0x20, 0x40, 0x00}, 0, 0x402010, true, "[0x402010]"},
        {"CallTarget", 0x14C, false, {0xE8, 0xFB, 0x0F, 0x00, 0x00}, 0, 0x402000, false, "0x402000"},
        {"LeaIsNoRead",
         0x8664,
         true,
         {0x48, 0x8D, 0x0D, 0xF9, 0x0F, 0x00, 0x00},
         0,
         0x140002000,
         false,
         "[rip + 0xff9]"},
        {"ImmediateInTheImage", 0x14C, false, {0x68, 0x08, 0x20, 0x40, 0x00}, 0, 0x402008, false, "0x402008"},
        // adrp x8, 0x140002000; ldr x8, [x8, #0x10]
        {"Arm64AdrpPair",
         0xAA64,
         true,
         {0x08, 0x00, 0x00, 0xB0, 0x08, 0x09, 0x40, 0xF9},
         1,
         0x140002010,
         true,
         ""},
        // movw r0, #0x2004; movt r0, #0x40; ldr r1, [r0]
        {"ThumbMovwMovt",
         0x1C4,
         false,
         {0x42, 0xF2, 0x04, 0x00, 0xC0, 0xF2, 0x40, 0x00, 0x01, 0x68},
         2,
         0x402004,
         true,
         ""},
        // ldr r0, [pc, #4] at 0x401000: (0x401004 & ~3) + 4.
        {"ThumbLiteral", 0x1C4, false, {0x01, 0x48}, 0, 0x401008, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pe = CodeImage(c.machine, c.pe64, c.code);
        Disassembler d(*pe);
        const auto rows = d.decode(*pe, kCodeRva, 10);
        ASSERT_GT(rows.size(), c.row);
        const NativeInstruction& ins = rows[c.row];
        EXPECT_TRUE(ins.hasTarget);
        EXPECT_EQ(ins.target, c.target);
        EXPECT_EQ(ins.targetIsMemory, c.memory);
        EXPECT_EQ(ins.targetText, c.text);
    }
}

TEST(NativeCode, ThumbTableBranchKeepsItsTableAsData) {
    // cmp r1, #2; tbb [pc, r1]; three table bytes and a pad; movs r0, #1
    auto pe =
        CodeImage(0x1C4, false, {0x02, 0x29, 0xDF, 0xE8, 0x01, 0xF0, 0x02, 0x03, 0x04, 0x00, 0x01, 0x20});
    Disassembler d(*pe);
    const auto rows = d.decode(*pe, kCodeRva, 10);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].mnemonic, "tbb");
    EXPECT_TRUE(rows[2].data);
    EXPECT_TRUE(rows[3].data);
    EXPECT_EQ(rows[4].mnemonic, "movs");
    EXPECT_EQ(rows[4].rva, kCodeRva + 10);
}

TEST(NativeCode, ChunksContinueWhereTheLastStopped) {
    // adrp in the first chunk, the ldr it names in the second.
    auto pe = CodeImage(0xAA64, true, {0x08, 0x00, 0x00, 0xB0, 0x08, 0x09, 0x40, 0xF9});
    Disassembler d(*pe);
    const auto first = d.decode(*pe, kCodeRva, 1);
    ASSERT_EQ(first.size(), 1u);
    const auto second = d.decode(*pe, kCodeRva + 4, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].hasTarget);
    // Started afresh elsewhere, the register is unknown.
    Disassembler fresh(*pe);
    EXPECT_FALSE(fresh.decode(*pe, kCodeRva + 4, 1).at(0).hasTarget);
}

TEST(NativeCode, NothingOutsideTheSections) {
    auto pe = CodeImage(0x8664, true, {0xC3});
    Disassembler d(*pe);
    EXPECT_TRUE(d.decode(*pe, 0x7FFF0000, 10).empty());
    EXPECT_TRUE(d.decode(*pe, kCodeRva + 1, 10).empty()); // the section's one byte is behind
}

TEST(NativeCode, ExportsAreNamedWhereCodeReachesThem) {
    // An export directory in .data naming one function "Fn"; on Thumb its
    // RVA carries the instruction set in bit 0, which a branch never does.
    struct Case {
        uint16_t machine;
        uint32_t exportRva, branchTarget;
    };
    for (const Case& c : {Case{0x1C4, 0x1001, 0x1000}, Case{0x8664, 0x1000, 0x1000}}) {
        SCOPED_TRACE(c.machine);
        std::vector<uint8_t> data(0x200);
        auto u32 = [&](uint32_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                data[at + i] = uint8_t(v >> (8 * i));
        };
        u32(12, 0x2048); // Name
        u32(16, 1);      // Base
        u32(20, 1);      // NumberOfFunctions
        u32(24, 1);      // NumberOfNames
        u32(28, 0x2028); // AddressOfFunctions
        u32(32, 0x202C); // AddressOfNames
        u32(36, 0x2030); // AddressOfNameOrdinals
        u32(0x28, c.exportRva);
        u32(0x2C, 0x2040);
        std::memcpy(&data[0x40], "Fn", 3);
        std::memcpy(&data[0x48], "x.dll", 6);
        ImageBuilder b(c.machine == 0x8664);
        b.fileHeader("Machine", c.machine);
        b.optional("SizeOfHeaders", 0x200);
        b.addSection(".text", kCodeRva, 0x10, 0x200, 0x200, 0x60000020, std::vector<uint8_t>(0x10, 0));
        b.addSection(".data", 0x2000, 0x200, 0x400, 0x200, 0xC0000040, data);
        b.setDirectory(0, 0x2000, 0x60);
        b.optional("SizeOfImage", 0x3000);
        const std::vector<uint8_t> image = b.build();
        PeFile pe;
        ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(image.data(), image.size())));
        const AddressName name = AddressNames(pe).nameOf(c.branchTarget);
        EXPECT_EQ(name.kind, AddressName::Export);
        EXPECT_EQ(name.symbol, "Fn");
        EXPECT_EQ(name.ordinal, 1u);
    }
}
