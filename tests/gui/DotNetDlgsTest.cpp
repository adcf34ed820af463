// The .NET page widgets: the streams grid's selection rules and edits, the
// version string typed into the root page, and the metadata tables browser
// (a lazy tree over a million rows, the row grid, edits).
#include "dotnet/DotNetDlgs.h"
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "app/PageWidgets.h"
#include "engine/Metadata.h"
#include "gui/GuiSupport.h"
#include "kit/FieldPageDlg.h"
#include "kit/GridView.h"
#include "kit/SplitterPane.h"
#include "support/DotNetImageBuilder.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Same loader as in the other tests, with the PeFile first. It returns false if the read or the
// attach fails.
bool LoadFixture(PeFile& pe, const char* name) {
    Result<ImageBuffer> loaded = LoadFile(std::string(VORLITH_FIXTURES) + "/bin/" + name);
    return loaded && pe.Attach(std::move(*loaded));
}

// The tool tip the grid shows over a cell.
QString ToolTipOver(CGridView* g, int row, int column) {
    // A tip hides after a short delay: wait for it, so that a cell without
    // a tip is not credited with the previous one.
    QToolTip::hideText();
    // Waits up to 100 × 20 ms, two seconds, for any earlier tip to disappear before asking for a
    // new one.
    for (int i = 0; i < 100 && QToolTip::isVisible(); ++i)
        QTest::qWait(20);
    // The cell centre is in viewport coordinates. The help event carries that point and its global
    // position, the two positions a tool tip event needs.
    const QPoint at = g->visualRect(g->model()->index(row, column)).center();
    QHelpEvent help(QEvent::ToolTip, at, g->viewport()->mapToGlobal(at));
    // sendEvent delivers the event synchronously, so the view has handled the tip request before
    // isVisible is checked.
    QApplication::sendEvent(g->viewport(), &help);
    // Returns an empty string when no tip is showing, which is how a cell without a tip is
    // detected.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Creates the dialog that owns the page, gives it a fixed size, shows it and waits for exposure.
// It returns nullptr if the window never appears, and each caller checks that with QVERIFY.
template <class Dlg, class PageType> std::unique_ptr<Dlg> Show(std::unique_ptr<PageType> page) {
    auto dlg = std::make_unique<Dlg>(std::move(page));
    dlg->resize(700, 500);
    dlg->show();
    if (!QTest::qWaitForWindowExposed(dlg.get())) return nullptr;
    return dlg;
}

} // namespace

class DotNetDlgsTest : public QObject {
    Q_OBJECT

  private slots:
    // Clicking a stream row selects the whole row and writes that stream's offsets into the
    // offsets row. The right button selects too, clearing the selection empties the offsets row,
    // and typed sizes are parsed as hex and written to the image.
    void streamsSelectionShowsOffsets() {
        PeFile pe;
        QVERIFY(LoadFixture(pe, "shapes.exe"));
        auto dlg = Show<CMDStreamsDlg>(std::make_unique<MDStreamsPage>(pe));
        QVERIFY(dlg);
        CGridView* g = dlg->grid();
        StreamsGridModel* m = dlg->page()->model();
        // The name column must be at least 170 pixels wide.
        QVERIFY(g->columnWidth(2) >= 170);
        // The test takes the #Blob stream to be at kFirstStreamRow + 4 in this fixture.
        const int blob = StreamsGridModel::kFirstStreamRow + 4;
        // FindStream returns where the #Blob stream header lies. header + 4 is the size word that
        // ReadU32 checks below.
        const Pos header = FindStream(pe, "#Blob");
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(m->index(blob, 0)).center());
        // Column 1 of the offsets row shows where the size word is, written by FormatValue with
        // width 4.
        QCOMPARE(m->cellText(StreamsGridModel::kOffsetsRow, 1), FormatValue(header + 4, 4));
        QVERIFY(g->selectionModel()->isRowSelected(blob, QModelIndex()));

        // The right button selects the row under it as well.
        const int us = StreamsGridModel::kFirstStreamRow + 2;
        const QPoint at = g->visualRect(m->index(us, 2)).center();
        // The right button is sent as a separate press and release at the #US row, kFirstStreamRow
        // + 2, in column 2.
        QTest::mousePress(g->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(g->viewport(), Qt::RightButton, {}, at);
        // Column 0 of the offsets row shows where the #US header lies.
        QCOMPARE(m->cellText(StreamsGridModel::kOffsetsRow, 0), FormatValue(FindStream(pe, "#US"), 4));
        QVERIFY(g->selectionModel()->isRowSelected(us, QModelIndex()));

        g->clearSelection();
        // With no row selected, the offsets row is empty.
        QCOMPARE(m->cellText(StreamsGridModel::kOffsetsRow, 0), QString());

        // "77" is taken as hex. The size word then reads 0x77, and the cell shows it padded to
        // eight digits.
        QVERIFY(TypeIntoCell(g, blob, 1, QStringLiteral("77")));
        uint32_t size = 0;
        pe.ReadU32(header + 4, size);
        QCOMPARE(size, 0x77u);
        QCOMPARE(m->cellText(blob, 1), QStringLiteral("00000077"));
        // "1x" is not hex, so the edit is refused and the cell keeps 00000077.
        QVERIFY(TypeIntoCell(g, blob, 1, QStringLiteral("1x")));
        QCOMPARE(m->cellText(blob, 1), QStringLiteral("00000077"));
    }

