// The resource pages as widgets: the directory tree over its field grid, the
// viewer's previews decoded to the right pictures, its context menu and save
// dialogs, and the ".NET Resources" branch of a mono-built assembly.
#include "gui/GuiSupport.h"
#include "kit/GridView.h"
#include "kit/SplitterPane.h"
#include "resources/ResourceDirDlg.h"
#include "resources/ResourceViewerDlg.h"
#include "support/FileBytes.h"
#include "support/ResourceImages.h"
#include "tools/HexEditorDlg.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Returns null if either the file under the fixtures' bin folder fails to load or the PeFile
// refuses the buffer, so each caller's QVERIFY(pe) stops the test before anything touches a
// missing image.
std::unique_ptr<PeFile> LoadFixture(const char* name) {
    auto pe = std::make_unique<PeFile>();
    Result<ImageBuffer> loaded = LoadFile(std::string(VORLITH_FIXTURES "/bin/") + name);
    if (!loaded || !pe->Attach(std::move(*loaded))) return nullptr;
    return pe;
}

// Layout-dependent checks such as splitter positions, label geometry and picture origins only hold
// once the window has a real size and is on screen. So the dialog gets a fixed 800x600, and the
// caller receives false if the window was never exposed.
template <class Dlg> bool Show(Dlg& dlg) {
    dlg.resize(800, 600);
    dlg.show();
    return QTest::qWaitForWindowExposed(&dlg);
}

// Selects the viewer node at `path` as a click would.
int Select(CResourceViewerDlg& dlg, const QString& path) {
    // findPath gives -1 for a path the page does not know; the selection is then left untouched
    // and -1 goes back to the caller. Setting the current index fires the same selection handling
    // as a click, which is what fills the preview pane.
    const int node = dlg.page()->findPath(path);
    if (node < 0) return -1;
    dlg.tree()->setCurrentIndex(dlg.page()->tree()->indexOf(node));
    return node;
}

// Compares only red, green and blue, each within 11 either way, and ignores alpha: for example
// 250,3,0 counts as kRed but 240,0,0 does not. Scaling and colour conversion can shift a channel
// slightly, so exact equality would be too strict.
bool Near(QRgb a, QColor b) {
    return qAbs(qRed(a) - b.red()) < 12 && qAbs(qGreen(a) - b.green()) < 12 && qAbs(qBlue(a) - b.blue()) < 12;
}

// Reference colours for the pixel checks; kWhite and kBlack also describe the two values of the
// 1-bit bitmap and cursor fixtures.
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255), kBlack(0, 0, 0);

} // namespace

// QtTest runs each private slot as a test function, and a slot named with a _data suffix supplies
// rows to the slot of the same name. Every test loads its own fixture, so edits made in one test
// do not leak into another.
class ResourceDlgsTest : public QObject {
    Q_OBJECT

  private slots:
    // Builds the directory page through the same NodeWidget factory the application uses. The
    // qobject_cast then proves the factory picked CResourceDirDlg for PageKind::ResourceDirectory.
    void directoryPageShowsTheTreeAboveTheSelectedStructure() {
        auto pe = LoadFixture("resources64.exe");
        QVERIFY(pe);
        Node node;
        node.page = PageKind::ResourceDirectory;
        std::unique_ptr<QWidget> widget = NodeWidget(node, *pe);
        auto* dlg = qobject_cast<CResourceDirDlg*>(widget.get());
        QVERIFY(dlg);
        // The grid shows nothing until a node is selected.
        QCOMPARE(dlg->grid()->model()->rowCount(), 0);
        // The grid has its four columns from the start even though no rows exist yet.
        QCOMPARE(dlg->grid()->model()->columnCount(), 4);
        QVERIFY(Show(*dlg));
        QCOMPARE(dlg->splitter()->orientation(), Qt::Horizontal);
        // The tree takes the left side of a horizontal split with the bar at 300 pixels; checked
        // after Show because the position needs a laid-out widget.
        QCOMPARE(dlg->splitter()->barPosition(), 300);
        ResourceDirTreeModel* model = dlg->page()->tree();
        const QModelIndex root = model->index(0, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("Resource Directory"));
        QVERIFY(dlg->tree()->isExpanded(root));
        // The root lists one row per type entry; rows are numbered from 1 in their captions, so
        // row 3 is "Entry 4" and row 13 is "Entry 14".
        QCOMPARE(model->rowCount(root), 14);
        QCOMPARE(model->index(0, 0, root).data().toString(),
                 QStringLiteral("Resource Directory Entry 1, Name: GREETINGS"));
        QCOMPARE(model->index(3, 0, root).data().toString(),
                 QStringLiteral("Resource Directory Entry 4, ID: 3, AKA: Icons"));
        QCOMPARE(model->index(13, 0, root).data().toString(),
                 QStringLiteral("Resource Directory Entry 14, ID: 100"));
        QCOMPARE(model->rowCount(model->index(3, 0, root)), 1);
        const QModelIndex iconDir = model->index(0, 0, model->index(3, 0, root));
        QVERIFY(!dlg->tree()->isExpanded(iconDir));

        // Selecting a directory entry shows its fields as two rows. Per the PE resource format,
        // the high bit of the data offset marks an entry that points at a subdirectory, so the
        // value in column 3 starts with "8".
        dlg->tree()->setCurrentIndex(model->index(3, 0, root));
        QCOMPARE(dlg->grid()->model()->rowCount(), 2);
        QCOMPARE(dlg->grid()->model()->index(0, 0).data().toString(), QStringLiteral("Name"));
        QCOMPARE(dlg->grid()->model()->index(1, 3).data().toString().left(1),
                 QStringLiteral("8")); // high bit
        // The first column is widened to fit the field names, and it is wider still for a
        // directory's six fields; only lower bounds are checked so fonts may vary.
        QVERIFY(dlg->grid()->columnWidth(0) >= 100);
        dlg->tree()->setCurrentIndex(iconDir);
        QCOMPARE(dlg->grid()->model()->rowCount(), 6);
        QVERIFY(dlg->grid()->columnWidth(0) >= 140);
        // The sixth field of the icon directory reads "0004", matching the four children the tree
        // lists under it.
        QCOMPARE(dlg->grid()->model()->index(5, 3).data().toString(), QStringLiteral("0004"));

        // An edit writes the image; the tree keeps its captions.
        QVERIFY(dlg->grid()->model()->setData(dlg->grid()->model()->index(5, 3), QStringLiteral("2")));
        // Writing "2" through the grid model marks the image as modified and is shown back padded
        // to four digits. The tree still lists four rows, because an edit does not rebuild the
        // captions.
        QVERIFY(pe->IsModified());
        QCOMPARE(dlg->grid()->model()->index(5, 3).data().toString(), QStringLiteral("0002"));
        QCOMPARE(model->rowCount(iconDir), 4);
        // A five-digit value does not fit the four-digit field, and setData refuses it.
        QVERIFY(!dlg->grid()->model()->setData(dlg->grid()->model()->index(5, 3), QStringLiteral("12345")));
    }

