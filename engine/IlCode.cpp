/*
 * Reads .NET method bodies from a PeFile and decodes their IL. ReadMethodBody finds the bytes
 * readable at the body's RVA, parses the tiny or fat header and checks that the code fits in those
 * bytes. It then hands the code to DecodeIl and, for a fat body that flags more sections, hands
 * the bytes after the code to ReadClauses. DecodeIl resolves each opcode through a 512-slot index
 * that is built once from kOpcodes on first lookup, and sizes each operand with IlOperandSize.
 * Each stage returns an error string instead of throwing, and whatever was decoded before the
 * error stays in the MethodBody.
 */
#include "engine/IlCode.h"

#include "engine/CodeRange.h"

#include <algorithm>
#include <array>

namespace vorlith {

namespace {

using K = IlOperand;

// The opcode table: every code an opcode uses, one-byte then 0xFE-prefixed.
const IlOpcode kOpcodes[] = {
    {0x00, "nop", K::None},
    {0x01, "break", K::None},
    {0x02, "ldarg.0", K::None},
    {0x03, "ldarg.1", K::None},
    {0x04, "ldarg.2", K::None},
    {0x05, "ldarg.3", K::None},
    {0x06, "ldloc.0", K::None},
    {0x07, "ldloc.1", K::None},
    {0x08, "ldloc.2", K::None},
    {0x09, "ldloc.3", K::None},
    {0x0A, "stloc.0", K::None},
    {0x0B, "stloc.1", K::None},
    {0x0C, "stloc.2", K::None},
    {0x0D, "stloc.3", K::None},
    {0x0E, "ldarg.s", K::ShortVar},
    {0x0F, "ldarga.s", K::ShortVar},
    {0x10, "starg.s", K::ShortVar},
    {0x11, "ldloc.s", K::ShortVar},
    {0x12, "ldloca.s", K::ShortVar},
    {0x13, "stloc.s", K::ShortVar},
    {0x14, "ldnull", K::None},
    {0x15, "ldc.i4.m1", K::None},
    {0x16, "ldc.i4.0", K::None},
    {0x17, "ldc.i4.1", K::None},
    {0x18, "ldc.i4.2", K::None},
    {0x19, "ldc.i4.3", K::None},
    {0x1A, "ldc.i4.4", K::None},
    {0x1B, "ldc.i4.5", K::None},
    {0x1C, "ldc.i4.6", K::None},
    {0x1D, "ldc.i4.7", K::None},
    {0x1E, "ldc.i4.8", K::None},
    {0x1F, "ldc.i4.s", K::ShortI},
    {0x20, "ldc.i4", K::I},
    {0x21, "ldc.i8", K::I8},
    {0x22, "ldc.r4", K::ShortR},
    {0x23, "ldc.r8", K::R},
    {0x25, "dup", K::None},
    {0x26, "pop", K::None},
    {0x27, "jmp", K::Method},
    {0x28, "call", K::Method},
    {0x29, "calli", K::Sig},
    {0x2A, "ret", K::None},
    {0x2B, "br.s", K::ShortBrTarget},
    {0x2C, "brfalse.s", K::ShortBrTarget},
    {0x2D, "brtrue.s", K::ShortBrTarget},
    {0x2E, "beq.s", K::ShortBrTarget},
    {0x2F, "bge.s", K::ShortBrTarget},
    {0x30, "bgt.s", K::ShortBrTarget},
    {0x31, "ble.s", K::ShortBrTarget},
    {0x32, "blt.s", K::ShortBrTarget},
    {0x33, "bne.un.s", K::ShortBrTarget},
    {0x34, "bge.un.s", K::ShortBrTarget},
    {0x35, "bgt.un.s", K::ShortBrTarget},
    {0x36, "ble.un.s", K::ShortBrTarget},
    {0x37, "blt.un.s", K::ShortBrTarget},
    {0x38, "br", K::BrTarget},
    {0x39, "brfalse", K::BrTarget},
    {0x3A, "brtrue", K::BrTarget},
    {0x3B, "beq", K::BrTarget},
    {0x3C, "bge", K::BrTarget},
    {0x3D, "bgt", K::BrTarget},
    {0x3E, "ble", K::BrTarget},
    {0x3F, "blt", K::BrTarget},
    {0x40, "bne.un", K::BrTarget},
    {0x41, "bge.un", K::BrTarget},
    {0x42, "bgt.un", K::BrTarget},
    {0x43, "ble.un", K::BrTarget},
    {0x44, "blt.un", K::BrTarget},
    {0x45, "switch", K::Switch},
    {0x46, "ldind.i1", K::None},
    {0x47, "ldind.u1", K::None},
    {0x48, "ldind.i2", K::None},
    {0x49, "ldind.u2", K::None},
    {0x4A, "ldind.i4", K::None},
    {0x4B, "ldind.u4", K::None},
    {0x4C, "ldind.i8", K::None},
    {0x4D, "ldind.i", K::None},
    {0x4E, "ldind.r4", K::None},
    {0x4F, "ldind.r8", K::None},
    {0x50, "ldind.ref", K::None},
    {0x51, "stind.ref", K::None},
    {0x52, "stind.i1", K::None},
    {0x53, "stind.i2", K::None},
    {0x54, "stind.i4", K::None},
    {0x55, "stind.i8", K::None},
    {0x56, "stind.r4", K::None},
    {0x57, "stind.r8", K::None},
    {0x58, "add", K::None},
    {0x59, "sub", K::None},
    {0x5A, "mul", K::None},
    {0x5B, "div", K::None},
    {0x5C, "div.un", K::None},
    {0x5D, "rem", K::None},
    {0x5E, "rem.un", K::None},
    {0x5F, "and", K::None},
    {0x60, "or", K::None},
    {0x61, "xor", K::None},
    {0x62, "shl", K::None},
    {0x63, "shr", K::None},
    {0x64, "shr.un", K::None},
    {0x65, "neg", K::None},
    {0x66, "not", K::None},
    {0x67, "conv.i1", K::None},
    {0x68, "conv.i2", K::None},
    {0x69, "conv.i4", K::None},
    {0x6A, "conv.i8", K::None},
    {0x6B, "conv.r4", K::None},
    {0x6C, "conv.r8", K::None},
    {0x6D, "conv.u4", K::None},
    {0x6E, "conv.u8", K::None},
    {0x6F, "callvirt", K::Method},
    {0x70, "cpobj", K::Type},
    {0x71, "ldobj", K::Type},
    {0x72, "ldstr", K::String},
    {0x73, "newobj", K::Method},
    {0x74, "castclass", K::Type},
    {0x75, "isinst", K::Type},
    {0x76, "conv.r.un", K::None},
    {0x79, "unbox", K::Type},
    {0x7A, "throw", K::None},
    {0x7B, "ldfld", K::Field},
    {0x7C, "ldflda", K::Field},
    {0x7D, "stfld", K::Field},
    {0x7E, "ldsfld", K::Field},
    {0x7F, "ldsflda", K::Field},
    {0x80, "stsfld", K::Field},
    {0x81, "stobj", K::Type},
    {0x82, "conv.ovf.i1.un", K::None},
    {0x83, "conv.ovf.i2.un", K::None},
    {0x84, "conv.ovf.i4.un", K::None},
    {0x85, "conv.ovf.i8.un", K::None},
    {0x86, "conv.ovf.u1.un", K::None},
    {0x87, "conv.ovf.u2.un", K::None},
    {0x88, "conv.ovf.u4.un", K::None},
    {0x89, "conv.ovf.u8.un", K::None},
    {0x8A, "conv.ovf.i.un", K::None},
    {0x8B, "conv.ovf.u.un", K::None},
    {0x8C, "box", K::Type},
    {0x8D, "newarr", K::Type},
    {0x8E, "ldlen", K::None},
    {0x8F, "ldelema", K::Type},
    {0x90, "ldelem.i1", K::None},
    {0x91, "ldelem.u1", K::None},
    {0x92, "ldelem.i2", K::None},
    {0x93, "ldelem.u2", K::None},
    {0x94, "ldelem.i4", K::None},
    {0x95, "ldelem.u4", K::None},
    {0x96, "ldelem.i8", K::None},
    {0x97, "ldelem.i", K::None},
    {0x98, "ldelem.r4", K::None},
    {0x99, "ldelem.r8", K::None},
    {0x9A, "ldelem.ref", K::None},
    {0x9B, "stelem.i", K::None},
    {0x9C, "stelem.i1", K::None},
    {0x9D, "stelem.i2", K::None},
    {0x9E, "stelem.i4", K::None},
    {0x9F, "stelem.i8", K::None},
    {0xA0, "stelem.r4", K::None},
    {0xA1, "stelem.r8", K::None},
    {0xA2, "stelem.ref", K::None},
    {0xA3, "ldelem", K::Type},
    {0xA4, "stelem", K::Type},
    {0xA5, "unbox.any", K::Type},
    {0xB3, "conv.ovf.i1", K::None},
    {0xB4, "conv.ovf.u1", K::None},
    {0xB5, "conv.ovf.i2", K::None},
    {0xB6, "conv.ovf.u2", K::None},
    {0xB7, "conv.ovf.i4", K::None},
    {0xB8, "conv.ovf.u4", K::None},
    {0xB9, "conv.ovf.i8", K::None},
    {0xBA, "conv.ovf.u8", K::None},
    {0xC2, "refanyval", K::Type},
    {0xC3, "ckfinite", K::None},
    {0xC6, "mkrefany", K::Type},
    {0xD0, "ldtoken", K::Tok},
    {0xD1, "conv.u2", K::None},
    {0xD2, "conv.u1", K::None},
    {0xD3, "conv.i", K::None},
    {0xD4, "conv.ovf.i", K::None},
    {0xD5, "conv.ovf.u", K::None},
    {0xD6, "add.ovf", K::None},
    {0xD7, "add.ovf.un", K::None},
    {0xD8, "mul.ovf", K::None},
    {0xD9, "mul.ovf.un", K::None},
    {0xDA, "sub.ovf", K::None},
    {0xDB, "sub.ovf.un", K::None},
    {0xDC, "endfinally", K::None},
    {0xDD, "leave", K::BrTarget},
    {0xDE, "leave.s", K::ShortBrTarget},
    {0xDF, "stind.i", K::None},
    {0xE0, "conv.u", K::None},
    {0xFE00, "arglist", K::None},
    {0xFE01, "ceq", K::None},
    {0xFE02, "cgt", K::None},
    {0xFE03, "cgt.un", K::None},
    {0xFE04, "clt", K::None},
    {0xFE05, "clt.un", K::None},
    {0xFE06, "ldftn", K::Method},
    {0xFE07, "ldvirtftn", K::Method},
    {0xFE09, "ldarg", K::Var},
    {0xFE0A, "ldarga", K::Var},
    {0xFE0B, "starg", K::Var},
    {0xFE0C, "ldloc", K::Var},
    {0xFE0D, "ldloca", K::Var},
    {0xFE0E, "stloc", K::Var},
    {0xFE0F, "localloc", K::None},
    {0xFE11, "endfilter", K::None},
    {0xFE12, "unaligned.", K::ShortI},
    {0xFE13, "volatile.", K::None},
    {0xFE14, "tail.", K::None},
    {0xFE15, "initobj", K::Type},
    {0xFE16, "constrained.", K::Type},
    {0xFE17, "cpblk", K::None},
    {0xFE18, "initblk", K::None},
    {0xFE19, "no.", K::ShortI},
    {0xFE1A, "rethrow", K::None},
    {0xFE1C, "sizeof", K::Type},
    {0xFE1D, "refanytype", K::None},
    {0xFE1E, "readonly.", K::None},
};

// Direct lookup: 256 one-byte slots, then 256 slots after 0xFE.
struct OpcodeIndex {
    // Value-initialised to nullptr, so every code missing from kOpcodes, such as 0x24 or 0xFE08,
    // looks up as null. Slots 0..255 hold one-byte codes and slots 256..511 hold the second byte
    // after 0xFE.
    std::array<const IlOpcode*, 512> slots{};
    // Places each table entry in its slot: call (0x28) goes to slot 40, and ldarg (0xFE09) goes to
    // slot 256 + 0x09 = 265.
    OpcodeIndex() {
        for (const IlOpcode& op : kOpcodes)
            slots[op.code >= 0xFE00 ? 256 + (op.code & 0xFF) : op.code] = &op;
    }
};

// A function-local static, so the index is built on the first lookup only, and C++ makes that
// one-time initialisation thread-safe.
const OpcodeIndex& Index() {
    static const OpcodeIndex index;
    return index;
}

// Little-endian reads with no bounds check: each caller must first make sure that 2, 4 or 8 bytes
// lie within its range.
uint32_t U16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The low word comes first: the 4 bytes at p form bits 0..31 and the 4 bytes at p + 4 form bits
// 32..63.
uint64_t U64(const uint8_t* p) {
    return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32;
}

// Always exactly `digits` characters: digits beyond the width are dropped and the rest is
// zero-padded. For example, Hex(0x1A2, 2) fills position 1 with '2', then position 0 with 'A',
// giving "A2".
std::string Hex(uint64_t v, int digits, bool lower = false) {
    const char* kDigits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string s(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[size_t(i)] = kDigits[v & 0xF];
    return s;
}

// An offset in the code as IL labels are written: "IL_001a".
std::string IlOffsetText(int64_t offset) {
    // Branch targets may fall before the code, so a negative offset is shown as "-0x" plus its
    // magnitude: 26 gives "IL_001a" and -3 gives "-0x0003".
    return offset < 0 ? "-0x" + Hex(uint64_t(-offset), 4, true) : "IL_" + Hex(uint64_t(offset), 4, true);
}

// The exception-handling sections behind the code, each 4-aligned from the
// start of the body. Reads only the section's bytes that lie in the run.
std::string ReadClauses(const uint8_t* base, uint64_t available, uint64_t at, MethodBody& body) {
    // Caps the walk so that a chain whose MoreSects bit never clears still stops.
    constexpr uint32_t kMaxSections = 1024; // a chain longer than any body holds is garbage
    for (uint32_t n = 0; n < kMaxSections; ++n) {
        // Rounds up to a multiple of 4 from the body start (base), so 13 becomes 16 and 16 stays
        // 16.
        at = (at + 3) & ~uint64_t(3);
        // All 4 header bytes must be present, because a fat header reads a full U32 even though a
        // small one uses only 2 of them.
        if (at + 4 > available)
            return "the exception-handling section header lies past the end of the section";
        const uint8_t kind = base[at];
        const bool fat = kind & kIlSectFatFormat;
        // A fat section stores a 24-bit size in the 3 bytes after the kind byte, so the shift by 8
        // drops the kind; a small section stores a 1-byte size at offset 1.
        const uint32_t dataSize = fat ? (U32(base + at) >> 8) : base[at + 1];
        if (!(kind & kIlSectEhTable))
            return "an extra section of kind 0x" + Hex(kind, 2) + " is not an exception-handling table";
        const uint32_t clauseSize = fat ? 24 : 12;
        // The size counts the 4-byte header. A small section with 2 clauses is 4 + 2*12 = 28,
        // which passes. The dataSize < 4 test keeps the unsigned subtraction from wrapping.
        if (dataSize < 4 || (dataSize - 4) % clauseSize != 0)
            return "the exception-handling section's size (" + std::to_string(dataSize) +
                   " bytes) is not a whole number of clauses";
        // Checked before any clause is read, so every clause read below stays within `available`.
        if (at + dataSize > available)
            return "the exception-handling section (" + std::to_string(dataSize) +
                   " bytes) runs past the end of the section";
        // Reads (dataSize - 4) / clauseSize clauses, each starting clauseSize bytes after the
        // previous one.
        for (uint64_t c = at + 4; c + clauseSize <= at + dataSize; c += clauseSize) {
            IlExceptionClause k;
            k.fat = fat;
            const uint8_t* p = base + c;
            if (fat) {
                k.flags = U32(p);
                k.tryOffset = U32(p + 4);
                k.tryLength = U32(p + 8);
                k.handlerOffset = U32(p + 12);
                k.handlerLength = U32(p + 16);
                k.classTokenOrFilter = U32(p + 20);
            } else {
                // Small clause layout: 2-byte flags, 2-byte try offset, 1-byte try length, 2-byte
                // handler offset, 1-byte handler length, then a 4-byte token or filter offset.
                // Every field is widened to 32 bits.
                k.flags = U16(p);
                k.tryOffset = U16(p + 2);
                k.tryLength = p[4];
                k.handlerOffset = U16(p + 5);
                k.handlerLength = p[7];
                k.classTokenOrFilter = U32(p + 8);
            }
            // Clauses go straight into body, so those from earlier sections remain when a later
            // section fails.
            body.clauses.push_back(k);
        }
        if (!(kind & kIlSectMoreSects)) return {};
        // The next section follows right after this one's dataSize bytes and is realigned at the
        // top of the loop.
        at += dataSize;
    }
    return "the chain of extra sections does not end";
}

} // namespace

// Any code from 0x100 to 0xFDFF or above 0xFEFF gets nullptr without touching the index.
const IlOpcode* FindIlOpcode(uint16_t code) {
    if (code <= 0xFF) return Index().slots[code];
    if ((code & 0xFF00) == 0xFE00) return Index().slots[256 + (code & 0xFF)];
    return nullptr;
}

// A view of the static table itself, in the order its entries are written.
std::span<const IlOpcode> IlOpcodes() {
    return kOpcodes;
}

// A switch counts only its 4-byte count here: DecodeIl adds the 4 * count bytes of targets itself.
// The final return 0 is reached only for a value outside the named enumerators.
uint32_t IlOperandSize(IlOperand k) {
    switch (k) {
    case K::None:
        return 0;
    case K::ShortVar:
    case K::ShortI:
    case K::ShortBrTarget:
        return 1;
    case K::Var:
        return 2;
    case K::I:
    case K::ShortR:
    case K::Method:
    case K::Field:
    case K::Type:
    case K::Tok:
    case K::String:
    case K::Sig:
    case K::BrTarget:
    case K::Switch:
        return 4;
    case K::I8:
    case K::R:
        return 8;
    }
    return 0;
}

// Only the low 3 bits pick the kind: 3, 5, 6 and 7 give an empty name.
const char* IlClauseKindName(uint32_t flags) {
    switch (flags & 0x7) {
    case 0:
        return "Catch";
    case 1:
        return "Filter";
    case 2:
        return "Finally";
    case 4:
        return "Fault";
    default:
        return "";
    }
}

// Instructions with an unknown opcode or a cut operand are not appended, while one whose branch
// leaves the body is appended before the error is returned.
std::string DecodeIl(const uint8_t* code, uint32_t size, std::vector<IlInstruction>& out) {
    uint32_t at = 0;
    while (at < size) {
        IlInstruction ins;
        ins.offset = at;
        uint16_t value = code[at];
        uint32_t opSize = 1;
        // The byte 0xFE is a prefix: the opcode becomes 0xFE00 | the next byte, and that second
        // byte must exist.
        if (value == 0xFE) {
            if (at + 1 >= size) return "the code ends inside the two-byte opcode at " + IlOffsetText(at);
            value = uint16_t(0xFE00 | code[at + 1]);
            opSize = 2;
        }
        ins.opcode = FindIlOpcode(value);
        if (!ins.opcode) return "unknown opcode 0x" + Hex(value, opSize * 2) + " at " + IlOffsetText(at);
        const uint32_t operandSize = IlOperandSize(ins.opcode->operand);
        // The sum is taken in 64 bits, so offsets near the uint32 limit cannot wrap past the
        // check.
        if (uint64_t(at) + opSize + operandSize > size)
            return "the operand of " + std::string(ins.opcode->name) + " at " + IlOffsetText(at) +
                   " runs past the end of the code";
        const uint8_t* p = code + at + opSize;
        uint64_t next = uint64_t(at) + opSize + operandSize;
        switch (ins.opcode->operand) {
        case K::None:
            break;
        case K::ShortVar:
            ins.operand = p[0];
            break;
        case K::ShortI:
            // unaligned. and no. take an unsigned byte; ldc.i4.s a signed one.
            ins.operand = ins.opcode->code >= 0xFE00 ? int64_t(p[0]) : int64_t(int8_t(p[0]));
            break;
        case K::Var:
            ins.operand = U16(p);
            break;
        case K::I:
            // The int32 is sign-extended, so bytes FF FF FF FF give -1.
            ins.operand = int32_t(U32(p));
            break;
        case K::I8:
            ins.operand = int64_t(U64(p));
            break;
        case K::ShortR:
        case K::Method:
        case K::Field:
        case K::Type:
        case K::Tok:
        case K::String:
        case K::Sig:
            // A float32's bits and the tokens are zero-extended rather than sign-extended, so
            // 0x80000000 stays positive.
            ins.operand = U32(p);
            break;
        case K::R:
            // The float64's raw bits are kept, reinterpreted as int64.
            ins.operand = int64_t(U64(p));
            break;
        case K::ShortBrTarget:
            // The target is relative to the next instruction: br.s at 0x10 with byte 0xFE (-2)
            // gives next = 0x12 and a target of 0x10.
            ins.operand = int64_t(next) + int8_t(p[0]);
            break;
        case K::BrTarget:
            ins.operand = int64_t(next) + int32_t(U32(p));
            break;
        case K::Switch: {
            const uint32_t count = U32(p);
            ins.operand = count;
            // The count is bounded by the code that is left, 4 bytes a target.
            if (uint64_t(count) * 4 > size - next)
                return "the " + std::to_string(count) + " targets of the switch at " + IlOffsetText(at) +
                       " run past the end of the code";
            // Switch displacements count from the end of the whole table. A switch at 0 with 2
            // targets has next = 5 and end = 13, so a displacement of 4 gives a target of 17.
            const uint64_t end = next + uint64_t(count) * 4;
            ins.targets.reserve(count);
            for (uint32_t k = 0; k < count; ++k)
                ins.targets.push_back(int64_t(end) + int32_t(U32(code + next + 4 * uint64_t(k))));
            next = end;
            break;
        }
        }
        // For a switch, the size includes the count and every target.
        ins.size = uint32_t(next - at);
        const bool branch = ins.opcode->operand == K::ShortBrTarget || ins.opcode->operand == K::BrTarget;
        std::vector<int64_t> outside;
        // A target equal to size is also outside, since no instruction starts there.
        if (branch && (ins.operand < 0 || ins.operand >= int64_t(size))) outside.push_back(ins.operand);
        for (int64_t t : ins.targets)
            if (t < 0 || t >= int64_t(size)) outside.push_back(t);
        // Pushed before the target check, so the output keeps the offending branch that the error
        // names.
        out.push_back(std::move(ins));
        if (!outside.empty())
            return "the branch at " + IlOffsetText(at) + " goes to " + IlOffsetText(outside.front()) +
                   ", outside the method body (" + std::to_string(size) + " bytes)";
        // Fits in 32 bits because next is at most size.
        at = uint32_t(next);
    }
    return {};
}

MethodBody ReadMethodBody(const PeFile& pe, uint32_t rva) {
    MethodBody body;
    body.rva = rva;
    Pos pos = kNowhere;
    // ReadableBytesAt sets pos and returns how many bytes can be read there; 0 means the RVA maps
    // to nothing readable.
    const uint64_t available = ReadableBytesAt(pe, rva, pos);
    if (available == 0) {
        body.error = "RVA 0x" + Hex(rva, 8) + " lies in no section of the file";
        return body;
    }
    body.header = pos;
    const uint8_t* base = pe.GetBuffer() + pos;
    const uint8_t first = base[0];
    // A tiny header keeps its code size in the upper 6 bits, so 0x1E (low bits 10) gives 7 bytes
    // of code, and no tiny body exceeds 63.
    if ((first & 0x3) == kIlTinyFormat) {
        body.fat = false;
        body.flags = kIlTinyFormat;
        body.headerSize = 1;
        // A tiny header carries no max-stack or locals signature, so max stack takes the implied 8
        // and localVarSigTok stays 0.
        body.maxStack = 8;
        body.codeSize = first >> 2;
    } else if ((first & 0x3) == kIlFatFormat) {
        // The fixed fields read below end at byte 12, so fewer available bytes would read past the
        // section.
        if (available < 12) {
            body.error = "the fat header runs past the end of the section";
            return body;
        }
        // The low 12 bits are flags and the top 4 give the header size in 4-byte units: 0x3013
        // gives flags 0x013 and headerSize 12.
        const uint32_t flagsAndSize = U16(base);
        body.fat = true;
        body.flags = uint16_t(flagsAndSize & 0x0FFF);
        body.headerSize = (flagsAndSize >> 12) * 4;
        body.maxStack = uint16_t(U16(base + 2));
        body.codeSize = U32(base + 4);
        body.localVarSigTok = U32(base + 8);
        // headerRead is set so that the parsed fields can still be shown, but the code is not
        // decoded behind a header that is too short.
        if (body.headerSize < 12) {
            body.headerRead = true;
            body.error = "the fat header gives its size as " + std::to_string(body.headerSize) +
                         " bytes, less than the 12 it takes";
            return body;
        }
    } else {
        body.error = "the first byte 0x" + Hex(first, 2) + " is neither a tiny nor a fat header";
        return body;
    }
    body.headerRead = true;
    // The 64-bit sum cannot wrap. The min in the message covers a fat header declaring up to 60
    // bytes when fewer are available.
    if (uint64_t(body.headerSize) + body.codeSize > available) {
        body.error = "the code (" + std::to_string(body.codeSize) +
                     " bytes) runs past the end of the section (" +
                     std::to_string(available - std::min<uint64_t>(available, body.headerSize)) +
                     " bytes after the header)";
        return body;
    }
    // The code follows the header directly, at the file position pos + headerSize.
    body.code = pos + body.headerSize;
    body.error = DecodeIl(base + body.headerSize, body.codeSize, body.instructions);
    // Clauses are read only when the IL decoded without error and the fat header sets MoreSects.
    // They start right after the code, measured from base so that the 4-byte alignment counts from
    // the start of the body.
    if (body.error.empty() && body.fat && (body.flags & kIlMoreSects))
        body.error = ReadClauses(base, available, uint64_t(body.headerSize) + body.codeSize, body);
    return body;
}

} // namespace vorlith
