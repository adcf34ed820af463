/*
 * Draws the 16-by-16 tree images and builds the Resource Directory widget. Each image is painted
 * on first request into a per-function cache, and ResourceTreeDelegate picks images through the
 * model's image roles. CResourceDirDlg shows the page's tree model beside its field grid; a new
 * current tree item makes the page build a new grid model, and the page's gridChanged signal makes
 * the widget load that model into its grid view.
 */
#include "resources/ResourceDirDlg.h"

#include "kit/ClippedTextTips.h"
#include "kit/DrawnIcon.h"
#include "kit/Format.h"
#include "kit/GridView.h"
#include "kit/SplitterPane.h"
#include "resources/ResourceViewerPage.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QResizeEvent>
#include <QTreeView>

namespace vorlith {

namespace {

// A folder is a body and tab in the fill colour with a darker outline; an open folder adds a
// lighter flap over the body.
void Folder(QPainter& g, bool open, QColor fill) {
    g.setPen(fill.darker(180));
    g.setBrush(fill);
    g.drawRect(1, 4, 13, 10);
    g.drawRect(1, 2, 5, 2);
    if (open) {
        g.setBrush(fill.lighter(130));
        g.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 14), QPoint(1, 14)}));
    }
}

// A sheet with a coloured band and a letter: the image of one kind of resource.
void Sheet(QPainter& g, QColor band, const QString& letter) {
    g.setPen(QColor(90, 90, 90));
    g.setBrush(Qt::white);
    g.drawRect(2, 1, 11, 14);
    g.fillRect(3, 2, 10, 4, band);
    QFont f = g.font();
    f.setPixelSize(8);
    f.setBold(true);
    g.setFont(f);
    g.setPen(band.darker(150));
    g.drawText(QRect(2, 6, 12, 9), Qt::AlignCenter, letter);
}

// Returns the cached icon, drawing it on first use; an image outside 0..count-1 gives a null icon
// and touches no cache slot.
QIcon Cached(QIcon* cache, int count, int image, void (*draw)(QPainter&, int)) {
    if (image < 0 || image >= count) return QIcon();
    // draw is a plain function pointer, so only lambdas without captures can be passed.
    if (cache[image].isNull()) cache[image] = DrawnIcon([draw, image](QPainter& g) { draw(g, image); });
    return cache[image];
}

} // namespace

QIcon ResourceDirIcon(int image) {
    // Three slots, one per ResourceDirTreeModel::Image value.
    static QIcon cache[3];
    return Cached(cache, 3, image, [](QPainter& g, int i) {
        // The structure image is a blue sheet without a letter; the two folder images share one
        // colour and differ only by the flap.
        if (i == ResourceDirTreeModel::ImageStructure)
            Sheet(g, QColor(60, 110, 190), QString());
        else
            Folder(g, i == ResourceDirTreeModel::ImageFolderOpen, QColor(240, 200, 80));
    });
}

