// The .NET pages as widgets: the stream headers as a transposed grid and the
// metadata tables browser (a lazy tree beside the grid of the selected row).
// The CLI header, metadata root and tables header are field pages.
#pragma once

#include "dotnet/DotNetPages.h"
#include "dotnet/MetaTablesPage.h"
#include "kit/PageWidget.h"

#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>

class QTreeView;

namespace vorlith {

class CGridView;
class SplitterPane;

class CMDStreamsDlg : public PageWidgetOf<MDStreamsPage> {
    Q_OBJECT
  public:
    explicit CMDStreamsDlg(std::unique_ptr<MDStreamsPage> page, QWidget* parent = nullptr);
    CGridView* grid() const { return m_grid; }

  private:
    void selectionMoved();
    CGridView* m_grid;
};

// Draws the tables tree's images (table, selected table, row) from the
// model's image roles.
class MetaTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class CMDTablesDlg : public PageWidgetOf<MDTablesPage> {
    Q_OBJECT
  public:
    explicit CMDTablesDlg(std::unique_ptr<MDTablesPage> page, QWidget* parent = nullptr);
    QTreeView* tree() const { return m_tree; }
    CGridView* grid() const { return m_grid; }
    SplitterPane* splitter() const { return m_splitter; }
    // The tree's context menu while it is open.
    QMenu* contextMenu() const { return m_menu; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showContextMenu(const QPoint& pos);

    QTreeView* m_tree;
    CGridView* m_grid;
    SplitterPane* m_splitter;
    QPointer<QMenu> m_menu;
    bool m_sized = false;
};

std::unique_ptr<PageWidget> MakeCMDStreamsDlg(std::unique_ptr<Page> page, QWidget* parent);
std::unique_ptr<PageWidget> MakeCMDTablesDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
