// The root node's page as a widget: the file's full path and its kind,
// read-only, and with an image its checksums and overlay; its context menu
// writes the computed checksum and opens the overlay in the hex editor.
#pragma once

#include "editors/HeaderPages.h"
#include "kit/PageWidget.h"

#include <QMenu>
#include <QPointer>

namespace vorlith {

class CGridView;

class CFileInfoView : public PageWidgetOf<FileInfoPage> {
    Q_OBJECT
  public:
    explicit CFileInfoView(std::unique_ptr<FileInfoPage> page, QWidget* parent = nullptr);
    ~CFileInfoView() override;
    CGridView* grid() const { return m_grid; }
    QMenu* contextMenu() const { return m_menu; }
    // Runs the command with this caption as the menu does; false when it is
    // not offered or failed.
    bool runCommand(const QString& caption);

  private:
    void rightButtonReleased();
    // The overlay in a hex editor, in a modal dialog.
    void openOverlay();

    CGridView* m_grid;
    QPointer<QMenu> m_menu;
};

std::unique_ptr<PageWidget> MakeCFileInfoView(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
