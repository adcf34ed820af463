// The splitter pane: layout with its 3-pixel gap, dragging with clamping,
// Escape, kept sizes on resize, the stored positions, and what it forwards.
#include "kit/SplitterPane.h"
#include "gui/GuiSupport.h"
#include "kit/GridView.h"
#include "kit/PageWidget.h"

#include <QKeyEvent>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlith;

namespace {
// Counts the calls made to openValueDialog and collects the text of forwarded keys, so that
// `forwardsToThePage` can check what the pane passes on to the page that holds it.
class CountingPage : public PageWidget {
  public:
    CountingPage() : PageWidget(nullptr) {}
    void openValueDialog() override { ++opened; }
    void forwardKey(QKeyEvent* event) override { typed += event->text(); }
    int opened = 0;
    QString typed;
};

QSettings Store() {
    // The store the tests read stored positions from. initTestCase points the INI user scope at a
    // temporary folder before any of it is used.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Vorlith", "Vorlith");
}
} // namespace

class SplitterPaneTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_settingsDir;

    // Builds a 400×300 page that the pane fills, with id 3500, which appears as "init_v3500" and
    // "init_h3500" in the stored groups. It returns nullptr if the window is never exposed.
    SplitterPane* make(QWidget& page, Qt::Orientation o, int minFirst = 50, int minSecond = 60) {
        page.resize(400, 300);
        auto* s = new SplitterPane(o, new QWidget, new QWidget, 3500, minFirst, minSecond, &page);
        s->setGeometry(0, 0, 400, 300);
        page.show();
        if (!QTest::qWaitForWindowExposed(&page)) return nullptr;
        return s;
    }
    void drag(SplitterPane* s, QPoint from, QPoint to, bool escape = false) {
        QTest::mousePress(s, Qt::LeftButton, {}, from);
        // A hand-built move carries the held left button, the way a real drag does, between the
        // press and the release.
        QMouseEvent move(QEvent::MouseMove, to, s->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(s, &move);
        // With `escape`, the key arrives while the button is still down, before the release.
        if (escape) QTest::keyClick(s, Qt::Key_Escape);
        QTest::mouseRelease(s, Qt::LeftButton, {}, to);
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    }
    // Clearing the store before each test stops a position saved by one test from becoming the
    // default for the next.
    void init() { Store().clear(); }

    void verticalLayoutAndDefault() {
        QWidget page;
        SplitterPane* s = make(page, Qt::Vertical);
        QVERIFY(s);
        QCOMPARE(s->first()->width(), 100); // twice the first minimum
        // For Vertical, the position is the first pane's width. The 3-pixel gap covers columns
        // 150–152, and the grip extends two pixels beyond it on each side (148–154).
        s->setPosition(150);
        QCOMPARE(s->first()->geometry(), QRect(0, 0, 150, 300));
        QCOMPARE(s->second()->geometry(), QRect(153, 0, 247, 300)); // 3 pixels apart
        QCOMPARE(s->gripRect(), QRect(148, 0, 7, 300));
    }

    void horizontalLayoutAndDefault() {
        QWidget page;
        SplitterPane* s = make(page, Qt::Horizontal);
        QVERIFY(s);
        QCOMPARE(s->second()->height(), 120); // twice the second minimum
        // For Horizontal, the position is the bar row: the gap covers rows 98–100, the first pane
        // is 98 high, and the second pane takes the 199 rows from 101 to 299.
        s->setPosition(100);
        QCOMPARE(s->first()->geometry(), QRect(0, 0, 400, 98));
        QCOMPARE(s->second()->geometry(), QRect(0, 101, 400, 199));
    }

    void dragClamps_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("bar");
        // The bar stops at the far edge minus the second minimum (400 − 60 = 340, or 300 − 60 =
        // 240) and at the first minimum (50) near the start.
        QTest::newRow("vertical beyond the right edge") << int(Qt::Vertical) << 1000 << 400 - 60;
        QTest::newRow("vertical beyond the left edge") << int(Qt::Vertical) << -20 << 50;
        QTest::newRow("vertical inside") << int(Qt::Vertical) << 200 << 200;
        QTest::newRow("horizontal below the bottom") << int(Qt::Horizontal) << 900 << 300 - 60;
        QTest::newRow("horizontal above the top") << int(Qt::Horizontal) << 3 << 50;
    }

    void dragClamps() {
        QFETCH(int, orientation);
        QFETCH(int, to);
        QFETCH(int, bar);
        QWidget page;
        const auto o = Qt::Orientation(orientation);
        SplitterPane* s = make(page, o);
        QVERIFY(s);
        s->setPosition(150);
        const int at = s->barPosition();
        // The press lands on the bar itself, 10 pixels along it, so it falls inside the grip.
        const QPoint from = o == Qt::Vertical ? QPoint(at, 10) : QPoint(10, at);
        drag(s, from, o == Qt::Vertical ? QPoint(to, 10) : QPoint(10, to));
        QVERIFY(!s->isDragging());
        QCOMPARE(s->barPosition(), bar);
        // The bar sits differently in the gap for each orientation. For Vertical it is the middle
        // column: bar 200 gives a first width of 199 and a second x of 202. For Horizontal it is
        // the last gap row: bar 240 gives a first height of 238 and a second y of 241.
        if (o == Qt::Vertical) {
            QCOMPARE(s->first()->width(), bar - 1);
            QCOMPARE(s->second()->x(), bar + 2);
        } else {
            QCOMPARE(s->first()->height(), bar - 2);
            QCOMPARE(s->second()->y(), bar + 1);
        }
    }

    void pressOutsideTheGripDoesNotDrag() {
        QWidget page;
        SplitterPane* s = make(page, Qt::Vertical);
        s->setPosition(150);
        // After setPosition(150) the grip spans 148–154, so x = 140 lies outside it.
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(140, 10));
        QVERIFY(!s->isDragging());
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(140, 10));
    }

    void escapeCancelsTheDrag() {
        QWidget page;
        SplitterPane* s = make(page, Qt::Vertical);
        s->setPosition(150);
        const QRect first = s->first()->geometry();
        // The drag starts on bar 151, the middle of the gap after setPosition(150), moves toward
        // 300 and is cancelled. The pane must return to where it was before the press.
        drag(s, QPoint(151, 10), QPoint(300, 10), true);
        QVERIFY(!s->isDragging());
        QCOMPARE(s->first()->geometry(), first);
        QCOMPARE(s->barPosition(), 151);
    }

    void resizeKeepsThePaneSize() {
        QWidget page;
        SplitterPane* v = make(page, Qt::Vertical);
        v->setPosition(120);
        // Widening keeps the first pane at 120 pixels, and the second pane takes the rest after
        // the gap: 600 − 123.
        v->resize(600, 300);
        QCOMPARE(v->first()->width(), 120);
        QCOMPARE(v->second()->width(), 600 - 123);

        QWidget page2;
        SplitterPane* h = make(page2, Qt::Horizontal);
        h->setPosition(100); // bottom pane 199 high
        // Going taller keeps the bottom pane at 199 rows, so it still ends on the last row.
        h->resize(400, 500);
        QCOMPARE(h->second()->height(), 199);
        QCOMPARE(h->second()->geometry().bottom(), 499);
        h->resize(400, 200); // too small: the bar stops at the top minimum
        QCOMPARE(h->barPosition(), 50);
    }

    void storesAndRestoresThePosition_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("stored");
        QTest::newRow("vertical") << int(Qt::Vertical) << "splt\\init_v3500"
                                  << "VertSplitPos" << 130;
        QTest::newRow("horizontal") << int(Qt::Horizontal) << "splt\\init_h3500"
                                    << "HorizSplitPos" << 300 - 1 - 130;
    }

    void storesAndRestoresThePosition() {
        QFETCH(int, orientation);
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(int, stored);
        const auto o = Qt::Orientation(orientation);
        {
            QWidget page;
            SplitterPane* s = make(page, o);
            s->setPosition(130);
        } // the page closes
        QSettings settings = Store();
        settings.beginGroup(group);
        QCOMPARE(settings.value(key).toInt(), stored);
        settings.endGroup();

        QWidget page;
        SplitterPane* s = make(page, o);
        // The second pane reads the stored value back instead of the default of twice the minimum.
        QCOMPARE(o == Qt::Vertical ? s->first()->width() : s->second()->height(), stored);
    }

    void forwardsToThePage() {
        CountingPage page;
        QStandardItemModel model(3, 3);
        auto* grid = new CGridView;
        grid->setModel(&model);
        page.resize(400, 300);
        // The grid is the first pane, and both minimums are 20.
        auto* s = new SplitterPane(Qt::Horizontal, grid, new QWidget, 3500, 20, 20, &page);
        s->setGeometry(0, 0, 400, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Ctrl+Space on the grid must reach the page's openValueDialog, and keys typed on the
        // splitter must reach forwardKey.
        QTest::keyClick(grid, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(page.opened, 1);
        QTest::keyClicks(s, QStringLiteral("ab"));
        QCOMPARE(page.typed, QStringLiteral("ab"));
    }
};

VORLITH_GUI_TEST(SplitterPaneTest)
#include "SplitterPaneTest.moc"
