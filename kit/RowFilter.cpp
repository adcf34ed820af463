/*
 * A line edit that hides the rows of an item view whose display texts do not contain the box's
 * text, ignoring case, and leaves the model untouched. Text changes and model resets or inserts
 * call applySoon, which arms one 150 ms single-shot timer, so a burst of events runs apply once.
 * apply builds each row's list of DisplayRole texts, asks Matches about it and calls setRowHidden.
 * A table is filtered from m_firstRow down; a tree is filtered on the children of every top-level
 * item. The box stores itself as a dynamic property on its view, and Of reads it back from there.
 */
#include "kit/RowFilter.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace vorlith {

namespace {
// Dynamic property name on the view that holds its box; the constructor writes it and Of reads it.
const char* const kBoxProperty = "vorlithRowFilterBox";
} // namespace

RowFilterBox::RowFilterBox(QAbstractItemView* view, int firstRow, QWidget* parent)
    : QLineEdit(parent), m_view(view), m_firstRow(firstRow) {
    setPlaceholderText(QStringLiteral("Filter (Ctrl+F)"));
    setClearButtonEnabled(true);
    // Stored as a plain QObject*; Of casts it back with qobject_cast, which gives null when the
    // property was never set.
    view->setProperty(kBoxProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    connect(this, &QLineEdit::textChanged, this, &RowFilterBox::applySoon);
    // Rows that come anew (a model filled again) are filtered like the others.
    if (QAbstractItemModel* model = view->model()) {
        // Only the model the view holds at this moment is connected.
        connect(model, &QAbstractItemModel::modelReset, this, &RowFilterBox::applySoon);
        connect(model, &QAbstractItemModel::rowsInserted, this, &RowFilterBox::applySoon);
    }
}

// The holder owns the box, and addWidget reparents the view into it; stretch 1 on the view keeps
// the box at its own height.
QWidget* RowFilterBox::Wrap(QAbstractItemView* view, int firstRow, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* box = new RowFilterBox(view, firstRow, holder);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(box);
    layout->addWidget(view, 1);
    return holder;
}

// Hidden boxes are never chosen. The first visible box is the fallback, and a box whose view has
// the focus or contains it wins and ends the search.
bool RowFilterBox::FocusBoxIn(QWidget* page) {
    if (!page) return false;
    const QList<RowFilterBox*> boxes = page->findChildren<RowFilterBox*>();
    RowFilterBox* chosen = nullptr;
    for (RowFilterBox* box : boxes) {
        if (!box->isVisible()) continue;
        if (!chosen) chosen = box;
        const QWidget* focus = QApplication::focusWidget();
        if (box->m_view && focus && (focus == box->m_view || box->m_view->isAncestorOf(focus))) {
            chosen = box;
            break;
        }
    }
    if (!chosen) return false;
    chosen->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old filter lets the first key typed replace it.
    chosen->selectAll();
    return true;
}

RowFilterBox* RowFilterBox::Of(QAbstractItemView* view) {
    return qobject_cast<RowFilterBox*>(view->property(kBoxProperty).value<QObject*>());
}

// Plain substring test on each cell. For example, cells {"Alpha", "beta"} with filter "ET" match
// through "beta".
bool RowFilterBox::Matches(const QStringList& cells, const QString& filter) {
    if (filter.isEmpty()) return true;
    for (const QString& cell : cells)
        if (cell.contains(filter, Qt::CaseInsensitive)) return true;
    return false;
}

// While m_pending is set a timer is already running, so later changes fold into it and the 150 ms
// count starts at the first change.
void RowFilterBox::applySoon() {
    // Typing filters once the keys pause; a long list is scanned once.
    if (m_pending) return;
    m_pending = true;
    QTimer::singleShot(150, this, &RowFilterBox::apply);
}

void RowFilterBox::apply() {
    // Cleared first so that a change arriving during this pass arms a new timer.
    m_pending = false;
    QAbstractItemModel* model = m_view ? m_view->model() : nullptr;
    if (!model) return;
    // Trimmed, so a box holding only spaces acts as an empty filter.
    const QString filter = text().trimmed();
    // Without a filter, and none before, there is nothing to show again: rows
    // fetched while scrolling cost nothing.
    if (filter.isEmpty() && !m_hiding) return;
    // Remembers whether rows may be hidden, so the first empty pass after a filter shows them all
    // again and later empty passes return early.
    m_hiding = !filter.isEmpty();
    auto cellsOf = [&](int row, const QModelIndex& parent) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(parent); ++c)
            cells << model->index(row, c, parent).data(Qt::DisplayRole).toString();
        return cells;
    };
    if (auto* table = qobject_cast<QTableView*>(m_view)) {
        // Rows above m_firstRow are never hidden or shown here.
        for (int r = m_firstRow; r < model->rowCount(); ++r)
            table->setRowHidden(r, !Matches(cellsOf(r, QModelIndex()), filter));
    } else if (auto* tree = qobject_cast<QTreeView*>(m_view)) {
        // Top-level rows are never hidden; only their children are tested.
        for (int top = 0; top < model->rowCount(); ++top) {
            const QModelIndex parent = model->index(top, 0);
            // Children are fetched completely only while filtering; an empty filter just shows the
            // rows already loaded.
            if (!filter.isEmpty())
                while (model->canFetchMore(parent))
                    model->fetchMore(parent);
            for (int r = 0; r < model->rowCount(parent); ++r)
                tree->setRowHidden(r, parent, !Matches(cellsOf(r, parent), filter));
        }
    }
}

} // namespace vorlith
