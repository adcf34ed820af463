/*
 * Lists the metadata tables that have rows, with each table's start, row size and a row count
 * capped by the bytes left in the image. These tables are shown as a tree that fetches rows
 * lazily. Selecting a row item fills a five-column grid with that row's fields, their values, a
 * decoded meaning (flag names, heap strings, index targets), and, as tooltips, the row an index
 * field points to. MDTablesPage owns the tree model and the grid model; the grid is built from the
 * tree's table list. Edits by name ("TABLE[ROW].FIELD") select the row through the tree, then
 * commit into the grid, which writes the bytes to the PeFile and recomputes the cell's value and
 * meaning.
 */
#include "dotnet/MetaTablesPage.h"

#include "engine/Fields.h"
#include "engine/MetaNames.h"
#include "engine/Metadata.h"
#include "kit/CellCommit.h"
#include "kit/ValueEntry.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace vorlith {

namespace {

// Header texts for sections 0 to 4, by index; the same five columns appear in each FieldRow's
// cells[].
const char* const kGridTitles[] = {"Member", "Offset", "Size", "Value", "Meaning"};

// Only widths of 1, 2 and 4 bytes get a name; showRow treats exactly these widths as readable, so
// any other width shows the not-available text in both Size and Value.
QString SizeName(uint32_t size) {
    switch (size) {
    case 1:
        return QStringLiteral("Byte");
    case 2:
        return QStringLiteral("Word");
    case 4:
        return QStringLiteral("Dword");
    default:
        return NotAvailableText(); // the width could not be determined
    }
}

} // namespace

// Tables are visited in number order from FIRST_META_TABLE to LAST_META_TABLE, and a table with
// zero rows is left out of the list. The row size is measured at the table's own position, because
// index widths depend on the file. `running` advances by the declared count, not by the listed
// one, so later tables keep the positions the counts give them. For example, 100 bytes left with
// 6-byte rows gives room 17 (16 whole rows and a cut one), so a declared count of a billion lists
// 17 rows.
std::vector<MetaTableEntry> ListMetaTables(const PeFile& pe) {
    std::vector<MetaTableEntry> list;
    uint32_t counts[kMaxTables];
    if (!GetRowCounts(pe, counts)) return list;
    // Rows begin right behind the row counts, table after table. Starting
    // there rather than at table 0's rows keeps the rows readable when
    // "Module" has none.
    Pos running = GetTablesData(pe);
    if (running == kNowhere) return list;
    for (int t = FIRST_META_TABLE; t <= LAST_META_TABLE; ++t) {
        StructDesc desc = GetMetaTableDesc(t);
        if (counts[t] == 0) continue;
        MetaTableEntry e;
        e.table = t;
        e.rowCount = counts[t];
        e.start = running;
        e.rowSize = GetStructSize(pe, running, desc);
        // The count comes from the file: offer no more rows than the bytes
        // from the table's start on can hold (a row cut by the end of the
        // file included), so that a count in the billions lists a few.
        const uint64_t left = running < pe.GetSize() ? pe.GetSize() - running : 0;
        // A row size of 0 is treated as 1 so that the division for room cannot be by zero.
        const uint64_t rowSize = std::max<uint64_t>(e.rowSize, 1);
        const uint64_t room = (left + rowSize - 1) / rowSize;
        e.listedRows = int(std::min<uint64_t>({counts[t], room, uint64_t(INT_MAX)}));
        running += uint64_t(counts[t]) * e.rowSize;
        list.push_back(e);
    }
    return list;
}

// Shows the declared count, "NAME (count)", even when fewer rows are listed.
QString MetaTableCaption(const MetaTableEntry& entry) {
    return QStringLiteral("%1 (%2)").arg(QLatin1String(GetMetaTableName(entry.table))).arg(entry.rowCount);
}

