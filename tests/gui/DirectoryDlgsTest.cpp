// The directory page widget and the file information view's commands, over
// real fixtures, driven as a user would.
#include "directories/DirectoryPageDlg.h"
#include "directories/DirectoryPages.h"
#include "editors/FileInfoView.h"
#include "engine/Journal.h"
#include "gui/GuiSupport.h"
#include "kit/GridView.h"
#include "tools/HexEditorDlg.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Reads the named file from the fixtures' bin directory and attaches its bytes to pe. It returns
// false if the read fails or Attach refuses the image, so each caller wraps it in QVERIFY.
bool LoadFixture(const char* name, PeFile& pe) {
    Result<ImageBuffer> loaded = LoadFile(std::string(VORLITH_FIXTURES "/bin/") + name);
    return loaded && pe.Attach(std::move(*loaded));
}

} // namespace

// Each slot builds its own PeFile, page and widget, so no state passes from one test to the next.
class DirectoryDlgsTest : public QObject {
    Q_OBJECT
  private slots:
    // Clicking a block row in the first grid must make that item the page's selection, refill the
    // second grid with that block's entries, and write the block's offset into the first grid's
    // offsets row.
    void selectingARowFillsTheSecondGrid() {
        PeFile pe;
        QVERIFY(LoadFixture("dirs64.exe", pe));
        CDirectoryPageDlg dlg(std::make_unique<RelocationPage>(pe));
        dlg.resize(800, 600);
        dlg.show();
        // Cells are set only after the window is exposed, so the grids have a real geometry to
        // work with.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // qobject_cast gives null when a grid's model is not a ListGridModel; the QVERIFY below
        // catches that before either pointer is used.
        auto* blocks = qobject_cast<ListGridModel*>(dlg.grid(0)->model());
        auto* entries = qobject_cast<ListGridModel*>(dlg.grid(1)->model());
        QVERIFY(blocks && entries);
        // Two blocks are needed so that moving between them is something the test can observe.
        QVERIFY(blocks->itemCount() >= 2);
        // Item 1 is visited before item 0, so the second pass has to move the selection back
        // instead of leaving it where it was.
        for (int item : {1, 0}) {
            // rowOfItem turns an item index into the grid row that shows it; column 1 is an
            // ordinary data cell.
            dlg.grid(0)->setCurrentCell(ListGridModel::rowOfItem(item), 1);
            QCOMPARE(dlg.page()->selectedItem(), item);
            // The BlockEntries text is parsed with toInt's default base 10. It must equal the
            // number of items the second grid now holds.
            QCOMPARE(entries->itemCount(), blocks->cellOf(item, RelocationPage::BlockEntries).text.toInt());
            // The offsets row shows where the selected block lies.
            QCOMPARE(
                blocks->index(ListGridModel::kOffsetsRow, RelocationPage::BlockPageRva).data().toString(),
                blocks->cellOf(item, RelocationPage::BlockOffset).text);
        }
        // The two blocks have different entry counts, so the equal counts in the loop show that
        // the second grid really refilled.
        QVERIFY(blocks->cellOf(0, RelocationPage::BlockEntries).text !=
                blocks->cellOf(1, RelocationPage::BlockEntries).text);
        // A fixed row keeps the selection where it was.
        dlg.grid(0)->setCurrentCell(ListGridModel::kTypesRow, 1);
        // The selection is still 0, the last item the loop chose.
        QCOMPARE(dlg.page()->selectedItem(), 0);
        // The second grid's offsets row follows its own current row.
        dlg.grid(1)->setCurrentCell(ListGridModel::rowOfItem(2), RelocationPage::EntryValue);
        QCOMPARE(entries->index(ListGridModel::kOffsetsRow, RelocationPage::EntryValue).data().toString(),
                 entries->cellOf(2, RelocationPage::EntryOffset).text);
    }

