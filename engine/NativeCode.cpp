/*
 * Turns the bytes of a PE image into rows of machine instructions with Capstone, and gathers the
 * places a listing can start and the names of addresses the instructions point at. A Disassembler
 * is built for the image's processor, base and size. Its decode reads the readable bytes at an RVA
 * and calls decodeOne on each instruction, then track right after it. On ARM64 and Thumb, track
 * records register values that the next decodeOne uses to resolve memory operands, and that state
 * carries over to a decode call that starts where the previous one stopped. ListCodeStarts reads
 * the entry point, TLS callbacks and exports, and AddressNames reuses its exports next to the
 * import, delay-load and section tables to answer nameOf lookups.
 */
#include "engine/NativeCode.h"

#include "engine/CodeRange.h"
#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"
#include "engine/PeFormat.h"

#include <algorithm>
#include <capstone/capstone.h>
#include <cstring>
#include <set>

namespace vorlith {

namespace {

// Values of the PE file header's Machine field that CodeArchOf maps to a decoder. Both 32-bit ARM
// values get the Thumb-2 decoder.
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArm64 = 0xAA64;
constexpr uint16_t kMachineThumb = 0x1C2;
constexpr uint16_t kMachineArmNt = 0x1C4;

// The base starts at 0 and the read's success is not checked. With a base of 0, decodeOne sees
// only immediates below the image size as addresses.
uint64_t ImageBaseOf(const PeFile& pe) {
    uint64_t base = 0;
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "ImageBase", base);
    return base;
}

uint32_t SizeOfImageOf(const PeFile& pe) {
    uint64_t size = 0;
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "SizeOfImage", size);
    // SizeOfImage is kept to its low 32 bits.
    return uint32_t(size);
}

// The bracketed memory operand of an operand text ("qword ptr [rip + 0x10]"
// gives "[rip + 0x10]"); empty when there is none or more than one.
std::string Bracketed(const std::string& text) {
    // The closing bracket is looked for only from the opening one on. With no '[' at all,
    // find(']', npos) also gives npos, so the first check covers both cases.
    const size_t open = text.find('[');
    const size_t close = text.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    // A second '[' anywhere after the first makes the operand ambiguous, so nothing is returned.
    if (text.find('[', open + 1) != std::string::npos) return {};
    return text.substr(open, close - open + 1);
}

// The immediate `value` as Capstone spells it in an operand text, when it does.
std::string ImmediateText(const std::string& text, uint64_t value, bool hash) {
    char buffer[32];
    // 32 bytes hold the longest spelling, "#0x" plus 16 hex digits. For example, value 0x401000
    // without hash gives "0x401000", and that string is returned only if it occurs in the operand
    // text.
    snprintf(buffer, sizeof buffer, "%s0x%llx", hash ? "#" : "", static_cast<unsigned long long>(value));
    return text.find(buffer) != std::string::npos ? std::string(buffer) : std::string();
}

// Registers a called function leaves as they were: x19-x28 on ARM64, r4-r11
// on ARM.
bool CalleeSaved(CodeArch arch, unsigned reg) {
    // This counts ten registers from X19, which relies on X19 through X28 having consecutive enum
    // values. Any architecture other than Arm64 falls to the r4 to r11 range.
    if (arch == CodeArch::Arm64) return reg >= ARM64_REG_X19 && reg <= ARM64_REG_X19 + 9;
    return reg >= ARM_REG_R4 && reg <= ARM_REG_R11;
}

} // namespace

// Reads Machine from the start of the file header. The result is None when that read fails or the
// value is not one of the five above.
CodeArch CodeArchOf(const PeFile& pe) {
    uint16_t machine = 0;
    if (!pe.ReadU16(GetFileHeader(pe), machine)) return CodeArch::None;
    switch (machine) {
    case kMachineI386:
        return CodeArch::X86;
    case kMachineAmd64:
        return CodeArch::X64;
    case kMachineArm64:
        return CodeArch::Arm64;
    case kMachineThumb:
    case kMachineArmNt:
        return CodeArch::Thumb2;
    default:
        return CodeArch::None;
    }
}