namespace {

// One part of a metadata flags word: the bits under `mask` equal to `value`
// have the name. A mask of one bit with an equal value is a plain flag;
// wider masks hold a choice (visibility, layout, code type).
struct FlagPart {
    uint32_t mask, value;
    const char* name;
};

// ECMA-335 II.23.1: the attributes of types, methods, fields and parameters.
constexpr FlagPart kTypeAttributes[] = {{0x7, 0x0, "NotPublic"},
                                        {0x7, 0x1, "Public"},
                                        {0x7, 0x2, "NestedPublic"},
                                        {0x7, 0x3, "NestedPrivate"},
                                        {0x7, 0x4, "NestedFamily"},
                                        {0x7, 0x5, "NestedAssembly"},
                                        {0x7, 0x6, "NestedFamANDAssem"},
                                        {0x7, 0x7, "NestedFamORAssem"},
                                        {0x18, 0x0, "AutoLayout"},
                                        {0x18, 0x8, "SequentialLayout"},
                                        {0x18, 0x10, "ExplicitLayout"},
                                        {0x20, 0x20, "Interface"},
                                        {0x80, 0x80, "Abstract"},
                                        {0x100, 0x100, "Sealed"},
                                        {0x400, 0x400, "SpecialName"},
                                        {0x800, 0x800, "RTSpecialName"},
                                        {0x1000, 0x1000, "Import"},
                                        {0x2000, 0x2000, "Serializable"},
                                        {0x4000, 0x4000, "WindowsRuntime"},
                                        {0x30000, 0x10000, "UnicodeClass"},
                                        {0x30000, 0x20000, "AutoClass"},
                                        {0x30000, 0x30000, "CustomFormatClass"},
                                        {0x40000, 0x40000, "HasSecurity"},
                                        {0x100000, 0x100000, "BeforeFieldInit"}};
constexpr FlagPart kMethodAttributes[] = {{0x7, 0x0, "CompilerControlled"},
                                          {0x7, 0x1, "Private"},
                                          {0x7, 0x2, "FamANDAssem"},
                                          {0x7, 0x3, "Assembly"},
                                          {0x7, 0x4, "Family"},
                                          {0x7, 0x5, "FamORAssem"},
                                          {0x7, 0x6, "Public"},
                                          {0x8, 0x8, "UnmanagedExport"},
                                          {0x10, 0x10, "Static"},
                                          {0x20, 0x20, "Final"},
                                          {0x40, 0x40, "Virtual"},
                                          {0x80, 0x80, "HideBySig"},
                                          {0x100, 0x100, "NewSlot"},
                                          {0x200, 0x200, "Strict"},
                                          {0x400, 0x400, "Abstract"},
                                          {0x800, 0x800, "SpecialName"},
                                          {0x1000, 0x1000, "RTSpecialName"},
                                          {0x2000, 0x2000, "PinvokeImpl"},
                                          {0x4000, 0x4000, "HasSecurity"},
                                          {0x8000, 0x8000, "RequireSecObject"}};
constexpr FlagPart kMethodImplAttributes[] = {{0x3, 0x0, "IL"},
                                              {0x3, 0x1, "Native"},
                                              {0x3, 0x2, "OPTIL"},
                                              {0x3, 0x3, "Runtime"},
                                              {0x4, 0x4, "Unmanaged"},
                                              {0x8, 0x8, "NoInlining"},
                                              {0x10, 0x10, "ForwardRef"},
                                              {0x20, 0x20, "Synchronized"},
                                              {0x40, 0x40, "NoOptimization"},
                                              {0x80, 0x80, "PreserveSig"},
                                              {0x100, 0x100, "AggressiveInlining"},
                                              {0x1000, 0x1000, "InternalCall"}};
constexpr FlagPart kFieldAttributes[] = {{0x7, 0x0, "CompilerControlled"},
                                         {0x7, 0x1, "Private"},
                                         {0x7, 0x2, "FamANDAssem"},
                                         {0x7, 0x3, "Assembly"},
                                         {0x7, 0x4, "Family"},
                                         {0x7, 0x5, "FamORAssem"},
                                         {0x7, 0x6, "Public"},
                                         {0x10, 0x10, "Static"},
                                         {0x20, 0x20, "InitOnly"},
                                         {0x40, 0x40, "Literal"},
                                         {0x80, 0x80, "NotSerialized"},
                                         {0x100, 0x100, "HasFieldRVA"},
                                         {0x200, 0x200, "SpecialName"},
                                         {0x400, 0x400, "RTSpecialName"},
                                         {0x1000, 0x1000, "HasFieldMarshal"},
                                         {0x2000, 0x2000, "PinvokeImpl"},
                                         {0x8000, 0x8000, "HasDefault"}};
constexpr FlagPart kParamAttributes[] = {{0x1, 0x1, "In"},
                                         {0x2, 0x2, "Out"},
                                         {0x10, 0x10, "Optional"},
                                         {0x1000, 0x1000, "HasDefault"},
                                         {0x2000, 0x2000, "HasFieldMarshal"}};

// Every part whose masked bits equal its value adds its name, so a choice whose value is 0 matches
// when its bits are clear. A choice with no entry for its value adds nothing. For example, TypeDef
// flags 0x100001 give "Public, AutoLayout, BeforeFieldInit". A Param value of 0 gives an empty
// string, and a Param value of 4 gives "0x4" from the unnamed bits.
template <std::size_t N> QString DecodeFlags(const FlagPart (&parts)[N], uint32_t value) {
    QStringList names;
    uint32_t known = 0;
    for (const FlagPart& part : parts) {
        known |= part.mask;
        if ((value & part.mask) == part.value) names << QLatin1String(part.name);
    }
    // Bits that no part names are shown as they are.
    if (value & ~known) names << QStringLiteral("0x%1").arg(value & ~known, 0, 16);
    return names.join(QStringLiteral(", "));
}

} // namespace

