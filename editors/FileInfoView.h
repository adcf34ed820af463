// The root node's page as a widget: the file's full path and its kind,
// read-only.
#pragma once

#include "editors/HeaderPages.h"
#include "kit/PageWidget.h"

namespace vorlith {

class CGridView;

class CFileInfoView : public PageWidget {
    Q_OBJECT
  public:
    // Takes `page`.
    explicit CFileInfoView(FileInfoPage* page, QWidget* parent = nullptr);
    CGridView* grid() const { return m_grid; }

  private:
    CGridView* m_grid;
};

} // namespace vorlith
