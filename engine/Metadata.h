// The .NET metadata model: CLI header, metadata root, streams, tables header,
// index widths, row counts, table positions and coded indexes. Every width
// and position is recomputed from the current bytes; only the stream headers
// are kept by name until the next write.
#pragma once

#include "engine/Descriptors.h"
#include "engine/PeFile.h"

#include <optional>
#include <string>

namespace vorlith {

// One metadata table: its row descriptor and name.
struct MetaTable {
    StructDesc desc;
    const char* name;
};

constexpr int kMetaTableSlots = 45;
// The tables whose rows the model sizes, positions and lists: every table up
// to GenericParamConstraint, the pointer and edit-and-continue tables of
// uncompressed ("#-") metadata included.
constexpr int FIRST_META_TABLE = 0;
constexpr int LAST_META_TABLE = 44;
// Bits of "MaskValid", and the row counts that follow the tables header.
constexpr int kMaxTables = 64;
constexpr uint32_t kTablesHeaderSize = 24;

// Table numbers used by the model and the pages.
enum MetaTableNumber {
    kModuleTable = 0,
    kTypeRefTable = 1,
    kTypeDefTable = 2,
    kFieldPtrTable = 3,
    kFieldTable = 4,
    kMethodPtrTable = 5,
    kMethodTable = 6,
    kParamPtrTable = 7,
    kParamTable = 8,
    kInterfaceImplTable = 9,
    kMemberRefTable = 10,
    kCustomAttributeTable = 12,
    kDeclSecurityTable = 14,
    kStandAloneSigTable = 17,
    kEventMapTable = 18,
    kEventPtrTable = 19,
    kEventTable = 20,
    kPropertyMapTable = 21,
    kPropertyPtrTable = 22,
    kPropertyTable = 23,
    kModuleRefTable = 26,
    kTypeSpecTable = 27,
    kFieldRvaTable = 29,
    kEncLogTable = 30,
    kEncMapTable = 31,
    kAssemblyTable = 32,
    kAssemblyRefTable = 35,
    kFileTable = 38,
    kExportedTypeTable = 39,
    kManifestResourceTable = 40,
    kNestedClassTable = 41,
    kGenericParamTable = 42,
    kMethodSpecTable = 43,
    kGenericParamConstraintTable = 44,
};

namespace tables {
constexpr int STR = FT_STRING_INDEX;
constexpr int GUID = FT_GUID_INDEX;
constexpr int BLOB = FT_BLOB_INDEX;

inline constexpr FieldDesc CliHeader[] = {{D, "cb"},
                                          {W, "MajorRuntimeVersion"},
                                          {W, "MinorRuntimeVersion"},
                                          {D, "MetaData RVA", "MetaDataRva"},
                                          {D, "MetaData Size", "MetaDataSize"},
                                          {D, "Flags"},
                                          {D, "EntryPointToken"},
                                          {D, "Resources RVA", "ResourcesRva"},
                                          {D, "Resources Size", "ResourcesSize"},
                                          {D, "StrongNameSignature RVA", "StrongNameSignatureRva"},
                                          {D, "StrongNameSignature Size", "StrongNameSignatureSize"},
                                          {D, "CodeManagerTable RVA", "CodeManagerTableRva"},
                                          {D, "CodeManagerTable Size", "CodeManagerTableSize"},
                                          {D, "VTableFixups RVA", "VTableFixupsRva"},
                                          {D, "VTableFixups Size", "VTableFixupsSize"},
                                          {D, "ExportAddressTableJumps RVA", "ExportAddressTableJumpsRva"},
                                          {D, "ExportAddressTableJumps Size", "ExportAddressTableJumpsSize"},
                                          {D, "ManagedNativeHeader RVA", "ManagedNativeHeaderRva"},
                                          {D, "ManagedNativeHeader Size", "ManagedNativeHeaderSize"},
                                          END};

inline constexpr FieldDesc MetaDataRoot[] = {
    {D, "Signature"}, {W, "MajorVersion"},    {W, "MinorVersion"},
    {D, "Reserved"},  {D, "VersionLength"},   {FT_VERSIONSTRING, "VersionString"},
    {W, "Flags"},     {W, "NumberOfStreams"}, END};

inline constexpr FieldDesc StreamHeader[] = {{D, "Offset"}, {D, "Size"}, {FT_SZALIGNEDANSI, "Name"}, END};

inline constexpr FieldDesc TablesHeader[] = {
    {D, "Reserved_1"}, {B, "MajorVersion"}, {B, "MinorVersion"}, {B, "HeapOffsetSizes"},
    {B, "Reserved_2"}, {Q, "MaskValid"},    {Q, "MaskSorted"},   END};
static_assert(FixedStructSize(TablesHeader) == kTablesHeaderSize);

inline constexpr FieldDesc Module[] = {{W, "Generation"}, {STR, "Name"},       {GUID, "Mvid"},
                                       {GUID, "EncId"},   {GUID, "EncBaseId"}, END};
inline constexpr FieldDesc TypeRef[] = {
    {FT_RESOLUTIONSCOPE, "ResolutionScope"}, {STR, "Name"}, {STR, "Namespace"}, END};
inline constexpr FieldDesc TypeDef[] = {{D, "Flags"},
                                        {STR, "Name"},
                                        {STR, "Namespace"},
                                        {FT_TYPEDEFORREF, "Extends"},
                                        {kFieldTable, "FieldList"},
                                        {kMethodTable, "MethodList"},
                                        END};
// The pointer tables give the order of the rows that the list columns of
// uncompressed metadata reach; the edit-and-continue tables log tokens.
inline constexpr FieldDesc FieldPtr[] = {{kFieldTable, "Field"}, END};
inline constexpr FieldDesc MethodPtr[] = {{kMethodTable, "Method"}, END};
inline constexpr FieldDesc ParamPtr[] = {{kParamTable, "Param"}, END};
inline constexpr FieldDesc EventPtr[] = {{kEventTable, "Event"}, END};
inline constexpr FieldDesc PropertyPtr[] = {{kPropertyTable, "Property"}, END};
inline constexpr FieldDesc EncLog[] = {{D, "Token"}, {D, "FuncCode"}, END};
inline constexpr FieldDesc EncMap[] = {{D, "Token"}, END};
inline constexpr FieldDesc FieldDef[] = {{W, "Flags"}, {STR, "Name"}, {BLOB, "Signature"}, END};
inline constexpr FieldDesc Method[] = {
    {D, "RVA"},          {W, "ImplFlags"},           {W, "Flags"}, {STR, "Name"},
    {BLOB, "Signature"}, {kParamTable, "ParamList"}, END};
inline constexpr FieldDesc Param[] = {{W, "Flags"}, {W, "Sequence"}, {STR, "Name"}, END};
inline constexpr FieldDesc InterfaceImpl[] = {{kTypeDefTable, "Class"}, {FT_TYPEDEFORREF, "Interface"}, END};
inline constexpr FieldDesc MemberRef[] = {
    {FT_MEMBERREFPARENT, "Class"}, {STR, "Name"}, {BLOB, "Signature"}, END};
inline constexpr FieldDesc Constant[] = {
    {B, "Type"}, {B, "PaddingZero"}, {FT_HASCONSTANT, "Parent"}, {BLOB, "Value"}, END};
inline constexpr FieldDesc CustomAttribute[] = {
    {FT_HASCUSTOMATTRIBUTE, "Parent"}, {FT_CUSTOMATTRIBUTETYPE, "Type"}, {BLOB, "Value"}, END};
inline constexpr FieldDesc FieldMarshal[] = {{FT_HASFIELDMARSHAL, "Parent"}, {BLOB, "NativeType"}, END};
inline constexpr FieldDesc DeclSecurity[] = {
    {W, "Action"}, {FT_HASDECLSECURITY, "Parent"}, {BLOB, "PermissionSet"}, END};
inline constexpr FieldDesc ClassLayout[] = {
    {W, "PackingSize"}, {D, "ClassSize"}, {kTypeDefTable, "Parent"}, END};
inline constexpr FieldDesc FieldLayout[] = {{D, "Offset"}, {kFieldTable, "Field"}, END};
inline constexpr FieldDesc StandAloneSig[] = {{BLOB, "Signature"}, END};
inline constexpr FieldDesc EventMap[] = {{kTypeDefTable, "Parent"}, {kEventTable, "EventList"}, END};
inline constexpr FieldDesc Event[] = {{W, "EventFlags"}, {STR, "Name"}, {FT_TYPEDEFORREF, "EventType"}, END};
inline constexpr FieldDesc PropertyMap[] = {{kTypeDefTable, "Parent"}, {kPropertyTable, "PropertyList"}, END};
inline constexpr FieldDesc Property[] = {{W, "Flags"}, {STR, "Name"}, {BLOB, "Type"}, END};
inline constexpr FieldDesc MethodSemantics[] = {
    {W, "Semantics"}, {kMethodTable, "Method"}, {FT_HASSEMANTICS, "Association"}, END};
inline constexpr FieldDesc MethodImpl[] = {{kTypeDefTable, "Class"},
                                           {FT_METHODDEFORREF, "MethodBody"},
                                           {FT_METHODDEFORREF, "MethodDeclaration"},
                                           END};
inline constexpr FieldDesc ModuleRef[] = {{STR, "Name"}, END};
inline constexpr FieldDesc TypeSpec[] = {{BLOB, "Signature"}, END};
inline constexpr FieldDesc ImplMap[] = {{W, "MappingFlags"},
                                        {FT_MEMBERFORWARDED, "MemberForwarded"},
                                        {STR, "ImportName"},
                                        {kModuleRefTable, "ImportScope"},
                                        END};
inline constexpr FieldDesc FieldRva[] = {{D, "RVA"}, {kFieldTable, "Field"}, END};
inline constexpr FieldDesc Assembly[] = {
    {D, "HashAlgId"}, {W, "MajorVersion"}, {W, "MinorVersion"}, {W, "BuildNumber"}, {W, "RevisionNumber"},
    {D, "Flags"},     {BLOB, "PublicKey"}, {STR, "Name"},       {STR, "Culture"},   END};
inline constexpr FieldDesc AssemblyProcessor[] = {{D, "Processor"}, END};
inline constexpr FieldDesc AssemblyOs[] = {
    {D, "OSPlatformID"}, {D, "OSMajorVersion"}, {D, "OSMinorVersion"}, END};
inline constexpr FieldDesc AssemblyRef[] = {
    {W, "MajorVersion"},        {W, "MinorVersion"}, {W, "BuildNumber"}, {W, "RevisionNumber"}, {D, "Flags"},
    {BLOB, "PublicKeyOrToken"}, {STR, "Name"},       {STR, "Culture"},   {BLOB, "HashValue"},   END};
inline constexpr FieldDesc AssemblyRefProcessor[] = {
    {D, "Processor"}, {kAssemblyRefTable, "AssemblyRef"}, END};
inline constexpr FieldDesc AssemblyRefOs[] = {{D, "OSPlatformID"},
                                              {D, "OSMajorVersion"},
                                              {D, "OSMinorVersion"},
                                              {kAssemblyRefTable, "AssemblyRef"},
                                              END};
inline constexpr FieldDesc File[] = {{D, "Flags"}, {STR, "Name"}, {BLOB, "Value"}, END};
inline constexpr FieldDesc ExportedType[] = {{D, "Flags"},
                                             {D, "TypeDefID"},
                                             {STR, "TypeName"},
                                             {STR, "TypeNamespace"},
                                             {FT_IMPLEMENTATION, "Implementation"},
                                             END};
inline constexpr FieldDesc ManifestResource[] = {
    {D, "Offset"}, {D, "Flags"}, {STR, "Name"}, {FT_IMPLEMENTATION, "Implementation"}, END};
inline constexpr FieldDesc NestedClass[] = {
    {kTypeDefTable, "NestedClass"}, {kTypeDefTable, "EnclosingClass"}, END};
inline constexpr FieldDesc GenericParam[] = {
    {W, "Number"}, {W, "Flags"}, {FT_TYPEORMETHODDEF, "Owner"}, {STR, "Name"}, END};
inline constexpr FieldDesc MethodSpec[] = {{FT_METHODDEFORREF, "Method"}, {BLOB, "Signature"}, END};
inline constexpr FieldDesc GenericParamConstraint[] = {
    {FT_GENERICPARAM_INDEX, "GenericParam"}, {FT_TYPEDEFORREF, "Constraint"}, END};
} // namespace tables

inline constexpr Descriptor<tables::CliHeader> CliHeaderDesc{};
inline constexpr Descriptor<tables::MetaDataRoot> MetaDataRootDesc{};
inline constexpr Descriptor<tables::StreamHeader> StreamHeaderDesc{};
inline constexpr Descriptor<tables::TablesHeader> TablesHeaderDesc{};

// Rows of the metadata tables.
inline constexpr Descriptor<tables::Module> ModuleDesc{};
inline constexpr Descriptor<tables::TypeRef> TypeRefDesc{};
inline constexpr Descriptor<tables::TypeDef> TypeDefDesc{};
inline constexpr Descriptor<tables::FieldPtr> FieldPtrDesc{};
inline constexpr Descriptor<tables::FieldDef> FieldDefDesc{};
inline constexpr Descriptor<tables::MethodPtr> MethodPtrDesc{};
inline constexpr Descriptor<tables::Method> MethodDesc{};
inline constexpr Descriptor<tables::ParamPtr> ParamPtrDesc{};
inline constexpr Descriptor<tables::Param> ParamDesc{};
inline constexpr Descriptor<tables::InterfaceImpl> InterfaceImplDesc{};
inline constexpr Descriptor<tables::MemberRef> MemberRefDesc{};
inline constexpr Descriptor<tables::Constant> ConstantDesc{};
inline constexpr Descriptor<tables::CustomAttribute> CustomAttributeDesc{};
inline constexpr Descriptor<tables::FieldMarshal> FieldMarshalDesc{};
inline constexpr Descriptor<tables::DeclSecurity> DeclSecurityDesc{};
inline constexpr Descriptor<tables::ClassLayout> ClassLayoutDesc{};
inline constexpr Descriptor<tables::FieldLayout> FieldLayoutDesc{};
inline constexpr Descriptor<tables::StandAloneSig> StandAloneSigDesc{};
inline constexpr Descriptor<tables::EventMap> EventMapDesc{};
inline constexpr Descriptor<tables::EventPtr> EventPtrDesc{};
inline constexpr Descriptor<tables::Event> EventDesc{};
inline constexpr Descriptor<tables::PropertyMap> PropertyMapDesc{};
inline constexpr Descriptor<tables::PropertyPtr> PropertyPtrDesc{};
inline constexpr Descriptor<tables::Property> PropertyDesc{};
inline constexpr Descriptor<tables::MethodSemantics> MethodSemanticsDesc{};
inline constexpr Descriptor<tables::MethodImpl> MethodImplDesc{};
inline constexpr Descriptor<tables::ModuleRef> ModuleRefDesc{};
inline constexpr Descriptor<tables::TypeSpec> TypeSpecDesc{};
inline constexpr Descriptor<tables::ImplMap> ImplMapDesc{};
inline constexpr Descriptor<tables::FieldRva> FieldRvaDesc{};
inline constexpr Descriptor<tables::EncLog> EncLogDesc{};
inline constexpr Descriptor<tables::EncMap> EncMapDesc{};
inline constexpr Descriptor<tables::Assembly> AssemblyDesc{};
inline constexpr Descriptor<tables::AssemblyProcessor> AssemblyProcessorDesc{};
inline constexpr Descriptor<tables::AssemblyOs> AssemblyOsDesc{};
inline constexpr Descriptor<tables::AssemblyRef> AssemblyRefDesc{};
inline constexpr Descriptor<tables::AssemblyRefProcessor> AssemblyRefProcessorDesc{};
inline constexpr Descriptor<tables::AssemblyRefOs> AssemblyRefOsDesc{};
inline constexpr Descriptor<tables::File> FileDesc{};
inline constexpr Descriptor<tables::ExportedType> ExportedTypeDesc{};
inline constexpr Descriptor<tables::ManifestResource> ManifestResourceDesc{};
inline constexpr Descriptor<tables::NestedClass> NestedClassDesc{};
inline constexpr Descriptor<tables::GenericParam> GenericParamDesc{};
inline constexpr Descriptor<tables::MethodSpec> MethodSpecDesc{};
inline constexpr Descriptor<tables::GenericParamConstraint> GenericParamConstraintDesc{};

inline constexpr MetaTable MetaTableDesc[kMetaTableSlots] = {
    {ModuleDesc, "Module"},
    {TypeRefDesc, "TypeRef"},
    {TypeDefDesc, "TypeDef"},
    {FieldPtrDesc, "FieldPtr"},
    {FieldDefDesc, "Field"},
    {MethodPtrDesc, "MethodPtr"},
    {MethodDesc, "Method"},
    {ParamPtrDesc, "ParamPtr"},
    {ParamDesc, "Param"},
    {InterfaceImplDesc, "InterfaceImpl"},
    {MemberRefDesc, "MemberRef"},
    {ConstantDesc, "Constant"},
    {CustomAttributeDesc, "CustomAttribute"},
    {FieldMarshalDesc, "FieldMarshal"},
    {DeclSecurityDesc, "DeclSecurity"},
    {ClassLayoutDesc, "ClassLayout"},
    {FieldLayoutDesc, "FieldLayout"},
    {StandAloneSigDesc, "StandAloneSig"},
    {EventMapDesc, "EventMap"},
    {EventPtrDesc, "EventPtr"},
    {EventDesc, "Event"},
    {PropertyMapDesc, "PropertyMap"},
    {PropertyPtrDesc, "PropertyPtr"},
    {PropertyDesc, "Property"},
    {MethodSemanticsDesc, "MethodSemantics"},
    {MethodImplDesc, "MethodImpl"},
    {ModuleRefDesc, "ModuleRef"},
    {TypeSpecDesc, "TypeSpec"},
    {ImplMapDesc, "ImplMap"},
    {FieldRvaDesc, "FieldRVA"},
    {EncLogDesc, "ENCLog"},
    {EncMapDesc, "ENCMap"},
    {AssemblyDesc, "Assembly"},
    {AssemblyProcessorDesc, "AssemblyProcessor"},
    {AssemblyOsDesc, "AssemblyOS"},
    {AssemblyRefDesc, "AssemblyRef"},
    {AssemblyRefProcessorDesc, "AssemblyRefProcessor"},
    {AssemblyRefOsDesc, "AssemblyRefOS"},
    {FileDesc, "File"},
    {ExportedTypeDesc, "ExportedType"},
    {ManifestResourceDesc, "ManifestResource"},
    {NestedClassDesc, "NestedClass"},
    {GenericParamDesc, "GenericParam"},
    {MethodSpecDesc, "MethodSpec"},
    {GenericParamConstraintDesc, "GenericParamConstraint"},
};

// Name of table t, or nullptr for a number out of range.
const char* GetMetaTableName(int t);
// Descriptor of table t, or nullptr.
StructDesc GetMetaTableDesc(int t);

// Every position below is kNowhere (engine/PeFile.h) when the structure is
// absent, cannot be found or lies in no section.

// The CLI header (data directory 14).
Pos GetCliHeader(const PeFile& pe);
// Metadata root: "MetaData RVA" translated; kNowhere when the CLI header
// cannot be read or that RVA lies in no section.
Pos GetMetaDataRoot(const PeFile& pe);
// First stream header: the root plus its measured size.
Pos GetStreamHeaders(const PeFile& pe);
// "NumberOfStreams" of the root.
std::optional<uint16_t> GetNumberOfStreams(const PeFile& pe);
// Stream headers can only follow one another while their names can be read:
// a header whose name has no terminator before the end of the image ends the
// walk, since every later header would lie in the same unterminated bytes.
// Reads the name of the header at p, cut to `limit` - 1 bytes when limit > 0.
bool ReadStreamName(const PeFile& pe, Pos header, std::string& name, size_t limit = 0);
// The header after the one at p; kNowhere when p's name cannot be read.
Pos GetNextStreamHeader(const PeFile& pe, Pos header);
// The stream header with exactly this name.
Pos FindStream(const PeFile& pe, const std::string& name);
// Start of the stream whose header is at `header`: root + its "Offset".
Pos GetStreamData(const PeFile& pe, Pos header);
// The bytes of the stream named `name` (a stream node's hex editor): start =
// root + "Offset", size = "Size". False when the stream is not found or a
// field cannot be read; the range itself is not checked against the image.
bool GetStreamRange(const PeFile& pe, const std::string& name, Pos& start, uint32_t& size);
// The tables header: the "#~" stream, or "#-" when there is no "#~".
Pos GetTablesHeader(const PeFile& pe);

// Heap index widths: 2 or 4, or 0 when the tables header cannot be read.
uint32_t GetStringIndexSize(const PeFile& pe);
uint32_t GetGuidIndexSize(const PeFile& pe);
uint32_t GetBlobIndexSize(const PeFile& pe);
// Width of a simple index into table t (0..44): 2 up to 0xFFFF rows, else 4.
uint32_t GetSimpleIndexSize(const PeFile& pe, int table);
// Width of a coded index of kind `code` (FT_TYPEORMETHODDEF..FT_IMPLEMENTATION).
uint32_t GetCodedIndexSize(const PeFile& pe, int code);

// Row count of table t (0..63), 0 when absent or unreadable.
uint32_t GetRowCount(const PeFile& pe, int t);
// Row counts of all 64 tables; false (all zeros) when the tables header cannot
// be read.
bool GetRowCounts(const PeFile& pe, uint32_t counts[kMaxTables]);
// Right behind the row-count array.
Pos GetTablesData(const PeFile& pe);
// First row of table t; kNowhere when t has no rows or is not one of the
// tables the model positions (0..44).
Pos GetTableAddress(const PeFile& pe, int t);

// The coded-index kinds: name, tag bits and the table of each tag (-1: none).
struct CodedIndexKind {
    int code;
    const char* name;
    int tagBits;
    int tableCount;
    int tables[22];
};
// nullptr when `code` is no coded-index kind.
const CodedIndexKind* GetCodedIndexKind(int code);

struct CodedIndex {
    int table;
    uint32_t row; // as stored: 1-based, 0 for no row
};
// Table and row of a coded value; a tag without a table gives table 0, a code
// that is no coded index gives table 0 and row 0.
CodedIndex DecodeCodedIndex(int code, uint32_t value);
// The same, but nullopt when the tag has no table in its kind (or `code` is
// no coded-index kind): such a value refers to no row at all.
std::optional<CodedIndex> ResolveCodedIndex(int code, uint32_t value);

// In uncompressed metadata the list columns (TypeDef "FieldList" and
// "MethodList", Method "ParamList", EventMap "EventList", PropertyMap
// "PropertyList") count rows of the pointer table of their target when that
// table has rows; each pointer row then holds the target row. The pointer
// table of field `field` of table `table`, or -1 for any other column.
int GetListPointerTable(int table, int field);

// The zero-terminated string at `index` of "#Strings", at most limit - 1 bytes
// when limit > 0. Fails, keeping the bytes read, when the image ends first.
bool ReadStringsEntry(const PeFile& pe, uint32_t index, std::string& dst, size_t limit);

// The length prefix of .NET resource streams: 7 bits a byte, low bits first,
// at most 5 bytes. Fails when a byte cannot be read or the value runs longer.
bool Read7BitInt(const PeFile& pe, Pos p, uint32_t& value, uint32_t& used);

// The managed resources ("Resources RVA" translated); kNowhere when there is
// no CLI header, the RVA is 0 or it lies in no section.
Pos GetDotNetResources(const PeFile& pe);

} // namespace vorlith
