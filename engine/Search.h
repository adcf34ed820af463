// Searching the image for byte sequences and text. Exact byte search runs on
// the C library's memmem; case-insensitive 8-bit text and UTF-16 text run on
// a block filter that tests the first and last unit of the pattern for many
// positions at once and compares the rest only where both agree.
#pragma once

#include "engine/PeFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlith {

constexpr size_t kNoMatch = static_cast<size_t>(-1);

// Case folding of 8-bit text in Latin-1: A-Z and the accented capitals
// 0xC0..0xDE (except 0xD7) map to their small letters; all else to itself.
const uint8_t* Latin1FoldTable();

// First position i in [0, size - n] where pat matches data, or kNoMatch. An
// empty pattern matches at 0.
size_t FindBytes(const uint8_t* data, size_t size, const uint8_t* pat, size_t n);
// As FindBytes, comparing fold[data byte] with fold[pattern byte].
size_t FindBytesFolded(const uint8_t* data, size_t size, const uint8_t* pat, size_t n, const uint8_t* fold);
// UTF-16LE text, only at even distances from data. `fold` maps every code
// unit (65536 entries) to the unit it compares as, or is null for an exact
// comparison. Returns the byte position of the match.
size_t FindUtf16(const uint8_t* data, size_t size, const uint16_t* pat, size_t n, const uint16_t* fold);

// What to look for in an image.
struct SearchPattern {
    bool utf16 = false;
    std::vector<uint8_t> bytes;  // 8-bit pattern
    std::vector<uint16_t> units; // UTF-16 pattern
    // Case folding (see above); null compares exactly.
    const uint8_t* fold8 = nullptr;
    const uint16_t* fold16 = nullptr;
};

// A pattern made ready for repeated searches: folded once, with the
// candidates of its first and last unit collected once.
class PreparedSearch {
  public:
    explicit PreparedSearch(SearchPattern pattern);
    const SearchPattern& pattern() const { return m_pattern; }
    // First match in data[0, size); a byte position, or kNoMatch.
    size_t Find(const uint8_t* data, size_t size) const;

    struct Candidates {
        int count = 0;
        uint16_t value[4] = {};
    };

  private:
    SearchPattern m_pattern;
    std::vector<uint8_t> m_folded8;
    std::vector<uint16_t> m_folded16;
    bool m_filter = false; // first and last unit have few enough candidates
    Candidates m_first, m_last;
};

// First match starting at or after `from` and lying wholly before `end`
// (which is cut to the buffer's end). A UTF-16 pattern matches only at an
// even distance from `from`. nullopt when there is none.
std::optional<Pos> FindPattern(const PeFile& pe, Pos from, Pos end, const PreparedSearch& search);
std::optional<Pos> FindPattern(const PeFile& pe, Pos from, Pos end, const SearchPattern& p);

} // namespace vorlith
