// The directory page widget and the file information view's commands, over
// real fixtures, driven as a user would.
#include "directories/DirectoryPageDlg.h"
#include "directories/DirectoryPages.h"
#include "editors/FileInfoView.h"
#include "gui/GuiSupport.h"
#include "kit/GridView.h"
#include "tools/HexEditorDlg.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vorlith;
using namespace vorlith::test;

namespace {

bool LoadFixture(const char* name, PeFile& pe) {
    ImageBuffer buffer;
    return LoadFile(std::string(VORLITH_FIXTURES "/bin/") + name, buffer) == LoadError::None &&
           pe.Attach(std::move(buffer));
}

} // namespace

class DirectoryDlgsTest : public QObject {
    Q_OBJECT
  private slots:
    void selectingARowFillsTheSecondGrid() {
        PeFile pe;
        QVERIFY(LoadFixture("dirs64.exe", pe));
        CDirectoryPageDlg dlg(new RelocationPage(pe));
        dlg.resize(800, 600);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QAbstractItemModel* blocks = dlg.grid(0)->model();
        QVERIFY(blocks->rowCount() >= 2);
        for (int row : {1, 0}) {
            dlg.grid(0)->setCurrentCell(row, 1);
            QCOMPARE(dlg.page()->selectedRow(), row);
            QCOMPARE(dlg.grid(1)->model()->rowCount(), blocks->index(row, 3).data().toString().toInt());
        }
        QVERIFY(blocks->index(0, 3).data() != blocks->index(1, 3).data());
    }

    void saveCertificateFromTheContextMenu() {
        PeFile pe;
        QVERIFY(LoadFixture("signed32.exe", pe));
        TestPrompter prompter;
        QTemporaryDir dir;
        prompter.savePaths << dir.filePath("cert.der");
        CDirectoryPageDlg dlg(new CertificatePage(pe));
        dlg.resize(800, 600);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        CGridView* grid = dlg.grid(0);
        const QRect cell = grid->visualRect(grid->model()->index(0, 0));
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell.center());
        QTRY_VERIFY(dlg.contextMenu());
        QCOMPARE(dlg.contextMenu()->actions().size(), 1);
        dlg.contextMenu()->actions().first()->trigger();
        QTRY_COMPARE(prompter.fileDialogs, QStringList{QStringLiteral("save: Save Certificate")});
        QTRY_VERIFY(QFile::exists(dir.filePath("cert.der")));
        QCOMPARE(QFile(dir.filePath("cert.der")).size(), qint64(0x610 - 8));
        QVERIFY(prompter.messages.isEmpty());
    }

    void fileInfoWritesTheChecksumAndOpensTheOverlay() {
        PeFile pe;
        QVERIFY(LoadFixture("dirs32.exe", pe));
        auto* page = new FileInfoPage(pe, QStringLiteral("dirs32.exe"), FileKindText(pe));
        CFileInfoView view(page);
        QCOMPARE(view.commandTexts(), (QStringList{QStringLiteral("Write Computed CheckSum"),
                                                   QStringLiteral("Open Overlay in Hex Editor")}));
        view.runCommand(QStringLiteral("Write Computed CheckSum"));
        QAbstractItemModel* m = view.grid()->model();
        QCOMPARE(m->index(2, 1).data().toString(), QStringLiteral("0001CBD9"));
        QVERIFY(pe.IsModified());
        TestPrompter prompter;
        bool sawEditor = false;
        prompter.onDialog = [&](QDialog& dialog) {
            sawEditor = dialog.findChild<CHexEditorDlg*>() != nullptr;
            return int(QDialog::Rejected);
        };
        view.runCommand(QStringLiteral("Open Overlay in Hex Editor"));
        QVERIFY(sawEditor);
        QCOMPARE(prompter.dialogs, QStringList{QStringLiteral("Overlay")});
    }
};

VORLITH_GUI_TEST(DirectoryDlgsTest)
#include "DirectoryDlgsTest.moc"
