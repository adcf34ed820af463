/*
 * Builds the Resource Viewer widgets: a tree of the page's resource nodes over a preview pane,
 * placed in a vertical SplitterPane. Moving the tree's current item records the node's path and
 * asks the page for a Preview. CResViewChildDlg turns that Preview into one of its child views: a
 * zoomable picture with an info line, read-only text, a decoded view, or the page's hex editor
 * with an optional reason line and strings grid. After an edit, the page's resourcesChanged
 * arrives queued and the recorded path is looked up in the rebuilt tree to select that node again.
 * Key and wheel events given to the page go to the pane's hex editor.
 */
#include "resources/ResourceViewerDlg.h"

#include "kit/AppInfo.h"
#include "kit/CommandMenu.h"
#include "kit/GridView.h"
#include "kit/Prompt.h"
#include "kit/SplitterPane.h"
#include "resources/DecodedViewWidget.h"
#include "resources/ResourceDirDlg.h"
#include "tools/HexEditorDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTreeView>

namespace vorlith {

namespace {

// Reads a little-endian 32-bit value at `at`. A negative position or one with fewer than four
// bytes left gives 0 instead of failing, so callers must allow for 0. For the bytes 01 02 00 00 it
// returns 0x201 = 513.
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
        // Cursor files are also handed to the ICO reader, so both kinds take this path first.
        QImage image = QImage::fromData(preview.file, "ICO");
        if (!image.isNull()) return image;
        // An image that the icon decoder does not take, PNG data for one:
        // the first image's bytes on their own.
        const uint32_t size = FileU32(preview.file, 14), offset = FileU32(preview.file, 18);
        // The 32-bit values at 14 and 18 are taken as the first image's size and offset. Offset is
        // tested first, so `size() - offset` cannot wrap, and no sum is formed that could
        // overflow. For a 100-byte file, offset 22 and size 90 fail because 90 > 78. A file too
        // short for either field reads 0 and 0, which passes the test, takes an empty slice and
        // decodes to a null image.
        if (offset > uint32_t(preview.file.size()) || size > uint32_t(preview.file.size()) - offset)
            return QImage();
        return QImage::fromData(preview.file.mid(offset, size));
    }
    default:
        return QImage();
    }
}

// --- preview pane ---

// The picture at its zoomed size, placed in the canvas as the page places
// it. An enlarged picture keeps its pixels square and sharp; only a picture
// shrunk to fit is smoothed.
class CPictureCanvas : public QWidget {
  public:
    explicit CPictureCanvas(QWidget* parent) : QWidget(parent) {}

    // Only the pointer is kept, so the image must outlive its use here; the pane passes its own
    // m_picture member. Because the minimum size is the shown size, the resizable scroll area
    // scrolls whenever the picture is larger than the viewport.
    void setPicture(const QImage* picture, QSize shown) {
        m_picture = picture;
        m_shown = shown;
        setMinimumSize(shown);
        update();
    }
    // Centres the shown size in the canvas; an axis larger than the canvas starts at 0.
    QPoint origin() const { return ResourceViewerPage::pictureOrigin(size(), m_shown); }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_picture || m_picture->isNull() || m_shown.isEmpty()) return;
        QPainter p(this);
        // For example, a 256x256 picture fitted to 128x128 is shrunk and drawn smoothed, while the
        // same picture at 200 % is drawn unsmoothed with hard pixel edges.
        const bool shrunk = m_shown.width() < m_picture->width() || m_shown.height() < m_picture->height();
        p.setRenderHint(QPainter::SmoothPixmapTransform, shrunk);
        p.drawImage(QRect(origin(), m_shown), *m_picture);
    }

  private:
    const QImage* m_picture = nullptr;
    QSize m_shown;
};

