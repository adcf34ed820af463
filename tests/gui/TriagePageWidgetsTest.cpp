// The triage pages as widgets: the file map names what lies under the
// pointer and a click asks for the hex editor there; the strings' filter
// box narrows the grid; in the window, a double-click on an anomaly opens the
// hex editor at its offset.
#include "triage/TriagePageWidgets.h"
#include "app/MainDlg.h"
#include "gui/GuiSupport.h"
#include "kit/GridView.h"
#include "tools/HexEditorDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace vorlith;
using namespace vorlith::test;

namespace {

bool Load(PeFile& pe, const char* name) {
    // Fails when the fixture cannot be loaded or when the PeFile rejects the image.
    Result<ImageBuffer> loaded = LoadFile(QStringLiteral(VORLITH_FIXTURES "/bin/%1").arg(QLatin1String(name)).toStdString());
    return loaded && pe.Attach(std::move(*loaded));
}

} // namespace

class TriagePageWidgetsTest : public QObject {
    Q_OBJECT
  private slots:
    void fileMapNamesWhatIsUnderThePointerAndAsksForTheHexEditor() {
        PeFile pe;
        QVERIFY(Load(pe, "hello32.exe"));
        auto owned = std::make_unique<FileMapPage>(pe);
        // The raw pointer is taken before ownership moves into the widget, so the test can still
        // read the regions and watch the page's signal.
        FileMapPage* page = owned.get();
        FileMapPageWidget widget(std::move(owned));
        widget.resize(1000, 600);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QCOMPARE(widget.grid()->model()->rowCount(), int(page->regions().size()));
        // The middle of .text.
        const MapRegion& text = page->regions()[1];
        QCOMPARE(QString::fromStdString(text.name), QStringLiteral(".text"));
        // The x coordinate scales the file fraction to the view's width. For example, .text at
        // 0x400 with length 0x200 in a 0x1000-byte file gives 0x500 / 0x1000 = 0.3125, which is x
        // = 312 in a 1000-pixel view.
        const double middle = double(text.at + text.length / 2) / double(pe.GetSize());
        const QPoint at(int(middle * widget.view()->width()), 20);
        QTest::mouseMove(widget.view(), at);
        // The label changes only after the move event is handled, so this waits instead of
        // checking once.
        QTRY_VERIFY(
            widget.hoverLabel()->text().startsWith(QStringLiteral("Section .text raw data, offset ")));
        QSignalSpy asked(page, &Page::offsetRequested);
        QTest::mouseClick(widget.view(), Qt::LeftButton, {}, at);
        QCOMPARE(asked.size(), 1);
        const quint64 offset = asked.first().first().toULongLong();
        QVERIFY(offset >= text.at && offset < text.at + text.length);
        // The signal's offset is both inside .text and equal to the view's own mapping of the same
        // x.
        QCOMPARE(offset, widget.view()->offsetAt(at.x()));
    }

    void stringsFilterNarrowsTheGridAndARowAsksForTheHexEditor() {
        PeFile pe;
        QVERIFY(Load(pe, "hello32.exe"));
        auto owned = std::make_unique<StringsPage>(pe);
        StringsPage* page = owned.get();
        StringsPageWidget widget(std::move(owned));
        widget.resize(1000, 600);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        const int all = widget.grid()->model()->rowCount();
        // More than ten rows are required, so that narrowing down to one is a real change.
        QVERIFY(all > 10);
        QTest::keyClicks(widget.filterBox(), QStringLiteral("dos MODE"));
        QTRY_COMPARE(widget.grid()->model()->rowCount(), 1);
        // The label shows the visible rows and the unfiltered total.
        QCOMPARE(widget.countLabel()->text(), QStringLiteral("1 of %1").arg(all));
        QSignalSpy asked(page, &Page::offsetRequested);
        const QModelIndex first = widget.grid()->model()->index(0, StringsPage::TextColumn);
        const QPoint cell = widget.grid()->visualRect(first).center();
        // A double-click comes after the click that starts it.
        QTest::mouseClick(widget.grid()->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(widget.grid()->viewport(), Qt::LeftButton, {}, cell);
        QTRY_COMPARE(asked.size(), 1);
        // The offset must be the page's offset for row 0, the only row left under the filter.
        QCOMPARE(asked.first().first().toULongLong(), *page->offsetOfRow(0));
        widget.filterBox()->clear();
        // Emptying the box restores every row.
        QTRY_COMPARE(widget.grid()->model()->rowCount(), all);
    }

    void windowOpensTheHexEditorAtAnAnomaly() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.exe"));
        // The fixture is copied into a temporary folder so that the window opens a file of its
        // own.
        QVERIFY(QFile::copy(QStringLiteral(VORLITH_FIXTURES "/bin/hello32.exe"), path));
        CMainDlg dlg;
        dlg.resize(1200, 800);
        dlg.show();
        QVERIFY(dlg.openFile(path));
        const auto found =
            dlg.tree()->findItems(QStringLiteral("Anomalies"), Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        dlg.tree()->setCurrentItem(found.first());
        auto* widget = qobject_cast<AnomaliesPageWidget*>(dlg.currentPage());
        QVERIFY(widget);
        QAbstractItemModel* model = widget->grid()->model();
        int tls = -1;
        // The loop does not stop, so if several rows read "TLS callbacks", the last one is used.
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, AnomaliesPage::CheckColumn).data().toString() ==
                QStringLiteral("TLS callbacks"))
                tls = r;
        QVERIFY(tls >= 0);
        const quint64 offset =
            model->index(tls, AnomaliesPage::OffsetColumn).data().toString().toULongLong(nullptr, 16);
        const QPoint cell =
            widget->grid()->visualRect(model->index(tls, AnomaliesPage::CheckColumn)).center();
        QTest::mouseClick(widget->grid()->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(widget->grid()->viewport(), Qt::LeftButton, {}, cell);
        QTRY_VERIFY(qobject_cast<CHexEditorDlg*>(dlg.currentPage()));
        QCOMPARE(dlg.tree()->currentItem()->text(0), QStringLiteral("Hex Editor"));
        // Opening must also move the tree selection, and the editor's caret must land on exactly
        // the anomaly's offset.
        QCOMPARE(qobject_cast<CHexEditorDlg*>(dlg.currentPage())->page().view().caret(), offset);
    }
};

VORLITH_GUI_TEST(TriagePageWidgetsTest)

#include "TriagePageWidgetsTest.moc"
