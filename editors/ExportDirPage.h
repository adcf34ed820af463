// The export directory page: the directory's fields in a field grid above,
// the function list below (one row per export address table entry, with the
// function's name when one of the name entries points to it).
#pragma once

#include "engine/PeFile.h"
#include "kit/CellGridModel.h"
#include "kit/FieldGridModel.h"
#include "kit/Page.h"

#include <QAbstractTableModel>
#include <QVector>
#include <array>
#include <vector>

namespace vorlith {

// The function list. Model row 0 is the offsets row (filled for the selected
// function), row 1 the type names, and function m is row m + 2. Rows are
// built when asked for; only the name index is taken once per fill.
class ExportFunctionModel : public CellGridModel {
    Q_OBJECT
  public:
    enum Column { ColOrdinal = 0, ColFunctionRva, ColNameOrdinal, ColNameRva, ColName, ColumnCount };
    static constexpr int kFirstFunctionRow = kFirstItemRow;

    explicit ExportFunctionModel(PeFile& pe, QObject* parent = nullptr);

    // Reads the counts and tables again and indexes the name ordinals.
    void fill();

    // Fills the offsets row for function row `row`; a fixed row is only
    // remembered; -1 (no selection) empties the offsets row.
    void selectRow(int row);
    int selectedRow() const { return m_selected; }

    // Whether NumberOfFunctions could be read (otherwise the list is empty).
    bool isListed() const { return m_listed; }
    quint32 functionCount() const { return m_count; }
    quint32 claimedFunctionCount() const { return m_claimed; }
    quint32 base() const { return m_base; }
    // The row of the function with this ordinal (m + Base), or -1.
    int rowOfOrdinal(quint32 ordinal) const;

  protected:
    int rows() const override { return kFirstFunctionRow + int(m_count); }
    QString offsetText(int column) const override { return m_offsets[column]; }
    QString typeText(int column) const override;
    GridCell itemCell(int item, int column) const override;
    bool writeCell(int item, int column, const CellValue& value, std::optional<QString>& asStored) override;

  private:
    using Row = std::array<GridCell, ColumnCount>;
    const Row& functionRow(quint32 m) const;
    // Name entry j shown for function m, or -1.
    qint64 nameIndexOf(quint32 m) const;
    void invalidate() { m_cachedRow = -1; }
    // Names are looked up only when both name tables lie in the file.
    bool hasNameTables() const { return m_names != kNowhere && m_ordinals != kNowhere; }
    void rowChanged(int row);

    PeFile& m_pe;
    bool m_listed = false;
    quint32 m_claimed = 0; // NumberOfFunctions as read
    quint32 m_count = 0;   // rows listed: the claim bounded by what the file holds
    quint32 m_base = 0;
    Pos m_functions = kNowhere, m_names = kNowhere, m_ordinals = kNowhere;
    // m -> the last name index j whose ordinal entry is m, or -1.
    std::vector<qint32> m_nameOf;
    // Some name-ordinal entries below NumberOfNames could not be read: a
    // function without a found name may have had one.
    bool m_namesIncomplete = false;
    int m_selected = -1;
    std::array<QString, ColumnCount> m_offsets;
    mutable qint64 m_cachedRow = -1;
    mutable Row m_cache;
};

class ExportDirPage : public Page {
    Q_OBJECT
  public:
    explicit ExportDirPage(PeFile& pe, QObject* parent = nullptr);

    QList<QAbstractItemModel*> grids() override;
    QStringList dumpNotes() override;
    // Edits a field of the directory grid.
    bool setField(const QString& field, const QString& text, QString* why) override;
    // The directory's fields (the function list is edited by `exports`).
    void listFields(const FieldVisitor& visit) override;

    FieldGridModel* directory() const { return m_directory; }
    QAbstractItemModel* directoryGrid() const;
    ExportFunctionModel* functions() const { return m_functions; }
    bool directoryMapped() const { return m_mapped; }
    static QVector<int> directoryColumnWidths() { return {150, -1, -1, -1}; }
    static QVector<int> functionColumnWidths() { return {-1, -1, -1, -1, 200}; }

    // Scripted edits of the function with this ordinal, through the list's
    // commit rule.
    bool setFunctionRva(quint32 ordinal, const QString& text, QString* why);
    bool renameFunction(quint32 ordinal, const QString& name, QString* stored, QString* why);

  private:
    PeFile& m_pe;
    bool m_mapped = false;
    FieldGridModel* m_directory;
    ExportFunctionModel* m_functions;
};

// The page registry's maker.
std::unique_ptr<Page> MakeExportDirPage(const PageSource& source);

} // namespace vorlith
