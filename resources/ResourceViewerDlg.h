// "Resource Viewer" as widgets: the tree of resources on the left, the
// preview pane (picture, text or embedded hex editor) on the right, and the
// tree's context menu with its save dialogs.
#pragma once

#include "kit/PageWidget.h"
#include "resources/ResourceViewerPage.h"

#include <QImage>
#include <QMenu>
#include <QPointer>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QTreeView;

namespace vorlith {

class CDecodedView;
class CGridView;
class CHexEditorDlg;
class CPictureCanvas;
class SplitterPane;

// The picture of a preview, decoded from its file bytes; a null image when
// they do not decode.
QImage DecodePreview(const Preview& preview);

class CResViewChildDlg : public QWidget {
    Q_OBJECT
  public:
    CResViewChildDlg(ResourceViewerPage& page, QWidget* parent = nullptr);

    // Shows `preview` of `node`: a picture (the zoom above it, its size,
    // depth and format under it), the text box, a decoded view, the hex
    // editor (with the reason above it when the data should have decoded,
    // and a set's strings above it) or nothing.
    void showPreview(const Preview& preview, int node = -1);
    PreviewKind kind() const { return m_kind; }
    CDecodedView* decodedView() const { return m_decoded; }
    // The line above the hex editor that says why the data did not decode.
    QLabel* reasonLabel() const { return m_reason; }
    const QImage& picture() const { return m_picture; }
    // Where the picture is drawn in the pane, and at what size.
    QPoint pictureOrigin() const;
    QSize shownPictureSize() const { return m_shownSize; }
    // The part of the pane the picture is drawn in (it scrolls there when
    // larger).
    QRect pictureArea() const;
    // The zoom of pictures; the choice stays when another node is shown.
    QComboBox* zoomBox() const { return m_zoom; }
    PictureZoom zoom() const;
    // The line under the picture.
    QLabel* infoLabel() const { return m_info; }
    // The strings of a ".resources" set, above its bytes; null for others.
    CGridView* stringsGrid() const { return m_strings; }
    QPlainTextEdit* textBox() const { return m_text; }
    CHexEditorDlg* hexEditor() const { return m_hex; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void clearDecoded();
    void layoutChildren();
    // Sizes the picture for the zoom and the room there is.
    void fitPicture();

    ResourceViewerPage& m_page;
    QPlainTextEdit* m_text;
    CHexEditorDlg* m_hex;
    QLabel* m_reason;
    QWidget* m_zoomBar;
    QComboBox* m_zoom;
    QScrollArea* m_scroll;
    CPictureCanvas* m_canvas;
    QLabel* m_info;
    CDecodedView* m_decoded = nullptr;
    CGridView* m_strings = nullptr;
    PreviewKind m_kind = PreviewKind::None;
    QImage m_picture;
    QSize m_shownSize;
    int m_node = -1;
};

class CResourceViewerDlg : public PageWidgetOf<ResourceViewerPage> {
    Q_OBJECT
  public:
    explicit CResourceViewerDlg(std::unique_ptr<ResourceViewerPage> page, QWidget* parent = nullptr);
    ~CResourceViewerDlg() override;

    QTreeView* tree() const { return m_tree; }
    CResViewChildDlg* previewPane() const { return m_pane; }
    SplitterPane* splitter() const { return m_splitter; }
    // The context menu while it is open.
    QMenu* contextMenu() const { return m_menu; }
    // The selected node, -1 when none.
    int selectedNode() const;

    // Carries out the context-menu command with this caption on the selected
    // node, as the menu does; false when it is not offered, was cancelled or
    // failed.
    bool runCommand(const QString& caption);
    void expandAll();
    void collapseAll();

    // The preview's hex editor takes characters, the wheel and arrow keys.
    void forwardKey(QKeyEvent* event) override;
    void forwardWheel(QWheelEvent* event) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void selectionMoved(const QModelIndex& current);
    // Shows the preview of the selected node, in `language` when given.
    void showSelected(std::optional<uint16_t> language = {});
    void showContextMenu(const QPoint& pos);
    // Asks what "Add Resource…" adds; nullopt when cancelled.
    std::optional<QString> askCommandInput(const PageCommand& command);
    // After an edit: the node selected before is selected again.
    void resourcesChanged();
    // Expands or collapses, as "Expand All" and "Collapse All" do.
    void setTopLevelExpanded(bool expanded);

    QTreeView* m_tree;
    CResViewChildDlg* m_pane;
    SplitterPane* m_splitter;
    QPointer<QMenu> m_menu;
    bool m_firstSizing = true;
    bool m_previewing = false;
    // The path of the node selected last, kept across an edit.
    QString m_selectedPath;
};

std::unique_ptr<PageWidget> MakeCResourceViewerDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
