// Which page widget a node shows.
#pragma once

#include "app/NodeTree.h"

#include <QString>

class QWidget;

namespace vorlith {

// The page widget of `node` (a PageWidget), or nullptr for a node that has no
// page widget. `filePath` is the open file's full path, shown by the root page.
QWidget* CreatePageWidget(const Node& node, PeFile& pe, const QString& filePath, QWidget* parent);

} // namespace vorlith
