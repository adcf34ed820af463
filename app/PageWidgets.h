// The widget a page is shown in: one widget class per kind of node.
#pragma once

#include "app/NodeTree.h"

#include <memory>

class QWidget;

namespace vorlith {

class Page;
class PageWidget;

// The widget registered for `kind`, made for `page`, which it takes; nullptr
// (and `page` deleted) for no page, or a page the widget is not made for.
std::unique_ptr<PageWidget> CreatePageWidget(PageKind kind, std::unique_ptr<Page> page, QWidget* parent);

// The page of `node` in its widget: what the window shows for the node.
std::unique_ptr<PageWidget> CreateNodeWidget(const Node& node, PeFile& pe, const QString& filePath,
                                             QWidget* parent);

} // namespace vorlith
