// The base of every page widget: the right-hand side of the main window that
// shows the selected node.
#pragma once

#include <QWidget>

class QKeyEvent;
class QWheelEvent;

namespace vorlith {

class PageWidget : public QWidget {
    Q_OBJECT
  public:
    explicit PageWidget(QWidget* parent = nullptr) : QWidget(parent) {}

    // Ctrl+Space in one of the page's grids (WM_OPEN_VALUE_DIALOG): open the
    // value dialog of the row last made current, if it has one. A grid placed
    // directly on the page is connected by the page itself; a grid inside a
    // SplitterPane reaches this through the splitter.
    virtual void openValueDialog() {}

    // Input the main window passes on while the keyboard focus is on the
    // window or on the node tree: key presses (with their characters) and
    // wheel turns. Pages that scroll by keys (a hex view) take them; the
    // default ignores them.
    virtual void forwardKey(QKeyEvent* event) { Q_UNUSED(event); }
    virtual void forwardWheel(QWheelEvent* event) { Q_UNUSED(event); }
};

} // namespace vorlith
