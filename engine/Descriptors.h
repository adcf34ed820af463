// Structure descriptors: every structure of the image is a constant table of
// fields (type code, label, key) in file order, closed by FT_END. Field sizes
// follow from the type codes and, for some, from the image itself.
//
// A field's label is what the pages show; labels may repeat. Its key names it
// for `set`, the grids, tests and the source: keys are identifiers, unique in
// their table, and a field whose label is one has that label as its key.
//
// Each table is wrapped in a type of its own, Descriptor<table>, so that a
// field key written in the source can be looked up in its table when the
// program is built (see FieldName.h).
#pragma once

#include <cstdint>
#include <type_traits>

namespace vorlith {

// The codes stored in FieldDesc::type: a code's value fixes the field's size through
// FixedFieldSize, or marks the size as depending on the image, and the 0..0x2C range doubles as
// the metadata table number itself.
enum FieldType : int {
    // 0x00..0x2C: simple index into metadata table <code>.
    FT_TABLE_LAST = 0x2C,
    // Lies inside the simple-index range (0x2A <= 0x2C), so IsTableIndexType accepts it: it is the
    // index into table 0x2A under a name of its own.
    FT_GENERICPARAM_INDEX = 0x2A,
    // The four sizes that never vary: FixedFieldSize gives 1, 2, 4 and 8 bytes for FT_BYTE through
    // FT_QWORD.
    FT_BYTE = 0x2D,
    FT_WORD = 0x2E,
    FT_DWORD = 0x2F,
    FT_QWORD = 0x30,
    // Width follows the image, so FixedFieldSize gives 0 and any structure holding one has no
    // fixed size.
    FT_PTR = 0x31,
    // Heap indexes whose width depends on the image; FixedFieldSize gives 0 for them.
    FT_BLOB_INDEX = 0x32,
    FT_STRING_INDEX = 0x33,
    FT_GUID_INDEX = 0x34,
    // First of the coded index kinds; IsCodedIndexType takes this code through FT_IMPLEMENTATION,
    // 0x35..0x41 inclusive.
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
    // String fields run as long as their contents, so FixedFieldSize gives 0 and only fields
    // before one can have a fixed offset.
    FT_SZANSI = 0x43,
    FT_SZALIGNEDANSI = 0x44,
    FT_SZUTF8 = 0x45,
    FT_VERSIONSTRING = 0x46,
    // The table terminator: every loop over a table stops at it, so a table without it would be
    // walked past its end.
    FT_END = 0x47,
    // FT_BYTES_BASE + 8 is the 8-byte section Name and FT_BYTES_BASE + 16 the RSDS GUID; the base
    // itself (n = 0) fails the strict test in FixedFieldSize and falls to its default of 0.
    FT_BYTES_BASE = 1000, // FT_BYTES_BASE + n: n raw bytes
};

// A simple index into metadata table <code>, and a coded index of one of the
// kinds FT_TYPEORMETHODDEF..FT_IMPLEMENTATION.
constexpr bool IsTableIndexType(int code) {
    // Also rejects negative codes, so only 0..0x2C count as simple indexes; FT_BYTE at 0x2D is the
    // first code past them.
    return code >= 0 && code <= FT_TABLE_LAST;
}
constexpr bool IsCodedIndexType(int code) {
    return code >= FT_TYPEORMETHODDEF && code <= FT_IMPLEMENTATION;
}

// An aggregate whose key defaults to null, so the two-element initializers in the tables, {W,
// "e_magic"}, leave the label to serve as key.
struct FieldDesc {
    int type;
    const char* name;          // the label
    const char* key = nullptr; // null: the label is the key
};

// A descriptor is a pointer to its first FieldDesc; the list ends with
// {FT_END, nullptr}.
using StructDesc = const FieldDesc*;

// Every lookup and check goes through here, so a field without a key is found by its label.
constexpr const char* FieldKey(const FieldDesc& field) {
    return field.key ? field.key : field.name;
}

// Advances both strings while they agree and a has not ended, then compares the chars where it
// stopped: equal only if both end there. "Size" against "SizeOfBlock" stops at '\0' against 'O'
// and gives false. Both pointers must be non-null.
constexpr bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Index of the field with this key, -1 if none; usable while the program is
// built as well as at run time.
constexpr int FindField(StructDesc d, const char* key) {
    // While the program is built the arguments are tables and literals, never
    // null; GCC's null-pointer sanitizer also refuses such a comparison there.
    if (!std::is_constant_evaluated() && (!d || !key)) return -1;
    // A linear scan from the first field; KeysAreValid keeps keys unique, so the first match is
    // the only one.
    for (int i = 0; d[i].type != FT_END; ++i)
        if (SameText(FieldKey(d[i]), key)) return i;
    return -1;
}

// Requires a letter or underscore first and letters, digits or underscores after. The empty string
// fails at once, because '\0' is no letter, and so does a label with blanks such as "Export
// Directory RVA"; such fields must carry a key.
constexpr bool IsIdentifier(const char* s) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(*s)) return false;
    for (; *s; ++s)
        if (!letter(*s) && !(*s >= '0' && *s <= '9')) return false;
    return true;
}

