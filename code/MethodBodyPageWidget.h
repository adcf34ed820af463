// The "Method Bodies" page widget: the method list on the left; on the right
// the selected body's header, the reason decoding stopped (if it did), its
// instructions and its clauses; the hex editor over the whole image below.
#pragma once

#include "code/MethodBodyPage.h"
#include "kit/PageWidget.h"

#include <QMenu>
#include <QPointer>

class QLabel;

namespace vorlith {

class CGridView;
class CHexEditorDlg;
class SplitterPane;

class MethodBodyPageWidget : public PageWidgetOf<MethodBodyPage> {
    Q_OBJECT
  public:
    explicit MethodBodyPageWidget(std::unique_ptr<MethodBodyPage> page, QWidget* parent = nullptr);

    CGridView* methods() const { return m_methods; }
    CGridView* header() const { return m_header; }
    CGridView* instructions() const { return m_instructions; }
    CGridView* clauses() const { return m_clauses; }
    QLabel* errorLabel() const { return m_error; }
    CHexEditorDlg* hexEditor() const { return m_hex; }

    // A MethodDef token: that method is shown and made current in the list.
    bool showJump(const PageJump& jump) override;
    void forwardKey(QKeyEvent* event) override;
    void forwardWheel(QWheelEvent* event) override;
    void imageChanged() override;
    QVariant viewState() const override;
    void restoreViewState(const QVariant& state) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void methodShown();
    void rightButtonReleased(QPoint pos);

    CGridView* m_methods;
    CGridView* m_header;
    CGridView* m_instructions;
    CGridView* m_clauses;
    QLabel* m_error;
    CHexEditorDlg* m_hex;
    SplitterPane* m_sides;
    SplitterPane* m_splitter;
    QPointer<QMenu> m_menu;
    bool m_firstSizing = true;
};

std::unique_ptr<PageWidget> MakeMethodBodyPageWidget(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
