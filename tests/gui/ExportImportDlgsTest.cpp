// The export and import directory pages as widgets: fixed rows that stay in
// place, row selection filling the offsets rows and the thunk grid, in-place
// edits, and the descriptor grid's context menu.
#include "editors/ExportDirDlg.h"
#include "gui/GuiSupport.h"
#include "imports/ImportDirDlg.h"
#include "kit/FixedRowsGrid.h"
#include "kit/SplitterPane.h"
#include "kit/ValueDialogs.h"
#include "support/DirectoryImages.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Attaches a copy of a built image. It returns null if Attach refuses it.
std::unique_ptr<PeFile> Load(const std::vector<uint8_t>& image) {
    auto pe = std::make_unique<PeFile>();
    if (!pe->Attach(ImageBuffer::Copy(image.data(), image.size()))) return nullptr;
    return pe;
}

// Loads a fixture into a PeFile it owns. It returns null if the read or the attach fails.
std::unique_ptr<PeFile> LoadFixture(const char* name) {
    auto pe = std::make_unique<PeFile>();
    Result<ImageBuffer> loaded = LoadFile(std::string(VORLITH_FIXTURES "/bin/") + name);
    if (!loaded || !pe->Attach(std::move(*loaded))) return nullptr;
    return pe;
}

QPoint CellCenter(CGridView* grid, int row, int column) {
    // Scrolls first, so the cell is on screen and its centre can be clicked.
    grid->scrollTo(grid->model()->index(row, column));
    return grid->visualRect(grid->model()->index(row, column)).center();
}

void Click(CGridView* grid, int row, int column, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint at = CellCenter(grid, row, column);
    // The right button is sent as a separate press and release. Other buttons use one mouseClick.
    if (button == Qt::RightButton) {
        QTest::mousePress(grid->viewport(), button, {}, at);
        QTest::mouseRelease(grid->viewport(), button, {}, at);
    } else {
        QTest::mouseClick(grid->viewport(), button, {}, at);
    }
}

// The first menu action whose text matches exactly, or null when none does.
QAction* Action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Shows the dialog at 800 × 600. It returns false if the window is never exposed.
template <class Dlg> bool Show(Dlg& dlg) {
    dlg.resize(800, 600);
    dlg.show();
    return QTest::qWaitForWindowExposed(&dlg);
}

} // namespace

class ExportImportDlgsTest : public QObject {
    Q_OBJECT

  private slots:
    // The splitter bar sits at 300, half the 600-pixel height that Show sets. Clicking the first
    // function fills the offsets row.
    void exportPageSplitsAtHalfAndFillsTheOffsetsRow() {
        auto pe = LoadFixture("expdll32.dll");
        QVERIFY(pe);
        CExportDirDlg dlg(std::make_unique<ExportDirPage>(*pe));
        QVERIFY(Show(dlg));
        QCOMPARE(dlg.splitter()->barPosition(), 300);
        QVERIFY(dlg.directoryGrid()->columnWidth(0) >= 150);
        QVERIFY(dlg.functionList()->columnWidth(4) >= 200);
        const ExportFunctionModel* m = dlg.page()->functions();
        Click(dlg.functionList(), ExportFunctionModel::kFirstFunctionRow, 0);
        QVERIFY(!m->cell(ExportFunctionModel::kOffsetsRow, 1).text.isEmpty());
        // Column 0 of the offsets row shows N/A, while column 1 holds an offset.
        QCOMPARE(m->cell(ExportFunctionModel::kOffsetsRow, 0).text, QStringLiteral("N/A"));
        // The whole row is selected.
        QCOMPARE(dlg.functionList()->selectionModel()->selectedIndexes().size(), 5);
    }

    void exportEditsCommitAndRefuse() {
        auto pe = LoadFixture("expdll32.dll");
        QVERIFY(pe);
        CExportDirDlg dlg(std::make_unique<ExportDirPage>(*pe));
        QVERIFY(Show(dlg));
        const ExportFunctionModel* m = dlg.page()->functions();
        const int row = ExportFunctionModel::kFirstFunctionRow;
        // "1000" is taken as hex and shown padded to eight digits. "xyz" is refused, and the cell
        // keeps that value.
        QVERIFY(TypeIntoCell(dlg.functionList(), row, ExportFunctionModel::ColFunctionRva,
                             QStringLiteral("1000")));
        QCOMPARE(m->cell(row, ExportFunctionModel::ColFunctionRva).text, QStringLiteral("00001000"));
        QVERIFY(TypeIntoCell(dlg.functionList(), row, ExportFunctionModel::ColFunctionRva,
                             QStringLiteral("xyz")));
        QCOMPARE(m->cell(row, ExportFunctionModel::ColFunctionRva).text, QStringLiteral("00001000"));
        // Read-only columns open no editor.
        dlg.functionList()->setCurrentCell(row, ExportFunctionModel::ColOrdinal);
        // F2 on the ordinal column must leave no visible line edit, whether no editor exists or it
        // stays hidden.
        QTest::keyClick(dlg.functionList(), Qt::Key_F2);
        QVERIFY(!dlg.functionList()->viewport()->findChild<QLineEdit*>() ||
                !dlg.functionList()->viewport()->findChild<QLineEdit*>()->isVisible());
    }

