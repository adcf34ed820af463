// The Edit menu and the Changes panel of the main window, driven headless:
// Undo and Redo named after the step and disabled with nothing to do, their
// keys, the page shown anew, the tree rebuilt after structural steps, the
// modified flag across undo and save, typing in the hex editor as one step,
// and the panel's list and its clicks.
#include "app/MainDlg.h"
#include "editors/FileInfoView.h"
#include "editors/SectionHeaderDlg.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "gui/GuiSupport.h"
#include "kit/FieldPageDlg.h"
#include "kit/GridView.h"
#include "support/FileBytes.h"
#include "tools/ChangesPage.h"
#include "tools/HexEditorDlg.h"
#include "tools/HexViewDlg.h"
#include "tools/RebuildPEDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Copies the whole image into a QByteArray, so whole images can be compared with QCOMPARE.
QByteArray Image(const PeFile& pe) {
    return QByteArray(reinterpret_cast<const char*>(pe.GetBuffer()), pe.GetSize());
}

// A tree as lines: two blanks a level, the caption, "+" when open.
QStringList Outline(const NodeTree& tree) {
    QStringList lines;
    for (const Node& n : tree)
        lines << QString(2 * n.depth, QLatin1Char(' ')) + n.caption + (n.expanded ? " +" : "");
    return lines;
}

} // namespace

