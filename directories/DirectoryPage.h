// What the pages of the other data directories share: a list grid whose
// rows are read from the image when asked for (an exception table can hold
// hundreds of thousands of entries), and a page of one or two grids where
// the second shows what the item selected in the first holds.
#pragma once

#include "engine/Descriptors.h"
#include "engine/PeFile.h"
#include "kit/CellGridModel.h"
#include "kit/FieldGridModel.h"
#include "kit/Format.h"
#include "kit/GridCell.h"
#include "kit/Page.h"

#include <QVector>
#include <array>
#include <cstddef>
#include <functional>
#include <iterator>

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

// A list grid of a directory page: the kit's list grid (the offsets row and
// the types row, then one row per item) with its cells supplied by the page.
// The offsets row shows where the selected item's fields lie.
class ListGridModel : public CellGridModel {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<int()> count;
        std::function<GridCell(int item, int column)> cell;
        // The types row.
        std::function<QString(int column)> type;
        // The offsets row for an item; blank without it.
        std::function<QString(int item, int column)> offset = {};
        // Writes typed text into an editable cell; false when refused. A grid
        // without it is read-only.
        std::function<bool(int item, int column, const QString& text)> write = {};
    };

    template <std::size_t N>
    ListGridModel(const char* const (&titles)[N], Hooks hooks, QObject* parent = nullptr)
        : CellGridModel(titles, parent), m_hooks(std::move(hooks)) {
        m_count = m_hooks.count ? m_hooks.count() : 0;
    }

    // Counts the items again.
    void refresh();
    // The item whose field offsets the offsets row shows; -1 for none.
    void setSelectedItem(int item);
    int selectedItem() const { return m_selected; }

    int itemCount() const { return m_count; }
    GridCell cellOf(int item, int column) const { return cell(rowOfItem(item), column); }
    bool commitItem(int item, int column, const QString& text) {
        return commit(rowOfItem(item), column, text);
    }
    // A column's key: its title without the characters an identifier has
    // not ("Callback VA" is CallbackVA); a descriptor field's title is its key.
    QString columnKey(int column) const;
    // The column with this key or this title; -1 when none.
    int columnOf(const QString& name) const;

  protected:
    int rows() const override { return kFirstItemRow + m_count; }
    QString offsetText(int column) const override;
    QString typeText(int column) const override;
    GridCell itemCell(int item, int column) const override;
    bool writeCell(int item, int column, const QString& text, std::optional<QString>& asStored) override;
    bool fixedRowsSelectable() const override { return false; }

  private:
    Hooks m_hooks;
    int m_count = 0;
    int m_selected = -1;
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
    // second grid for every item of the first in turn.
    void dumpTo(DumpSink& sink) override;
    QStringList dumpNotes() override { return m_notes; }
    // A field of a field grid, or "KEY[k]" for the column with that key (or
    // title) of item k of the first list grid.
    bool setField(const QString& field, const QString& text, QString* why) override;
    // The fields of the field grids, then every editable cell of the first
    // list grid.
    void listFields(const FieldVisitor& visit) override;

    // The item selected in the first grid (-1: none); the second grid follows.
    void selectItem(int item);
    int selectedItem() const { return m_selected; }
    // True when the second grid shows the selected item of the first.
    bool followsSelection() const { return m_follows; }
    QVector<int> columnWidths(int grid) const { return m_widths.value(grid); }

    virtual QList<DirectoryCommand> contextCommands() const { return {}; }
    // Runs a command on the selected item; `path` for commands that write a file.
    virtual bool runCommand(int id, const QString& path, QString* why);

  protected:
    // The second grid shows `item` (-1: none).
    virtual void itemSelected(int item) { (void)item; }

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
// The fixed rows of such a column: where the field lies in the record, and
// its type; blank for a column that is no field of `d`.
QString RecordFieldOffset(const PeFile& pe, Pos record, StructDesc d, int field);
QString RecordFieldType(const PeFile& pe, StructDesc d, int field);

} // namespace vorlith
