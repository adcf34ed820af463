// The hex editor page widget: toolbar ("Copy", "Write", "Go To Offset",
// "Find"), the find panel, the hex view and its scroll bars, over a
// HexEditorPage.
#pragma once

#include "kit/PageWidget.h"
#include "tools/HexEditorPage.h"

#include <QIcon>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QToolButton;

namespace vorlith {

class CHexViewDlg;

// The clipboard type of raw bytes between "Copy" and "Write".
QString HexBytesMimeType();

// The pictures of the toolbar's commands.
enum class HexTool { Copy, Write, GoTo, Find };
QIcon HexToolIcon(HexTool tool);
// The status bar's note when a find went on from the start of the range.
QString SearchWrappedText();

class CHexEditorDlg : public PageWidgetOf<HexEditorPage> {
    Q_OBJECT
  public:
    explicit CHexEditorDlg(std::unique_ptr<HexEditorPage> page, QWidget* parent = nullptr);
    // Shows `page`, which the caller keeps (the address converter's).
    explicit CHexEditorDlg(HexEditorPage& page, QWidget* parent = nullptr);

    HexEditorPage& page() const { return *m_page; }
    CHexViewDlg* view() const { return m_view; }
    QScrollBar* verticalBar() const { return m_vbar; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* writeButton() const { return m_write; }
    QToolButton* goToButton() const { return m_goTo; }
    QToolButton* findButton() const { return m_find; }
    QGroupBox* findPanel() const { return m_findPanel; }
    QLineEdit* stringEdit() const { return m_stringEdit; }
    QCheckBox* matchCaseBox() const { return m_matchCase; }
    QCheckBox* unicodeBox() const { return m_unicode; }
    QPushButton* findStringButton() const { return m_findString; }
    QLineEdit* hexEdit() const { return m_hexEdit; }
    QPushButton* findHexButton() const { return m_findHex; }
    QPushButton* resetButton() const { return m_reset; }
    QLabel* statusLabel() const { return m_status; }

    void forwardKey(QKeyEvent* event) override;
    void forwardWheel(QWheelEvent* event) override;

    // Re-reads the page: scroll ranges and position, status, repaint.
    void refresh();

    void copy();
    void write();
    void goToOffset();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void build();
    void verticalAction(int action);
    void updateHorizontalRange();
    void noteWrap();

    CHexViewDlg* m_view = nullptr;
    QScrollBar* m_vbar = nullptr;
    QScrollBar* m_hbar = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_write = nullptr;
    QToolButton* m_goTo = nullptr;
    QToolButton* m_find = nullptr;
    QGroupBox* m_findPanel = nullptr;
    QLineEdit* m_stringEdit = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QCheckBox* m_unicode = nullptr;
    QPushButton* m_findString = nullptr;
    QLineEdit* m_hexEdit = nullptr;
    QPushButton* m_findHex = nullptr;
    QPushButton* m_reset = nullptr;
    QLabel* m_status = nullptr;
};

std::unique_ptr<PageWidget> MakeCHexEditorDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
