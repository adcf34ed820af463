// A read-only grid whose cells are made when asked for, and whose rows can be
// counted anew (a filter changed, a scan ran again): the triage pages list up
// to millions of strings.
#pragma once

#include "kit/Page.h"

#include <functional>

namespace vorlith {

class LazyGrid : public QAbstractTableModel, public DumpTextSource {
    Q_OBJECT
  public:
    using Cell = std::function<QString(int row, int column)>;
    LazyGrid(QStringList titles, Cell cell, QObject* parent = nullptr);
    // The rows are now `rows` rows of new content.
    void reset(int rows);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const final;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QString dumpText(int row, int column) const final;
    const QStringList& titles() const { return m_titles; }

  private:
    QStringList m_titles;
    Cell m_cell;
    int m_rows = 0;
};

} // namespace vorlith
