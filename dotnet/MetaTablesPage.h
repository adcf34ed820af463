// "MetaData Tables": every listed metadata table with its rows, and the grid of
// one row with its decoded meanings. Tables with a million rows stay instant:
// the tree answers from a table list of at most 45 entries and computes row
// captions and positions on demand; no object exists per row.
#pragma once

#include "engine/PeFile.h"
#include "kit/FieldGridModel.h"
#include "kit/GridCell.h"
#include "kit/Page.h"
#include "kit/PageCommand.h"

#include <QAbstractItemModel>
#include <optional>
#include <vector>

namespace vorlith {

// Roles of the tables tree beside Qt::DisplayRole (the caption).
enum MetaTreeRole {
    TreeImageRole = Qt::UserRole + 10, // int: 0 table, 2 row
    TreeSelectedImageRole,             // int: 1 table, 2 row
    TableNumberRole,                   // int: the table's number (table and row items)
    RowPositionRole,                   // qulonglong: the row's position (row items)
};

// Tree images.
enum MetaTreeImage { MetaImageTable = 0, MetaImageTableSelected = 1, MetaImageRow = 2 };

// One listed table: number, row count as read, where its rows start, and the
// row size measured once at that position.
struct MetaTableEntry {
    int table;
    uint32_t rowCount;
    Pos start;
    uint64_t rowSize;
    int listedRows; // the rows the tree offers: no more than the image can hold
};

// The listed tables: 0..44 with rows, positions running on from the end of
// the row counts. A few dozen width computations, whatever the rows.
std::vector<MetaTableEntry> ListMetaTables(const PeFile& pe);
// "TypeDef (12)".
QString MetaTableCaption(const MetaTableEntry& entry);
// Meaning of a metadata field of type `code` holding `value`.
QString MetaFieldMeaning(const PeFile& pe, int code, uint32_t value);
// The Meaning of a flags field (TypeDef, MethodDef and Field "Flags", MethodDef
// "ImplFlags", Param "Flags"): the names of its attributes, "Public, Static,
// HideBySig"; empty for any other field.
QString MetaFlagsMeaning(int table, const char* field, uint32_t value);
// A row's name as the tree and the row captions show it: "Namespace.Name",
// "Name", or empty for a row without one.
QString MetaRowName(const PeFile& pe, int table, Pos row);
// "12 Main": the row number (from 0) and its name, or the number alone.
QString MetaRowCaption(const PeFile& pe, int table, int row, Pos position);
// The row that field `field` of a row of `table` refers to when it holds
// `value`: "TypeRef[9] System.Object", the row counted from 0 as the tree
// counts it and its name where the row has one ("Namespace.Name" for types).
// A list column that runs through a pointer table names the row the pointer
// holds: "Field[4] count (via FieldPtr[1])". Empty when the value refers to
// no row of a listed table (0, past the last row, a tag without a table).
QString MetaFieldTarget(const PeFile& pe, const std::vector<MetaTableEntry>& tables, int table, int field,
                        uint32_t value);

// The tree: tables at the top level, their rows as children. Rows are offered
// in growing chunks (canFetchMore/fetchMore) so that a view never lays out
// more rows than the user has scrolled to.
class MetaTablesTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    static constexpr int kFirstChunk = 4096;

    MetaTablesTreeModel(const PeFile& pe, QObject* parent = nullptr);
    void refresh();
    const std::vector<MetaTableEntry>& tables() const { return m_tables; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Offers rows up to and including `row` of the table item (for jumps).
    void fetchUpTo(int tableItem, int row);
    // The entry of a table item or of a row item's table; nullptr otherwise.
    const MetaTableEntry* entryOf(const QModelIndex& index) const;
    bool isRow(const QModelIndex& index) const { return index.isValid() && index.internalId() != 0; }
    Pos rowPosition(const QModelIndex& rowIndex) const;

  private:
    const PeFile& m_pe;
    std::vector<MetaTableEntry> m_tables;
    std::vector<int> m_fetched; // rows offered so far, per table item
};

// The grid of one row: Member, Offset, Size, Value, Meaning. The Value and
// Meaning cells of a field that refers to a row carry that row's name as
// their tool tip (MetaFieldTarget over `tables`, the listed tables).
class MetaRowGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    MetaRowGridModel(PeFile& pe, const std::vector<MetaTableEntry>& tables, QObject* parent = nullptr);

    // Shows the row of `table` at `position`; clear() empties the grid.
    void showRow(int table, Pos position);
    void clear();
    bool isEmpty() const { return m_rows.empty(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Commits typed text into the Value cell of field `row`; false when refused.
    bool commitText(int row, const QString& text);
    QString cellText(int row, int column) const;
    CellMark cellMark(int row, int column) const;
    // A cell with what it takes: a readable Value cell takes its field's width.
    GridCell cell(int row, int column) const;
    // The row that field `row` refers to, empty when none; looked up when
    // asked for, since most rows shown are never asked.
    QString target(int row) const;
    int rowOfField(const QString& name) const;

  private:
    struct FieldRow {
        Pos position;
        int type;
        uint32_t size;
        bool readable;
        QString cells[5];
        uint32_t value;           // as read, 0 when unreadable
        const char* flagsOf = ""; // the field's name, for decoding flags
    };
    QString meaning(const FieldRow& r, uint32_t value) const;
    PeFile& m_pe;
    const std::vector<MetaTableEntry>& m_tables;
    int m_table = -1;
    std::vector<FieldRow> m_rows;
};

class MDTablesPage : public Page {
    Q_OBJECT
  public:
    MDTablesPage(PeFile& pe, QObject* parent = nullptr);

    QList<QAbstractItemModel*> grids() override { return {&m_tree, &m_grid}; }
    // The table list as the tree shows it; rows are printed on request only
    // (rowGrids), since a large assembly has hundreds of thousands.
    void dumpTo(DumpSink& sink) override;
    // "TABLE[ROW].FIELD", e.g. "TypeDef[3].Name".
    bool setField(const QString& field, const QString& text, QString* why) override;
    // Every field of every listed row, table by table.
    void listFields(const FieldVisitor& visit) override;

    MetaTablesTreeModel* tree() { return &m_tree; }
    MetaRowGridModel* grid() { return &m_grid; }
    // Shows the row grid of a tree item (a table item empties the grid).
    void select(const QModelIndex& treeIndex);
    // Selects row `row` of the listed table named `table`; false when there is none.
    bool selectRow(const QString& table, int row);
    // The commands of the tree's context menu for `treeIndex`: "Show IL" on a
    // row of the Method table, which asks the window for that method's body.
    QList<PageCommand> treeCommands(const QModelIndex& treeIndex);

    // Grids of rows first..last (clamped to the listed rows) of the table
    // named `table`, with the rows' captions and, when asked for, each grid's
    // targets (one text per grid row, the title row's empty); false when no
    // such table is listed.
    bool rowGrids(const QString& table, qint64 first, qint64 last, QStringList& captions,
                  QList<GridText>& grids, QList<QStringList>* targets = nullptr);

  private:
    int tableItem(const QString& name) const;
    PeFile& m_pe;
    MetaTablesTreeModel m_tree;
    MetaRowGridModel m_grid;
};

// The page registry's maker.
std::unique_ptr<Page> MakeMDTablesPage(const PageSource& source);

} // namespace vorlith
