/*
 * Finds a pattern in a byte range, either as 8-bit bytes or as little-endian UTF-16 units,
 * optionally through a fold table that maps each unit to the value it compares as. PreparedSearch
 * folds the pattern once and collects, for its first and last unit, the raw values that fold
 * alike. When both ends have at most four, Find compares those candidates against whole 16- or
 * 32-byte blocks at both ends of each position and verifies only positions where both agree. The
 * scans share one index, so AVX2, then SSE2, then a per-position loop each continue where the
 * previous one stopped. Exact 8-bit patterns go straight to memmem.
 */
#include "engine/Search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The macro only compiles the AVX2 paths; whether they run is decided at run time by HasAvx2.
#define VORLITH_AVX2_DISPATCH 1
#endif

namespace vorlith {

namespace {

using Candidates = PreparedSearch::Candidates;

struct Latin1Fold {
    uint8_t table[256];
    Latin1Fold() {
        for (int b = 0; b < 256; ++b) {
            // For example 'A' (0x41) becomes 0x61 and 0xC9 becomes 0xE9, while 0xD7 and 0xDF keep
            // their own values.
            bool capital = (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
            table[b] = static_cast<uint8_t>(capital ? b + 0x20 : b);
        }
    }
};

// The filter tests a position only when its first and last unit are among a
// few candidates; a unit with more (an unusual fold table) takes the plain loop.
bool Add(Candidates& c, uint32_t v) {
    // Only four slots exist; a fifth candidate fails the whole collection, which turns the block
    // filter off instead of writing past value[4].
    if (c.count == 4) return false;
    c.value[c.count++] = static_cast<uint16_t>(v);
    return true;
}

// With a fold table, the candidates are every byte whose fold equals the unit's fold, the unit
// itself included; with the Latin-1 table, 'a' yields 'A' and 'a'.
bool CollectBytes(uint8_t unit, const uint8_t* fold, Candidates& out) {
    if (!fold) return Add(out, unit);
    for (uint32_t b = 0; b < 256; ++b)
        if (fold[b] == fold[unit] && !Add(out, b)) return false;
    return true;
}

bool CollectUnits(uint16_t unit, const uint16_t* fold, Candidates& out) {
    if (!fold) return Add(out, unit);
    // Scans all 65536 units, so the fold table must have that many entries; this runs once per
    // pattern end, in the constructor.
    for (uint32_t u = 0; u < 0x10000; ++u)
        if (fold[u] == fold[unit] && !Add(out, u)) return false;
    return true;
}

inline uint16_t LoadUnit(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The pattern is already folded, so only the data byte goes through the table.
inline bool MatchBytesAt(const uint8_t* d, const uint8_t* folded, size_t n, const uint8_t* fold) {
    for (size_t k = 0; k < n; ++k)
        if ((fold ? fold[d[k]] : d[k]) != folded[k]) return false;
    return true;
}

inline bool MatchUnitsAt(const uint8_t* d, const uint16_t* folded, size_t n, const uint16_t* fold) {
    for (size_t k = 0; k < n; ++k) {
        uint16_t u = LoadUnit(d + 2 * k);
        if ((fold ? fold[u] : u) != folded[k]) return false;
    }
    return true;
}

#if defined(__SSE2__)
// Each lane becomes all ones where the block byte equals any candidate; the cast keeps the
// candidate's low byte, which is all an 8-bit candidate has.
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

#if defined(VORLITH_AVX2_DISPATCH)
// The same filter 32 bytes at a time, on processors that have AVX2. Advances
// `i` to the first position it did not test.
bool HasAvx2() {
    // The CPU check runs once, on first use, and is cached in the function-local static.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

__attribute__((target("avx2"))) __m256i AnyEqual8x32(__m256i block, const Candidates& c) {
    __m256i m = _mm256_cmpeq_epi8(block, _mm256_set1_epi8(static_cast<char>(c.value[0])));
    for (int k = 1; k < c.count; ++k)
        m = _mm256_or_si256(m, _mm256_cmpeq_epi8(block, _mm256_set1_epi8(static_cast<char>(c.value[k]))));
    return m;
}

__attribute__((target("avx2"))) __m256i AnyEqual16x16(__m256i block, const Candidates& c) {
    __m256i m = _mm256_cmpeq_epi16(block, _mm256_set1_epi16(static_cast<short>(c.value[0])));
    for (int k = 1; k < c.count; ++k)
        m = _mm256_or_si256(m, _mm256_cmpeq_epi16(block, _mm256_set1_epi16(static_cast<short>(c.value[k]))));
    return m;
}

__attribute__((target("avx2"))) size_t ScanAvx2x8(const uint8_t* data, size_t size, size_t& i,
                                                  const uint8_t* folded, size_t n, const uint8_t* fold,
                                                  const Candidates& first, const Candidates& tail) {
    // Lane j of `a` is the first unit of position i+j and lane j of `b` its last unit, so their
    // AND marks positions whose two ends are both candidates. The bound keeps the second load
    // inside size: with n = 5 and size = 100 the loop tests i = 0, 32 and 64 and stops at 96.
    for (; i + (n - 1) + 32 <= size; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + n - 1));
        unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(AnyEqual8x32(a, first), AnyEqual8x32(b, tail))));
        while (mask) {
            // The lowest set bit is the leftmost untested candidate, and clearing it each pass
            // keeps positions in order, so the first verified hit is the earliest match.
            size_t pos = i + static_cast<size_t>(__builtin_ctz(mask));
            if (MatchBytesAt(data + pos, folded, n, fold)) return pos;
            mask &= mask - 1;
        }
    }
    return kNoMatch;
}

__attribute__((target("avx2"))) size_t ScanAvx2x16(const uint8_t* data, size_t size, size_t& i,
                                                   const uint16_t* folded, size_t n, const uint16_t* fold,
                                                   const Candidates& first, const Candidates& tail) {
    const size_t bytes = 2 * n;
    for (; i + (bytes - 2) + 32 <= size; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + bytes - 2));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
                            _mm256_and_si256(AnyEqual16x16(a, first), AnyEqual16x16(b, tail)))) &
                        0x55555555u;
        while (mask) {
            size_t pos = i + static_cast<size_t>(__builtin_ctz(mask));
            if (MatchUnitsAt(data + pos, folded, n, fold)) return pos;
            mask &= mask - 1;
        }
    }
    return kNoMatch;
}
#endif

