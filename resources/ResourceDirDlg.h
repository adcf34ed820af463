// The resource pages' widgets: the tree images, and "Resource Directory" as
// the resource tree above the field grid of the selected node.
#pragma once

#include "kit/PageWidget.h"
#include "resources/ResourceDirPage.h"

#include <QIcon>
#include <QStyledItemDelegate>
#include <functional>

class QTreeView;

namespace vorlith {

class CGridView;
class SplitterPane;

// Draws a tree's images from the model's image roles through `icon`.
class ResourceTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    ResourceTreeDelegate(std::function<QIcon(int)> icon, QObject* parent);

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    std::function<QIcon(int)> m_icon;
};

// The 16 by 16 images of the resource directory tree and of the viewer tree.
QIcon ResourceDirIcon(int image);
QIcon ViewerIcon(int image);

class CResourceDirDlg : public PageWidgetOf<ResourceDirPage> {
    Q_OBJECT
  public:
    explicit CResourceDirDlg(std::unique_ptr<ResourceDirPage> page, QWidget* parent = nullptr);

    QTreeView* tree() const { return m_tree; }
    CGridView* grid() const { return m_grid; }
    SplitterPane* splitter() const { return m_splitter; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void takeGrid();

    QTreeView* m_tree;
    CGridView* m_grid;
    SplitterPane* m_splitter;
    bool m_firstSizing = true;
};

std::unique_ptr<PageWidget> MakeCResourceDirDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
