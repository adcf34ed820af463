// The section headers page: the section table as a transposed grid (one row
// per section, one column per header field), the info box of the selected
// section, and the section commands of its context menu.
#pragma once

#include "engine/PeFile.h"
#include "kit/CellGridModel.h"
#include "kit/LayoutRun.h"
#include "kit/Page.h"
#include "kit/PageCommand.h"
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
    // The header's fields, then the entropy of the raw data (read-only).
    static constexpr int kColumns = 11;
    static constexpr int kEntropyColumn = 10;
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
    bool writeCell(int item, int column, const CellValue& value, std::optional<QString>& asStored) override;
    // The fixed rows take no selection.
    bool fixedRowsSelectable() const override { return false; }

  private:
    std::optional<quint64> readCell(int section, int column) const;
    GridCell entropyCell(int section) const;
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

class SectionHeaderPage : public Page {
    Q_OBJECT
  public:
    // The captions of the section commands; each also names the undo step
    // of its writes.
    static constexpr const char* kChangeSectionFlags = "Change Section Flags";
    static constexpr const char* kAddHeaderOnly = "Add Section (Header Only)";
    static constexpr const char* kAddEmptySpace = "Add Section (Empty Space)";
    static constexpr const char* kAddFileData = "Add Section (File Data)";
    static constexpr const char* kResizeSection = "Resize Section...";
    static constexpr const char* kResizeSectionStep = "Resize Section";
    static constexpr const char* kDeleteHeaderOnly = "Delete Section (Header Only)";
    static constexpr const char* kDeleteHeaderAndData = "Delete Section (Header And Data)";
    static constexpr const char* kRebuildImageSize = "Rebuild Image Size";
    static constexpr const char* kRebuildPeHeader = "Rebuild PE Header";
    static constexpr const char* kDumpSection = "Dump Section";

    explicit SectionHeaderPage(PeFile& pe, QObject* parent = nullptr);

    QList<QAbstractItemModel*> grids() override { return {&m_model}; }
    SectionGridModel* model() { return &m_model; }
    // For every section its info box text, one line per entry.
    QStringList dumpNotes() override;
    // `field` is a column's key (the section header field's key) or title and
    // a section number, as "SizeOfRawData[2]" or "Raw Size[2]".
    bool setField(const QString& field, const QString& text, QString* why) override;
    // Every readable cell of every section.
    void listFields(const FieldVisitor& visit) override;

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
    // The commands of the context menu, acting on the selected section.
    // "Change Section Flags" takes the new flags in hexadecimal from the
    // widget's dialog (a Dialog input).
    QList<PageCommand> contextCommands();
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
    // The selected section's raw data grows or shrinks to `rawText` (as
    // typed, rounded up to FileAlignment); a non-empty `virtualText` sets
    // its VirtualSize too. Later data moves (ResizeSection).
    bool resizeSection(const QString& rawText, const QString& virtualText, QString* why = nullptr);
    // SizeOfRawData and VirtualSize of the selected section, for the resize
    // dialog to start from.
    std::optional<std::pair<quint32, quint32>> sectionSizes() const;
    // The leave the layout commands need on a signed image and what the last
    // one did besides what was asked.
    LayoutRun& layoutRun() { return m_layout; }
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

    // Whether the header area has no room for one more header, so that
    // adding one moves data.
    bool addSectionHeaderMovesData() const;
    // Runs a layout operation as long work, with the run's options; keeps
    // its report for the note.
    bool runLayout(const QString& label, const std::function<Status(PeFile&, const LayoutOptions&, LayoutReport*)>& op,
                   QString* why);

    PeFile& m_pe;
    SectionGridModel m_model;
    LayoutRun m_layout;
    int m_selected = -1;
    int m_column = -1;
    QString m_info;
};

// The page registry's maker.
std::unique_ptr<Page> MakeSectionHeaderPage(const PageSource& source);

} // namespace vorlith
