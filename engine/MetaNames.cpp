/*
 * Turns metadata tokens of a loaded PE image into readable IL-style names. The constructor
 * measures each table's column offsets, sizes and row size, clips row counts to the file, and
 * locates the #Strings, #Blob and #US heaps. cell, heapString and blob read through those
 * measurements, bounds-checking every access against the file size. The type-name builders recurse
 * through nesting and signature bytes up to kMaxDepth and cache finished names. listOwner lazily
 * maps Field and Method rows to their owning TypeDef, and the public token methods dispatch on a
 * token's top byte to these helpers.
 */
#include "engine/MetaNames.h"

#include "engine/Fields.h"
#include "engine/Metadata.h"

#include <algorithm>
#include <cstring>

namespace vorlith {

namespace {

// Nesting and signatures deeper than this are loops or garbage.
constexpr int kMaxDepth = 32;

// Column indices are resolved at compile time from the table descriptors; cell takes them as its
// column argument.
constexpr int kTypeRefName = GetFieldIndex(TypeRefDesc, "Name");
constexpr int kTypeRefNamespace = GetFieldIndex(TypeRefDesc, "Namespace");
constexpr int kTypeRefScope = GetFieldIndex(TypeRefDesc, "ResolutionScope");
constexpr int kTypeDefName = GetFieldIndex(TypeDefDesc, "Name");
constexpr int kTypeDefNamespace = GetFieldIndex(TypeDefDesc, "Namespace");
constexpr int kTypeDefFieldList = GetFieldIndex(TypeDefDesc, "FieldList");
constexpr int kTypeDefMethodList = GetFieldIndex(TypeDefDesc, "MethodList");
constexpr int kFieldName = GetFieldIndex(FieldDefDesc, "Name");
constexpr int kMethodRva = GetFieldIndex(MethodDesc, "RVA");
constexpr int kMethodName = GetFieldIndex(MethodDesc, "Name");
constexpr int kMemberRefClass = GetFieldIndex(MemberRefDesc, "Class");
constexpr int kMemberRefName = GetFieldIndex(MemberRefDesc, "Name");
constexpr int kModuleRefName = GetFieldIndex(ModuleRefDesc, "Name");
constexpr int kTypeSpecSignature = GetFieldIndex(TypeSpecDesc, "Signature");
constexpr int kMethodSpecMethod = GetFieldIndex(MethodSpecDesc, "Method");
constexpr int kMethodSpecInstantiation = GetFieldIndex(MethodSpecDesc, "Signature");
constexpr int kNestedClassNested = GetFieldIndex(NestedClassDesc, "NestedClass");
constexpr int kNestedClassEnclosing = GetFieldIndex(NestedClassDesc, "EnclosingClass");
constexpr int kStandAloneSigSignature = GetFieldIndex(StandAloneSigDesc, "Signature");
constexpr int kPtrTarget = 0; // the one column of a pointer table

// Compressed unsigned integer of a signature: 1, 2 or 4 bytes, high bits first.
bool ReadCompressed(const uint8_t*& p, const uint8_t* end, uint32_t& v) {
    if (p >= end) return false;
    const uint8_t b = *p;
    // One byte, top bit clear: 0x7F reads as 127.
    if ((b & 0x80) == 0) {
        v = b;
        p += 1;
        return true;
    }
    // Two bytes, top bits 10: 0x81 0x23 gives 0x01 << 8 | 0x23 = 291.
    if ((b & 0xC0) == 0x80) {
        if (end - p < 2) return false;
        v = uint32_t(b & 0x3F) << 8 | p[1];
        p += 2;
        return true;
    }
    // Four bytes, top bits 110: 0xC0 0x00 0x40 0x00 gives 0x4000.
    if ((b & 0xE0) == 0xC0) {
        if (end - p < 4) return false;
        v = uint32_t(b & 0x1F) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        p += 4;
        return true;
    }
    // A first byte of the form 111xxxxx is not a valid length. On every failure p is left where it
    // was.
    return false;
}

// Maps single-byte element types to IL keywords. nullptr makes sigType fall through to its own
// switch for compound forms.
const char* PrimitiveName(uint8_t e) {
    switch (e) {
    case 0x01:
        return "void";
    case 0x02:
        return "bool";
    case 0x03:
        return "char";
    case 0x04:
        return "int8";
    case 0x05:
        return "unsigned int8";
    case 0x06:
        return "int16";
    case 0x07:
        return "unsigned int16";
    case 0x08:
        return "int32";
    case 0x09:
        return "unsigned int32";
    case 0x0A:
        return "int64";
    case 0x0B:
        return "unsigned int64";
    case 0x0C:
        return "float32";
    case 0x0D:
        return "float64";
    case 0x0E:
        return "string";
    case 0x16:
        return "typedref";
    case 0x18:
        return "native int";
    case 0x19:
        return "native unsigned int";
    case 0x1C:
        return "object";
    default:
        return nullptr;
    }
}

// A name as IL writes it: in single quotes when it holds characters an
// identifier cannot ("<Main>b__0"), so that a name never reads as generic
// arguments or a nested type.
std::string Quoted(std::string name) {
    // Letters, digits, a few IL punctuation marks and any byte of 0x80 or above count as plain, so
    // UTF-8 names pass unquoted.
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '`' || c == '$' || c == '@' || c == '?' ||
               (static_cast<unsigned char>(c) >= 0x80);
    });
    // An empty name is still quoted, so it shows as a pair of quotes rather than nothing.
    if (plain && !name.empty()) return name;
    std::string quoted = "'";
    for (char c : name) {
        // Quote and backslash are escaped: a'b becomes 'a\'b'.
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

} // namespace

// When the tables stream is missing, m_valid stays false and every table keeps zero rows, so every
// lookup yields 0, empty or nullopt.
MetadataNames::MetadataNames(const PeFile& pe) : m_pe(pe) {
    const Pos data = GetTablesData(pe);
    if (data == kNowhere) return;
    m_valid = true;
    for (int t = FIRST_META_TABLE; t <= LAST_META_TABLE; ++t) {
        Table& table = m_tables[t];
        const uint32_t count = GetRowCount(pe, t);
        if (count == 0) continue;
        table.start = GetTableAddress(pe, t);
        // A table placed outside the file keeps zero rows.
        if (table.start == kNowhere || table.start >= pe.GetSize()) continue;
        const StructDesc d = MetaTableDesc[t].desc;
        // Columns follow descriptor order, so rowSize ends as the end of the last column.
        for (int i = 0; d[i].type != FT_END; ++i) {
            const uint64_t offset = GetFieldOffset(pe, table.start, d, i);
            const uint32_t size = GetFieldSize(pe, table.start + offset, d[i].type);
            table.columns.push_back({uint32_t(offset), size});
            table.rowSize = uint32_t(offset + size);
        }
        // This also keeps the division below from being by zero.
        if (table.rowSize == 0) continue;
        // No more rows than the file holds from the table's start.
        table.rows = uint32_t(std::min<uint64_t>(count, (pe.GetSize() - table.start) / table.rowSize));
    }
    // A missing stream leaves its heap at kNowhere with size 0, which the readers check first.
    uint32_t size = 0;
    if (GetStreamRange(pe, "#Strings", m_strings.start, size)) m_strings.size = size;
    if (GetStreamRange(pe, "#Blob", m_blob.start, size)) m_blob.size = size;
    if (GetStreamRange(pe, "#US", m_us.start, size)) m_us.size = size;
    // Caches take one extra slot so 1-based row numbers index them directly; slot 0 stays unused.
    m_typeDefNames.resize(m_tables[kTypeDefTable].rows + 1);
    m_typeRefNames.resize(m_tables[kTypeRefTable].rows + 1);
    m_typeSpecNames.resize(m_tables[kTypeSpecTable].rows + 1);
}

// An out-of-range table id reads as an empty table.
uint32_t MetadataNames::rowCount(int table) const {
    return table >= FIRST_META_TABLE && table <= LAST_META_TABLE ? m_tables[table].rows : 0;
}

// Rows count from 1. A row of 0 or past the end, or a column past the descriptor, gives 0, which
// callers then meet as row 0 and reject.
uint32_t MetadataNames::cell(int table, uint32_t row, int column) const {
    const Table& t = m_tables[table];
    if (row == 0 || row > t.rows || column >= int(t.columns.size())) return 0;
    const Column& c = t.columns[size_t(column)];
    // Example: start 1000, rowSize 14, row 3, column offset 6 gives 1000 + 2 * 14 + 6 = 1034.
    const Pos p = t.start + uint64_t(row - 1) * t.rowSize + c.offset;
    // Columns are 2 or 4 bytes wide; any other width reads as 0.
    if (c.size == 2) {
        uint16_t v = 0;
        return m_pe.ReadU16(p, v) ? v : 0;
    }
    uint32_t v = 0;
    return c.size == 4 && m_pe.ReadU32(p, v) ? v : 0;
}

// An index at or past the heap's size gives an empty string.
std::string MetadataNames::heapString(uint32_t index) const {
    if (m_strings.start == kNowhere || index >= m_strings.size) return {};
    const Pos p = m_strings.start + index;
    if (p >= m_pe.GetSize()) return {};
    // Up to the terminator, the end of the heap or the end of the file.
    const uint8_t* s = m_pe.GetBuffer() + p;
    // Capped by both the heap's end and the file's end, so a heap that claims to run past the file
    // is still read safely.
    const uint64_t left = std::min<uint64_t>(m_strings.size - index, m_pe.GetSize() - p);
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(s, 0, left));
    // With no terminator in range, every remaining byte becomes the string.
    return std::string(reinterpret_cast<const char*>(s), z ? size_t(z - s) : size_t(left));
}