const char* CodeArchName(CodeArch arch) {
    switch (arch) {
    case CodeArch::X86:
        return "x86";
    case CodeArch::X64:
        return "x86-64";
    case CodeArch::Arm64:
        return "ARM64";
    case CodeArch::Thumb2:
        return "ARM Thumb-2";
    case CodeArch::None:
        break;
    }
    return "";
}

// Only Thumb-2 clears bit 0, so RVA 0x1001 gives 0x1000. Every other architecture returns the RVA
// unchanged.
uint32_t CodeAddress(CodeArch arch, uint32_t rva) {
    return arch == CodeArch::Thumb2 ? rva & ~1u : rva;
}

// --- Disassembler ----------------------------------------------------------------

Disassembler::Disassembler(const PeFile& pe)
    : Disassembler(CodeArchOf(pe), ImageBaseOf(pe), SizeOfImageOf(pe)) {}

// An architecture of None leaves m_handle at 0, so ok() is false and decode returns no rows.
Disassembler::Disassembler(CodeArch arch, uint64_t imageBase, uint32_t imageSize)
    : m_arch(arch), m_base(imageBase), m_imageSize(imageSize) {
    cs_arch a;
    cs_mode mode;
    switch (arch) {
    case CodeArch::X86:
        a = CS_ARCH_X86;
        mode = CS_MODE_32;
        break;
    case CodeArch::X64:
        a = CS_ARCH_X86;
        mode = CS_MODE_64;
        break;
    case CodeArch::Arm64:
        a = CS_ARCH_ARM64;
        mode = CS_MODE_ARM;
        break;
    case CodeArch::Thumb2:
        a = CS_ARCH_ARM;
        mode = CS_MODE_THUMB;
        break;
    default:
        return;
    }
    csh handle = 0;
    if (cs_open(a, mode, &handle) != CS_ERR_OK) return;
    // Details are needed for the operand scan in decodeOne and for the register tracking in track.
    // Without them, insn->detail is empty and neither can find targets.
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
    m_handle = handle;
    // A single instruction buffer is reused by every cs_disasm_iter call. If it cannot be
    // allocated, the handle is closed and ok() reports failure.
    m_insn = cs_malloc(handle);
    if (!m_insn) {
        cs_close(&handle);
        m_handle = 0;
    }
}

// Copying is deleted in the header, so each handle and buffer is released only once. cs_close
// takes a pointer to the handle, hence the local copy.
Disassembler::~Disassembler() {
    if (m_insn) cs_free(static_cast<cs_insn*>(m_insn), 1);
    if (m_handle) {
        csh handle = m_handle;
        cs_close(&handle);
    }
}

// The result is 1 for x86, x86-64 and None.
uint32_t Disassembler::dataUnit() const {
    switch (m_arch) {
    case CodeArch::Arm64:
        return 4;
    case CodeArch::Thumb2:
        return 2;
    default:
        return 1;
    }
}