// Only the "Flags" fields of TypeDef, Method, Field and Param, plus Method's "ImplFlags", are
// decoded. Every other field returns an empty string, and meaning() takes that to mean no flags
// text.
QString MetaFlagsMeaning(int table, const char* field, uint32_t value) {
    const bool flags = std::strcmp(field, "Flags") == 0;
    switch (table) {
    case kTypeDefTable:
        return flags ? DecodeFlags(kTypeAttributes, value) : QString();
    case kMethodTable:
        if (std::strcmp(field, "ImplFlags") == 0) return DecodeFlags(kMethodImplAttributes, value);
        return flags ? DecodeFlags(kMethodAttributes, value) : QString();
    case kFieldTable:
        return flags ? DecodeFlags(kFieldAttributes, value) : QString();
    case kParamTable:
        return flags ? DecodeFlags(kParamAttributes, value) : QString();
    default:
        return QString();
    }
}

// The checks run in a fixed order: table index types first, where the type code itself is the
// table number, then the heap index types, then coded indexes; any other type has no meaning. A
// Strings index is read as up to 260 bytes of heap text. Blob and GUID indexes are only labelled.
QString MetaFieldMeaning(const PeFile& pe, int code, uint32_t value) {
    if (IsTableIndexType(code)) {
        const char* name = GetMetaTableName(code);
        return name ? QStringLiteral("%1 Table Index").arg(QLatin1String(name)) : QString();
    }
    switch (code) {
    case FT_BLOB_INDEX:
        return QStringLiteral("Blob Index");
    case FT_GUID_INDEX:
        return QStringLiteral("GUID Index");
    case FT_STRING_INDEX: {
        // Bytes that run past the end of the image are shown as far as they go.
        std::string s;
        ReadStringsEntry(pe, value, s, 260);
        return QString::fromLatin1(s.data(), int(s.size()));
    }
    default:
        break;
    }
    if (IsCodedIndexType(code)) {
        const CodedIndex c = DecodeCodedIndex(code, value);
        // The table and row are shown as DecodeCodedIndex returns them, without converting to the
        // tree's numbering.
        return QStringLiteral("%1 Table Index %2").arg(QLatin1String(GetMetaTableName(c.table))).arg(c.row);
    }
    return QString();
}

