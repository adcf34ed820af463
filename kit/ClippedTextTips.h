// Full texts for what a view cuts off: hovering a cell or a column title
// whose text does not fit shows the whole text as a tool tip.
#pragma once

class QAbstractItemView;

namespace vorlith {

// Installs the tips on `view` (its cells, and its column titles when it has
// a header). A model that gives its own Qt::ToolTipRole keeps it.
void ShowClippedTextTips(QAbstractItemView* view);

} // namespace vorlith
