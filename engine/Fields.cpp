/*
 * Reads and writes the fields of structures described by StructDesc tables. A field's offset is
 * the sum of the sizes of the fields before it, and each size comes from the field's type code.
 * Some sizes depend on the file, such as pointer width and metadata index widths. Others depend on
 * the bytes at the field, such as zero-terminated strings and the version string. Array access
 * finds record k of a run first, then the field inside that record. The value functions turn
 * fields of at most 8 bytes into little-endian integers, and every position sum goes through
 * AddPos so that an overflow gives kNowhere.
 */
#include "engine/Fields.h"

#include "engine/Headers.h"
#include "engine/Metadata.h"

#include <cstring>

namespace vorlith {

namespace {

// Position arithmetic that stops at kNowhere, so that counts and sizes taken
// from the file can never wrap a position back into the buffer.
Pos AddPos(Pos a, uint64_t b) {
    // With a = kNowhere - 10, b = 10 gives kNowhere and b = 9 gives kNowhere - 1, so no sum ever
    // wraps below a.
    return (a >= kNowhere || b >= kNowhere - a) ? kNowhere : a + b;
}

// These are the codes whose size is read from the bytes at the field, so records of a descriptor
// that holds one can differ in size.
bool IsVariableCode(int code) {
    return code == FT_SZANSI || code == FT_SZALIGNEDANSI || code == FT_SZUTF8 || code == FT_VERSIONSTRING;
}

// Bytes from p up to and including the first zero; 0 when the buffer ends first.
uint32_t TerminatedLength(const PeFile& pe, Pos p) {
    if (!pe.IsAttached() || p >= pe.GetSize()) return 0;
    const uint8_t* b = pe.GetBuffer() + p;
    // memchr searches only the rest of the buffer, so a string with no zero gets length 0 instead
    // of a read past the end.
    const void* z = std::memchr(b, 0, pe.GetSize() - p);
    return z ? static_cast<uint32_t>(static_cast<const uint8_t*>(z) - b + 1) : 0;
}

} // namespace

uint32_t GetFieldSize(const PeFile& pe, Pos p, int code) {
    // Fixed sizes win, so the checks below only ever see codes whose FixedFieldSize is 0.
    if (const uint32_t fixed = FixedFieldSize(code)) return fixed;
    if (code == FT_VERSIONSTRING) {
        uint32_t len;
        // The length is the dword just before the field, rounded up to 4: a length of 9 gives 12.
        // A field below position 4 has no such dword and gets size 0.
        if (p < 4 || !pe.ReadU32(p - 4, len)) return 0;
        return AlignUp(len, 4);
    }
    if (IsTableIndexType(code)) return GetSimpleIndexSize(pe, code);
    switch (code) {
    case FT_PTR:
        return PointerSize(IsPe64(pe));
    case FT_BLOB_INDEX:
        return GetBlobIndexSize(pe);
    case FT_STRING_INDEX:
        return GetStringIndexSize(pe);
    case FT_GUID_INDEX:
        return GetGuidIndexSize(pe);
    case FT_SZANSI:
    case FT_SZUTF8:
        return TerminatedLength(pe, p);
    case FT_SZALIGNEDANSI:
        // "abc\0" gives 4 and "abcd\0" gives 8; an unterminated string stays 0.
        return AlignUp(TerminatedLength(pe, p), 4);
    default:
        break;
    }
    if (IsCodedIndexType(code)) return GetCodedIndexSize(pe, code);
    return 0;
}

std::optional<std::string> GetTypeName(const PeFile& pe, int code) {
    switch (code) {
    case FT_BYTE:
        return "Byte";
    case FT_WORD:
        return "Word";
    case FT_DWORD:
        return "Dword";
    case FT_QWORD:
        return "Qword";
    case FT_PTR:
        return IsPe64(pe) ? "Qword" : "Dword";
    case FT_SZANSI:
        return "szAnsi";
    case FT_SZALIGNEDANSI:
        return "szAlignedAnsi";
    case FT_SZUTF8:
        return "szUTF8";
    default:
        break;
    }
    // Codes above FT_BYTES_BASE are byte arrays: FT_BYTES_BASE + 16 gives "Byte[16]". Any other
    // unnamed code gives nullopt.
    if (code > FT_BYTES_BASE) return "Byte[" + std::to_string(code - FT_BYTES_BASE) + "]";
    return std::nullopt;
}

uint64_t GetFieldOffset(const PeFile& pe, Pos p, StructDesc d, int index) {
    uint64_t s = 0;
    // Each size is measured at the field's own position, because string sizes depend on the bytes
    // there. An index past FT_END yields the whole structure's size.
    for (int i = 0; i < index && d[i].type != FT_END; ++i)
        s += GetFieldSize(pe, AddPos(p, s), d[i].type);
    return s;
}

uint64_t GetStructSize(const PeFile& pe, Pos p, StructDesc d) {
    return GetFieldOffset(pe, p, d, GetFieldCount(d));
}

uint64_t GetRecordOffset(const PeFile& pe, Pos run, uint64_t k, StructDesc d, int index) {
    bool variable = false;
    for (int i = 0; d[i].type != FT_END; ++i)
        variable = variable || IsVariableCode(d[i].type);
    uint64_t start = 0;
    if (!variable) {
        // Every record has the same size: no need to walk them one by one.
        uint64_t size = GetStructSize(pe, run, d);
        // This keeps k * size from overflowing: with size 8, any k of at least kNowhere / 8 gives
        // kNowhere. A size of 0 puts every record at 0.
        if (size != 0 && k >= kNowhere / size) return kNowhere;
        start = k * size;
    } else {
        // Variable records must be measured one by one, so the cost grows with k.
        for (uint64_t r = 0; r < k; ++r) {
            start = AddPos(start, GetStructSize(pe, AddPos(run, start), d));
            if (start >= kNowhere) return kNowhere;
        }
    }
    // The result is relative to run, not a position in the file.
    return AddPos(start, GetFieldOffset(pe, AddPos(run, start), d, index));
}

bool ReadField(const PeFile& pe, Pos p, void* dst, StructDesc d, int index, uint32_t* size) {
    // Rejects a null descriptor and any index outside 0 to count - 1.
    if (!d || index < 0 || index >= GetFieldCount(d)) return false;
    Pos q = AddPos(p, GetFieldOffset(pe, p, d, index));
    uint32_t n = GetFieldSize(pe, q, d[index].type);
    if (!pe.ReadBuffer(q, dst, n)) return false;
    if (size) *size = n;
    return true;
}

bool ReadFieldByName(const PeFile& pe, Pos p, void* dst, StructDesc d, FieldName name, uint32_t* size) {
    return ReadField(pe, p, dst, d, GetFieldIndex(d, name), size);
}

bool WriteField(PeFile& pe, Pos p, const void* src, StructDesc d, int index) {
    if (!d || index < 0 || index >= GetFieldCount(d)) return false;
    Pos q = AddPos(p, GetFieldOffset(pe, p, d, index));
    return pe.WriteBuffer(q, src, GetFieldSize(pe, q, d[index].type));
}

bool WriteFieldByName(PeFile& pe, Pos p, const void* src, StructDesc d, FieldName name) {
    return WriteField(pe, p, src, d, GetFieldIndex(d, name));
}

bool ReadArrayField(const PeFile& pe, Pos run, void* dst, uint64_t k, StructDesc d, int index,
                    uint32_t* size) {
    if (!d || index < 0 || index >= GetFieldCount(d)) return false;
    // Index 0 gives the start of record k, and ReadField then adds the field's offset inside that
    // record.
    return ReadField(pe, AddPos(run, GetRecordOffset(pe, run, k, d, 0)), dst, d, index, size);
}

bool ReadArrayFieldByName(const PeFile& pe, Pos run, void* dst, uint64_t k, StructDesc d, FieldName name,
                          uint32_t* size) {
    return ReadArrayField(pe, run, dst, k, d, GetFieldIndex(d, name), size);
}

bool WriteArrayField(PeFile& pe, Pos run, const void* src, uint64_t k, StructDesc d, int index) {
    if (!d || index < 0 || index >= GetFieldCount(d)) return false;
    return WriteField(pe, AddPos(run, GetRecordOffset(pe, run, k, d, 0)), src, d, index);
}

bool WriteArrayFieldByName(PeFile& pe, Pos run, const void* src, uint64_t k, StructDesc d, FieldName name) {
    return WriteArrayField(pe, run, src, k, d, GetFieldIndex(d, name));
}

namespace {

bool ToValue(const uint8_t* bytes, uint32_t n, uint64_t& value) {
    if (n > 8) return false;
    value = 0;
    for (uint32_t i = 0; i < n; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return true;
}

// Numeric fields are at most 8 bytes; anything wider is not a value.
bool FitsValue(const PeFile& pe, Pos q, int code) {
    return GetFieldSize(pe, q, code) <= 8;
}

} // namespace

bool ReadValue(const PeFile& pe, Pos p, StructDesc d, FieldName name, uint64_t& value) {
    return ReadValueAt(pe, p, d, GetFieldIndex(d, name), value);
}

bool ReadArrayValue(const PeFile& pe, Pos run, uint64_t k, StructDesc d, FieldName name, uint64_t& value) {
    return ReadArrayValueAt(pe, run, k, d, GetFieldIndex(d, name), value);
}

bool ReadValueAt(const PeFile& pe, Pos p, StructDesc d, int index, uint64_t& value, uint32_t* size) {
    if (!d || index < 0 || index >= GetFieldCount(d)) return false;
    Pos q = AddPos(p, GetFieldOffset(pe, p, d, index));
    // Checking the width first keeps ReadField from writing more than the 8 bytes of the buffer
    // below.
    if (!FitsValue(pe, q, d[index].type)) return false;
    uint8_t bytes[8];
    uint32_t n = 0;
    if (!ReadField(pe, p, bytes, d, index, &n) || !ToValue(bytes, n, value)) return false;
    if (size) *size = n;
    return true;
}

bool ReadArrayValueAt(const PeFile& pe, Pos run, uint64_t k, StructDesc d, int index, uint64_t& value,
                      uint32_t* size) {
    if (!d) return false;
    return ReadValueAt(pe, AddPos(run, GetRecordOffset(pe, run, k, d, 0)), d, index, value, size);
}

bool WriteValue(PeFile& pe, Pos p, StructDesc d, FieldName name, uint64_t value) {
    int i = GetFieldIndex(d, name);
    if (i < 0) return false;
    Pos q = AddPos(p, GetFieldOffset(pe, p, d, i));
    if (!FitsValue(pe, q, d[i].type)) return false;
    uint8_t bytes[8];
    // All 8 bytes are filled, but WriteField copies only the field's size, so a 2-byte field given
    // 0x12345 receives 0x2345.
    for (int b = 0; b < 8; ++b)
        bytes[b] = static_cast<uint8_t>(value >> (8 * b));
    // Passes p rather than q, because WriteField adds the field's offset itself.
    return WriteField(pe, p, bytes, d, i);
}

bool WriteArrayValue(PeFile& pe, Pos run, uint64_t k, StructDesc d, FieldName name, uint64_t value) {
    if (!d) return false;
    return WriteValue(pe, AddPos(run, GetRecordOffset(pe, run, k, d, 0)), d, name, value);
}

} // namespace vorlith