// cs_disasm_iter advances its own copies of the pointer, length and address, so `bytes` and `va`
// stay as given. Every target field of `out` is reset first, so a reused row keeps nothing from an
// earlier instruction.
bool Disassembler::decodeOne(const uint8_t* bytes, size_t size, uint64_t va, NativeInstruction& out) {
    if (!m_handle || size == 0) return false;
    cs_insn* insn = static_cast<cs_insn*>(m_insn);
    const uint8_t* code = bytes;
    size_t left = size;
    uint64_t address = va;
    if (!cs_disasm_iter(m_handle, &code, &left, &address, insn)) return false;
    out.va = va;
    out.size = uint8_t(insn->size);
    std::memcpy(out.bytes, insn->bytes, std::min<size_t>(insn->size, sizeof out.bytes));
    out.data = false;
    out.mnemonic = insn->mnemonic;
    out.operands = insn->op_str;
    out.hasTarget = false;
    out.target = 0;
    out.targetIsMemory = false;
    out.targetText.clear();
    const bool branch =
        cs_insn_group(m_handle, insn, CS_GRP_JUMP) || cs_insn_group(m_handle, insn, CS_GRP_CALL);
    const cs_detail* d = insn->detail;
    if (!d) return true;

    if (m_arch == CodeArch::X86 || m_arch == CodeArch::X64) {
        // Capstone gives immediates as signed 64-bit values. On x86 they are cut to 32 bits, so -4
        // becomes 0xFFFFFFFC instead of a 64-bit address.
        const uint64_t mask = m_arch == CodeArch::X86 ? 0xFFFFFFFFull : ~0ull;
        // The scan stops at the first operand that yields a target.
        for (uint8_t i = 0; i < d->x86.op_count && !out.hasTarget; ++i) {
            const cs_x86_op& op = d->x86.operands[i];
            if (op.type == X86_OP_IMM) {
                const uint64_t value = uint64_t(op.imm) & mask;
                // A branch target, or an immediate that is an address in the image.
                if (branch || (value >= m_base && value - m_base < m_imageSize)) {
                    out.hasTarget = true;
                    out.target = value;
                    out.targetText = ImmediateText(out.operands, value, false);
                }
            } else if (op.type == X86_OP_MEM && op.mem.segment == X86_REG_INVALID) {
                if (op.mem.base == X86_REG_RIP && op.mem.index == X86_REG_INVALID) {
                    out.hasTarget = true;
                    // RIP-relative addressing counts from the next instruction. For example, va
                    // 0x140001000, size 7 and disp 0x2000 give 0x140003007.
                    out.target = va + insn->size + uint64_t(op.mem.disp);
                } else if (op.mem.base == X86_REG_INVALID && op.mem.index == X86_REG_INVALID) {
                    out.hasTarget = true;
                    out.target = uint64_t(op.mem.disp) & mask;
                } else {
                    // The value of a base or index register is unknown here, so the scan moves on
                    // to the next operand.
                    continue;
                }
                // lea only computes the address and reads nothing there, so its target is not
                // memory.
                out.targetIsMemory = insn->id != X86_INS_LEA;
                out.targetText = Bracketed(out.operands);
            }
        }
    } else if (m_arch == CodeArch::Arm64) {
        for (uint8_t i = 0; i < d->arm64.op_count && !out.hasTarget; ++i) {
            const cs_arm64_op& op = d->arm64.operands[i];
            // On ARM64, an immediate is taken as an address only for branches, calls, adr and
            // adrp, and it is used as Capstone gives it.
            if (op.type == ARM64_OP_IMM &&
                (branch || insn->id == ARM64_INS_ADR || insn->id == ARM64_INS_ADRP)) {
                out.hasTarget = true;
                out.target = uint64_t(op.imm);
                out.targetText = ImmediateText(out.operands, out.target, true);
            } else if (op.type == ARM64_OP_MEM && op.mem.index == ARM64_REG_INVALID) {
                auto known = m_known.find(op.mem.base);
                if (known != m_known.end()) {
                    out.hasTarget = true;
                    out.target = known->second + uint64_t(int64_t(op.mem.disp));
                    out.targetIsMemory = true;
                }
            }
        }
    } else if (m_arch == CodeArch::Thumb2) {
        for (uint8_t i = 0; i < d->arm.op_count && !out.hasTarget; ++i) {
            const cs_arm_op& op = d->arm.operands[i];
            if (op.type == ARM_OP_IMM && branch) {
                out.hasTarget = true;
                out.target = uint32_t(op.imm);
                out.targetText = ImmediateText(out.operands, out.target, true);
            } else if (op.type == ARM_OP_MEM && op.mem.index == ARM_REG_INVALID) {
                if (op.mem.base == ARM_REG_PC) {
                    // A literal: from the instruction's address plus 4, word-aligned.
                    out.hasTarget = true;
                    // For example, va 0x401002 gives (0x401006 & ~3) = 0x401004, plus disp.
                    out.target = ((va + 4) & ~3ull) + uint64_t(int64_t(op.mem.disp));
                    out.targetIsMemory = true;
                } else if (auto known = m_known.find(op.mem.base); known != m_known.end()) {
                    out.hasTarget = true;
                    out.target = known->second + uint64_t(int64_t(op.mem.disp));
                    out.targetIsMemory = true;
                }
            }
        }
    }
    return true;
}

