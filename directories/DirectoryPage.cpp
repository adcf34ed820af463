#include "directories/DirectoryPage.h"

#include "engine/Fields.h"

#include <QRegularExpression>

namespace vorlith {

void ListGridModel::refresh() {
    beginResetModel();
    m_count = m_hooks.count ? m_hooks.count() : 0;
    if (m_selected >= m_count) m_selected = -1;
    endResetModel();
}

void ListGridModel::setSelectedItem(int item) {
    m_selected = item >= 0 && item < m_count ? item : -1;
    emit dataChanged(index(kOffsetsRow, 0), index(kOffsetsRow, columnCount() - 1));
}

QString ListGridModel::columnKey(int column) const {
    QString key = headerData(column, Qt::Horizontal).toString();
    key.removeIf(
        [](QChar c) { return c.unicode() > 127 || !(c.isLetterOrNumber() || c == QLatin1Char('_')); });
    return key;
}

int ListGridModel::columnOf(const QString& name) const {
    for (int c = 0; c < columnCount(); ++c)
        if (columnKey(c) == name) return c;
    for (int c = 0; c < columnCount(); ++c)
        if (headerData(c, Qt::Horizontal).toString() == name) return c;
    return -1;
}

QString ListGridModel::offsetText(int column) const {
    return m_selected >= 0 && m_hooks.offset ? m_hooks.offset(m_selected, column) : QString();
}

QString ListGridModel::typeText(int column) const {
    return m_hooks.type ? m_hooks.type(column) : QString();
}

GridCell ListGridModel::itemCell(int item, int column) const {
    return m_hooks.cell(item, column);
}

bool ListGridModel::writeCell(int item, int column, const QString& text, std::optional<QString>&) {
    if (!m_hooks.write || !m_hooks.write(item, column, text)) return false;
    const int row = rowOfItem(item);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

// --- page ----------------------------------------------------------------------------

namespace {

ListGridModel* FirstList(const QList<QAbstractItemModel*>& grids) {
    return grids.isEmpty() ? nullptr : qobject_cast<ListGridModel*>(grids[0]);
}

} // namespace

void DirectoryPage::selectItem(int item) {
    ListGridModel* list = FirstList(m_grids);
    m_selected = list && item >= 0 && item < list->itemCount() ? item : -1;
    if (list) list->setSelectedItem(m_selected);
    itemSelected(m_selected);
}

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
            const GridCell current = list->cellOf(item, column);
            if (!current.editable) {
                if (why) *why = QStringLiteral("%1 cannot be edited").arg(field);
                return false;
            }
            if (list->commitItem(item, column, text)) return true;
            if (why) *why = HexRefusedText(field, text, int(current.text.size()));
            return false;
        }
    }
    if (why) *why = QStringLiteral("no field named \"%1\"").arg(field);
    return false;
}

bool DirectoryPage::runCommand(int, const QString&, QString* why) {
    if (why) *why = QStringLiteral("this page has no such command");
    return false;
}

// --- record cells --------------------------------------------------------------------

GridCell RecordFieldCell(const PeFile& pe, Pos record, StructDesc d, int field) {
    uint64_t v = 0;
    uint32_t size = 0;
    if (!ReadValueAt(pe, record, d, field, v, &size)) return GridCell::NotAvailable();
    return GridCell::Text(FormatValue(v, int(size)), true);
}

bool CommitRecordField(PeFile& pe, Pos record, StructDesc d, int field, const QString& text) {
    if (field < 0 || field >= GetFieldCount(d)) return false;
    const Pos q = record + GetFieldOffset(pe, record, d, field);
    const int size = int(GetFieldSize(pe, q, d[field].type));
    if (size <= 0 || size > 8 || !IsHexEntry(text, 2 * size)) return false;
    const quint64 value = ParseHex64(text);
    uint8_t bytes[8];
    for (int b = 0; b < 8; ++b)
        bytes[b] = uint8_t(value >> (8 * b));
    return WriteField(pe, record, bytes, d, field);
}

QString RecordFieldOffset(const PeFile& pe, Pos record, StructDesc d, int field) {
    if (field < 0 || field >= GetFieldCount(d)) return QString();
    return PositionText(record + GetFieldOffset(pe, record, d, field));
}

QString RecordFieldType(const PeFile& pe, StructDesc d, int field) {
    if (field < 0 || field >= GetFieldCount(d)) return QString();
    return TypeNameText(pe, d[field].type);
}

} // namespace vorlith
