// The field grid: cell colours, row height, titles, which cells edit, the
// commit and refusal of typed values, and the signals pages rely on.
#include "kit/GridView.h"
#include "editors/HeaderPages.h"
#include "engine/Fields.h"
#include "gui/GuiSupport.h"
#include "kit/FieldGridModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

// Each test slot gets a fresh PeFile from init() and drops the view, the page and the file in
// cleanup(). Slots that build a page call show() after attaching a TinyPe image, because the page
// reads the attached file.
class GridViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PeFile> m_file;
    // Dereferences m_file unchecked, so it is valid only between init() and cleanup().
    PeFile& pe() { return *m_file; }
    std::unique_ptr<FieldPage> m_page;
    std::unique_ptr<CGridView> m_view;

    // Displays one page in a new grid view and waits until it is on screen. A failed QVERIFY here
    // returns from show() only, so the calling test carries on.
    void show(std::unique_ptr<FieldPage> page) {
        // The old view goes first, so it is never left showing the model of a page that has
        // already been replaced.
        m_view.reset();
        m_page = std::move(page);
        m_view = std::make_unique<CGridView>();
        m_view->setModel(m_page->model());
        // The widths are only the least ones; columnsFitTheirTexts shows a column growing past
        // them to fit its text.
        m_view->setColumnWidths(m_page->columnWidths());
        m_view->resize(700, 500);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    QPoint cellCenter(int row, int column) const {
        return m_view->visualRect(m_page->model()->index(row, column)).center();
    }
    // Finds the row whose Member cell matches exactly, or returns -1 so callers can check that the
    // field exists.
    int rowOf(const char* member) const {
        for (int r = 0; r < m_page->model()->rowCount(); ++r)
            if (m_page->model()->cellText(r, ColMember) == QLatin1String(member)) return r;
        return -1;
    }

  private slots:
    void init() { m_file = std::make_unique<PeFile>(); }
    void cleanup() {
        m_view.reset();
        m_page.reset();
        m_file.reset();
    }

    void layoutAndColours() {
        TinyPe plan;
        // The file header starts at kLfanew + 4 = 0x84, so NumberOfSections fills 0x86–0x87 and
        // Characteristics at 0x96 lies past the end.
        plan.size = 0x96; // cuts the file header after NumberOfSections
        QVERIFY(plan.attach(pe()));
        show(CreateFileHeaderPage(pe()));
        QCOMPARE(m_view->verticalHeader()->defaultSectionSize(), 20);
        QCOMPARE(m_view->rowHeight(3), 20);
        QCOMPARE(m_view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Member"));
        QCOMPARE(m_view->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Meaning"));
        // The stated widths are the least ones (the texts may need more).
        QVERIFY(m_view->columnWidth(0) >= 120);
        QVERIFY(m_view->columnWidth(4) >= 110);

        // One grab of the painted viewport; each colour below is read from this image, not from
        // the model.
        const QImage image = m_view->viewport()->grab().toImage();
        auto colourAt = [&](int row, int column) {
            const QRect r = m_view->visualRect(m_page->model()->index(row, column));
            // The pixel 2 px inside the cell's top-left corner is sampled, which keeps it off the
            // grid lines.
            return QColor(image.pixel(r.left() + 2, r.top() + 2));
        };
        QCOMPARE(colourAt(0, ColValue), QColor(128, 255, 255)); // Machine: a dialog row
        QCOMPARE(colourAt(0, ColMeaning), QColor(128, 255, 255));
        QCOMPARE(colourAt(1, ColMeaning), QColor(215, 215, 215)); // Meaning of a plain row
        // Row 6 is Characteristics, which the cut image cannot supply, so it shows N/A in the same
        // grey as a plain row's Meaning.
        QCOMPARE(m_page->model()->cellText(6, ColValue), QStringLiteral("N/A"));
        QCOMPARE(colourAt(6, ColValue), QColor(215, 215, 215)); // Characteristics beyond the end
        // A readable plain Value cell must differ from that grey, or the two checks above would
        // prove nothing.
        QVERIFY(colourAt(1, ColValue) != QColor(215, 215, 215));
    }

    // The stated widths are the least ones: a column is as wide as its widest
    // text in the font in use, so that a 64-bit value is never cut off.
    void columnsFitTheirTexts() {
        TinyPe plan;
        plan.pe64 = true;
        QVERIFY(plan.attach(pe()));
        show(CreateOptionalHeaderPage(pe()));
        const QVector<int> least = m_page->columnWidths();
        const QFontMetrics fm(m_view->font());
        const int value = fm.horizontalAdvance(m_page->model()->cellText(rowOf("ImageBase"), ColValue));
        for (int c = 0; c < m_page->model()->columnCount(); ++c)
            if (c < least.size() && least[c] >= 0) QVERIFY(m_view->columnWidth(c) >= least[c]);
        // ImageBase is a 64-bit value in this PE32+ image, the widest text in the Value column.
        QVERIFY(m_view->columnWidth(ColValue) > value);
        // A bigger font widens the columns that need it when they fill anew.
        QFont big = m_view->font();
        big.setPixelSize(40);
        m_view->setFont(big);
        // Refilling the model is what makes the view fit its columns to the new font again.
        m_page->model()->fill();
        const int bigValue =
            QFontMetrics(big).horizontalAdvance(m_page->model()->cellText(rowOf("ImageBase"), ColValue));
        QVERIFY2(m_view->columnWidth(ColValue) > bigValue,
                 qPrintable(QString::number(m_view->columnWidth(ColValue))));
        m_view->setFont(QFont());
        // Back to the default font and widths, so the tool tip checks below work on normal-sized
        // cells.
        m_page->model()->fill();
        // The cell a user makes narrower shows its whole text as a tool tip;
        // one that fits shows none.
        m_view->setColumnWidth(ColValue, 30);
        const QModelIndex cut = m_page->model()->index(rowOf("ImageBase"), ColValue);
        QHelpEvent tip(QEvent::ToolTip, m_view->visualRect(cut).center(),
                       m_view->viewport()->mapToGlobal(m_view->visualRect(cut).center()));
        // The tool tip comes from a synthetic help event sent straight to the viewport, with no
        // real mouse hover needed.
        QCoreApplication::sendEvent(m_view->viewport(), &tip);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), m_page->model()->cellText(rowOf("ImageBase"), ColValue));
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        // The Size cell of the same row is still wide enough for its text, so no tip may appear.
        const QModelIndex whole = m_page->model()->index(rowOf("ImageBase"), ColSize);
        QHelpEvent none(QEvent::ToolTip, m_view->visualRect(whole).center(),
                        m_view->viewport()->mapToGlobal(m_view->visualRect(whole).center()));
        QCoreApplication::sendEvent(m_view->viewport(), &none);
        // Checked at once, without QTRY, because the earlier tip was already waited out of sight.
        QVERIFY(!QToolTip::isVisible());
        // So does a column title cut off.
        m_view->setColumnWidth(ColMeaning, 10);
        QHeaderView* header = m_view->horizontalHeader();
        // The point is 5 px into the Meaning section, halfway down the header.
        const QPoint title(header->sectionViewportPosition(ColMeaning) + 5, header->height() / 2);
        QHelpEvent titleTip(QEvent::ToolTip, title, header->viewport()->mapToGlobal(title));
        QCoreApplication::sendEvent(header->viewport(), &titleTip);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Meaning"));
        QToolTip::hideText();
    }

    void commitRule_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("written");
        // TinyPe leaves e_cblp zero, so a refused entry leaves "0000" shown and the file
        // unmodified. An accepted one is zero-padded to four upper-case hex digits.
        QTest::newRow("word accepted and padded") << "e_cblp"
                                                  << "1f"
                                                  << "001F" << true;
        QTest::newRow("too long for a word") << "e_cblp"
                                             << "12345"
                                             << "0000" << false;
        QTest::newRow("0x prefix refused") << "e_cblp"
                                           << "0x10"
                                           << "0000" << false;
        QTest::newRow("minus refused") << "e_cblp"
                                       << "-1"
                                       << "0000" << false;
        QTest::newRow("decimal suffix refused") << "e_cblp"
                                                << "12 d"
                                                << "0000" << false;
        // e_lfanew holds kLfanew, 0x80, shown as eight digits.
        QTest::newRow("dword padded") << "e_lfanew"
                                      << "80"
                                      << "00000080" << true;
        // Typing the text the cell already shows writes nothing, so IsModified stays false.
        QTest::newRow("same text writes nothing") << "e_lfanew"
                                                  << "00000080"
                                                  << "00000080" << false;
    }

    void commitRule() {
        QFETCH(QString, member);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, written);
        // A fresh PeFile for each data row, since init() runs before every row.
        QVERIFY(TinyPe().attach(pe()));
        show(CreateDosHeaderPage(pe()));
        const int row = rowOf(member.toLatin1().constData());
        QVERIFY(row >= 0);
        QVERIFY(TypeIntoCell(m_view.get(), row, ColValue, typed));
        // QTRY because the commit is queued and the cell text changes only after it runs.
        QTRY_COMPARE(m_view->model()->index(row, ColValue).data().toString(), shown);
        // IsModified tells a real write apart from a refused entry or an unchanged text.
        QCOMPARE(pe().IsModified(), written);
    }

    void onlyEditableCellsOpenAnEditor() {
        QVERIFY(TinyPe().attach(pe()));
        show(CreateDosHeaderPage(pe()));
        for (int column : {ColMember, ColOffset, ColSize}) {
            QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, cellCenter(1, column));
            // An editor may exist but be hidden, so a hidden one also counts as no editor.
            QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, cellCenter(1, column));
            QVERIFY(m_view->viewport()->findChild<QLineEdit*>() == nullptr ||
                    !m_view->viewport()->findChild<QLineEdit*>()->isVisible());
        }
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, cellCenter(1, ColValue));
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, cellCenter(1, ColValue));
        // QTRY because the editor opens after the double click is handled.
        QTRY_VERIFY(m_view->viewport()->findChild<QLineEdit*>());
        QVERIFY(m_view->viewport()->findChild<QLineEdit*>()->isVisible());
    }

    void signalsForThePage() {
        QVERIFY(TinyPe().attach(pe()));
        show(CreateFileHeaderPage(pe()));
        QSignalSpy current(m_view.get(), &CGridView::currentCellChanged);
        QSignalSpy open(m_view.get(), &CGridView::openValueDialog);
        QSignalSpy right(m_view.get(), &CGridView::rightButtonReleased);

        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, cellCenter(2, ColValue));
        QVERIFY(!current.isEmpty());
        // currentCellChanged carries the row first, then the column.
        QCOMPARE(current.last().at(0).toInt(), 2);
        QCOMPARE(current.last().at(1).toInt(), int(ColValue));

        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QCOMPARE(current.last().at(0).toInt(), 3);

        // Ctrl+Space emits openValueDialog for the current cell, which here is row 3.
        QTest::keyClick(m_view.get(), Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(open.size(), 1);

        const QPoint p = cellCenter(5, ColOffset);
        // A right click also makes its cell current, and the signal carries the click point in
        // viewport coordinates.
        QTest::mouseClick(m_view->viewport(), Qt::RightButton, {}, p);
        QCOMPARE(right.size(), 1);
        QCOMPARE(right.last().at(0).toPoint(), p);
        QCOMPARE(m_view->currentRow(), 5);
        QCOMPARE(m_view->currentColumn(), int(ColOffset));
        QCOMPARE(current.last().at(0).toInt(), 5);
        // One cell at most is selected: no range selection.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCenter(1, ColValue));
        QVERIFY(m_view->selectionModel()->selectedIndexes().size() <= 1);
    }

    void ctrlCCopiesTheCurrentValue() {
        QVERIFY(TinyPe().attach(pe()));
        show(CreateFileHeaderPage(pe()));
        // Clearing first keeps clipboard text from earlier runs from passing the comparison.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, cellCenter(2, ColValue));
        QTest::keyClick(m_view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), m_page->model()->index(2, ColValue).data().toString());
        // The non-empty check keeps two empty strings from passing the comparison.
        QVERIFY(!QGuiApplication::clipboard()->text().isEmpty());
    }
};

// Registers the class under its name, so that `gui_tests GridViewTest` runs it.
VORLITH_GUI_TEST(GridViewTest)
#include "GridViewTest.moc"
