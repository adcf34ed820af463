/*
 * Chooses the widget class for each node kind from the same registry as the page makers. The
 * registry declares every widget maker, then lists them in PageKind order, so a kind's value
 * indexes its maker. CreateNodeWidget chains the two steps: the page logic from CreatePage is
 * handed to the widget maker for the node's kind.
 */
#include "app/PageWidgets.h"

#include "app/PageFactory.h"
#include "kit/PageWidget.h"

namespace vorlith {

// Each widget's maker is defined beside the widget.
#define VORLITH_PAGE(Kind, Parent, Caption, Image, Presence, PageLogic, WidgetClass)                         \
    std::unique_ptr<PageWidget> Make##WidgetClass(std::unique_ptr<Page> page, QWidget* parent);
#include "app/Pages.def"
#undef VORLITH_PAGE

namespace {

using WidgetMaker = std::unique_ptr<PageWidget> (*)(std::unique_ptr<Page>, QWidget*);

constexpr WidgetMaker kWidgetMakers[] = {
#define VORLITH_PAGE(Kind, Parent, Caption, Image, Presence, PageLogic, WidgetClass) &Make##WidgetClass,
#include "app/Pages.def"
#undef VORLITH_PAGE
};
static_assert(std::size(kWidgetMakers) == size_t(kPageKindCount), "every kind has its widget maker");

} // namespace

std::unique_ptr<PageWidget> CreatePageWidget(PageKind kind, std::unique_ptr<Page> page, QWidget* parent) {
    const int k = int(kind);
    // Returning here drops the unique_ptr that was passed by value, so any page that came in is
    // deleted.
    if (!page || k < 0 || k >= kPageKindCount) return nullptr;
    return kWidgetMakers[k](std::move(page), parent);
}

std::unique_ptr<PageWidget> CreateNodeWidget(const Node& node, PeFile& pe, const QString& filePath,
                                             QWidget* parent) {
    // A node without a page gets nullptr from CreatePage, and so gets no widget.
    return CreatePageWidget(node.page, CreatePage(node, pe, filePath), parent);
}

} // namespace vorlith
