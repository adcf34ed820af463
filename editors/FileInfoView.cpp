/*
 * Shows a FileInfoPage as a widget: a two-column grid over the page's table, a context menu built
 * from the page's commands on each right-button release, and a modal hex editor over the overlay
 * whenever the page emits overlayRequested. runCommand searches the same command list the menu
 * shows, so a command run by caption goes through RunCommandFromWidget just as a menu pick does.
 */
#include "editors/FileInfoView.h"

#include "kit/CommandMenu.h"
#include "kit/GridView.h"
#include "kit/Prompt.h"
#include "tools/HexEditorDlg.h"
#include "tools/HexEditorPage.h"

#include <QCursor>
#include <QDialog>
#include <QVBoxLayout>

namespace vorlith {

CFileInfoView::CFileInfoView(std::unique_ptr<FileInfoPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_grid = new CGridView(this);
    m_grid->setModel(m_page->model());
    m_grid->setColumnWidths({-1, 350});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    connect(m_grid, &CGridView::rightButtonReleased, this, [this] { rightButtonReleased(); });
    connect(m_page, &FileInfoPage::overlayRequested, this, &CFileInfoView::openOverlay);
}

CFileInfoView::~CFileInfoView() {
    delete m_menu;
}

void CFileInfoView::rightButtonReleased() {
    // The previous menu is deleted before the next is built; m_menu is a QPointer, so it is null
    // rather than dangling if the menu was already destroyed.
    delete m_menu;
    m_menu = PopupCommandMenu(this, m_page->contextCommands(), QCursor::pos());
}

bool CFileInfoView::runCommand(const QString& caption) {
    for (const PageCommand& c : m_page->contextCommands())
        if (c.caption == caption) return RunCommandFromWidget(this, c);
    return false;
}

void CFileInfoView::openOverlay() {
    const auto overlay = m_page->overlay();
    // Without an overlay nothing opens; otherwise the editor covers exactly the overlay's start
    // and size.
    if (!overlay) return;
    // Modal: the hex editor works on the open image, which must outlive it.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Overlay"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new CHexEditorDlg(
        std::make_unique<HexEditorPage>(*m_page->image(), overlay->first, overlay->second), &dialog));
    dialog.resize(720, 480);
    ExecDialog(dialog);
}

std::unique_ptr<PageWidget> MakeCFileInfoView(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CFileInfoView>(std::move(page), parent);
}

} // namespace vorlith