    // Right-clicking the first certificate row opens a menu with one action. Triggering it asks
    // for a save path, which the prompter supplies, and writes the certificate to that file.
    void saveCertificateFromTheContextMenu() {
        PeFile pe;
        QVERIFY(LoadFixture("signed32.exe", pe));
        TestPrompter prompter;
        // QTemporaryDir deletes its contents when it is destroyed, so the saved file does not
        // outlive the test.
        QTemporaryDir dir;
        prompter.savePaths << dir.filePath("cert.der");
        CDirectoryPageDlg dlg(std::make_unique<CertificatePage>(pe));
        dlg.resize(800, 600);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        CGridView* grid = dlg.grid(0);
        const QRect cell = grid->visualRect(grid->model()->index(ListGridModel::rowOfItem(0), 0));
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell.center());
        // QTRY_VERIFY polls, because the menu may appear only after the event loop has handled the
        // click.
        QTRY_VERIFY(dlg.contextMenu());
        QCOMPARE(dlg.contextMenu()->actions().size(), 1);
        dlg.contextMenu()->actions().first()->trigger();
        // The prompter records each file dialog as its kind and title, here "save: Save
        // Certificate".
        QTRY_COMPARE(prompter.fileDialogs, QStringList{QStringLiteral("save: Save Certificate")});
        QTRY_VERIFY(QFile::exists(dir.filePath("cert.der")));
        // The written file must be exactly this size. The expected value is a qint64 so it
        // compares with what QFile::size returns.
        QCOMPARE(QFile(dir.filePath("cert.der")).size(), qint64(0x610 - 8));
        // An empty messages list means the save raised no message box.
        QVERIFY(prompter.messages.isEmpty());
    }

    // The file information view offers exactly these two commands, in this order. Writing the
    // checksum is one journal step named CheckSum, it shows up in the grid and it marks the image
    // modified. Opening the overlay shows a dialog that contains a hex editor.
    void fileInfoWritesTheChecksumAndOpensTheOverlay() {
        PeFile pe;
        QVERIFY(LoadFixture("dirs32.exe", pe));
        CFileInfoView view(
            std::make_unique<FileInfoPage>(pe, QStringLiteral("dirs32.exe"), FileKindText(pe)));
        FileInfoPage* page = view.page();
        QStringList texts;
        // These are the captions of the commands OfferedCommands returns for the page's context
        // commands, kept in their order.
        for (const PageCommand& c : OfferedCommands(page->contextCommands()))
            texts << c.caption;
        QCOMPARE(texts, (QStringList{QStringLiteral("Write Computed CheckSum"),
                                     QStringLiteral("Open Overlay in Hex Editor")}));
        // runCommand finds the command by its caption and returns true when it ran.
        QVERIFY(view.runCommand(QStringLiteral("Write Computed CheckSum")));
        QCOMPARE(QString::fromStdString(pe.GetJournal().UndoName()), QStringLiteral("CheckSum"));
        QAbstractItemModel* m = view.grid()->model();
        // Row 2, column 1 shows the checksum that was written, as eight hex digits.
        QCOMPARE(m->index(2, 1).data().toString(), QStringLiteral("0001CBD9"));
        QVERIFY(pe.IsModified());
        TestPrompter prompter;
        bool sawEditor = false;
        // The hook gets each dialog before it runs. It records whether a hex editor is inside,
        // then rejects the dialog.
        prompter.onDialog = [&](QDialog& dialog) {
            sawEditor = dialog.findChild<CHexEditorDlg*>() != nullptr;
            // The dialog is rejected at once, so runCommand returns without waiting on a modal
            // loop.
            return int(QDialog::Rejected);
        };
        QVERIFY(view.runCommand(QStringLiteral("Open Overlay in Hex Editor")));
        QVERIFY(sawEditor);
        // prompter.dialogs records the title of each dialog the hook handled.
        QCOMPARE(prompter.dialogs, QStringList{QStringLiteral("Overlay")});
    }
};

// The .moc include that follows is needed because a Q_OBJECT class is declared in this .cpp file,
// so moc's output has to be compiled here.
VORLITH_GUI_TEST(DirectoryDlgsTest)
#include "DirectoryDlgsTest.moc"
