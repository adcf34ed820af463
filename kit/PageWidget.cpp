#include "kit/PageWidget.h"

#include "kit/Page.h"

namespace vorlith {

PageWidget::PageWidget(Page* page, QWidget* parent) : QWidget(parent), m_page(page) {
    if (m_page) {
        m_page->setParent(nullptr);
        connect(m_page.get(), &Page::jumpRequested, this, &PageWidget::jumpRequested);
    }
}

PageWidget::~PageWidget() {
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

} // namespace vorlith
