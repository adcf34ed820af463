/*
 * A two-pane widget that places its children by hand around a bar coordinate m_bar, leaving a
 * 3-pixel gap. m_kept is the size held fixed on resize: the left pane's width for a vertical bar,
 * or the bottom pane's height for a horizontal one. It is read from QSettings in the constructor,
 * changed by setPosition and by drags, and written back in the destructor. A left press in the
 * grip starts a drag that moves only a feedback strip. Release moves the panes there, and Escape
 * drops the drag. Value-dialog requests from grids in the panes go to the enclosing page and are
 * then re-emitted.
 */
#include "kit/SplitterPane.h"

#include "kit/AppInfo.h"
#include "kit/GridView.h"
#include "kit/PageWidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>

namespace vorlith {

SplitterPane::SplitterPane(Qt::Orientation orientation, QWidget* first, QWidget* second, int id, int minFirst,
                           int minSecond, QWidget* parent)
    : QWidget(parent), m_orientation(orientation), m_first(first), m_second(second), m_id(id),
      m_minFirst(minFirst), m_minSecond(minSecond) {
    m_first->setParent(this);
    m_second->setParent(this);
    m_feedback = new QWidget(this);
    m_feedback->setAutoFillBackground(true);
    QPalette pal = m_feedback->palette();
    pal.setColor(QPalette::Window, palette().color(QPalette::Dark));
    m_feedback->setPalette(pal);
    m_feedback->hide();
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);

    VORLITH_SETTINGS(settings);
    settings.beginGroup(settingsGroup(orientation, id));
    // The default is twice the kept pane's minimum; for example, a horizontal bar with minSecond
    // 50 keeps a 100-pixel bottom pane.
    m_kept = settings.value(settingsKey(orientation), 2 * (vertical() ? minFirst : minSecond)).toInt();
    settings.endGroup();
    if (m_kept < 0) m_kept = 0;
    // The height may still be unknown here; resizeEvent places the bar again from m_kept once the
    // real size arrives.
    layoutAt(barForKeptSize());

    for (QWidget* pane : {first, second}) {
        QList<CGridView*> grids = pane->findChildren<CGridView*>();
        if (auto* grid = qobject_cast<CGridView*>(pane)) grids.prepend(grid);
        for (CGridView* grid : grids) {
            // A grid inside a nested splitter is forwarded by that one.
            bool nested = false;
            // Any SplitterPane between the grid and this one forwards the request itself, so the
            // page gets one call for each request.
            for (QWidget* w = grid->parentWidget(); w && w != this; w = w->parentWidget())
                nested = nested || qobject_cast<SplitterPane*>(w);
            if (!nested)
                connect(grid, &CGridView::openValueDialog, this, &SplitterPane::forwardOpenValueDialog);
        }
    }
    m_first->show();
    m_second->show();
}

SplitterPane::~SplitterPane() {
    const QWidget* kept = vertical() ? m_first : m_second;
    // A pane that was never laid out stores nothing, so the stored size is not overwritten by an
    // empty one.
    if (kept->geometry().isEmpty()) return;
    VORLITH_SETTINGS(settings);
    settings.beginGroup(settingsGroup(m_orientation, m_id));
    // The width of the left pane for a vertical bar, the height of the bottom pane for a
    // horizontal bar.
    settings.setValue(settingsKey(m_orientation), vertical() ? kept->width() : kept->height());
    settings.endGroup();
}

// For example, Qt::Vertical with id 3500 gives the group splt\init_v3500.
QString SplitterPane::settingsGroup(Qt::Orientation orientation, int id) {
    return (orientation == Qt::Vertical ? QStringLiteral("splt\\init_v%1") : QStringLiteral("splt\\init_h%1"))
        .arg(id);
}

QString SplitterPane::settingsKey(Qt::Orientation orientation) {
    return orientation == Qt::Vertical ? QStringLiteral("VertSplitPos") : QStringLiteral("HorizSplitPos");
}

// For example, a vertical bar with m_kept 200 sits at 201. A horizontal bar with height 600 and
// m_kept 100 sits at 499, and the bottom pane starts at 500 with a height of 100.
int SplitterPane::barForKeptSize() const {
    // Vertical: the left pane is bar - 1 wide. Horizontal: the bottom pane
    // starts at bar + 1.
    return vertical() ? m_kept + 1 : height() - 1 - m_kept;
}