// A blob is a compressed length followed by that many bytes. data points into the image buffer,
// not a copy. Example: 0x03 a b c gives size 3 with data at a.
bool MetadataNames::blob(uint32_t index, const uint8_t*& data, uint32_t& size) const {
    if (m_blob.start == kNowhere || index >= m_blob.size) return false;
    const Pos p = m_blob.start + index;
    if (p >= m_pe.GetSize()) return false;
    const uint8_t* begin = m_pe.GetBuffer() + p;
    const uint8_t* end = begin + std::min<uint64_t>(m_blob.size - index, m_pe.GetSize() - p);
    // A length larger than the bytes left in the heap or file fails rather than being cut short.
    if (!ReadCompressed(begin, end, size) || size > uint64_t(end - begin)) return false;
    data = begin;
    return true;
}

std::string MetadataNames::typeDefName(uint32_t row, int depth) const {
    if (row == 0 || row >= m_typeDefNames.size()) return {};
    if (m_typeDefNames[row]) return *m_typeDefNames[row];
    // The NestedClass table is read once into m_enclosing, indexed by nested row. Out-of-range
    // nested rows are skipped, and a later row for the same nested type overwrites an earlier one.
    if (!m_enclosingRead) {
        m_enclosingRead = true;
        m_enclosing.assign(m_typeDefNames.size(), 0);
        for (uint32_t r = 1; r <= m_tables[kNestedClassTable].rows; ++r) {
            const uint32_t nested = cell(kNestedClassTable, r, kNestedClassNested);
            if (nested < m_enclosing.size())
                m_enclosing[nested] = cell(kNestedClassTable, r, kNestedClassEnclosing);
        }
    }
    // Name and namespace are quoted separately: System + . + Console.
    std::string name = Quoted(heapString(cell(kTypeDefTable, row, kTypeDefName)));
    const std::string space = heapString(cell(kTypeDefTable, row, kTypeDefNamespace));
    if (!space.empty()) name = Quoted(space) + "." + name;
    const uint32_t outer = m_enclosing[row];
    // The enclosing name is prefixed with a slash, as in Outer/Inner. A self-reference or reaching
    // kMaxDepth ends the chain.
    if (outer != 0 && outer != row && depth < kMaxDepth) name = typeDefName(outer, depth + 1) + "/" + name;
    // Only top-level calls store a name. A call at depth d has only kMaxDepth - d levels left, so
    // a name it builds may be cut short and must not be reused whole.
    if (depth == 0) m_typeDefNames[row] = name;
    return name;
}