// Creates every child once, all hidden; showPreview decides which of them to show. The decoded
// view and the strings grid are made per preview instead.
CResViewChildDlg::CResViewChildDlg(ResourceViewerPage& page, QWidget* parent)
    : QWidget(parent), m_page(page) {
    m_zoomBar = new QWidget(this);
    auto* bar = new QHBoxLayout(m_zoomBar);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(new QLabel(QStringLiteral("Zoom:"), m_zoomBar));
    m_zoom = new QComboBox(m_zoomBar);
    for (PictureZoom z : kPictureZooms)
        m_zoom->addItem(PictureZoomText(z), int(z));
    m_zoom->setCurrentIndex(1); // 100 %
    // A new zoom choice re-fits the picture already shown, without asking the page again.
    connect(m_zoom, &QComboBox::currentIndexChanged, this, [this] { fitPicture(); });
    bar->addWidget(m_zoom);
    bar->addStretch();
    m_zoomBar->hide();
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget, the canvas grows to fill the viewport, so the picture stays centred
    // until its minimum size forces scrolling.
    m_scroll->setWidgetResizable(true);
    m_canvas = new CPictureCanvas(m_scroll);
    m_scroll->setWidget(m_canvas);
    m_scroll->hide();
    m_info = new QLabel(this);
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_info->hide();
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->hide();
    // The pane's hex editor wraps the page's own hex editor object, so the data set by the page's
    // showInHexEditor is what it shows.
    m_hex = new CHexEditorDlg(*m_page.hexEditor(), this);
    m_hex->hide();
    m_reason = new QLabel(this);
    m_reason->setWordWrap(true);
    m_reason->hide();
    setAutoFillBackground(true);
}

void CResViewChildDlg::clearDecoded() {
    // Later, not now: a decoded view's grid may be committing the edit that
    // made this preview go.
    if (m_decoded) {
        m_decoded->hide();
        m_decoded->deleteLater();
    }
    // The pointers are cleared at once, even though deletion waits, so that layoutChildren and the
    // getters no longer reach the doomed widgets.
    m_decoded = nullptr;
    if (m_strings) {
        m_strings->hide();
        m_strings->deleteLater();
    }
    m_strings = nullptr;
}

// Gives every child its geometry, whether it is shown or not. Text and a decoded view fill the
// pane. The reason line and strings grid sit on top, with the hex editor below them. For pictures,
// the zoom bar goes at the top, the info line at the bottom, and the scroll area in between.
void CResViewChildDlg::layoutChildren() {
    m_text->setGeometry(rect());
    // The reason line counts, with a 4-pixel margin, only while it is visible; otherwise the hex
    // editor starts at the top.
    const int reason = m_reason->isVisible() ? m_reason->heightForWidth(width()) + 4 : 0;
    m_reason->setGeometry(4, 2, width() - 8, std::max(reason - 4, 0));
    // A set's strings take what their rows need, at most half the pane.
    int strings = 0;
    if (m_strings) {
        // The extra row is the grid's header. With 5 strings, 6 rows plus 4 pixels are asked for,
        // but never more than half the height left under the reason line.
        const int rows = m_strings->model()->rowCount() + 1;
        strings = std::min(rows * kGridRowHeight + 4, (height() - reason) / 2);
        m_strings->setGeometry(0, reason, width(), strings);
    }
    m_hex->setGeometry(rect().adjusted(0, reason + strings, 0, 0));
    if (m_decoded) m_decoded->setGeometry(rect());
    const int bar = m_zoomBar->sizeHint().height();
    const int info = m_info->sizeHint().height() + 4;
    m_zoomBar->setGeometry(0, 0, width(), bar);
    // The info line is never placed above the bottom of the zoom bar, even in a very short pane.
    m_info->setGeometry(0, std::max(height() - info, bar), width(), info);
    m_scroll->setGeometry(0, bar, width(), std::max(height() - bar - info, 0));
    // This runs last, because the room given to the picture depends on the scroll area's new size.
    fitPicture();
}

PictureZoom CResViewChildDlg::zoom() const {
    return PictureZoom(m_zoom->currentData().toInt());
}

void CResViewChildDlg::fitPicture() {
    // The viewport size without scroll bars is what the Fit zoom shrinks the picture into.
    m_shownSize = ZoomedPictureSize(m_picture.size(), m_scroll->maximumViewportSize(), zoom());
    m_canvas->setPicture(&m_picture, m_shownSize);
}

QRect CResViewChildDlg::pictureArea() const {
    const QWidget* viewport = m_scroll->viewport();
    // The viewport's rectangle, mapped into the pane's coordinates.
    return QRect(viewport->mapTo(this, QPoint(0, 0)), viewport->size());
}

