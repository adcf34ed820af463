#include "kit/GridView.h"

#include "kit/Format.h"
#include "kit/ClippedTextTips.h"
#include "kit/Page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace vorlith {

bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Base).lightness() < 128;
}
// On a dark base the light cells would hide the light text: darker shades
// keep both marks apart from the base and from each other.
QColor GreyCellColor(const QPalette& palette) {
    return IsDarkPalette(palette) ? QColor(88, 88, 88) : QColor(215, 215, 215);
}
QColor CyanCellColor(const QPalette& palette) {
    return IsDarkPalette(palette) ? QColor(0, 105, 115) : QColor(128, 255, 255);
}

void CGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const CellMark mark = CellMark(index.data(CellMarkRole).toInt());
    if (mark == CellMark::Grey || mark == CellMark::Cyan)
        painter->fillRect(option.rect, mark == CellMark::Grey ? GreyCellColor(option.palette)
                                                              : CyanCellColor(option.palette));
    QStyledItemDelegate::paint(painter, option, index);
}

QString CGridDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    return ShownText(QStyledItemDelegate::displayText(value, locale));
}

void CGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit) return QStyledItemDelegate::setModelData(editor, model, index);
    // Only a changed text reaches the page. A refused one writes nothing and
    // the view shows the model's text again, which is the old one.
    if (edit->text() == index.data(Qt::EditRole).toString()) return;
    model->setData(index, edit->text(), Qt::EditRole);
}

CGridView::CGridView(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new CGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setStretchLastSection(false);
    setWordWrap(false);
    ShowClippedTextTips(this);
}

void CGridView::setModel(QAbstractItemModel* model) {
    disconnect(m_resetConnection);
    for (const QMetaObject::Connection& c : std::as_const(m_fitConnections))
        disconnect(c);
    m_fitConnections.clear();
    QTableView::setModel(model);
    if (model) {
        // A model that fills itself anew (a layout change) leaves no current
        // cell behind that could stand for another field.
        m_resetConnection = connect(model, &QAbstractItemModel::modelReset, this, [this] {
            fitColumns(false);
            emit currentCellChanged(-1, -1);
        });
        m_fitConnections << connect(model, &QAbstractItemModel::dataChanged, this, &CGridView::fitColumnsSoon)
                         << connect(model, &QAbstractItemModel::rowsInserted, this,
                                    &CGridView::fitColumnsSoon)
                         << connect(model, &QAbstractItemModel::columnsInserted, this,
                                    &CGridView::fitColumnsSoon);
        fitColumns(false);
    }
}

void CGridView::setColumnWidths(const QVector<int>& widths) {
    m_widths = widths;
    fitColumns(false);
}

void CGridView::fitColumns(bool growOnly) {
    m_fitPending = false;
    if (!model()) return;
    QHeaderView* header = horizontalHeader();
    // sizeHintForColumn measures the rows in view, or the first rows of a
    // view not shown yet, at most the header's precision (1000 rows): the
    // cost does not grow with the model.
    for (int c = 0; c < model()->columnCount(); ++c) {
        const int least =
            c < m_widths.size() && m_widths[c] >= 0 ? m_widths[c] : header->defaultSectionSize();
        const int needed =
            std::min(std::max(sizeHintForColumn(c), header->sectionSizeHint(c)), kMaxFittedWidth);
        int width = std::max(least, needed);
        if (growOnly) width = std::max(width, columnWidth(c));
        if (width != columnWidth(c)) setColumnWidth(c, width);
    }
}

void CGridView::fitColumnsSoon() {
    // A burst of changes (a page filled row by row) measures once.
    if (m_fitPending) return;
    m_fitPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_fitPending) fitColumns(true);
        },
        Qt::QueuedConnection);
}

int CGridView::currentRow() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

int CGridView::currentColumn() const {
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

void CGridView::setCurrentCell(int row, int column) {
    if (!model()) return;
    setCurrentIndex(model()->index(row, column));
}

bool CGridView::copyCurrentCell() {
    const QModelIndex index = currentIndex();
    if (!index.isValid()) return false;
    QGuiApplication::clipboard()->setText(index.data(Qt::DisplayRole).toString());
    return true;
}

void CGridView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier)) {
        emit openValueDialog();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy) && state() != QAbstractItemView::EditingState) {
        copyCurrentCell();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
    // Characters that started no edit belong to the page.
    if (!event->text().isEmpty() && state() != QAbstractItemView::EditingState &&
        event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab)
        event->ignore();
}

void CGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The right button moves the current cell too, so that a page's
        // context menu acts on the clicked cell.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) setCurrentIndex(index);
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void CGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const QPoint pos = event->position().toPoint();
        const QModelIndex index = indexAt(pos);
        if (index.isValid() && index != currentIndex()) setCurrentIndex(index);
        emit rightButtonReleased(pos);
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void CGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (current.isValid()) emit currentCellChanged(current.row(), current.column());
}

} // namespace vorlith
