// Which page logic a node opens.
#pragma once

#include "app/NodeTree.h"
#include "kit/Page.h"

#include <memory>

namespace vorlith {

// The page logic of `node`, or nullptr for a node that has no page.
// `filePath` is the open file's full path, shown by the root page.
std::unique_ptr<Page> CreatePage(const Node& node, PeFile& pe, const QString& filePath);

} // namespace vorlith
