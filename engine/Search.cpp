#include "engine/Search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorlith {

namespace {

struct Latin1Fold {
    uint8_t table[256];
    Latin1Fold() {
        for (int b = 0; b < 256; ++b) {
            bool capital = (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
            table[b] = static_cast<uint8_t>(capital ? b + 0x20 : b);
        }
    }
};

// The filter tests a position only when its first and last unit are among a
// few candidates; more candidates than that (an unusual fold table) take the
// plain loop.
constexpr int kMaxCandidates = 3;

struct Candidates {
    int count = 0;
    uint16_t value[kMaxCandidates] = {};
    bool add(uint16_t v) {
        if (count == kMaxCandidates) return false;
        value[count++] = v;
        return true;
    }
};

bool CollectBytes(uint8_t unit, const uint8_t* fold, Candidates& out) {
    if (!fold) return out.add(unit);
    for (int b = 0; b < 256; ++b)
        if (fold[b] == fold[unit] && !out.add(static_cast<uint16_t>(b))) return false;
    return true;
}

bool CollectUnits(uint16_t unit, const uint16_t* fold, Candidates& out) {
    if (!fold) return out.add(unit);
    for (uint32_t u = 0; u < 0x10000; ++u)
        if (fold[u] == fold[unit] && !out.add(static_cast<uint16_t>(u))) return false;
    return true;
}

inline uint16_t LoadUnit(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool MatchBytesAt(const uint8_t* d, const uint8_t* folded, size_t n, const uint8_t* fold) {
    for (size_t k = 0; k < n; ++k)
        if (fold[d[k]] != folded[k]) return false;
    return true;
}

bool MatchUnitsAt(const uint8_t* d, const uint16_t* folded, size_t n, const uint16_t* fold) {
    for (size_t k = 0; k < n; ++k) {
        uint16_t u = LoadUnit(d + 2 * k);
        if ((fold ? fold[u] : u) != folded[k]) return false;
    }
    return true;
}

#if defined(__SSE2__)
inline __m128i AnyEqual8(__m128i block, const Candidates& c) {
    __m128i m = _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(c.value[0])));
    for (int k = 1; k < c.count; ++k)
        m = _mm_or_si128(m, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(c.value[k]))));
    return m;
}

inline __m128i AnyEqual16(__m128i block, const Candidates& c) {
    __m128i m = _mm_cmpeq_epi16(block, _mm_set1_epi16(static_cast<short>(c.value[0])));
    for (int k = 1; k < c.count; ++k)
        m = _mm_or_si128(m, _mm_cmpeq_epi16(block, _mm_set1_epi16(static_cast<short>(c.value[k]))));
    return m;
}
#endif

} // namespace

const uint8_t* Latin1FoldTable() {
    static const Latin1Fold fold;
    return fold.table;
}

size_t FindBytes(const uint8_t* data, size_t size, const uint8_t* pat, size_t n) {
    if (n == 0) return 0;
    if (n > size) return kNoMatch;
    const void* hit = ::memmem(data, size, pat, n);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) : kNoMatch;
}

size_t FindBytesFolded(const uint8_t* data, size_t size, const uint8_t* pat, size_t n, const uint8_t* fold) {
    if (n == 0) return 0;
    if (n > size) return kNoMatch;
    std::vector<uint8_t> folded(n);
    for (size_t k = 0; k < n; ++k) folded[k] = fold[pat[k]];
    const size_t last = size - n; // last position a match can start at
    size_t i = 0;
#if defined(__SSE2__)
    Candidates first, tail;
    if (CollectBytes(pat[0], fold, first) && CollectBytes(pat[n - 1], fold, tail)) {
        for (; i + (n - 1) + 16 <= size; i += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(AnyEqual8(a, first), AnyEqual8(b, tail))));
            while (mask) {
                size_t pos = i + static_cast<size_t>(__builtin_ctz(mask));
                if (MatchBytesAt(data + pos, folded.data(), n, fold)) return pos;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i <= last; ++i)
        if (MatchBytesAt(data + i, folded.data(), n, fold)) return i;
    return kNoMatch;
}

size_t FindUtf16(const uint8_t* data, size_t size, const uint16_t* pat, size_t n, const uint16_t* fold) {
    if (n == 0) return 0;
    if (n > size / 2) return kNoMatch;
    std::vector<uint16_t> folded(n);
    for (size_t k = 0; k < n; ++k) folded[k] = fold ? fold[pat[k]] : pat[k];
    const size_t bytes = 2 * n;
    const size_t last = size - bytes;
    size_t i = 0;
#if defined(__SSE2__)
    Candidates first, tail;
    if (CollectUnits(pat[0], fold, first) && CollectUnits(pat[n - 1], fold, tail)) {
        for (; i + (bytes - 2) + 16 <= size; i += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + bytes - 2));
            // One bit pair per unit; keep the low bit so that positions stay even.
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                                _mm_and_si128(AnyEqual16(a, first), AnyEqual16(b, tail)))) &
                            0x5555u;
            while (mask) {
                size_t pos = i + static_cast<size_t>(__builtin_ctz(mask));
                if (MatchUnitsAt(data + pos, folded.data(), n, fold)) return pos;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i <= last; i += 2)
        if (MatchUnitsAt(data + i, folded.data(), n, fold)) return i;
    return kNoMatch;
}

std::optional<Pos> FindPattern(const PeFile& pe, Pos from, Pos end, const SearchPattern& p) {
    if (!pe.IsAttached()) return std::nullopt;
    if (end > pe.GetSize()) end = pe.GetSize();
    if (from > end) return std::nullopt;
    const uint8_t* data = pe.GetBuffer() + from;
    const size_t size = static_cast<size_t>(end - from);
    size_t hit;
    if (p.utf16)
        hit = FindUtf16(data, size, p.units.data(), p.units.size(), p.fold16);
    else if (p.fold8)
        hit = FindBytesFolded(data, size, p.bytes.data(), p.bytes.size(), p.fold8);
    else
        hit = FindBytes(data, size, p.bytes.data(), p.bytes.size());
    if (hit == kNoMatch) return std::nullopt;
    return from + hit;
}

} // namespace vorlith
