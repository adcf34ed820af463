/*
 * Serves a flat Qt table from a row count and a cell callback. reset() replaces the count inside a
 * model reset, and every display request goes through dumpText, so no cell text is ever stored.
 */
#include "triage/LazyGrid.h"

namespace vorlith {

LazyGrid::LazyGrid(QStringList titles, Cell cell, QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)), m_cell(std::move(cell)) {}

void LazyGrid::reset(int rows) {
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int LazyGrid::rowCount(const QModelIndex& parent) const {
    // Any valid parent gets zero rows, which keeps the model a flat table with no children.
    return parent.isValid() ? 0 : m_rows;
}

int LazyGrid::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant LazyGrid::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    return dumpText(index.row(), index.column());
}

QVariant LazyGrid::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return m_titles.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString LazyGrid::dumpText(int row, int column) const {
    // Out-of-range cells give an empty string without calling the callback, for views and dump
    // callers alike.
    if (row < 0 || row >= m_rows || column < 0 || column >= m_titles.size()) return QString();
    return m_cell(row, column);
}

} // namespace vorlith
