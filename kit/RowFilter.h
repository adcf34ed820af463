// A filter box above a list: typing keeps the rows whose text contains what
// was typed (in any case) and hides the others; an empty box shows them all.
// Rows are hidden in the view, never taken out of the model, so that every
// page command still names the row the user sees.
#pragma once

#include <QLineEdit>
#include <QPointer>

class QAbstractItemView;

namespace vorlith {

class RowFilterBox : public QLineEdit {
    Q_OBJECT
  public:
    // Filters the rows of `view` from `firstRow` on (the fixed rows above it
    // always stay). In a tree, the rows under each top-level item are
    // filtered, all of them fetched first; the top-level items stay.
    RowFilterBox(QAbstractItemView* view, int firstRow = 0, QWidget* parent = nullptr);

    // `view` under a filter box, in one widget to place where the view was.
    static QWidget* Wrap(QAbstractItemView* view, int firstRow = 0, QWidget* parent = nullptr);
    // The box of a view that Wrap placed, if any.
    static RowFilterBox* Of(QAbstractItemView* view);
    // Ctrl+F: puts the cursor into the box of the list that has the focus in
    // `page`, else into the page's first box; false when it has none.
    static bool FocusBoxIn(QWidget* page);

    // Applies the box's text now (typing applies it shortly after the last key).
    void apply();
    // Whether the row shows under the current filter.
    static bool Matches(const QStringList& cells, const QString& filter);

  private:
    void applySoon();

    QPointer<QAbstractItemView> m_view;
    int m_firstRow;
    bool m_pending = false;
    bool m_hiding = false; // rows may be hidden by an earlier filter
};

} // namespace vorlith
