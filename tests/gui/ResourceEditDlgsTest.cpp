// The Resource Viewer's decoded views and edits as widgets: grids, a
// dialog drawn with Qt widgets in dialog units, a group's pictures, the
// version view edited in place, the context menu's edits and the question a
// signed file asks.
#include "engine/Journal.h"
#include "engine/ResourceEdit.h"
#include "gui/GuiSupport.h"
#include "kit/GridView.h"
#include "resources/DecodedViewWidget.h"
#include "resources/ResourceViewerDlg.h"
#include "support/ResourceImages.h"
#include "tools/HexEditorDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Loads a fixture from the fixtures' bin folder into a heap PeFile. A failed read and a failed
// Attach both give nullptr, and each test checks for that with QVERIFY before using the file.
std::unique_ptr<PeFile> LoadFixture(const char* name) {
    auto pe = std::make_unique<PeFile>();
    Result<ImageBuffer> buffer = LoadFile(std::string(VORLITH_FIXTURES "/bin/") + name);
    if (!buffer || !pe->Attach(std::move(*buffer))) return nullptr;
    return pe;
}

// Builds the Resource Viewer page for the file through NodeWidget and shows it at 900 by 700. The
// widget leaves its unique_ptr only after the cast succeeds, so when the cast fails the original
// pointer still destroys it and the caller gets nullptr.
std::unique_ptr<CResourceViewerDlg> Viewer(PeFile& pe) {
    Node node;
    node.page = PageKind::ResourceViewer;
    std::unique_ptr<QWidget> widget = NodeWidget(node, pe);
    auto* dlg = qobject_cast<CResourceViewerDlg*>(widget.get());
    if (!dlg) return nullptr;
    widget.release();
    dlg->resize(900, 700);
    dlg->show();
    return std::unique_ptr<CResourceViewerDlg>(dlg);
}

// Selects a tree node by its "Type/Name" path. findPath gives a negative number for a path that is
// not in the tree; in that case the selection is left as it was and the function returns false.
bool Select(CResourceViewerDlg& dlg, const QString& path) {
    const int node = dlg.page()->findPath(path);
    if (node < 0) return false;
    // The page's tree model turns the node number into a model index. That index then becomes the
    // view's current index, and the preview pane follows it.
    dlg.tree()->setCurrentIndex(dlg.page()->tree()->indexOf(node));
    return true;
}

// Copies the whole image so that a test can later compare it byte for byte, to show that an edit
// left the file untouched or that undo restored it.
std::vector<uint8_t> ImageBytes(const PeFile& pe) {
    return std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
}

} // namespace

class ResourceEditDlgsTest : public QObject {
    Q_OBJECT

