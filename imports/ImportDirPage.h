// The import directory page: the descriptor grid above, the thunk grid of the
// selected descriptor below, and the commands that reorder and delete
// descriptors. Cells are read from the image when asked for.
#pragma once

#include "engine/Imports.h"
#include "engine/PeFile.h"
#include "kit/CellGridModel.h"
#include "kit/LayoutRun.h"
#include "kit/Page.h"
#include "kit/PageCommand.h"

#include <QVector>
#include <array>
#include <vector>

namespace vorlith {

// The descriptor grid. Model row 0 is the offsets row (filled for the
// selected descriptor), row 1 the type names, descriptor i is row i + 2.
class ImportDescriptorModel : public CellGridModel {
    Q_OBJECT
  public:
    enum Column {
        ColModuleName = 0,
        ColImports,
        ColOft,
        ColTimeDateStamp,
        ColForwarderChain,
        ColNameRva,
        ColFt,
        ColumnCount
    };
    static constexpr int kFirstDescriptorRow = kFirstItemRow;

    explicit ImportDescriptorModel(PeFile& pe, QObject* parent = nullptr);

    // Counts the descriptors again; clears the selection.
    void fill();
    quint32 descriptorCount() const { return m_count; }
    // Entries of descriptor i as its "Imports" cell counts them.
    quint32 entryCount(quint32 i) const { return importsCount(i); }
    // Where the directory's thunk arrays end.
    const ThunkArrayEnds& ends() const { return m_ends; }

    // Fills the offsets row for descriptor row `row`; a fixed row is only
    // remembered; -1 (no selection) empties the offsets row.
    void selectRow(int row);
    int selectedRow() const { return m_selected; }

  signals:
    // A descriptor's Name RVA changed: its module name, offsets and thunks follow.
    void nameRvaChanged(int row);
    // Any field of a descriptor changed.
    void descriptorChanged(int row);

  protected:
    int rows() const override;
    QString offsetText(int column) const override { return m_offsets[column]; }
    QString typeText(int column) const override;
    GridCell itemCell(int item, int column) const override;
    bool writeCell(int item, int column, const CellValue& value, std::optional<QString>& asStored) override;

  private:
    using Row = std::array<GridCell, ColumnCount>;
    const Row& descriptorRow(quint32 i) const;
    quint32 importsCount(quint32 i) const;

    PeFile& m_pe;
    Pos m_dir = kNowhere;
    ThunkArrayEnds m_ends;
    quint32 m_count = 0;
    bool m_pe64 = false;
    int m_selected = -1;
    std::array<QString, ColumnCount> m_offsets;
    mutable std::vector<qint32> m_imports; // per descriptor, -1 until counted
    mutable qint64 m_cachedRow = -1;
    mutable Row m_cache;
};

// The thunk grid of one descriptor. Row 0 offsets, row 1 type names, entry
// k is row k + 2. Without a descriptor it has no rows.
class ThunkModel : public CellGridModel {
    Q_OBJECT
  public:
    enum Column { ColOft = 0, ColFt, ColHint, ColName, ColumnCount };
    static constexpr int kFirstEntryRow = kFirstItemRow;

    // `ends`, when given, is where the arrays end (kept up to date by its
    // owner); without it the model finds them on every selection.
    explicit ThunkModel(PeFile& pe, const ThunkArrayEnds* ends = nullptr, QObject* parent = nullptr);

    // Shows descriptor i (counting its entries now); -1 empties the grid.
    void setDescriptor(int i);
    // The descriptor's fields changed: read its arrays again (the entry
    // count stays until the next selection).
    void reloadArrays();
    int descriptor() const { return m_descriptor; }
    quint32 entryCount() const { return m_count; }

    void selectRow(int row);
    int selectedRow() const { return m_selected; }

  protected:
    int rows() const override;
    QString offsetText(int column) const override { return m_offsets[column]; }
    QString typeText(int column) const override;
    GridCell itemCell(int item, int column) const override;
    bool writeCell(int item, int column, const CellValue& value, std::optional<QString>& asStored) override;

