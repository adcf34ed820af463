// The pages of the other data directories as a widget: one grid, or two one
// above the other where the lower one follows the item selected in the upper
// one, and the upper grid's context menu.
#pragma once

#include "directories/DirectoryPage.h"
#include "kit/PageWidget.h"

#include <QMenu>
#include <QPointer>

namespace vorlith {

class CGridView;
class SplitterPane;

class CDirectoryPageDlg : public PageWidgetOf<DirectoryPage> {
    Q_OBJECT
  public:
    explicit CDirectoryPageDlg(std::unique_ptr<DirectoryPage> page, QWidget* parent = nullptr);
    ~CDirectoryPageDlg() override;

    CGridView* grid(int i) const { return m_views.value(i); }
    QMenu* contextMenu() const { return m_menu; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rightButtonReleased();

    QList<CGridView*> m_views;
    QList<QWidget*> m_panes; // each view, a list under its filter box
    SplitterPane* m_splitter = nullptr;
    QPointer<QMenu> m_menu;
    bool m_firstSizing = true;
};

std::unique_ptr<PageWidget> MakeCDirectoryPageDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