// Not clamped. For example, a horizontal bar with height 600 and a = 400 gives m_kept 199, and the
// bottom pane runs from 401 to 600.
void SplitterPane::setPosition(int a) {
    if (vertical()) {
        m_kept = qMax(0, a);
        layoutAt(a + 1);
    } else {
        m_kept = qMax(0, height() - 1 - a);
        layoutAt(a);
    }
}

// If the minimums together exceed the extent, qMax makes low win. For example, width 100 with
// minimums 30 and 30 allows 30..70, so 90 becomes 70.
int SplitterPane::clamp(int a) const {
    const int low = m_minFirst;
    const int high = extent() - m_minSecond;
    return qMax(low, qMin(a, high));
}

// 7 pixels wide when kGripHalfWidth is 3, centred on the bar.
QRect SplitterPane::gripRect() const {
    const int from = m_bar - kGripHalfWidth;
    const int size = 2 * kGripHalfWidth + 1;
    return vertical() ? QRect(from, 0, size, height()) : QRect(0, from, width(), size);
}

// Vertical: first covers 0..bar-2 and second starts at bar+2. Horizontal: first ends at bar-3 and
// second starts at bar+1. Either way there is a 3-pixel gap, and sizes floor at 0.
void SplitterPane::layoutAt(int bar) {
    m_bar = bar;
    const int w = width();
    const int h = height();
    if (vertical()) {
        m_first->setGeometry(0, 0, qMax(0, bar - 1), h);
        m_second->setGeometry(bar + 2, 0, qMax(0, w - (bar + 2)), h);
    } else {
        m_first->setGeometry(0, 0, w, qMax(0, bar - 2));
        m_second->setGeometry(0, bar + 1, w, qMax(0, h - (bar + 1)));
    }
}

void SplitterPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the horizontal bar is clamped. m_kept itself is not changed, so enlarging the widget
    // again restores the stored size.
    layoutAt(vertical() ? barForKeptSize() : clamp(barForKeptSize()));
}

// A 3-pixel strip centred on a, the same width as the gap between the panes.
void SplitterPane::placeFeedback(int a) {
    if (vertical())
        m_feedback->setGeometry(a - 1, 0, 3, height());
    else
        m_feedback->setGeometry(0, a - 1, width(), 3);
}

void SplitterPane::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // Other buttons and presses outside the grip keep the default handling.
    if (event->button() != Qt::LeftButton || !gripRect().contains(p)) return QWidget::mousePressEvent(event);
    m_dragging = true;
    // Taking the focus lets keyPressEvent see Escape; endDrag gives the focus back to this widget.
    m_focusBeforeDrag = QApplication::focusWidget();
    setFocus(Qt::MouseFocusReason);
    placeFeedback(m_bar);
    // Raised so that the strip draws above both panes.
    m_feedback->raise();
    m_feedback->show();
    event->accept();
}

// The constructor turned on mouse tracking, so moves arrive without a button pressed and can set
// the cursor over the grip.
void SplitterPane::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (m_dragging) {
        placeFeedback(clamp(vertical() ? p.x() : p.y()));
        event->accept();
        return;
    }
    if (gripRect().contains(p))
        setCursor(vertical() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    else
        unsetCursor();
}

void SplitterPane::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPoint p = event->position().toPoint();
    const int bar = clamp(vertical() ? p.x() : p.y());
    endDrag();
    layoutAt(bar);
    // The inverse of barForKeptSize, so the next resize keeps the size that was just dragged.
    m_kept = vertical() ? bar - 1 : height() - 1 - bar;
    event->accept();
}

void SplitterPane::endDrag() {
    m_dragging = false;
    m_feedback->hide();
    // A QPointer, so a widget destroyed during the drag reads as null.
    if (m_focusBeforeDrag) m_focusBeforeDrag->setFocus(Qt::OtherFocusReason);
    m_focusBeforeDrag = nullptr;
}

void SplitterPane::keyPressEvent(QKeyEvent* event) {
    if (m_dragging && event->key() == Qt::Key_Escape) {
        endDrag(); // the panes stay where they were
        event->accept();
        return;
    }
    // Keys that produce text go to the page; keys without text, such as arrows, keep the default
    // handling.
    if (!event->text().isEmpty()) {
        if (PageWidget* p = page()) {
            p->forwardKey(event);
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

PageWidget* SplitterPane::page() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* p = qobject_cast<PageWidget*>(w)) return p;
    return nullptr;
}

// The page's dialog opens before the signal, as the header promises to listeners.
void SplitterPane::forwardOpenValueDialog() {
    if (PageWidget* p = page()) p->openValueDialog();
    emit openValueDialog();
}

} // namespace vorlith
