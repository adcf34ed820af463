// Field access by descriptor: sizes, offsets, and reads and writes by index or
// name, in one record or in record k of a run. Every access ends in the
// guarded primitives of PeFile.
//
// Each by-name function comes twice: for a descriptor passed by its own name
// (FileHeaderDesc) the field name is checked against that descriptor when the
// program is built; for a StructDesc it is a FieldName (see FieldName.h).
#pragma once

#include "engine/Descriptors.h"
#include "engine/FieldName.h"
#include "engine/PeFile.h"

#include <optional>
#include <string>

namespace vorlith {

// Size in bytes of a field of type `code` at position p; 0 when it cannot be
// determined.
uint32_t GetFieldSize(const PeFile& pe, Pos p, int code);
// "Byte", "Word", "Dword", "Qword", "Byte[8]", ...; nullopt for the types
// that have no name of their own (indexes, the version string).
std::optional<std::string> GetTypeName(const PeFile& pe, int code);

uint64_t GetStructSize(const PeFile& pe, Pos p, StructDesc d);
uint64_t GetFieldOffset(const PeFile& pe, Pos p, StructDesc d, int index);
uint64_t GetRecordOffset(const PeFile& pe, Pos run, uint64_t k, StructDesc d, int index);

// Reads copy exactly the field's bytes (little-endian, unconverted) into dst,
// which must hold the field's size. `size`, when given, receives that size.
bool ReadField(const PeFile& pe, Pos p, void* dst, StructDesc d, int index, uint32_t* size = nullptr);
bool ReadFieldByName(const PeFile& pe, Pos p, void* dst, StructDesc d, FieldName name,
                     uint32_t* size = nullptr);
bool WriteField(PeFile& pe, Pos p, const void* src, StructDesc d, int index);
bool WriteFieldByName(PeFile& pe, Pos p, const void* src, StructDesc d, FieldName name);

bool ReadArrayField(const PeFile& pe, Pos run, void* dst, uint64_t k, StructDesc d, int index,
                    uint32_t* size = nullptr);
bool ReadArrayFieldByName(const PeFile& pe, Pos run, void* dst, uint64_t k, StructDesc d, FieldName name,
                          uint32_t* size = nullptr);
bool WriteArrayField(PeFile& pe, Pos run, const void* src, uint64_t k, StructDesc d, int index);
bool WriteArrayFieldByName(PeFile& pe, Pos run, const void* src, uint64_t k, StructDesc d, FieldName name);

// Convenience: a numeric field of up to 8 bytes, zero-extended.
bool ReadValue(const PeFile& pe, Pos p, StructDesc d, FieldName name, uint64_t& value);
bool ReadArrayValue(const PeFile& pe, Pos run, uint64_t k, StructDesc d, FieldName name, uint64_t& value);
// The same for field `index`, for pages that walk a descriptor row by row.
// `size`, when given, receives the field's size.
bool ReadValueAt(const PeFile& pe, Pos p, StructDesc d, int index, uint64_t& value, uint32_t* size = nullptr);
bool ReadArrayValueAt(const PeFile& pe, Pos run, uint64_t k, StructDesc d, int index, uint64_t& value,
                      uint32_t* size = nullptr);
// Writes the low bytes of `value`, as many as the field holds (at most 8).
bool WriteValue(PeFile& pe, Pos p, StructDesc d, FieldName name, uint64_t value);
bool WriteArrayValue(PeFile& pe, Pos run, uint64_t k, StructDesc d, FieldName name, uint64_t value);

// The same with the name checked against the descriptor given.

template <CheckedDescriptor D>
bool ReadFieldByName(const PeFile& pe, Pos p, void* dst, const D& d, FieldNameFor<D> name,
                     uint32_t* size = nullptr) {
    return ReadFieldByName(pe, p, dst, StructDesc(d), FieldName(name), size);
}
template <CheckedDescriptor D>
bool WriteFieldByName(PeFile& pe, Pos p, const void* src, const D& d, FieldNameFor<D> name) {
    return WriteFieldByName(pe, p, src, StructDesc(d), FieldName(name));
}
template <CheckedDescriptor D>
bool ReadArrayFieldByName(const PeFile& pe, Pos run, void* dst, uint64_t k, const D& d, FieldNameFor<D> name,
                          uint32_t* size = nullptr) {
    return ReadArrayFieldByName(pe, run, dst, k, StructDesc(d), FieldName(name), size);
}
template <CheckedDescriptor D>
bool WriteArrayFieldByName(PeFile& pe, Pos run, const void* src, uint64_t k, const D& d,
                           FieldNameFor<D> name) {
    return WriteArrayFieldByName(pe, run, src, k, StructDesc(d), FieldName(name));
}
template <CheckedDescriptor D>
bool ReadValue(const PeFile& pe, Pos p, const D& d, FieldNameFor<D> name, uint64_t& value) {
    return ReadValue(pe, p, StructDesc(d), FieldName(name), value);
}
template <CheckedDescriptor D>
bool ReadArrayValue(const PeFile& pe, Pos run, uint64_t k, const D& d, FieldNameFor<D> name,
                    uint64_t& value) {
    return ReadArrayValue(pe, run, k, StructDesc(d), FieldName(name), value);
}
template <CheckedDescriptor D>
bool WriteValue(PeFile& pe, Pos p, const D& d, FieldNameFor<D> name, uint64_t value) {
    return WriteValue(pe, p, StructDesc(d), FieldName(name), value);
}
template <CheckedDescriptor D>
bool WriteArrayValue(PeFile& pe, Pos run, uint64_t k, const D& d, FieldNameFor<D> name, uint64_t value) {
    return WriteArrayValue(pe, run, k, StructDesc(d), FieldName(name), value);
}

} // namespace vorlith
