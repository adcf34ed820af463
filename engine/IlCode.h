// .NET method bodies: the tiny and fat headers, the IL instruction stream over
// the full opcode table (one-byte and 0xFE-prefixed) and the exception-handling
// sections. Every read is bounded by the body's own bytes, and those by the
// section that holds them: a damaged body is decoded up to the damage and
// says why it stopped.
#pragma once

#include "engine/PeFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorlith {

// The operand each opcode takes (the "Inline..." kinds of the opcode table).
enum class IlOperand : uint8_t {
    None,
    ShortVar,      // uint8 argument or local number
    Var,           // uint16 argument or local number
    ShortI,        // int8 (unaligned. and no. take it as uint8)
    I,             // int32
    I8,            // int64
    ShortR,        // float32
    R,             // float64
    Method,        // token
    Field,         // token
    Type,          // token
    Tok,           // token of a type, method or field
    String,        // user-string token
    Sig,           // stand-alone signature token
    ShortBrTarget, // int8 displacement from the next instruction
    BrTarget,      // int32 displacement from the next instruction
    Switch,        // uint32 count, then that many int32 displacements
};

struct IlOpcode {
    uint16_t code; // 0x00..0xFF, or 0xFE00 | second byte
    const char* name;
    IlOperand operand;
};

// The opcode `code` stands for; nullptr for a code that no opcode uses.
const IlOpcode* FindIlOpcode(uint16_t code);
// Every opcode, in code order.
std::span<const IlOpcode> IlOpcodes();
// Bytes the operand of kind `k` takes (a switch: its count only).
uint32_t IlOperandSize(IlOperand k);

struct IlInstruction {
    uint32_t offset = 0; // from the start of the code
    uint32_t size = 0;   // opcode and operand bytes
    const IlOpcode* opcode = nullptr;
    // The operand as read: an integer sign-extended, a float's bits, a token,
    // an argument or local number; for a branch the target's offset from the
    // start of the code (which may lie outside it), for a switch its count.
    int64_t operand = 0;
    // A switch's targets, as offsets from the start of the code.
    std::vector<int64_t> targets;
};

struct IlExceptionClause {
    uint32_t flags = 0; // 0 catch, 1 filter, 2 finally, 4 fault
    uint32_t tryOffset = 0, tryLength = 0;
    uint32_t handlerOffset = 0, handlerLength = 0;
    uint32_t classTokenOrFilter = 0; // a catch's type token, a filter's offset
    bool fat = false;                // from a fat section (24-byte clauses)
};

// Header flags.
constexpr uint16_t kIlTinyFormat = 0x2;
constexpr uint16_t kIlFatFormat = 0x3;
constexpr uint16_t kIlMoreSects = 0x8;
constexpr uint16_t kIlInitLocals = 0x10;
// Extra section kinds.
constexpr uint8_t kIlSectEhTable = 0x1;
constexpr uint8_t kIlSectFatFormat = 0x40;
constexpr uint8_t kIlSectMoreSects = 0x80;

const char* IlClauseKindName(uint32_t flags);

struct MethodBody {
    uint32_t rva = 0;
    Pos header = kNowhere; // file offset of the header
    bool fat = false;
    uint16_t flags = 0;      // tiny: kIlTinyFormat; fat: the 12 flag bits
    uint32_t headerSize = 0; // 1, or the fat header's size in bytes (normally 12)
    uint16_t maxStack = 0;   // 8 for a tiny header
    uint32_t codeSize = 0;
    uint32_t localVarSigTok = 0;
    Pos code = kNowhere; // file offset of the first instruction
    std::vector<IlInstruction> instructions;
    std::vector<IlExceptionClause> clauses;
    // Why reading or decoding stopped; empty when the body was read whole.
    // The instructions and clauses before the damage are kept.
    std::string error;
    bool headerRead = false;
};

// Reads the body at `rva`: header, instructions and exception clauses. A body
// whose header or code does not lie whole in the section (or the headers)
// holding `rva` is not decoded; an unknown opcode, an operand cut by the end of
// the code and a branch that leaves the body end the decoding there.
MethodBody ReadMethodBody(const PeFile& pe, uint32_t rva);

// Decodes `size` bytes of IL; appends the instructions and returns the reason
// decoding stopped, empty when it reached the end. Reads only [code, code + size).
std::string DecodeIl(const uint8_t* code, uint32_t size, std::vector<IlInstruction>& out);

} // namespace vorlith
