/*
 * Locates and measures the .NET metadata of a PE image from its current bytes. The CLI header
 * leads to the metadata root, the root's stream headers lead to named streams, and the "#~" or
 * "#-" stream gives the tables header. Its MaskValid bits and row counts then give index widths
 * and table positions. Stream lookups by name go through a StreamIndex held in the image's derived
 * slot. Widths, counts and table positions are read again on each call, so GetTableAddress
 * re-reads the header and sizes every earlier table's rows each time. Coded indexes are decoded
 * through kCodedIndexKinds.
 */
#include "engine/Metadata.h"

#include "engine/Fields.h"
#include "engine/Headers.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace vorlith {

namespace {

// Each entry holds the code, its name, its tag bits, its number of tags and the table for each tag
// in tag order; the tag is the low tagBits bits of a stored value. Here -1 marks a tag with no
// table, as CustomAttributeType tags 0 and 1 are. HasCustomAttribute needs 5 bits because 22 tags
// exceed the 16 that 4 bits give.
const CodedIndexKind kCodedIndexKinds[] = {
    {FT_TYPEORMETHODDEF, "TypeOrMethodDef", 1, 2, {kTypeDefTable, kMethodTable}},
    {FT_RESOLUTIONSCOPE,
     "ResolutionScope",
     2,
     4,
     {kModuleTable, kModuleRefTable, kAssemblyRefTable, kTypeRefTable}},
    {FT_TYPEDEFORREF, "TypeDefOrRef", 2, 3, {kTypeDefTable, kTypeRefTable, kTypeSpecTable}},
    {FT_MEMBERREFPARENT,
     "MemberRefParent",
     3,
     5,
     {kTypeDefTable, kTypeRefTable, kModuleRefTable, kMethodTable, kTypeSpecTable}},
    {FT_HASCONSTANT, "HasConstant", 2, 3, {kFieldTable, kParamTable, kPropertyTable}},
    {FT_HASCUSTOMATTRIBUTE,
     "HasCustomAttribute",
     5,
     22,
     {kMethodTable,           kFieldTable,        kTypeRefTable,
      kTypeDefTable,          kParamTable,        kInterfaceImplTable,
      kMemberRefTable,        kModuleTable,       kDeclSecurityTable,
      kPropertyTable,         kEventTable,        kStandAloneSigTable,
      kModuleRefTable,        kTypeSpecTable,     kAssemblyTable,
      kAssemblyRefTable,      kFileTable,         kExportedTypeTable,
      kManifestResourceTable, kGenericParamTable, kGenericParamConstraintTable,
      kMethodSpecTable}},
    {FT_CUSTOMATTRIBUTETYPE, "CustomAttributeType", 3, 4, {-1, -1, kMethodTable, kMemberRefTable}},
    {FT_HASFIELDMARSHAL, "HasFieldMarshal", 1, 2, {kFieldTable, kParamTable}},
    {FT_HASDECLSECURITY, "HasDeclSecurity", 2, 3, {kTypeDefTable, kMethodTable, kAssemblyTable}},
    {FT_HASSEMANTICS, "HasSemantics", 1, 2, {kEventTable, kPropertyTable}},
    {FT_METHODDEFORREF, "MethodDefOrRef", 1, 2, {kMethodTable, kMemberRefTable}},
    {FT_MEMBERFORWARDED, "MemberForwarded", 1, 2, {kFieldTable, kMethodTable}},
    {FT_IMPLEMENTATION, "Implementation", 2, 3, {kFileTable, kAssemblyRefTable, kExportedTypeTable}},
};

// Bits of the tables header's HeapOffsetSizes byte; a set bit makes indexes into that heap 4 bytes
// wide.
constexpr uint8_t kHeapStringsBit = 0x01;
constexpr uint8_t kHeapGuidBit = 0x02;
constexpr uint8_t kHeapBlobBit = 0x04;

// Returns 0 rather than a width when the tables header cannot be read. For example,
// HeapOffsetSizes 0x05 gives 4 for strings, 2 for GUIDs and 4 for blobs.
uint32_t HeapIndexSize(const PeFile& pe, uint8_t bit) {
    uint64_t sizes = 0;
    if (!ReadValue(pe, GetTablesHeader(pe), TablesHeaderDesc, "HeapOffsetSizes", sizes)) return 0;
    return (sizes & bit) ? 4 : 2;
}

// Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1011 gives 3.
int PopCount(uint64_t v) {
    int n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

} // namespace

const char* GetMetaTableName(int t) {
    return t >= 0 && t < kMetaTableSlots ? MetaTableDesc[t].name : nullptr;
}

StructDesc GetMetaTableDesc(int t) {
    return t >= 0 && t < kMetaTableSlots ? MetaTableDesc[t].desc : nullptr;
}

Pos GetCliHeader(const PeFile& pe) {
    return GetDataDirectory(pe, kDirDotNet);
}

Pos GetMetaDataRoot(const PeFile& pe) {
    uint64_t rva = 0;
    if (!ReadValue(pe, GetCliHeader(pe), CliHeaderDesc, "MetaDataRva", rva)) return kNowhere;
    return RvaToPos(pe, static_cast<uint32_t>(rva));
}

namespace {

// The stream headers follow the root directly; the root's size is measured because VersionString
// varies in length.
Pos StreamHeadersOf(const PeFile& pe, Pos root) {
    return root + GetStructSize(pe, root, MetaDataRootDesc);
}

// The field is two bytes wide, so the cast keeps the whole value.
std::optional<uint16_t> NumberOfStreamsOf(const PeFile& pe, Pos root) {
    uint64_t n = 0;
    if (!ReadValue(pe, root, MetaDataRootDesc, "NumberOfStreams", n)) return std::nullopt;
    return static_cast<uint16_t>(n);
}

// The first stream header of each name, from one walk over the headers a
// root claims. The walk stops at a name that cannot be read or is longer
// than 259 bytes (the name buffer): no later header is found.
class StreamIndex {
  public:
    // The walk also ends when GetNextStreamHeader gives kNowhere. The limit of 261 reads at most
    // 260 bytes, so a size above 259 shows the name did not fit. try_emplace keeps the first
    // header when a name repeats.
    StreamIndex(const PeFile& pe, Pos root) : m_root(root) {
        auto count = NumberOfStreamsOf(pe, root);
        if (!count || *count == 0) return;
        Pos p = StreamHeadersOf(pe, root);
        std::string read;
        for (uint32_t k = 0; k < *count && p != kNowhere; ++k, p = GetNextStreamHeader(pe, p)) {
            if (!ReadStreamName(pe, p, read, 261) || read.size() > 259) return;
            m_first.try_emplace(read, p);
        }
    }
    // The root this index was walked from; FindStreamFrom compares it with the root it is asked
    // about.
    Pos root() const { return m_root; }
    Pos find(const std::string& name) const {
        const auto it = m_first.find(name);
        return it == m_first.end() ? kNowhere : it->second;
    }