// Everything from the previous preview is torn down first, so each call starts from an empty pane.
// m_kind becomes the preview's kind only when its view was actually shown.
void CResViewChildDlg::showPreview(const Preview& preview, int node) {
    m_node = node;
    m_text->hide();
    m_text->clear();
    // An empty Preview has kind None, so the shared hex editor is emptied to a zero-length range.
    m_page.showInHexEditor(Preview{});
    m_hex->hide();
    m_reason->hide();
    m_zoomBar->hide();
    m_scroll->hide();
    m_info->hide();
    clearDecoded();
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
        if (!preview.reason.isEmpty()) {
            m_reason->setText(QStringLiteral("Not decoded: %1").arg(preview.reason));
            m_reason->show();
        }
        // The grid is built anew for every preview and removed again by clearDecoded on the next
        // one.
        if (preview.strings) {
            m_strings = new CGridView(this);
            // The model is parented to the grid, so it goes with the grid.
            m_strings->setModel(new DecodedGridModel(*m_page.image(), *preview.strings, {}, {}, m_strings));
            m_strings->horizontalHeader()->setStretchLastSection(true);
            m_strings->show();
        }
        m_kind = preview.kind;
        break;
    case PreviewKind::Decoded:
        m_decoded = new CDecodedView(m_page, *m_page.image(), node, preview.language, preview.decoded, this);
        // Choosing a language rebuilds the whole preview through showPreview. That call deletes
        // the very view that emitted this signal, which is why clearDecoded defers deletion. If
        // the page cannot decode the language, the kind is None and the pane is left empty.
        connect(m_decoded, &CDecodedView::languageChosen, this, [this](uint16_t language) {
            Preview p;
            QString why;
            p.decoded = m_page.decodedView(m_node, language, &why);
            p.language = language;
            p.kind = p.decoded ? PreviewKind::Decoded : PreviewKind::None;
            showPreview(p, m_node);
        });
        m_decoded->show();
        m_kind = preview.kind;
        break;
    case PreviewKind::None:
        break;
    // This branch handles the picture kinds Bitmap, Icon, Cursor and DecodedImage.
    default:
        m_picture = DecodePreview(preview);
        // Bytes that do not decode leave every view hidden and m_kind at None.
        if (!m_picture.isNull()) {
            m_kind = preview.kind;
            m_info->setText(ResourceViewerPage::pictureInfo(preview));
            m_zoomBar->show();
            m_scroll->show();
            m_info->show();
        }
        break;
    }
    layoutChildren();
    update();
}

QPoint CResViewChildDlg::pictureOrigin() const {
    // The canvas origin mapped into the pane, so it already includes any scroll offset.
    return m_canvas->mapTo(this, m_canvas->origin());
}

void CResViewChildDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

// --- page ---