// Every key an identifier, and no key twice in the table.
constexpr bool KeysAreValid(StructDesc d) {
    // Compares each key with every earlier one, quadratic in the field count, which only matters
    // while the program is built.
    for (int i = 0; d[i].type != FT_END; ++i) {
        // The label must be non-null even when a key is given, since a null name also fails here;
        // END's null name is never reached because the loop stops at FT_END.
        if (!d[i].name || !IsIdentifier(FieldKey(d[i]))) return false;
        // Labels may repeat: the two "Reserved" labels in DataDirectories pass because their keys,
        // GlobalPtrRva and GlobalPtrSize, differ.
        for (int j = 0; j < i; ++j)
            if (SameText(FieldKey(d[j]), FieldKey(d[i]))) return false;
    }
    return true;
}

// The size of a field type that is the same in every image; 0 for the types
// whose size depends on the image (pointers, indexes, strings).
constexpr uint32_t FixedFieldSize(int code) {
    // Checked before the switch so any raw-byte code maps to its byte count: FT_BYTES_BASE + 16
    // gives 16.
    if (code > FT_BYTES_BASE) return uint32_t(code - FT_BYTES_BASE);
    switch (code) {
    case FT_BYTE:
        return 1;
    case FT_WORD:
        return 2;
    case FT_DWORD:
        return 4;
    case FT_QWORD:
        return 8;
    // Pointers, indexes, strings and FT_END all land here with 0, which callers read as "size
    // depends on the image".
    default:
        return 0;
    }
}

// Never defined: FixedFieldOffset calls it for a name its table lacks, and
// the compiler reports that call.
void FixedFieldNotInDescriptor();

// The size of a structure whose fields all have fixed sizes, and the offset
// of its first field with this name; 0 when a field on the way has no fixed
// size. Usable while the program is built, so that a constant can be checked
// against its table and an offset taken from it.
constexpr uint32_t FixedStructSize(StructDesc d) {
    // Sums field sizes in order; the SectionHeader table gives 8 + 6 * 4 + 2 * 2 + 4 = 40. An
    // empty table gives 0 as well.
    uint32_t size = 0;
    for (int i = 0; d[i].type != FT_END; ++i) {
        const uint32_t n = FixedFieldSize(d[i].type);
        // One variable-width field makes the whole size unknown; TlsDirectory returns 0 at its
        // first FT_PTR.
        if (n == 0) return 0;
        size += n;
    }
    return size;
}
// consteval, so each call is worked out while the program is built and its result is a constant in
// the binary.
consteval uint32_t FixedFieldOffset(StructDesc d, const char* name) {
    const int index = FindField(d, name);
    // The called function is not constexpr and has no body, so an evaluation reaching this call is
    // no constant expression and the build stops at the offending name.
    if (index < 0) FixedFieldNotInDescriptor();
    uint32_t offset = 0;
    // Only the fields before the named one need fixed sizes: PdbFileName in CodeViewRsds gets
    // offset 4 + 16 + 4 = 24, though the structure's own size is unknown.
    for (int i = 0; i < index; ++i) {
        const uint32_t n = FixedFieldSize(d[i].type);
        if (n == 0) return 0;
        offset += n;
    }
    return offset;
}

