/*
 * Widgets for two metadata pages. The streams dialog shows one grid and keeps the page model's
 * current row in step with the grid's cursor and selection. The tables dialog puts a tree, wrapped
 * with a row filter, above a grid in a vertical splitter. Moving the tree's current node calls the
 * page's select, and a right-click on a node opens that node's commands. Tree icons are drawn on
 * first use and then reused.
 */
#include "dotnet/DotNetDlgs.h"

#include "kit/ClippedTextTips.h"
#include "kit/CommandMenu.h"
#include "kit/DrawnIcon.h"
#include "kit/GridView.h"
#include "kit/RowFilter.h"
#include "kit/SplitterPane.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QResizeEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace vorlith {

// --- streams ---

CMDStreamsDlg::CMDStreamsDlg(std::unique_ptr<MDStreamsPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_grid = new CGridView(this);
    m_grid->setModel(m_page->model());
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setColumnWidths({-1, -1, 170});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    // A click, a key or a right-button release moves the current cell; a
    // right-button release selects its whole row like a click does.
    connect(m_grid, &CGridView::currentCellChanged, this, [this](int row, int) {
        // The model is only set when the row differs, so a repeated signal for the same row does
        // not reset it.
        if (row != m_page->model()->currentRow()) m_page->model()->setCurrentRow(row);
    });
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CMDStreamsDlg::selectionMoved);
}

void CMDStreamsDlg::selectionMoved() {
    const QModelIndexList selected = m_grid->selectionModel()->selectedIndexes();
    // An empty selection clears the model's current row to -1.
    if (selected.isEmpty()) {
        m_page->model()->setCurrentRow(-1);
        return;
    }
    // With whole-row selection, every selected index shares one row, so the first index gives it.
    const int row = selected.first().row();
    if (row != m_page->model()->currentRow()) m_page->model()->setCurrentRow(row);
}

// --- tables ---

namespace {

QIcon TreeIcon(int image) {
    // Each image number drawn once is cached here for the rest of the run; the image number must
    // lie in 0..2 to stay inside the array.
    static QIcon icons[3];
    if (icons[image].isNull())
        icons[image] = DrawnIcon([image](QPainter& p) {
            if (image == MetaImageRow) {
                p.setPen(QColor(64, 64, 160));
                p.setBrush(QColor(200, 210, 255));
                p.drawRect(2, 5, 11, 5);
            } else {
                // A small table: a header band and a grid, gold when selected.
                const QColor band =
                    image == MetaImageTableSelected ? QColor(230, 170, 40) : QColor(60, 110, 190);
                p.setPen(QColor(40, 40, 40));
                p.setBrush(Qt::white);
                p.drawRect(1, 2, 13, 11);
                p.fillRect(2, 3, 12, 3, band);
                p.drawLine(1, 9, 14, 9);
                p.drawLine(7, 6, 7, 13);
            }
        });
    return icons[image];
}

} // namespace

void MetaTreeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const bool selected = option->state & QStyle::State_Selected;
    // The role follows the selection state, so a selected table node can show its gold-band icon.
    const QVariant image = index.data(selected ? TreeSelectedImageRole : TreeImageRole);
    // Nodes that give no image for the role keep the plain item look, without an icon.
    if (!image.isValid()) return;
    option->icon = TreeIcon(image.toInt());
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(16, 16);
}

CMDTablesDlg::CMDTablesDlg(std::unique_ptr<MDTablesPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_tree = new QTreeView;
    m_tree->setModel(m_page->tree());
    m_tree->setItemDelegate(new MetaTreeDelegate(m_tree));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    // Every row has the same height, so the view never measures rows it does
    // not show.
    m_tree->setUniformRowHeights(true);
    m_tree->setDragEnabled(false);
    m_tree->setAcceptDrops(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ShowClippedTextTips(m_tree);
    m_grid = new CGridView;
    m_grid->setModel(m_page->grid());
    m_grid->setColumnWidths({100, -1, -1, -1, 120});
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_splitter = new SplitterPane(Qt::Vertical, RowFilterBox::Wrap(m_tree), m_grid, 3500, 50, 50, this);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { m_page->select(current); });
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &CMDTablesDlg::showContextMenu);
}

void CMDTablesDlg::showContextMenu(const QPoint& pos) {
    const QModelIndex under = m_tree->indexAt(pos);
    if (!under.isValid()) return;
    // The node under the cursor becomes current first, which also reaches the page's select, so
    // the menu's commands act on that node.
    m_tree->setCurrentIndex(under);
    // Only the last popup is kept; deleting the previous one before making the next keeps them
    // from piling up, and deleting null does nothing.
    delete m_menu;
    m_menu = PopupCommandMenu(this, m_page->treeCommands(under), m_tree->viewport()->mapToGlobal(pos));
}

void CMDTablesDlg::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    // The splitter is the only direct child to lay out and fills the whole dialog.
    m_splitter->setGeometry(rect());
    // The divider is set to 200 only on the first resize, so later resizes keep where the user
    // dragged it.
    if (!m_sized) {
        m_sized = true;
        m_splitter->setPosition(200);
    }
}

// Each maker builds its dialog around the given page through MakePageWidget.
std::unique_ptr<PageWidget> MakeCMDStreamsDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CMDStreamsDlg>(std::move(page), parent);
}

std::unique_ptr<PageWidget> MakeCMDTablesDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CMDTablesDlg>(std::move(page), parent);
}

} // namespace vorlith
