/*
 * Builds the export directory widget: a grid of the directory's fields and a grid of exported
 * functions with fixed rows on top, joined by a splitter that always fills the widget. The page's
 * function model learns which function row is selected, so it can fill its offsets row. Losing the
 * selection resets both the remembered cell and the model's selection to none.
 */
#include "editors/ExportDirDlg.h"

#include "kit/FixedRowsGrid.h"
#include "kit/GridView.h"
#include "kit/RowFilter.h"
#include "kit/SplitterPane.h"

#include <QItemSelectionModel>
#include <QResizeEvent>

namespace vorlith {

CExportDirDlg::CExportDirDlg(std::unique_ptr<ExportDirPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_directory = new CGridView;
    m_directory->setModel(m_page->directoryGrid());
    m_directory->setColumnWidths(ExportDirPage::directoryColumnWidths());

    m_list = new CFixedRowsGrid(ExportFunctionModel::kFirstFunctionRow);
    m_list->setModel(m_page->functions());
    m_list->setColumnWidths(ExportDirPage::functionColumnWidths());
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_list, &CGridView::currentCellChanged, this, &CExportDirDlg::functionCellChanged);
    // Clearing the selection passes -1, which the model takes as no row and answers by emptying
    // its offsets row.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_list->selectionModel()->hasSelection()) {
            m_row = m_column = -1;
            m_page->functions()->selectRow(-1);
        }
    });

    m_splitter = new SplitterPane(Qt::Horizontal, m_directory,
                                  RowFilterBox::Wrap(m_list, ExportFunctionModel::kFirstFunctionRow), 3500,
                                  60, 60, this);
}

void CExportDirDlg::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    m_splitter->setGeometry(rect());
    // Runs only once the widget has a real height, so a first resize at zero height does not put
    // the divider at 0.
    if (m_firstSizing && height() > 0) {
        m_firstSizing = false;
        m_splitter->setPosition(height() / 2);
    }
}

void CExportDirDlg::functionCellChanged(int row, int column) {
    // A new row fills the offsets row; a new column in the same row changes nothing.
    const bool newRow = row != m_row;
    m_row = row;
    m_column = column;
    // A negative row means no current cell; the offsets row then keeps what it shows.
    if (newRow && row >= 0) m_page->functions()->selectRow(row);
}

std::unique_ptr<PageWidget> MakeCExportDirDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CExportDirDlg>(std::move(page), parent);
}

} // namespace vorlith