    void fixedRowsStayWhileTheListScrolls() {
        ExportPlan plan;
        // 500 functions make the list long enough to scroll.
        for (int m = 0; m < 500; ++m)
            plan.functions.push_back(0x1000 + m);
        BuiltExports built = BuildExports(plan);
        auto pe = Load(built.image);
        QVERIFY(pe);
        CExportDirDlg dlg(std::make_unique<ExportDirPage>(*pe));
        QVERIFY(Show(dlg));
        CFixedRowsGrid* list = dlg.functionList();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        // The fixed view still shows the type names under the titles.
        CGridView* fixed = list->fixedView();
        QVERIFY(fixed->isVisible());
        // Scrolling the list to the bottom leaves the fixed view at the top, at least two rows
        // tall, still showing the type names.
        QCOMPARE(fixed->verticalScrollBar()->value(), 0);
        QVERIFY(fixed->height() >= 2 * kGridRowHeight);
        QCOMPARE(fixed->model()->index(ExportFunctionModel::kTypesRow, 0).data().toString(),
                 QStringLiteral("(nFunctions)"));
        // Keyboard moves up never leave the current row under the fixed rows.
        list->setCurrentCell(400, 0);
        list->scrollTo(list->currentIndex());
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(list, Qt::Key_Up);
        const QRect current = list->visualRect(list->currentIndex());
        // The current cell's top must lie at or below the fixed view's height minus the header
        // height, so it is never covered by the fixed rows.
        QVERIFY(current.top() >= fixed->height() - list->horizontalHeader()->height());
    }

    void importPageSelectsDescriptorsAndThunks() {
        auto pe = LoadFixture("impexe64.exe");
        QVERIFY(pe);
        CImportDirDlg dlg(std::make_unique<ImportDirPage>(*pe));
        QVERIFY(Show(dlg));
        // The thunk grid is empty until a descriptor is chosen.
        QCOMPARE(dlg.thunkGrid()->model()->rowCount(), 0);
        QVERIFY(dlg.descriptorGrid()->columnWidth(0) >= 120);
        Click(dlg.descriptorGrid(), ImportDescriptorModel::kFirstDescriptorRow, 0); // expdll.dll
        // The first descriptor has three entries below the thunk grid's fixed rows.
        QCOMPARE(dlg.thunkGrid()->model()->rowCount(), ThunkModel::kFirstEntryRow + 3);
        QVERIFY(dlg.thunkGrid()->columnWidth(0) >= 120); // PE32+
        Click(dlg.thunkGrid(), ThunkModel::kFirstEntryRow + 1, 0);
        const ThunkModel* t = dlg.page()->thunks();
        // The second entry imports by ordinal, and the offsets row shows N/A for its hint.
        QCOMPARE(t->cell(ThunkModel::kOffsetsRow, ThunkModel::ColHint).text, QStringLiteral("N/A"));
        QCOMPARE(t->cell(ThunkModel::kFirstEntryRow + 1, ThunkModel::ColName).text,
                 QStringLiteral("Ordinal: 00000004"));
        // "7" typed into the first entry's hint shows as 0007 and marks the image modified.
        QVERIFY(TypeIntoCell(dlg.thunkGrid(), ThunkModel::kFirstEntryRow, ThunkModel::ColHint,
                             QStringLiteral("7")));
        QCOMPARE(t->cell(ThunkModel::kFirstEntryRow, ThunkModel::ColHint).text, QStringLiteral("0007"));
        QVERIFY(pe->IsModified());
    }

    // Each row gives a descriptor index and the menu texts expected for it, with separators as
    // empty strings. Move Up is missing on the first descriptor and Move Down on the last (index
    // 3), so the fixture has four descriptors.
    void contextMenuOnDescriptorRowsOnly_data() {
        QTest::addColumn<int>("descriptor");
        QTest::addColumn<QStringList>("items");
        const QString up = QStringLiteral("Move Up (Load Before)"),
                      down = QStringLiteral("Move Down (Load After)"),
                      del = QStringLiteral("Delete Import Descriptor");
        const QString add = QStringLiteral("Add Import...");
        QTest::newRow("first") << 0 << QStringList{down, QString(), del, QString(), add};
        QTest::newRow("middle") << 1 << QStringList{up, down, QString(), del, QString(), add};
        QTest::newRow("last") << 3 << QStringList{up, QString(), del, QString(), add};
    }

    void contextMenuOnDescriptorRowsOnly() {
        QFETCH(int, descriptor);
        QFETCH(QStringList, items);
        auto pe = LoadFixture("impexe32.exe");
        QVERIFY(pe);
        CImportDirDlg dlg(std::make_unique<ImportDirPage>(*pe));
        QVERIFY(Show(dlg));
        // Right-clicks column 2 of the chosen descriptor row.
        Click(dlg.descriptorGrid(), ImportDescriptorModel::kFirstDescriptorRow + descriptor, 2,
              Qt::RightButton);
        QTRY_VERIFY(dlg.contextMenu() && dlg.contextMenu()->isVisible());
        QStringList texts;
        for (QAction* a : dlg.contextMenu()->actions())
            texts << (a->isSeparator() ? QString() : a->text());
        QCOMPARE(texts, items);
        // Closes the menu so it does not outlive the data row.
        dlg.contextMenu()->close();
    }

