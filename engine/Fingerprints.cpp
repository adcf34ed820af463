/*
 * Derives the inputs of the imphash and Rich-header hash by python3-pefile's rules, and counts
 * bytes for entropy. ImportHashText collects a name position and a thunk-array position for each
 * import or delay-import descriptor. It bounds each array with ThunkArrayEnds, then walks the
 * thunks to build the comma-joined "module.function" text, naming ordinals through
 * OrdinalImportName's tables. RichHashData finds the marker after 0x80, checks the masked "DanS"
 * and checksum copies, and returns the unmasked bytes. ByteHistogram sums counts over successive
 * add() calls; EntropyIndex uses it as well.
 */
#include "engine/Fingerprints.h"

#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"
#include "engine/PeFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorlith {

namespace {

// Rows of the included ordinal tables; OrdinalImportName's lower_bound relies on each table being
// sorted by ascending ordinal.
struct OrdinalName {
    uint32_t ordinal;
    const char* name;
};
#include "engine/OrdinalNames.inc"

// pefile reads module and function names up to 512 bytes.
constexpr size_t kPefileNameLimit = 0x201;

bool IsAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Every byte must be alphanumeric or in the listed set. The `c &&` test is needed because strchr
// also finds the terminating NUL, which would otherwise let a zero byte pass. An empty string
// passes.
bool ValidFunctionName(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return IsAlnum(c) || (c && std::strchr("._?@$()<>", c)); });
}

// Same rule with pefile's wider character set for module names.
bool ValidModuleName(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return IsAlnum(c) || (c && std::strchr("!#$%&'()-@^_`{}~+,.;=[]\\/", c));
    });
}

// Lowercases ASCII letters only, without regard to the locale, so the output is the same on every
// system.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// One descriptor's module name and thunk array.
struct ImportModule {
    // Positions stay kNowhere when the descriptor gives no usable RVA; kNowhere thunks make the
    // descriptor count as empty.
    Pos name = kNowhere;
    Pos thunks = kNowhere;
    uint32_t attributes = 0; // delay-load: how addresses are given
};

} // namespace

// Exact, case-sensitive match on the lower-cased module; wsock32.dll shares the ws2_32 table.
// lower_bound returns the first row not below the ordinal, so a missing ordinal must still be
// rejected by the equality check.
const char* OrdinalImportName(std::string_view module, uint32_t ordinal) {
    const OrdinalName* begin = nullptr;
    const OrdinalName* end = nullptr;
    if (module == "ws2_32.dll" || module == "wsock32.dll") {
        begin = std::begin(kWs2_32Ordinals);
        end = std::end(kWs2_32Ordinals);
    } else if (module == "oleaut32.dll") {
        begin = std::begin(kOleaut32Ordinals);
        end = std::end(kOleaut32Ordinals);
    } else {
        return nullptr;
    }
    auto it =
        std::lower_bound(begin, end, ordinal, [](const OrdinalName& o, uint32_t v) { return o.ordinal < v; });
    return it != end && it->ordinal == ordinal ? it->name : nullptr;
}

