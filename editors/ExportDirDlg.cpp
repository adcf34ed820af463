#include "editors/ExportDirDlg.h"

#include "app/SplitterPane.h"
#include "editors/FixedRowsGrid.h"
#include "editors/GridView.h"

#include <QItemSelectionModel>
#include <QResizeEvent>

namespace vorlith {

CExportDirDlg::CExportDirDlg(PeFile& pe, QWidget* parent)
    : PageWidget(parent), m_page(new ExportDirPage(pe)) {
    m_directory = new CGridView;
    m_directory->setModel(m_page->directoryGrid());
    m_directory->setColumnWidths(ExportDirPage::directoryColumnWidths());

    m_list = new CFixedRowsGrid(ExportFunctionModel::kFirstFunctionRow);
    m_list->setModel(m_page->functions());
    m_list->setColumnWidths(ExportDirPage::functionColumnWidths());
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_list, &CGridView::currentCellChanged, this, &CExportDirDlg::functionCellChanged);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_list->selectionModel()->hasSelection()) {
            m_row = m_column = -1;
            m_page->functions()->selectRow(-1);
        }
    });

    m_splitter = new SplitterPane(Qt::Horizontal, m_directory, m_list, 3500, 60, 60, this);
}

CExportDirDlg::~CExportDirDlg() {
    // The views go before the models they show.
    delete m_splitter;
}

void CExportDirDlg::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    m_splitter->setGeometry(rect());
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
    if (newRow && row >= 0) m_page->functions()->selectRow(row);
}

} // namespace vorlith
