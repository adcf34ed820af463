/*
 * Gives an item view tool tips that show the full text of a cell or column title, but only when
 * that text is wider than the visible part of its area. ShowClippedTextTips finds the view's
 * header, if it has one and it is shown, and creates a filter object parented to the view. The
 * filter watches ToolTip events on the view's viewport and the header's viewport. It sends each
 * event to cellTip or titleTip, which take the needed width from a size hint and pass it to show.
 */
#include "kit/ClippedTextTips.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableView>
#include <QToolTip>
#include <QTreeView>

namespace vorlith {

namespace {

class ClippedTextTips : public QObject {
  public:
    // The filters go on the viewports, because hovering over cells and titles delivers the help
    // events there.
    ClippedTextTips(QAbstractItemView* view, QHeaderView* header)
        : QObject(view), m_view(view), m_header(header) {
        view->viewport()->installEventFilter(this);
        if (header) header->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every other event passes through, since returning false leaves it to the watched widget.
        if (event->type() != QEvent::ToolTip) return false;
        auto* help = static_cast<QHelpEvent*>(event);
        if (watched == m_view->viewport()) return cellTip(help);
        if (m_header && watched == m_header->viewport()) return titleTip(help);
        return false;
    }

  private:
    // Shows `text` when `needed` pixels do not fit into the visible part of
    // `rect`; true when the event is dealt with.
    static bool show(QHelpEvent* help, QWidget* area, QRect rect, int needed, const QString& text) {
        const QRect visible = rect.intersected(area->rect());
        // The event is consumed even when no tip is needed, so no default tip appears; hideText
        // closes any tip still open from an earlier hover.
        if (text.isEmpty() || needed <= visible.width()) {
            QToolTip::hideText();
            return true;
        }
        // Passing `visible` as the tip's rectangle hides the tip once the mouse leaves that part
        // of the cell.
        QToolTip::showText(help->globalPos(), text, area, visible);
        return true;
    }

    bool cellTip(QHelpEvent* help) {
        const QModelIndex index = m_view->indexAt(help->pos());
        // Returning false leaves a model's own ToolTipRole to the view's default handling.
        if (!index.isValid() || index.data(Qt::ToolTipRole).isValid()) return false;
        return show(help, m_view->viewport(), m_view->visualRect(index),
                    m_view->sizeHintForIndex(index).width(), index.data(Qt::DisplayRole).toString());
    }

    bool titleTip(QHelpEvent* help) {
        const int section = m_header->logicalIndexAt(help->pos());
        if (section < 0 || !m_header->model()) return false;
        if (m_header->model()->headerData(section, m_header->orientation(), Qt::ToolTipRole).isValid())
            return false;
        const QString text = m_header->model()->headerData(section, m_header->orientation()).toString();
        // sectionViewportPosition already accounts for horizontal scrolling, so the rectangle is
        // in the same coordinates as `area->rect()`.
        const QRect rect(m_header->sectionViewportPosition(section), 0, m_header->sectionSize(section),
                         m_header->height());
        return show(help, m_header->viewport(), rect, m_header->sectionSizeHint(section), text);
    }

    QAbstractItemView* m_view;
    QHeaderView* m_header;
};

} // namespace

void ShowClippedTextTips(QAbstractItemView* view) {
    QHeaderView* header = nullptr;
    if (auto* table = qobject_cast<QTableView*>(view)) header = table->horizontalHeader();
    if (auto* tree = qobject_cast<QTreeView*>(view)) header = tree->header();
    // A hidden header gets no filter; a view that is neither a table nor a tree gets cell tips
    // only.
    if (header && header->isHidden()) header = nullptr;
    new ClippedTextTips(view, header);
}

} // namespace vorlith
