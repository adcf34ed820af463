// Two panes side by side or one above the other, 3 pixels apart, with a bar
// the user drags. The pane sizes are kept in the settings store between
// pages.
//
// The orientation is the bar's: Qt::Vertical puts a vertical bar between a
// left and a right pane (stored as "VertSplitPos", the left pane's width);
// Qt::Horizontal puts a horizontal bar between a top and a bottom pane
// (stored as "HorizSplitPos", the bottom pane's height).
#pragma once

#include <QPointer>
#include <QWidget>

namespace vorlith {

class PageWidget;

class SplitterPane : public QWidget {
    Q_OBJECT
  public:
    // Half the width of the grip around the bar.
    static constexpr int kGripHalfWidth = 3;

    // Takes `first` (left or top) and `second` (right or bottom) as children
    // and places the bar from the settings store (default: twice the kept
    // pane's minimum). `id` names the stored position; pages pass 3500.
    SplitterPane(Qt::Orientation orientation, QWidget* first, QWidget* second, int id, int minFirst,
                 int minSecond, QWidget* parent);
    // Stores the kept pane size.
    ~SplitterPane() override;

    // Vertical bar: the left pane becomes `a` pixels wide. Horizontal bar:
    // the bar goes to y = `a` and the bottom pane keeps the height below it.
    void setPosition(int a);

    Qt::Orientation orientation() const { return m_orientation; }
    QWidget* first() const { return m_first; }
    QWidget* second() const { return m_second; }
    // The bar's x (vertical) or y (horizontal) in the splitter.
    int barPosition() const { return m_bar; }
    // Where a left-button press starts a drag.
    QRect gripRect() const;
    bool isDragging() const { return m_dragging; }

    static QString settingsGroup(Qt::Orientation orientation, int id);
    static QString settingsKey(Qt::Orientation orientation);

  signals:
    // A grid in one of the panes asked for its value dialog (Ctrl+Space);
    // the page's openValueDialog() has been called already.
    void openValueDialog();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool vertical() const { return m_orientation == Qt::Vertical; }
    int extent() const { return vertical() ? width() : height(); }
    int clamp(int a) const;
    void layoutAt(int bar);
    int barForKeptSize() const;
    void placeFeedback(int a);
    void endDrag();
    PageWidget* page() const;
    void forwardOpenValueDialog();

    Qt::Orientation m_orientation;
    QWidget* m_first;
    QWidget* m_second;
    int m_id;
    int m_minFirst;
    int m_minSecond;
    int m_kept = 0; // left pane width (vertical) or bottom pane height (horizontal)
    int m_bar = 0;
    bool m_dragging = false;
    QWidget* m_feedback;
    QPointer<QWidget> m_focusBeforeDrag;
};

} // namespace vorlith