  private slots:
    void dialogIsDrawnWithWidgetsInDialogUnits() {
        auto pe = LoadFixture("resedit64.exe");
        QVERIFY(pe);
        auto dlg = Viewer(*pe);
        QVERIFY(dlg && QTest::qWaitForWindowExposed(dlg.get()));
        QVERIFY(Select(*dlg, QStringLiteral("Dialogs/1")));
        QCOMPARE(dlg->previewPane()->kind(), PreviewKind::Decoded);
        CDecodedView* view = dlg->previewPane()->decodedView();
        QVERIFY(view);
        QCOMPARE(view->grids().size(), 2);
        // The second grid has one row per control, which is why it shows seven rows for the seven
        // widgets the preview builds below.
        QCOMPARE(view->grids()[1]->model()->rowCount(), 7);
        CDialogPreview* preview = view->dialogPreview();
        QVERIFY(preview);
        const QList<QWidget*>& c = preview->controls();
        QCOMPARE(c.size(), 7);
        QCOMPARE(qobject_cast<QLabel*>(c[0])->text(), QStringLiteral("Name:"));
        QVERIFY(qobject_cast<QLineEdit*>(c[1]));
        // The text keeps its ampersand mnemonic as written in the resource.
        QCOMPARE(qobject_cast<QCheckBox*>(c[2])->text(), QStringLiteral("&Remember"));
        QCOMPARE(qobject_cast<QGroupBox*>(c[3])->title(), QStringLiteral("Items"));
        QVERIFY(qobject_cast<QListWidget*>(c[4]));
        // The default push button is the one whose rectangle is checked against its dialog units
        // below.
        QVERIFY(qobject_cast<QPushButton*>(c[5])->isDefault());
        QCOMPARE(qobject_cast<QPushButton*>(c[6])->text(), QStringLiteral("Cancel"));
        // "OK" lies at (120, 52), 50 by 14 dialog units of the dialog's font.
        const QSize base = preview->baseUnits();
        QVERIFY(base.width() > 0 && base.height() > 0);
        // Control rectangles are in the preview's coordinates, so the rectangle converted from
        // dialog units is shifted by the client area's top-left before the comparison. The client
        // area itself converts from the dialog's 180 by 90 units.
        QCOMPARE(c[5]->geometry(),
                 DialogUnitsToPixels(120, 52, 50, 14, base).translated(preview->clientRect().topLeft()));
        QCOMPARE(preview->clientRect().size(), DialogUnitsToPixels(0, 0, 180, 90, base).size());
        // A picture: it takes neither the mouse nor the keyboard.
        QVERIFY(c[1]->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(c[1]->focusPolicy(), Qt::NoFocus);
        // A control of a class of its own is a frame naming it.
        QVERIFY(Select(*dlg, QStringLiteral("Dialogs/2")));
        // Selecting another node replaces the decoded view, so the preview is fetched again
        // instead of reusing the old pointer.
        preview = dlg->previewPane()->decodedView()->dialogPreview();
        QCOMPARE(qobject_cast<QLabel*>(preview->controls()[4])->text(), QStringLiteral("MSCTLS_PROGRESS32"));
    }

    void groupsShowEveryImageAndLanguagesCanBeChosen() {
        auto pe = LoadFixture("resedit64.exe");
        QVERIFY(pe);
        auto dlg = Viewer(*pe);
        QVERIFY(dlg && QTest::qWaitForWindowExposed(dlg.get()));
        QVERIFY(Select(*dlg, QStringLiteral("Icon Groups/1")));
        const QList<QLabel*>& pictures = dlg->previewPane()->decodedView()->pictures();
        QCOMPARE(pictures.size(), 4);
        // The four images appear in the group's own order, 32, 16, 48 and 256 pixels square, not
        // sorted by size.
        const QList<QSize> sizes{{32, 32}, {16, 16}, {48, 48}, {256, 256}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(pictures[i]->pixmap().size(), sizes[i]);
        QVERIFY(Select(*dlg, QStringLiteral("String Tables/1")));
        QComboBox* languages = dlg->previewPane()->decodedView()->languageBox();
        QVERIFY(languages);
        // The string table exists in two languages and the box starts on 0409. Choosing index 0
        // shows the German strings of the other language.
        QCOMPARE(languages->count(), 2);
        QCOMPARE(languages->currentText(), QStringLiteral("0409 English (United States)"));
        languages->setCurrentIndex(0);
        // Changing the language rebuilds the decoded view, so the check waits and first makes sure
        // a view exists before it reads that view's first grid.
        QTRY_VERIFY(dlg->previewPane()->decodedView() &&
                    dlg->previewPane()->decodedView()->grids()[0]->model()->index(0, 1).data().toString() ==
                        QStringLiteral("Hallo aus der Stringtabelle"));
    }

    void dataThatDoesNotDecodeShowsHexAndTheReason() {
        PeFile pe;
        // A single resource of type 4 (a menu, shown under "Menus/1"), name 1, language 0x409,
        // whose data begins with the word 9. The preview falls back to the hex editor, and the
        // reason label names that version.
        const std::vector<uint8_t> image =
            ImageWithResources({{uint16_t(4), uint16_t(1), 0x409, {9, 0, 0, 0}}});
        QVERIFY(pe.Attach(ImageBuffer::Copy(image.data(), image.size())));
        auto dlg = Viewer(pe);
        QVERIFY(dlg && QTest::qWaitForWindowExposed(dlg.get()));
        QVERIFY(Select(*dlg, QStringLiteral("Menus/1")));
        QCOMPARE(dlg->previewPane()->kind(), PreviewKind::Hex);
        QVERIFY(dlg->previewPane()->reasonLabel()->isVisible());
        QVERIFY(dlg->previewPane()->reasonLabel()->text().contains(QStringLiteral("version 9")));
        QVERIFY(dlg->previewPane()->hexEditor()->isVisible());
    }

    void versionViewIsEditedInPlace() {
        auto pe = LoadFixture("resedit64.exe");
        QVERIFY(pe);
        const std::vector<uint8_t> before = ImageBytes(*pe);
        auto dlg = Viewer(*pe);
        QVERIFY(dlg && QTest::qWaitForWindowExposed(dlg.get()));
        QVERIFY(Select(*dlg, QStringLiteral("Version Info/1")));
        CGridView* strings = dlg->previewPane()->decodedView()->grids()[1];
        // Typing into row 0, column 3 of the strings grid is recorded in the journal under the
        // key's name, CompanyName.
        QVERIFY(TypeIntoCell(strings, 0, 3, QStringLiteral("Typed Company")));
        QCOMPARE(pe->GetJournal().UndoName(), std::string("CompanyName"));
        // The view is shown anew from the file, on the same node.
        QTRY_COMPARE(dlg->page()->path(dlg->selectedNode()), QStringLiteral("Version Info/1"));
        QTRY_VERIFY(dlg->previewPane()->decodedView() &&
                    dlg->previewPane()->decodedView()->grids()[1]->model()->index(0, 3).data().toString() ==
                        QStringLiteral("Typed Company"));
        QVERIFY(dlg->page()->decodedView(dlg->selectedNode())->grids[1].rows[0][3] ==
                QStringLiteral("Typed Company"));
        // A version that is none is refused with its reason, and nothing changes.
        TestPrompter prompter;
        const std::vector<uint8_t> edited = ImageBytes(*pe);
        CGridView* fixed = dlg->previewPane()->decodedView()->grids()[0];
        // "one.two" is not a valid version for the fixed grid. The prompter receives exactly one
        // message saying it was refused, and the bytes stay as they were after the first edit.
        QVERIFY(TypeIntoCell(fixed, 0, 1, QStringLiteral("one.two")));
        QCOMPARE(prompter.messages.size(), 1);
        QVERIFY(prompter.messages[0].contains(QStringLiteral("refused")));
        QVERIFY(ImageBytes(*pe) == edited);
        // The refused edit added no journal step, so a single undo takes the image back to its
        // bytes from before the CompanyName edit.
        QVERIFY(pe->Undo());
        QVERIFY(ImageBytes(*pe) == before);
    }

    void contextMenuReplacesAddsAndDeletes() {
        auto pe = LoadFixture("resedit64.exe");
        QVERIFY(pe);
        auto dlg = Viewer(*pe);
        QVERIFY(dlg && QTest::qWaitForWindowExposed(dlg.get()));
        TestPrompter prompter;
        QVERIFY(Select(*dlg, QStringLiteral("Icon Groups/1")));
        // The open-file prompt answers with replacement.ico. After the replace, the group still
        // has four pictures, but the first one is now 16 pixels square.
        prompter.openPaths << QStringLiteral(VORLITH_FIXTURES "/bin/replacement.ico");
        QVERIFY(dlg->runCommand(QStringLiteral("Replace Icon Group\u2026")));
        QCOMPARE(pe->GetJournal().UndoName(), std::string("Replace Icon Group"));
        QTRY_COMPARE(dlg->page()->path(dlg->selectedNode()), QStringLiteral("Icon Groups/1"));
        QTRY_VERIFY(dlg->previewPane()->decodedView() &&
                    dlg->previewPane()->decodedView()->pictures().size() == 4 &&
                    dlg->previewPane()->decodedView()->pictures()[0]->pixmap().size() == QSize(16, 16));

        // "Add Resource…" asks in its own dialog.
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data.bin"));
        QFile f(data);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("added");
        f.close();
        // The prompter hands every dialog to this callback. Only the Add Resource dialog is filled
        // in and accepted; any other dialog is rejected.
        prompter.onDialog = [&](QDialog& d) {
            auto* add = qobject_cast<CAddResourceDlg*>(&d);
            if (!add) return int(QDialog::Rejected);
            add->typeBox()->setCurrentText(QStringLiteral("RCData"));
            add->nameEdit()->setText(QStringLiteral("extra"));
            add->fileEdit()->setText(data);
            return int(QDialog::Accepted);
        };
        QVERIFY(dlg->runCommand(QStringLiteral("Add Resource\u2026")));
        QCOMPARE(prompter.dialogs.last(), QStringLiteral("Add Resource"));
        // The name typed as "extra" appears in the tree in upper case as "EXTRA".
        QTRY_VERIFY(dlg->page()->findPath(QStringLiteral("RCData/EXTRA")) >= 0);

        QVERIFY(Select(*dlg, QStringLiteral("RCData/5")));
        // The node leaves the tree once the view refreshes, and the journal names the step so it
        // can be undone.
        QVERIFY(dlg->runCommand(QStringLiteral("Delete Resource")));
        QTRY_VERIFY(dlg->page()->findPath(QStringLiteral("RCData/5")) < 0);
        QCOMPARE(pe->GetJournal().UndoName(), std::string("Delete Resource"));
    }

    void signedFileAsksBeforeTheSignatureGoes() {
        auto pe = LoadFixture("resedit32-signed.exe");
        QVERIFY(pe);
        const std::vector<uint8_t> before = ImageBytes(*pe);
        auto dlg = Viewer(*pe);
        QVERIFY(dlg && QTest::qWaitForWindowExposed(dlg.get()));
        TestPrompter prompter;
        QVERIFY(Select(*dlg, QStringLiteral("RCData/5")));
        // Answers are used in order. The first No makes runCommand return false and leaves the
        // bytes unchanged; the later Yes lets the delete go ahead and removes the signature from
        // the file.
        prompter.answers << QMessageBox::No;
        QVERIFY(!dlg->runCommand(QStringLiteral("Delete Resource")));
        QVERIFY(prompter.messages.size() >= 1);
        QVERIFY(prompter.messages[0].contains(QStringLiteral("signature will no longer be valid")));
        QVERIFY(ImageBytes(*pe) == before);
        prompter.answers << QMessageBox::Yes;
        QVERIFY(dlg->runCommand(QStringLiteral("Delete Resource")));
        QVERIFY(!HasSignature(*pe));
        QTRY_VERIFY(dlg->page()->findPath(QStringLiteral("RCData/5")) < 0);
    }
};

VORLITH_GUI_TEST(ResourceEditDlgsTest)
#include "ResourceEditDlgsTest.moc"
