// The header pages as widgets: dialog rows opened by a click into Meaning or
// by Ctrl+Space, written back; the optional header after a Magic change; the
// file information page.
#include "editors/FileInfoView.h"
#include "gui/GuiSupport.h"
#include "kit/FieldPageDlg.h"
#include "kit/GridView.h"
#include "kit/ValueDialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {
// Builds a little-endian value from `size` bytes at `at`; bytes 4C 01 give 0x014C. Sizes up to 8
// fit in quint64.
quint64 ReadLe(const PeFile& pe, Pos at, int size) {
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v |= quint64(pe.GetBuffer()[at + i]) << (8 * i);
    return v;
}
} // namespace

class HeaderDlgsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PeFile> m_pe;
    // The image description used by open(); each test may change it before opening, and init()
    // resets it.
    TinyPe m_image;

    // Attaches a fresh PeFile built from m_image and shows a page from `create` in a dialog.
    // Returns null if the attach fails or the window is never exposed.
    std::unique_ptr<CFieldPageDlg> open(std::unique_ptr<FieldPage> (*create)(PeFile&)) {
        m_pe = std::make_unique<PeFile>();
        if (!m_image.attach(*m_pe)) return nullptr;
        auto dlg = std::make_unique<CFieldPageDlg>(create(*m_pe));
        dlg->resize(700, 800);
        dlg->show();
        if (!QTest::qWaitForWindowExposed(dlg.get())) return nullptr;
        return dlg;
    }
    static int rowOf(CFieldPageDlg& dlg, const char* member) {
        for (int r = 0; r < dlg.page()->model()->rowCount(); ++r)
            if (dlg.page()->model()->cellText(r, ColMember) == QLatin1String(member)) return r;
        return -1;
    }
    static void click(CFieldPageDlg& dlg, int row, int column) {
        CGridView* g = dlg.grid();
        g->scrollTo(g->model()->index(row, column));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                          g->visualRect(g->model()->index(row, column)).center());
    }
    // Picks `item` in a CGetOptionDlg and presses Ok.
    static std::function<int(QDialog&)> choose(const QString& item) {
        return [item](QDialog& d) {
            // The cast assumes the prompter is handed an option dialog. If `item` is not in the
            // combo, findText gives -1 and the selection is cleared.
            auto& dlg = static_cast<CGetOptionDlg&>(d);
            dlg.combo()->setCurrentIndex(dlg.combo()->findText(item));
            dlg.okButton()->click();
            return dlg.result();
        };
    }

  private slots:
    // Resetting stops one test's image settings from reaching the next test or data row.
    void init() { m_image = TinyPe(); }

    void machineByClickIntoMeaning() {
        // The image starts as AMD64, so the dialog must open with that entry preselected.
        m_image.machine = 0x8664;
        auto dlg = open(CreateFileHeaderPage);
        QVERIFY(dlg);
        FieldGridModel* model = dlg->page()->model();
        QCOMPARE(model->cellText(0, ColMeaning), QStringLiteral("AMD64 (K8)"));
        TestPrompter prompter;
        QString selectedOnOpen;
        prompter.onDialog = [&](QDialog& d) {
            selectedOnOpen = static_cast<CGetOptionDlg&>(d).combo()->currentText();
            // The preselection is captured first, then Intel 386 is chosen and Ok is pressed.
            return choose(QStringLiteral("Intel 386"))(d);
        };
        click(*dlg, 0, ColMeaning);
        // QTRY because the dialog opens after the click is handled.
        QTRY_COMPARE(prompter.dialogs, QStringList{QStringLiteral("Set Machine")});
        QCOMPARE(selectedOnOpen, QStringLiteral("AMD64 (K8)"));
        // Machine is the first field of the file header, at kLfanew + 4.
        QCOMPARE(ReadLe(*m_pe, TinyPe::kLfanew + 4, 2), quint64(0x014C));
        QCOMPARE(model->cellText(0, ColValue), QStringLiteral("014C"));
        QCOMPARE(model->cellText(0, ColMeaning), QStringLiteral("Intel 386"));
    }

    void ctrlSpaceOpensOnlyDialogRows_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("opened");
        // Rows 0 and 6 have dialogs, while NumberOfSections at row 1 must open none.
        QTest::newRow("Machine value") << 0 << QStringList{QStringLiteral("Set Machine")};
        QTest::newRow("NumberOfSections") << 1 << QStringList{};
        QTest::newRow("Characteristics") << 6 << QStringList{QStringLiteral("Characteristics")};
    }

    void ctrlSpaceOpensOnlyDialogRows() {
        QFETCH(int, row);
        QFETCH(QStringList, opened);
        auto dlg = open(CreateFileHeaderPage);
        QVERIFY(dlg);
        TestPrompter prompter;
        click(*dlg, row, ColValue);
        // The prompter has no onDialog, so any dialog is rejected and nothing may be written.
        QTest::keyClick(dlg->grid(), Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(prompter.dialogs, opened);
        QVERIFY(!m_pe->IsModified()); // rejected or none: nothing written
    }

    void characteristicsKeepUnlistedBits() {
        // 0x0142 has bits 0x0002, 0x0040 and 0x0100 set.
        m_image.characteristics = 0x0142;
        auto dlg = open(CreateFileHeaderPage);
        QVERIFY(dlg);
        TestPrompter prompter;
        prompter.onDialog = [](QDialog& d) {
            auto& flags = static_cast<CFlagsDlg&>(d);
            // Clearing item 9 takes away 0x0100: 0x0142 becomes 0x0042, and 0x0040 stays set
            // through the dialog.
            flags.list()->item(9)->setCheckState(Qt::Unchecked); // "32 bit word machine"
            flags.okButton()->click();
            return flags.result();
        };
        click(*dlg, 6, ColMeaning);
        QTRY_COMPARE(prompter.dialogs.size(), 1);
        // Characteristics sits at file header offset 18.
        QCOMPARE(ReadLe(*m_pe, TinyPe::kLfanew + 4 + 18, 2), quint64(0x0042));
        QCOMPARE(dlg->page()->model()->cellText(6, ColValue), QStringLiteral("0042"));
        QCOMPARE(dlg->page()->model()->cellText(6, ColMeaning), QStringLiteral("Click here"));
    }

    void unreadableDialogRowOpensNothing() {
        m_image.size = 0x96; // Characteristics lies beyond the end
        auto dlg = open(CreateFileHeaderPage);
        QVERIFY(dlg);
        TestPrompter prompter;
        click(*dlg, 6, ColMeaning);
        QTest::keyClick(dlg->grid(), Qt::Key_Space, Qt::ControlModifier);
        // A short wait gives a queued dialog time to open; a check that something does not happen
        // cannot use QTRY.
        QTest::qWait(20);
        QVERIFY(prompter.dialogs.isEmpty());
    }

    // After Magic turns a PE32 header into PE32+, every row edits the field
    // its Member names in the new layout.
    void magicSwitchKeepsEditsInTheirFields_data() {
        QTest::addColumn<bool>("byDialog");
        QTest::newRow("Set Magic dialog") << true;
        QTest::newRow("typed Magic") << false;
    }

    void magicSwitchKeepsEditsInTheirFields() {
        QFETCH(bool, byDialog);
        auto dlg = open(CreateOptionalHeaderPage);
        QVERIFY(dlg);
        FieldGridModel* model = dlg->page()->model();
        // The PE32 layout has 30 rows; PE32+ drops BaseOfData and has 29.
        QCOMPARE(model->rowCount(), 30);
        QVERIFY(rowOf(*dlg, "BaseOfData") >= 0);
        TestPrompter prompter;
        if (byDialog) {
            prompter.onDialog = choose(QStringLiteral("PE64"));
            click(*dlg, 0, ColMeaning);
            QTRY_COMPARE(prompter.dialogs, QStringList{QStringLiteral("Set Magic")});
        } else {
            // Typing 20B into Magic's value cell must have the same effect as choosing PE64 in the
            // dialog.
            QVERIFY(TypeIntoCell(dlg->grid(), 0, ColValue, QStringLiteral("20B")));
        }
        QCOMPARE(ReadLe(*m_pe, m_image.optionalHeader(), 2), quint64(0x20B));
        QCOMPARE(model->rowCount(), 29);
        QCOMPARE(rowOf(*dlg, "BaseOfData"), -1);
        QVERIFY(dlg->grid()->columnWidth(0) >= 160);

        const int stack = rowOf(*dlg, "SizeOfStackReserve");
        QCOMPARE(model->cellText(stack, ColSize), QStringLiteral("Qword"));
        QVERIFY(TypeIntoCell(dlg->grid(), stack, ColValue, QStringLiteral("123456789")));
        // In the PE32+ layout SizeOfStackReserve is a Qword at optional header offset 72;
        // 0x123456789 shows as sixteen digits.
        QCOMPARE(ReadLe(*m_pe, m_image.optionalHeader() + 72, 8), quint64(0x123456789));
        QCOMPARE(model->cellText(stack, ColValue), QStringLiteral("0000000123456789"));

        // The Subsystem dialog row moved with the layout.
        prompter.dialogs.clear();
        prompter.onDialog = choose(QStringLiteral("Windows GUI"));
        click(*dlg, rowOf(*dlg, "Subsystem"), ColMeaning);
        QTRY_COMPARE(prompter.dialogs, QStringList{QStringLiteral("Set Subsystem")});
        // Subsystem is at optional header offset 68, and Windows GUI writes 2.
        QCOMPARE(ReadLe(*m_pe, m_image.optionalHeader() + 68, 2), quint64(2));
    }

    void cancelledDialogChangesNothing() {
        auto dlg = open(CreateOptionalHeaderPage);
        QVERIFY(dlg);
        // No onDialog is set, so exec() returns Rejected.
        TestPrompter prompter; // rejects every dialog
        const int row = rowOf(*dlg, "DllCharacteristics");
        click(*dlg, row, ColMeaning);
        QTRY_COMPARE(prompter.dialogs, QStringList{QStringLiteral("DllCharacteristics")});
        QVERIFY(!m_pe->IsModified());
        // TinyPe writes DllCharacteristics as 0, so the cell must still show 0000.
        QCOMPARE(dlg->page()->model()->cellText(row, ColValue), QStringLiteral("0000"));
    }

    void columnWidths() {
        m_image.pe64 = true;
        auto opt = open(CreateOptionalHeaderPage);
        QVERIFY(opt);
        QVERIFY(opt->grid()->columnWidth(0) >= 160);
        QVERIFY(opt->grid()->columnWidth(3) >= 120);
        QVERIFY(opt->grid()->columnWidth(4) >= 110);
        // Each open() call attaches a new PeFile to m_pe.
        auto dirs = open(CreateDataDirsPage);
        QVERIFY(dirs);
        QVERIFY(dirs->grid()->columnWidth(0) >= 185);
        QCOMPARE(dirs->page()->model()->rowCount(), 30);
    }

    void fileInfo() {
        m_image.pe64 = true;
        m_pe = std::make_unique<PeFile>();
        QVERIFY(m_image.attach(*m_pe));
        // The view is never shown; the test reads only its model and column widths.
        CFileInfoView view(
            std::make_unique<FileInfoPage>(QStringLiteral("/tmp/some dir/a.dll"), FileKindText(*m_pe)));
        QAbstractItemModel* m = view.grid()->model();
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Property"));
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
        QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("FileName"));
        QCOMPARE(m->index(0, 1).data().toString(), QStringLiteral("/tmp/some dir/a.dll"));
        QCOMPARE(m->index(1, 1).data().toString(), QStringLiteral("Portable Executable 64"));
        // FileName's value is read-only.
        QVERIFY(!(m->flags(m->index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(view.grid()->columnWidth(1) >= 350);
    }
};

// Registers the class under its name for the gui_tests program.
VORLITH_GUI_TEST(HeaderDlgsTest)
#include "HeaderDlgsTest.moc"
