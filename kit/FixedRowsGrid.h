// A grid whose first rows stay in place while the others scroll: the list
// pages keep their offsets row and type-names row under the column titles.
// A second view over the same model covers the top of the grid and shows
// only those rows, so nothing is copied or hidden row by row.
#pragma once

#include "kit/GridView.h"

#include <QPointer>

namespace vorlith {

class CFixedRowsGrid : public CGridView {
    Q_OBJECT
  public:
    CFixedRowsGrid(int fixedRows, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // The view that shows the column titles and the fixed rows.
    CGridView* fixedView() const { return m_fixed; }
    int fixedRows() const { return m_fixedRows; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

  private:
    void placeFixedView();

    int m_fixedRows;
    QPointer<CGridView> m_fixed;
};

} // namespace vorlith
