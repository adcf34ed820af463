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
#include "kit/PageCommand.h"

#include <QVector>
#include <cstddef>

namespace vorlith {

// A list grid of a directory page: the kit's list grid (the offsets row and
// the types row, then one row per item) over items a subclass names. The
// offsets row shows where the selected item's fields lie. Items are counted
// when first asked for and again at refresh().
class ListGridModel : public CellGridModel {
    Q_OBJECT
  public:
    // Counts the items again.
    void refresh();
    // The item whose field offsets the offsets row shows; -1 for none.
    void setSelectedItem(int item);
    int selectedItem() const { return m_selected; }

    int itemCount() const;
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
    template <std::size_t N>
    ListGridModel(PeFile& pe, const char* const (&titles)[N], QObject* parent)
        : CellGridModel(pe, titles, parent), m_pe(pe) {}

    // How many items the list shows now.
    virtual int countItems() const = 0;
    // Where item k's field in `column` lies, as the offsets row shows it;
    // blank by default.
    virtual QString itemOffset(int item, int column) const;
    // A list is read-only unless its subclass writes.
    bool writeCell(int item, int column, const CellValue& value, std::optional<QString>& asStored) override;

    int rows() const final { return kFirstItemRow + itemCount(); }
    QString offsetText(int column) const final;
    bool fixedRowsSelectable() const final { return false; }

    PeFile& m_pe;

  private:
    mutable int m_count = -1; // -1 until counted
    int m_selected = -1;
};

// A list whose items are records of one descriptor: one editable column per
// field from `firstField` on (a value cell in hexadecimal, "N/A" where the
// record cannot be read), the subclass's own columns around them.
class RecordListModel : public ListGridModel {
    Q_OBJECT
  public:
    // Where item k's record lies.
    virtual Pos record(int item) const = 0;

  protected:
    template <std::size_t N>
    RecordListModel(PeFile& pe, const char* const (&titles)[N], StructDesc desc, int firstField,
                    QObject* parent)
        : ListGridModel(pe, titles, parent), m_desc(desc), m_firstField(firstField) {}

    // The layout of item k's record: the list's, unless an item has its own.
    virtual StructDesc recordDesc(int item) const {
        (void)item;
        return m_desc;
    }
    // The cells, types and offsets of the columns that are no field.
    virtual GridCell otherCell(int item, int column) const = 0;
    virtual QString otherType(int column) const;
    virtual QString otherOffset(int item, int column) const;
    // Called after a field of item k was written.
    virtual void fieldWritten(int item) { (void)item; }

    // The field a column shows; -1 for a column that is no field.
    int fieldOf(int column) const;

    GridCell itemCell(int item, int column) const override;
    QString typeText(int column) const final;
    QString itemOffset(int item, int column) const final;
    bool writeCell(int item, int column, const CellValue& value, std::optional<QString>& asStored) final;

  private:
    StructDesc m_desc;
    int m_firstField;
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

    // The commands of the first grid's context menu, on the selected item.
    virtual QList<PageCommand> contextCommands() { return {}; }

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

} // namespace vorlith
