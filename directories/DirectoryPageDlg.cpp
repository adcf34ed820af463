/*
 * Shows a DirectoryPage as a widget: one view per grid the page returns, with list grids getting
 * frozen header rows and a filter box. Moving the current row of the first list grid selects that
 * item on the page, and the page then refills its second grid. Two or more grids share a splitter,
 * and a single grid fills a plain layout. A right-button release on the first view opens the
 * page's context commands.
 */
#include "directories/DirectoryPageDlg.h"

#include "kit/CommandMenu.h"
#include "kit/FixedRowsGrid.h"
#include "kit/GridView.h"
#include "kit/RowFilter.h"
#include "kit/SplitterPane.h"

#include <QCursor>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace vorlith {

CDirectoryPageDlg::CDirectoryPageDlg(std::unique_ptr<DirectoryPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    const QList<QAbstractItemModel*> models = m_page->grids();
    for (int i = 0; i < models.size(); ++i) {
        auto* list = qobject_cast<ListGridModel*>(models[i]);
        // A list grid's first kFirstItemRow rows are its offsets and types rows, so the view keeps
        // them frozen above the item rows.
        CGridView* view = list ? new CFixedRowsGrid(ListGridModel::kFirstItemRow) : new CGridView;
        view->setModel(models[i]);
        view->setColumnWidths(m_page->columnWidths(i));
        if (list) {
            view->setSelectionBehavior(QAbstractItemView::SelectRows);
            view->setSelectionMode(QAbstractItemView::SingleSelection);
            // The first grid's item is the page's; another grid's only moves its offsets row.
            connect(view, &CGridView::currentCellChanged, this, [this, list, i](int row, int) {
                // The frozen header rows hold no item, so a click there selects nothing.
                if (row < ListGridModel::kFirstItemRow) return;
                const int item = row - ListGridModel::kFirstItemRow;
                // Item k sits kFirstItemRow rows down. Only the first grid's row reaches the page,
                // and only when it changes, so a click on the same row does not refill the second
                // grid.
                if (i > 0) {
                    list->setSelectedItem(item);
                } else if (item != m_page->selectedItem()) {
                    m_page->selectItem(item);
                }
            });
        }
        m_views << view;
        m_panes << (list ? RowFilterBox::Wrap(view, ListGridModel::kFirstItemRow)
                         : static_cast<QWidget*>(view));
    }
    if (!m_views.isEmpty())
        connect(m_views[0], &CGridView::rightButtonReleased, this, [this] { rightButtonReleased(); });
    if (m_views.size() >= 2) {
        // Only the first two panes go into the splitter. Its first divider position is set later,
        // in resizeEvent.
        m_splitter = new SplitterPane(Qt::Horizontal, m_panes[0], m_panes[1], 3500, 60, 60, this);
    } else if (!m_views.isEmpty()) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_panes[0]);
    }
}

CDirectoryPageDlg::~CDirectoryPageDlg() {
    delete m_menu;
}

void CDirectoryPageDlg::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    if (!m_splitter) return;
    m_splitter->setGeometry(rect());
    // Only the first resize with a real height puts the divider halfway. Later resizes just refit
    // the splitter to the widget.
    if (m_firstSizing && height() > 0) {
        m_firstSizing = false;
        m_splitter->setPosition(height() / 2);
    }
}

void CDirectoryPageDlg::rightButtonReleased() {
    // The earlier menu is deleted first, so at most one popup exists. The QPointer reads null if
    // that menu was already destroyed.
    delete m_menu;
    m_menu = PopupCommandMenu(this, m_page->contextCommands(), QCursor::pos());
}

std::unique_ptr<PageWidget> MakeCDirectoryPageDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CDirectoryPageDlg>(std::move(page), parent);
}

} // namespace vorlith
