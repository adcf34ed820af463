// The hex view, hex editor and address converter widgets driven headless:
// caret and nibble editing, drag selection, scrolling, clipboard, find, go to
// offset and the converter's grid.
#include "tools/HexEditorDlg.h"
#include "app/PageWidgets.h"
#include "gui/GuiSupport.h"
#include "kit/GridView.h"
#include "kit/SplitterPane.h"
#include "kit/ValueDialogs.h"
#include "support/DotNetImageBuilder.h"
#include "tools/AddrConvDlg.h"
#include "tools/HexViewDlg.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

// Test fixture for the hex editor, the address converter and the page factory. Every slot starts
// by replacing m_pe, either through load() or by attaching its own image, so an edit made by one
// slot never reaches the next. Dialogs are locals of the slot, or children of a local window, and
// are gone before m_pe is replaced.
class HexEditorDlgTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PeFile> m_pe;

    // Builds a TinyPe of `size` bytes, lets `patch` edit the raw bytes, then attaches them to a
    // fresh PeFile. The default 0x400 bytes is 64 lines of 16, the layout that the click, scroll
    // and find checks below count with. It returns Attach's result so each slot can wrap the call
    // in QVERIFY.
    bool load(uint32_t size = 0x400, const std::function<void(std::vector<uint8_t>&)>& patch = {}) {
        TinyPe plan;
        plan.size = size;
        std::vector<uint8_t> bytes = plan.build();
        // The patch runs before Attach, so the planted bytes are part of the image when it is
        // parsed. An empty std::function skips this step.
        if (patch) patch(bytes);
        m_pe = std::make_unique<PeFile>();
        return m_pe->Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
    }
    // A fixed 800 × 600 size keeps the number of visible lines, and with it the hit-test and
    // scroll checks, independent of the platform's default window size. Returns false when the
    // window is not exposed in time.
    template <class Dlg> bool showDlg(Dlg& dlg) {
        dlg.resize(800, 600);
        dlg.show();
        return QTest::qWaitForWindowExposed(&dlg);
    }
    // Opens an editor over `size` bytes from image offset `start`. Views count offsets and scroll
    // positions from `start`, which goToOffset relies on. Returns null when the window never
    // shows, hence the QVERIFY(dlg) after every call.
    std::unique_ptr<CHexEditorDlg> openEditor(Pos start = 0, uint64_t size = 0) {
        auto dlg = std::make_unique<CHexEditorDlg>(
            std::make_unique<HexEditorPage>(*m_pe, start, size ? size : m_pe->GetSize()));
        if (!showDlg(*dlg)) return nullptr;
        return dlg;
    }
    // The centre of byte `column` on visible line `line`, in the hex or character pane.
    static QPoint bytePoint(const CHexEditorDlg& dlg, int line, int column, HexPane pane = HexPane::Hex) {
        // hexByteX and charByteX give the left edge of a column and lineTop gives the top of a
        // line. Adding half a cell width and height lands in the middle of the cell, away from the
        // border with the neighbouring byte. The points are in the view's own coordinates, which
        // is where the clicks are sent.
        const HexGeometry& g = dlg.page().view().geometry();
        const int x = pane == HexPane::Hex ? g.hexByteX(column) + g.cw / 2 : g.charByteX(column) + g.cw / 2;
        return QPoint(x, g.lineTop(line) + g.ch / 2);
    }
    static void dragTo(QWidget* w, QPoint to) {
        // The button that changed is NoButton while LeftButton stays in the held-buttons state,
        // which is what a move between a press and a release looks like.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), w->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    }
    // Reads the engine's buffer directly, so a check sees what an edit wrote into the image rather
    // than what the view paints.
    uint8_t byteAt(Pos p) const { return m_pe->GetBuffer()[p]; }

  private slots:
    // Covers both panes. In the hex pane a first digit fills the high nibble and keeps the caret
    // on the byte, and a second digit fills the low nibble and moves on. In the character pane
    // each key writes its own code and advances one byte.
    void caretAndNibbleEditing() {
        QVERIFY(load());
        auto dlg = openEditor();
        QVERIFY(dlg);
        CHexViewDlg* view = dlg->view();
        QVERIFY(view->model().rows() > 4);
        QTest::mouseClick(view, Qt::LeftButton, {}, bytePoint(*dlg, 2, 0));
        QVERIFY(view->model().caretPlaced());
        QCOMPARE(view->model().caret(), Pos(0x20));
        QCOMPARE(view->model().statusText(), QStringLiteral("Pos: 00000020"));
        // "4" on a zero byte sets the high nibble only: 0x00 becomes 0x40 and the caret stays at
        // 0x20.
        QTest::keyClicks(view, QStringLiteral("4"));
        QCOMPARE(byteAt(0x20), uint8_t(0x40));
        QCOMPARE(view->model().caretNibble(), Nibble::Low);
        // "1" fills the low nibble, so 0x40 becomes 0x41 and the caret moves to the high nibble of
        // 0x21. The "x" that follows is dropped.
        QTest::keyClicks(view, QStringLiteral("1x"));
        QCOMPARE(byteAt(0x20), uint8_t(0x41));
        QCOMPARE(view->model().caret(), Pos(0x21));
        QCOMPARE(byteAt(0x21), uint8_t(0x00)); // 'x' is no hex digit
        QVERIFY(m_pe->IsModified());
        // The character pane writes the character itself.
        QTest::mouseClick(view, Qt::LeftButton, {}, bytePoint(*dlg, 3, 1, HexPane::Char));
        QCOMPARE(view->model().caretPane(), HexPane::Char);
        QTest::keyClicks(view, QStringLiteral("Z "));
        QCOMPARE(byteAt(0x31), uint8_t('Z'));
        QCOMPARE(byteAt(0x32), uint8_t(' '));
        QCOMPARE(view->model().caret(), Pos(0x33));
        // A shortcut chord writes nothing.
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(byteAt(0x33), uint8_t(0x00));
    }

    void dragSelection() {
        QVERIFY(load());
        auto dlg = openEditor();
        QVERIFY(dlg);
        CHexViewDlg* view = dlg->view();
        QTest::mousePress(view, Qt::LeftButton, {}, bytePoint(*dlg, 1, 0));
        // Without this move the press and release would be a plain click.
        dragTo(view, bytePoint(*dlg, 0, 8));
        QTest::mouseRelease(view, Qt::LeftButton, {}, bytePoint(*dlg, 0, 8));
        QCOMPARE(view->model().selectionStart(), Pos(0x08));
        QCOMPARE(view->model().selectionLength(), uint64_t(9));
        QCOMPARE(view->model().statusText(), QStringLiteral("Sel Start: 00000008"));
        QCOMPARE(view->model().statusSizeText(), QStringLiteral("Size: 00000009"));
        // Typing with a selection writes nothing.
        QTest::keyClicks(view, QStringLiteral("ff"));
        QCOMPARE(byteAt(0x08), uint8_t(0x00));
        // Press and release outside both panes: caret and selection go.
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!view->model().hasSelection());
        QVERIFY(!view->model().caretPlaced());
    }

    // Each row gives an image size, the vertical bar maximum expected for it, a thumb position to
    // drag to, and the top offset and bar value expected after that drag. In the first row,
    // 1048560 bytes is 65535 lines of 16 and the maximum is 65534, one unit per line. In the
    // larger rows the maximum no longer equals lines − 1: for example, 1048576 bytes is 65536
    // lines and gets 32768. In those rows the bar reads 9 after the drag rather than the 10
    // dragged to.
    void scrollMapping_data() {
        QTest::addColumn<uint32_t>("size");
        QTest::addColumn<int>("rangeEnd");
        QTest::addColumn<int>("thumb");
        QTest::addColumn<int>("topAfterThumb");
        QTest::addColumn<int>("positionAfterThumb");
        QTest::newRow("one line per unit") << uint32_t(1048560) << 65534 << 10 << 160 << 10;
        QTest::newRow("step 16") << uint32_t(1048570) << 65535 << 10 << 144 << 9;
        QTest::newRow("step 32") << uint32_t(1048576) << 32768 << 10 << 304 << 9;
        QTest::newRow("step 48") << uint32_t(2097152) << 43690 << 10 << 464 << 9;
    }
    // Single steps move the top by one 16-byte line in every row, whatever the bar's scale, and a
    // step above the first line is clamped at offset 0. After the thumb drag the check reads the
    // bar value back; in three rows it differs from the position dragged to.
    void scrollMapping() {
        QFETCH(uint32_t, size);
        QFETCH(int, rangeEnd);
        QFETCH(int, thumb);
        QFETCH(int, topAfterThumb);
        QFETCH(int, positionAfterThumb);
        QVERIFY(load(size));
        auto dlg = openEditor();
        QVERIFY(dlg);
        QScrollBar* bar = dlg->verticalBar();
        QCOMPARE(bar->maximum(), rangeEnd);
        QCOMPARE(bar->value(), 0);
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(dlg->page().view().top(), Pos(16));
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(dlg->page().view().top(), Pos(0));
        // The top is already at offset 0, so a second step back must not move it below the data
        // start.
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(dlg->page().view().top(), Pos(0));
        bar->setSliderPosition(thumb); // a thumb drag
        QCOMPARE(dlg->page().view().top(), Pos(topAfterThumb));
        QCOMPARE(bar->value(), positionAfterThumb);
        // The expectation is that a page step from here leaves the top where the drag put it.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(dlg->page().view().top(), Pos(topAfterThumb));
    }

    // A 16-byte view is exactly one line, so the bar has nothing to scroll: its maximum is 0 and a
    // step leaves the top at the view's first byte. top() is an image offset, hence 0x100 rather
    // than 0.
    void sixteenBytesDoNotScroll() {
        QVERIFY(load());
        auto dlg = openEditor(0x100, 16);
        QVERIFY(dlg);
        QCOMPARE(dlg->verticalBar()->maximum(), 0);
        dlg->verticalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(dlg->page().view().top(), Pos(0x100));
    }

    // One wheel notch down moves the top three lines (48 bytes, bar value 3), and the notch up
    // then expects 32. The arrow keys move the caret a nibble, a byte or a line at a time, and the
    // view scrolls when the caret leaves the visible lines.
    void wheelAndArrows() {
        QVERIFY(load());
        auto dlg = openEditor();
        QVERIFY(dlg);
        CHexViewDlg* view = dlg->view();
        // The event is built by hand with angleDelta (0, −120), one notch towards the end of the
        // data, and sent straight to the view.
        QWheelEvent down(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &down);
        QCOMPARE(dlg->page().view().top(), Pos(48));
        QCOMPARE(dlg->verticalBar()->value(), 3);
        QWheelEvent up(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &up);
        QCOMPARE(dlg->page().view().top(), Pos(32));
        QTest::mouseClick(view, Qt::LeftButton, {}, bytePoint(*dlg, 0, 15));
        QCOMPARE(view->model().caret(), Pos(0x2F));
        // From the high nibble, Right first goes to the low nibble of the same byte; the second
        // Right crosses to 0x30.
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->model().caretNibble(), Nibble::Low);
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->model().caret(), Pos(0x30));
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->model().caret(), Pos(0x40));
        QTest::keyClick(view, Qt::Key_Up);
        QTest::keyClick(view, Qt::Key_Up);
        QTest::keyClick(view, Qt::Key_Up);
        QCOMPARE(view->model().caret(), Pos(0x10));
        QCOMPARE(dlg->page().view().top(), Pos(0x10)); // scrolled one line up
        QCOMPARE(dlg->verticalBar()->value(), 1);
    }

    // Bytes 0xB0..0xB9 are planted at 0x300..0x309 so that a copied run is easy to recognise where
    // it lands.
    void copyThenWrite() {
        QVERIFY(load(0x400, [](std::vector<uint8_t>& b) {
            for (int i = 0; i < 10; ++i)
                b[0x300 + i] = uint8_t(0xB0 + i);
        }));
        auto dlg = openEditor();
        QVERIFY(dlg);
        HexViewModel& v = dlg->page().view();
        // Cleared first so that bytes left by an earlier slot cannot satisfy the format check.
        QApplication::clipboard()->clear();
        // The end is inclusive: 0x300..0x309 is ten bytes, matching the size checked on the
        // clipboard.
        v.selectRange(0x300, 0x309);
        dlg->copyButton()->click();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data && data->hasFormat(HexBytesMimeType()));
        QCOMPARE(data->data(HexBytesMimeType()).size(), 10);
        v.clearSelection();
        // Writing at 0x3FC in a 0x400-byte image leaves room for four of the ten bytes. 0x3FC gets
        // 0xB0 and 0x3FF, the last byte, gets 0xB3.
        v.placeCaret(HexPane::Hex, Nibble::High, 0x3FC);
        dlg->writeButton()->click();
        QCOMPARE(byteAt(0x3FC), uint8_t(0xB0));
        QCOMPARE(byteAt(0x3FF), uint8_t(0xB3));
        // Over a selection the bytes go to its start.
        v.selectRange(0x10, 0x11);
        dlg->writeButton()->click();
        QCOMPARE(byteAt(0x10), uint8_t(0xB0));
        QCOMPARE(byteAt(0x19), uint8_t(0xB9));
    }

    void writeWithoutBytesDoesNothing_data() {
        QTest::addColumn<QString>("clipboard"); // "", "text"
        QTest::newRow("empty clipboard") << QString();
        QTest::newRow("text only") << QStringLiteral("4142");
    }
    // Write takes bytes only from the editor's own clipboard format. Neither an empty clipboard
    // nor plain text that reads like hex ("4142") changes the image. With a caret but no
    // selection, Copy puts nothing in that format.
    void writeWithoutBytesDoesNothing() {
        QFETCH(QString, clipboard);
        QVERIFY(load());
        auto dlg = openEditor();
        QVERIFY(dlg);
        if (clipboard.isEmpty())
            QApplication::clipboard()->clear();
        else
            QApplication::clipboard()->setText(clipboard);
        // A caret is placed so that a refusal comes from the clipboard, not from a missing target.
        dlg->page().view().placeCaret(HexPane::Hex, Nibble::High, 0x20);
        dlg->writeButton()->click();
        QVERIFY(!m_pe->IsModified());
        // "Copy" without a selection leaves the clipboard alone.
        dlg->copyButton()->click();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(!data || !data->hasFormat(HexBytesMimeType()));
    }

    // Covers the wrap, case matching and the UTF-16 search. "Wide" is planted twice as UTF-16,
    // once at an odd offset. The Unicode search from offset 0 passes over 0x301 and stops at
    // 0x340.
    void findString() {
        QVERIFY(load(0x400, [](std::vector<uint8_t>& b) {
            // u"Wide" is four 16-bit units, so the 8 bytes copied leave out the terminator.
            std::memcpy(&b[0x301], u"Wide", 8); // odd offset
            std::memcpy(&b[0x340], u"Wide", 8);
        }));
        auto dlg = openEditor();
        QVERIFY(dlg);
        QVERIFY(!dlg->findPanel()->isVisible());
        dlg->findButton()->click();
        QVERIFY(dlg->findPanel()->isVisible());
        QTest::mouseClick(dlg->view(), Qt::LeftButton, {}, bytePoint(*dlg, 0, 0));
        dlg->stringEdit()->setText(QStringLiteral("MZ"));
        dlg->findStringButton()->click(); // from byte 1, round the end, back to 0
        QCOMPARE(dlg->statusLabel()->text(), QStringLiteral("Status: String found"));
        // searchWrapped reports that the match was reached only after passing the end of the data.
        QVERIFY(dlg->page().searchWrapped());
        QCOMPARE(dlg->page().view().caret(), Pos(0));
        // Reset clears the status line and the caret, so the next search starts from the beginning
        // of the data.
        dlg->resetButton()->click();
        QCOMPARE(dlg->statusLabel()->text(), QString());
        QVERIFY(!dlg->page().view().caretPlaced());
        // Without Match case, "mz" matches the "MZ" at offset 0.
        dlg->stringEdit()->setText(QStringLiteral("mz"));
        dlg->findStringButton()->click();
        QCOMPARE(dlg->statusLabel()->text(), QStringLiteral("Status: String found"));
        QCOMPARE(dlg->page().view().caret(), Pos(0));
        // The check is turned on and the caret reset, so the same search runs again from the
        // start, now case-sensitive.
        dlg->matchCaseBox()->setChecked(true);
        dlg->resetButton()->click();
        dlg->findStringButton()->click();
        QCOMPARE(dlg->statusLabel()->text(), QStringLiteral("Status: String not found"));
        // Unicode: only at an even distance from the search start.
        dlg->unicodeBox()->setChecked(true);
        dlg->stringEdit()->setText(QStringLiteral("Wide"));
        dlg->resetButton()->click();
        // After the reset the search begins at 0. 0x301 lies an odd distance from there and is
        // passed over; 0x340 is an even distance away and matches.
        dlg->findStringButton()->click();
        QCOMPARE(dlg->statusLabel()->text(), QStringLiteral("Status: String found"));
        QCOMPARE(dlg->page().view().caret(), Pos(0x340));
        QCOMPARE(dlg->page().view().top(), Pos(0x340));
        // The view scrolls so that the match is the top line. With one unit per line here, 0x340 /
        // 16 = 0x34.
        QCOMPARE(dlg->verticalBar()->value(), 0x34);
        dlg->stringEdit()->clear();
        // An empty search string is refused as an invalid value and leaves the caret at the
        // previous match.
        dlg->findStringButton()->click();
        QCOMPARE(dlg->statusLabel()->text(), QStringLiteral("Error: Invalid value"));
        QCOMPARE(dlg->page().view().caret(), Pos(0x340));
    }

    // Enter in a find field runs its search; a search that went round the
    // end says so in the window's status bar.
    void enterFindsAndAWrapIsNoted() {
        QVERIFY(load(0x400, [](std::vector<uint8_t>& b) { std::memcpy(&b[0x300], "needle", 6); }));
        // The editor sits in a QMainWindow because the wrap notice goes to the window's status
        // bar. As the window's child it is deleted with the window, not by the slot.
        QMainWindow window;
        auto* dlg = new CHexEditorDlg(std::make_unique<HexEditorPage>(*m_pe, 0, m_pe->GetSize()), &window);
        window.setCentralWidget(dlg);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        dlg->findButton()->click();
        dlg->stringEdit()->setFocus();
        QTest::keyClicks(dlg->stringEdit(), QStringLiteral("needle"));
        // No caret is placed yet, so the search begins at the start of the data and reaches 0x300
        // without wrapping, and the status bar stays empty.
        QTest::keyClick(dlg->stringEdit(), Qt::Key_Return);
        QCOMPARE(dlg->statusLabel()->text(), QStringLiteral("Status: String found"));
        QCOMPARE(dlg->page().view().caret(), Pos(0x300));
        QCOMPARE(window.statusBar()->currentMessage(), QString());
        // The keypad Enter repeats the search from after the match. It comes back round to 0x300,
        // and this time the status bar reports the wrap.
        QTest::keyClick(dlg->stringEdit(), Qt::Key_Enter);
        QCOMPARE(dlg->page().view().caret(), Pos(0x300));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Search wrapped"));
        dlg->hexEdit()->setFocus();
        // The hex field takes its own Return; "50450000" is expected at 0x80.
        QTest::keyClicks(dlg->hexEdit(), QStringLiteral("50450000"));
        QTest::keyClick(dlg->hexEdit(), Qt::Key_Return);
        QCOMPARE(dlg->statusLabel()->text(), QStringLiteral("Status: Bytes found"));
        QCOMPARE(dlg->page().view().caret(), Pos(0x80));
    }

    // Each toolbar button shows the picture of its own command, and no two
    // look alike.
    void toolbarPictures() {
        QVERIFY(load());
        auto dlg = openEditor();
        QVERIFY(dlg);
        const QList<QPair<QToolButton*, HexTool>> buttons = {{dlg->copyButton(), HexTool::Copy},
                                                             {dlg->writeButton(), HexTool::Write},
                                                             {dlg->goToButton(), HexTool::GoTo},
                                                             {dlg->findButton(), HexTool::Find}};
        QList<QImage> images;
        for (const auto& [button, tool] : buttons) {
            // The pictures are compared as pixels: each icon is rendered to a 16 × 16 image and
            // matched first against HexToolIcon for its own tool.
            const QImage shown = button->icon().pixmap(16, 16).toImage();
            QCOMPARE(shown, HexToolIcon(tool).pixmap(16, 16).toImage());
            // Each picture is compared with all the earlier ones, so four buttons make six pair
            // checks.
            for (const QImage& other : images)
                QVERIFY(shown != other);
            images << shown;
        }
    }

    // Each row is the hex field's text, the expected status line, and the expected caret or −1 for
    // none. Digits pair into bytes in either letter case and blanks only separate pairs. A non-hex
    // character, an empty field or a lone digit is an invalid value and places no caret.
    void findHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("caret"); // -1: not placed
        QTest::newRow("pairs") << "4d5A"
                               << "Status: Bytes found" << 0;
        QTest::newRow("blanks separate") << "4d 5A"
                                         << "Status: Bytes found" << 0;
        QTest::newRow("not hex") << "ZZ"
                                 << "Error: Invalid value" << -1;
        QTest::newRow("empty") << ""
                               << "Error: Invalid value" << -1;
        QTest::newRow("one digit") << "4"
                                   << "Error: Invalid value" << -1;
        QTest::newRow("PE signature") << "50450000"
                                      << "Status: Bytes found" << 0x80;
    }
    // No caret is placed before the search, so it starts at the beginning of the data and "4d5A"
    // lands on 0.
    void findHex() {
        QFETCH(QString, text);
        QFETCH(QString, status);
        QFETCH(int, caret);
        QVERIFY(load());
        auto dlg = openEditor();
        QVERIFY(dlg);
        dlg->findButton()->click();
        dlg->hexEdit()->setText(text);
        dlg->findHexButton()->click();
        QCOMPARE(dlg->statusLabel()->text(), status);
        QCOMPARE(dlg->page().view().caretPlaced(), caret >= 0);
        if (caret >= 0) QCOMPARE(dlg->page().view().caret(), Pos(caret));
    }

    // A five-byte pattern cannot fit in a four-byte view. The search reports not found, since the
    // pattern is valid but has no match, rather than an invalid value, and places no caret.
    void patternLongerThanData() {
        QVERIFY(load());
        auto dlg = openEditor(0x100, 4);
        QVERIFY(dlg);
        dlg->findButton()->click();
        dlg->hexEdit()->setText(QStringLiteral("0000000000"));
        dlg->findHexButton()->click();
        QCOMPARE(dlg->statusLabel()->text(), QStringLiteral("Status: Bytes not found"));
        QVERIFY(!dlg->page().view().caretPlaced());
    }

    // Offsets typed here count from the view start 0x100 in a 0x100-byte view. "1A" lands on
    // 0x11A, "20 d" is decimal 20 = 0x14 and lands on 0x114, and "FF" is the last byte 0x1FF.
    // "100", one past the end, and a number far beyond it are accepted by the dialog but move
    // nothing.
    void goToOffset_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("caret"); // -1: nothing moves
        QTest::newRow("hex") << "1A" << true << 0x11A;
        QTest::newRow("decimal") << "20 d" << true << 0x114;
        QTest::newRow("last byte") << "FF" << true << 0x1FF;
        QTest::newRow("past the data") << "100" << true << -1;
        QTest::newRow("huge") << "123456789ABCDEF" << true << -1;
        QTest::newRow("cancelled") << "10" << false << -1;
    }
    // The top is set to 0x130 first so that a refused or cancelled jump shows as an unchanged top.
    // The prompter plays the user: it fills the value dialog's field and presses OK or Cancel.
    void goToOffset() {
        QFETCH(QString, text);
        QFETCH(bool, accept);
        QFETCH(int, caret);
        QVERIFY(load());
        auto dlg = openEditor(0x100, 0x100); // offsets count from 0x100
        QVERIFY(dlg);
        dlg->page().view().setTop(0x130);
        TestPrompter prompter;
        prompter.onDialog = [&](QDialog& d) {
            // The prompter hands over the dialog as a QDialog. The only dialog this slot opens is
            // the value dialog, which is checked by its title below.
            auto& value = static_cast<CGetValueDlg&>(d);
            value.edit()->setText(text);
            (accept ? value.okButton() : value.cancelButton())->click();
            return d.result();
        };
        dlg->goToButton()->click();
        QCOMPARE(prompter.dialogs, QStringList{QStringLiteral("Go To Offset")});
        const HexViewModel& v = dlg->page().view();
        QCOMPARE(v.caretPlaced(), caret >= 0);
        if (caret >= 0) {
            QCOMPARE(v.caret(), Pos(caret));
            // After a jump the top is the caret's line: for example, 0x11A & ~0xF = 0x110. The bar
            // counts lines from the view start: (0x11A − 0x100) / 16 = 1.
            QCOMPARE(v.top(), Pos(caret & ~0xF));
            QCOMPARE(dlg->verticalBar()->value(), int((caret - 0x100) / 16));
        } else {
            QCOMPARE(v.top(), Pos(0x130));
        }
    }

    // Rows edit the VA (row 0), the RVA (row 1) or the file offset (row 2), and give the three
    // values expected back and where the embedded hex editor's caret lands. In the mapped 32-bit
    // rows VA and RVA differ by 0x400000, RVA 0x1000 sits at file offset 0x200, and RVA 0x10F
    // equals its offset. Unmapped addresses show 7FFFFFFF in the columns that cannot be derived
    // and leave the editor still. Text that does not fit 32 bits, or is not hex, blanks all three
    // values.
    void converter_data() {
        QTest::addColumn<bool>("pe64");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("caret"); // -1: the hex editor does not move
        QTest::newRow("va") << false << 0 << "401000" << QStringList{"00401000", "00001000", "00000200"}
                            << 0x200;
        QTest::newRow("rva") << false << 1 << "10f" << QStringList{"0040010F", "0000010F", "0000010F"}
                             << 0x10F;
        QTest::newRow("offset") << false << 2 << "210" << QStringList{"00401010", "00001010", "00000210"}
                                << 0x210;
        QTest::newRow("va below base")
            << false << 0 << "1000" << QStringList{"00001000", "7FFFFFFF", "7FFFFFFF"} << -1;
        QTest::newRow("offset past sections")
            << false << 2 << "500" << QStringList{"00000000", "7FFFFFFF", "00000500"} << -1;
        QTest::newRow("nine digits") << false << 0 << "100401000" << QStringList{"", "", ""} << -1;
        QTest::newRow("not hex") << false << 1 << "12G" << QStringList{"", "", ""} << -1;
        QTest::newRow("pe64 va") << true << 0 << "140001004"
                                 << QStringList{"0000000140001004", "00001004", "00000204"} << 0x204;
    }
    // The converter is built over a TinyPe with the row's bitness. Typing into column 1 of one row
    // must update all three values and move the hex editor to the resulting file offset, with its
    // top on that offset's line.
    void converter() {
        QFETCH(bool, pe64);
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        QFETCH(int, caret);
        TinyPe plan;
        plan.pe64 = pe64;
        m_pe = std::make_unique<PeFile>();
        QVERIFY(plan.attach(*m_pe));
        CAddrConvDlg dlg(std::make_unique<AddressConverterPage>(*m_pe));
        QVERIFY(showDlg(dlg));
        // The hex editor below the grid starts about 300 pixels tall. The tolerance is half the
        // splitter grip, and a failure prints the height found.
        QVERIFY2(qAbs(dlg.hexEditor()->height() - 300) <= SplitterPane::kGripHalfWidth,
                 qPrintable(QString::number(dlg.hexEditor()->height())));
        // Column 1 is 120 wide exactly for PE32+, whose VA takes 16 digits.
        QCOMPARE(dlg.grid()->columnWidth(1) == 120, pe64);
        CGridView* g = dlg.grid();
        QVERIFY(TypeIntoCell(g, row, 1, text));
        QCOMPARE(dlg.page()->value(0), values[0]);
        QCOMPARE(dlg.page()->value(1), values[1]);
        QCOMPARE(dlg.page()->value(2), values[2]);
        // Row 2 of the grid itself is read as well, so the page's value and the cell shown must
        // agree.
        QCOMPARE(g->model()->index(2, 1).data().toString(), values[2]);
        const HexViewModel& v = dlg.hexEditor()->page().view();
        QCOMPARE(v.caretPlaced(), caret >= 0);
        if (caret >= 0) {
            QCOMPARE(v.caret(), Pos(caret));
            QCOMPARE(v.top(), Pos(caret & ~0xF));
            // The editor here spans the whole image from offset 0, so the bar value is simply
            // caret / 16: for example, 0x200 / 16 = 0x20.
            QCOMPARE(dlg.hexEditor()->verticalBar()->value(), caret / 16);
        }
    }

    // NodeWidget builds a CHexEditorDlg over the whole 0x400-byte image for a HexEditor node and a
    // CAddrConvDlg for an AddressConverter node. The other Node fields stay at their defaults.
    void pageWidgetsForToolNodes() {
        QVERIFY(load());
        Node node;
        node.page = PageKind::HexEditor;
        std::unique_ptr<QWidget> hex = NodeWidget(node, *m_pe);
        auto* editor = qobject_cast<CHexEditorDlg*>(hex.get());
        QVERIFY(editor);
        QCOMPARE(editor->page().view().dataSize(), uint64_t(0x400));
        node.page = PageKind::AddressConverter;
        std::unique_ptr<QWidget> conv = NodeWidget(node, *m_pe);
        QVERIFY(qobject_cast<CAddrConvDlg*>(conv.get()));
    }

    // Builds a .NET image with a #Strings heap of "\0Name\0". The editor opened from that node
    // must start where the builder placed the stream and be 8 bytes long. A node naming a stream
    // the image lacks must get no widget.
    void streamNodeOpensHexEditorOverTheStream() {
        DotNetImagePlan plan;
        // The explicit length keeps the embedded NULs; constructing from the literal alone would
        // stop at the first one.
        plan.strings = std::string("\0Name\0", 6);
        const DotNetImage built = BuildDotNetImage(plan);
        m_pe = std::make_unique<PeFile>();
        QVERIFY(m_pe->Attach(ImageBuffer::Copy(built.bytes.data(), built.bytes.size())));
        const NodeTree tree = BuildNodeTree(*m_pe, QStringLiteral("a.exe"));
        for (const Node& node : tree) {
            if (node.caption != QLatin1String("#Strings")) continue;
            std::unique_ptr<QWidget> w = NodeWidget(node, *m_pe);
            auto* editor = qobject_cast<CHexEditorDlg*>(w.get());
            QVERIFY(editor);
            QCOMPARE(editor->page().view().dataStart(), Pos(built.strings));
            QCOMPARE(editor->page().view().dataSize(), uint64_t(8));
            Node missing = node;
            missing.streamName = "#Gone";
            QVERIFY(!NodeWidget(missing, *m_pe));
            // Only the first #Strings node is checked. Reaching the end of the loop means the tree
            // had none.
            return;
        }
        QFAIL("no #Strings node");
    }
};

VORLITH_GUI_TEST(HexEditorDlgTest)
#include "HexEditorDlgTest.moc"