std::string MetadataNames::typeRefName(uint32_t row, int depth) const {
    if (row == 0 || row >= m_typeRefNames.size()) return {};
    if (m_typeRefNames[row]) return *m_typeRefNames[row];
    std::string name = Quoted(heapString(cell(kTypeRefTable, row, kTypeRefName)));
    const std::string space = heapString(cell(kTypeRefTable, row, kTypeRefNamespace));
    if (!space.empty()) name = Quoted(space) + "." + name;
    // A type nested in a referenced type names that type as its scope.
    const auto scope = ResolveCodedIndex(FT_RESOLUTIONSCOPE, cell(kTypeRefTable, row, kTypeRefScope));
    // Only TypeRef scopes add a prefix; module or assembly scopes leave the bare name.
    if (scope && scope->table == kTypeRefTable && scope->row != row && depth < kMaxDepth)
        name = typeRefName(scope->row, depth + 1) + "/" + name;
    if (depth == 0) m_typeRefNames[row] = name;
    return name;
}

// A TypeSpec's name is its decoded signature. A blob that cannot be read stores an empty name at
// depth 0, so it is not read again.
std::string MetadataNames::typeSpecName(uint32_t row, int depth) const {
    if (row == 0 || row >= m_typeSpecNames.size()) return {};
    if (m_typeSpecNames[row]) return *m_typeSpecNames[row];
    const uint8_t* p = nullptr;
    uint32_t size = 0;
    std::string name;
    if (blob(cell(kTypeSpecTable, row, kTypeSpecSignature), p, size)) name = sigType(p, p + size, depth + 1);
    if (depth == 0) m_typeSpecNames[row] = name;
    return name;
}