size_t FindFolded8(const uint8_t* data, size_t size, const uint8_t* folded, size_t n, const uint8_t* fold,
                   bool filter, const Candidates& first, const Candidates& tail) {
    if (n == 0) return 0;
    // Besides rejecting a too-long pattern, this keeps size - n from wrapping below zero.
    if (n > size) return kNoMatch;
    const size_t last = size - n; // last position a match can start at
    size_t i = 0;
#if defined(VORLITH_AVX2_DISPATCH)
    if (filter && HasAvx2()) {
        size_t hit = ScanAvx2x8(data, size, i, folded, n, fold, first, tail);
        if (hit != kNoMatch) return hit;
    }
#endif
#if defined(__SSE2__)
    if (filter) {
        // Continues from wherever the AVX2 scan stopped, under the same bound with 16-byte blocks.
        for (; i + (n - 1) + 16 <= size; i += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(AnyEqual8(a, first), AnyEqual8(b, tail))));
            while (mask) {
                size_t pos = i + static_cast<size_t>(__builtin_ctz(mask));
                if (MatchBytesAt(data + pos, folded, n, fold)) return pos;
                mask &= mask - 1;
            }
        }
    }
#else
    (void)filter, (void)first, (void)tail;
#endif
    // Tests the positions the block loops could not reach because their second load would pass
    // size, or every position when the filter is off.
    for (; i <= last; ++i)
        if (MatchBytesAt(data + i, folded, n, fold)) return i;
    return kNoMatch;
}

size_t FindFolded16(const uint8_t* data, size_t size, const uint16_t* folded, size_t n, const uint16_t* fold,
                    bool filter, const Candidates& first, const Candidates& tail) {
    if (n == 0) return 0;
    // An odd trailing byte is ignored: with size = 7 and n = 3, bytes = 6, last = 1, and only
    // position 0 is tested.
    if (n > size / 2) return kNoMatch;
    const size_t bytes = 2 * n;
    const size_t last = size - bytes;
    size_t i = 0;
#if defined(VORLITH_AVX2_DISPATCH)
    if (filter && HasAvx2()) {
        size_t hit = ScanAvx2x16(data, size, i, folded, n, fold, first, tail);
        if (hit != kNoMatch) return hit;
    }
#endif
#if defined(__SSE2__)
    if (filter) {
        for (; i + (bytes - 2) + 16 <= size; i += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + bytes - 2));
            // Two mask bits per unit; keeping the low one keeps positions even.
            unsigned mask = static_cast<unsigned>(
                                _mm_movemask_epi8(_mm_and_si128(AnyEqual16(a, first), AnyEqual16(b, tail)))) &
                            0x5555u;
            while (mask) {
                size_t pos = i + static_cast<size_t>(__builtin_ctz(mask));
                if (MatchUnitsAt(data + pos, folded, n, fold)) return pos;
                mask &= mask - 1;
            }
        }
    }