// track reads the instruction decodeOne just left in m_insn, so it must run right after a
// successful decodeOne. It can also give `ins` a target that decodeOne could not, for add after
// adrp or movt after movw.
void Disassembler::track(NativeInstruction& ins) {
    if (m_arch != CodeArch::Arm64 && m_arch != CodeArch::Thumb2) return;
    const cs_insn* insn = static_cast<const cs_insn*>(m_insn);
    const cs_detail* d = insn->detail;
    if (!d) return;
    // Calls, branches and returns end what is known: the code after them may
    // be reached from anywhere.
    // What is known holds on past a conditional branch (the code after it is
    // the fall-through), for the registers a callee keeps past a call, and
    // for nothing past a jump or a return.
    if (cs_insn_group(m_handle, insn, CS_GRP_CALL)) {
        // std::map::erase returns the next iterator, so the loop removes every register a callee
        // may change and keeps x19 to x28 or r4 to r11.
        for (auto it = m_known.begin(); it != m_known.end();)
            it = CalleeSaved(m_arch, it->first) ? std::next(it) : m_known.erase(it);
        return;
    }
    // A table branch is handled further down instead of clearing what is known.
    const bool tableBranch =
        m_arch == CodeArch::Thumb2 && (insn->id == ARM_INS_TBB || insn->id == ARM_INS_TBH);
    // An instruction counts as conditional when it has a condition code other than always, or when
    // it is a compare-and-branch (or, on ARM64, a test-and-branch).
    const bool conditional = m_arch == CodeArch::Arm64
                                 ? (d->arm64.cc != ARM64_CC_INVALID && d->arm64.cc != ARM64_CC_AL) ||
                                       insn->id == ARM64_INS_CBZ || insn->id == ARM64_INS_CBNZ ||
                                       insn->id == ARM64_INS_TBZ || insn->id == ARM64_INS_TBNZ
                                 : (d->arm.cc != ARM_CC_INVALID && d->arm.cc != ARM_CC_AL) ||
                                       insn->id == ARM_INS_CBZ || insn->id == ARM_INS_CBNZ;
    if (!tableBranch && !conditional &&
        (cs_insn_group(m_handle, insn, CS_GRP_JUMP) || cs_insn_group(m_handle, insn, CS_GRP_RET))) {
        m_known.clear();
        return;
    }
    // A conditional instruction changes nothing tracked, whether it branches or not.
    if (conditional) return;
    if (m_arch == CodeArch::Arm64) {
        if (d->arm64.op_count < 1 || d->arm64.operands[0].type != ARM64_OP_REG) return;
        const unsigned reg = d->arm64.operands[0].reg;
        if (insn->id == ARM64_INS_ADRP && d->arm64.op_count == 2 &&
            d->arm64.operands[1].type == ARM64_OP_IMM) {
            // adrp records the address in its immediate for the destination register.
            m_known[reg] = uint64_t(d->arm64.operands[1].imm);
            return;
        }
        // add xD, xN, #imm after an adrp: an address, named like one.
        if (insn->id == ARM64_INS_ADD && d->arm64.op_count == 3 &&
            d->arm64.operands[1].type == ARM64_OP_REG && d->arm64.operands[2].type == ARM64_OP_IMM) {
            auto known = m_known.find(d->arm64.operands[1].reg);
            if (known != m_known.end()) {
                // For example, x8 = 0x140010000 and add x0, x8, #0x230 give x0 = 0x140010230,
                // which also becomes this row's address target.
                const uint64_t value = known->second + uint64_t(d->arm64.operands[2].imm);
                ins.hasTarget = true;
                ins.target = value;
                ins.targetIsMemory = false;
                m_known[reg] = value;
                return;
            }
        }
        // Stores do not write their first register.
        if (insn->id != ARM64_INS_STR && insn->id != ARM64_INS_STP && insn->id != ARM64_INS_STRB &&
            insn->id != ARM64_INS_STRH && insn->id != ARM64_INS_STUR)
            m_known.erase(reg);
        return;
    }
    // A table branch reads its table from the bytes right after it: as many
    // entries as the compare before it bounds the index by, kept as data.
    if ((insn->id == ARM_INS_TBB || insn->id == ARM_INS_TBH) && d->arm.op_count == 1 &&
        d->arm.operands[0].type == ARM_OP_MEM && d->arm.operands[0].mem.base == ARM_REG_PC) {
        auto bound = m_caseBound.find(unsigned(d->arm.operands[0].mem.index));
        if (bound != m_caseBound.end())
            m_tableBytes = (bound->second + 1) * (insn->id == ARM_INS_TBH ? 2 : 1);
        m_caseBound.clear();
        return;
    }
    if (d->arm.op_count < 1 || d->arm.operands[0].type != ARM_OP_REG) return;
    const unsigned reg = d->arm.operands[0].reg;
    // Only a compare with an immediate from 0 to 0xFFFF records a bound. Any other write to the
    // register clears its bound on the next line.
    if (insn->id == ARM_INS_CMP && d->arm.op_count == 2 && d->arm.operands[1].type == ARM_OP_IMM &&
        d->arm.operands[1].imm >= 0 && d->arm.operands[1].imm < 0x10000) {
        m_caseBound[reg] = uint32_t(d->arm.operands[1].imm);
        return;
    }
    m_caseBound.erase(reg);
    if (insn->id == ARM_INS_MOVW && d->arm.op_count == 2 && d->arm.operands[1].type == ARM_OP_IMM) {
        // movw sets only the low 16 bits, which movt may complete later.
        m_known[reg] = uint32_t(d->arm.operands[1].imm) & 0xFFFF;
        return;
    }
    if (insn->id == ARM_INS_MOVT && d->arm.op_count == 2 && d->arm.operands[1].type == ARM_OP_IMM) {
        auto known = m_known.find(reg);
        if (known != m_known.end()) {
            // movt completes a value only if movw recorded the low half first. For example, movw
            // r0, #0x1234 followed by movt r0, #0x40 gives 0x401234.
            const uint64_t value =
                (uint64_t(uint32_t(d->arm.operands[1].imm) & 0xFFFF) << 16) | (known->second & 0xFFFF);
            known->second = value;
            ins.hasTarget = true;
            ins.target = value;
            ins.targetIsMemory = false;
        }
        return;
    }
    // Stores, push and the flag-only compares read their first register without writing it, so its
    // value is kept.
    if (insn->id != ARM_INS_STR && insn->id != ARM_INS_STRB && insn->id != ARM_INS_STRH &&
        insn->id != ARM_INS_STRD && insn->id != ARM_INS_PUSH && insn->id != ARM_INS_CMP &&
        insn->id != ARM_INS_CMN && insn->id != ARM_INS_TST)
        m_known.erase(reg);
}

