// The constants of the PE format in one place: where the headers lie, the
// data directory slots, the sizes of the records the engine walks and the
// lengths of fixed names. Sizes and offsets that a descriptor table also
// describes are checked against it while the program is built, so the two
// cannot disagree.
#pragma once

#include "engine/Descriptors.h"

#include <cstdint>

namespace vorlith {

// --- headers -------------------------------------------------------------------------

constexpr uint16_t kDosSignature = 0x5A4D;    // "MZ"
constexpr uint32_t kNtSignature = 0x00004550; // "PE\0\0"
constexpr uint32_t kDosHeaderSize = 0x40;
// Where the DOS header keeps the file offset of the NT headers.
constexpr uint32_t kLfanewOffset = 0x3C;
constexpr uint32_t kNtSignatureSize = 4;
constexpr uint32_t kFileHeaderSize = 20;
// The optional header's fixed part, before its data directories.
constexpr uint32_t kOptionalHeader32Size = 96;
constexpr uint32_t kOptionalHeader64Size = 112;
// "Magic" of the optional header: PE32 or PE32+.
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe64Magic = 0x20B;
// File header "Characteristics" bit of a DLL.
constexpr uint16_t kFileIsDll = 0x2000;
// Pointers, thunks and pointer-size fields: 4 bytes in PE32, 8 in PE32+.
constexpr uint32_t PointerSize(bool pe64) {
    return pe64 ? 8 : 4;
}

static_assert(FixedStructSize(tables::DosHeader) == kDosHeaderSize);
static_assert(FixedFieldOffset(tables::DosHeader, "e_lfanew") == kLfanewOffset);
static_assert(FixedStructSize(tables::NtSignature) == kNtSignatureSize);
static_assert(FixedStructSize(tables::FileHeader) == kFileHeaderSize);
static_assert(FixedStructSize(tables::OptionalHeader32) == kOptionalHeader32Size);
static_assert(FixedStructSize(tables::OptionalHeader64) == kOptionalHeader64Size);

// --- data directories -------------------------------------------------------------

enum DataDirectory : int {
    kDirExport = 0,
    kDirImport = 1,
    kDirResource = 2,
    kDirException = 3,
    kDirSecurity = 4,
    kDirRelocation = 5,
    kDirDebug = 6,
    kDirArchitecture = 7,
    kDirGlobalPtr = 8, // shown as "Reserved"
    kDirTls = 9,
    kDirLoadConfig = 10,
    kDirBoundImport = 11,
    kDirIat = 12,
    kDirDelayImport = 13,
    kDirDotNet = 14,
    kDirReserved = 15,
};

// A slot is an RVA and a size, both dwords.
constexpr uint32_t kDataDirectorySize = 8;
// The slots the engine reads and the pages show: all but the last, reserved one.
constexpr int kDataDirectoryCount = kDirReserved;

// The fields of slot i in the data directories' descriptor.
constexpr int DataDirectoryRvaField(int slot) {
    return 2 * slot;
}
constexpr int DataDirectorySizeField(int slot) {
    return 2 * slot + 1;
}

namespace format_checks {
constexpr bool SlotIs(int slot, const char* rvaKey, const char* sizeKey) {
    return FindField(tables::DataDirectories, rvaKey) == DataDirectoryRvaField(slot) &&
           FindField(tables::DataDirectories, sizeKey) == DataDirectorySizeField(slot);
}
} // namespace format_checks

static_assert(format_checks::SlotIs(kDirExport, "ExportRva", "ExportSize"));
static_assert(format_checks::SlotIs(kDirImport, "ImportRva", "ImportSize"));
static_assert(format_checks::SlotIs(kDirResource, "ResourceRva", "ResourceSize"));
static_assert(format_checks::SlotIs(kDirException, "ExceptionRva", "ExceptionSize"));
static_assert(format_checks::SlotIs(kDirSecurity, "SecurityRva", "SecuritySize"));
static_assert(format_checks::SlotIs(kDirRelocation, "RelocationRva", "RelocationSize"));
static_assert(format_checks::SlotIs(kDirDebug, "DebugRva", "DebugSize"));
static_assert(format_checks::SlotIs(kDirArchitecture, "ArchitectureRva", "ArchitectureSize"));
static_assert(format_checks::SlotIs(kDirGlobalPtr, "GlobalPtrRva", "GlobalPtrSize"));
static_assert(format_checks::SlotIs(kDirTls, "TlsRva", "TlsSize"));
static_assert(format_checks::SlotIs(kDirLoadConfig, "ConfigurationRva", "ConfigurationSize"));
static_assert(format_checks::SlotIs(kDirBoundImport, "BoundImportRva", "BoundImportSize"));
static_assert(format_checks::SlotIs(kDirIat, "ImportAddressTableRva", "ImportAddressTableSize"));
static_assert(format_checks::SlotIs(kDirDelayImport, "DelayImportRva", "DelayImportSize"));
static_assert(format_checks::SlotIs(kDirDotNet, "NetMetaDataRva", "NetMetaDataSize"));
static_assert(FixedStructSize(tables::DataDirectories) == kDataDirectorySize * kDataDirectoryCount);

// --- sections ------------------------------------------------------------------------

constexpr uint32_t kSectionHeaderSize = 40;
// A section name is 8 bytes, zero-padded; a name of 8 has no terminator.
constexpr uint32_t kSectionNameSize = 8;

// A COFF symbol record; the string table follows the symbol table and
// starts with its own size (4 bytes, counted in it).
constexpr uint32_t kCoffSymbolSize = 18;
constexpr uint32_t kCoffStringTableSizeField = 4;

static_assert(FixedStructSize(tables::SectionHeader) == kSectionHeaderSize);
static_assert(tables::SectionHeader[0].type == FT_BYTES_BASE + int(kSectionNameSize));

// --- records of the directories ----------------------------------------------------

// The export directory's arrays: function and name RVAs, and name ordinals.
constexpr uint32_t kExportRvaSize = 4;
constexpr uint32_t kExportOrdinalSize = 2;
constexpr uint32_t kImportDescriptorSize = 20;
// A hint/name entry: a 16-bit hint, then the name.
constexpr uint32_t kHintSize = 2;
// A relocation block: its header (page RVA and block size), then 2-byte entries.
constexpr uint32_t kRelocationBlockHeaderSize = 8;
constexpr uint32_t kRelocationEntrySize = 2;
constexpr uint32_t kDebugEntrySize = 28;
constexpr uint32_t kDelayDescriptorSize = 32;
// A bound import descriptor and each of its forwarder references.
constexpr uint32_t kBoundImportRecordSize = 8;
// x64 exception table entry.
constexpr uint32_t kRuntimeFunctionSize = 12;
// A certificate entry's header (length, revision, type); entries start
// 8-byte aligned.
constexpr uint32_t kCertificateHeaderSize = 8;
constexpr uint32_t kCertificateAlignment = 8;
constexpr uint32_t kResourceDirectorySize = 16;
constexpr uint32_t kResourceEntrySize = 8;
constexpr uint32_t kResourceDataEntrySize = 16;

static_assert(FixedStructSize(tables::ImportDescriptor) == kImportDescriptorSize);
static_assert(FixedStructSize(tables::BaseRelocation) == kRelocationBlockHeaderSize);
static_assert(FixedStructSize(tables::DebugDirectory) == kDebugEntrySize);
static_assert(FixedStructSize(tables::DelayImportDescriptor) == kDelayDescriptorSize);
static_assert(FixedStructSize(tables::BoundImportDescriptor) == kBoundImportRecordSize);
static_assert(FixedStructSize(tables::BoundForwarderRef) == kBoundImportRecordSize);
static_assert(FixedStructSize(tables::RuntimeFunction) == kRuntimeFunctionSize);
static_assert(FixedStructSize(tables::WinCertificate) == kCertificateHeaderSize);
static_assert(FixedStructSize(tables::ResourceDirectory) == kResourceDirectorySize);
static_assert(FixedStructSize(tables::ResourceDirectoryEntry) == kResourceEntrySize);
static_assert(FixedStructSize(tables::ResourceDataEntry) == kResourceDataEntrySize);

// --- the rich header ------------------------------------------------------------------

// "DanS" and three dwords of padding, masked, before the first entry; after
// the last, "Rich" and the key.
constexpr uint32_t kRichHeadSize = 16;
constexpr uint32_t kRichEntrySize = 8;
constexpr uint32_t kRichTrailerSize = 8;

static_assert(FixedStructSize(tables::RichEntry) == kRichEntrySize);

} // namespace vorlith
