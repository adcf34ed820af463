// Icons drawn by code on a 16 x 16 grid and painted anew for every size and
// device pixel ratio, so that they stay sharp when the desktop scales.
#pragma once

#include <QIcon>
#include <functional>

class QPainter;

namespace vorlith {

using IconDrawing = std::function<void(QPainter&)>;

// `selected`, when given, is drawn for the selected state (a tree's open folder).
QIcon DrawnIcon(IconDrawing normal, IconDrawing selected = {});

} // namespace vorlith
