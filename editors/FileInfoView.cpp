#include "editors/FileInfoView.h"

#include "kit/GridView.h"
#include "kit/Prompt.h"
#include "tools/HexEditorDlg.h"
#include "tools/HexEditorPage.h"

#include <QCursor>
#include <QDialog>
#include <QVBoxLayout>

namespace vorlith {

namespace {
const char* const kWriteChecksum = "Write Computed CheckSum";
const char* const kOpenOverlay = "Open Overlay in Hex Editor";
} // namespace

CFileInfoView::CFileInfoView(std::unique_ptr<FileInfoPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_grid = new CGridView(this);
    m_grid->setModel(m_page->model());
    m_grid->setColumnWidths({-1, 350});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    connect(m_grid, &CGridView::rightButtonReleased, this, [this] { rightButtonReleased(); });
}

CFileInfoView::~CFileInfoView() {
    delete m_menu;
}

QStringList CFileInfoView::commandTexts() const {
    QStringList texts;
    if (!m_page->hasImage()) return texts;
    texts << QString::fromLatin1(kWriteChecksum);
    if (m_page->overlay()) texts << QString::fromLatin1(kOpenOverlay);
    return texts;
}

void CFileInfoView::rightButtonReleased() {
    const QStringList texts = commandTexts();
    if (texts.isEmpty()) return;
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& text : texts)
        connect(m_menu->addAction(text), &QAction::triggered, this, [this, text] {
            QMetaObject::invokeMethod(
                this, [this, text] { runCommand(text); }, Qt::QueuedConnection);
        });
    m_menu->popup(QCursor::pos());
}

void CFileInfoView::runCommand(const QString& text) {
    if (text == QLatin1String(kWriteChecksum)) {
        QString why;
        if (!m_page->writeComputedChecksum(&why)) ShowError(this, text, why);
        return;
    }
    if (text != QLatin1String(kOpenOverlay)) return;
    const auto overlay = m_page->overlay();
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
