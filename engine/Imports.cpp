/*
 * Reads and edits a PE image's import directory. Descriptors are found by fixed-size strides from
 * the import data directory, and thunk arrays are read entry by entry at 4 or 8 bytes.
 * ThunkArrayEnds lists every array start and the table start once, sorted, so that count can stop
 * each array at the next listed start and cache the result per start until forgetCounts. A name is
 * rewritten by asking GetNameRoom for its room, then filling exactly that room with
 * WriteNameInPlace. The swap and delete edits check whole records before writing any byte.
 */
#include "engine/Imports.h"

#include "engine/Fields.h"
#include "engine/Headers.h"

#include <algorithm>
#include <cstring>

namespace vorlith {

// i is widened to 64 bits before the multiply, so large indices cannot wrap in 32 bits.
Pos GetImportDescriptor(const PeFile& pe, uint32_t i) {
    return GetDataDirectory(pe, kDirImport) + uint64_t(kImportDescriptorSize) * i;
}

uint32_t CountImportDescriptors(const PeFile& pe) {
    const Pos dir = GetDataDirectory(pe, kDirImport);
    uint32_t n = 0;
    uint64_t name;
    // Reads fail at the end of the buffer, so the walk ends there at the latest.
    while (ReadArrayValue(pe, dir, n, ImportDescriptorDesc, "Name", name) && name != 0)
        ++n;
    return n;
}

bool ReadThunk(const PeFile& pe, Pos array, uint64_t k, bool pe64, uint64_t& value) {
    const uint64_t w = ThunkSize(pe64);
    // Capping k keeps k * w, with w at most 8, from overflowing 64 bits.
    if (k > (~0ull >> 4)) return false;
    if (pe64) return pe.ReadU64(array + k * w, value);
    uint32_t v;
    if (!pe.ReadU32(array + k * w, v)) return false;
    // A PE32 entry is zero-extended into the 64-bit value.
    value = v;
    return true;
}

uint32_t CountThunks(const PeFile& pe, Pos array, bool pe64, uint32_t limit) {
    uint32_t n = 0;
    uint64_t v;
    // n < limit is tested first, so at most limit entries are read.
    while (n < limit && ReadThunk(pe, array, n, pe64, v) && v != 0)
        ++n;
    return n;
}

ThunkArrayEnds::ThunkArrayEnds(const PeFile& pe) {
    const Pos dir = GetDataDirectory(pe, kDirImport);
    if (dir == kNowhere) return;
    // The table's own start is listed, so an array that runs into the descriptor table stops
    // there.
    m_starts.push_back(dir);
    const uint32_t n = CountImportDescriptors(pe);
    auto add = [&](uint64_t rva) {
        // An RVA of 0, or one that maps to no section, adds no start.
        const Pos p = rva ? RvaToPos(pe, uint32_t(rva)) : kNowhere;
        if (p != kNowhere) m_starts.push_back(p);
    };
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t rva;
        if (ReadArrayValue(pe, dir, i, ImportDescriptorDesc, "OriginalFirstThunk", rva)) add(rva);
        if (ReadArrayValue(pe, dir, i, ImportDescriptorDesc, "FirstThunk", rva)) add(rva);
    }
    // Sorting is what lets count use upper_bound. Descriptors that share an array add duplicate
    // starts, which unique removes.
    std::sort(m_starts.begin(), m_starts.end());
    m_starts.erase(std::unique(m_starts.begin(), m_starts.end()), m_starts.end());
}

ThunkArrayEnds::ThunkArrayEnds(std::vector<Pos> starts) : m_starts(std::move(starts)) {
    // kNowhere is removed so it never serves as an array's end.
    m_starts.erase(std::remove(m_starts.begin(), m_starts.end(), kNowhere), m_starts.end());
    std::sort(m_starts.begin(), m_starts.end());
    m_starts.erase(std::unique(m_starts.begin(), m_starts.end()), m_starts.end());
}