// A descriptor table under a type of its own. It converts to StructDesc for
// everything that takes the descriptor at run time.
template <const auto& Fields> struct Descriptor {
    // Checked once per table type when the type is instantiated, so a table with a
    // blank-containing key or a duplicate key stops the build wherever its descriptor is declared.
    static_assert(KeysAreValid(Fields), "a field key is no identifier, or is used twice in its table");
    // The referenced array decays to its first element, which is what StructDesc is.
    constexpr operator StructDesc() const { return Fields; }
    // Static and constexpr, so a field key can be tested against the table while the program is
    // built.
    static constexpr bool HasField(const char* name) { return FindField(Fields, name) >= 0; }
};

// One of a few descriptors, picked at run time (the optional header is PE32
// or PE32+ as the image says). A name checked against it is a field of at
// least one of them; the access itself still fails for the other.
template <const auto&... Choices> class DescriptorChoice {
  public:
    // The choices fix only which keys pass the build-time check; the table actually used is the
    // one passed here at run time.
    explicit constexpr DescriptorChoice(StructDesc d) : m_desc(d) {}
    constexpr operator StructDesc() const { return m_desc; }
    // A fold over ||: true if any choice has the key. For a choice between OptionalHeader32Desc
    // and OptionalHeader64Desc, "BaseOfData" passes though only the PE32 table holds it.
    static constexpr bool HasField(const char* name) { return (Choices.HasField(name) || ...); }

  private:
    // Whichever descriptor the constructor was given; conversions return it unchanged.
    StructDesc m_desc;
};

// Short type codes for the tables below and in Metadata.h.
namespace tables {
// Short names so the tables below stay one field per brace.
constexpr int B = FT_BYTE;
constexpr int W = FT_WORD;
constexpr int D = FT_DWORD;
constexpr int Q = FT_QWORD;
// Its key stays null; its name is null too, which KeysAreValid never reaches.
constexpr FieldDesc END = {FT_END, nullptr};
} // namespace tables

