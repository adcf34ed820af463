// The rebuilder page as widgets: the result list, the "Options" group and
// the "Rebuild" button over RebuilderPage.
#pragma once

#include "kit/PageWidget.h"
#include "tools/RebuilderPage.h"

// Forward declarations are enough because the class holds only pointers to these widgets.
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListView;
class QPushButton;

namespace vorlith {

// The widget form of a RebuilderPage. The option controls are children of this widget, and the
// page is held through PageWidgetOf.
class CRebuildPEDlg : public PageWidgetOf<RebuilderPage> {
    Q_OBJECT
  public:
    explicit CRebuildPEDlg(std::unique_ptr<RebuilderPage> page, QWidget* parent = nullptr);

    // These return the widgets built in the constructor; the disabled Bind Import Table, New Image
    // Base and image base controls have no accessor.
    QListView* resultList() const { return m_results; }
    QCheckBox* rebuildHeaderBox() const { return m_rebuildHeader; }
    QCheckBox* realignBox() const { return m_realign; }
    QComboBox* alignmentList() const { return m_alignment; }
    QCheckBox* removeRelocBox() const { return m_removeReloc; }
    QPushButton* rebuildButton() const { return m_rebuild; }

  private:
    // Copies the controls into the page's option fields.
    void optionsChanged();
    void rebuild();

    QListView* m_results;
    QCheckBox* m_rebuildHeader;
    QCheckBox* m_realign;
    QComboBox* m_alignment;
    QCheckBox* m_removeReloc;
    QCheckBox* m_bindImports;
    QCheckBox* m_newImageBase;
    QLineEdit* m_imageBase;
    QPushButton* m_rebuild;
};

// Builds a CRebuildPEDlg through MakePageWidget from a generic page.
std::unique_ptr<PageWidget> MakeCRebuildPEDlg(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
