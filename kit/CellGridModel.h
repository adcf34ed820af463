// The base of the list grids: one row per item of a table in the image, under
// two fixed rows. Model row 0 is the offsets row, row 1 the type names, and
// item n is row n + 2. The base answers the views (texts, marks, titles,
// flags) and runs the part of an in-place edit that every grid shares; a
// subclass supplies the cells and the write. Cells are built when asked for,
// so a long table costs nothing until it is shown.
#pragma once

#include "engine/PeFile.h"
#include "kit/GridCell.h"
#include "kit/Page.h"

#include <QAbstractTableModel>
#include <cstddef>
#include <optional>

namespace vorlith {

class CellGridModel : public QAbstractTableModel, public DumpTextSource {
    Q_OBJECT
  public:
    static constexpr int kOffsetsRow = 0;
    static constexpr int kTypesRow = 1;
    static constexpr int kFirstItemRow = 2;
    static constexpr int rowOfItem(int item) { return item + kFirstItemRow; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const final;
    int columnCount(const QModelIndex& parent = QModelIndex()) const final;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const final;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const final;
    Qt::ItemFlags flags(const QModelIndex& index) const final;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) final;

    // The cell at a model row; outside the grid, an empty read-only cell.
    GridCell cell(int row, int column) const;
    QString dumpText(int row, int column) const final { return cell(row, column).text; }

    // An in-place edit: refused unless the cell is editable; the text the
    // cell already shows is accepted without a write; anything else is up to
    // the subclass's write. `stored` receives the cell's text afterwards.
    bool commit(int row, int column, const QString& text, QString* stored = nullptr);

  protected:
    // Edits of a grid over an image are journalled as steps named after
    // the column edited.
    void setImage(PeFile& pe) { m_image = &pe; }

    // `titles` are the column titles, one per column; they are not copied.
    template <std::size_t N>
    CellGridModel(const char* const (&titles)[N], QObject* parent) : CellGridModel(titles, int(N), parent) {}

    // Model rows, the fixed ones included; 0 for a grid with no rows at all.
    virtual int rows() const = 0;
    virtual QString offsetText(int column) const = 0;
    virtual QString typeText(int column) const = 0;
    virtual GridCell itemCell(int item, int column) const = 0;
    // Writes a changed text into an editable cell of an item; false when
    // refused. A write that stores other than the cell will show (a name
    // cut to its room) puts that text in `asStored`.
    virtual bool writeCell(int item, int column, const QString& text, std::optional<QString>& asStored) = 0;
    // Whether a view may select the fixed rows.
    virtual bool fixedRowsSelectable() const { return true; }

  private:
    CellGridModel(const char* const* titles, int columns, QObject* parent);

    const char* const* m_titles;
    int m_columns;
    PeFile* m_image = nullptr;
};

} // namespace vorlith