// Tracking state continues only when the previous call finished normally exactly at `rva`. Any
// other start clears it, so a jump to another address never inherits stale register values.
std::vector<NativeInstruction> Disassembler::decode(const PeFile& pe, uint32_t rva, uint32_t count) {
    std::vector<NativeInstruction> rows;
    if (!m_resumable || rva != m_resumeRva) {
        m_known.clear();
        m_caseBound.clear();
        m_tableBytes = 0;
    }
    // The state stays non-resumable until this call reaches its end.
    m_resumable = false;
    Pos pos = kNowhere;
    const uint64_t available = ReadableBytesAt(pe, rva, pos);
    if (available == 0 || !ok()) return rows;
    const uint8_t* base = pe.GetBuffer() + pos;
    uint64_t at = 0;
    // Each row covers at least one byte, so `available` also bounds the number of rows.
    rows.reserve(std::min<uint64_t>(count, available));
    while (rows.size() < count && at < available) {
        NativeInstruction ins;
        const uint32_t here = rva + uint32_t(at);
        const uint64_t va = m_base + here;
        // While table bytes are pending, they become data even if they would decode as
        // instructions.
        const bool table = m_tableBytes > 0;
        if (!table && decodeOne(base + at, size_t(available - at), va, ins)) {
            track(ins);
        } else {
            // Not an instruction (or a table branch's table): one unit of
            // data, and decoding goes on after it.
            if (!table) m_known.clear();
            // Subtracting the smaller of the two values keeps the count from wrapping below zero.
            m_tableBytes -= std::min(m_tableBytes, dataUnit());
            ins = NativeInstruction();
            ins.va = va;
            ins.data = true;
            // The last row may be shorter than one unit when the readable bytes run out mid-unit.
            ins.size = uint8_t(std::min<uint64_t>(dataUnit(), available - at));
            std::memcpy(ins.bytes, base + at, ins.size);
            ins.mnemonic = "db";
        }
        ins.rva = here;
        ins.offset = pos + at;
        at += ins.size;
        rows.push_back(std::move(ins));
    }
    m_resumeRva = rva + uint32_t(at);
    m_resumable = true;
    return rows;
}