CResourceViewerDlg::CResourceViewerDlg(std::unique_ptr<ResourceViewerPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    // The pane and tree are created without a parent and handed to the SplitterPane.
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
    // Queued, so the reselection runs only after the call chain that made the edit has returned,
    // not in the middle of it.
    connect(m_page, &ResourceViewerPage::resourcesChanged, this, &CResourceViewerDlg::resourcesChanged,
            Qt::QueuedConnection);
    // The page calls this before editing a signed file; only a Yes answer lets the edit go on and
    // strip the signature.
    m_page->setSignatureQuestion([this] {
        return CurrentPrompter().message(
                   this, QMessageBox::Warning, AppTitle(),
                   QStringLiteral(
                       "The file is signed. After this change the signature will no longer be valid, "
                       "so it is removed from the file.\n\nChange the file and remove the signature?"),
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    });
}

CResourceViewerDlg::~CResourceViewerDlg() {
    // m_menu is a QPointer, so a menu that Qt has already destroyed reads as null here, and
    // deleting null does nothing.
    delete m_menu;
}

int CResourceViewerDlg::selectedNode() const {
    return m_page->tree()->nodeOf(m_tree->currentIndex());
}

void CResourceViewerDlg::selectionMoved(const QModelIndex& current) {
    const int node = m_page->tree()->nodeOf(current);
    // A tree made anew after an edit has no selection for a moment; the
    // node selected before is selected again then.
    if (node >= 0) m_selectedPath = m_page->path(node);
    showSelected();
}

void CResourceViewerDlg::showSelected(std::optional<uint16_t> language) {
    // A selection change that arrives while one is being shown is ignored.
    if (m_previewing) return;
    // The flag is set only for this call and cleared after showPreview returns.
    m_previewing = true;
    const int node = selectedNode();
    Preview preview = m_page->preview(node);
    // A requested language replaces only the decoded view; other kinds of preview ignore it.
    if (language && preview.kind == PreviewKind::Decoded) {
        preview.decoded = m_page->decodedView(node, language);
        preview.language = *language;
    }
    m_pane->showPreview(preview, node);
    m_previewing = false;
}

void CResourceViewerDlg::resourcesChanged() {
    // When the path is found under a different node number, making that node current fires
    // selectionMoved, which shows it. Otherwise the preview is refreshed directly, so either way
    // it is shown once. A path that is gone gives -1 and simply re-shows the current item.
    const int node = m_page->findPath(m_selectedPath);
    if (node >= 0 && node != selectedNode())
        m_tree->setCurrentIndex(m_page->tree()->indexOf(node));
    else
        showSelected();
}

std::optional<QString> CResourceViewerDlg::askCommandInput(const PageCommand& command) {
    // Only Dialog inputs are asked for here; for every other kind, nullopt is returned and the
    // command's own input is used.
    if (command.input.kind != CommandInput::Dialog) return std::nullopt;
    ResourceList list;
    // The dialog proposes the file's default language, or kEnglishUs when the resource list cannot
    // be read.
    const uint16_t language = ReadResourceList(*m_page->image(), list) ? list.defaultLanguage() : kEnglishUs;
    CAddResourceDlg dlg(m_page->proposedType(selectedNode()), language, this);
    if (ExecDialog(dlg) != QDialog::Accepted) return std::nullopt;
    return dlg.answer();
}

void CResourceViewerDlg::showContextMenu(const QPoint& pos) {
    const QModelIndex under = m_tree->indexAt(pos);
    // Right-clicking an item makes it current first, so the commands are built for the node under
    // the mouse.
    if (under.isValid()) m_tree->setCurrentIndex(under);
    // Only one context menu is kept; the previous one goes before the new one is made.
    delete m_menu;
    m_menu =
        PopupCommandMenu(this, m_page->contextCommands(selectedNode()), m_tree->viewport()->mapToGlobal(pos),
                         [this](const PageCommand& c) { return askCommandInput(c); });
}

bool CResourceViewerDlg::runCommand(const QString& caption) {
    // Two commands share the caption "Save Resource", but each node has one save kind, so at most
    // one of them is enabled and that is the one run.
    for (const PageCommand& c : m_page->contextCommands(selectedNode()))
        if (c.caption == caption && c.isEnabled())
            return RunCommandFromWidget(
                this, c, [this](const PageCommand& command) { return askCommandInput(command); });
    return false;
}

void CResourceViewerDlg::setTopLevelExpanded(bool expanded) {
    ResourceViewerTreeModel* model = m_page->tree();
    // The first visible node, then every top-level node.
    const QModelIndex first = m_tree->indexAt(QPoint(1, 1));
    if (first.isValid()) m_tree->setExpanded(first, expanded);
    for (int r = 0; r < model->rowCount(); ++r)
        m_tree->setExpanded(model->index(r, 0), expanded);
    // Afterwards the tree scrolls back to its first row.
    if (model->rowCount() > 0) m_tree->scrollTo(model->index(0, 0));
}

void CResourceViewerDlg::expandAll() {
    setTopLevelExpanded(true);
}

void CResourceViewerDlg::collapseAll() {
    setTopLevelExpanded(false);
}

void CResourceViewerDlg::forwardKey(QKeyEvent* event) {
    // Arrow keys always go to the hex editor. Other keys go only when they produce text, so
    // modifier-only and function keys are not passed on.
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
    // The split position is set once, at the first resize that has a real width; later resizes
    // keep whatever the user chose.
    if (m_firstSizing && width() > 0) {
        m_firstSizing = false;
        m_splitter->setPosition(150);
    }
}

std::unique_ptr<PageWidget> MakeCResourceViewerDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CResourceViewerDlg>(std::move(page), parent);
}

} // namespace vorlith