    // Each .NET page kind listed in checks must produce the expected widget: either a field page
    // showing the right descriptor or the right page class, or a dialog of the right type.
    void nodesOpenTheirWidgets() {
        PeFile pe;
        QVERIFY(LoadFixture(pe, "shapes.exe"));
        const NodeTree tree = BuildNodeTree(pe, QStringLiteral("shapes.exe"));
        // What each .NET node's widget must show.
        using Check = std::function<bool(QWidget*, CFieldPageDlg*, StructDesc)>;
        const std::map<PageKind, Check> checks = {
            {PageKind::NetDirectory,
             [](QWidget*, CFieldPageDlg*, StructDesc shown) { return shown == CliHeaderDesc; }},
            {PageKind::MetaDataHeader,
             [](QWidget*, CFieldPageDlg* field, StructDesc) {
                 return field && qobject_cast<MDHeaderPage*>(field->page());
             }},
            {PageKind::MetaDataStreams,
             [](QWidget* w, CFieldPageDlg*, StructDesc) { return bool(qobject_cast<CMDStreamsDlg*>(w)); }},
            {PageKind::MetaDataTablesHeader,
             [](QWidget*, CFieldPageDlg*, StructDesc shown) { return shown == TablesHeaderDesc; }},
            {PageKind::MetaDataTables,
             [](QWidget* w, CFieldPageDlg*, StructDesc) { return bool(qobject_cast<CMDTablesDlg*>(w)); }},
        };
        int made = 0;
        for (const Node& node : tree) {
            const auto check = checks.find(node.page);
            // Nodes whose kind is not in the map are skipped, and no widget is built for them.
            if (check == checks.end()) continue;
            std::unique_ptr<QWidget> w = test::NodeWidget(node, pe);
            auto* field = qobject_cast<CFieldPageDlg*>(w.get());
            const StructDesc shown = field ? field->page()->model()->descriptor() : nullptr;
            // The bool result adds 0 or 1 to the count.
            made += check->second(w.get(), field, shown);
        }
        // The count of passed checks must be five, the number of entries in checks.
        QCOMPARE(made, 5);
    }

