// The "Hashes" page as a widget: its grids, and copying a value from the
// context menu as Ctrl+C does.
#include "signatures/HashesPageWidget.h"
#include "gui/GuiSupport.h"
#include "kit/GridView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace vorlith;
using namespace vorlith::test;

class HashesPageWidgetTest : public QObject {
    Q_OBJECT
  private slots:
    void showsTheGridsAndCopiesAValue() {
        // The fixture path is built from VORLITH_FIXTURES, and the loaded bytes are moved into the
        // PeFile.
        Result<ImageBuffer> loaded = LoadFile(VORLITH_FIXTURES "/bin/resources64.exe");
        QVERIFY(loaded);
        PeFile pe;
        QVERIFY(pe.Attach(std::move(*loaded)));
        HashesPageWidget widget(std::make_unique<HashesPage>(pe));
        widget.resize(900, 700);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // Row counts expected for this fixture: grid 0 has 10 rows, grid 1 has 3, and grid 2 more
        // than 20.
        QCOMPARE(widget.grid(0)->model()->rowCount(), 10);
        QCOMPARE(widget.grid(1)->model()->rowCount(), 3);
        QVERIFY(widget.grid(2)->model()->rowCount() > 20);

        CGridView* grid = widget.grid(0);
        // Row 2, column 1 of the first grid is the SHA-256 value; its hex text is 64 characters,
        // one pair per byte of 32.
        const QModelIndex sha256 = grid->model()->index(2, 1);
        QGuiApplication::clipboard()->clear();
        const QPoint at = grid->visualRect(sha256).center();
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, at);
        // QTRY because the menu appears only after the right click is handled.
        QTRY_VERIFY(widget.contextMenu());
        const QList<QAction*> actions = widget.contextMenu()->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->text(), QStringLiteral("Copy"));
        actions.first()->trigger();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), sha256.data().toString());
        QCOMPARE(QGuiApplication::clipboard()->text().size(), 64);
        // The menu may already be gone after the action ran, hence the null check.
        if (widget.contextMenu()) widget.contextMenu()->close();
    }
};

// Registers the class under its name for the gui_tests program.
VORLITH_GUI_TEST(HashesPageWidgetTest)

#include "HashesPageWidgetTest.moc"
