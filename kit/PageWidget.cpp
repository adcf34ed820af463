#include "kit/PageWidget.h"

#include "kit/Page.h"

namespace vorlith {

void PageWidget::forwardJumps(Page& page) {
    connect(&page, &Page::jumpRequested, this, &PageWidget::jumpRequested);
}

void PageWidget::deleteViews() {
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

} // namespace vorlith
