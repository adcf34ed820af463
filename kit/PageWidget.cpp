#include "kit/PageWidget.h"

namespace vorlith {

void PageWidget::deleteViews() {
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

} // namespace vorlith
