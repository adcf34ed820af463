/*
 * Implements the widget-free table model, the conversion of models to printed grids, and the
 * row-budgeted dump sink. A page's dumpTo feeds each grid model to a DumpSink. model() reads the
 * titles and rows, straight from DumpTextSource when the model offers it. beginGrid, addRow and
 * endGrid spend the sink's budget, count the rows left out once it is spent, and pass escaped
 * cells to the subclass's gridBegun, row and gridEnded. Page::dump collects everything whole
 * through a GridCollector.
 */
#include "kit/Page.h"

#include "kit/Format.h"

#include <QFile>
#include <QFileInfo>

namespace vorlith {

TextTableModel::TextTableModel(QStringList titles, QList<QStringList> rows, QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)), m_rows(std::move(rows)) {}

void TextTableModel::setRows(QList<QStringList> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int TextTableModel::rowCount(const QModelIndex& parent) const {
    // As a flat table, only the invisible root has rows and columns; any valid parent has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TextTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    // QList::value gives an empty string for an out-of-range row or column, so a stale index
    // yields an empty cell rather than a crash.
    return m_rows.value(index.row()).value(index.column());
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return m_titles.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

GridText GridFromModel(const QAbstractItemModel& model) {
    GridText grid;
    const int columns = model.columnCount();
    QStringList titles;
    for (int c = 0; c < columns; ++c)
        titles << model.headerData(c, Qt::Horizontal).toString();
    grid << titles;
    const int rows = model.rowCount();
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << ShownText(model.data(model.index(r, c)).toString());
        grid << row;
    }
    return grid;
}

QString ReasonText(const Status& status) {
    // Reasons may hold a path and the system's message, both in the local
    // 8-bit encoding.
    return QString::fromLocal8Bit(status.message().c_str());
}

bool Report(const Status& status, QString* why) {
    if (!status && why) *why = ReasonText(status);
    return status.ok();
}

bool SaveImageRange(const PeFile& pe, const QString& path, Pos p, uint64_t n, QString* why) {
    const QFileInfo info(path);
    // A link that resolves is written through to its target; a dangling link, for which exists()
    // is false, is written as the path given.
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    return Report(pe.WriteToFile(QFile::encodeName(target).toStdString(), p, n), why);
}

bool Page::setField(const QString&, const QString&, QString* why) {
    if (why) *why = QStringLiteral("this page has no editable fields");
    return false;
}

void Page::listFields(const FieldVisitor&) {}

void Page::dumpTo(DumpSink& sink) {
    for (QAbstractItemModel* m : grids())
        sink.model(*m);
}

QList<GridText> Page::dump() {
    GridCollector all;
    // GridCollector is built with the default kNoBudget, so dump() takes every row.
    dumpTo(all);
    return all.grids;
}

void DumpSink::beginGrid(const QStringList& titles) {
    // The titles row is passed through addRow and spends the budget like any row. A grid begun
    // with the budget spent counts one left-out row for its titles, and each later addRow counts
    // one more.
    m_open = wantsRows();
    if (!m_open) {
        leaveOut(1);
        return;
    }
    gridBegun();
    addRow(titles);
}

void DumpSink::addRow(const QStringList& cells) {
    if (!m_open || !wantsRows()) {
        leaveOut(1);
        return;
    }
    // wantsRows() held just above, so m_left is at least 1 and the decrement cannot wrap.
    --m_left;
    // Cells as the views show them (CGridDelegate): names from the file with
    // their control characters escaped. Nearly every row has none to escape
    // and goes on as it is.
    qsizetype k = 0;
    // Finds the first cell that needs escaping; cells before k need nothing, so the copy is
    // rewritten from k on only.
    while (k < cells.size() && IsShownAsIs(cells[k]))
        ++k;
    if (k == cells.size()) {
        row(cells);
        return;
    }
    QStringList escaped = cells;
    for (; k < cells.size(); ++k)
        escaped[k] = ShownText(cells[k]);
    row(escaped);
}

void DumpSink::endGrid() {
    // gridEnded is called only for a grid whose gridBegun ran; clearing m_open makes a stray
    // addRow afterwards count as left out.
    if (m_open) gridEnded();
    m_open = false;
}

void DumpSink::model(const QAbstractItemModel& model) {
    const int columns = model.columnCount();
    const int rows = model.rowCount();
    if (!wantsRows()) {
        // With the budget spent, the whole grid counts as rows + 1 left out, the extra one for its
        // titles; no header or cell is read.
        leaveOut(quint64(rows) + 1);
        return;
    }
    QStringList cells;
    for (int c = 0; c < columns; ++c)
        cells << model.headerData(c, Qt::Horizontal).toString();
    beginGrid(cells);
    const auto* direct = dynamic_cast<const DumpTextSource*>(&model);
    cells.resize(columns);
    int r = 0;
    // Stops as soon as the budget runs out mid-grid. For example, 10 rows with 4 left: the titles
    // take 1, rows 0 to 2 take 3, the loop stops at r = 3, and 7 rows are counted left out.
    for (; r < rows && wantsRows(); ++r) {
        for (int c = 0; c < columns; ++c)
            cells[c] = direct ? direct->dumpText(r, c) : model.data(model.index(r, c)).toString();
        addRow(cells);
    }
    leaveOut(quint64(rows - r));
    endGrid();
}

void DumpSink::grid(const GridText& grid) {
    // An empty grid has no titles row, so nothing is begun or counted.
    if (grid.isEmpty()) return;
    beginGrid(grid.first());
    for (qsizetype r = 1; r < grid.size(); ++r)
        addRow(grid[r]);
    endGrid();
}

QString Page::LeftOutOfTreeText(const QString& caption) {
    return QStringLiteral(
               "Not made in a dump of the whole tree (it reads every byte of the file): dump --node "
               "\"%1\" prints it.")
        .arg(caption);
}

} // namespace vorlith
