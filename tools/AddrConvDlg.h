// The address converter page widget: the VA / RVA / File Offset grid above
// a hex editor over the whole image, in a splitter.
#pragma once

#include "app/PageWidget.h"
#include "tools/AddressConverterPage.h"

#include <memory>

namespace vorlith {

class CGridView;
class CHexEditorDlg;
class SplitterPane;

class CAddrConvDlg : public PageWidget {
    Q_OBJECT
  public:
    explicit CAddrConvDlg(PeFile& pe, QWidget* parent = nullptr);
    ~CAddrConvDlg() override;

    AddressConverterPage* page() const { return m_page.get(); }
    CGridView* grid() const { return m_grid; }
    CHexEditorDlg* hexEditor() const { return m_hex; }
    SplitterPane* splitter() const { return m_splitter; }

    void forwardKey(QKeyEvent* event) override;
    void forwardWheel(QWheelEvent* event) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::unique_ptr<AddressConverterPage> m_page;
    CGridView* m_grid;
    CHexEditorDlg* m_hex;
    SplitterPane* m_splitter;
    bool m_firstSizing = true;
};

} // namespace vorlith
