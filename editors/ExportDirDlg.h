// The export directory page as a widget: the directory's field grid above,
// the function list below, in a splitter.
#pragma once

#include "editors/ExportDirPage.h"
#include "kit/PageWidget.h"

#include <memory>

namespace vorlith {

class CGridView;
class CFixedRowsGrid;
class SplitterPane;

class CExportDirDlg : public PageWidgetOf<ExportDirPage> {
    Q_OBJECT
  public:
    explicit CExportDirDlg(std::unique_ptr<ExportDirPage> page, QWidget* parent = nullptr);

    CGridView* directoryGrid() const { return m_directory; }
    CFixedRowsGrid* functionList() const { return m_list; }
    SplitterPane* splitter() const { return m_splitter; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void functionCellChanged(int row, int column);

    CGridView* m_directory;
    CFixedRowsGrid* m_list;
    SplitterPane* m_splitter;
    bool m_firstSizing = true;
    int m_row = -1, m_column = -1; // last selection of the function list
};

std::unique_ptr<PageWidget> MakeCExportDirDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