// init gives each test slot a new main window, a new prompter and a fresh writable copy of
// hello32.exe at m_path. cleanup destroys the window before the prompter.
class EditMenuTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Created in init and destroyed in cleanup, so every test starts with no file open.
    std::unique_ptr<CMainDlg> m_dlg;
    std::unique_ptr<TestPrompter> m_prompter;
    // The writable copy inside m_dir that the tests open and save.
    QString m_path;

    // Selects the first node with this caption through its tree item. If there is none, QFAIL
    // records the failure and returns from this helper only.
    void select(const QString& caption) {
        for (int i = 0; i < m_dlg->nodes().size(); ++i)
            if (m_dlg->nodes()[i].caption == caption) {
                m_dlg->tree()->setCurrentItem(m_dlg->itemOfNode(i));
                return;
            }
        QFAIL(qPrintable("no node " + caption));
    }
    CGridView* fieldGrid() const {
        // Null when the current page is not a field page, and valueOf then returns an empty
        // string.
        auto* page = qobject_cast<CFieldPageDlg*>(m_dlg->currentPage());
        return page ? page->grid() : nullptr;
    }
    // Returns the row whose column 0 shows member, or -1 if none does. Row -1 gives an invalid
    // index, whose data reads as an empty string.
    int rowOf(CGridView* grid, const QString& member) const {
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString() == member) return r;
        return -1;
    }
    QString valueOf(const QString& member) const {
        CGridView* grid = fieldGrid();
        // Column 3 of a field page grid holds the member's value.
        return grid ? grid->model()->index(rowOf(grid, member), 3).data().toString() : QString();
    }
    // Types a new NumberOfSections into the File Header page.
    void typeSectionCount(const QString& text) {
        select(QStringLiteral("File Header"));
        CGridView* grid = fieldGrid();
        QVERIFY(grid);
        // A failed QVERIFY here ends only this helper, not the calling test.
        QVERIFY(TypeIntoCell(grid, rowOf(grid, QStringLiteral("NumberOfSections")), 3, text));
    }
    // The keys are sent to the main window, so the shortcuts of its actions fire.
    void press(QKeySequence keys) { QTest::keySequence(m_dlg.get(), keys); }
    // The tree the window shows, as Outline() writes it.
    QStringList shownTree() const {
        QStringList lines;
        // A std::function lets the lambda call itself to walk each item's children, one level
        // deeper each time.
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
            lines << QString(2 * depth, QLatin1Char(' ')) + item->text(0) + (item->isExpanded() ? " +" : "");
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), depth + 1);
        };
        for (int i = 0; i < m_dlg->tree()->topLevelItemCount(); ++i)
            walk(m_dlg->tree()->topLevelItem(i), 0);
        return lines;
    }
    // The tree of the window's image opened afresh.
    NodeTree freshTree() const {
        // Opens a copy of the window's bytes in a separate PeFile, so the tree built from it
        // depends only on those bytes. The "a.exe" caption matches the name of m_path.
        PeFile fresh;
        const PeFile& pe = *m_dlg->peFile();
        // Returns an empty tree if the copy cannot be attached, and that never equals the window's
        // tree.
        if (!fresh.Attach(ImageBuffer::Copy(pe.GetBuffer(), pe.GetSize()))) return {};
        return BuildNodeTree(fresh, QStringLiteral("a.exe"));
    }
    bool showsAFreshTree() const {
        // Both the window's node list and its widget tree must match a fresh build. Outline
        // includes the open marks, so the expanded state must match too.
        return m_dlg->nodes() == freshTree() && shownTree() == Outline(freshTree());
    }
    QTreeWidgetItem* treeItem(const QString& caption) const {
        // The first item anywhere in the tree whose caption matches exactly, or null when there is
        // none.
        return m_dlg->tree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    }
    QString selectedCaption() const {
        return m_dlg->tree()->currentItem() ? m_dlg->tree()->currentItem()->text(0) : QString();
    }

  private slots:
    // Runs before every test slot. It removes any copy left behind, copies the fixture anew and
    // makes it owner-writable so that save can overwrite it.
    void init() {
        QVERIFY(m_dir.isValid());
        m_prompter = std::make_unique<TestPrompter>();
        m_dlg = std::make_unique<CMainDlg>();
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        m_path = m_dir.filePath(QStringLiteral("a.exe"));
        QFile::remove(m_path);
        QVERIFY(QFile::copy(QStringLiteral(VORLITH_FIXTURES "/bin/hello32.exe"), m_path));
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    }
    void cleanup() {
        // If destroying the window asks a question, it gets the answer No.
        m_prompter->answers = {QMessageBox::No};
        m_dlg.reset();
        m_prompter.reset();
    }

    void undoAndRedoNameTheStepAndFollowTheKeys() {
        QAction* undo = m_dlg->undoAction();
        QAction* redo = m_dlg->redoAction();
        // With no file open, both actions are disabled.
        QVERIFY(!undo->isEnabled() && !redo->isEnabled()); // no file
        QVERIFY(m_dlg->openFile(m_path));
        QCOMPARE(undo->text(), QStringLiteral("&Undo"));
        QVERIFY(!undo->isEnabled() && !redo->isEnabled()); // nothing done yet
        const QByteArray opened = Image(*m_dlg->peFile());
        // Reads NumberOfSections before the edit, to compare after undo.
        const QString count = [&] {
            select(QStringLiteral("File Header"));
            return valueOf(QStringLiteral("NumberOfSections"));
        }();
        typeSectionCount(QStringLiteral("7"));
        QCOMPARE(valueOf(QStringLiteral("NumberOfSections")), QStringLiteral("0007"));
        QCOMPARE(undo->text(), QStringLiteral("&Undo NumberOfSections"));
        QVERIFY(undo->isEnabled() && !redo->isEnabled());

        // Ctrl+Z undoes the step. The image matches the opened bytes again, and the page shows the
        // old value read afresh.
        press(QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(Image(*m_dlg->peFile()), opened);
        QCOMPARE(valueOf(QStringLiteral("NumberOfSections")), count); // the page shows the image anew
        QVERIFY(!undo->isEnabled());
        QCOMPARE(redo->text(), QStringLiteral("&Redo NumberOfSections"));

        // Ctrl+Y and Ctrl+Shift+Z both redo. After the last redo nothing is left, so Redo is
        // disabled.
        press(QKeySequence(Qt::CTRL | Qt::Key_Y));
        QCOMPARE(valueOf(QStringLiteral("NumberOfSections")), QStringLiteral("0007"));
        press(QKeySequence(Qt::CTRL | Qt::Key_Z));
        press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        QCOMPARE(valueOf(QStringLiteral("NumberOfSections")), QStringLiteral("0007"));
        QVERIFY(!redo->isEnabled());
    }

    // Removing the relocations and deleting a section add or take nodes; the
    // tree follows every step, undo and redo as a fresh open of the same
    // bytes shows it, and the selection stays where its node still is.
    void treeFollowsStructuralStepsUndoAndRedo() {
        QVERIFY(m_dlg->openFile(m_path));
        const QString relocations = QStringLiteral("Relocation Directory");
        // Two leading spaces mean a node at depth 1.
        QVERIFY(shownTree().contains(QStringLiteral("  ") + relocations));
        QVERIFY(showsAFreshTree());

        // A node the user closed stays closed when the tree is built anew.
        QTreeWidgetItem* optional = treeItem(QStringLiteral("Optional Header"));
        QVERIFY(optional);
        // Optional Header is closed before the rebuild. It must stay closed after the tree is
        // rebuilt, and it shows at depth 2 with four spaces.
        optional->setExpanded(false);
        select(QStringLiteral("Rebuilder"));
        auto* rebuilder = qobject_cast<CRebuildPEDlg*>(m_dlg->currentPage());
        QVERIFY(rebuilder);
        // Rebuilding with removal of relocations checked takes the Relocation Directory node out
        // of the tree.
        rebuilder->removeRelocBox()->setChecked(true);
        QTest::mouseClick(rebuilder->rebuildButton(), Qt::LeftButton);
        // Polled, because the tree may be rebuilt only after the event loop runs.
        QTRY_VERIFY(!shownTree().contains(QStringLiteral("  ") + relocations));
        QVERIFY(shownTree().contains(QStringLiteral("    Optional Header")));
        // Opening it again makes the shown outline match a fresh build, where it is expanded.
        treeItem(QStringLiteral("Optional Header"))->setExpanded(true);
        QVERIFY(showsAFreshTree());
        QCOMPARE(selectedCaption(), QStringLiteral("Rebuilder"));
        QCOMPARE(m_dlg->currentPage(), rebuilder); // the page that did it stays

        select(QStringLiteral("Section Headers [x]"));
        auto* sections = qobject_cast<CSectionHeaderDlg*>(m_dlg->currentPage());
        QVERIFY(sections);
        // Makes the first section the current row before deleting its header and data.
        sections->page()->setCurrentCell(SectionGridModel::rowOfSection(0), 0);
        sections->runCommand(QString::fromLatin1(SectionHeaderPage::kDeleteHeaderAndData));
        QCOMPARE(m_dlg->undoAction()->text(), QStringLiteral("&Undo Delete Section (Header And Data)"));
        QTRY_VERIFY(showsAFreshTree());

        // The first undo brings the section back. The selection and the section page stay, because
        // their node still exists.
        m_dlg->undoAction()->trigger();
        QVERIFY(showsAFreshTree());
        QCOMPARE(selectedCaption(), QStringLiteral("Section Headers [x]"));
        QVERIFY(qobject_cast<CSectionHeaderDlg*>(m_dlg->currentPage()));
        // The second undo brings the relocations back.
        m_dlg->undoAction()->trigger();
        QVERIFY(shownTree().contains(QStringLiteral("  ") + relocations)); // back where it was
        QVERIFY(showsAFreshTree());

        // Redone with its node selected: the selection goes to the root.
        select(relocations);
        m_dlg->redoAction()->trigger();
        QVERIFY(!shownTree().contains(QStringLiteral("  ") + relocations));
        QVERIFY(showsAFreshTree());
        QCOMPARE(selectedCaption(), QStringLiteral("File: a.exe"));
        QVERIFY(qobject_cast<CFileInfoView*>(m_dlg->currentPage()));
        // The second redo deletes the section again and leaves nothing to redo.
        m_dlg->redoAction()->trigger();
        QVERIFY(showsAFreshTree());
        QVERIFY(!m_dlg->redoAction()->isEnabled());
        QVERIFY(m_prompter->messages.isEmpty());
    }

    // IsModified tells whether the image differs from the last state saved or opened, and it
    // follows undo and redo across a save.
    void modifiedFlagFollowsTheHistoryAndSaves() {
        QVERIFY(m_dlg->openFile(m_path));
        const QByteArray onDisk = ReadAll(m_path);
        typeSectionCount(QStringLiteral("7"));
        QVERIFY(m_dlg->peFile()->IsModified());
        // Undoing back to the opened bytes clears the flag, so closeFile returns Done without a
        // prompt.
        m_dlg->undo();
        QVERIFY(!m_dlg->peFile()->IsModified());
        // Back at the state on disk: closing asks nothing.
        QCOMPARE(m_dlg->closeFile(), CMainDlg::Result::Done);
        QVERIFY(m_prompter->messages.isEmpty());

        QVERIFY(m_dlg->openFile(m_path));
        typeSectionCount(QStringLiteral("7"));
        // Answers Yes to the overwrite question that save asks.
        m_prompter->answers = {QMessageBox::Yes}; // "Overwrite original file?"
        QCOMPARE(m_dlg->save(), CMainDlg::Result::Done);
        QVERIFY(!m_dlg->peFile()->IsModified());
        QVERIFY(ReadAll(m_path) != onDisk);
        // Undoing past the save makes the image differ from the saved file, even though it now
        // equals the old disk contents.
        m_dlg->undo(); // before the save: differs from the disk again
        QVERIFY(m_dlg->peFile()->IsModified());
        QCOMPARE(Image(*m_dlg->peFile()), onDisk);
        // Redo returns to the saved state, and the flag clears again.
        m_dlg->redo();
        QVERIFY(!m_dlg->peFile()->IsModified());
        // The messages are cleared, so only what closeFile shows is checked.
        m_prompter->messages.clear();
        QCOMPARE(m_dlg->closeFile(), CMainDlg::Result::Done);
        QVERIFY(m_prompter->messages.isEmpty());
    }

    void typingInTheHexEditorIsOneStep() {
        QVERIFY(m_dlg->openFile(m_path));
        const QByteArray opened = Image(*m_dlg->peFile());
        select(QStringLiteral("Hex Editor"));
        auto* hex = qobject_cast<CHexEditorDlg*>(m_dlg->currentPage());
        QVERIFY(hex);
        QVERIFY(hex->page().goToOffset(0x10));
        // Eight hex digits write four bytes, ABCD at 0x10, and the journal records them as one
        // "Typing" step.
        QTest::keyClicks(hex->view(), QStringLiteral("41424344"));
        QCOMPARE(m_dlg->undoAction()->text(), QStringLiteral("&Undo Typing"));
        QCOMPARE(m_dlg->peFile()->GetJournal().UndoCount(), 1u);
        QCOMPARE(Image(*m_dlg->peFile()).mid(0x10, 4), QByteArray("ABCD"));
        // The caret jumps: the next typing is a step of its own.
        QVERIFY(hex->page().goToOffset(0x40));
        QTest::keyClicks(hex->view(), QStringLiteral("45"));
        QCOMPARE(m_dlg->peFile()->GetJournal().UndoCount(), 2u);
        // Two undos restore the opened bytes and clear the modified flag.
        m_dlg->undo();
        m_dlg->undo();
        QCOMPARE(Image(*m_dlg->peFile()), opened);
        QVERIFY(!m_dlg->peFile()->IsModified());
    }

    void changesPanelListsWhatDiffersAndLeadsToTheHexEditor() {
        QVERIFY(m_dlg->openFile(m_path));
        // The dock starts hidden. Its toggleViewAction shows it.
        QAction* toggle = m_dlg->changesPanel()->toggleViewAction();
        QVERIFY(!m_dlg->changesPanel()->isVisible());
        toggle->trigger();
        QVERIFY(m_dlg->changesPanel()->isVisible());
        QCOMPARE(m_dlg->changesModel()->rowCount(), 0);
        select(QStringLiteral("File Header"));
        const QString before = valueOf(QStringLiteral("NumberOfSections"));
        typeSectionCount(QStringLiteral("7"));
        // Refreshed explicitly before the model is read.
        m_dlg->refreshChanges();
        const ChangesModel* model = m_dlg->changesModel();
        QCOMPARE(model->rowCount(), 1);
        // Column 2 describes the change as the page, the member, and the old and new values.
        QCOMPARE(model->index(0, 2).data().toString(),
                 QStringLiteral("File Header / NumberOfSections: %1 → 0007").arg(before));
        // NumberOfSections follows the 2-byte Machine field of the file header, hence + 2.
        const quint64 at = GetFileHeader(*m_dlg->peFile()) + 2;
        QCOMPARE(model->offsetOfRow(0), qint64(at));

        QTableView* view = m_dlg->changesView();
        // Clicking the row opens the hex editor with its caret on the changed offset.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(model->index(0, 2)).center());
        auto* hex = qobject_cast<CHexEditorDlg*>(m_dlg->currentPage());
        QVERIFY(hex);
        QCOMPARE(hex->page().view().caret(), Pos(at));

        // Undone, the image is the file again: nothing listed.
        m_dlg->undo();
        // Polled until the list empties once the undo restores the file's bytes.
        QTRY_COMPARE(model->rowCount(), 0);
    }
};

VORLITH_GUI_TEST(EditMenuTest)
#include "EditMenuTest.moc"
