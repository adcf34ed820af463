/*
 * Shows an ImportDirPage as two grids sharing the widget's height in a splitter: the import
 * descriptors, and the entries of the descriptor picked in them. The widget remembers the last row
 * it passed on from each grid and forwards only changes to the page, which refills the thunk model
 * for a new descriptor row. An emptied selection sends -1 instead. A right click on the descriptor
 * grid opens the page's context commands, and when a command is done both selections are dropped
 * because the grids were refilled.
 */
#include "imports/ImportDirDlg.h"

#include "kit/CommandMenu.h"
#include "kit/FixedRowsGrid.h"
#include "kit/RowFilter.h"
#include "kit/SplitterPane.h"

#include <QCursor>
#include <QItemSelectionModel>
#include <QMenu>
#include <QResizeEvent>

namespace vorlith {

namespace {

// Whole rows are selected, one at a time, so a current cell always stands for one descriptor or
// one entry; fixedRows is the number of rows before the first item.
CFixedRowsGrid* MakeList(QAbstractItemModel* model, int fixedRows) {
    auto* grid = new CFixedRowsGrid(fixedRows);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    return grid;
}

} // namespace

CImportDirDlg::CImportDirDlg(std::unique_ptr<ImportDirPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_descriptors = MakeList(m_page->descriptors(), ImportDescriptorModel::kFirstDescriptorRow);
    m_descriptors->setColumnWidths(m_page->descriptorColumnWidths());
    m_thunks = MakeList(m_page->thunks(), ThunkModel::kFirstEntryRow);
    m_thunks->setColumnWidths(m_page->thunkColumnWidths());

    connect(m_descriptors, &CGridView::currentCellChanged, this,
            [this](int row, int) { descriptorCellChanged(row); });
    connect(m_thunks, &CGridView::currentCellChanged, this, [this](int row, int) { thunkCellChanged(row); });
    // Once the selection is empty (for example after clearSelection in commandDone), both
    // remembered rows are forgotten and the page is told -1, which empties the thunk grid.
    connect(m_descriptors->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_descriptors->selectionModel()->hasSelection()) return;
        m_descriptorRow = m_thunkRow = -1;
        m_page->selectDescriptorRow(-1);
    });
    connect(m_thunks->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_thunks->selectionModel()->hasSelection()) return;
        m_thunkRow = -1;
        m_page->selectThunkRow(-1);
    });
    connect(m_descriptors, &CGridView::rightButtonReleased, this,
            &CImportDirDlg::descriptorRightButtonReleased);

    m_splitter = new SplitterPane(
        Qt::Horizontal, RowFilterBox::Wrap(m_descriptors, ImportDescriptorModel::kFirstDescriptorRow),
        RowFilterBox::Wrap(m_thunks, ThunkModel::kFirstEntryRow), 3500, 60, 60, this);
}

// m_menu is a QPointer, so a menu Qt has already destroyed reads as null here and the delete does
// nothing.
CImportDirDlg::~CImportDirDlg() {
    delete m_menu;
}

void CImportDirDlg::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    m_splitter->setGeometry(rect());
    // Only the first resize with a real height sets the divider, at half the height; later resizes
    // only refit the splitter to the widget.
    if (m_firstSizing && height() > 0) {
        m_firstSizing = false;
        m_splitter->setPosition(height() / 2);
    }
}

// Repeated signals for the same row are skipped. A new descriptor row forgets the thunk row, since
// the page refills the thunk grid for it. A row of -1 is only remembered here.
void CImportDirDlg::descriptorCellChanged(int row) {
    if (row == m_descriptorRow) return;
    m_descriptorRow = row;
    m_thunkRow = -1;
    if (row >= 0) m_page->selectDescriptorRow(row);
}

void CImportDirDlg::thunkCellChanged(int row) {
    if (row == m_thunkRow) return;
    m_thunkRow = row;
    if (row >= 0) m_page->selectThunkRow(row);
}

void CImportDirDlg::descriptorRightButtonReleased(QPoint) {
    // The grid has made the clicked cell current already; the menu is only
    // for a descriptor row.
    delete m_menu;
    // An earlier menu still open is deleted first, so only one is alive; commandDone runs after a
    // chosen command has finished.
    m_menu = PopupCommandMenu(this, m_page->contextCommands(), QCursor::pos(), {}, [this] { commandDone(); });
}

void CImportDirDlg::commandDone() {
    // Forgetting the rows first lets the next click on the same row reach the page again; clearing
    // the selection also fires the selectionChanged handler, which empties the thunk grid.
    m_descriptorRow = m_thunkRow = -1;
    m_descriptors->clearSelection();
    m_descriptors->setCurrentIndex(QModelIndex());
}

std::unique_ptr<PageWidget> MakeCImportDirDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CImportDirDlg>(std::move(page), parent);
}

} // namespace vorlith
