#include "editors/FileInfoView.h"

#include "kit/GridView.h"

#include <QVBoxLayout>

namespace vorlith {

CFileInfoView::CFileInfoView(FileInfoPage* page, QWidget* parent) : PageWidget(page, parent) {
    m_grid = new CGridView(this);
    m_grid->setModel(page->model());
    m_grid->setColumnWidths({-1, 350});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
}

} // namespace vorlith