// Native PE structures.
namespace tables {

// Thirty words and a dword, 64 bytes, putting e_lfanew at offset 60. The entries with an empty
// label continue e_res and e_res2; they must carry keys because "" is no identifier.
inline constexpr FieldDesc DosHeader[] = {
    {W, "e_magic"},      {W, "e_cblp"},       {W, "e_cp"},         {W, "e_crlc"},
    {W, "e_cparhdr"},    {W, "e_minalloc"},   {W, "e_maxalloc"},   {W, "e_ss"},
    {W, "e_sp"},         {W, "e_csum"},       {W, "e_ip"},         {W, "e_cs"},
    {W, "e_lfarlc"},     {W, "e_ovno"},       {W, "e_res"},        {W, "", "e_res_1"},
    {W, "", "e_res_2"},  {W, "", "e_res_3"},  {W, "e_oemid"},      {W, "e_oeminfo"},
    {W, "e_res2"},       {W, "", "e_res2_1"}, {W, "", "e_res2_2"}, {W, "", "e_res2_3"},
    {W, "", "e_res2_4"}, {W, "", "e_res2_5"}, {W, "", "e_res2_6"}, {W, "", "e_res2_7"},
    {W, "", "e_res2_8"}, {W, "", "e_res2_9"}, {D, "e_lfanew"},     END};

// A single dword, 4 bytes.
inline constexpr FieldDesc NtSignature[] = {{D, "Signature"}, END};

// 2 + 2 + 4 + 4 + 4 + 2 + 2 = 20 bytes.
inline constexpr FieldDesc FileHeader[] = {
    {W, "Machine"},         {W, "NumberOfSections"},     {D, "TimeDateStamp"},   {D, "PointerToSymbolTable"},
    {D, "NumberOfSymbols"}, {W, "SizeOfOptionalHeader"}, {W, "Characteristics"}, END};

// 96 bytes; CheckSum sits at offset 64 and NumberOfRvaAndSizes at 92.
inline constexpr FieldDesc OptionalHeader32[] = {{W, "Magic"},
                                                 {B, "MajorLinkerVersion"},
                                                 {B, "MinorLinkerVersion"},
                                                 {D, "SizeOfCode"},
                                                 {D, "SizeOfInitializedData"},
                                                 {D, "SizeOfUninitializedData"},
                                                 {D, "AddressOfEntryPoint"},
                                                 {D, "BaseOfCode"},
                                                 {D, "BaseOfData"},
                                                 {D, "ImageBase"},
                                                 {D, "SectionAlignment"},
                                                 {D, "FileAlignment"},
                                                 {W, "MajorOperatingSystemVersion"},
                                                 {W, "MinorOperatingSystemVersion"},
                                                 {W, "MajorImageVersion"},
                                                 {W, "MinorImageVersion"},
                                                 {W, "MajorSubsystemVersion"},
                                                 {W, "MinorSubsystemVersion"},
                                                 {D, "Win32VersionValue"},
                                                 {D, "SizeOfImage"},
                                                 {D, "SizeOfHeaders"},
                                                 {D, "CheckSum"},
                                                 {W, "Subsystem"},
                                                 {W, "DllCharacteristics"},
                                                 {D, "SizeOfStackReserve"},
                                                 {D, "SizeOfStackCommit"},
                                                 {D, "SizeOfHeapReserve"},
                                                 {D, "SizeOfHeapCommit"},
                                                 {D, "LoaderFlags"},
                                                 {D, "NumberOfRvaAndSizes"},
                                                 END};

// 112 bytes. BaseOfData is gone and ImageBase grows to 8 bytes, so offsets still agree up to
// offset 32 and CheckSum stays at 64 as in PE32; the four stack and heap fields grow to 8 bytes
// each, which adds 16.
inline constexpr FieldDesc OptionalHeader64[] = {{W, "Magic"},
                                                 {B, "MajorLinkerVersion"},
                                                 {B, "MinorLinkerVersion"},
                                                 {D, "SizeOfCode"},
                                                 {D, "SizeOfInitializedData"},
                                                 {D, "SizeOfUninitializedData"},
                                                 {D, "AddressOfEntryPoint"},
                                                 {D, "BaseOfCode"},
                                                 {Q, "ImageBase"},
                                                 {D, "SectionAlignment"},
                                                 {D, "FileAlignment"},
                                                 {W, "MajorOperatingSystemVersion"},
                                                 {W, "MinorOperatingSystemVersion"},
                                                 {W, "MajorImageVersion"},
                                                 {W, "MinorImageVersion"},
                                                 {W, "MajorSubsystemVersion"},
                                                 {W, "MinorSubsystemVersion"},
                                                 {D, "Win32VersionValue"},
                                                 {D, "SizeOfImage"},
                                                 {D, "SizeOfHeaders"},
                                                 {D, "CheckSum"},
                                                 {W, "Subsystem"},
                                                 {W, "DllCharacteristics"},
                                                 {Q, "SizeOfStackReserve"},
                                                 {Q, "SizeOfStackCommit"},
                                                 {Q, "SizeOfHeapReserve"},
                                                 {Q, "SizeOfHeapCommit"},
                                                 {D, "LoaderFlags"},
                                                 {D, "NumberOfRvaAndSizes"},
                                                 END};

// The label "Delay Import Directory RVA " ends in a blank, which is part of
// it. A key is the label without "Directory" and blanks; slot 8, labelled
// "Reserved" twice, is named for what it holds.
inline constexpr FieldDesc DataDirectories[] = {
    {D, "Export Directory RVA", "ExportRva"},
    {D, "Export Directory Size", "ExportSize"},
    {D, "Import Directory RVA", "ImportRva"},
    {D, "Import Directory Size", "ImportSize"},
    {D, "Resource Directory RVA", "ResourceRva"},
    {D, "Resource Directory Size", "ResourceSize"},
    {D, "Exception Directory RVA", "ExceptionRva"},
    {D, "Exception Directory Size", "ExceptionSize"},
    {D, "Security Directory RVA", "SecurityRva"},
    {D, "Security Directory Size", "SecuritySize"},
    {D, "Relocation Directory RVA", "RelocationRva"},
    {D, "Relocation Directory Size", "RelocationSize"},
    {D, "Debug Directory RVA", "DebugRva"},
    {D, "Debug Directory Size", "DebugSize"},
    {D, "Architecture Directory RVA", "ArchitectureRva"},
    {D, "Architecture Directory Size", "ArchitectureSize"},
    {D, "Reserved", "GlobalPtrRva"},
    {D, "Reserved", "GlobalPtrSize"},
    {D, "TLS Directory RVA", "TlsRva"},
    {D, "TLS Directory Size", "TlsSize"},
    {D, "Configuration Directory RVA", "ConfigurationRva"},
    {D, "Configuration Directory Size", "ConfigurationSize"},
    {D, "Bound Import Directory RVA", "BoundImportRva"},
    {D, "Bound Import Directory Size", "BoundImportSize"},
    {D, "Import Address Table Directory RVA", "ImportAddressTableRva"},
    {D, "Import Address Table Directory Size", "ImportAddressTableSize"},
    {D, "Delay Import Directory RVA ", "DelayImportRva"},
    {D, "Delay Import Directory Size", "DelayImportSize"},
    {D, ".NET MetaData Directory RVA", "NetMetaDataRva"},
    {D, ".NET MetaData Directory Size", "NetMetaDataSize"},
    END};

// 40 bytes with PointerToRawData at offset 20; Name is typed as 8 raw bytes, so its size is 8
// whatever it holds.
inline constexpr FieldDesc SectionHeader[] = {{FT_BYTES_BASE + 8, "Name"},
                                              {D, "VirtualSize"},
                                              {D, "VirtualAddress"},
                                              {D, "SizeOfRawData"},
                                              {D, "PointerToRawData"},
                                              {D, "PointerToRelocations"},
                                              {D, "PointerToLinenumbers"},
                                              {W, "NumberOfRelocations"},
                                              {W, "NumberOfLinenumbers"},
                                              {D, "Characteristics"},
                                              END};

// 40 bytes: two dwords, two words and seven dwords.
inline constexpr FieldDesc ExportDirectory[] = {{D, "Characteristics"},
                                                {D, "TimeDateStamp"},
                                                {W, "MajorVersion"},
                                                {W, "MinorVersion"},
                                                {D, "Name"},
                                                {D, "Base"},
                                                {D, "NumberOfFunctions"},
                                                {D, "NumberOfNames"},
                                                {D, "AddressOfFunctions"},
                                                {D, "AddressOfNames"},
                                                {D, "AddressOfNameOrdinals"},
                                                END};

// Five dwords, 20 bytes.
inline constexpr FieldDesc ImportDescriptor[] = {{D, "OriginalFirstThunk"}, {D, "TimeDateStamp"},
                                                 {D, "ForwarderChain"},     {D, "Name"},
                                                 {D, "FirstThunk"},         END};

// 16 bytes; the two entry counts close the structure.
inline constexpr FieldDesc ResourceDirectory[] = {{D, "Characteristics"},
                                                  {D, "TimeDateStamp"},
                                                  {W, "MajorVersion"},
                                                  {W, "MinorVersion"},
                                                  {W, "NumberOfNamedEntries"},
                                                  {W, "NumberOfIdEntries"},
                                                  END};

// Two dwords, 8 bytes.
inline constexpr FieldDesc ResourceDirectoryEntry[] = {{D, "Name"}, {D, "OffsetToData"}, END};

// Four dwords, 16 bytes.
inline constexpr FieldDesc ResourceDataEntry[] = {
    {D, "OffsetToData"}, {D, "Size"}, {D, "CodePage"}, {D, "Reserved"}, END};

} // namespace tables