QIcon ViewerIcon(int image) {
    static QIcon cache[kViewerImageCount];
    return Cached(cache, kViewerImageCount, image, [](QPainter& g, int i) {
        // Folder pairs differ by colour; lettered kinds use Sheet, while pictures, icons and
        // cursors get shapes of their own.
        switch (ViewerImage(i)) {
        case ViewerImage::Folder:
        case ViewerImage::FolderOpen:
            Folder(g, ViewerImage(i) == ViewerImage::FolderOpen, QColor(240, 200, 80));
            break;
        case ViewerImage::NetFolder:
        case ViewerImage::NetFolderOpen:
            Folder(g, ViewerImage(i) == ViewerImage::NetFolderOpen, QColor(150, 110, 210));
            break;
        case ViewerImage::Picture:
            g.setPen(QColor(70, 70, 70));
            g.setBrush(QColor(150, 200, 255));
            g.drawRect(1, 2, 13, 11);
            g.setBrush(QColor(60, 160, 60));
            g.drawPolygon(QPolygon({QPoint(2, 12), QPoint(6, 6), QPoint(10, 12)}));
            g.setBrush(QColor(255, 220, 0));
            g.drawEllipse(9, 4, 3, 3);
            break;
        case ViewerImage::Icon:
            g.setPen(QColor(70, 70, 70));
            g.setBrush(QColor(230, 90, 60));
            g.drawRect(3, 3, 9, 9);
            g.setBrush(QColor(255, 230, 120));
            g.drawRect(6, 6, 3, 3);
            break;
        case ViewerImage::Cursor:
            g.setPen(Qt::black);
            g.setBrush(Qt::white);
            g.drawPolygon(QPolygon({QPoint(4, 1), QPoint(4, 13), QPoint(7, 10), QPoint(10, 15),
                                    QPoint(12, 14), QPoint(9, 9), QPoint(13, 9)}));
            break;
        case ViewerImage::Menu:
            Sheet(g, QColor(80, 140, 200), QStringLiteral("M"));
            break;
        case ViewerImage::Dialog:
            Sheet(g, QColor(60, 90, 170), QStringLiteral("D"));
            break;
        case ViewerImage::StringTable:
            Sheet(g, QColor(120, 120, 120), QStringLiteral("S"));
            break;
        case ViewerImage::Accelerator:
            Sheet(g, QColor(200, 120, 40), QStringLiteral("A"));
            break;
        case ViewerImage::Version:
            Sheet(g, QColor(60, 150, 90), QStringLiteral("V"));
            break;
        case ViewerImage::ConfigurationFile:
            Sheet(g, QColor(170, 60, 120), QStringLiteral("X"));
            break;
        }
    });
}

ResourceTreeDelegate::ResourceTreeDelegate(std::function<QIcon(int)> icon, QObject* parent)
    : QStyledItemDelegate(parent), m_icon(std::move(icon)) {}

void ResourceTreeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ShownText(option->text); // names from the file
    const bool selected = option->state & QStyle::State_Selected;
    // A selected item asks for its selected image, so a directory shows the open folder only while
    // selected.
    const QVariant image = index.data(selected ? ResourceSelectedImageRole : ResourceImageRole);
    // Without a value for the image role the item keeps the default decoration.
    if (!image.isValid()) return;
    option->icon = m_icon(image.toInt());
    option->features |= QStyleOptionViewItem::HasDecoration;
    // Fixes the decoration at the images' 16 by 16 size.
    option->decorationSize = QSize(16, 16);
}

CResourceDirDlg::CResourceDirDlg(std::unique_ptr<ResourceDirPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_tree = new QTreeView;
    m_tree->setModel(m_page->tree());
    // The delegate is parented to the tree, which frees it.
    m_tree->setItemDelegate(new ResourceTreeDelegate(ResourceDirIcon, m_tree));
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setDragEnabled(false);
    ShowClippedTextTips(m_tree);
    // Only the root is expanded at start, and only when the page allows it.
    if (m_page->expandedAtStart(0)) m_tree->expand(m_page->tree()->indexOf(0));
    m_grid = new CGridView;
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    // Loads the page's first grid, the empty one for no selection.
    takeGrid();
    m_splitter = new SplitterPane(Qt::Horizontal, m_tree, m_grid, 3500, 50, 50, this);
    // The page emits gridChanged before deleting the old model later, so the view switches to the
    // new model first.
    connect(m_page, &ResourceDirPage::gridChanged, this, &CResourceDirDlg::takeGrid);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { m_page->select(current); });
}

void CResourceDirDlg::takeGrid() {
    m_grid->setModel(m_page->grid());
    m_grid->setColumnWidths(m_page->gridColumnWidths());
}

void CResourceDirDlg::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    // The splitter is a child laid out by hand to fill the widget.
    m_splitter->setGeometry(rect());
    // The first resize with a real height sets the divider to half the height; later resizes leave
    // it where it is.
    if (m_firstSizing && height() > 0) {
        m_firstSizing = false;
        m_splitter->setPosition(height() / 2);
    }
}

std::unique_ptr<PageWidget> MakeCResourceDirDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CResourceDirDlg>(std::move(page), parent);
}

} // namespace vorlith
