/*
 * Draws the program's small icons with QPainter on a 16-pixel grid, each scene handed as a lambda
 * to DrawnIcon, and loads the application icon from sizes compiled in as resources. Node images
 * are picked by index in DrawNodeImage, which serves both the normal and the selected drawing of
 * NodeIcon. The toolbar and menu icons prefer the desktop theme's icon of the same name and fall
 * back to the drawing.
 */
#include "app/Icons.h"

#include "app/NodeTree.h"
#include "kit/DrawnIcon.h"

#include <QPainter>
#include <QPainterPath>

// The rendered application icon, compiled into this static library.
static void InitIconResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, hence this function at file scope.
    Q_INIT_RESOURCE(icons);
}

namespace vorlith {

namespace {

void Folder(QPainter& g, bool open) {
    g.setPen(QColor(150, 110, 20));
    g.setBrush(QColor(240, 200, 80));
    g.drawRect(1, 4, 13, 10);
    g.drawRect(1, 2, 5, 2);
    // The open folder adds a lighter front flap over the closed body.
    if (open) {
        g.setBrush(QColor(255, 230, 140));
        QPolygon front({QPoint(3, 7), QPoint(15, 7), QPoint(13, 14), QPoint(1, 14)});
        g.drawPolygon(front);
    }
}

void Page(QPainter& g, QColor fill, QColor lines) {
    g.setPen(QColor(90, 90, 90));
    g.setBrush(fill);
    g.drawRect(2, 1, 11, 14);
    g.setPen(lines);
    // Three text lines, at y 4, 7 and 10.
    for (int y = 4; y <= 12; y += 3)
        g.drawLine(4, y, 11, y);
}

void Badge(QPainter& g, QColor colour, const QString& text) {
    g.setPen(Qt::NoPen);
    g.setBrush(colour);
    g.drawRoundedRect(QRect(0, 8, 16, 8), 2, 2);
    QFont f = g.font();
    f.setPixelSize(7);
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(QRect(0, 8, 16, 8), Qt::AlignCenter, text);
}

} // namespace

// An index with no case draws nothing, leaving a blank image.
static void DrawNodeImage(QPainter& g, int index) {
    switch (index) {
    case ImageDirectory:
        Folder(g, false);
        break;
    case ImageDirectorySelected:
        Folder(g, true);
        break;
    case ImageTool:
        g.setPen(QColor(60, 60, 60));
        g.setBrush(QColor(170, 170, 190));
        g.drawEllipse(3, 3, 10, 10);
        g.setBrush(Qt::white);
        g.drawEllipse(6, 6, 4, 4);
        break;
    case ImageStructure:
        Page(g, QColor(235, 242, 255), QColor(60, 100, 200));
        break;
    case ImageExe:
        Page(g, Qt::white, QColor(150, 150, 150));
        Badge(g, QColor(30, 110, 200), QStringLiteral("EXE"));
        break;
    case ImageDll:
        Page(g, Qt::white, QColor(150, 150, 150));
        Badge(g, QColor(40, 150, 60), QStringLiteral("DLL"));
        break;
    case ImageOtherFile:
        Page(g, Qt::white, QColor(150, 150, 150));
        break;
    case ImageMetaDataTables:
        g.setPen(QColor(70, 70, 120));
        g.setBrush(QColor(230, 230, 250));
        g.drawRect(1, 2, 14, 12);
        // Row lines at y 5, 8 and 11, with one column line at x 6, make the table grid.
        for (int y = 5; y < 14; y += 3)
            g.drawLine(1, y, 15, y);
        g.drawLine(6, 2, 6, 14);
        break;
    default:
        break;
    }
}

QIcon NodeIcon(int image, int selectedImage) {
    return DrawnIcon([image](QPainter& g) { DrawNodeImage(g, image); },
                     [selectedImage](QPainter& g) { DrawNodeImage(g, selectedImage); });
}

QIcon AppIcon() {
    // The desktop's installed icon first (its theme may restyle it), then the
    // sizes built into the program.
    static const bool loaded = (InitIconResources(), true);
    Q_UNUSED(loaded);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/org.vorlith.Vorlith.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("org.vorlith.Vorlith"), icon);
}

QIcon OpenIcon() {
    // The theme's icon first; the drawn open folder only when the theme has none.
    return QIcon::fromTheme(QStringLiteral("document-open"), DrawnIcon([](QPainter& g) { Folder(g, true); }));
}

QIcon SaveIcon() {
    return QIcon::fromTheme(QStringLiteral("document-save"), DrawnIcon([](QPainter& g) {
    g.setPen(QColor(30, 30, 60));
    g.setBrush(QColor(70, 90, 170));
    g.drawRect(1, 1, 13, 13);
    g.setBrush(Qt::white);
    g.drawRect(4, 1, 7, 5);
    g.setBrush(QColor(200, 200, 210));
    g.drawRect(4, 9, 7, 5);
    }));
}

static QIcon ShellIcon(bool enable) {
    return DrawnIcon([enable](QPainter& g) {
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(enable ? QColor(40, 160, 60) : QColor(200, 50, 50));
    g.drawEllipse(1, 1, 14, 14);
    g.setPen(QPen(Qt::white, 2));
    g.drawLine(4, 8, 12, 8);
    // Enabling shows a plus on green, disabling only the minus on red.
    if (enable) g.drawLine(8, 4, 8, 12);
    });
}

QIcon ShellEnableIcon() {
    return ShellIcon(true);
}
QIcon ShellDisableIcon() {
    return ShellIcon(false);
}

} // namespace vorlith
