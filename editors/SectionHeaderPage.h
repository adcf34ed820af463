// The section headers page: the section table as a transposed grid (one row
// per section, one column per header field), the info box of the selected
// section, and the section commands of its context menu.
#pragma once

#include "engine/PeFile.h"
#include "kit/CellGridModel.h"
#include "kit/Page.h"
#include "kit/ValueEntry.h"

#include <QHash>
#include <optional>

namespace vorlith {

// Section characteristics, in check-box order.
extern const ValueDesc SectionFlags[];

// The flags dialog's alignment list: item i stands for the value i in bits
// 20 to 23 of the characteristics ("Default", "1", "2", "4", ... "8192").
constexpr int kSectionAlignmentItemCount = 15;
extern const char* const SectionAlignmentItems[kSectionAlignmentItemCount];
// The item shown for a value; 15, which has no item, shows "8192".
int SectionAlignmentItem(quint64 value);
// The value with bits 20 to 23 set to `item` (0, "Default", clears them).
quint64 ApplySectionAlignmentItem(quint64 value, int item);

// Display names of data directories 0 to 14, as the info box shows them.
extern const char* const DataDirectoryNames[15];

// The grid's model. Model row 0 is the offsets row and model row 1 the type
// names (with the column titles in the header, these are the three fixed
// rows); model row k + 2 is section k. Cells are read from the image when
// asked, so a table of 0xFFFF sections costs nothing until it is shown.
class SectionGridModel : public CellGridModel {
    Q_OBJECT
  public:
    static constexpr int kColumns = 10;
    static constexpr int kFixedRows = kFirstItemRow; // model rows before section 0
    static constexpr int kCharacteristicsColumn = 9;
    static constexpr int kVirtualAddressColumn = 2;

    explicit SectionGridModel(PeFile& pe, QObject* parent = nullptr);

    // Re-reads NumberOfSections and forgets typed names and the selection.
    void fill();
    int sectionCount() const { return m_count; }
    // Section shown at a model row, or -1 for a fixed row or no row.
    int sectionOfRow(int row) const;
    static constexpr int rowOfSection(int section) { return rowOfItem(section); }

    // The section whose header offsets row 0 shows; -1 for none.
    void setOffsetsSection(int section);

    QString cellText(int row, int column) const { return cell(row, column).text; }
    CellMark cellMark(int row, int column) const { return cell(row, column).mark; }
    // The in-place commit rule of one cell; false when refused.
    bool commitText(int row, int column, const QString& text) { return commit(row, column, text); }
    // Rewrites the Characteristics cell of a section after a dialog change.
    void refreshRow(int section);

  protected:
    int rows() const override { return m_count + kFixedRows; }
    QString offsetText(int column) const override;
    QString typeText(int column) const override;
    GridCell itemCell(int item, int column) const override;
    bool writeCell(int item, int column, const QString& text, std::optional<QString>& asStored) override;
    // The fixed rows take no selection.
    bool fixedRowsSelectable() const override { return false; }

  private:
    std::optional<quint64> readCell(int section, int column) const;
    // The section table's position, found once per row shown rather than
    // once per cell; found again after any write through the model.
    Pos tableFor(int section) const;

    PeFile& m_pe;
    mutable int m_tableRow = -1;
    mutable Pos m_table = kNowhere;
    int m_count = 0;
    int m_offsetsSection = -1;
    QHash<int, QString> m_typedNames; // section -> the Name text as typed
};

// The commands of the context menu; Separator is a separator line.
enum class SectionCommand {
    Separator,
    ChangeSectionFlags,
    AddHeaderOnly,
    AddEmptySpace,
    AddFileData,
    DeleteHeaderOnly,
    DeleteHeaderAndData,
    RebuildImageSize,
    RebuildPeHeader,
    DumpSection,
};

QString SectionCommandText(SectionCommand command);
// What the window says when a command fails: its text and the reason.
QString SectionCommandFailure(SectionCommand command, const QString& why);

class SectionHeaderPage : public Page {
    Q_OBJECT
  public:
    explicit SectionHeaderPage(PeFile& pe, QObject* parent = nullptr);

    QList<QAbstractItemModel*> grids() override { return {&m_model}; }
    SectionGridModel* model() { return &m_model; }
    // For every section its info box text, one line per entry.
    QStringList dumpNotes() override;
    // `field` is a column title and a section number, as "Raw Size[2]".
    bool setField(const QString& field, const QString& text, QString* why) override;

    // Selection: a click on a section row selects it (the offsets row and the
    // info box follow); any other row clears the selection.
    void setCurrentCell(int row, int column);
    void clearSelection();
    int selectedSection() const { return m_selected; }
    QString infoText() const { return m_info; }
    // The info box text for section k.
    QString infoTextFor(int section) const;

    // A right-button release over model row `row` (-1: outside any row):
    // selects that section row, or clears the selection for any other row.
    void rightButtonReleased(int row, int column);
    // The context menu for the current selection, separators included.
    QList<SectionCommand> contextMenu() const;
    // Ctrl+Space: true when it opens "Section Flags" (a section selected and
    // its Characteristics cell current).
    bool valueDialogOpensFlags() const;

    // The commands. Those on a section act on the selected one and fail when
    // no real section row is selected. True on success; a failed command
    // changes nothing and gives its reason in `why`.
    std::optional<quint64> sectionFlags() const;
    bool applySectionFlags(quint64 value);
    bool addSectionHeader(QString* why = nullptr);
    // `sizeText` as typed into "Size of section" (ParseNumberEntry).
    bool addSection(const QString& sizeText, QString* why = nullptr);
    bool addSectionFromFile(const QString& path, QString* why = nullptr);
    bool deleteSectionHeader(QString* why = nullptr);
    bool deleteSection(QString* why = nullptr);
    bool rebuildImageSize(QString* why = nullptr);
    bool rebuildPeHeader(QString* why = nullptr);
    // File range of the selected section's raw data, if it lies in the file.
    std::optional<std::pair<Pos, uint32_t>> dumpRange() const;
    bool dumpSection(const QString& path, QString* why = nullptr);

    // Section k as a real row of the current table, or -1.
    int checkedSection(int section) const;

  signals:
    // The grid was filled anew: the view clears its selection.
    void refilled();
    // The selection or the info box text changed.
    void selectionChanged();

  private:
    void refill();
    void select(int section);

    PeFile& m_pe;
    SectionGridModel m_model;
    int m_selected = -1;
    int m_column = -1;
    QString m_info;
};

} // namespace vorlith
