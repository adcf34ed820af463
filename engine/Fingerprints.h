// The inputs of the hashes analysts pivot on, as format work: the import list
// an imphash is taken over, the Rich header bytes its hash is taken over, and
// Shannon entropy. The digests are made above the engine.
#pragma once

#include "engine/PeFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlith {

// The text an imphash is the MD5 of, as python3-pefile makes it: for every
// import of every descriptor that has imports, "module.function" in lower
// case, joined by commas; the module without a ".dll", ".ocx" or ".sys"
// ending; an import by ordinal named through the ordinal table of ws2_32,
// wsock32 or oleaut32, else "ordN". Names pefile would not take (characters
// outside its sets) stand as "*invalid*". nullopt when no descriptor has an
// import (pefile's empty imphash). `delay` takes the delay-load descriptors
// instead, by the same rules.
std::optional<std::string> ImportHashText(const PeFile& pe, bool delay = false);
// The name an import by ordinal stands for in those tables; null when the
// module has no table or the ordinal is not in it. `module` in lower case.
const char* OrdinalImportName(std::string_view module, uint32_t ordinal);

// The bytes the Rich header hash is the MD5 of, as python3-pefile defines
// them: from offset 0x80 up to the first "Rich", each byte XORed with the key
// that follows the marker; nullopt when pefile finds no Rich header there
// (the header must begin at 0x80 with its masked "DanS").
std::optional<std::vector<uint8_t>> RichHashData(const PeFile& pe);

// Byte counts for Shannon entropy, filled a block at a time.
struct ByteHistogram {
    uint64_t counts[256] = {};
    uint64_t total = 0;
    void add(const uint8_t* data, size_t n);
    // Bits per byte, 0 to 8; 0 for no bytes.
    double entropy() const;
};

} // namespace vorlith