namespace {

// Linear search over the listed tables; tables with no rows were never listed, so they give null.
const MetaTableEntry* FindListed(const std::vector<MetaTableEntry>& tables, int t) {
    for (const MetaTableEntry& e : tables)
        if (e.table == t) return &e;
    return nullptr;
}

// Row `row` (as stored: from 1) of table t; kNowhere when the tree does not
// list it.
Pos ListedRow(const std::vector<MetaTableEntry>& tables, int t, uint32_t row) {
    const MetaTableEntry* e = FindListed(tables, t);
    if (!e || row < 1 || row > uint32_t(e->listedRows)) return kNowhere;
    return e->start + uint64_t(row - 1) * e->rowSize;
}

// Field i of the row at p, an index of at most 4 bytes.
bool IndexValue(const PeFile& pe, Pos p, StructDesc desc, int i, uint32_t& value) {
    uint64_t read = 0;
    uint32_t size = 0;
    if (!ReadValueAt(pe, p, desc, i, read, &size) || size > 4) return false;
    value = uint32_t(read);
    return true;
}

// The string that field `name` of the row at p indexes, or empty.
QString RowString(const PeFile& pe, StructDesc desc, Pos p, const char* name) {
    const int i = FindField(desc, name);
    uint32_t index = 0;
    std::string s;
    if (i < 0 || desc[i].type != FT_STRING_INDEX || !IndexValue(pe, p, desc, i, index)) return QString();
    ReadStringsEntry(pe, index, s, 260);
    return QString::fromLatin1(s.data(), int(s.size()));
}

} // namespace

// Name and Namespace are tried first, then TypeName and TypeNamespace. A dot joins them only when
// both are non-empty, so Namespace "System" with Name "Object" gives "System.Object", and a row
// with only a namespace gives an empty name.
QString MetaRowName(const PeFile& pe, int t, Pos p) {
    StructDesc desc = GetMetaTableDesc(t);
    QString name = RowString(pe, desc, p, "Name");
    QString space = RowString(pe, desc, p, "Namespace");
    if (name.isEmpty()) {
        name = RowString(pe, desc, p, "TypeName");
        space = RowString(pe, desc, p, "TypeNamespace");
    }
    return space.isEmpty() || name.isEmpty() ? name : space + QLatin1Char('.') + name;
}

// `row` is the tree's row number from 0 and is only printed. A row without a name shows the number
// alone, for example "3"; with a name it shows "3 Name".
QString MetaRowCaption(const PeFile& pe, int t, int row, Pos p) {
    const QString name = MetaRowName(pe, t, p);
    return name.isEmpty() ? QString::number(row) : QStringLiteral("%1 %2").arg(row).arg(name);
}

namespace {

// "TypeRef[9] System.Object", or "TypeSpec[2]" for a row without a name.
QString RowText(const PeFile& pe, int t, uint32_t row, Pos p) {
    QString text = QStringLiteral("%1[%2]").arg(QLatin1String(GetMetaTableName(t))).arg(row - 1);
    const QString name = MetaRowName(pe, t, p);
    if (!name.isEmpty()) text += QLatin1Char(' ') + name;
    return text;
}

} // namespace

// `field` indexes the table's descriptor. A table index type uses the value as the row, a coded
// index is resolved into table and row, and any other type has no target. When GetListPointerTable
// names a pointer table that is listed, the value counts pointer rows. For example, value 5 reads
// pointer row 5 (shown as [4]); if it holds 7, the target is row 7, shown as [6], and " (via
// ...[4])" is appended. Only a listed target row produces text.
QString MetaFieldTarget(const PeFile& pe, const std::vector<MetaTableEntry>& tables, int table, int field,
                        uint32_t value) {
    StructDesc desc = GetMetaTableDesc(table);
    if (field < 0 || field >= GetFieldCount(desc)) return QString();
    const int code = desc[field].type;
    int t = -1;
    uint32_t row = 0;
    if (IsTableIndexType(code)) {
        t = code;
        row = value;
    } else if (auto c = ResolveCodedIndex(code, value)) {
        t = c->table;
        row = c->row;
    } else {
        return QString();
    }
    QString via;
    const int pointers = GetListPointerTable(table, field);
    if (pointers >= 0 && FindListed(tables, pointers)) {
        // The list counts pointer rows; the pointer row holds the target row.
        const Pos pointer = ListedRow(tables, pointers, row);
        uint32_t target = 0;
        if (pointer == kNowhere || !IndexValue(pe, pointer, GetMetaTableDesc(pointers), 0, target))
            return QString();
        via = QStringLiteral(" (via %1[%2])").arg(QLatin1String(GetMetaTableName(pointers))).arg(row - 1);
        row = target;
    }
    const Pos p = ListedRow(tables, t, row);
    return p != kNowhere ? RowText(pe, t, row, p) + via : QString();
}

// --- tree ---