  private:
    // The descriptor's two arrays as they are now: present when the field
    // reads non-zero; the position is kNowhere when the RVA maps nowhere.
    struct Arrays {
        bool hasOft = false, hasFt = false;
        Pos oft = kNowhere, ft = kNowhere;
    };
    using Row = std::array<GridCell, ColumnCount>;
    const Arrays& arrays() const { return m_arrays; }
    Arrays readArrays() const;
    const Row& entryRow(quint32 k) const;
    // The entry decoded for Hint and Name: the OFT entry, or the FT entry
    // when there is no OFT array.
    bool readDecodedEntry(quint32 k, uint64_t& value) const;
    void rowChanged(int row);

    PeFile& m_pe;
    const ThunkArrayEnds* m_sharedEnds;
    ThunkArrayEnds m_ownEnds;
    bool m_pe64 = false;
    int m_descriptor = -1;
    Arrays m_arrays;
    quint32 m_count = 0;
    int m_selected = -1;
    std::array<QString, ColumnCount> m_offsets;
    mutable qint64 m_cachedRow = -1;
    mutable Row m_cache;
};

class ImportDirPage : public Page {
    Q_OBJECT
  public:
    static constexpr const char* kMoveUp = "Move Up (Load Before)";
    static constexpr const char* kMoveDown = "Move Down (Load After)";
    static constexpr const char* kDelete = "Delete Import Descriptor";
    static constexpr const char* kAddImport = "Add Import...";
    static constexpr const char* kAddImportStep = "Add Import";

    explicit ImportDirPage(PeFile& pe, QObject* parent = nullptr);

    QList<QAbstractItemModel*> grids() override { return {m_descriptors, m_thunks}; }
    // The descriptor grid, then the thunk grid of every descriptor in order.
    void dumpTo(DumpSink& sink) override;

    ImportDescriptorModel* descriptors() const { return m_descriptors; }
    ThunkModel* thunks() const { return m_thunks; }
    QVector<int> descriptorColumnWidths() const { return {120, -1, -1, 100, 100, -1, -1}; }
    QVector<int> thunkColumnWidths() const;

    // Selecting a descriptor row fills its offsets row and shows its thunks;
    // a fixed row is only remembered (no menu is offered for it); -1 (no
    // selection) empties the offsets row and the thunk grid.
    void selectDescriptorRow(int row);
    void selectThunkRow(int row);
    // The descriptor number of the selected row, or -1 when no descriptor row
    // is selected.
    int selectedDescriptor() const;

    // The commands of the descriptor grid's context menu, offered only with
    // a descriptor selected: those on a descriptor act on the selected one,
    // "Add Import..." on the whole directory; afterwards the grids are filled
    // again and nothing is selected. "Add Import..." asks in a form: the
    // module name, a line break, the functions.
    QList<PageCommand> contextCommands();

    // Scripted forms, on descriptor number i.
    bool moveUp(int i, QString* why);
    bool moveDown(int i, QString* why);
    bool deleteDescriptor(int i, QString* why);
    bool renameModule(int i, const QString& name, QString* stored, QString* why);
    // Adds a descriptor for `module` that imports `functions`: names, or
    // "#N" for ordinal N (decimal, or hexadecimal after 0x). Nothing that
    // exists moves (AddImports).
    bool addImport(const QString& module, const QStringList& functions, QString* why);
    // "#N" and names, from a comma-separated list as typed.
    static QStringList SplitFunctionList(const QString& text);
    // The leave the layout command needs on a signed image and what it did
    // besides what was asked.
    LayoutRun& layoutRun() { return m_layout; }

  private:
    bool checkDescriptor(int i, QString* why) const;
    void refill();

    PeFile& m_pe;
    ImportDescriptorModel* m_descriptors;
    ThunkModel* m_thunks;
    LayoutRun m_layout;
};

// The page registry's maker.
std::unique_ptr<Page> MakeImportDirPage(const PageSource& source);

} // namespace vorlith
