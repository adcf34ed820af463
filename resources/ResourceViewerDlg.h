// "Resource Viewer" as widgets: the tree of resources on the left, the
// preview pane (picture, text or embedded hex editor) on the right, and the
// tree's context menu with its save dialogs.
#pragma once

#include "kit/PageWidget.h"
#include "resources/ResourceViewerPage.h"

#include <QImage>
#include <QMenu>
#include <QPointer>

class QPlainTextEdit;
class QTreeView;

namespace vorlith {

class CHexEditorDlg;
class SplitterPane;

// The picture of a preview, decoded from its file bytes; a null image when
// they do not decode.
QImage DecodePreview(const Preview& preview);

class CResViewChildDlg : public QWidget {
    Q_OBJECT
  public:
    CResViewChildDlg(ResourceViewerPage& page, QWidget* parent = nullptr);

    // Shows `preview`: a picture, the text box, the hex editor or nothing.
    void showPreview(const Preview& preview);
    PreviewKind kind() const { return m_kind; }
    const QImage& picture() const { return m_picture; }
    // Where the picture is drawn in the pane.
    QPoint pictureOrigin() const;
    QPlainTextEdit* textBox() const { return m_text; }
    CHexEditorDlg* hexEditor() const { return m_hex; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    ResourceViewerPage& m_page;
    QPlainTextEdit* m_text;
    CHexEditorDlg* m_hex;
    PreviewKind m_kind = PreviewKind::None;
    QImage m_picture;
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
    void showContextMenu(const QPoint& pos);
    // Expands or collapses, as "Expand All" and "Collapse All" do.
    void setTopLevelExpanded(bool expanded);

    QTreeView* m_tree;
    CResViewChildDlg* m_pane;
    SplitterPane* m_splitter;
    QPointer<QMenu> m_menu;
    bool m_firstSizing = true;
    bool m_previewing = false;
};

std::unique_ptr<PageWidget> MakeCResourceViewerDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