MetaTablesTreeModel::MetaTablesTreeModel(const PeFile& pe, QObject* parent)
    : QAbstractItemModel(parent), m_pe(pe) {
    refresh();
}

// Rebuilds the table list inside a model reset so views drop their old indexes. Each table starts
// with up to kFirstChunk rows fetched; the rest come through fetchMore or fetchUpTo.
void MetaTablesTreeModel::refresh() {
    beginResetModel();
    m_tables = ListMetaTables(m_pe);
    m_fetched.assign(m_tables.size(), 0);
    for (size_t i = 0; i < m_tables.size(); ++i)
        m_fetched[i] = std::min(m_tables[i].listedRows, kFirstChunk);
    endResetModel();
}

// Table items carry id 0; row items carry their table item + 1.
QModelIndex MetaTablesTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return QModelIndex();
    if (!parent.isValid())
        return row < int(m_tables.size()) ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // A row item has no children, and a row at or beyond the fetched count does not exist for the
    // view yet.
    if (isRow(parent) || parent.row() >= int(m_tables.size()) || row >= m_fetched[parent.row()])
        return QModelIndex();
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

// Table items are top level; a row item's id minus one gives back its table item's row.
QModelIndex MetaTablesTreeModel::parent(const QModelIndex& child) const {
    if (!isRow(child)) return QModelIndex();
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

// Reports the fetched count rather than listedRows, so a view only sees rows that have been
// announced through beginInsertRows.
int MetaTablesTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(m_tables.size());
    if (isRow(parent) || parent.column() != 0) return 0;
    return m_fetched[parent.row()];
}

int MetaTablesTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

// Judged from listedRows, so a table item can be expanded whatever has been fetched so far.
bool MetaTablesTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !m_tables.empty();
    return !isRow(parent) && m_tables[parent.row()].listedRows > 0;
}

bool MetaTablesTreeModel::canFetchMore(const QModelIndex& parent) const {
    if (!parent.isValid() || isRow(parent)) return false;
    return m_fetched[parent.row()] < m_tables[parent.row()].listedRows;
}

// Asks for rows up to twice the fetched count minus one, which fetchUpTo turns into twice the
// count capped at listedRows: with 100 fetched, it asks for row 199 and reaches 200. The product
// is computed in 64 bits and capped at INT_MAX before subtracting.
void MetaTablesTreeModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    const int have = m_fetched[parent.row()];
    // Doubling: a million rows are reached in a handful of steps.
    fetchUpTo(parent.row(), int(std::min<qint64>(qint64(have) * 2, INT_MAX) - 1));
}

// `row` is the last row wanted, counted from 0. Only the new rows from `have` to `want - 1` are
// inserted, so existing indexes stay valid. An out-of-range item, or a row that is already
// fetched, does nothing.
void MetaTablesTreeModel::fetchUpTo(int tableItem, int row) {
    if (tableItem < 0 || tableItem >= int(m_tables.size())) return;
    const int have = m_fetched[tableItem];
    const int want = std::min(row + 1, m_tables[tableItem].listedRows);
    if (want <= have) return;
    beginInsertRows(createIndex(tableItem, 0, quintptr(0)), have, want - 1);
    m_fetched[tableItem] = want;
    endInsertRows();
}

// Row items find their table through the id, and table items through their own row; anything
// outside the list gives null.
const MetaTableEntry* MetaTablesTreeModel::entryOf(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    const int item = isRow(index) ? int(index.internalId() - 1) : index.row();
    return item >= 0 && item < int(m_tables.size()) ? &m_tables[item] : nullptr;
}

// The row's file position is start plus row times row size: start 0x3000 with 14-byte rows puts
// tree row 2 at 0x301C. An index with no entry gives 0.
Pos MetaTablesTreeModel::rowPosition(const QModelIndex& rowIndex) const {
    const MetaTableEntry* e = entryOf(rowIndex);
    return e ? e->start + uint64_t(rowIndex.row()) * e->rowSize : 0;
}