std::string MetadataNames::typeDefOrRefName(uint32_t coded, int depth) const {
    // The signature form: 2 tag bits (TypeDef, TypeRef, TypeSpec), then the row.
    const uint32_t row = coded >> 2;
    // Example: coded 0x49 is tag 1 with row 0x49 >> 2 = 18, so TypeRef row 18. Tag 3 names
    // nothing.
    switch (coded & 3) {
    case 0:
        return typeDefName(row, 0);
    case 1:
        return typeRefName(row, 0);
    case 2:
        // TypeDef and TypeRef restart at depth 0 because their own chains are capped. A TypeSpec
        // can lead back into signatures, so it carries the depth on.
        return depth < kMaxDepth ? typeSpecName(row, depth + 1) : std::string();
    default:
        return {};
    }
}

// Moves p forward over the bytes it reads; any unreadable or unknown byte gives "?".
std::string MetadataNames::sigType(const uint8_t*& p, const uint8_t* end, int depth) const {
    if (p >= end || depth > kMaxDepth) return "?";
    const uint8_t e = *p++;
    if (const char* primitive = PrimitiveName(e)) return primitive;
    uint32_t v = 0;
    switch (e) {
    case 0x0F: // PTR
        // Example: 0x0F 0x08 gives int32*.
        return sigType(p, end, depth + 1) + "*";
    case 0x10: // BYREF
        return sigType(p, end, depth + 1) + "&";
    case 0x11: // VALUETYPE
    case 0x12: // CLASS
        return ReadCompressed(p, end, v) ? typeDefOrRefName(v, depth + 1) : "?";
    case 0x13: // VAR
        // Appended rather than "!" + text, which GCC 12 at -O3 takes for an
        // overlapping copy (-Wrestrict); so is the module name below.
        return ReadCompressed(p, end, v) ? std::string("!").append(std::to_string(v)) : "?";
    case 0x1E: // MVAR
        return ReadCompressed(p, end, v) ? "!!" + std::to_string(v) : "?";
    case 0x1D: // SZARRAY
        return sigType(p, end, depth + 1) + "[]";
    // The size and lower-bound lists are read and dropped so that p moves past them.
    case 0x14: { // ARRAY: type, rank, sizes, lower bounds
        std::string element = sigType(p, end, depth + 1);
        uint32_t rank = 0, n = 0;
        if (!ReadCompressed(p, end, rank)) return element + "[?]";
        for (int list = 0; list < 2; ++list) {
            if (!ReadCompressed(p, end, n)) break;
            for (uint32_t k = 0; k < n && p < end; ++k)
                if (!ReadCompressed(p, end, v)) break;
        }
        // The bounds are not shown: only the rank.
        return element + "[" + std::string(rank > 1 ? std::min<uint32_t>(rank, 32) - 1 : 0, ',') + "]";
    }
    case 0x15: { // GENERICINST: CLASS or VALUETYPE, the type, its arguments
        if (p >= end) return "?";
        // Skips the CLASS or VALUETYPE byte, which adds nothing to the name.
        ++p;
        if (!ReadCompressed(p, end, v)) return "?";
        std::string name = typeDefOrRefName(v, depth + 1);
        return name + genericArguments(p, end, depth + 1);
    }
    case 0x1B: // FNPTR: a method signature follows; not spelt out
        // Moving p to the end stops any further types of this signature from being read.
        p = end;
        return "method";
    case 0x1F: // CMOD_REQD
    case 0x20: // CMOD_OPT
        // The modifier's type token is read and dropped; only the modified type is named.
        if (!ReadCompressed(p, end, v)) return "?";
        return sigType(p, end, depth + 1);
    case 0x41: // SENTINEL
    case 0x45: // PINNED
        // These prefixes add no text of their own.
        return sigType(p, end, depth + 1);
    default:
        p = end;
        return "?";
    }
}