  private:
    Pos m_root;
    std::unordered_map<std::string, Pos> m_first;
};

// Every read of a table or heap looks a stream up, and a root may claim
// 65,535 headers: the index is built once per state of the image (the root
// can lie anywhere, so any write drops it).
Pos FindStreamFrom(const PeFile& pe, Pos root, const std::string& name) {
    const StreamIndex& index = pe.Derived<StreamIndex>(DerivedSlot::Streams, [&](Pos& watchEnd) {
        watchEnd = kNowhere;
        return std::make_unique<StreamIndex>(pe, GetMetaDataRoot(pe));
    });
    // Any other root gets a throwaway index, so its headers are walked again on every lookup.
    if (index.root() == root) return index.find(name);
    return StreamIndex(pe, root).find(name);
}

// kNowhere when the root is missing or the header cannot be read, which includes a kNowhere header
// from a failed lookup; the offset is not checked against the image.
Pos StreamDataOf(const PeFile& pe, Pos root, Pos header) {
    uint64_t offset = 0;
    if (root == kNowhere || !ReadValue(pe, header, StreamHeaderDesc, "Offset", offset)) return kNowhere;
    return root + offset;
}

} // namespace

Pos GetStreamHeaders(const PeFile& pe) {
    const Pos root = GetMetaDataRoot(pe);
    return root == kNowhere ? kNowhere : StreamHeadersOf(pe, root);
}

std::optional<uint16_t> GetNumberOfStreams(const PeFile& pe) {
    return NumberOfStreamsOf(pe, GetMetaDataRoot(pe));
}

bool ReadStreamName(const PeFile& pe, Pos header, std::string& name, size_t limit) {
    name.clear();
    // Field 2 is "Name", after the two 4-byte fields "Offset" and "Size".
    const Pos p = header + GetFieldOffset(pe, header, StreamHeaderDesc, 2);
    // The name field must end inside the image: "Offset" and "Size" before it
    // are part of the same header.
    if (!pe.IsInBuffer(header, p - header) || GetFieldSize(pe, p, FT_SZALIGNEDANSI) == 0) return false;
    return pe.ReadString(p, name, limit);
}

Pos GetNextStreamHeader(const PeFile& pe, Pos header) {
    const uint64_t size = GetStructSize(pe, header, StreamHeaderDesc);
    if (size <= 8) return kNowhere; // the name has no terminator
    return header + size;
}

Pos FindStream(const PeFile& pe, const std::string& name) {
    return FindStreamFrom(pe, GetMetaDataRoot(pe), name);
}

Pos GetStreamData(const PeFile& pe, Pos header) {
    return StreamDataOf(pe, GetMetaDataRoot(pe), header);
}

// A stream that is not found gives a kNowhere header, whose fields cannot be read, so the result
// is false and start and size are left unchanged.
bool GetStreamRange(const PeFile& pe, const std::string& name, Pos& start, uint32_t& size) {
    const Pos root = GetMetaDataRoot(pe);
    const Pos header = FindStreamFrom(pe, root, name);
    uint64_t offset = 0, length = 0;
    if (!ReadValue(pe, header, StreamHeaderDesc, "Offset", offset) ||
        !ReadValue(pe, header, StreamHeaderDesc, "Size", length))
        return false;
    start = root + offset;
    size = uint32_t(length);
    return true;
}

// "#~" wins even when a "#-" header comes before it; with neither stream, StreamDataOf gets
// kNowhere and returns kNowhere.
Pos GetTablesHeader(const PeFile& pe) {
    const Pos root = GetMetaDataRoot(pe);
    Pos stream = FindStreamFrom(pe, root, "#~");
    if (stream == kNowhere) stream = FindStreamFrom(pe, root, "#-");
    return StreamDataOf(pe, root, stream);
}

uint32_t GetStringIndexSize(const PeFile& pe) {
    return HeapIndexSize(pe, kHeapStringsBit);
}
uint32_t GetGuidIndexSize(const PeFile& pe) {
    return HeapIndexSize(pe, kHeapGuidBit);
}
uint32_t GetBlobIndexSize(const PeFile& pe) {
    return HeapIndexSize(pe, kHeapBlobBit);
}

// An unreadable or absent table counts 0 rows and gets width 2; 65,536 rows give 4.
uint32_t GetSimpleIndexSize(const PeFile& pe, int table) {
    return GetRowCount(pe, table) > 0xFFFF ? 4 : 2;
}

// A tag with table -1 is skipped. For TypeDefOrRef (2 tag bits) the limit is 1 << 14 = 16,384, so
// a largest table of 16,383 rows gives 2 bytes and 16,384 rows give 4. Unreadable counts are all
// zero, giving 2, not 0 as the heap widths do.
uint32_t GetCodedIndexSize(const PeFile& pe, int code) {
    const CodedIndexKind* kind = GetCodedIndexKind(code);
    if (!kind) return 0;
    uint32_t counts[kMaxTables];
    GetRowCounts(pe, counts);
    uint32_t largest = 0;
    for (int i = 0; i < kind->tableCount; ++i)
        if (kind->tables[i] >= 0 && counts[kind->tables[i]] > largest) largest = counts[kind->tables[i]];
    return largest < (1u << (16 - kind->tagBits)) ? 2 : 4;
}

// Counts exist only for set mask bits, in bit order, 4 bytes each, right after the 24-byte header.
// An unreadable count becomes 0 but p still advances, so later tables keep their positions.
bool GetRowCounts(const PeFile& pe, uint32_t counts[kMaxTables]) {
    for (int t = 0; t < kMaxTables; ++t)
        counts[t] = 0;
    const Pos header = GetTablesHeader(pe);
    uint64_t mask = 0;
    if (!ReadValue(pe, header, TablesHeaderDesc, "MaskValid", mask)) return false;
    Pos p = header + kTablesHeaderSize;
    for (int t = 0; t < kMaxTables; ++t) {
        if (!(mask & (1ull << t))) continue;
        if (!pe.ReadU32(p, counts[t])) counts[t] = 0;
        p += 4;
    }
    return true;
}

uint32_t GetRowCount(const PeFile& pe, int t) {
    if (t < 0 || t >= kMaxTables) return 0;
    const Pos header = GetTablesHeader(pe);
    uint64_t mask = 0;
    if (!ReadValue(pe, header, TablesHeaderDesc, "MaskValid", mask)) return 0;
    if (!(mask & (1ull << t))) return 0;
    // The count of table t follows the counts of the present tables before it.
    const Pos p = header + kTablesHeaderSize + 4ull * PopCount(mask & ((1ull << t) - 1));
    uint32_t n = 0;
    return pe.ReadU32(p, n) ? n : 0;
}

Pos GetTablesData(const PeFile& pe) {
    const Pos header = GetTablesHeader(pe);
    uint64_t mask = 0;
    if (!ReadValue(pe, header, TablesHeaderDesc, "MaskValid", mask)) return kNowhere;
    // Ten present tables put the data at header + 24 + 40.
    return header + kTablesHeaderSize + 4ull * PopCount(mask);
}

// Tables lie back to back in number order, each taking rows times row size. Row size is measured
// at p because index widths vary with the image. Only tables below t are summed, so tables above
// 44 never move a position.
Pos GetTableAddress(const PeFile& pe, int t) {
    if (t < FIRST_META_TABLE || t > LAST_META_TABLE) return kNowhere;
    uint32_t counts[kMaxTables];
    GetRowCounts(pe, counts);
    if (counts[t] == 0) return kNowhere;
    const Pos data = GetTablesData(pe);
    if (data == kNowhere) return kNowhere;
    // At most 44 tables of at most 2^32 rows of a few dozen bytes: no overflow.
    Pos p = data;
    for (int i = FIRST_META_TABLE; i < t; ++i)
        if (counts[i] != 0) p += uint64_t(counts[i]) * GetStructSize(pe, p, MetaTableDesc[i].desc);
    return p;
}

const CodedIndexKind* GetCodedIndexKind(int code) {
    for (const CodedIndexKind& kind : kCodedIndexKinds)
        if (kind.code == code) return &kind;
    return nullptr;
}

// An invalid tag still yields the shifted row, under table 0. For TypeDefOrRef, 0x0E has tag 2 and
// decodes to TypeSpec row 3, while 0x0F has tag 3 and gives table 0, row 3.
CodedIndex DecodeCodedIndex(int code, uint32_t value) {
    const CodedIndexKind* kind = GetCodedIndexKind(code);
    if (!kind) return {0, 0};
    return ResolveCodedIndex(code, value).value_or(CodedIndex{0, value >> kind->tagBits});
}

std::optional<CodedIndex> ResolveCodedIndex(int code, uint32_t value) {
    const CodedIndexKind* kind = GetCodedIndexKind(code);
    if (!kind) return std::nullopt;
    // For 2 tag bits the mask is 0b11.
    const uint32_t tag = value & ((1u << kind->tagBits) - 1);
    if (tag >= uint32_t(kind->tableCount) || kind->tables[tag] < 0) return std::nullopt;
    return CodedIndex{kind->tables[tag], value >> kind->tagBits};
}

int GetListPointerTable(int table, int field) {
    struct ListColumn {
        int table;
        int field;
        int pointerTable;
    };
    // Constant initialisation of this static array requires GetFieldIndex to be evaluated at
    // compile time.
    static constexpr ListColumn kLists[] = {
        {kTypeDefTable, GetFieldIndex(TypeDefDesc, "FieldList"), kFieldPtrTable},
        {kTypeDefTable, GetFieldIndex(TypeDefDesc, "MethodList"), kMethodPtrTable},
        {kMethodTable, GetFieldIndex(MethodDesc, "ParamList"), kParamPtrTable},
        {kEventMapTable, GetFieldIndex(EventMapDesc, "EventList"), kEventPtrTable},
        {kPropertyMapTable, GetFieldIndex(PropertyMapDesc, "PropertyList"), kPropertyPtrTable},
    };
    for (const ListColumn& c : kLists)
        if (c.table == table && c.field == field) return c.pointerTable;
    return -1;
}

bool ReadStringsEntry(const PeFile& pe, uint32_t index, std::string& dst, size_t limit) {
    dst.clear();
    const Pos root = GetMetaDataRoot(pe);
    const Pos data = StreamDataOf(pe, root, FindStreamFrom(pe, root, "#Strings"));
    // index is a byte offset from the start of "#Strings". It is not checked against the stream's
    // Size, so reading stops only at a terminator, the limit or the end of the image.
    return data != kNowhere && pe.ReadString(data + index, dst, limit);
}

// Bytes 0xAC 0x02 give 0x2C | (0x02 << 7) = 300, with used = 2. On failure, used stays 0.
bool Read7BitInt(const PeFile& pe, Pos p, uint32_t& value, uint32_t& used) {
    value = 0;
    used = 0;
    for (uint32_t k = 0; k < 5; ++k) {
        uint8_t b = 0;
        if (!pe.ReadU8(p + k, b)) return false;
        value |= uint32_t(b & 0x7F) << (7 * k);
        if (!(b & 0x80)) {
            used = k + 1;
            return true;
        }
    }
    return false; // a 32-bit value never needs a sixth byte
}

Pos GetDotNetResources(const PeFile& pe) {
    uint64_t rva = 0;
    // An RVA of 0 is rejected before translation, unlike in GetMetaDataRoot.
    if (!ReadValue(pe, GetCliHeader(pe), CliHeaderDesc, "ResourcesRva", rva) || rva == 0) return kNowhere;
    return RvaToPos(pe, static_cast<uint32_t>(rva));
}

} // namespace vorlith