    void deleteFromTheMenuRefillsTheGrid() {
        auto pe = LoadFixture("impexe32.exe");
        QVERIFY(pe);
        CImportDirDlg dlg(std::make_unique<ImportDirPage>(*pe));
        QVERIFY(Show(dlg));
        const int first = ImportDescriptorModel::kFirstDescriptorRow;
        Click(dlg.descriptorGrid(), first, 0);
        QCOMPARE(dlg.thunkGrid()->model()->rowCount(), ThunkModel::kFirstEntryRow + 3);
        Click(dlg.descriptorGrid(), first, 0, Qt::RightButton);
        QTRY_VERIFY(dlg.contextMenu() && dlg.contextMenu()->isVisible());
        QAction* del = Action(dlg.contextMenu(), QStringLiteral("Delete Import Descriptor"));
        QVERIFY(del);
        del->trigger();
        // After the delete, three descriptors remain below the fixed rows, with KERNEL32.dll now
        // first. The thunk grid is empty and nothing is selected (-1).
        QTRY_COMPARE(dlg.descriptorGrid()->model()->rowCount(), first + 3);
        QCOMPARE(dlg.page()->descriptors()->cell(first, 0).text, QStringLiteral("KERNEL32.dll"));
        QCOMPARE(dlg.thunkGrid()->model()->rowCount(), 0);
        QCOMPARE(dlg.page()->selectedDescriptor(), -1);
        // A fresh click on the (new) first row selects it again.
        Click(dlg.descriptorGrid(), first, 0);
        QCOMPARE(dlg.page()->selectedDescriptor(), 0);
    }

    void addImportAsksInAFormAndIsOneUndoStep() {
        auto pe = LoadFixture("impexe32.exe");
        QVERIFY(pe);
        // A copy of the bytes before the add, to check the undo against.
        const std::vector<uint8_t> before(pe->GetBuffer(), pe->GetBuffer() + pe->GetSize());
        TestPrompter prompter;
        // The hook fills the form's two edits, the DLL name and the entries, clicks OK and reports
        // Accepted.
        prompter.onDialog = [](QDialog& d) {
            auto& form = static_cast<CFormDlg&>(d);
            form.edit(0)->setText(QStringLiteral("probe.dll"));
            form.edit(1)->setText(QStringLiteral("probe_value, #1"));
            QTest::mouseClick(form.okButton(), Qt::LeftButton);
            return int(QDialog::Accepted);
        };
        CImportDirDlg dlg(std::make_unique<ImportDirPage>(*pe));
        QVERIFY(Show(dlg));
        const int rows = dlg.descriptorGrid()->model()->rowCount();
        Click(dlg.descriptorGrid(), ImportDescriptorModel::kFirstDescriptorRow, 0, Qt::RightButton);
        QTRY_VERIFY(dlg.contextMenu() && dlg.contextMenu()->isVisible());
        QAction* add = Action(dlg.contextMenu(), QStringLiteral("Add Import..."));
        QVERIFY(add);
        add->trigger();
        // rows counts the fixed rows too, so the new descriptor lands at row index rows.
        QTRY_COMPARE(dlg.descriptorGrid()->model()->rowCount(), rows + 1);
        QCOMPARE(prompter.dialogs, QStringList{QStringLiteral("Add Import")});
        QCOMPARE(dlg.page()->descriptors()->cell(rows, 0).text, QStringLiteral("probe.dll"));
        // Where the new data went is told afterwards.
        QCOMPARE(prompter.messages.size(), 1);
        QVERIFY2(prompter.messages.first().contains(QStringLiteral("The new import data is in")),
                 qPrintable(prompter.messages.first()));
        // A single Undo gives back the exact bytes, so the whole add was one step.
        QVERIFY(pe->Undo());
        QVERIFY(std::vector<uint8_t>(pe->GetBuffer(), pe->GetBuffer() + pe->GetSize()) == before);
    }

    void noImportsNoMenu() {
        BuiltImports none = BuildImports({});
        auto pe = Load(none.image);
        QVERIFY(pe);
        CImportDirDlg dlg(std::make_unique<ImportDirPage>(*pe));
        QVERIFY(Show(dlg));
        // With no imports, only the fixed rows are left.
        QCOMPARE(dlg.descriptorGrid()->model()->rowCount(), ImportDescriptorModel::kFirstDescriptorRow);
        // A right-click at (10, 100) below those rows must open no menu.
        QTest::mouseClick(dlg.descriptorGrid()->viewport(), Qt::RightButton, {}, QPoint(10, 100));
        QVERIFY(!dlg.contextMenu());
    }
};

VORLITH_GUI_TEST(ExportImportDlgsTest)
#include "ExportImportDlgsTest.moc"