uint32_t ThunkArrayEnds::count(const PeFile& pe, Pos array, bool pe64) const {
    if (array == kNowhere) return 0;
    // m_counts is mutable, so this const method can cache each count per array start.
    if (auto it = m_counts.find(array); it != m_counts.end()) return it->second;
    uint64_t limit = kMaxThunkEntries;
    const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), array);
    // The next listed start strictly after array bounds the entry count. For example, an array at
    // 0x1000 with the next start at 0x1010 in PE32 (w = 4) gets a limit of 16 / 4 = 4 entries. The
    // min with kMaxThunkEntries keeps the later uint32_t cast exact.
    if (next != m_starts.end()) limit = std::min<uint64_t>(limit, (*next - array) / ThunkSize(pe64));
    const uint32_t n = CountThunks(pe, array, pe64, uint32_t(limit));
    m_counts.emplace(array, n);
    return n;
}

bool IsOrdinalThunk(uint64_t value, bool pe64) {
    return pe64 ? (value >> 63) != 0 : (value & 0x80000000u) != 0;
}

uint32_t ThunkOrdinal(uint64_t value, bool pe64) {
    // In PE32+ the flag sits in bit 63, so truncating to 32 bits drops it.
    return pe64 ? uint32_t(value) : uint32_t(value) & 0x7FFFFFFFu;
}

uint32_t GetNameRoom(const PeFile& pe, Pos p, uint32_t cap) {
    uint32_t room = pe.GetStringRoom(p);
    // A cap of 0 means no cap. With room 300 and cap 260 the result is 260.
    return (cap != 0 && room > cap) ? cap : room;
}

std::optional<std::string> WriteNameInPlace(PeFile& pe, Pos p, const std::u16string& text, uint32_t room) {
    // The buffer holds room zero bytes, so the text is padded with zeros. For example, text "ab"
    // with room 4 writes a, b, 0, 0 and returns "ab". With room 0 nothing is written and an empty
    // name is returned.
    std::string bytes(room, '\0');
    const size_t n = text.size() < room ? text.size() : room;
    for (size_t i = 0; i < n; ++i)
        bytes[i] = char(uint8_t(text[i]));
    if (room != 0 && !pe.WriteBuffer(p, bytes.data(), room)) return std::nullopt;
    // A typed U+0000 ends the name as stored.
    bytes.resize(n);
    const size_t z = bytes.find('\0');
    if (z != std::string::npos) bytes.resize(z);
    return bytes;
}

bool SwapImportDescriptors(PeFile& pe, uint32_t a, uint32_t b) {
    const Pos pa = GetImportDescriptor(pe, a), pb = GetImportDescriptor(pe, b);
    uint8_t ra[kImportDescriptorSize], rb[kImportDescriptorSize];
    // Both records are checked before anything is written.
    if (!pe.ReadBuffer(pa, ra, sizeof ra) || !pe.ReadBuffer(pb, rb, sizeof rb)) return false;
    // This is checked for both records before either write, so a refused swap changes nothing.
    if (pe.TouchesSignatures(pa, sizeof ra) || pe.TouchesSignatures(pb, sizeof rb)) return false;
    return pe.WriteBuffer(pa, rb, sizeof rb) && pe.WriteBuffer(pb, ra, sizeof ra);
}

bool DeleteImportDescriptor(PeFile& pe, uint32_t i) {
    const Pos dir = GetDataDirectory(pe, kDirImport);
    if (dir == kNowhere) return false;
    // The last real descriptor from i on; the records i .. last must lie
    // whole in the file before anything moves, so that a record cut by the
    // end of the file fails the call instead of leaving it half done.
    uint64_t last = i;
    uint64_t name;
    while (ReadArrayValue(pe, dir, last + 1, ImportDescriptorDesc, "Name", name) && name != 0)
        ++last;
    const Pos first = dir + uint64_t(i) * kImportDescriptorSize;
    if (!pe.IsInBuffer(first, (last - i + 1) * kImportDescriptorSize) ||
        pe.TouchesSignatures(first, (last - i + 1) * kImportDescriptorSize))
        return false;
    // Records i+1 through last move down one slot. For example, with i = 1 and last = 3, records 2
    // and 3 land in slots 1 and 2. When i equals last, zero bytes are moved.
    pe.WriteBuffer(first, pe.GetBuffer() + first + kImportDescriptorSize, (last - i) * kImportDescriptorSize);
    // The last real record's old slot is zeroed and becomes the terminating descriptor.
    return pe.FillBuffer(dir + last * kImportDescriptorSize, 0, kImportDescriptorSize);
}

} // namespace vorlith
