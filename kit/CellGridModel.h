// The base of the list grids: one row per item of a table in the image, under
// two fixed rows. Model row 0 is the offsets row, row 1 the type names, and
// item n is row n + 2. The base answers the views (texts, marks, titles,
// flags) and commits an in-place edit by the grids' one rule (CommitCell),
// journalled as a step named after the column; a subclass supplies the cells
// and the write. Cells are built when asked for, so a long table costs
// nothing until it is shown.
#pragma once

#include "engine/PeFile.h"
#include "kit/CellCommit.h"
#include "kit/GridCell.h"
#include "kit/Page.h"

#include <QAbstractTableModel>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>

namespace vorlith {

// Column titles of a list grid, made when the program is built: titles of
// the grid's own around the field names of a descriptor table, so that no
// field name is spelled twice. A grid keeps a pointer to them.
template <std::size_t N> struct ColumnTitles { const char* names[N]; };

template <const auto& Fields, std::size_t B, std::size_t A = 0>
consteval ColumnTitles<B + std::size(Fields) - 1 + A> TitlesAround(std::array<const char*, B> before,
                                                                   std::array<const char*, A> after = {}) {
    ColumnTitles<B + std::size(Fields) - 1 + A> t{};
    std::size_t n = 0;
    for (const char* s : before)
        t.names[n++] = s;
    for (std::size_t i = 0; i + 1 < std::size(Fields); ++i)
        t.names[n++] = Fields[i].name;
    for (const char* s : after)
        t.names[n++] = s;
    return t;
}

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
    QString dumpText(int row, int column) const final { return cell(row, column).shownText(); }

    // An in-place edit by the grids' one rule: refused unless the cell is
    // editable and takes the text; the text the cell already shows is
    // accepted without a write; anything else goes to the subclass's write
    // in an undo step named after the column. `stored` receives the cell's
    // text afterwards.
    bool commit(int row, int column, const QString& text, QString* stored = nullptr);
    // Why a scripted edit of that cell, named `label`, was refused.
    QString refusal(const QString& label, int row, int column, const QString& text) const {
        return CellEditRefusal(label, cell(row, column), text);
    }

  protected:
    // `titles` are the column titles, one per column; they are not copied.
    // Edits write into `image`.
    template <std::size_t N>
    CellGridModel(PeFile& image, const char* const (&titles)[N], QObject* parent)
        : CellGridModel(image, titles, int(N), parent) {}

    // Model rows, the fixed ones included; 0 for a grid with no rows at all.
    virtual int rows() const = 0;
    virtual QString offsetText(int column) const = 0;
    virtual QString typeText(int column) const = 0;
    virtual GridCell itemCell(int item, int column) const = 0;
    // Writes a typed value into an editable cell of an item, as the cell
    // read it; false when refused. A write that stores other than the cell
    // will show (a name cut to its room) puts that text in `asStored`.
    virtual bool writeCell(int item, int column, const CellValue& value,
                           std::optional<QString>& asStored) = 0;
    // Whether a view may select the fixed rows.
    virtual bool fixedRowsSelectable() const { return true; }

  private:
    CellGridModel(PeFile& image, const char* const* titles, int columns, QObject* parent);

    PeFile& m_image;
    const char* const* m_titles;
    int m_columns;
};

} // namespace vorlith