// Table items and row items answer the same roles with different captions and images.
// TableNumberRole works for both, and RowPositionRole only for rows, as a qulonglong.
QVariant MetaTablesTreeModel::data(const QModelIndex& index, int role) const {
    const MetaTableEntry* e = entryOf(index);
    if (!e) return QVariant();
    const bool row = isRow(index);
    switch (role) {
    case Qt::DisplayRole:
        return row ? MetaRowCaption(m_pe, e->table, index.row(), rowPosition(index)) : MetaTableCaption(*e);
    case TreeImageRole:
        return row ? MetaImageRow : MetaImageTable;
    case TreeSelectedImageRole:
        return row ? MetaImageRow : MetaImageTableSelected;
    case TableNumberRole:
        return e->table;
    case RowPositionRole:
        return row ? QVariant(qulonglong(rowPosition(index))) : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags MetaTablesTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Marking rows as childless lets views skip asking a row item for children.
    if (isRow(index)) f |= Qt::ItemNeverHasChildren;
    return f;
}

// --- row grid ---

MetaRowGridModel::MetaRowGridModel(PeFile& pe, const std::vector<MetaTableEntry>& tables, QObject* parent)
    : QAbstractTableModel(parent), m_pe(pe), m_tables(tables) {}

// m_table = -1 marks that no row is shown.
void MetaRowGridModel::clear() {
    beginResetModel();
    m_rows.clear();
    m_table = -1;
    endResetModel();
}

// Each field's position is the previous field's position plus its measured size, because index
// widths vary by file: sizes 2, 2 and 4 at 0x3000 give 0x3000, 0x3002 and 0x3004. A field counts
// as readable only if it has a named width and the read succeeds; otherwise its value is 0.
// m_table is set before the loop because meaning() reads it.
void MetaRowGridModel::showRow(int table, Pos position) {
    beginResetModel();
    m_rows.clear();
    m_table = table;
    StructDesc desc = GetMetaTableDesc(table);
    const int count = GetFieldCount(desc);
    m_rows.reserve(count);
    uint64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        FieldRow r;
        r.position = position + offset;
        r.type = desc[i].type;
        r.size = GetFieldSize(m_pe, r.position, r.type);
        offset += r.size;
        uint64_t read = 0;
        r.readable =
            (r.size == 1 || r.size == 2 || r.size == 4) && ReadValueAt(m_pe, position, desc, i, read);
        const uint32_t value = uint32_t(read);
        r.cells[ColMember] = QString::fromLatin1(desc[i].name);
        r.cells[ColOffset] = FormatValue(r.position, 4);
        r.cells[ColSize] = SizeName(r.size);
        r.cells[ColValue] = r.readable ? FormatValue(value, int(r.size)) : NotAvailableText();
        // Set before meaning() is called on the next line, because meaning() reads the field name
        // from here.
        r.flagsOf = desc[i].name;
        r.cells[ColMeaning] = meaning(r, value);
        r.value = value;
        m_rows.push_back(r);
    }
    endResetModel();
}

// Flags are decoded only from a readable value. An empty flags text, whether the field is not a
// flags field or no part matched, falls back to the index meaning of the field's type.
QString MetaRowGridModel::meaning(const FieldRow& r, uint32_t value) const {
    const QString flags = r.readable ? MetaFlagsMeaning(m_table, r.flagsOf, value) : QString();
    return flags.isEmpty() ? MetaFieldMeaning(m_pe, r.type, value) : flags;
}

int MetaRowGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MetaRowGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QString MetaRowGridModel::cellText(int row, int column) const {
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column > 4) return QString();
    return m_rows[row].cells[column];
}

CellMark MetaRowGridModel::cellMark(int row, int column) const {
    if (row < 0 || row >= int(m_rows.size())) return CellMark::None;
    // The Meaning column is always greyed, and the Value column is greyed only when the field
    // could not be read.
    if (column == ColMeaning || (column == ColValue && !m_rows[row].readable)) return CellMark::Grey;
    return CellMark::None;
}

// Only a readable Value cell is editable; its input width is the field's size in bytes, and 0 for
// every other cell.
GridCell MetaRowGridModel::cell(int row, int column) const {
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column > 4) return {};
    const FieldRow& r = m_rows[row];
    const bool editable = column == ColValue && r.readable;
    return {r.cells[column], cellMark(row, column), editable, {CellInput::Value, editable ? int(r.size) : 0}};
}

