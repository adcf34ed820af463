// The header pages and the file information page as widgets: a field grid
// over the page logic of HeaderPages.h, with the dialog rows opened here.
#pragma once

#include "app/PageWidget.h"
#include "editors/HeaderPages.h"

#include <memory>

namespace vorlith {

class CGridView;

// A page made of one field grid.
class CFieldPageDlg : public PageWidget {
    Q_OBJECT
  public:
    CFieldPageDlg(FieldPage* page, QWidget* parent);
    ~CFieldPageDlg() override;

    CGridView* grid() const { return m_grid; }
    FieldPage* page() const { return m_page.get(); }
    // Opens the dialog of the row last made current, if it is a dialog row.
    void openValueDialog() override;

  private:
    void cellChanged(int row, int column);
    void openDialogOfRow(int row);

    std::unique_ptr<FieldPage> m_page;
    CGridView* m_grid;
    int m_lastRow = -1;
    int m_lastColumn = -1;
};

class CDosHeaderDlg : public CFieldPageDlg {
    Q_OBJECT
  public:
    CDosHeaderDlg(PeFile& pe, QWidget* parent = nullptr);
};

class CNtHeadersDlg : public CFieldPageDlg {
    Q_OBJECT
  public:
    CNtHeadersDlg(PeFile& pe, QWidget* parent = nullptr);
};

class CFileHeaderDlg : public CFieldPageDlg {
    Q_OBJECT
  public:
    CFileHeaderDlg(PeFile& pe, QWidget* parent = nullptr);
};

class COptionalHeaderDlg : public CFieldPageDlg {
    Q_OBJECT
  public:
    COptionalHeaderDlg(PeFile& pe, QWidget* parent = nullptr);
};

class CDataDirsDlg : public CFieldPageDlg {
    Q_OBJECT
  public:
    CDataDirsDlg(PeFile& pe, QWidget* parent = nullptr);
};

// The root node's page: the file's full path and its kind, read-only.
class CFileInfoView : public PageWidget {
    Q_OBJECT
  public:
    CFileInfoView(const PeFile& pe, const QString& filePath, QWidget* parent = nullptr);
    ~CFileInfoView() override;
    CGridView* grid() const { return m_grid; }

  private:
    FileInfoPage m_page;
    CGridView* m_grid;
};

} // namespace vorlith
