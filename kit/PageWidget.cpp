/*
 * Helpers of the page widget base: relaying page jump requests, showing status-bar notices for ten
 * seconds, and deleting the widget's direct child views.
 */
#include "kit/PageWidget.h"

#include "kit/Page.h"

#include <QMainWindow>
#include <QStatusBar>

namespace vorlith {

void PageWidget::forwardJumps(Page& page) {
    connect(&page, &Page::jumpRequested, this, &PageWidget::jumpRequested);
}

void PageWidget::showNotice(const QString& text) {
    if (auto* main = qobject_cast<QMainWindow*>(window())) main->statusBar()->showMessage(text, 10000);
}

void PageWidget::deleteViews() {
    // Only direct children are deleted here; their own children go with them as Qt children.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

} // namespace vorlith
