// Field access by descriptor: sizes, offsets, and reads and writes by index or
// name, in one record or in record k of a run. Every access ends in the
// guarded primitives of PeFile.
#pragma once

#include "engine/Descriptors.h"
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
bool ReadFieldByName(const PeFile& pe, Pos p, void* dst, StructDesc d, const char* name,
                     uint32_t* size = nullptr);
bool WriteField(PeFile& pe, Pos p, const void* src, StructDesc d, int index);
bool WriteFieldByName(PeFile& pe, Pos p, const void* src, StructDesc d, const char* name);

bool ReadArrayField(const PeFile& pe, Pos run, void* dst, uint64_t k, StructDesc d, int index,
                    uint32_t* size = nullptr);
bool ReadArrayFieldByName(const PeFile& pe, Pos run, void* dst, uint64_t k, StructDesc d, const char* name,
                          uint32_t* size = nullptr);
bool WriteArrayField(PeFile& pe, Pos run, const void* src, uint64_t k, StructDesc d, int index);
bool WriteArrayFieldByName(PeFile& pe, Pos run, const void* src, uint64_t k, StructDesc d, const char* name);

// Convenience: a numeric field of up to 8 bytes, zero-extended.
bool ReadValue(const PeFile& pe, Pos p, StructDesc d, const char* name, uint64_t& value);
bool ReadArrayValue(const PeFile& pe, Pos run, uint64_t k, StructDesc d, const char* name, uint64_t& value);
// The same for field `index`, for pages that walk a descriptor row by row.
// `size`, when given, receives the field's size.
bool ReadValueAt(const PeFile& pe, Pos p, StructDesc d, int index, uint64_t& value, uint32_t* size = nullptr);
bool ReadArrayValueAt(const PeFile& pe, Pos run, uint64_t k, StructDesc d, int index, uint64_t& value,
                      uint32_t* size = nullptr);
// Writes the low bytes of `value`, as many as the field holds (at most 8).
bool WriteValue(PeFile& pe, Pos p, StructDesc d, const char* name, uint64_t value);
bool WriteArrayValue(PeFile& pe, Pos run, uint64_t k, StructDesc d, const char* name, uint64_t value);

} // namespace vorlith
