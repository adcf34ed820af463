/*
 * Lays a second, non-interactive grid view over the top of the main view to show the column titles
 * and first rows while the rest scroll. Column widths are mirrored both ways and the horizontal
 * scroll position one way. placeFixedView sizes the overlay after every resize, geometry update,
 * model change and reset.
 */
#include "kit/FixedRowsGrid.h"

#include <QHeaderView>
#include <QScrollBar>

namespace vorlith {

CFixedRowsGrid::CFixedRowsGrid(int fixedRows, QWidget* parent) : CGridView(parent), m_fixedRows(fixedRows) {
    // Scrolling by item keeps the vertical scroll bar value equal to the top row's index, which
    // scrollTo relies on.
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    m_fixed = new CGridView(this);
    m_fixed->setFocusPolicy(Qt::NoFocus);
    m_fixed->setEditTriggers(NoEditTriggers);
    m_fixed->setSelectionMode(NoSelection);
    m_fixed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixed->setFrameShape(QFrame::NoFrame);
    // Both views share their column widths and horizontal position.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) { m_fixed->setColumnWidth(column, size); });
    connect(m_fixed->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) {
                // The check stops the two resize handlers from echoing each other back and forth.
                if (columnWidth(column) != size) setColumnWidth(column, size);
            });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_fixed->horizontalScrollBar(),
            &QScrollBar::setValue);
    m_fixed->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

void CFixedRowsGrid::setModel(QAbstractItemModel* model) {
    CGridView::setModel(model);
    m_fixed->setModel(model);
    if (model) {
        // The overlay's columns start at default widths, so the main view's current widths are
        // copied over.
        for (int c = 0; c < model->columnCount(); ++c)
            m_fixed->setColumnWidth(c, columnWidth(c));
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            for (int c = 0; c < this->model()->columnCount(); ++c)
                m_fixed->setColumnWidth(c, columnWidth(c));
            placeFixedView();
        });
    }
    placeFixedView();
}

void CFixedRowsGrid::placeFixedView() {
    if (!m_fixed) return; // while the base class is built or torn down
    // For example, three fixed rows over a one-row model give one row, so the overlay is the
    // header height plus 20 pixels.
    const int rows = model() ? std::min(m_fixedRows, model()->rowCount()) : 0;
    const int height = horizontalHeader()->height() + rows * kGridRowHeight;
    m_fixed->setGeometry(frameWidth(), frameWidth(), viewport()->width(), height);
    m_fixed->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
    // Raised so it stays above the main view's viewport and scroll bars.
    m_fixed->raise();
}

void CFixedRowsGrid::resizeEvent(QResizeEvent* event) {
    CGridView::resizeEvent(event);
    placeFixedView();
}

void CFixedRowsGrid::updateGeometries() {
    CGridView::updateGeometries();
    placeFixedView();
}

void CFixedRowsGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // Rows scroll one at a time; row v + k is the k-th from the top. A row
    // that would end up under the fixed rows goes just below them instead.
    if (index.isValid() && index.row() >= m_fixedRows &&
        index.row() < verticalScrollBar()->value() + m_fixedRows)
        verticalScrollBar()->setValue(index.row() - m_fixedRows);
    CGridView::scrollTo(index, hint);
}

} // namespace vorlith
