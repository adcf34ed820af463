// The "Hashes" page: the file's digests and fuzzy hash, imphashes, the Rich
// header hash and authentihashes; then each section's and each resource's.
#pragma once

#include "kit/Page.h"
#include "signatures/Hashes.h"

#include <functional>
#include <memory>

namespace vorlith {

// A read-only grid whose cells are made when asked for: a file can name tens
// of thousands of sections.
class LazyTextModel : public QAbstractTableModel, public DumpTextSource {
    Q_OBJECT
  public:
    using Cell = std::function<QString(int row, int column)>;
    LazyTextModel(QStringList titles, int rows, Cell cell, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const final;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QString dumpText(int row, int column) const final;

  private:
    QStringList m_titles;
    int m_rows;
    Cell m_cell;
};

class HashesPage : public Page {
    Q_OBJECT
  public:
    // The hashes are made when the grids, notes or report are first asked for.
    explicit HashesPage(PeFile& pe, QObject* parent = nullptr);
    QList<QAbstractItemModel*> grids() override;
    QStringList dumpNotes() override;
    bool readsWholeFile() const override { return true; }
    const HashReport& report();

  private:
    void compute();
    PeFile& m_pe;
    bool m_computed = false;
    HashReport m_report;
    QStringList m_notes;
    TextTableModel* m_file = nullptr;
    LazyTextModel* m_sections = nullptr;
    LazyTextModel* m_resources = nullptr;
};

// The page registry's maker.
std::unique_ptr<Page> MakeHashesPage(const PageSource& source);

} // namespace vorlith
