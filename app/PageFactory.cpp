/*
 * Looks up the page logic for each node kind. The registry in app/Pages.def is expanded twice. The
 * first pass declares every kind's maker. The second fills a table in PageKind order, so a kind's
 * value indexes its maker.
 */
#include "app/PageFactory.h"

namespace vorlith {

// Each page's maker is defined beside the page.
#define VORLITH_PAGE(Kind, Parent, Caption, Image, Presence, PageLogic, WidgetClass)                         \
    std::unique_ptr<Page> Make##PageLogic(const PageSource& source);
#include "app/Pages.def"
#undef VORLITH_PAGE

namespace {

using PageMaker = std::unique_ptr<Page> (*)(const PageSource&);

constexpr PageMaker kPageMakers[] = {
#define VORLITH_PAGE(Kind, Parent, Caption, Image, Presence, PageLogic, WidgetClass) &Make##PageLogic,
#include "app/Pages.def"
#undef VORLITH_PAGE
};
// The tables are built from the same registry as the PageKind enumeration, so this check keeps the
// two counts equal.
static_assert(std::size(kPageMakers) == size_t(kPageKindCount), "every kind has its page maker");

} // namespace

std::unique_ptr<Page> CreatePage(const Node& node, PeFile& pe, const QString& filePath) {
    const int kind = int(node.page);
    // PageKind::None equals kPageKindCount, so a node that has no page gets nullptr here.
    if (kind < 0 || kind >= kPageKindCount) return nullptr;
    // The node's stream name is empty for nodes that are not streams.
    return kPageMakers[kind]({pe, filePath, node.streamName});
}

} // namespace vorlith
