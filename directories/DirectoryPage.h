// What the pages of the other data directories share: a list grid whose
// rows are read from the image when asked for (an exception table can hold
// hundreds of thousands of entries), and a page of one or two grids where
// the second shows what the row selected in the first holds.
#pragma once

#include "engine/Descriptors.h"
#include "engine/PeFile.h"
#include "kit/FieldGridModel.h"
#include "kit/Format.h"
#include "kit/GridCell.h"
#include "kit/Page.h"

#include <QAbstractTableModel>
#include <QVector>
#include <functional>

namespace vorlith {

class ListGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using CellFn = std::function<GridCell(int row, int column)>;
    // Writes typed text into a cell; false when refused.
    using CommitFn = std::function<bool(int row, int column, const QString& text)>;

    ListGridModel(QStringList titles, std::function<int()> count, CellFn cell, CommitFn commit = {},
                  QObject* parent = nullptr);

    // Counts the rows again.
    void refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    GridCell cell(int row, int column) const;
    bool commit(int row, int column, const QString& text);
    int columnOf(const QString& title) const { return int(m_titles.indexOf(title)); }

  private:
    QStringList m_titles;
    std::function<int()> m_countFn;
    CellFn m_cell;
    CommitFn m_commit;
    int m_count = 0;
};

// A command of a page's context menu.
struct DirectoryCommand {
    int id;
    QString text;
    bool needsPath; // asks for a file to write
};

class DirectoryPage : public Page {
    Q_OBJECT
  public:
    explicit DirectoryPage(PeFile& pe, QObject* parent = nullptr) : Page(parent), m_pe(pe) {}

    QList<QAbstractItemModel*> grids() override { return m_grids; }
    // The first grid, then, when the second grid follows the selection, the
    // second grid for every row of the first in turn.
    QList<GridText> dump() override;
    QStringList dumpNotes() override { return m_notes; }
    // A Member of a field grid, or "Title[k]" for column Title of row k of
    // the first list grid.
    bool setField(const QString& field, const QString& text, QString* why) override;

    // The row selected in the first grid (-1: none); the second grid follows.
    virtual void selectRow(int row) { m_selected = row; }
    int selectedRow() const { return m_selected; }
    // True when the second grid shows the selected row of the first.
    bool followsSelection() const { return m_follows; }
    QVector<int> columnWidths(int grid) const { return m_widths.value(grid); }

    virtual QList<DirectoryCommand> contextCommands() const { return {}; }
    // Runs a command on the selected row; `path` for commands that write a file.
    virtual bool runCommand(int id, const QString& path, QString* why);

  protected:
    PeFile& m_pe;
    QList<QAbstractItemModel*> m_grids;
    QList<QVector<int>> m_widths;
    QStringList m_notes;
    bool m_follows = false;
    int m_selected = -1;
};

// Cells of a record of a run, one column per descriptor field: "%02X" to
// "%08X%08X" by width, editable; "N/A" when unreadable.
GridCell RecordFieldCell(const PeFile& pe, Pos record, StructDesc d, int field);
// The in-place rule for such a cell: plain hex, at most two digits per byte.
bool CommitRecordField(PeFile& pe, Pos record, StructDesc d, int field, const QString& text);
// The field names of a descriptor, as column titles.
QStringList FieldTitles(StructDesc d);

} // namespace vorlith
