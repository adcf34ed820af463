#include "kit/PageWidget.h"

#include "kit/Page.h"

#include <QMainWindow>
#include <QStatusBar>

namespace vorlith {

PageWidget::PageWidget(Page* page, QWidget* parent) : QWidget(parent), m_page(page) {
    if (m_page) {
        m_page->setParent(nullptr);
        connect(m_page.get(), &Page::jumpRequested, this, &PageWidget::jumpRequested);
    }
}

void PageWidget::showNotice(const QString& text) {
    if (auto* main = qobject_cast<QMainWindow*>(window())) main->statusBar()->showMessage(text, 10000);
}

PageWidget::~PageWidget() {
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

} // namespace vorlith