// --- start points ------------------------------------------------------------------

std::vector<CodeStart> ListCodeStarts(const PeFile& pe) {
    std::vector<CodeStart> starts;
    uint64_t entry = 0;
    // An entry point of 0 is not listed.
    if (ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "AddressOfEntryPoint", entry) &&
        entry != 0)
        starts.push_back({CodeStart::EntryPoint, uint32_t(entry), 0, {}});

    const Pos callbacks = GetTlsCallbackArray(pe);
    if (callbacks != kNowhere) {
        const uint32_t n = CountTlsCallbacks(pe, callbacks);
        const bool pe64 = IsPe64(pe);
        for (uint32_t k = 0; k < n; ++k) {
            uint64_t va = 0;
            // The TLS callbacks stop at the first thunk that cannot be read. A callback whose
            // address gives RVA 0 is skipped.
            if (!ReadThunk(pe, callbacks, k, pe64, va)) break;
            const uint32_t rva = VaToRvaAny(pe, va);
            if (rva) starts.push_back({CodeStart::TlsCallback, rva, k, {}});
        }
    }

    const Pos dir = GetDataDirectory(pe, kDirExport);
    const Pos functions = GetExportFunctions(pe);
    uint64_t claimed = 0, names = 0, base = 0;
    if (functions != kNowhere && ReadValue(pe, dir, ExportDirectoryDesc, "NumberOfFunctions", claimed)) {
        ReadValue(pe, dir, ExportDirectoryDesc, "Base", base);
        ReadValue(pe, dir, ExportDirectoryDesc, "NumberOfNames", names);
        const auto range = GetDirectoryRange(pe, kDirExport);
        // The count is capped by how many 4-byte entries fit before the end of the file. For
        // example, a 0x1000-byte file with functions at 0xF00 keeps 64 even if 1000 are claimed.
        const uint64_t count =
            std::min<uint64_t>(claimed, (pe.GetSize() - std::min<uint64_t>(functions, pe.GetSize())) / 4);
        // A later name entry for the same function replaces an earlier one.
        constexpr uint32_t kUnnamed = 0xFFFFFFFF;
        std::vector<uint32_t> nameOf(count, kUnnamed);
        const Pos namePtrs = GetExportNames(pe), ordinals = GetExportNameOrdinals(pe);
        if (namePtrs != kNowhere && ordinals != kNowhere) {
            const uint64_t readable =
                std::min<uint64_t>(names, (pe.GetSize() - std::min<uint64_t>(ordinals, pe.GetSize())) / 2);
            for (uint64_t j = 0; j < readable; ++j) {
                uint16_t m = 0;
                // The ordinal table holds indexes into the function table, without Base. An index
                // past `count` is ignored, and a later j overwrites an earlier one.
                if (pe.ReadU16(ordinals + 2 * j, m) && m < count) nameOf[m] = uint32_t(j);
            }
        }
        for (uint64_t m = 0; m < count; ++m) {
            uint32_t rva = 0;
            if (!pe.ReadU32(functions + 4 * m, rva) || rva == 0) continue;
            // A forwarder's RVA points at its text inside the export directory.
            if (range && rva >= range->rva && rva - range->rva < range->size) continue;
            // The export's ordinal is Base plus its index, for example Base 1 and index 0 give
            // ordinal 1.
            CodeStart s{CodeStart::Export, rva, uint32_t(base + m), {}};
            uint32_t nameRva = 0;
            // An unnamed export, or one whose name pointer cannot be read, keeps an empty name.
            if (nameOf[m] != kUnnamed && pe.ReadU32(namePtrs + 4 * uint64_t(nameOf[m]), nameRva))
                pe.ReadString(RvaToPos(pe, nameRva), s.name, kNameReadLimit);
            starts.push_back(std::move(s));
        }
    }
    return starts;
}

