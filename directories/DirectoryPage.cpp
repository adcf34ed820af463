#include "directories/DirectoryPage.h"

#include "engine/Fields.h"

#include <QRegularExpression>

namespace vorlith {

ListGridModel::ListGridModel(QStringList titles, std::function<int()> count, CellFn cell, CommitFn commit,
                             QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)), m_countFn(std::move(count)),
      m_cell(std::move(cell)), m_commit(std::move(commit)) {
    m_count = m_countFn ? m_countFn() : 0;
}

void ListGridModel::refresh() {
    beginResetModel();
    m_count = m_countFn ? m_countFn() : 0;
    endResetModel();
}

int ListGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

int ListGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_titles.size());
}

GridCell ListGridModel::cell(int row, int column) const {
    if (row < 0 || row >= m_count || column < 0 || column >= m_titles.size()) return {};
    return m_cell(row, column);
}

QVariant ListGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell(index.row(), index.column()).text;
    case CellMarkRole:
        return int(cell(index.row(), index.column()).mark);
    default:
        return QVariant();
    }
}

QVariant ListGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return m_titles.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ListGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_commit && cell(index.row(), index.column()).editable) f |= Qt::ItemIsEditable;
    return f;
}

bool ListGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    return commit(index.row(), index.column(), value.toString());
}

bool ListGridModel::commit(int row, int column, const QString& text) {
    const GridCell current = cell(row, column);
    if (!m_commit || !current.editable) return false;
    if (text == current.text) return true;
    if (!m_commit(row, column, text)) return false;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

// --- page ----------------------------------------------------------------------------

QList<GridText> DirectoryPage::dump() {
    QList<GridText> out;
    if (m_grids.isEmpty()) return out;
    out << GridFromModel(*m_grids[0]);
    if (!m_follows) {
        for (int g = 1; g < m_grids.size(); ++g)
            out << GridFromModel(*m_grids[g]);
        return out;
    }
    const int keep = m_selected;
    const int rows = m_grids[0]->rowCount();
    for (int r = 0; r < rows; ++r) {
        selectRow(r);
        for (int g = 1; g < m_grids.size(); ++g)
            out << GridFromModel(*m_grids[g]);
    }
    selectRow(keep);
    return out;
}

bool DirectoryPage::setField(const QString& field, const QString& text, QString* why) {
    for (QAbstractItemModel* m : m_grids)
        if (auto* fields = qobject_cast<FieldGridModel*>(m))
            for (int r = 0; r < fields->rowCount(); ++r)
                if (fields->cellText(r, ColMember) == field) return SetFieldInGrid(*fields, field, text, why);
    static const QRegularExpression cellName(QStringLiteral("^(.+)\\[([0-9]+)\\]$"));
    const QRegularExpressionMatch m = cellName.match(field);
    auto* list = m_grids.isEmpty() ? nullptr : qobject_cast<ListGridModel*>(m_grids[0]);
    if (m.hasMatch() && list) {
        const int column = list->columnOf(m.captured(1));
        const int row = m.captured(2).toInt();
        if (column >= 0 && row < list->rowCount()) {
            if (!list->cell(row, column).editable) {
                if (why) *why = QStringLiteral("%1 cannot be edited").arg(field);
                return false;
            }
            if (list->commit(row, column, text)) return true;
            if (why)
                *why = QStringLiteral("%1: \"%2\" refused: a value is plain hexadecimal, at most %3 digits")
                           .arg(field, text)
                           .arg(list->cell(row, column).text.size());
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
    uint8_t bytes[8];
    uint32_t size = 0;
    const Pos q = record + GetFieldOffset(pe, record, d, field);
    if (GetFieldSize(pe, q, d[field].type) > 8 || !ReadField(pe, record, bytes, d, field, &size))
        return GridCell::NotAvailable();
    quint64 v = 0;
    for (uint32_t b = 0; b < size; ++b)
        v |= quint64(bytes[b]) << (8 * b);
    return GridCell::Text(FormatValue(v, int(size)), true);
}

bool CommitRecordField(PeFile& pe, Pos record, StructDesc d, int field, const QString& text) {
    const Pos q = record + GetFieldOffset(pe, record, d, field);
    const int size = int(GetFieldSize(pe, q, d[field].type));
    if (size <= 0 || size > 8 || !IsHexEntry(text, 2 * size)) return false;
    const quint64 value = size == 8 ? ParseHex64(text) : text.toULongLong(nullptr, 16);
    uint8_t bytes[8];
    for (int b = 0; b < 8; ++b)
        bytes[b] = uint8_t(value >> (8 * b));
    return WriteField(pe, record, bytes, d, field);
}

QStringList FieldTitles(StructDesc d) {
    QStringList titles;
    for (int i = 0; i < GetFieldCount(d); ++i)
        titles << QString::fromLatin1(d[i].name);
    return titles;
}

} // namespace vorlith