std::optional<std::string> ImportHashText(const PeFile& pe, bool delay) {
    const bool pe64 = IsPe64(pe);
    std::vector<ImportModule> descriptors;
    std::vector<Pos> starts;
    if (!delay) {
        const uint32_t n = CountImportDescriptors(pe);
        for (uint32_t i = 0; i < n; ++i) {
            const Pos d = GetImportDescriptor(pe, i);
            uint64_t name = 0, oft = 0, ft = 0;
            ReadValue(pe, d, ImportDescriptorDesc, "Name", name);
            ReadValue(pe, d, ImportDescriptorDesc, "OriginalFirstThunk", oft);
            ReadValue(pe, d, ImportDescriptorDesc, "FirstThunk", ft);
            // OriginalFirstThunk is used when set, else FirstThunk; both 0 leaves the array at
            // kNowhere.
            const uint64_t array = oft ? oft : ft;
            descriptors.push_back(
                {RvaToPos(pe, uint32_t(name)), array ? RvaToPos(pe, uint32_t(array)) : kNowhere, 0});
        }
    } else {
        auto dir = GetDirectoryRange(pe, kDirDelayImport);
        const uint32_t n = CountDelayImportDescriptors(pe);
        // For delay imports, the directory start and each descriptor's name-table and
        // address-table positions are collected and handed to ThunkArrayEnds; the plain case
        // builds ThunkArrayEnds from the image itself.
        starts.push_back(dir ? dir->pos : kNowhere);
        for (uint32_t i = 0; dir && i < n; ++i) {
            const Pos d = dir->pos + Pos(i) * kDelayDescriptorSize;
            uint64_t attributes = 0, name = 0, nameTable = 0, addressTable = 0;
            ReadValue(pe, d, DelayImportDescriptorDesc, "Attributes", attributes);
            ReadValue(pe, d, DelayImportDescriptorDesc, "DllNameRVA", name);
            ReadValue(pe, d, DelayImportDescriptorDesc, "ImportNameTableRVA", nameTable);
            ReadValue(pe, d, DelayImportDescriptorDesc, "ImportAddressTableRVA", addressTable);
            auto pos = [&](uint64_t v) {
                // Delay-descriptor values are turned into RVAs according to the descriptor's
                // attributes; a zero field or a zero result maps to kNowhere.
                const uint32_t rva = v ? DelayAddressToRva(pe, uint32_t(attributes), v) : 0;
                return rva ? RvaToPos(pe, rva) : kNowhere;
            };
            // The name table is preferred and the address table is the fallback, matching the
            // OriginalFirstThunk/FirstThunk choice above.
            ImportModule desc{pos(name), pos(nameTable ? nameTable : addressTable), uint32_t(attributes)};
            starts.push_back(pos(nameTable));
            starts.push_back(pos(addressTable));
            descriptors.push_back(desc);
        }
    }
    const ThunkArrayEnds ends = delay ? ThunkArrayEnds(std::move(starts)) : ThunkArrayEnds(pe);

    // Descriptors sharing one array list it again each time, as pefile does;
    // the whole list stays within what the file's thunks can name.
    const uint64_t entryBudget = std::max<uint64_t>(pe.GetSize() / ThunkSize(pe64), kMaxThunkEntries);
    uint64_t entries = 0;
    std::string text;
    bool any = false;
    for (const ImportModule& d : descriptors) {
        const uint32_t count = d.thunks == kNowhere ? 0 : ends.count(pe, d.thunks, pe64);
        if (count == 0) continue; // pefile leaves out descriptors without imports
        std::string module;
        pe.ReadString(d.name, module, kPefileNameLimit);
        if (!ValidModuleName(module)) module = "*invalid*";
        const std::string moduleLower = Lower(module);
        std::string prefix = moduleLower;
        // Only the last extension is dropped, and only ocx, sys or dll: "KERNEL32.DLL" gives
        // "kernel32", "a.b.dll" gives "a.b", and "foo.exe" is kept whole.
        if (const size_t dot = prefix.rfind('.'); dot != std::string::npos) {
            const std::string ext = prefix.substr(dot + 1);
            if (ext == "ocx" || ext == "sys" || ext == "dll") prefix.resize(dot);
        }
        for (uint32_t k = 0; k < count && entries < entryBudget; ++k, ++entries) {
            uint64_t thunk = 0;
            if (!ReadThunk(pe, d.thunks, k, pe64, thunk)) break;
            std::string function;
            if (IsOrdinalThunk(thunk, pe64)) {
                // The low 16 bits are the ordinal; for a module without a table, such as ordinal 5
                // of kernel32.dll, the function becomes "ord5".
                const uint32_t ordinal = uint32_t(thunk & 0xFFFF);
                const char* known = OrdinalImportName(moduleLower, ordinal);
                function = known ? known : "ord" + std::to_string(ordinal);
            } else {
                // In a delay-load thunk the hint/name value may be an address, so it is converted
                // by the descriptor's attributes first.
                const uint32_t rva = delay ? DelayAddressToRva(pe, d.attributes, ThunkHintNameRva(thunk))
                                           : ThunkHintNameRva(thunk);
                const Pos at = RvaToPos(pe, rva);
                // The name starts after the kHintSize hint; an unmapped RVA passes kNowhere on to
                // ReadString.
                pe.ReadString(at == kNowhere ? kNowhere : at + kHintSize, function, kPefileNameLimit);
                if (!ValidFunctionName(function)) function = "*invalid*";
                // An empty name passes ValidFunctionName, so this check, not the "*invalid*" rule,
                // drops entries whose name is empty or could not be read.
                if (function.empty()) continue; // pefile skips imports without a name
            }
            // Entries are joined with no trailing comma, e.g.
            // "kernel32.getprocaddress,user32.messageboxa".
            if (any) text += ',';
            text += prefix + '.' + Lower(function);
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return text;
}

std::optional<std::vector<uint8_t>> RichHashData(const PeFile& pe) {
    // pefile searches from 0x80 up to the optional header for "Rich" and
    // takes the bytes from 0x80 to 8 past it, cut to whole dwords.
    const Pos optionalHeader = GetOptionalHeader(pe);
    // The search stops at the optional header's start or the end of the file, whichever comes
    // first.
    const uint64_t limit = std::min<uint64_t>(optionalHeader, pe.GetSize());
    // There must be room for at least one 4-byte match starting at 0x80.
    if (limit < 0x80 + 4) return std::nullopt;
    const uint8_t* b = pe.GetBuffer();
    Pos rich = kNowhere;
    // Byte-by-byte search at any alignment; the first match wins.
    for (Pos p = 0x80; p + 4 <= limit; ++p)
        if (std::memcmp(b + p, "Rich", 4) == 0) {
            rich = p;
            break;
        }
    if (rich == kNowhere) return std::nullopt;
    // The data run 8 bytes past the marker's start, covering the marker and its key dword, cut at
    // the end of the file.
    const uint64_t dataEnd = std::min<uint64_t>(rich + 8, pe.GetSize());
    // Rounded down to whole dwords counted from 0x80: a marker at 0xC0 gives an end of 0xC8,
    // length 0x48 and 18 dwords.
    const uint64_t length = (dataEnd - 0x80) / 4 * 4;
    auto dword = [&](uint64_t k) {
        uint32_t v;
        std::memcpy(&v, b + 0x80 + 4 * k, 4);
        return v;
    };
    constexpr uint32_t kRich = 0x68636952, kDanS = 0x536E6144;
    const uint64_t dwords = length / 4;
    // A second, dword-aligned search for kRich. If the byte search matched at an unaligned
    // position, this finds no marker and the function returns nullopt.
    uint64_t marker = dwords;
    for (uint64_t k = 0; k < dwords; ++k)
        if (dword(k) == kRich) {
            marker = k;
            break;
        }
    // The key is the dword after the first aligned marker; without one, or
    // without the three checksum copies after "DanS", pefile has no header.
    if (marker == dwords || marker + 1 >= dwords || dwords < 4) return std::nullopt;
    const uint32_t key = dword(marker + 1);
    // Dword 1 is the mask: dword 0 XOR it must give kDanS, and dwords 2 and 3 must equal it.
    const uint32_t checksum = dword(1);
    if ((dword(0) ^ checksum) != kDanS || dword(2) != checksum || dword(3) != checksum) return std::nullopt;
    // The returned bytes run from 0x80 up to the byte-found marker, excluding it. Byte i is XORed
    // with key byte i % 4, counting from the low byte, as the dword is laid out in little-endian
    // order.
    std::vector<uint8_t> clear(b + 0x80, b + rich);
    for (size_t i = 0; i < clear.size(); ++i)
        clear[i] ^= uint8_t(key >> (8 * (i % 4)));
    return clear;
}

void ByteHistogram::add(const uint8_t* data, size_t n) {
    // Four tables side by side: a run of equal bytes would otherwise wait on
    // one counter at every step.
    uint64_t c[4][256] = {};
    size_t i = 0;
    // Four bytes per step, one into each table; the 0 to 3 bytes left over go to table 0.
    for (; i + 4 <= n; i += 4) {
        ++c[0][data[i]];
        ++c[1][data[i + 1]];
        ++c[2][data[i + 2]];
        ++c[3][data[i + 3]];
    }
    for (; i < n; ++i)
        ++c[0][data[i]];
    // Counts are added, never reset, so several add() calls give one histogram over all their
    // ranges, as EntropyIndex::entropy relies on.
    for (int v = 0; v < 256; ++v)
        counts[v] += c[0][v] + c[1][v] + c[2][v] + c[3][v];
    total += n;
}

// Same -p log2 p sum as the index's counts; a uniform spread over all 256 values gives 8.
double ByteHistogram::entropy() const {
    if (total == 0) return 0;
    double h = 0;
    for (uint64_t c : counts)
        if (c) {
            const double p = double(c) / double(total);
            h -= p * std::log2(p);
        }
    return h;
}

} // namespace vorlith