// --- names of addresses ----------------------------------------------------------------

AddressNames::AddressNames(const PeFile& pe) {
    const bool pe64 = IsPe64(pe);
    const uint32_t w = PointerSize(pe64);
    std::set<uint32_t> seen; // address tables indexed once, however many descriptors share them

    // One address table: slot k is named by entry k of the name table.
    auto addTable = [&](const std::string& module, uint32_t iatRva, Pos names, uint32_t count) {
        // Slot k sits at iatRva + k * w. On PE32+ with IAT 0x2000, that gives 0x2000, 0x2008 and
        // so on. A hint/name entry that cannot be read skips its slot but keeps later slots at
        // their right places, and emplace keeps the first name for an address.
        for (uint32_t k = 0; k < count; ++k) {
            uint64_t entry = 0;
            if (!ReadThunk(pe, names, k, pe64, entry)) break;
            AddressName n;
            n.kind = AddressName::Import;
            n.module = module;
            if (IsOrdinalThunk(entry, pe64)) {
                n.byOrdinal = true;
                n.ordinal = ThunkOrdinal(entry, pe64);
            } else {
                uint16_t hint = 0;
                std::string symbol;
                if (!pe.ReadHintName(RvaToPos(pe, ThunkHintNameRva(entry)), hint, symbol)) continue;
                // The name is cut to kNameReadLimit - 1 characters.
                n.symbol = symbol.substr(0, kNameReadLimit - 1);
            }
            m_imports.emplace(iatRva + k * w, std::move(n));
        }
    };

    const Pos dir = GetDataDirectory(pe, kDirImport);
    const uint32_t descriptors = CountImportDescriptors(pe);
    if (descriptors) {
        const ThunkArrayEnds ends(pe);
        for (uint32_t i = 0; i < descriptors; ++i) {
            uint64_t oft = 0, ft = 0, name = 0;
            ReadArrayValue(pe, dir, i, ImportDescriptorDesc, "OriginalFirstThunk", oft);
            ReadArrayValue(pe, dir, i, ImportDescriptorDesc, "FirstThunk", ft);
            ReadArrayValue(pe, dir, i, ImportDescriptorDesc, "Name", name);
            // A table at an RVA already indexed, or a FirstThunk of 0, is skipped. `seen` is
            // shared with the delay-load loop below, so the first table to reach an address names
            // it.
            if (ft == 0 || !seen.insert(uint32_t(ft)).second) continue;
            // Entries are counted and named on the lookup table when there is one.
            const Pos names = RvaToPos(pe, uint32_t(oft ? oft : ft));
            std::string module;
            pe.ReadString(RvaToPos(pe, uint32_t(name)), module, kNameReadLimit);
            addTable(module, uint32_t(ft), names, ends.count(pe, names, pe64));
        }
    }

    const Pos delay = GetDataDirectory(pe, kDirDelayImport);
    const uint32_t delayed = CountDelayImportDescriptors(pe);
    if (delayed) {
        // The position of every delay-load name table, plus the directory itself, forms the set
        // that ThunkArrayEnds is built from.
        std::vector<Pos> starts;
        for (uint32_t i = 0; i < delayed; ++i) {
            uint64_t attributes = 0, names = 0;
            const Pos d = delay + Pos(i) * kDelayDescriptorSize;
            ReadValue(pe, d, DelayImportDescriptorDesc, "Attributes", attributes);
            ReadValue(pe, d, DelayImportDescriptorDesc, "ImportNameTableRVA", names);
            starts.push_back(RvaToPos(pe, DelayAddressToRva(pe, uint32_t(attributes), names)));
        }
        starts.push_back(delay);
        const ThunkArrayEnds ends(std::move(starts));
        for (uint32_t i = 0; i < delayed; ++i) {
            uint64_t attributes = 0, name = 0, iat = 0, names = 0;
            const Pos d = delay + Pos(i) * kDelayDescriptorSize;
            ReadValue(pe, d, DelayImportDescriptorDesc, "Attributes", attributes);
            ReadValue(pe, d, DelayImportDescriptorDesc, "DllNameRVA", name);
            ReadValue(pe, d, DelayImportDescriptorDesc, "ImportAddressTableRVA", iat);
            ReadValue(pe, d, DelayImportDescriptorDesc, "ImportNameTableRVA", names);
            const uint32_t iatRva = DelayAddressToRva(pe, uint32_t(attributes), iat);
            if (iatRva == 0 || !seen.insert(iatRva).second) continue;
            const Pos namesPos = RvaToPos(pe, DelayAddressToRva(pe, uint32_t(attributes), names));
            std::string module;
            pe.ReadString(RvaToPos(pe, DelayAddressToRva(pe, uint32_t(attributes), name)), module,
                          kNameReadLimit);
            addTable(module, iatRva, namesPos, ends.count(pe, namesPos, pe64));
        }
    }

    // Exports by the address code reaches them at (a Thumb export's RVA
    // carries the instruction set in bit 0).
    const CodeArch arch = CodeArchOf(pe);
    // Exports are keyed by CodeAddress, so on Thumb an export at RVA 0x1001 is found by a lookup
    // of 0x1000.
    for (const CodeStart& s : ListCodeStarts(pe)) {
        if (s.kind != CodeStart::Export) continue;
        AddressName n;
        n.kind = AddressName::Export;
        n.symbol = s.name;
        n.ordinal = s.index;
        // An export without a name is named by its ordinal.
        n.byOrdinal = s.name.empty();
        // The first name given to an address stands for it.
        m_exports.emplace(CodeAddress(arch, s.rva), std::move(n));
    }

    const auto sections = GetNumberOfSections(pe);
    const Pos table = GetSectionTable(pe);
    // The loop stops at the first section header that cannot be read. No section count means no
    // sections.
    for (uint32_t i = 0; sections && i < *sections; ++i) {
        uint64_t vsize = 0, va = 0, raw = 0;
        const Pos h = table + uint64_t(i) * kSectionHeaderSize;
        if (!ReadValue(pe, h, SectionHeaderDesc, "VirtualSize", vsize) ||
            !ReadValue(pe, h, SectionHeaderDesc, "VirtualAddress", va) ||
            !ReadValue(pe, h, SectionHeaderDesc, "SizeOfRawData", raw))
            break;
        // The extent is the larger of the two sizes, so VirtualSize 0x1800 with raw size 0x2000
        // covers 0x2000 bytes.
        m_sections.push_back(
            {uint32_t(va), uint32_t(std::max(vsize, raw)), ReadSectionName(pe, uint16_t(i))});
    }
}

// Import slots win over exports, and both need an exact address. Otherwise the first section in
// table order that contains `rva` supplies the section name and offset, and past every section the
// default kind None is returned.
AddressName AddressNames::nameOf(uint32_t rva) const {
    if (auto i = m_imports.find(rva); i != m_imports.end()) return i->second;
    if (auto e = m_exports.find(rva); e != m_exports.end()) return e->second;
    for (const Section& s : m_sections)
        if (rva >= s.va && rva - s.va < s.size) {
            AddressName n;
            n.kind = AddressName::Section;
            n.section = s.name;
            n.offset = rva - s.va;
            return n;
        }
    return {};
}

} // namespace vorlith