// Grid rows follow the descriptor's fields one to one (see showRow), so the row number is passed
// as the field index.
QString MetaRowGridModel::target(int row) const {
    if (row < 0 || row >= int(m_rows.size())) return QString();
    return MetaFieldTarget(m_pe, m_tables, m_table, row, m_rows[row].value);
}

// Matches on the Member text; the first field with that name wins, and -1 means none.
int MetaRowGridModel::rowOfField(const QString& name) const {
    for (int r = 0; r < int(m_rows.size()); ++r)
        if (m_rows[r].cells[ColMember] == name) return r;
    return -1;
}

QVariant MetaRowGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole) return cellText(index.row(), index.column());
    if (role == CellMarkRole) return int(cellMark(index.row(), index.column()));
    // The target row's text appears as a tooltip on the Value and Meaning cells only, and no
    // tooltip is given when there is no target.
    if (role == Qt::ToolTipRole && (index.column() == ColValue || index.column() == ColMeaning)) {
        const QString t = target(index.row());
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    return QVariant();
}

QVariant MetaRowGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
        return QString::fromLatin1(kGridTitles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Cells are never selectable, only enabled, and editable where cell() allows it.
Qt::ItemFlags MetaRowGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (cell(index.row(), index.column()).editable) f |= Qt::ItemIsEditable;
    return f;
}

// Only EditRole on the Value column reaches commitText; every other edit is refused.
bool MetaRowGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.column() != ColValue) return false;
    return commitText(index.row(), value.toString());
}

bool MetaRowGridModel::commitText(int row, const QString& typed) {
    const GridCell current = cell(row, ColValue);
    const auto write = [&](const CellValue& typedValue) {
        FieldRow& r = m_rows[row];
        const uint32_t value = uint32_t(typedValue.number);
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                  uint8_t(value >> 24)};
        if (!m_pe.WriteBuffer(r.position, bytes, r.size)) return false;
        r.cells[ColValue] = FormatValue(value, int(r.size));
        r.cells[ColMeaning] = meaning(r, value);
        r.value = value;
        return true;
    };
    const std::string name = current.editable ? m_rows[row].cells[ColMember].toStdString() : std::string();
    return CommitCell(m_pe, name, current, typed, write, *this, row);
}

// --- page ---

MDTablesPage::MDTablesPage(PeFile& pe, QObject* parent)
    : Page(parent), m_pe(pe), m_tree(pe), m_grid(pe, m_tree.tables()) {}

// The dump is one column with one caption per listed table; it does not include rows.
void MDTablesPage::dumpTo(DumpSink& sink) {
    sink.beginGrid({QStringLiteral("Table")});
    for (const MetaTableEntry& e : m_tree.tables())
        sink.addRow({MetaTableCaption(e)});
    sink.endGrid();
}

// An invalid index, or a table item, clears the grid; a row item shows the row at its position in
// the tree.
void MDTablesPage::select(const QModelIndex& treeIndex) {
    const MetaTableEntry* e = m_tree.entryOf(treeIndex);
    if (!e || !m_tree.isRow(treeIndex)) {
        m_grid.clear();
        return;
    }
    m_grid.showRow(e->table, m_tree.rowPosition(treeIndex));
}

// Returns the tree item index for a table name, or -1 for a table that is absent or has no rows.
int MDTablesPage::tableItem(const QString& name) const {
    const auto& tables = m_tree.tables();
    for (int i = 0; i < int(tables.size()); ++i)
        if (name == QLatin1String(GetMetaTableName(tables[i].table))) return i;
    return -1;
}

// `row` counts from 0. The tree is fetched up to `row` first, because index() gives an invalid
// index for unfetched rows and select() would then clear the grid.
bool MDTablesPage::selectRow(const QString& table, int row) {
    const int item = tableItem(table);
    if (item < 0 || row < 0 || row >= m_tree.tables()[item].listedRows) return false;
    m_tree.fetchUpTo(item, row);
    select(m_tree.index(row, 0, m_tree.index(item, 0)));
    return true;
}

