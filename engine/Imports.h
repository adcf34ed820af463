// The import directory: descriptors, thunk arrays and hint/name entries, and
// the edits that move or remove whole descriptors. Everything is read afresh
// on every call.
#pragma once

#include "engine/PeFile.h"
#include "engine/PeFormat.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlith {

// Names are read for display up to 259 characters, and a name rewritten in
// place never takes more than 260 bytes.
constexpr size_t kNameReadLimit = 260;
constexpr uint32_t kNameRoomCap = 260;
// A thunk array is counted up to this many entries: no module exports more
// than 16-bit ordinals can number, so longer runs are garbage, and the bound
// keeps a file full of non-zero bytes from costing a full walk per descriptor.
constexpr uint32_t kMaxThunkEntries = 0x10000;

// Position of descriptor i of the import directory; kNowhere when the
// directory is absent or lies in no section.
Pos GetImportDescriptor(const PeFile& pe, uint32_t i);
// Descriptors from record 0 up to the first whose Name is 0 or unreadable.
uint32_t CountImportDescriptors(const PeFile& pe);

// Thunk entries are pointer-sized: 4 bytes in PE32 and 8 in PE32+.
inline uint32_t ThunkSize(bool pe64) {
    return PointerSize(pe64);
}
// Entry k of the array at `array` (a file offset), zero-extended.
bool ReadThunk(const PeFile& pe, Pos array, uint64_t k, bool pe64, uint64_t& value);
// Entries before the first zero or unreadable one, at most `limit`.
uint32_t CountThunks(const PeFile& pe, Pos array, bool pe64, uint32_t limit = kMaxThunkEntries);
// Where the import directory's thunk arrays end at the latest. An array that
// runs into the start of another descriptor's array, or into the descriptor
// table, has run into data listed already and ends there, so overlapping
// arrays that never end cost no more than the bytes between them. Built
// once per directory; counts are kept per array start, so descriptors that
// share an array count it once.
class ThunkArrayEnds {
  public:
    ThunkArrayEnds() = default;
    explicit ThunkArrayEnds(const PeFile& pe);
    // Any other table of arrays (delay-load imports): every array's start
    // and the start of the table that lists them.
    explicit ThunkArrayEnds(std::vector<Pos> starts);
    // Entries before the first zero, unreadable or already-listed one, at
    // most kMaxThunkEntries.
    uint32_t count(const PeFile& pe, Pos array, bool pe64) const;
    // An entry was written: count again.
    void forgetCounts() const { m_counts.clear(); }

  private:
    std::vector<Pos> m_starts; // sorted, unique
    mutable std::unordered_map<Pos, uint32_t> m_counts;
};

// Bit 31 (PE32) or bit 63 (PE32+) marks an import by ordinal.
bool IsOrdinalThunk(uint64_t value, bool pe64);
// The ordinal shown for an ordinal thunk: the entry without its flag bit in
// PE32, the low 32 bits in PE32+.
uint32_t ThunkOrdinal(uint64_t value, bool pe64);
// The RVA of the hint/name entry of a by-name thunk (low 32 bits).
inline uint32_t ThunkHintNameRva(uint64_t value) {
    return uint32_t(value);
}

// Room for a name rewritten in place at p (GetStringRoom), at most `cap`
// bytes when cap is non-zero.
uint32_t GetNameRoom(const PeFile& pe, Pos p, uint32_t cap);
// Writes exactly `room` bytes at p: the low byte of each UTF-16 unit of
// `text`, cut to the room, then zeros. Returns the bytes of the name as
// stored (without the zeros); nullopt when the write failed.
std::optional<std::string> WriteNameInPlace(PeFile& pe, Pos p, const std::u16string& text, uint32_t room);

// The two descriptor edits change nothing when they fail (no import
// directory, or a record that does not lie whole in the file).
// Swaps descriptors a and b (20 bytes each).
bool SwapImportDescriptors(PeFile& pe, uint32_t a, uint32_t b);
// Removes descriptor i: the ones after it move down one slot in order and
// the last real descriptor's old slot becomes a null descriptor.
bool DeleteImportDescriptor(PeFile& pe, uint32_t i);

} // namespace vorlith