// One object per table, each of a distinct type; it holds no data and converts to the table's
// first FieldDesc wherever a StructDesc is taken.
inline constexpr Descriptor<tables::DosHeader> DosHeaderDesc{};
inline constexpr Descriptor<tables::NtSignature> NtSignatureDesc{};
inline constexpr Descriptor<tables::FileHeader> FileHeaderDesc{};
inline constexpr Descriptor<tables::OptionalHeader32> OptionalHeader32Desc{};
inline constexpr Descriptor<tables::OptionalHeader64> OptionalHeader64Desc{};
inline constexpr Descriptor<tables::DataDirectories> DataDirectoriesDesc{};
// The descriptor CodeRange.cpp passes to ReadValue when it reads VirtualSize, VirtualAddress,
// SizeOfRawData and PointerToRawData by name.
inline constexpr Descriptor<tables::SectionHeader> SectionHeaderDesc{};
inline constexpr Descriptor<tables::ExportDirectory> ExportDirectoryDesc{};
inline constexpr Descriptor<tables::ImportDescriptor> ImportDescriptorDesc{};
inline constexpr Descriptor<tables::ResourceDirectory> ResourceDirectoryDesc{};
inline constexpr Descriptor<tables::ResourceDirectoryEntry> ResourceDirectoryEntryDesc{};
inline constexpr Descriptor<tables::ResourceDataEntry> ResourceDataEntryDesc{};

