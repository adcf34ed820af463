// The widget a page is shown in: one widget class per kind of page.
#pragma once

class QWidget;

namespace vorlith {

class Page;
class PageWidget;

// A widget made for `page`, which it takes; nullptr (and `page` deleted)
// for a page without a widget, or for no page.
PageWidget* CreatePageWidget(Page* page, QWidget* parent);

} // namespace vorlith
