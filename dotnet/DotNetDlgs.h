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

class CMDStreamsDlg : public PageWidget {
    Q_OBJECT
  public:
    // Takes `page`.
    explicit CMDStreamsDlg(MDStreamsPage* page, QWidget* parent = nullptr);
    CGridView* grid() const { return m_grid; }
    MDStreamsPage* page() const { return m_page; }

  private:
    void selectionMoved();
    MDStreamsPage* m_page;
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

class CMDTablesDlg : public PageWidget {
    Q_OBJECT
  public:
    // Takes `page`.
    explicit CMDTablesDlg(MDTablesPage* page, QWidget* parent = nullptr);
    QTreeView* tree() const { return m_tree; }
    CGridView* grid() const { return m_grid; }
    SplitterPane* splitter() const { return m_splitter; }
    MDTablesPage* page() const { return m_page; }
    // The tree's context menu while it is open.
    QMenu* contextMenu() const { return m_menu; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showContextMenu(const QPoint& pos);

    MDTablesPage* m_page;
    QTreeView* m_tree;
    CGridView* m_grid;
    SplitterPane* m_splitter;
    QPointer<QMenu> m_menu;
    bool m_sized = false;
};

} // namespace vorlith