// The other data directories and the rich header. Pointer-size fields
// (FT_PTR) follow the image; the two load configuration layouts differ in
// width and in the order of ProcessHeapFlags and ProcessAffinityMask.
namespace tables {

// An 8-byte block header.
inline constexpr FieldDesc BaseRelocation[] = {{D, "VirtualAddress"}, {D, "SizeOfBlock"}, END};

// FixedStructSize gives 0 here because the first field is FT_PTR; the size is 4 * 4 + 8 = 24 bytes
// when pointers are 4 bytes and 4 * 8 + 8 = 40 when they are 8.
inline constexpr FieldDesc TlsDirectory[] = {{FT_PTR, "StartAddressOfRawData"},
                                             {FT_PTR, "EndAddressOfRawData"},
                                             {FT_PTR, "AddressOfIndex"},
                                             {FT_PTR, "AddressOfCallBacks"},
                                             {D, "SizeOfZeroFill"},
                                             {D, "Characteristics"},
                                             END};

// 28 bytes, all fixed.
inline constexpr FieldDesc DebugDirectory[] = {{D, "Characteristics"},
                                               {D, "TimeDateStamp"},
                                               {W, "MajorVersion"},
                                               {W, "MinorVersion"},
                                               {D, "Type"},
                                               {D, "SizeOfData"},
                                               {D, "AddressOfRawData"},
                                               {D, "PointerToRawData"},
                                               END};

// No fixed size because of the trailing string; "Signature" is 16 raw bytes here but a dword in
// CodeViewNb10, which is allowed since keys only need to be unique within their own table.
inline constexpr FieldDesc CodeViewRsds[] = {
    {D, "CvSignature"}, {FT_BYTES_BASE + 16, "Signature"}, {D, "Age"}, {FT_SZANSI, "PdbFileName"}, END};

// PdbFileName starts at 4 * 4 = 16.
inline constexpr FieldDesc CodeViewNb10[] = {
    {D, "CvSignature"}, {D, "Offset"}, {D, "Signature"}, {D, "Age"}, {FT_SZANSI, "PdbFileName"}, END};

// All fields are fixed, so offsets come straight from the table: SecurityCookie lands at 60.
inline constexpr FieldDesc LoadConfig32[] = {{D, "Size"},
                                             {D, "TimeDateStamp"},
                                             {W, "MajorVersion"},
                                             {W, "MinorVersion"},
                                             {D, "GlobalFlagsClear"},
                                             {D, "GlobalFlagsSet"},
                                             {D, "CriticalSectionDefaultTimeout"},
                                             {D, "DeCommitFreeBlockThreshold"},
                                             {D, "DeCommitTotalFreeThreshold"},
                                             {D, "LockPrefixTable"},
                                             {D, "MaximumAllocationSize"},
                                             {D, "VirtualMemoryThreshold"},
                                             {D, "ProcessHeapFlags"},
                                             {D, "ProcessAffinityMask"},
                                             {W, "CSDVersion"},
                                             {W, "DependentLoadFlags"},
                                             {D, "EditList"},
                                             {D, "SecurityCookie"},
                                             {D, "SEHandlerTable"},
                                             {D, "SEHandlerCount"},
                                             {D, "GuardCFCheckFunctionPointer"},
                                             {D, "GuardCFDispatchFunctionPointer"},
                                             {D, "GuardCFFunctionTable"},
                                             {D, "GuardCFFunctionCount"},
                                             {D, "GuardFlags"},
                                             {W, "CodeIntegrityFlags"},
                                             {W, "CodeIntegrityCatalog"},
                                             {D, "CodeIntegrityCatalogOffset"},
                                             {D, "CodeIntegrityReserved"},
                                             {D, "GuardAddressTakenIatEntryTable"},
                                             {D, "GuardAddressTakenIatEntryCount"},
                                             {D, "GuardLongJumpTargetTable"},
                                             {D, "GuardLongJumpTargetCount"},
                                             {D, "DynamicValueRelocTable"},
                                             {D, "CHPEMetadataPointer"},
                                             {D, "GuardRFFailureRoutine"},
                                             {D, "GuardRFFailureRoutineFunctionPointer"},
                                             {D, "DynamicValueRelocTableOffset"},
                                             {W, "DynamicValueRelocTableSection"},
                                             {W, "Reserved2"},
                                             {D, "GuardRFVerifyStackPointerFunctionPointer"},
                                             {D, "HotPatchTableOffset"},
                                             {D, "Reserved3"},
                                             {D, "EnclaveConfigurationPointer"},
                                             {D, "VolatileMetadataPointer"},
                                             {D, "GuardEHContinuationTable"},
                                             {D, "GuardEHContinuationCount"},
                                             {D, "GuardXFGCheckFunctionPointer"},
                                             {D, "GuardXFGDispatchFunctionPointer"},
                                             {D, "GuardXFGTableDispatchFunctionPointer"},
                                             {D, "CastGuardOsDeterminedFailureMode"},
                                             {D, "GuardMemcpyFunctionPointer"},
                                             END};

// Wider fields and ProcessAffinityMask ahead of ProcessHeapFlags put SecurityCookie at 88, against
// 60 in LoadConfig32.
inline constexpr FieldDesc LoadConfig64[] = {{D, "Size"},
                                             {D, "TimeDateStamp"},
                                             {W, "MajorVersion"},
                                             {W, "MinorVersion"},
                                             {D, "GlobalFlagsClear"},
                                             {D, "GlobalFlagsSet"},
                                             {D, "CriticalSectionDefaultTimeout"},
                                             {Q, "DeCommitFreeBlockThreshold"},
                                             {Q, "DeCommitTotalFreeThreshold"},
                                             {Q, "LockPrefixTable"},
                                             {Q, "MaximumAllocationSize"},
                                             {Q, "VirtualMemoryThreshold"},
                                             {Q, "ProcessAffinityMask"},
                                             {D, "ProcessHeapFlags"},
                                             {W, "CSDVersion"},
                                             {W, "DependentLoadFlags"},
                                             {Q, "EditList"},
                                             {Q, "SecurityCookie"},
                                             {Q, "SEHandlerTable"},
                                             {Q, "SEHandlerCount"},
                                             {Q, "GuardCFCheckFunctionPointer"},
                                             {Q, "GuardCFDispatchFunctionPointer"},
                                             {Q, "GuardCFFunctionTable"},
                                             {Q, "GuardCFFunctionCount"},
                                             {D, "GuardFlags"},
                                             {W, "CodeIntegrityFlags"},
                                             {W, "CodeIntegrityCatalog"},
                                             {D, "CodeIntegrityCatalogOffset"},
                                             {D, "CodeIntegrityReserved"},
                                             {Q, "GuardAddressTakenIatEntryTable"},
                                             {Q, "GuardAddressTakenIatEntryCount"},
                                             {Q, "GuardLongJumpTargetTable"},
                                             {Q, "GuardLongJumpTargetCount"},
                                             {Q, "DynamicValueRelocTable"},
                                             {Q, "CHPEMetadataPointer"},
                                             {Q, "GuardRFFailureRoutine"},
                                             {Q, "GuardRFFailureRoutineFunctionPointer"},
                                             {D, "DynamicValueRelocTableOffset"},
                                             {W, "DynamicValueRelocTableSection"},
                                             {W, "Reserved2"},
                                             {Q, "GuardRFVerifyStackPointerFunctionPointer"},
                                             {D, "HotPatchTableOffset"},
                                             {D, "Reserved3"},
                                             {Q, "EnclaveConfigurationPointer"},
                                             {Q, "VolatileMetadataPointer"},
                                             {Q, "GuardEHContinuationTable"},
                                             {Q, "GuardEHContinuationCount"},
                                             {Q, "GuardXFGCheckFunctionPointer"},
                                             {Q, "GuardXFGDispatchFunctionPointer"},
                                             {Q, "GuardXFGTableDispatchFunctionPointer"},
                                             {Q, "CastGuardOsDeterminedFailureMode"},
                                             {Q, "GuardMemcpyFunctionPointer"},
                                             END};

// Eight dwords, 32 bytes.
inline constexpr FieldDesc DelayImportDescriptor[] = {{D, "Attributes"},
                                                      {D, "DllNameRVA"},
                                                      {D, "ModuleHandleRVA"},
                                                      {D, "ImportAddressTableRVA"},
                                                      {D, "ImportNameTableRVA"},
                                                      {D, "BoundImportAddressTableRVA"},
                                                      {D, "UnloadInformationTableRVA"},
                                                      {D, "TimeDateStamp"},
                                                      END};

// 8 bytes.
inline constexpr FieldDesc BoundImportDescriptor[] = {
    {D, "TimeDateStamp"}, {W, "OffsetModuleName"}, {W, "NumberOfModuleForwarderRefs"}, END};

// 8 bytes, the same size as BoundImportDescriptor.
inline constexpr FieldDesc BoundForwarderRef[] = {
    {D, "TimeDateStamp"}, {W, "OffsetModuleName"}, {W, "Reserved"}, END};

// Three dwords, 12 bytes.
inline constexpr FieldDesc RuntimeFunction[] = {
    {D, "BeginAddress"}, {D, "EndAddress"}, {D, "UnwindInfoAddress"}, END};

// Four single bytes, 4 in all.
inline constexpr FieldDesc UnwindInfo[] = {
    {B, "VersionAndFlags"}, {B, "SizeOfProlog"}, {B, "CountOfCodes"}, {B, "FrameRegisterAndOffset"}, END};

// 4 + 2 + 2 = 8 bytes.
inline constexpr FieldDesc WinCertificate[] = {
    {D, "dwLength"}, {W, "wRevision"}, {W, "wCertificateType"}, END};

// Two dwords, 8 bytes.
inline constexpr FieldDesc RichEntry[] = {{D, "CompId"}, {D, "Count"}, END};

} // namespace tables