#else
    (void)filter, (void)first, (void)tail;
#endif
    // Stepping by two keeps every tested position at an even offset.
    for (; i <= last; i += 2)
        if (MatchUnitsAt(data + i, folded, n, fold)) return i;
    return kNoMatch;
}

} // namespace

const uint8_t* Latin1FoldTable() {
    // The table is built once, on the first call, and lives for the rest of the program.
    static const Latin1Fold fold;
    return fold.table;
}

PreparedSearch::PreparedSearch(SearchPattern pattern) : m_pattern(std::move(pattern)) {
    const SearchPattern& p = m_pattern;
    if (p.utf16) {
        for (uint16_t u : p.units)
            m_folded16.push_back(p.fold16 ? p.fold16[u] : u);
        // The filter needs a non-empty pattern whose first and last units each have at most four
        // candidates; otherwise Find falls back to testing every position.
        m_filter = !p.units.empty() && CollectUnits(p.units.front(), p.fold16, m_first) &&
                   CollectUnits(p.units.back(), p.fold16, m_last);
    } else {
        for (uint8_t b : p.bytes)
            m_folded8.push_back(p.fold8 ? p.fold8[b] : b);
        m_filter = !p.bytes.empty() && CollectBytes(p.bytes.front(), p.fold8, m_first) &&
                   CollectBytes(p.bytes.back(), p.fold8, m_last);
    }
}

size_t PreparedSearch::Find(const uint8_t* data, size_t size) const {
    const SearchPattern& p = m_pattern;
    if (p.utf16)
        return FindFolded16(data, size, m_folded16.data(), m_folded16.size(), p.fold16, m_filter, m_first,
                            m_last);
    // An exact 8-bit pattern skips the filter entirely, while an exact UTF-16 pattern still uses
    // it, with the unit itself as the only candidate.
    if (!p.fold8) return FindBytes(data, size, p.bytes.data(), p.bytes.size());
    return FindFolded8(data, size, m_folded8.data(), m_folded8.size(), p.fold8, m_filter, m_first, m_last);
}

size_t FindBytes(const uint8_t* data, size_t size, const uint8_t* pat, size_t n) {
    if (n == 0) return 0;
    if (n > size) return kNoMatch;
    const void* hit = ::memmem(data, size, pat, n);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) : kNoMatch;
}

size_t FindBytesFolded(const uint8_t* data, size_t size, const uint8_t* pat, size_t n, const uint8_t* fold) {
    SearchPattern p;
    p.bytes.assign(pat, pat + n);
    p.fold8 = fold;
    // Each call prepares a new search, so with a UTF-16 fold table FindUtf16 repeats the
    // 65536-unit candidate scan every time; for repeated searches, keep one PreparedSearch
    // instead.
    return PreparedSearch(std::move(p)).Find(data, size);
}

size_t FindUtf16(const uint8_t* data, size_t size, const uint16_t* pat, size_t n, const uint16_t* fold) {
    SearchPattern p;
    p.utf16 = true;
    p.units.assign(pat, pat + n);
    p.fold16 = fold;
    return PreparedSearch(std::move(p)).Find(data, size);
}

std::optional<Pos> FindPattern(const PeFile& pe, Pos from, Pos end, const PreparedSearch& search) {
    if (!pe.IsAttached()) return std::nullopt;
    // End is cut to the image size before the comparison, so a start past the image yields
    // nullopt; from == end searches an empty range, where only an empty pattern matches.
    if (end > pe.GetSize()) end = pe.GetSize();
    if (from > end) return std::nullopt;
    const size_t hit = search.Find(pe.GetBuffer() + from, static_cast<size_t>(end - from));
    if (hit == kNoMatch) return std::nullopt;
    // Find returns an offset within the slice, so `from` is added back to make it an image
    // position.
    return from + hit;
}

std::optional<Pos> FindPattern(const PeFile& pe, Pos from, Pos end, const SearchPattern& p) {
    // A temporary PreparedSearch is built and discarded on every call.
    return FindPattern(pe, from, end, PreparedSearch(p));
}

} // namespace vorlith