// Takes p by value. Example: count 2, then 0x08 0x0E gives <int32, string>.
std::string MetadataNames::genericArguments(const uint8_t* p, const uint8_t* end, int depth) const {
    uint32_t count = 0;
    if (!ReadCompressed(p, end, count)) return "<?>";
    std::string text = "<";
    // Each argument takes at least a byte.
    for (uint32_t k = 0; k < count && p < end; ++k) {
        if (k) text += ", ";
        text += sigType(p, end, depth + 1);
    }
    return text + ">";
}

uint32_t MetadataNames::listOwner(int column, int pointerTable, uint32_t row) const {
    // Slot 0 serves FieldList and slot 1 serves MethodList.
    const int which = column == kTypeDefFieldList ? 0 : 1;
    const uint32_t types = m_tables[kTypeDefTable].rows;
    if (!m_listsRead[which]) {
        m_listsRead[which] = true;
        // m_lists[which][t] is the first target row of TypeDef row t + 1.
        m_lists[which].resize(types);
        for (uint32_t t = 0; t < types; ++t)
            m_lists[which][t] = cell(kTypeDefTable, t + 1, column);
        // Through a pointer table: the owner of each target row, once.
        if (m_tables[pointerTable].rows > 0) {
            const int target = which == 0 ? kFieldTable : kMethodTable;
            std::vector<uint32_t>& owners = m_owners[which];
            owners.assign(m_tables[target].rows + 1, 0);
            const uint32_t pointers = m_tables[pointerTable].rows;
            for (uint32_t t = 0; t < types; ++t) {
                const uint32_t first = m_lists[which][t];
                // A type's range ends at the next type's start; the last type runs to the end of
                // the pointer table. Example: starts {1,1,4} with 5 pointers: type 1 owns none,
                // type 2 owns pointers 1 to 3, type 3 owns 4 and 5.
                const uint32_t last = t + 1 < types ? m_lists[which][t + 1] : pointers + 1;
                for (uint32_t k = first; k < last && k <= pointers; ++k) {
                    const uint32_t r = cell(pointerTable, k, kPtrTarget);
                    // Targets outside the table are skipped; a target listed twice goes to the
                    // later type.
                    if (r < owners.size()) owners[r] = t + 1;
                }
            }
        }
    }
    if (!m_owners[which].empty()) return row < m_owners[which].size() ? m_owners[which][row] : 0;
    // The list columns run in ascending order: the owner is the last type
    // whose list starts at or before the row. Types with empty lists share a
    // start with the next; the last of them owns the row.
    const std::vector<uint32_t>& lists = m_lists[which];
    // Example: starts {1,1,4}. Row 1 or 2 lands on index 2, giving type 2; row 4 lands at the end,
    // giving type 3.
    auto it = std::upper_bound(lists.begin(), lists.end(), row);
    // A row before the first type's list belongs to no type.
    if (it == lists.begin()) return 0;
    return uint32_t(it - lists.begin());
}

