// The .NET metadata model: CLI header, metadata root, streams, tables header,
// index widths, row counts, table positions and coded indexes. Nothing is
// cached: every width and position is recomputed from the current bytes.
#pragma once

#include "engine/Descriptors.h"
#include "engine/PeFile.h"

#include <optional>
#include <string>

namespace vorlith {

extern const FieldDesc CliHeaderDesc[];
extern const FieldDesc MetaDataRootDesc[];
extern const FieldDesc StreamHeaderDesc[];
extern const FieldDesc TablesHeaderDesc[];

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

extern const MetaTable MetaTableDesc[kMetaTableSlots];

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

// Name of table t, or nullptr for a number out of range.
const char* GetMetaTableName(int t);
// Descriptor of table t, or nullptr.
StructDesc GetMetaTableDesc(int t);

// The CLI header (data directory 14).
std::optional<Pos> GetCliHeader(const PeFile& pe);
// Metadata root: the position of "MetaData RVA" translated; INVALID_OFFSET when
// that RVA lies in no section, nullopt when the CLI header cannot be read.
std::optional<Pos> GetMetaDataRoot(const PeFile& pe);
// First stream header: the root plus its measured size.
std::optional<Pos> GetStreamHeaders(const PeFile& pe);
// "NumberOfStreams" of the root.
std::optional<uint16_t> GetNumberOfStreams(const PeFile& pe);
// Stream headers can only follow one another while their names can be read:
// a header whose name has no terminator before the end of the image ends the
// walk, since every later header would lie in the same unterminated bytes.
// Reads the name of the header at p, cut to `limit` - 1 bytes when limit > 0.
bool ReadStreamName(const PeFile& pe, Pos header, std::string& name, size_t limit = 0);
// The header after the one at p, nullopt when p's name cannot be read.
std::optional<Pos> GetNextStreamHeader(const PeFile& pe, Pos header);
// The stream header with exactly this name, or nullopt.
std::optional<Pos> FindStream(const PeFile& pe, const std::string& name);
// Start of the stream whose header is at `header`: root + its "Offset".
std::optional<Pos> GetStreamData(const PeFile& pe, Pos header);
// The bytes of the stream named `name` (a stream node's hex editor): start =
// root + "Offset", size = "Size". False when the stream is not found or a
// field cannot be read; the range itself is not checked against the image.
bool GetStreamRange(const PeFile& pe, const std::string& name, Pos& start, uint32_t& size);
// The tables header: the "#~" stream, or "#-" when there is no "#~".
std::optional<Pos> GetTablesHeader(const PeFile& pe);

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
std::optional<Pos> GetTablesData(const PeFile& pe);
// First row of table t; nullopt when t has no rows or is not one of the
// tables the model positions (0..44).
std::optional<Pos> GetTableAddress(const PeFile& pe, int t);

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

// The managed resources ("Resources RVA" translated); nullopt when there is no
// CLI header or the RVA is 0.
std::optional<Pos> GetDotNetResources(const PeFile& pe);

} // namespace vorlith
