// A field page as a widget: its grid, with the dialog rows opened here.
#pragma once

#include "kit/FieldPage.h"
#include "kit/PageWidget.h"

namespace vorlith {

class CGridView;

class CFieldPageDlg : public PageWidget {
    Q_OBJECT
  public:
    // Takes `page`.
    explicit CFieldPageDlg(FieldPage* page, QWidget* parent = nullptr);

    CGridView* grid() const { return m_grid; }
    FieldPage* page() const { return m_page; }
    // Opens the dialog of the row last made current, if it is a dialog row.
    void openValueDialog() override;

  private:
    void cellChanged(int row, int column);
    void openDialogOfRow(int row);

    FieldPage* m_page;
    CGridView* m_grid;
    int m_lastRow = -1;
    int m_lastColumn = -1;
};

} // namespace vorlith
