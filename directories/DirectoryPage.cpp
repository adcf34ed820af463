/*
 * Provides the shared machinery for directory pages whose first grid lists items. ListGridModel
 * counts items lazily, tracks one selected item and shows that item's file offsets in its offsets
 * row. RecordListModel maps a run of columns, starting at m_firstField, onto the fields of a
 * record descriptor, and sends other columns to overridable hooks. DirectoryPage treats its first
 * grid, when it is a ListGridModel, as the list, and the remaining grids as details that follow
 * the selected item. Dumping, field listing and field setting walk the items, naming list cells as
 * "Key[k]".
 */
#include "directories/DirectoryPage.h"

#include "engine/Fields.h"

#include <QRegularExpression>

namespace vorlith {

// The count is recomputed, and a selection that now lies past the end is dropped.
void ListGridModel::refresh() {
    beginResetModel();
    m_count = countItems();
    if (m_selected >= m_count) m_selected = -1;
    endResetModel();
}

// A negative count means not yet counted. The count is computed on first use and kept until
// refresh.
int ListGridModel::itemCount() const {
    if (m_count < 0) m_count = countItems();
    return m_count;
}

// Any out-of-range item clears the selection. Only the offsets row across all columns is
// repainted, because only that row depends on the selection.
void ListGridModel::setSelectedItem(int item) {
    m_selected = item >= 0 && item < itemCount() ? item : -1;
    emit dataChanged(index(kOffsetsRow, 0), index(kOffsetsRow, columnCount() - 1));
}

// The key is the header with every character removed that is not an ASCII letter, digit or
// underscore: "Name RVA" becomes "NameRVA".
QString ListGridModel::columnKey(int column) const {
    QString key = headerData(column, Qt::Horizontal).toString();
    key.removeIf(
        [](QChar c) { return c.unicode() > 127 || !(c.isLetterOrNumber() || c == QLatin1Char('_')); });
    return key;
}

// A key match wins over a match on the raw header text, so both "NameRVA" and "Name RVA" find that
// column. Returns -1 when neither matches.
int ListGridModel::columnOf(const QString& name) const {
    for (int c = 0; c < columnCount(); ++c)
        if (columnKey(c) == name) return c;
    for (int c = 0; c < columnCount(); ++c)
        if (headerData(c, Qt::Horizontal).toString() == name) return c;
    return -1;
}

QString ListGridModel::itemOffset(int, int) const {
    return QString();
}

QString ListGridModel::offsetText(int column) const {
    return m_selected >= 0 ? itemOffset(m_selected, column) : QString();
}

bool ListGridModel::writeCell(int, int, const CellValue&, std::optional<QString>&) {
    return false;
}

// --- records ---------------------------------------------------------------------------

int RecordListModel::fieldOf(int column) const {
    // With m_firstField 2, column 5 is field 3, provided the descriptor has more than 3 fields;
    // any other column gives -1.
    const int field = column - m_firstField;
    return field >= 0 && field < GetFieldCount(m_desc) ? field : -1;
}

QString RecordListModel::otherType(int) const {
    return QString();
}

QString RecordListModel::otherOffset(int, int) const {
    return QString();
}

// Columns outside the field run go to otherCell. A field that cannot be read shows as not
// available instead of a made-up 0.
GridCell RecordListModel::itemCell(int item, int column) const {
    const int field = fieldOf(column);
    if (field < 0) return otherCell(item, column);
    uint64_t v = 0;
    uint32_t size = 0;
    if (!ReadValueAt(m_pe, record(item), recordDesc(item), field, v, &size)) return GridCell::NotAvailable();
    return GridCell::Value(v, int(size));
}

QString RecordListModel::typeText(int column) const {
    const int field = fieldOf(column);
    return field < 0 ? otherType(column) : TypeNameText(m_pe, m_desc[field].type);
}

// The offset is the record's position plus the field's offset inside it. The field offset is
// computed with the item's own descriptor, so it can differ from item to item.
QString RecordListModel::itemOffset(int item, int column) const {
    const int field = fieldOf(column);
    if (field < 0) return otherOffset(item, column);
    const Pos p = record(item);
    return PositionText(p + GetFieldOffset(m_pe, p, recordDesc(item), field));
}

// The number is spread out low byte first: 0x1234 gives 34 12 00 00 00 00 00 00. After a
// successful write the fieldWritten hook lets the subclass react.
bool RecordListModel::writeCell(int item, int column, const CellValue& value, std::optional<QString>&) {
    const int field = fieldOf(column);
    if (field < 0) return false;
    uint8_t bytes[8];
    for (int b = 0; b < 8; ++b)
        bytes[b] = uint8_t(value.number >> (8 * b));
    if (!WriteField(m_pe, record(item), bytes, recordDesc(item), field)) return false;
    fieldWritten(item);
    return true;
}

// --- page ----------------------------------------------------------------------------

namespace {

// Null when there are no grids or the first grid is not a list. Every page method below falls back
// to treating the grids alike in that case.
ListGridModel* FirstList(const QList<QAbstractItemModel*>& grids) {
    return grids.isEmpty() ? nullptr : qobject_cast<ListGridModel*>(grids[0]);
}

} // namespace

// Without a list, or with an index out of range, the page ends up with no selection (-1);
// itemSelected is told the same value either way.
void DirectoryPage::selectItem(int item) {
    ListGridModel* list = FirstList(m_grids);
    m_selected = list && item >= 0 && item < list->itemCount() ? item : -1;
    if (list) list->setSelectedItem(m_selected);
    itemSelected(m_selected);
}

// On a page whose details follow the list, the list is dumped with nothing selected, so its
// offsets row is empty. Then each item is selected in turn and every detail grid is dumped for it.
// The user's selection is restored at the end.
void DirectoryPage::dumpTo(DumpSink& sink) {
    if (m_grids.isEmpty()) return;
    ListGridModel* list = FirstList(m_grids);
    if (!m_follows || !list) {
        for (QAbstractItemModel* grid : m_grids)
            sink.model(*grid);
        return;
    }
    const int keep = m_selected;
    selectItem(-1);
    sink.model(*list);
    for (int k = 0; k < list->itemCount(); ++k) {
        selectItem(k);
        for (int g = 1; g < m_grids.size(); ++g)
            sink.model(*m_grids[g]);
    }
    selectItem(keep);
}

// Field grids list their own fields. For the list, only editable cells are listed, each named by
// column key and item index (for example "Size[2]") and labelled by header text and index.
void DirectoryPage::listFields(const FieldVisitor& visit) {
    for (QAbstractItemModel* m : m_grids)
        if (auto* fields = qobject_cast<FieldGridModel*>(m)) fields->listFields(visit);
    ListGridModel* list = FirstList(m_grids);
    if (!list) return;
    for (int k = 0; k < list->itemCount(); ++k)
        for (int c = 0; c < list->columnCount(); ++c) {
            const GridCell cell = list->cellOf(k, c);
            if (!cell.editable) continue;
            const QString item = QStringLiteral("[%1]").arg(k);
            visit({list->columnKey(c) + item, list->headerData(c, Qt::Horizontal).toString() + item,
                   cell.text});
        }
}

// Field grids get first claim on the name. Otherwise a name such as "Size[2]" is split into column
// "Size" and item 2. Because the pattern accepts digits only, the item can never be negative; a
// number too large for int leaves ok false. A cell that refuses the text gets a reason built from
// its grid row, and any other name is reported as unknown.
bool DirectoryPage::setField(const QString& field, const QString& text, QString* why) {
    for (QAbstractItemModel* m : m_grids)
        if (auto* fields = qobject_cast<FieldGridModel*>(m))
            if (fields->namesField(field)) return SetFieldInGrid(*fields, field, text, why);
    static const QRegularExpression cellName(QStringLiteral("^(.+)\\[([0-9]+)\\]$"));
    const QRegularExpressionMatch m = cellName.match(field);
    ListGridModel* list = FirstList(m_grids);
    if (m.hasMatch() && list) {
        const int column = list->columnOf(m.captured(1));
        bool ok = false;
        const int item = m.captured(2).toInt(&ok);
        if (column >= 0 && ok && item < list->itemCount()) {
            if (list->commitItem(item, column, text)) return true;
            if (why) *why = list->refusal(field, ListGridModel::rowOfItem(item), column, text);
            return false;
        }
    }
    if (why) *why = QStringLiteral("no field named \"%1\"").arg(field);
    return false;
}

} // namespace vorlith
