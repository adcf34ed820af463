// The import directory page as a widget: the descriptor grid above, the
// thunk grid of the selected descriptor below, and the descriptor grid's
// context menu.
#pragma once

#include "imports/ImportDirPage.h"
#include "kit/PageWidget.h"

#include <QMenu>
#include <QPointer>
#include <memory>

namespace vorlith {

class CFixedRowsGrid;
class SplitterPane;

class CImportDirDlg : public PageWidgetOf<ImportDirPage> {
    Q_OBJECT
  public:
    explicit CImportDirDlg(std::unique_ptr<ImportDirPage> page, QWidget* parent = nullptr);
    ~CImportDirDlg() override;

    CFixedRowsGrid* descriptorGrid() const { return m_descriptors; }
    CFixedRowsGrid* thunkGrid() const { return m_thunks; }
    SplitterPane* splitter() const { return m_splitter; }
    // The context menu while it is open.
    QMenu* contextMenu() const { return m_menu; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void descriptorCellChanged(int row);
    void thunkCellChanged(int row);
    void descriptorRightButtonReleased(QPoint pos);
    // A command filled the grids anew: nothing is selected.
    void commandDone();

    CFixedRowsGrid* m_descriptors;
    CFixedRowsGrid* m_thunks;
    SplitterPane* m_splitter;
    QPointer<QMenu> m_menu;
    bool m_firstSizing = true;
    int m_descriptorRow = -1, m_thunkRow = -1;
};

std::unique_ptr<PageWidget> MakeCImportDirDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