    // Each row names a node, the preview kind expected, the decoded size, one pixel and what that
    // pixel must be. With alpha 255 the colour is compared; with alpha 0 or 128 only the alpha is,
    // so the invalid QColor in the PNG alpha row is never read.
    void viewerPreviewsDecodeToTheirPictures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("alpha");
        // Kinds are stored as int, because QFETCH needs types QtTest can hold in a column and the
        // enum is compared after casting back.
        const int bitmap = int(PreviewKind::Bitmap), icon = int(PreviewKind::Icon),
                  cursor = int(PreviewKind::Cursor);
        struct Corner {
            const char* path;
            QSize size;
        };
        // Every bitmap: red top-left, green top-right, blue bottom-right.
        for (const Corner& c :
             {Corner{"Bitmaps/10", {20, 10}}, Corner{"Bitmaps/11", {12, 6}}, Corner{"Bitmaps/12", {13, 7}},
              Corner{"Bitmaps/13", {9, 5}}, Corner{"Bitmaps/14", {10, 4}}, Corner{"Bitmaps/15", {11, 5}},
              Corner{"Bitmaps/17", {8, 6}}, Corner{"Bitmaps/LOGO", {13, 7}}}) {
            // Corner pixels come from the size. For "Bitmaps/10" at 20x10, top-right is (19,0) and
            // bottom-right is (19,9), so each bitmap adds three rows.
            const QSize s = c.size;
            QTest::addRow("%s top-left", c.path) << c.path << bitmap << s << QPoint(0, 0) << kRed << 255;
            QTest::addRow("%s top-right", c.path)
                << c.path << bitmap << s << QPoint(s.width() - 1, 0) << kGreen << 255;
            QTest::addRow("%s bottom-right", c.path)
                << c.path << bitmap << s << QPoint(s.width() - 1, s.height() - 1) << kBlue << 255;
        }
        // The 1-bit bitmap alternates along its first row: white at x 0, black at x 1.
        QTest::newRow("1 bit") << "Bitmaps/16" << bitmap << QSize(17, 3) << QPoint(0, 0) << kWhite << 255;
        QTest::newRow("1 bit, next") << "Bitmaps/16" << bitmap << QSize(17, 3) << QPoint(1, 0) << kBlack
                                     << 255;
        QTest::newRow("4-bit icon") << "Icons/1" << icon << QSize(32, 32) << QPoint(0, 0) << kRed << 255;
        // A point covered by the icon's mask must decode as fully transparent, not as the black of
        // its colour bits.
        QTest::newRow("4-bit icon, mask")
            << "Icons/1" << icon << QSize(32, 32) << QPoint(30, 5) << kBlack << 0;
        QTest::newRow("8-bit icon") << "Icons/2" << icon << QSize(16, 16) << QPoint(15, 15) << kBlue << 255;
        QTest::newRow("8-bit icon, mask")
            << "Icons/2" << icon << QSize(16, 16) << QPoint(14, 3) << kBlack << 0;
        QTest::newRow("32-bit icon") << "Icons/3" << icon << QSize(48, 48) << QPoint(47, 0) << kGreen << 255;
        QTest::newRow("32-bit icon, alpha")
            << "Icons/3" << icon << QSize(48, 48) << QPoint(3, 47) << kBlack << 0;
        QTest::newRow("PNG icon") << "Icons/4" << icon << QSize(256, 256) << QPoint(0, 0) << kRed << 255;
        // The centre of the PNG icon is half transparent, so alpha must survive decoding exactly
        // as 128.
        QTest::newRow("PNG icon, alpha")
            << "Icons/4" << icon << QSize(256, 256) << QPoint(128, 128) << QColor() << 128;
        QTest::newRow("cursor") << "Cursors/1" << cursor << QSize(32, 32) << QPoint(0, 0) << kWhite << 255;
        QTest::newRow("cursor, mask")
            << "Cursors/1" << cursor << QSize(32, 32) << QPoint(1, 0) << kBlack << 0;
    }

    void viewerPreviewsDecodeToTheirPictures() {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(QSize, size);
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        QFETCH(int, alpha);
        auto pe = LoadFixture("resources64.exe");
        QVERIFY(pe);
        // A fresh viewer over the fixture for every data row, so the selection of one row cannot
        // affect the next.
        CResourceViewerDlg dlg(std::make_unique<ResourceViewerPage>(*pe));
        QVERIFY(Show(dlg));
        QVERIFY(Select(dlg, path) >= 0);
        CResViewChildDlg* pane = dlg.previewPane();
        QCOMPARE(int(pane->kind()), kind);
        QCOMPARE(pane->picture().size(), size);
        const QRgb pixel = pane->picture().pixel(at);
        QCOMPARE(qAlpha(pixel), alpha);
        // On failure the message prints the pixel actually found as a colour name.
        if (alpha == 255) QVERIFY2(Near(pixel, colour), qPrintable(QColor(pixel).name()));
        // A picture preview hides both the text box and the hex editor.
        QVERIFY(!pane->textBox()->isVisible());
        QVERIFY(!pane->hexEditor()->isVisible());
    }

    void viewerShowsTextHexAndPlacesPictures() {
        auto pe = LoadFixture("resources64.exe");
        QVERIFY(pe);
        CResourceViewerDlg dlg(std::make_unique<ResourceViewerPage>(*pe));
        QVERIFY(Show(dlg));
        // The viewer splits vertically, with the tree in the first part at 150 pixels wide.
        QCOMPARE(dlg.splitter()->orientation(), Qt::Vertical);
        QCOMPARE(dlg.splitter()->first()->width(), 150);
        CResViewChildDlg* pane = dlg.previewPane();

        Select(dlg, QStringLiteral("Configuration Files/1"));
        QCOMPARE(pane->kind(), PreviewKind::Text);
        QVERIFY(pane->textBox()->isVisible());
        // A configuration file previews as text that contains a string from the fixture's own
        // configuration.
        QVERIFY(pane->textBox()->toPlainText().contains(QStringLiteral("Vorlith.Fixture")));

        // Data of a type without a decoded view: the hex editor, no reason.
        Select(dlg, QStringLiteral("GREETINGS/HELLO"));
        QCOMPARE(pane->kind(), PreviewKind::Hex);
        QVERIFY(pane->hexEditor()->isVisible());
        QVERIFY(!pane->textBox()->isVisible());
        QVERIFY(!pane->reasonLabel()->isVisible());
        // A resource with no decoded view falls back to the hex editor over exactly its 24 bytes,
        // and no reason label is shown.
        QCOMPARE(dlg.page()->hexEditor()->view().dataSize(), 24u);
        // Keys the window passes on reach the hex editor.
        QVERIFY(dlg.page()->hexEditor()->goToOffset(0));
        // The caret is put at offset 0 first so that a Down key can move it. forwardKey is how the
        // window passes keys on, and the caret moving proves the hex editor received the key.
        const Pos before = dlg.page()->hexEditor()->view().caret();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        dlg.forwardKey(&down);
        QVERIFY(dlg.page()->hexEditor()->view().caret() != before);

        // Two languages: one node, the language listed last.
        Select(dlg, QStringLiteral("GREETINGS/HELLO"));
        QCOMPARE(pane->kind(), PreviewKind::Hex);
        // preview() gives the resource's start offset into the PE buffer. The first seven bytes
        // there must be "english", meaning that of two language entries the one listed last is the
        // one previewed.
        const Preview rc = dlg.page()->preview(dlg.page()->findPath(QStringLiteral("RCData/20")));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(pe->GetBuffer() + rc.start), 7),
                 QByteArray("english"));

        // A type node previews nothing.
        Select(dlg, QStringLiteral("Icons"));
        // A type node has no data of its own, so its preview kind is None and the hex editor is
        // hidden.
        QCOMPARE(pane->kind(), PreviewKind::None);
        QVERIFY(!pane->hexEditor()->isVisible());

        // Centred in its area when it fits, from the corner where it does not.
        Select(dlg, QStringLiteral("Icons/1"));
        // A 32x32 icon fits the area and is centred: its origin is the area's middle minus half
        // its side, 16 on each axis.
        QRect area = pane->pictureArea();
        QTRY_COMPARE(pane->pictureOrigin(),
                     area.topLeft() + QPoint(area.width() / 2 - 16, area.height() / 2 - 16));
        Select(dlg, QStringLiteral("Icons/4"));
        // Shrinking the window makes the area shorter than the 256-pixel PNG icon. QTRY waits
        // because the layout settles asynchronously, and the picture is then drawn from the top
        // edge.
        dlg.resize(300, 200);
        QTRY_VERIFY(pane->pictureArea().height() < 256);
        area = pane->pictureArea();
        QTRY_COMPARE(pane->pictureOrigin().y(), area.top());
        // Horizontally the icon is centred only if the area is still at least 256 wide, otherwise
        // it starts at the left edge. For example, a 280-wide area gives an offset of 12.
        QCOMPARE(pane->pictureOrigin().x(), area.left() + (area.width() >= 256 ? area.width() / 2 - 128 : 0));
    }

    // The line under a picture says what ImageMagick says of the file the
    // picture is saved as: its size, format and, where the file shows it,
    // its bits per pixel.
    void pictureInfoAgreesWithImageMagick_data() {
        // Each row is a picture node and the save kind that writes it as a standalone file for
        // identify to read.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("save");
        const int bitmap = int(SaveKind::Bitmap), icon = int(SaveKind::Icon), cursor = int(SaveKind::Cursor);
        QTest::newRow("8-bit bitmap") << "Bitmaps/10" << bitmap;
        QTest::newRow("24-bit bitmap") << "Bitmaps/12" << bitmap;
        QTest::newRow("1-bit bitmap") << "Bitmaps/16" << bitmap;
        QTest::newRow("4-bit icon") << "Icons/1" << icon;
        QTest::newRow("32-bit icon") << "Icons/3" << icon;
        QTest::newRow("PNG icon") << "Icons/4" << icon;
        QTest::newRow("cursor") << "Cursors/1" << cursor;
    }

    void pictureInfoAgreesWithImageMagick() {
        QFETCH(QString, path);
        QFETCH(int, save);
        const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
        // Without identify on the PATH the row is skipped rather than failed.
        if (identify.isEmpty()) QSKIP("ImageMagick's identify is not installed (Debian package imagemagick)");
        auto pe = LoadFixture("resources64.exe");
        QVERIFY(pe);
        CResourceViewerDlg dlg(std::make_unique<ResourceViewerPage>(*pe));
        QVERIFY(Show(dlg));
        const int node = Select(dlg, path);
        QVERIFY(node >= 0);
        CResViewChildDlg* pane = dlg.previewPane();
        QVERIFY(pane->infoLabel()->isVisible());
        QVERIFY(pane->infoLabel()->geometry().top() >= pane->pictureArea().bottom());
        const QString info = pane->infoLabel()->text();
        // Our label must read "WxH pixels, N bit(s) per pixel, FORMAT"; the four captures are
        // compared below against identify's answer.
        const QRegularExpressionMatch ours =
            QRegularExpression(QStringLiteral("^(\\d+)x(\\d+) pixels, (\\d+) bits? per pixel, (\\w+)$"))
                .match(info);
        QVERIFY2(ours.hasMatch(), qPrintable(info));

        QTemporaryDir dir;
        // The file takes the extension of the page's own save dialog for this kind, so identify
        // reads it as the format the viewer claims.
        const QString file =
            dir.filePath(QStringLiteral("picture") + dlg.page()->saveDialog(node, SaveKind(save))->extension);
        QString why;
        QVERIFY2(dlg.page()->save(node, SaveKind(save), file, &why), qPrintable(why));
        QProcess run;
        // The format asks ImageMagick for format, width, height, depth and class, then alpha, the
        // PNG IHDR colour type (empty for other formats) and the unique colour count. The fields
        // are separated by '|' so that empty ones still count.
        run.start(identify, {QStringLiteral("-format"),
                             QStringLiteral("%m %w %h %z %r|%A|%[png:IHDR.color-type-orig]|%k"), file});
        QVERIFY(run.waitForFinished(10000));
        const QString said = QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed();
        const QStringList parts = said.split(QLatin1Char('|'));
        QVERIFY2(parts.size() == 4, qPrintable(said + QString::fromLocal8Bit(run.readAllStandardError())));
        const QStringList head = parts[0].split(QLatin1Char(' '));
        // The class field can print several words, so the space-split head has at least five
        // items.
        QVERIFY2(head.size() >= 5, qPrintable(said));
        // "BMP3" and "BMP2" are versions of the header, all of them BMP.
        QString format = head[0];
        // Drops one trailing digit, so "BMP3" becomes "BMP"; a format name without a version digit
        // is unchanged.
        format.remove(QRegularExpression(QStringLiteral("\\d$")));
        QCOMPARE(ours.captured(4), format);
        QCOMPARE(ours.captured(1), head[1]);
        QCOMPARE(ours.captured(2), head[2]);
        const int bits = ours.captured(3).toInt(), depth = head[3].toInt();
        // identify reports alpha as a word; "True" and "Blend" both count as a picture with an
        // alpha channel.
        const bool alpha = parts[1] == QLatin1String("True") || parts[1] == QLatin1String("Blend");
        if (!parts[2].isEmpty()) {
            // PNG: bit depth by the channels of its colour type.
            static const int channels[] = {1, 0, 3, 1, 2, 0, 4};
            // The table gives channels per PNG colour type as defined by the PNG standard. For
            // example, type 6 has four channels, so a depth of 8 must match our 32 bits. Types 1
            // and 5 do not exist and map to 0.
            QCOMPARE(bits, depth * channels[parts[2].toInt()]);
        } else if (bits > 8) {
            QCOMPARE(head[4], QStringLiteral("DirectClass"));
            // Without a palette, identify's depth is per channel. A 24-bit bitmap is 8 times 3,
            // and a 32-bit icon with alpha is 8 times 4.
            QCOMPARE(bits, depth * (alpha ? 4 : 3));
        } else {
            // A palette: its colours (and an icon's transparent one) fit
            // the bits of a pixel.
            QVERIFY2(parts[3].toInt() <= (1 << bits) + (alpha ? 1 : 0), qPrintable(said));
        }
    }

    // Zoom: enlargements keep their pixels sharp, Fit only shrinks, and the
    // choice stays when another picture is shown.
    void zoomScalesPicturesAndKeepsTheChoice() {
        auto pe = LoadFixture("resources64.exe");
        QVERIFY(pe);
        CResourceViewerDlg dlg(std::make_unique<ResourceViewerPage>(*pe));
        QVERIFY(Show(dlg));
        CResViewChildDlg* pane = dlg.previewPane();
        QComboBox* zoom = pane->zoomBox();
        QStringList choices;
        for (int i = 0; i < zoom->count(); ++i)
            choices << zoom->itemText(i);
        // The zoom offers exactly these four choices in this order and starts at 100 %.
        QCOMPARE(choices, (QStringList{"Fit", "100 %", "200 %", "400 %"}));
        QCOMPARE(zoom->currentText(), QStringLiteral("100 %"));

        // 1 bit: white, black, ... along the first row.
        Select(dlg, QStringLiteral("Bitmaps/16"));
        QVERIFY(zoom->isVisible());
        QCOMPARE(pane->shownPictureSize(), QSize(17, 3));
        zoom->setCurrentIndex(zoom->findText(QStringLiteral("400 %")));
        // 400 % multiplies each side by four: 17x3 becomes 68x12.
        QCOMPARE(pane->shownPictureSize(), QSize(68, 12));
        QTRY_COMPARE(pane->pictureOrigin(),
                     pane->pictureArea().topLeft() +
                         ResourceViewerPage::pictureOrigin(pane->pictureArea().size(), QSize(68, 12)));
        // The pane is grabbed as drawn, and the origin is converted to the grab's device pixels
        // through its pixel ratio.
        const QImage shot = pane->grab().toImage();
        const QPoint at = pane->pictureOrigin() * shot.devicePixelRatio();
        // With sharp scaling, the first source pixel (white) covers x 0 to 3 and the second
        // (black) covers x 4 to 7 on each of the first four rows. A smoothed enlargement would
        // blend grey at the border.
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 4; ++y)
                QVERIFY2(Near(shot.pixel(at + QPoint(x, y)), x < 4 ? kWhite : kBlack),
                         qPrintable(QStringLiteral("%1,%2: %3")
                                        .arg(x)
                                        .arg(y)
                                        .arg(QColor(shot.pixel(at + QPoint(x, y))).name())));

        // Another picture keeps the zoom.
        Select(dlg, QStringLiteral("Bitmaps/12"));
        QCOMPARE(zoom->currentText(), QStringLiteral("400 %"));
        // The chosen zoom carries over to the next picture: the 13x7 bitmap at 400 % is 52x28, and
        // the 16x16 icon is 64x64.
        QCOMPARE(pane->shownPictureSize(), QSize(52, 28));
        Select(dlg, QStringLiteral("Icons/2"));
        QCOMPARE(pane->shownPictureSize(), QSize(64, 64));
        zoom->setCurrentIndex(zoom->findText(QStringLiteral("200 %")));
        QCOMPARE(pane->shownPictureSize(), QSize(32, 32));
        // A node without a picture hides the zoom but keeps it.
        Select(dlg, QStringLiteral("Configuration Files/1"));
        QVERIFY(!zoom->isVisible());
        QVERIFY(!pane->infoLabel()->isVisible());
        Select(dlg, QStringLiteral("Icons/2"));
        // A text node hides the zoom but does not reset it; coming back to a picture finds 200 %
        // still chosen.
        QCOMPARE(zoom->currentText(), QStringLiteral("200 %"));

        // Fit: a small picture stays as it is, a large one shrinks into the
        // pane, and follows the pane's size.
        zoom->setCurrentIndex(zoom->findText(QStringLiteral("Fit")));
        // Fit never enlarges, so the 16x16 icon stays 16x16.
        QCOMPARE(pane->shownPictureSize(), QSize(16, 16));
        Select(dlg, QStringLiteral("Icons/4"));
        dlg.resize(300, 200);
        QTRY_VERIFY(pane->pictureArea().height() < 256);
        // Recomputed on each QTRY attempt because the area changes while the layout settles. The
        // square icon shrinks to the shorter side of the area.
        const auto fitted = [pane] {
            const int side = std::min(pane->pictureArea().width(), pane->pictureArea().height());
            return QSize(side, side);
        };
        QTRY_COMPARE(pane->shownPictureSize(), fitted());
        // Larger than the pane: it scrolls, drawn from the corner.
        zoom->setCurrentIndex(zoom->findText(QStringLiteral("200 %")));
        QCOMPARE(pane->shownPictureSize(), QSize(512, 512));
        // At 200 % the PNG icon is 512x512, larger than the area, so it starts at the area's
        // corner instead of being centred.
        QTRY_COMPARE(pane->pictureOrigin(), pane->pictureArea().topLeft());
    }

    // A ".resources" set lists its strings, names and values, above its
    // bytes: those of the resx source the fixture was made from.
    void resourceSetStringsAreListedAboveTheBytes() {
        QFile resx(QStringLiteral(VORLITH_FIXTURES "/src/resources/Images.resx.in"));
        QVERIFY(resx.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(resx.readAll());
        QList<QStringList> expected;
        // Entries without a type are strings.
        QRegularExpression data(QStringLiteral("<data name=\"([^\"]+)\"><value>([^<]*)</value></data>"));
        for (const QRegularExpressionMatch& m : data.globalMatch(source))
            expected << QStringList{m.captured(1), m.captured(2)};
        QCOMPARE(expected.size(), 3);

        auto pe = LoadFixture("pictures.exe");
        QVERIFY(pe);
        CResourceViewerDlg dlg(std::make_unique<ResourceViewerPage>(*pe));
        QVERIFY(Show(dlg));
        CResViewChildDlg* pane = dlg.previewPane();
        // A resource set previews as hex, with a grid of its strings above.
        Select(dlg, QStringLiteral(".NET Resources/Fixture.Images.resources"));
        QCOMPARE(pane->kind(), PreviewKind::Hex);
        QVERIFY(pane->hexEditor()->isVisible());
        CGridView* grid = pane->stringsGrid();
        QVERIFY(grid);
        QVERIFY(grid->isVisible());
        // The grid sits entirely above the hex editor: its bottom edge is above the editor's top.
        QVERIFY(grid->geometry().bottom() < pane->hexEditor()->geometry().top());
        const QAbstractItemModel* model = grid->model();
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
        QList<QStringList> listed;
        for (int r = 0; r < model->rowCount(); ++r)
            listed << QStringList{model->index(r, 0).data().toString(), model->index(r, 1).data().toString()};
        // Both lists are sorted before comparing, because the grid's row order need not follow the
        // resx source.
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, expected);

        // Another node: no strings.
        Select(dlg, QStringLiteral(".NET Resources/Fixture.Images.resources/Logo"));
        // stringsGrid() is null for anything but a resource set, including the set's own image
        // entries.
        QVERIFY(!pane->stringsGrid());
        Select(dlg, QStringLiteral(".NET Resources/Fixture.plain.bmp"));
        QVERIFY(!pane->stringsGrid());
        // A plain .bmp embedded by name still previews as a picture, and its info label ends in
        // the BMP format.
        QVERIFY(pane->infoLabel()->text().endsWith(QStringLiteral(", BMP")));
    }

    void contextMenuOffersTheCommandsOfTheNode() {
        auto pe = LoadFixture("resources64.exe");
        QVERIFY(pe);
        CResourceViewerDlg dlg(std::make_unique<ResourceViewerPage>(*pe));
        QVERIFY(Show(dlg));
        // Everything is expanded first so the cursor node has a visible rectangle to click on.
        dlg.expandAll();
        const QModelIndex cursor =
            dlg.page()->tree()->indexOf(dlg.page()->findPath(QStringLiteral("Cursors/1")));
        QVERIFY(dlg.tree()->isExpanded(cursor.parent()));
        const QPoint at = dlg.tree()->visualRect(cursor).center();
        // Emitting the signal directly stands in for a right click. It must select the node under
        // the point, preview it and build the menu before the menu's actions are read.
        emit dlg.tree()->customContextMenuRequested(at);
        QCOMPARE(dlg.selectedNode(), dlg.page()->findPath(QStringLiteral("Cursors/1")));
        QCOMPARE(dlg.previewPane()->kind(), PreviewKind::Cursor);
        QVERIFY(dlg.contextMenu());
        QStringList texts;
        for (QAction* a : dlg.contextMenu()->actions())
            texts << a->text();
        // A cursor resource gets its typed save, a raw save, replace, add and delete, followed by
        // the tree commands, in this order.
        QCOMPARE(texts, (QStringList{"Save Cursor", "Save Resource (Raw Dump)", "Replace Resource\u2026",
                                     "Add Resource\u2026", "Delete Resource", "Expand All", "Collapse All"}));
        dlg.contextMenu()->close();

        const QModelIndex type = dlg.page()->tree()->indexOf(dlg.page()->findPath(QStringLiteral("Icons")));
        emit dlg.tree()->customContextMenuRequested(dlg.tree()->visualRect(type).center());
        texts.clear();
        for (QAction* a : dlg.contextMenu()->actions())
            texts << a->text();
        // A type node offers only adding a resource and the two tree commands.
        QCOMPARE(texts, (QStringList{"Add Resource\u2026", "Expand All", "Collapse All"}));
        // Choosing a command runs it once the menu has closed.
        dlg.contextMenu()->actions().last()->trigger();
        // The last action is Collapse All. It runs only after the menu has closed, so QTRY waits
        // for the cursor's parent to collapse.
        QTRY_VERIFY(!dlg.tree()->isExpanded(cursor.parent()));
    }

    void savesWriteTheFileLayoutsAndSayWhatFailed() {
        auto pe = LoadFixture("resources64.exe");
        QVERIFY(pe);
        CResourceViewerDlg dlg(std::make_unique<ResourceViewerPage>(*pe));
        QVERIFY(Show(dlg));
        QTemporaryDir dir;
        // The prompter stands in for file dialogs and message boxes, serving paths from savePaths
        // in order and recording titles, filters, proposed names and messages.
        TestPrompter prompter;

        Select(dlg, QStringLiteral("Icons/1"));
        prompter.savePaths << dir.filePath(QStringLiteral("test"));
        dlg.runCommand(QStringLiteral("Save Icon"));
        // A typed save opens one save dialog with the icon filter. The bare name "test" gets
        // ".ico" added.
        QCOMPARE(prompter.fileDialogs, QStringList{QStringLiteral("save: Select File...")});
        QCOMPARE(prompter.saveFilters, QStringList{QStringLiteral("Icon File (*.ico)")});
        const QByteArray ico = ReadAll(dir.filePath(QStringLiteral("test.ico")));
        QCOMPARE(ico.size(), 766);
        // The saved icon file has a fixed size and header bytes.
        QCOMPARE(ico.left(8), QByteArray("\0\0\1\0\1\0\x20\x20", 8));

        // A name that ends with the extension keeps it once.
        prompter.savePaths << dir.filePath(QStringLiteral("again.ico"));
        dlg.runCommand(QStringLiteral("Save Icon"));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("again.ico"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("again.ico.ico"))));

        // Raw dump: the resource's bytes, no extension added.
        Select(dlg, QStringLiteral("Bitmaps/12"));
        prompter.savePaths << dir.filePath(QStringLiteral("raw"));
        dlg.runCommand(QStringLiteral("Save Resource (Raw Dump)"));
        // A raw dump uses the all-files filter and writes the resource's bytes to the path as
        // given.
        QCOMPARE(prompter.saveFilters.last(), AllFilesFilter());
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("raw"))).size(), 320);

        // A cancelled dialog does nothing; a failed save says what failed and
        // leaves no file.
        dlg.runCommand(QStringLiteral("Save Bitmap"));
        QVERIFY(prompter.messages.isEmpty());
        const QString missing = dir.filePath(QStringLiteral("no-such-folder/x"));
        prompter.savePaths << missing;
        dlg.runCommand(QStringLiteral("Save Bitmap"));
        // Saving into a folder that does not exist gives one message naming the path, and no file
        // with ".bmp" added is left behind.
        QCOMPARE(prompter.messages.size(), 1);
        QVERIFY2(prompter.messages.first().contains(QStringLiteral("no-such-folder")),
                 qPrintable(prompter.messages.first()));
        QVERIFY(!QFile::exists(missing + QStringLiteral(".bmp")));
        // Only the three successful saves exist: test.ico, again.ico and raw.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    void netResourcesListTheImagesOfResourceSets() {
        auto pe = LoadFixture("pictures.exe");
        QVERIFY(pe);
        Node node;
        node.page = PageKind::ResourceViewer;
        // Built through the factory, as the application would build it for
        // PageKind::ResourceViewer.
        std::unique_ptr<QWidget> widget = NodeWidget(node, *pe);
        auto* dlg = qobject_cast<CResourceViewerDlg*>(widget.get());
        QVERIFY(dlg);
        QVERIFY(Show(*dlg));
        ResourceViewerPage* page = dlg->page();
        // slot(0) finds the ".NET Resources" branch; it must be the last top-level node and hold
        // three entries.
        const int net = page->slot(0);
        QVERIFY(net >= 0);
        QCOMPARE(page->node(net)->caption, QStringLiteral(".NET Resources"));
        QCOMPARE(page->topLevel().back(), net);
        QCOMPARE(page->node(net)->children.size(), size_t(3));
        const int set = page->findPath(QStringLiteral(".NET Resources/Fixture.Images.resources"));
        QVERIFY(set >= 0);
        // The resource set lists only its two images; its string entries get no nodes.
        QCOMPARE(page->node(set)->children.size(), size_t(2)); // the strings are no images

        Select(*dlg, QStringLiteral(".NET Resources/Fixture.Images.resources/AppIcon"));
        QCOMPARE(dlg->previewPane()->kind(), PreviewKind::Icon);
        QCOMPARE(dlg->previewPane()->picture().size(), QSize(32, 32));
        Select(*dlg, QStringLiteral(".NET Resources/Fixture.Images.resources/Logo"));
        // A PNG inside a resource set decodes to a generic DecodedImage of 24x16, red at the
        // top-left, while AppIcon is recognised as an icon.
        QCOMPARE(dlg->previewPane()->kind(), PreviewKind::DecodedImage);
        QCOMPARE(dlg->previewPane()->picture().size(), QSize(24, 16));
        QVERIFY(Near(dlg->previewPane()->picture().pixel(0, 0), kRed));
        Select(*dlg, QStringLiteral(".NET Resources/Fixture.plain.bmp"));
        QCOMPARE(dlg->previewPane()->kind(), PreviewKind::Bitmap);
        QCOMPARE(dlg->previewPane()->picture().size(), QSize(13, 7));
        Select(*dlg, QStringLiteral(".NET Resources/Fixture.small.ico"));
        QCOMPARE(dlg->previewPane()->kind(), PreviewKind::Icon);
        Select(*dlg, QStringLiteral(".NET Resources/Fixture.Images.resources"));
        // The set node itself is data with no decoded view, so it shows hex.
        QCOMPARE(dlg->previewPane()->kind(), PreviewKind::Hex);

        // "Save Resource" proposes the entry's name with the image's extension.
        QTemporaryDir dir;
        TestPrompter prompter;
        Select(*dlg, QStringLiteral(".NET Resources/Fixture.Images.resources/Logo"));
        QStringList texts;
        // Commands are read from the page's offer for the selected node, not from a menu; an image
        // in a set can only be saved, plus the tree commands.
        for (const PageCommand& c : OfferedCommands(page->contextCommands(dlg->selectedNode())))
            texts << c.caption;
        QCOMPARE(texts, (QStringList{"Save Resource", "Expand All", "Collapse All"}));
        prompter.savePaths << dir.filePath(QStringLiteral("logo.png"));
        dlg->runCommand(QStringLiteral("Save Resource"));
        // The proposed name is the entry's name plus the extension of the image inside: the PNG
        // logo becomes "Logo.png", the icon "AppIcon.ico".
        QCOMPARE(prompter.proposedNames.last(), QStringLiteral("Logo.png"));
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("logo.png"))).left(4), QByteArray("\x89PNG"));
        Select(*dlg, QStringLiteral(".NET Resources/Fixture.Images.resources/AppIcon"));
        prompter.savePaths << dir.filePath(QStringLiteral("app.ico"));
        dlg->runCommand(QStringLiteral("Save Resource"));
        QCOMPARE(prompter.proposedNames.last(), QStringLiteral("AppIcon.ico"));
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("app.ico"))).size(), 4286);
        Select(*dlg, QStringLiteral(".NET Resources/Fixture.plain.bmp"));
        prompter.savePaths << dir.filePath(QStringLiteral("plain"));
        dlg->runCommand(QStringLiteral("Save Resource"));
        // A name that already ends in the right extension is proposed unchanged. The chosen path
        // "plain" is written as given, with no extension added.
        QCOMPARE(prompter.proposedNames.last(), QStringLiteral("Fixture.plain.bmp"));
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("plain"))).left(2), QByteArray("BM"));
        QVERIFY(prompter.messages.isEmpty());
    }

    // Each plan is a type, an ID, a language and the data bytes. The bitmap's 5000x5000 24-bit
    // header comes with no pixels, and the icon and cursor data are random filler of 64 and 2
    // bytes.
    void brokenPicturesPreviewAsNothing() {
        // Headers that promise pixels the data does not hold, and data that
        // is no picture at all.
        std::vector<ResourcePlan> plans = {
            {uint16_t(kRtBitmap), uint16_t(1), 0x409, InfoHeader(5000, 5000, 24)},
            {uint16_t(kRtIcon), uint16_t(1), 0x409, std::vector<uint8_t>(64, 0xEE)},
            {uint16_t(kRtCursor), uint16_t(1), 0x409, {1, 2}},
        };
        auto pe = std::make_unique<PeFile>();
        const std::vector<uint8_t> image = ImageWithResources(plans);
        // The image is built in memory, and the test fails if the synthetic image is not accepted.
        QVERIFY(pe->Attach(ImageBuffer::Copy(image.data(), image.size())));
        CResourceViewerDlg dlg(std::make_unique<ResourceViewerPage>(*pe));
        QVERIFY(Show(dlg));
        for (const char* path : {"Bitmaps/1", "Icons/1", "Cursors/1"}) {
            QVERIFY(Select(dlg, QLatin1String(path)) >= 0);
            // Each broken picture previews as None with a null picture instead of a partly decoded
            // one.
            QCOMPARE(dlg.previewPane()->kind(), PreviewKind::None);
            QVERIFY(dlg.previewPane()->picture().isNull());
        }
    }
};

VORLITH_GUI_TEST(ResourceDlgsTest)
#include "ResourceDlgsTest.moc"