    // The version string cell takes at most 12 characters. The rest of "v9 beta version text" is
    // dropped, both in the grid and in the bytes at metadata root + 16.
    void versionStringTyped() {
        PeFile pe;
        QVERIFY(LoadFixture(pe, "shapes.exe"));
        auto dlg = Show<CFieldPageDlg>(std::make_unique<MDHeaderPage>(pe));
        QVERIFY(dlg);
        auto* page = static_cast<MDHeaderPage*>(dlg->page());
        const int row = page->rootModel()->versionRow();
        QVERIFY(TypeIntoCell(dlg->grid(), row, ColValue, QStringLiteral("v9 beta version text")));
        QCOMPARE(page->rootModel()->data(page->rootModel()->index(row, ColValue)).toString(),
                 QStringLiteral("v9 beta vers"));
        // Compares 12 raw bytes at GetMetaDataRoot(pe) + 16 with the truncated text.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(pe.GetBuffer()) + GetMetaDataRoot(pe) + 16, 12),
                 QByteArray("v9 beta vers"));
    }

    // QAbstractItemModelTester checks the model's invariants on every change signal and reports
    // failures through QtTest. fetchMore on the first top-level item and a refresh run the lazy
    // loading and the reset while the tester watches.
    void tablesTreeModelIsConsistent() {
        PeFile pe;
        QVERIFY(LoadFixture(pe, "generics.dll"));
        MetaTablesTreeModel model(pe);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.fetchMore(model.index(0, 0));
        model.refresh();
    }

    void tablesBrowser() {
        PeFile pe;
        QVERIFY(LoadFixture(pe, "shapes.exe"));
        auto dlg = Show<CMDTablesDlg>(std::make_unique<MDTablesPage>(pe));
        QVERIFY(dlg);
        // The first pane of the splitter starts 200 pixels wide, and the splitter fills the whole
        // dialog.
        QCOMPARE(dlg->splitter()->first()->width(), 200);
        QCOMPARE(dlg->splitter()->geometry(), dlg->rect());
        QTreeView* tree = dlg->tree();
        MetaTablesTreeModel* model = dlg->page()->tree();
        // The row grid is empty until a table row is chosen.
        QVERIFY(dlg->page()->grid()->isEmpty());
        QModelIndex typeDefs;
        // Finds the TypeDef table by its caption, which includes the row count (9). If more than
        // one item matches, the last one wins.
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->data(model->index(i, 0)).toString() == QLatin1String("TypeDef (9)"))
                typeDefs = model->index(i, 0);
        QVERIFY(typeDefs.isValid());
        // Table items start collapsed and are filled in only when expanded.
        QVERIFY(!tree->isExpanded(typeDefs));
        tree->expand(typeDefs);
        // Takes child row 3 of TypeDef. scrollTo puts it on screen so its rectangle can be
        // clicked.
        const QModelIndex third = model->index(3, 0, typeDefs);
        tree->scrollTo(third);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(third).center());
        MetaRowGridModel* grid = dlg->page()->grid();
        // Row 1 of the row grid shows that this TypeDef is "Circle".
        QCOMPARE(grid->cellText(1, ColMeaning), QStringLiteral("Circle"));
        QVERIFY(dlg->grid()->columnWidth(0) >= 100);
        QVERIFY(dlg->grid()->columnWidth(4) >= 120);

        const int extends = grid->rowOfField(QStringLiteral("Extends"));
        // The Extends field has the same tip over its meaning and value columns. The Name field
        // has no tip, which ToolTipOver reports as an empty string.
        QCOMPARE(ToolTipOver(dlg->grid(), extends, ColMeaning), QStringLiteral("TypeRef[7] System.Object"));
        QCOMPARE(ToolTipOver(dlg->grid(), extends, ColValue), QStringLiteral("TypeRef[7] System.Object"));
        QCOMPARE(ToolTipOver(dlg->grid(), grid->rowOfField(QStringLiteral("Name")), ColMeaning), QString());
        // After typing "9" into the Extends value, the meaning text and the tip both change to
        // describe the new reference.
        QVERIFY(TypeIntoCell(dlg->grid(), extends, ColValue, QStringLiteral("9")));
        QCOMPARE(grid->cellText(extends, ColMeaning), QStringLiteral("TypeRef Table Index 2"));
        QCOMPARE(ToolTipOver(dlg->grid(), extends, ColMeaning),
                 QStringLiteral("TypeRef[1] System.AttributeUsageAttribute"));
        // "12345" is refused, and the cell keeps 0009, the four-digit form of the value typed
        // before.
        QVERIFY(TypeIntoCell(dlg->grid(), extends, ColValue, QStringLiteral("12345")));
        QCOMPARE(grid->cellText(extends, ColValue), QStringLiteral("0009"));

        // Clicking the table item itself rather than one of its rows empties the row grid.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(typeDefs).center());
        QVERIFY(grid->isEmpty());
    }

    // A built image with a million TypeRef rows must be browsable. The tree offers rows a chunk at
    // a time instead of building the whole table.
    void millionRowsBrowse() {
        vorlith::test::DotNetImagePlan plan;
        plan.rowCounts = {{kModuleTable, 1}, {kTypeRefTable, 1000000}};
        // All row data is zero bytes.
        plan.rows.assign(10 + 8 * 1000000, 0);
        PeFile pe;
        const std::vector<uint8_t> bytes = vorlith::test::BuildDotNetImage(plan).bytes;
        QVERIFY(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())));
        auto dlg = Show<CMDTablesDlg>(std::make_unique<MDTablesPage>(pe));
        QVERIFY(dlg);
        QTreeView* tree = dlg->tree();
        MetaTablesTreeModel* model = dlg->page()->tree();
        // The test takes top-level row 1 to be the TypeRef table.
        const QModelIndex refs = model->index(1, 0);
        tree->expand(refs);
        // Laying out the expanded table offers a few chunks, never the table.
        QTest::qWait(100);
        const int offered = model->rowCount(refs);
        // After expanding, the tree must offer at least the first chunk and no more than 16
        // chunks.
        QVERIFY(offered >= MetaTablesTreeModel::kFirstChunk);
        QVERIFY(offered <= 16 * MetaTablesTreeModel::kFirstChunk);
        // Scrolling to the bottom offers more rows, a chunk at a time.
        tree->scrollToBottom();
        // QTRY_VERIFY polls until scrolling to the bottom has fetched more rows, and the table is
        // still far from fully loaded.
        QTRY_VERIFY(model->rowCount(refs) > offered);
        QVERIFY(model->rowCount(refs) < 1000000);
        const QModelIndex row = model->index(model->rowCount(refs) - 1, 0, refs);
        tree->setCurrentIndex(row);
        // Choosing the last row loaded fills the row grid. Its first row's size column reads
        // "Dword".
        QCOMPARE(dlg->page()->grid()->cellText(0, ColSize), QStringLiteral("Dword"));
    }
};

VORLITH_GUI_TEST(DotNetDlgsTest)
#include "DotNetDlgsTest.moc"
