// The address converter page widget: the VA / RVA / File Offset grid above
// a hex editor over the whole image, in a splitter.
#pragma once

#include "kit/PageWidget.h"
#include "tools/AddressConverterPage.h"

#include <memory>

namespace vorlith {

class CGridView;
class CHexEditorDlg;
class SplitterPane;

class CAddrConvDlg : public PageWidgetOf<AddressConverterPage> {
    Q_OBJECT
  public:
    explicit CAddrConvDlg(std::unique_ptr<AddressConverterPage> page, QWidget* parent = nullptr);

    CGridView* grid() const { return m_grid; }
    CHexEditorDlg* hexEditor() const { return m_hex; }
    SplitterPane* splitter() const { return m_splitter; }

    void forwardKey(QKeyEvent* event) override;
    void forwardWheel(QWheelEvent* event) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    CGridView* m_grid;
    CHexEditorDlg* m_hex;
    SplitterPane* m_splitter;
    bool m_firstSizing = true;
};

std::unique_ptr<PageWidget> MakeCAddrConvDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
