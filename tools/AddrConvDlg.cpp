/*
 * Shows an address converter page as a grid over the page's model, paired with a hex editor for
 * the page's hex data inside a SplitterPane. The splitter is refitted to the widget on every
 * resize, and its position is set once, on the first resize with a positive height.
 */
#include "tools/AddrConvDlg.h"

#include "kit/GridView.h"
#include "kit/SplitterPane.h"
#include "tools/HexEditorDlg.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace vorlith {

namespace {
// The hex editor's share of the page when it first opens.
constexpr int kHexEditorStartHeight = 300;
} // namespace

CAddrConvDlg::CAddrConvDlg(std::unique_ptr<AddressConverterPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_grid = new CGridView;
    m_grid->setModel(m_page->model());
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setColumnWidths(m_page->columnWidths());
    m_hex = new CHexEditorDlg(*m_page->hexEditor());
    m_splitter = new SplitterPane(Qt::Horizontal, m_grid, m_hex, 3500, 20, 20, this);
}

void CAddrConvDlg::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    m_splitter->setGeometry(rect());
    // A zero-height first resize is skipped so the position is not set negative; at height 800 it
    // becomes 800 - 300 = 500.
    if (m_firstSizing && height() > 0) {
        m_firstSizing = false;
        m_splitter->setPosition(height() - kHexEditorStartHeight);
    }
}

// Forwarded keys and wheel events always go to the hex editor, never to the grid.
void CAddrConvDlg::forwardKey(QKeyEvent* event) {
    m_hex->forwardKey(event);
}
void CAddrConvDlg::forwardWheel(QWheelEvent* event) {
    m_hex->forwardWheel(event);
}

std::unique_ptr<PageWidget> MakeCAddrConvDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CAddrConvDlg>(std::move(page), parent);
}

} // namespace vorlith
