// The filter boxes above the long lists: typing keeps the rows that hold the
// text, the fixed rows stay, an empty box shows every row again, and Ctrl+F
// in the window puts the cursor into the box.
#include "kit/RowFilter.h"
#include "app/MainDlg.h"
#include "dotnet/DotNetDlgs.h"
#include "editors/ExportDirDlg.h"
#include "gui/GuiSupport.h"
#include "kit/FixedRowsGrid.h"

#include <QApplication>
#include <QTreeView>
#include <QtTest>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

std::unique_ptr<PeFile> LoadFixture(const char* name) {
    auto pe = std::make_unique<PeFile>();
    Result<ImageBuffer> loaded = LoadFile(std::string(VORLITH_FIXTURES "/bin/") + name);
    if (!loaded || !pe->Attach(std::move(*loaded))) return nullptr;
    return pe;
}

// The texts of the rows a table view shows from `first` on, in column
// `column`, sorted.
QStringList Shown(QTableView* view, int first, int column) {
    QStringList rows;
    for (int r = first; r < view->model()->rowCount(); ++r)
        if (!view->isRowHidden(r)) rows << view->model()->index(r, column).data().toString();
    rows.sort();
    return rows;
}

} // namespace

class RowFilterTest : public QObject {
    Q_OBJECT

  private slots:
    void exportsKeepTheRowsThatMatch() {
        auto pe = LoadFixture("expdll64.dll");
        QVERIFY(pe);
        CExportDirDlg dlg(std::make_unique<ExportDirPage>(*pe));
        dlg.resize(800, 600);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        CFixedRowsGrid* list = dlg.functionList();
        RowFilterBox* box = RowFilterBox::Of(list);
        QVERIFY(box);
        QVERIFY(box->isVisible());
        const int first = ExportFunctionModel::kFirstFunctionRow;
        const int column = ExportFunctionModel::ColName;
        const QStringList all = Shown(list, first, column);
        QVERIFY(all.contains("Alpha") && all.contains("Zeta"));
        const struct {
            const char* typed;
            QStringList rows;
        } cases[] = {{"alpha", {"Alpha"}}, {"ET", {"Beta", "Zeta"}}, {"nothing like it", {}}, {"", all}};
        for (const auto& c : cases) {
            box->setText(QLatin1String(c.typed));
            QTRY_COMPARE(Shown(list, first, column), c.rows);
            for (int r = 0; r < first; ++r)
                QVERIFY(!list->isRowHidden(r)); // the offsets and type rows stay
        }
        // A hidden row is only hidden: the model still holds it.
        QCOMPARE(list->model()->rowCount(), first + all.size());
    }

    // A method is found by its name in the metadata tree; the table items stay.
    void metadataRowsByName() {
        auto pe = LoadFixture("shapes.exe");
        QVERIFY(pe);
        CMDTablesDlg dlg(std::make_unique<MDTablesPage>(*pe));
        dlg.resize(800, 600);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTreeView* tree = dlg.tree();
        RowFilterBox* box = RowFilterBox::Of(tree);
        QVERIFY(box);
        box->setText(QStringLiteral("main"));
        box->apply();
        QAbstractItemModel* m = tree->model();
        QStringList shown;
        for (int t = 0; t < m->rowCount(); ++t) {
            QVERIFY(!tree->isRowHidden(t, QModelIndex()));
            const QModelIndex table = m->index(t, 0);
            for (int r = 0; r < m->rowCount(table); ++r)
                if (!tree->isRowHidden(r, table)) shown << m->index(r, 0, table).data().toString();
        }
        QCOMPARE(shown, QStringList{"13 Main"});
    }

    void ctrlFInTheWindow() {
        TestPrompter prompter;
        CMainDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.openFile(QStringLiteral(VORLITH_FIXTURES "/bin/expdll64.dll")));
        window.tree()->setCurrentItem(
            window.tree()->findItems("Export Directory", Qt::MatchExactly | Qt::MatchRecursive).first());
        window.tree()->setFocus();
        QTest::keyClick(window.tree(), Qt::Key_F, Qt::ControlModifier);
        auto* box = qobject_cast<RowFilterBox*>(QApplication::focusWidget());
        QVERIFY(box);
        QVERIFY(window.currentPage()->isAncestorOf(box));
    }
};

VORLITH_GUI_TEST(RowFilterTest)
#include "RowFilterTest.moc"
