// The "Disassembly" page widget: the start point list, an address field and
// the back button above the listing, and the hex editor over the whole image
// below it, in a splitter.
#pragma once

#include "code/DisassemblyPage.h"
#include "kit/PageWidget.h"

#include <QMenu>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace vorlith {

class CGridView;
class CHexEditorDlg;
class SplitterPane;

class DisassemblyPageWidget : public PageWidgetOf<DisassemblyPage> {
    Q_OBJECT
  public:
    explicit DisassemblyPageWidget(std::unique_ptr<DisassemblyPage> page, QWidget* parent = nullptr);

    QComboBox* startList() const { return m_startList; }
    QLineEdit* addressEdit() const { return m_address; }
    QToolButton* goButton() const { return m_go; }
    QToolButton* backButton() const { return m_back; }
    QCheckBox* vaBox() const { return m_va; }
    QLabel* startLabel() const { return m_startLabel; }
    CGridView* listing() const { return m_listing; }
    CHexEditorDlg* hexEditor() const { return m_hex; }

    // The address typed: as RVA, or as VA while "VA" is checked.
    void goToTyped();
    // Double-click on a row: follow what it names.
    void followRow(int row);

    void forwardKey(QKeyEvent* event) override;
    void forwardWheel(QWheelEvent* event) override;
    void imageChanged() override;
    QVariant viewState() const override;
    void restoreViewState(const QVariant& state) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void startChanged();
    void rightButtonReleased(QPoint pos);

    QComboBox* m_startList;
    QLineEdit* m_address;
    QToolButton* m_go;
    QToolButton* m_back;
    QCheckBox* m_va;
    QLabel* m_startLabel;
    CGridView* m_listing;
    CHexEditorDlg* m_hex;
    QWidget* m_top;
    SplitterPane* m_splitter;
    QPointer<QMenu> m_menu;
    bool m_firstSizing = true;
};

std::unique_ptr<PageWidget> MakeDisassemblyPageWidget(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
