// How the window behaves on a desktop: long work keeps it painting behind a
// progress dialog, the grid's marks stay apart in a dark palette, and the
// drawn images stay sharp when the desktop scales.
#include "app/Icons.h"
#include "app/MainDlg.h"
#include "app/NodeTree.h"
#include "gui/GuiSupport.h"
#include "kit/GridView.h"
#include "kit/LongWork.h"
#include "kit/LongWorkDialog.h"
#include "tools/HexEditorDlg.h"
#include "tools/HexViewDlg.h"

#include <QApplication>
#include <QFile>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// WCAG's contrast ratio of two colours (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    return p;
}

} // namespace

class DesktopLookTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

  private slots:
    void cleanup() {
        SetLongWorkRunner({});
        SetLongWorkDialogDelay(500);
    }

    // Opening a big file runs off the window's thread: timers fire and the
    // progress dialog shows while it loads, input waits, and all is put back.
    void openingABigFileKeepsTheWindowPainting() {
        std::vector<uint8_t> head = TinyPe().build();
        const QString path = m_dir.filePath(QStringLiteral("big.exe"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char*>(head.data()), qint64(head.size()));
            QVERIFY(f.resize(qint64(96) << 20)); // 96 MiB, zero past the headers
        }

        std::atomic<int> ticks{0};
        std::atomic<bool> dialogSeen{false};
        QStringList labels;
        bool offThread = false;
        SetLongWorkDialogDelay(0);
        SetLongWorkRunner([&](const QString& label, const std::function<void()>& work) {
            labels << label;
            RunWithProgressDialog(label, [&] {
                offThread = QThread::currentThread() != qApp->thread();
                work();
                // Hold the work until the window has been seen to run.
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while ((ticks < 3 || !dialogSeen) && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
        });
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QProgressDialog*>(w);
                    d && d->isVisible() && d->labelText() == QStringLiteral("Opening big.exe..."))
                    dialogSeen = true;
        });
        timer.start(5);

        TestPrompter prompter;
        CMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.openFile(path));
        timer.stop();

        QCOMPARE(labels, QStringList{QStringLiteral("Opening big.exe...")});
        QVERIFY(offThread);
        QVERIFY(ticks >= 3);
        QVERIFY(dialogSeen);
        QCOMPARE(dlg.peFile()->GetSize(), uint32_t(96) << 20);
        QVERIFY(!QApplication::overrideCursor());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QProgressDialog*>(w) || !w->isVisible());
    }

    void failureInLongWorkReachesTheCaller() {
        bool caught = false;
        try {
            RunWithProgressDialog(QStringLiteral("Failing..."), [] { throw std::runtime_error("no room"); });
        } catch (const std::runtime_error& e) {
            caught = QByteArray(e.what()) == "no room";
        }
        QVERIFY(caught);
        QVERIFY(!QApplication::overrideCursor());
    }

    // In a light palette the grid keeps its own colours; in a dark one the
    // marks are darker, apart from the base and from each other, and the
    // palette's text stays readable on them.
    void gridMarksInLightAndDarkPalettes() {
        const QPalette light = QApplication::style()->standardPalette();
        QVERIFY(!IsDarkPalette(light));
        QCOMPARE(GreyCellColor(light), QColor(215, 215, 215));
        QCOMPARE(CyanCellColor(light), QColor(128, 255, 255));

        const QPalette dark = DarkPalette();
        QVERIFY(IsDarkPalette(dark));
        const QColor text = dark.color(QPalette::Text), base = dark.color(QPalette::Base);
        const QColor grey = GreyCellColor(dark), cyan = CyanCellColor(dark);
        for (const QColor& mark : {grey, cyan})
            QVERIFY2(Contrast(text, mark) >= 4.5, qPrintable(mark.name()));
        QVERIFY(Contrast(grey, base) >= 1.5);
        QVERIFY(Contrast(cyan, base) >= 1.5);
        QVERIFY(grey != cyan && std::abs(grey.hslHue() - cyan.hslHue()) > 30);
    }

    // The hex view paints on the palette's base with its text colour, so that
    // a dark desktop gets a dark hex editor like the rest of the window.
    void hexViewFollowsThePalette() {
        TinyPe plan;
        PeFile pe;
        QVERIFY(plan.attach(pe));
        for (const QPalette& palette : {QApplication::style()->standardPalette(), DarkPalette()}) {
            CHexEditorDlg dlg(std::make_unique<HexEditorPage>(pe, 0, pe.GetSize()));
            dlg.setPalette(palette);
            dlg.resize(700, 400);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            const QImage shot = dlg.view()->grab().toImage();
            const QColor base = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
            QCOMPARE(QColor(shot.pixel(shot.width() - 2, shot.height() - 2)), base);
            // The bytes are drawn in the text colour: the view holds pixels
            // close to it, and none of white on a dark base.
            int inked = 0, white = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixel(x, y);
                    inked += Contrast(c, text) < 1.2;
                    white += c == QColor(Qt::white);
                }
            QVERIFY(inked > 50);
            if (IsDarkPalette(palette)) QCOMPARE(white, 0);
        }
    }

    // Drawn for the size asked, not a small picture blown up: at 200% every
    // pixel is fully painted or fully clear.
    void imagesStaySharpAtTwiceTheSize() {
        for (int image = 0; image < 8; ++image) {
            const QPixmap pixmap = NodeIcon(image, image).pixmap(QSize(16, 16), 2.0);
            QCOMPARE(pixmap.devicePixelRatio(), 2.0);
            QCOMPARE(pixmap.size(), QSize(32, 32));
            const QImage picture = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            int painted = 0, blurred = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const int alpha = qAlpha(picture.pixel(x, y));
                    painted += alpha > 0;
                    blurred += alpha > 0 && alpha < 255;
                }
            if (image == ImageExe || image == ImageDll) continue; // their badges hold smoothed text
            QVERIFY2(painted > 100, qPrintable(QString::number(image)));
            QCOMPARE(blurred, 0);
        }
    }
};

VORLITH_GUI_TEST(DesktopLookTest)
#include "DesktopLookTest.moc"
