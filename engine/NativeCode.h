// Native code: machine instructions decoded with Capstone for the processor
// the file header's Machine names (x86, x86-64, ARM64, ARM Thumb-2), the
// places a listing may start from (entry point, TLS callbacks, exports) and
// the names of the addresses instructions refer to (import address table
// slots, exports, places in sections).
#pragma once

#include "engine/PeFile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlith {

enum class CodeArch { None, X86, X64, Arm64, Thumb2 };

// By the file header's Machine; None for a processor this decoder lacks.
CodeArch CodeArchOf(const PeFile& pe);
// "x86", "x86-64", "ARM64", "ARM Thumb-2"; "" for None.
const char* CodeArchName(CodeArch arch);
// Where code at `rva` begins: Thumb addresses carry the instruction set in
// bit 0, which is not part of the address.
uint32_t CodeAddress(CodeArch arch, uint32_t rva);

struct NativeInstruction {
    uint32_t rva = 0;
    uint64_t va = 0;
    Pos offset = kNowhere;
    uint8_t size = 0;
    uint8_t bytes[16] = {};
    // Bytes that decode to no instruction, shown as data ("db").
    bool data = false;
    std::string mnemonic, operands;
    // An address the instruction names (a virtual address): a branch or call
    // target, or the address a memory operand reads or an address operand
    // makes (rip- or pc-relative, absolute, an adrp or movw/movt pair).
    bool hasTarget = false;
    uint64_t target = 0;
    // The target is read or written, not jumped to (an IAT slot is).
    bool targetIsMemory = false;
    // The text of the target as Capstone wrote it inside `operands` (its
    // hexadecimal immediate or the bracketed memory operand), so that a page
    // can put the target's name in its place; empty when it has none.
    std::string targetText;
};

class Disassembler {
  public:
    // `imageBase` and `imageSize` tell which immediates are addresses in the image.
    Disassembler(CodeArch arch, uint64_t imageBase = 0, uint32_t imageSize = 0);
    // For the image's own processor, base and size.
    explicit Disassembler(const PeFile& pe);
    ~Disassembler();
    Disassembler(const Disassembler&) = delete;
    Disassembler& operator=(const Disassembler&) = delete;

    bool ok() const { return m_handle != 0; }
    CodeArch arch() const { return m_arch; }
    // Bytes one data row takes where nothing decodes: 1 on x86, the
    // instruction size of the ARM instruction sets.
    uint32_t dataUnit() const;

    // Decodes instructions from `rva` onward, through the end of the section
    // holding it (or the file), until `count` rows are made. Bytes that do
    // not decode become one data row each unit and decoding resumes after
    // them. Continues the register tracking of the call before when `rva`
    // is where that one stopped; starts afresh otherwise.
    std::vector<NativeInstruction> decode(const PeFile& pe, uint32_t rva, uint32_t count);

    // One instruction at `va` from [bytes, bytes + size); false when none decodes.
    bool decodeOne(const uint8_t* bytes, size_t size, uint64_t va, NativeInstruction& out);

  private:
    void track(NativeInstruction& ins);

    CodeArch m_arch;
    uint64_t m_base;
    uint32_t m_imageSize;
    size_t m_handle = 0;
    void* m_insn = nullptr;
    // Register values an adrp (ARM64) or movw/movt (Thumb) left, by register.
    std::map<unsigned, uint64_t> m_known;
    // Thumb: the bound a compare set on a register (a switch's last case),
    // and the bytes of a table branch's table still to come.
    std::map<unsigned, uint32_t> m_caseBound;
    uint32_t m_tableBytes = 0;
    uint32_t m_resumeRva = 0;
    bool m_resumable = false;
};

// --- start points --------------------------------------------------------------

struct CodeStart {
    enum Kind { EntryPoint, TlsCallback, Export };
    Kind kind;
    uint32_t rva;       // as the file gives it (a Thumb address with bit 0)
    uint32_t index = 0; // TLS callback number, export ordinal
    std::string name;   // an export's name, empty when it has none
};
// The entry point (when not 0), each TLS callback, each export that is not
// a forwarder, in that order.
std::vector<CodeStart> ListCodeStarts(const PeFile& pe);

// --- names of addresses -------------------------------------------------------------

struct AddressName {
    enum Kind { None, Import, Export, Section };
    Kind kind = None;
    std::string module;   // Import: the module's name
    std::string symbol;   // Import: the function's name; Export: its name (may be empty)
    uint32_t ordinal = 0; // Import by ordinal; Export: its ordinal
    bool byOrdinal = false;
    std::string section; // Section: the section's name
    uint32_t offset = 0; // Section: from the section's start
};

// The import address table slots (of the import and delay-load import
// directories), the exports and the sections of an image, indexed once.
class AddressNames {
  public:
    explicit AddressNames(const PeFile& pe);
    // What the image calls the place at `rva`: an IAT slot, an export, else
    // its section and offset; None outside every section.
    AddressName nameOf(uint32_t rva) const;
    // Slots and exports indexed (for tests and benchmarks).
    size_t importSlots() const { return m_imports.size(); }

  private:
    struct Section {
        uint32_t va, size;
        std::string name;
    };
    std::map<uint32_t, AddressName> m_imports, m_exports;
    std::vector<Section> m_sections;
};

} // namespace vorlith