uint32_t MetadataNames::methodRva(uint32_t row) const {
    return cell(kMethodTable, row, kMethodRva);
}

std::string MetadataNames::methodName(uint32_t row) const {
    return heapString(cell(kMethodTable, row, kMethodName));
}

// Bounds are checked here because listOwner's direct path does not check rows.
uint32_t MetadataNames::methodOwner(uint32_t row) const {
    if (row == 0 || row > m_tables[kMethodTable].rows) return 0;
    return listOwner(kTypeDefMethodList, kMethodPtrTable, row);
}

std::string MetadataNames::methodFullName(uint32_t row) const {
    const uint32_t owner = methodOwner(row);
    // A method with no owner reads as ::Name.
    return (owner ? typeDefName(owner, 0) : std::string()) + "::" + Quoted(methodName(row));
}

// Splits at the last double colon. The raw and quoted name tests are cheap filters before building
// each full name. This is a linear scan over every Method row.
uint32_t MetadataNames::findMethod(const std::string& fullName) const {
    const size_t colons = fullName.rfind("::");
    if (colons == std::string::npos) return 0;
    const std::string name = fullName.substr(colons + 2);
    for (uint32_t r = 1; r <= methodCount(); ++r) {
        const std::string own = methodName(r);
        if ((own == name || Quoted(own) == name) && methodFullName(r) == fullName) return r;
    }
    return 0;
}

// Each kind checks its row against the clipped row count, so a token past the table gives nullopt
// rather than an empty name.
std::optional<std::string> MetadataNames::typeOfToken(uint32_t token, int depth) const {
    const uint32_t row = TokenRow(token);
    switch (TokenKind(token)) {
    case kTokenTypeDef:
        if (row == 0 || row > m_tables[kTypeDefTable].rows) return std::nullopt;
        return typeDefName(row, depth);
    case kTokenTypeRef:
        if (row == 0 || row > m_tables[kTypeRefTable].rows) return std::nullopt;
        return typeRefName(row, depth);
    case kTokenTypeSpec:
        if (row == 0 || row > m_tables[kTypeSpecTable].rows) return std::nullopt;
        return typeSpecName(row, depth);
    default:
        return std::nullopt;
    }
}

std::optional<std::string> MetadataNames::typeName(uint32_t token) const {
    return typeOfToken(token, 0);
}

// Resolves a MemberRef's Class column. A ModuleRef parent is shown in brackets, as in [name]; an
// unknown table gives an empty string.
std::string MetadataNames::memberRefParent(uint32_t coded) const {
    const auto parent = ResolveCodedIndex(FT_MEMBERREFPARENT, coded);
    if (!parent) return {};
    switch (parent->table) {
    case kTypeDefTable:
        return typeDefName(parent->row, 0);
    case kTypeRefTable:
        return typeRefName(parent->row, 0);
    case kTypeSpecTable:
        return typeSpecName(parent->row, 0);
    case kModuleRefTable:
        return std::string("[")
            .append(Quoted(heapString(cell(kModuleRefTable, parent->row, kModuleRefName))))
            .append("]");
    case kMethodTable: // a vararg call site of a method of this module
        return methodFullName(parent->row);
    default:
        return {};
    }
}

