// Structure descriptors: every structure of the image is a constant table of
// (type code, name) pairs in file order, closed by FT_END. Field sizes follow
// from the type codes and, for some, from the image itself.
#pragma once

#include <cstdint>

namespace vorlith {

enum FieldType : int {
    // 0x00..0x2C: simple index into metadata table <code>.
    FT_TABLE_LAST = 0x2C,
    FT_GENERICPARAM_INDEX = 0x2A,
    FT_BYTE = 0x2D,
    FT_WORD = 0x2E,
    FT_DWORD = 0x2F,
    FT_QWORD = 0x30,
    FT_PTR = 0x31,
    FT_BLOB_INDEX = 0x32,
    FT_STRING_INDEX = 0x33,
    FT_GUID_INDEX = 0x34,
    FT_TYPEORMETHODDEF = 0x35,
    FT_RESOLUTIONSCOPE = 0x36,
    FT_TYPEDEFORREF = 0x37,
    FT_MEMBERREFPARENT = 0x38,
    FT_HASCONSTANT = 0x39,
    FT_HASCUSTOMATTRIBUTE = 0x3A,
    FT_CUSTOMATTRIBUTETYPE = 0x3B,
    FT_HASFIELDMARSHAL = 0x3C,
    FT_HASDECLSECURITY = 0x3D,
    FT_HASSEMANTICS = 0x3E,
    FT_METHODDEFORREF = 0x3F,
    FT_MEMBERFORWARDED = 0x40,
    FT_IMPLEMENTATION = 0x41,
    FT_SZANSI = 0x43,
    FT_SZALIGNEDANSI = 0x44,
    FT_SZUTF8 = 0x45,
    FT_VERSIONSTRING = 0x46,
    FT_END = 0x47,
    FT_BYTES_BASE = 1000, // FT_BYTES_BASE + n: n raw bytes
};

// A simple index into metadata table <code>, and a coded index of one of the
// kinds FT_TYPEORMETHODDEF..FT_IMPLEMENTATION.
constexpr bool IsTableIndexType(int code) {
    return code >= 0 && code <= FT_TABLE_LAST;
}
constexpr bool IsCodedIndexType(int code) {
    return code >= FT_TYPEORMETHODDEF && code <= FT_IMPLEMENTATION;
}

struct FieldDesc {
    int type;
    const char* name;
};

// A descriptor is a pointer to its first FieldDesc; the list ends with
// {FT_END, nullptr}.
using StructDesc = const FieldDesc*;

// Native PE structures.
extern const FieldDesc DosHeaderDesc[];
extern const FieldDesc NtSignatureDesc[];
extern const FieldDesc FileHeaderDesc[];
extern const FieldDesc OptionalHeader32Desc[];
extern const FieldDesc OptionalHeader64Desc[];
extern const FieldDesc DataDirectoriesDesc[];
extern const FieldDesc SectionHeaderDesc[];
extern const FieldDesc ExportDirectoryDesc[];
extern const FieldDesc ImportDescriptorDesc[];
extern const FieldDesc ResourceDirectoryDesc[];
extern const FieldDesc ResourceDirectoryEntryDesc[];
extern const FieldDesc ResourceDataEntryDesc[];

constexpr int kDataDirectoryCount = 15;

// Number of fields before FT_END.
int GetFieldCount(StructDesc d);
// Index of the first field with exactly this name, -1 if none.
int GetFieldIndex(StructDesc d, const char* name);

} // namespace vorlith
