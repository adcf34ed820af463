#include "resources/ResourceViewerDlg.h"

#include "kit/CommandMenu.h"
#include "kit/SplitterPane.h"
#include "resources/ResourceDirDlg.h"
#include "tools/HexEditorDlg.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTreeView>

namespace vorlith {

namespace {

uint32_t FileU32(const QByteArray& b, qsizetype at) {
    if (at < 0 || at + 4 > b.size()) return 0;
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

QImage DecodePreview(const Preview& preview) {
    if (preview.file.isEmpty()) return QImage();
    switch (preview.kind) {
    case PreviewKind::Bitmap:
    case PreviewKind::DecodedImage:
        return QImage::fromData(preview.file);
    case PreviewKind::Icon:
    case PreviewKind::Cursor: {
        QImage image = QImage::fromData(preview.file, "ICO");
        if (!image.isNull()) return image;
        // An image that the icon decoder does not take, PNG data for one:
        // the first image's bytes on their own.
        const uint32_t size = FileU32(preview.file, 14), offset = FileU32(preview.file, 18);
        if (offset > uint32_t(preview.file.size()) || size > uint32_t(preview.file.size()) - offset)
            return QImage();
        return QImage::fromData(preview.file.mid(offset, size));
    }
    default:
        return QImage();
    }
}

// --- preview pane ---

CResViewChildDlg::CResViewChildDlg(ResourceViewerPage& page, QWidget* parent)
    : QWidget(parent), m_page(page) {
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->hide();
    m_hex = new CHexEditorDlg(*m_page.hexEditor(), this);
    m_hex->hide();
    setAutoFillBackground(true);
}

void CResViewChildDlg::showPreview(const Preview& preview) {
    m_text->hide();
    m_text->clear();
    m_page.showInHexEditor(Preview{});
    m_hex->hide();
    m_picture = QImage();
    m_kind = PreviewKind::None;
    switch (preview.kind) {
    case PreviewKind::Text:
        m_text->setPlainText(m_page.previewText(preview));
        m_text->show();
        m_kind = preview.kind;
        break;
    case PreviewKind::Hex:
        m_page.showInHexEditor(preview);
        m_hex->refresh();
        m_hex->show();
        m_kind = preview.kind;
        break;
    case PreviewKind::None:
        break;
    default:
        m_picture = DecodePreview(preview);
        if (!m_picture.isNull()) m_kind = preview.kind;
        break;
    }
    update();
}

QPoint CResViewChildDlg::pictureOrigin() const {
    return ResourceViewerPage::pictureOrigin(size(), m_picture.size());
}

void CResViewChildDlg::paintEvent(QPaintEvent*) {
    if (m_picture.isNull()) return;
    QPainter p(this);
    p.drawImage(pictureOrigin(), m_picture);
}

void CResViewChildDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_text->setGeometry(rect());
    m_hex->setGeometry(rect());
}

// --- page ---

CResourceViewerDlg::CResourceViewerDlg(std::unique_ptr<ResourceViewerPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_pane = new CResViewChildDlg(*m_page);
    m_tree = new QTreeView;
    m_tree->setModel(m_page->tree());
    m_tree->setItemDelegate(new ResourceTreeDelegate(ViewerIcon, m_tree));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setDragEnabled(false);
    m_tree->setAcceptDrops(false);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_splitter = new SplitterPane(Qt::Vertical, m_tree, m_pane, 3500, 50, 50, this);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CResourceViewerDlg::selectionMoved);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &CResourceViewerDlg::showContextMenu);
    connect(m_page, &ResourceViewerPage::expandRequested, this, &CResourceViewerDlg::setTopLevelExpanded);
}

CResourceViewerDlg::~CResourceViewerDlg() {
    delete m_menu;
}

int CResourceViewerDlg::selectedNode() const {
    return m_page->tree()->nodeOf(m_tree->currentIndex());
}

void CResourceViewerDlg::selectionMoved(const QModelIndex& current) {
    // A selection change that arrives while one is being shown is ignored.
    if (m_previewing) return;
    m_previewing = true;
    m_pane->showPreview(m_page->preview(m_page->tree()->nodeOf(current)));
    m_previewing = false;
}

void CResourceViewerDlg::showContextMenu(const QPoint& pos) {
    const QModelIndex under = m_tree->indexAt(pos);
    if (under.isValid()) m_tree->setCurrentIndex(under);
    delete m_menu;
    m_menu =
        PopupCommandMenu(this, m_page->contextCommands(selectedNode()), m_tree->viewport()->mapToGlobal(pos));
}

bool CResourceViewerDlg::runCommand(const QString& caption) {
    for (const PageCommand& c : m_page->contextCommands(selectedNode()))
        if (c.caption == caption && c.isEnabled()) return RunCommandFromWidget(this, c);
    return false;
}

void CResourceViewerDlg::setTopLevelExpanded(bool expanded) {
    ResourceViewerTreeModel* model = m_page->tree();
    // The first visible node, then every top-level node.
    const QModelIndex first = m_tree->indexAt(QPoint(1, 1));
    if (first.isValid()) m_tree->setExpanded(first, expanded);
    for (int r = 0; r < model->rowCount(); ++r)
        m_tree->setExpanded(model->index(r, 0), expanded);
    if (model->rowCount() > 0) m_tree->scrollTo(model->index(0, 0));
}

void CResourceViewerDlg::expandAll() {
    setTopLevelExpanded(true);
}

void CResourceViewerDlg::collapseAll() {
    setTopLevelExpanded(false);
}

void CResourceViewerDlg::forwardKey(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        m_pane->hexEditor()->forwardKey(event);
        return;
    default:
        if (!event->text().isEmpty()) m_pane->hexEditor()->forwardKey(event);
    }
}

void CResourceViewerDlg::forwardWheel(QWheelEvent* event) {
    m_pane->hexEditor()->forwardWheel(event);
}

void CResourceViewerDlg::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    m_splitter->setGeometry(rect());
    if (m_firstSizing && width() > 0) {
        m_firstSizing = false;
        m_splitter->setPosition(150);
    }
}

std::unique_ptr<PageWidget> MakeCResourceViewerDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CResourceViewerDlg>(std::move(page), parent);
}

} // namespace vorlith
