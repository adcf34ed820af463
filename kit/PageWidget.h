// The base of every page widget: the right-hand side of the main window that
// shows the selected node, made for the page logic it is given.
#pragma once

#include "kit/PageJump.h"

#include <QVariant>
#include <QWidget>
#include <memory>

class QKeyEvent;
class QWheelEvent;

namespace vorlith {

class Page;

class PageWidget : public QWidget {
    Q_OBJECT
  public:
    // Takes `page` (which may be null for a widget embedded in another
    // page's widget, whose page the caller keeps).
    explicit PageWidget(Page* page, QWidget* parent = nullptr);
    // The views go before the page whose models they show.
    ~PageWidget() override;

    // Ctrl+Space in one of the page's grids: open the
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

    // The image changed (an edit, an undo or a redo); pages that keep what
    // they decoded read it again. The default does nothing: most pages read
    // the image whenever they paint.
    virtual void imageChanged() {}
    // What the user has set up on the page (a position, a choice), kept over
    // the page being made anew after an undo or a redo. Empty by default.
    virtual QVariant viewState() const { return QVariant(); }
    virtual void restoreViewState(const QVariant& state) { Q_UNUSED(state); }
    // Shows what another page asked for (jumpRequested); false when this
    // page does not show such things.
    virtual bool showJump(const PageJump& jump) {
        Q_UNUSED(jump);
        return false;
    }

  signals:
    // The page asks the window to show something on another page.
    void jumpRequested(const vorlith::PageJump& jump);

  protected:
    Page* ownedPage() const { return m_page.get(); }
    // A short note in the status bar of the window the page is in, if it
    // has one ("Search wrapped").
    void showNotice(const QString& text);

  private:
    std::unique_ptr<Page> m_page;
};

} // namespace vorlith