// Further descriptor objects, each with its own type so its keys are checked when the program is
// built.
inline constexpr Descriptor<tables::BaseRelocation> BaseRelocationDesc{};
inline constexpr Descriptor<tables::TlsDirectory> TlsDirectoryDesc{};
inline constexpr Descriptor<tables::DebugDirectory> DebugDirectoryDesc{};
inline constexpr Descriptor<tables::CodeViewRsds> CodeViewRsdsDesc{};
inline constexpr Descriptor<tables::CodeViewNb10> CodeViewNb10Desc{};
// The 32-bit and 64-bit load configuration layouts stay two separate types; DescriptorChoice is
// what picks between such a pair at run time.
inline constexpr Descriptor<tables::LoadConfig32> LoadConfig32Desc{};
inline constexpr Descriptor<tables::LoadConfig64> LoadConfig64Desc{};
inline constexpr Descriptor<tables::DelayImportDescriptor> DelayImportDescriptorDesc{};
inline constexpr Descriptor<tables::BoundImportDescriptor> BoundImportDescriptorDesc{};
inline constexpr Descriptor<tables::BoundForwarderRef> BoundForwarderRefDesc{};
inline constexpr Descriptor<tables::RuntimeFunction> RuntimeFunctionDesc{};
inline constexpr Descriptor<tables::UnwindInfo> UnwindInfoDesc{};
// The 8-byte header table read where the certificate table is examined.
inline constexpr Descriptor<tables::WinCertificate> WinCertificateDesc{};
inline constexpr Descriptor<tables::RichEntry> RichEntryDesc{};

// Number of fields before FT_END.
int GetFieldCount(StructDesc d);

} // namespace vorlith
