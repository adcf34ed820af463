// The code pages in the window: a double-click follows what a listing row
// names and the back button returns, a typed address that lies nowhere gets
// a message, the listing redraws after an edit and after Edit > Undo, and
// "Show IL" on a Method row of the metadata tables shows that method's body.
#include "app/MainDlg.h"
#include "code/DisassemblyPageWidget.h"
#include "code/MethodBodyPageWidget.h"
#include "dotnet/DotNetDlgs.h"
#include "engine/Journal.h"
#include "engine/Metadata.h"
#include "gui/GuiSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Reads the named binary from the fixtures bin folder and attaches it to pe. It returns false if
// the read fails or Attach refuses the buffer, so a missing fixture fails the caller's QVERIFY.
bool LoadFixture(PeFile& pe, const char* name) {
    Result<ImageBuffer> loaded =
        LoadFile((QStringLiteral(VORLITH_FIXTURES "/bin/") + QLatin1String(name)).toStdString());
    return loaded && pe.Attach(std::move(*loaded));
}

// Returns the first row holding a direct call (not through memory) whose target RVA resolves, or
// -1 when none does. Only such a row gives a double-click something to follow.
int FirstFollowableCall(const DisassemblyModel& listing) {
    for (int r = 0; r < listing.rowCount(); ++r) {
        const NativeInstruction* ins = listing.instruction(r);
        if (ins->mnemonic == "call" && !ins->targetIsMemory && listing.targetRva(r)) return r;
    }
    return -1;
}

} // namespace

class CodeDlgsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPrompter> m_prompter;

    // Opens `name` in a main window and selects the node captioned `caption`.
    std::unique_ptr<CMainDlg> openAt(const char* name, const QString& caption) {
        // Each failing step returns null: the window never exposed, the file not opened, or no
        // tree node with that exact caption. The caller's QVERIFY(dlg) then stops the test.
        auto dlg = std::make_unique<CMainDlg>();
        dlg->show();
        if (!QTest::qWaitForWindowExposed(dlg.get())) return nullptr;
        if (!dlg->openFile(QStringLiteral(VORLITH_FIXTURES "/bin/") + QLatin1String(name))) return nullptr;
        const auto found = dlg->tree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty()) return nullptr;
        dlg->tree()->setCurrentItem(found.first());
        return dlg;
    }

  private slots:
    void init() { m_prompter = std::make_unique<TestPrompter>(); }
    void cleanup() {
        m_prompter->answers = {QMessageBox::No}; // never keep a test's changes
        m_prompter.reset();
    }

    void doubleClickFollowsAndBackReturns() {
        PeFile pe;
        QVERIFY(LoadFixture(pe, "impexe64.exe"));
        // The page is built over pe, and pe is declared before the widget, so pe is destroyed
        // after the widget and outlives the page.
        DisassemblyPageWidget widget(std::make_unique<DisassemblyPage>(pe));
        widget.resize(1000, 700);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QCOMPARE(widget.startLabel()->text(), QStringLiteral("From Entry Point"));
        // Nothing has been followed yet, so there is no place to go back to.
        QVERIFY(!widget.backButton()->isEnabled());

        DisassemblyModel& listing = *widget.page()->listing();
        const int call = FirstFollowableCall(listing);
        QVERIFY(call >= 0);
        const uint32_t target = *listing.targetRva(call);
        CGridView* grid = widget.listing();
        // The row is scrolled into view first, because visualRect gives a point inside the
        // viewport only for a visible row.
        grid->scrollTo(listing.index(call, DisassemblyModel::ColMnemonic));
        const QPoint at = grid->visualRect(listing.index(call, DisassemblyModel::ColMnemonic)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        // Following the call restarts the listing at the target. The label shows the target as
        // Hex8, and row 0 begins at that RVA.
        QCOMPARE(widget.startLabel()->text(), QStringLiteral("From RVA %1").arg(Hex8(target)));
        QCOMPARE(listing.instruction(0)->rva, target);
        QVERIFY(widget.backButton()->isEnabled());

        // Going back returns to the entry point. With the one earlier place used up, the button
        // disables again.
        QTest::mouseClick(widget.backButton(), Qt::LeftButton);
        QCOMPARE(widget.startLabel()->text(), QStringLiteral("From Entry Point"));
        QVERIFY(!widget.backButton()->isEnabled());

        // A typed address that lies in no section is refused with a message.
        widget.addressEdit()->setText(QStringLiteral("7FFF0000"));
        QTest::mouseClick(widget.goButton(), Qt::LeftButton);
        // The prompter records the error text rather than showing a dialog, so the exact message
        // can be compared.
        QCOMPARE(m_prompter->messages, QStringList{"Error: RVA 7FFF0000 lies in no section of the file"});
        // The refused address leaves the listing where it was.
        QCOMPARE(widget.startLabel()->text(), QStringLiteral("From Entry Point"));
    }

    void listingRedrawsAfterAnEditAndAfterUndo() {
        auto dlg = openAt("impexe64.exe", QStringLiteral("Disassembly"));
        QVERIFY(dlg);
        auto* widget = qobject_cast<DisassemblyPageWidget*>(dlg->currentPage());
        QVERIFY(widget);
        DisassemblyModel* listing = widget->page()->listing();
        QCOMPARE(listing->dumpText(0, DisassemblyModel::ColMnemonic), QStringLiteral("sub"));
        {
            // The step is scoped so it ends at the closing brace before the checks. Writing 0x90
            // over the first byte of instruction 0 makes row 0 decode as nop.
            EditStep step(*dlg->peFile(), "Typing");
            const uint8_t nop = 0x90;
            QVERIFY(dlg->peFile()->WriteBuffer(listing->instruction(0)->offset, &nop, 1));
        }
        // The edit redraws the open page in place rather than replacing it.
        QCOMPARE(dlg->currentPage(), static_cast<QWidget*>(widget));
        QCOMPARE(listing->dumpText(0, DisassemblyModel::ColMnemonic), QStringLiteral("nop"));
        // Scans every top-level menu for an action whose text begins with "&Undo". The last match
        // found is the one kept.
        QAction* undo = nullptr;
        for (QAction* menu : dlg->menuBar()->actions())
            for (QAction* a : menu->menu()->actions())
                if (a->text().startsWith(QLatin1String("&Undo"))) undo = a;
        QVERIFY(undo);
        undo->trigger();
        // The page is read afresh from currentPage instead of the earlier pointer. QTRY retries
        // until row 0 shows sub again after the undo.
        QTRY_COMPARE(qobject_cast<DisassemblyPageWidget*>(dlg->currentPage())
                         ->page()
                         ->listing()
                         ->dumpText(0, DisassemblyModel::ColMnemonic),
                     QStringLiteral("sub"));
    }

    void showIlOnAMethodRowShowsItsBody() {
        auto dlg = openAt("shapes.exe", QStringLiteral("MetaData Tables"));
        QVERIFY(dlg);
        auto* tables = qobject_cast<CMDTablesDlg*>(dlg->currentPage());
        QVERIFY(tables);
        MetaTablesTreeModel* model = tables->page()->tree();
        int methodItem = -1;
        // Finds the tree row whose table is the Method table. If several match, the last one is
        // kept.
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->tables()[size_t(i)].table == kMethodTable) methodItem = i;
        QVERIFY(methodItem >= 0);
        const QModelIndex methods = model->index(methodItem, 0);
        tables->tree()->expand(methods);
        // Child rows are 0-based, so index 2 is the third Method row. That row is expected to show
        // as method 3 below.
        const QModelIndex row = model->index(2, 0, methods);
        tables->tree()->scrollTo(row);
        const QPoint at = tables->tree()->visualRect(row).center();
        // Emitting the signal directly opens the menu at the row's centre without sending a real
        // right-click.
        emit tables->tree()->customContextMenuRequested(at);
        QMenu* menu = tables->contextMenu();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Show IL"));
        menu->actions().first()->trigger();
        // The menu is closed by hand after triggering, since no real click dismissed it.
        menu->close();

        // Show IL moves the tree selection to the Method Bodies node, which may happen after a
        // delay, hence QTRY.
        QTRY_COMPARE(dlg->tree()->currentItem()->text(0), QStringLiteral("Method Bodies"));
        auto* bodies = qobject_cast<MethodBodyPageWidget*>(dlg->currentPage());
        QVERIFY(bodies);
        QTRY_COMPARE(bodies->page()->selectedMethod(), 3u);
        // Row 1 of the selected method's IL listing is expected to be ldfld.
        QCOMPARE(bodies->page()->instructions()->dumpText(1, IlColOpcode), QStringLiteral("ldfld"));
    }
};

VORLITH_GUI_TEST(CodeDlgsTest)
#include "CodeDlgsTest.moc"
