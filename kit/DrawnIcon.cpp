/*
 * Builds icons whose pixels are painted by callbacks on a 16-unit grid each time Qt asks for a
 * size. The engine scales the grid evenly to the smaller side of the target rectangle and centres
 * it. It turns antialiasing on only when the device scale is not a whole number and fades disabled
 * icons. The selected drawing is used only in Selected mode, and pixmaps come from painting into a
 * transparent pixmap of the requested size.
 */
#include "kit/DrawnIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace vorlith {

namespace {

constexpr qreal kGrid = 16;

class DrawnIconEngine : public QIconEngine {
  public:
    DrawnIconEngine(IconDrawing normal, IconDrawing selected)
        : m_normal(std::move(normal)), m_selected(std::move(selected)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Example: a 24 x 20 rect gives scale 20 / 16 = 1.25, and the 20 x 20 square is centred
        // with 2 px to spare on each side.
        const qreal scale = std::min(rect.width(), rect.height()) / kGrid;
        painter->save();
        painter->translate(rect.x() + (rect.width() - scale * kGrid) / 2,
                           rect.y() + (rect.height() - scale * kGrid) / 2);
        painter->scale(scale, scale);
        // At whole multiples of the grid every line falls on device pixels;
        // in between, smoothing keeps the shapes even.
        const qreal device = scale * painter->device()->devicePixelRatioF();
        // Example: scale 1.25 at ratio 2 gives a device scale of 2.5, so smoothing is on; scale 1
        // at ratio 2 gives 2.0, so it is off.
        painter->setRenderHint(QPainter::Antialiasing, std::abs(device - std::round(device)) > 0.01);
        painter->setRenderHint(QPainter::TextAntialiasing, true);
        if (mode == QIcon::Disabled) painter->setOpacity(0.4);
        (mode == QIcon::Selected && m_selected ? m_selected : m_normal)(*painter);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon asks for the size in device pixels and sets the ratio itself.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(scale);
        QPainter painter(&pixmap);
        // Example: a 32 x 32 request at scale 2 paints a 16 x 16 logical rect that covers all 32
        // device pixels.
        paint(&painter, QRect(QPoint(), (QSizeF(size) / scale).toSize()), mode, state);
        return pixmap;
    }

    // Any size can be drawn exactly, so the requested size is also the actual size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QIconEngine* clone() const override { return new DrawnIconEngine(m_normal, m_selected); }

  private:
    IconDrawing m_normal;
    IconDrawing m_selected;
};

} // namespace

QIcon DrawnIcon(IconDrawing normal, IconDrawing selected) {
    return QIcon(new DrawnIconEngine(std::move(normal), std::move(selected)));
}

} // namespace vorlith
