// The section headers page as widgets: the transposed grid above the info
// box in a splitter, the context menu of section commands, and the section
// flags dialog with its alignment list.
#pragma once

#include "editors/SectionHeaderPage.h"
#include "kit/PageWidget.h"
#include "kit/ValueDialogs.h"

#include <QPointer>
#include <optional>

class QComboBox;
class QMenu;
class QPlainTextEdit;

namespace vorlith {

class CFixedRowsGrid;
class SplitterPane;

// "Section Flags": the flag list of CFlagsDlg plus "Alignment (Bytes):",
// which sets bits 20 to 23 and nothing else.
class CSectFlagsDlg : public CFlagsDlg {
    Q_OBJECT
  public:
    explicit CSectFlagsDlg(QWidget* parent = nullptr);
    // The section's characteristics, zero-extended; fills both lists.
    void setValue(quint64 current);
    // The working value: the ticked flags and the chosen alignment.
    quint64 newValue() const;
    QComboBox* alignmentList() const { return m_alignment; }

  private:
    void alignmentPicked(int item);

    QComboBox* m_alignment;
    quint64 m_alignmentBits = 0;
};

class CSectionHeaderDlg : public PageWidgetOf<SectionHeaderPage> {
    Q_OBJECT
  public:
    // The info box starts this many pixels high.
    static constexpr int kInfoBoxHeight = 85;

    explicit CSectionHeaderDlg(std::unique_ptr<SectionHeaderPage> page, QWidget* parent = nullptr);

    CFixedRowsGrid* grid() const { return m_grid; }
    QPlainTextEdit* infoBox() const { return m_info; }
    SplitterPane* splitter() const { return m_splitter; }

    // Ctrl+Space: "Change Section Flags" when a section's Characteristics
    // cell is current.
    void openValueDialog() override;
    // The context menu last shown (while it is open).
    QMenu* contextMenu() const { return m_menu; }
    // Runs the command with this caption as the menu does, asking for what
    // it needs; false when it is not offered, was cancelled or failed.
    bool runCommand(const QString& caption);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void cellChanged(int row, int column);
    void rightButtonReleased(QPoint pos);
    void showSelection();
    // "Section Flags" for the selected section: the new characteristics in
    // hexadecimal, nullopt when cancelled.
    std::optional<QString> askSectionFlags();

    CFixedRowsGrid* m_grid;
    QPlainTextEdit* m_info;
    SplitterPane* m_splitter;
    bool m_sized = false;
    QPointer<QMenu> m_menu;
};

std::unique_ptr<PageWidget> MakeCSectionHeaderDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
