// A field page as a widget: its grid, with the dialog rows opened here.
#pragma once

#include "kit/FieldPage.h"
#include "kit/PageWidget.h"

namespace vorlith {

class CGridView;

class CFieldPageDlg : public PageWidgetOf<FieldPage> {
    Q_OBJECT
  public:
    explicit CFieldPageDlg(std::unique_ptr<FieldPage> page, QWidget* parent = nullptr);

    CGridView* grid() const { return m_grid; }
    // Opens the dialog of the row last made current, if it is a dialog row.
    void openValueDialog() override;

  private:
    void cellChanged(int row, int column);
    void openDialogOfRow(int row);

    CGridView* m_grid;
    int m_lastRow = -1;
    int m_lastColumn = -1;
};

std::unique_ptr<PageWidget> MakeCFieldPageDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