QList<PageCommand> MDTablesPage::treeCommands(const QModelIndex& treeIndex) {
    QList<PageCommand> commands;
    const MetaTableEntry* e = m_tree.entryOf(treeIndex);
    // Only rows of the Method table get a command.
    if (!e || e->table != kMethodTable || !m_tree.isRow(treeIndex)) return commands;
    // A MethodDef token counts rows from 1; the tree counts them from 0.
    const quint64 token = kTokenMethodDef | uint32_t(treeIndex.row() + 1);
    PageCommand show;
    show.caption = QStringLiteral("Show IL");
    show.action = [this, token](const QString&, QString*) {
        emit jumpRequested(PageJump{PageJump::MethodBody, token});
        return true;
    };
    commands << show;
    return commands;
}

// The range is clamped to 0 through listedRows - 1, so a range beyond the table yields no grids
// but still returns true. A separate grid model is filled for each row, so the page's own grid and
// selection stay as they are. Captions use the row number counted from 0, like the tree.
bool MDTablesPage::rowGrids(const QString& table, qint64 first, qint64 last, QStringList& captions,
                            QList<GridText>& grids, QList<QStringList>* targets) {
    const int item = tableItem(table);
    if (item < 0) return false;
    const MetaTableEntry& e = m_tree.tables()[item];
    first = std::max<qint64>(first, 0);
    last = std::min<qint64>(last, qint64(e.listedRows) - 1);
    MetaRowGridModel rows(m_pe, m_tree.tables());
    for (qint64 j = first; j <= last; ++j) {
        rows.showRow(e.table, e.start + uint64_t(j) * e.rowSize);
        captions << MetaRowCaption(m_pe, e.table, int(j), e.start + uint64_t(j) * e.rowSize);
        grids << GridFromModel(rows);
        if (targets) {
            // An empty entry for the title row lines up each target with its line in the grid
            // text.
            QStringList t{QString()}; // the title row
            for (int r = 0; r < rows.rowCount(); ++r)
                t << rows.target(r);
            *targets << t;
        }
    }
    return true;
}

// Visits every field of every listed row, with keys like "TABLE[j].FIELD" and j counted from 0,
// which is the form setField parses. A scratch grid model is reused so the page's grid is not
// disturbed.
void MDTablesPage::listFields(const FieldVisitor& visit) {
    MetaRowGridModel rows(m_pe, m_tree.tables());
    for (const MetaTableEntry& e : m_tree.tables()) {
        const QString table = QString::fromLatin1(GetMetaTableName(e.table));
        for (qint64 j = 0; j < qint64(e.listedRows); ++j) {
            rows.showRow(e.table, e.start + uint64_t(j) * e.rowSize);
            const QString prefix = QStringLiteral("%1[%2].").arg(table).arg(j);
            for (int r = 0; r < rows.rowCount(); ++r) {
                const QString key = prefix + rows.cellText(r, ColMember);
                visit({key, key, rows.cellText(r, ColValue)});
            }
        }
    }
}

// Example: in "TypeDef[3].Flags", open is 7 and close is 9, so the row is 3 and the member is
// "Flags". `open > 0` refuses an empty table name. selectRow also shows that row in the page's own
// grid, and the commit then goes through that grid.
bool MDTablesPage::setField(const QString& field, const QString& text, QString* why) {
    // TABLE[ROW].FIELD
    const int open = field.indexOf(QLatin1Char('['));
    const int close = field.indexOf(QLatin1String("]."), open + 1);
    bool ok = false;
    const int row = open > 0 && close > open ? field.mid(open + 1, close - open - 1).toInt(&ok) : -1;
    if (!ok || !selectRow(field.left(open), row)) {
        if (why) *why = QStringLiteral("expected TABLE[ROW].FIELD of a listed row, got \"%1\"").arg(field);
        return false;
    }
    const QString member = field.mid(close + 2);
    const int r = m_grid.rowOfField(member);
    if (r < 0) {
        if (why) *why = QStringLiteral("no field named \"%1\"").arg(member);
        return false;
    }
    // On refusal, the reason is built from the Value cell as it stands after the attempt.
    if (!m_grid.commitText(r, text)) {
        if (why) *why = CellEditRefusal(field, m_grid.cell(r, ColValue), text);
        return false;
    }
    return true;
}

std::unique_ptr<Page> MakeMDTablesPage(const PageSource& source) {
    return std::make_unique<MDTablesPage>(source.pe);
}

} // namespace vorlith
