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
    explicit PageWidget(QWidget* parent = nullptr) : QWidget(parent) {}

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
    // Passes the page's jumpRequested on as this widget's.
    void forwardJumps(Page& page);
    // Deletes the views now, while the page whose models they show lives.
    void deleteViews();
    // A short note in the status bar of the window the page is in, if it
    // has one ("Search wrapped").
    void showNotice(const QString& text);
};

// A page widget made for page logic of class P. It owns its page and passes
// its jump requests on, or, when embedded in another page's widget, uses
// that widget's page (whose widget passes them on).
template <class P> class PageWidgetOf : public PageWidget {
  public:
    using PageType = P;
    P* page() const { return m_page; }

  protected:
    PageWidgetOf(std::unique_ptr<P> page, QWidget* parent) : PageWidget(parent), m_owned(std::move(page)) {
        m_page = m_owned.get();
        if (m_page) forwardJumps(*m_page);
    }
    PageWidgetOf(P& page, QWidget* parent) : PageWidget(parent), m_page(&page) {}
    ~PageWidgetOf() override { deleteViews(); }

    P* m_page;

  private:
    std::unique_ptr<P> m_owned;
};

// The widget W made for `page`, or nullptr when the page is not of W's page
// class (the page is then deleted). Each widget class defines its maker with
// it, for the page registry.
template <class W> std::unique_ptr<PageWidget> MakePageWidget(std::unique_ptr<Page> page, QWidget* parent) {
    using P = typename W::PageType;
    P* typed = qobject_cast<P*>(page.get());
    if (!typed) return nullptr;
    page.release();
    return std::make_unique<W>(std::unique_ptr<P>(typed), parent);
}

} // namespace vorlith
