/*
 * Maps model rows to the two fixed rows and to the subclass's item cells, and answers each view
 * query from a GridCell built for that query. Edits from views (setData) and scripts (commit) both
 * pass through CommitCell, then reach the subclass's writeCell with the item index.
 */
#include "kit/CellGridModel.h"

namespace vorlith {

CellGridModel::CellGridModel(PeFile& image, const char* const* titles, int columns, QObject* parent)
    : QAbstractTableModel(parent), m_image(image), m_titles(titles), m_columns(columns) {}

int CellGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows();
}

int CellGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns;
}

GridCell CellGridModel::cell(int row, int column) const {
    // This default cell is not editable, so commit refuses any row or column outside the grid
    // before a step opens.
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_columns) return {};
    if (row == kOffsetsRow) return GridCell::Text(offsetText(column));
    if (row == kTypesRow) return GridCell::Text(typeText(column));
    // Item index is the model row minus two, e.g. row 5 is item 3.
    return itemCell(row - kFirstItemRow, column);
}

QVariant CellGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return cell(index.row(), index.column()).shownText();
    case Qt::EditRole:
        // The editor starts from the unadorned text, which CommitCell compares with cell.text to
        // skip an unchanged edit.
        return cell(index.row(), index.column()).text;
    case CellMarkRole:
        return int(cell(index.row(), index.column()).mark);
    default:
        return QVariant();
    }
}

QVariant CellGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns)
        return QString::fromLatin1(m_titles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CellGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    // Item rows are always selectable; the fixed rows are selectable only when the subclass allows
    // it.
    if (index.row() >= kFirstItemRow || fixedRowsSelectable()) f |= Qt::ItemIsSelectable;
    if (cell(index.row(), index.column()).editable) f |= Qt::ItemIsEditable;
    return f;
}

bool CellGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    return commit(index.row(), index.column(), value.toString());
}

bool CellGridModel::commit(int row, int column, const QString& text, QString* stored) {
    // The fixed rows and anything outside the grid are never editable.
    const GridCell current = cell(row, column);
    std::optional<QString> asStored;
    const auto write = [&](const CellValue& value) {
        // asStored is captured by reference so that the subclass can report a cut name back to
        // commit.
        return writeCell(row - kFirstItemRow, column, value, asStored);
    };
    // The column title names the undo step; a column outside the grid gets an empty name, but its
    // cell is refused first.
    const char* title = column >= 0 && column < m_columns ? m_titles[column] : "";
    if (!CommitCell(m_image, title, current, text, write, *this, row)) return false;
    // Without a reported text the cell is read again, since the write may change what it shows.
    if (stored) *stored = asStored ? *asStored : cell(row, column).text;
    return true;
}

} // namespace vorlith