std::optional<std::string> MetadataNames::memberName(uint32_t token) const {
    const uint32_t row = TokenRow(token);
    switch (TokenKind(token)) {
    case kTokenMethodDef:
        if (row == 0 || row > m_tables[kMethodTable].rows) return std::nullopt;
        return methodFullName(row);
    case kTokenField: {
        if (row == 0 || row > m_tables[kFieldTable].rows) return std::nullopt;
        // Fields find their owning TypeDef through FieldList, the same way methods use MethodList.
        const uint32_t owner = listOwner(kTypeDefFieldList, kFieldPtrTable, row);
        return (owner ? typeDefName(owner, 0) : std::string()) +
               "::" + Quoted(heapString(cell(kFieldTable, row, kFieldName)));
    }
    case kTokenMemberRef: {
        if (row == 0 || row > m_tables[kMemberRefTable].rows) return std::nullopt;
        // A vararg call site names a method of this module: its name already says "Type::Name".
        const auto parent =
            ResolveCodedIndex(FT_MEMBERREFPARENT, cell(kMemberRefTable, row, kMemberRefClass));
        if (parent && parent->table == kMethodTable) return methodFullName(parent->row);
        return memberRefParent(cell(kMemberRefTable, row, kMemberRefClass)) +
               "::" + Quoted(heapString(cell(kMemberRefTable, row, kMemberRefName)));
    }
    case kTokenMethodSpec: {
        if (row == 0 || row > m_tables[kMethodSpecTable].rows) return std::nullopt;
        const auto method =
            ResolveCodedIndex(FT_METHODDEFORREF, cell(kMethodSpecTable, row, kMethodSpecMethod));
        if (!method) return std::nullopt;
        // The parent is rebuilt as a token so its name comes from the MethodDef or MemberRef case
        // above.
        const uint32_t kind = method->table == kMethodTable ? kTokenMethodDef : kTokenMemberRef;
        std::optional<std::string> name = memberName(kind | method->row);
        if (!name) return std::nullopt;
        const uint8_t* p = nullptr;
        uint32_t size = 0;
        // The instantiation: 0x0A, the count, the types.
        if (blob(cell(kMethodSpecTable, row, kMethodSpecInstantiation), p, size) && size > 0 && *p == 0x0A)
            *name += genericArguments(p + 1, p + size, 1);
        return name;
    }
    default:
        return std::nullopt;
    }
}

// Tries type tokens, then members, then module refs. Here a ModuleRef name is raw, not bracketed
// as in memberRefParent.
std::optional<std::string> MetadataNames::tokenName(uint32_t token) const {
    if (auto t = typeOfToken(token, 0)) return t;
    if (auto m = memberName(token)) return m;
    const uint32_t row = TokenRow(token);
    switch (TokenKind(token)) {
    case kTokenModuleRef:
        if (row == 0 || row > m_tables[kModuleRefTable].rows) return std::nullopt;
        return heapString(cell(kModuleRefTable, row, kModuleRefName));
    default:
        return std::nullopt;
    }
}

std::optional<std::string> MetadataNames::signatureText(uint32_t token) const {
    const uint32_t row = TokenRow(token);
    if (TokenKind(token) != kTokenStandAloneSig || row == 0 || row > m_tables[kStandAloneSigTable].rows)
        return std::nullopt;
    const uint8_t* p = nullptr;
    uint32_t size = 0;
    if (!blob(cell(kStandAloneSigTable, row, kStandAloneSigSignature), p, size) || size == 0)
        return std::nullopt;
    const uint8_t* end = p + size;
    // Any first byte other than 0x07 is reported as a call site's signature without being decoded.
    if (*p != 0x07) return std::string("method"); // LOCAL_SIG
    ++p;
    uint32_t count = 0;
    if (!ReadCompressed(p, end, count)) return std::nullopt;
    std::string text;
    // Each local takes at least a byte.
    for (uint32_t k = 0; k < count && p < end; ++k) {
        if (k) text += ", ";
        // Each local is decoded at depth 1 from the shared cursor p.
        text += sigType(p, end, 1);
    }
    return text;
}

// For a 0x70 token, the low 24 bits are a byte offset into #US rather than a row.
std::optional<std::u16string> MetadataNames::userString(uint32_t token) const {
    if (TokenKind(token) != kTokenString || m_us.start == kNowhere) return std::nullopt;
    const uint32_t index = TokenRow(token);
    if (index >= m_us.size) return std::nullopt;
    const Pos p = m_us.start + index;
    if (p >= m_pe.GetSize()) return std::nullopt;
    const uint8_t* begin = m_pe.GetBuffer() + p;
    const uint8_t* end = begin + std::min<uint64_t>(m_us.size - index, m_pe.GetSize() - p);
    uint32_t size = 0;
    if (!ReadCompressed(begin, end, size) || size > uint64_t(end - begin)) return std::nullopt;
    // UTF-16 units, then one flag byte.
    std::u16string text(size / 2, u'\0');
    for (uint32_t k = 0; k < size / 2; ++k)
        text[k] = char16_t(begin[2 * k] | begin[2 * k + 1] << 8);
    return text;
}

} // namespace vorlith
