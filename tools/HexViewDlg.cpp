/*
 * Paints a hex dump kept by a HexViewModel: an offset column, sixteen hex bytes per line with
 * their characters, rules, headings and a status line. The model holds the geometry, scrolling,
 * caret and selection, and the widget only reads them while painting. The constructor must hand
 * the model its geometry before anything else uses it. Mouse presses, drags and releases go to the
 * model as widget coordinates, and the widget repaints only when the model reports a change. Key
 * presses go on to the parent, wheel turns are re-emitted as wheelTurned, and resizing recomputes
 * the row count.
 */
#include "tools/HexViewDlg.h"

#include "kit/Format.h"
#include "kit/GridView.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace vorlith {

namespace {

// Offsets and headings are blue; on a dark base a light blue stays legible.
QColor HeadingColor(const QPalette& palette) {
    return IsDarkPalette(palette) ? QColor(120, 170, 255) : QColor(0, 0, 255);
}

} // namespace

CHexViewDlg::CHexViewDlg(HexViewModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    // A fixed-pitch font gives every character the same advance, which the column arithmetic in
    // the geometry depends on.
    m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_font.setPixelSize(13);
    m_underlined = m_font;
    m_underlined.setUnderline(true);
    const QFontMetrics fm(m_font);
    HexGeometry g;
    // cw is the advance of '0', kept at least 1 so the geometry never gets zero-width cells.
    g.cw = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    // Line height is the larger of the font height and 15/8 of cw in integer arithmetic: cw 8
    // gives 15, so a font height of 16 wins.
    g.ch = std::max(fm.height(), g.cw * 15 / 8);
    // This has to happen before any resize, hit test or paint, since all of them read the model's
    // geometry.
    m_model.setGeometry(g);
    // Every paint fills the whole rect with the Base colour, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
}

QSize CHexViewDlg::sizeHint() const {
    const HexGeometry& g = m_model.geometry();
    // Full surface width, and the height that g.sy(48) gives plus room for 20 lines.
    return QSize(g.surfaceWidth(), g.sy(48) + 20 * g.ch);
}

void CHexViewDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The window's palette, light or dark; the selection and the caret are
    // shown by inverting, which reads on either.
    const QColor ink = palette().color(QPalette::Text);
    const QColor heading = HeadingColor(palette());
    p.fillRect(rect(), palette().color(QPalette::Base));
    const HexGeometry& g = m_model.geometry();
    const int rows = m_model.rows();
    // All drawing below uses unscrolled x coordinates; this shift applies the horizontal scroll to
    // every one of them.
    p.translate(-m_model.horizontalScroll(), 0);
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    const int ascent = fm.ascent();
    // drawText takes a baseline, so each line top has the ascent added.
    auto text = [&](int x, int top, const QString& s) { p.drawText(x, top + ascent, s); };

    // Rules and headings.
    const int bottom = g.bottomRuleY(rows);
    p.setPen(ink);
    p.drawLine(0, g.headingBottom(), g.surfaceWidth(), g.headingBottom());
    p.drawLine(0, bottom, g.surfaceWidth(), bottom);
    // Vertical rules after the offset column, at the divider and at the right edge, running down
    // to the bottom rule.
    for (int x : {g.offsetColumnWidth(), g.dividerX(), g.surfaceWidth()})
        p.drawLine(x, 0, x, bottom);
    p.setPen(heading);
    text(g.offsetHeadingX(), g.headingTextY(), QStringLiteral("Offset"));
    text(g.hexHeadingX(), g.headingTextY(),
         QStringLiteral(" 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F"));
    text(g.charHeadingX(), g.headingTextY(), QStringLiteral("Ascii"));
    // With no data only the frame and headings are drawn, and no status line.
    if (!m_model.hasData()) return;

    // Only the visible bytes are read.
    const QByteArray bytes = m_model.visibleBytes();
    const bool showCaret = m_model.caretPlaced() && !m_model.hasSelection();
    const Pos top = m_model.top();
    for (int i = 0; i < bytes.size(); ++i) {
        const int line = i / 16, column = i % 16;
        const int y = g.lineTop(line);
        const Pos at = top + static_cast<Pos>(i);
        if (column == 0) {
            p.setPen(heading);
            p.setFont(m_font);
            // The offset is written once per line, relative to dataStart rather than the absolute
            // position.
            text(g.offsetTextX(), y, Hex8(at - m_model.dataStart()));
        }
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        const bool caretByte = showCaret && at == m_model.caret();
        p.setPen(ink);
        // The caret's byte is underlined in the pane opposite the caret: the hex digits when the
        // caret is in the char pane, and the character when it is in the hex pane.
        p.setFont(caretByte && m_model.caretPane() == HexPane::Char ? m_underlined : m_font);
        text(g.hexByteX(column), y, Hex2(b));
        p.setFont(caretByte && m_model.caretPane() == HexPane::Hex ? m_underlined : m_font);
        text(g.charByteX(column), y, QString(HexDisplayChar(b)));
    }
    p.setFont(m_font);

    // Selected bytes, inverted.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    if (m_model.hasSelection()) {
        const Pos selEnd = m_model.selectionStart() + m_model.selectionLength();
        for (int i = 0; i < bytes.size(); ++i) {
            const Pos at = top + static_cast<Pos>(i);
            if (at < m_model.selectionStart() || at >= selEnd) continue;
            const int line = i / 16, column = i % 16;
            // A hex cell is normally three characters wide (two digits and a gap). Column 15, the
            // last selected byte and the last data byte get two, so the band does not run into the
            // gap after them.
            const bool narrow = column == 15 || at + 1 == selEnd || at + 1 == m_model.dataEnd();
            p.fillRect(g.hexByteX(column), g.lineTop(line), narrow ? 2 * g.cw : 3 * g.cw, g.ch, Qt::white);
            p.fillRect(g.charByteX(column), g.lineTop(line), g.cw, g.ch, Qt::white);
        }
    } else if (showCaret && m_model.caret() >= top && m_model.isVisible(m_model.caret())) {
        const uint64_t i = m_model.caret() - top;
        const int line = static_cast<int>(i / 16), column = static_cast<int>(i % 16);
        // In the hex pane the block covers the high digit, or sits one cw further right for the
        // low nibble.
        const int x = m_model.caretPane() == HexPane::Hex
                          ? g.hexByteX(column) + (m_model.caretNibble() == Nibble::Low ? g.cw : 0)
                          : g.charByteX(column);
        p.fillRect(x, g.lineTop(line), g.cw, g.ch, Qt::white);
    }
    // Normal composition has to be restored, or the status text would be XORed too.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Status line.
    p.setPen(ink);
    text(g.offsetHeadingX(), g.statusY(rows), m_model.statusText());
    text(g.statusSizeX(), g.statusY(rows), m_model.statusSizeText());
}

void CHexViewDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_model.setRows(m_model.geometry().rowsForHeight(height()));
    update();
}

void CHexViewDlg::mousePressEvent(QMouseEvent* event) {
    // Other buttons get the base handling; only the left button reaches the model.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    if (m_model.mousePress(pos.x(), pos.y())) update();
}

void CHexViewDlg::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking is off, and any move without the left button held is dropped.
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint pos = event->position().toPoint();
    if (m_model.mouseMove(pos.x(), pos.y())) update();
}

void CHexViewDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    if (m_model.mouseRelease(pos.x(), pos.y())) update();
}

// The page decides about keys (arrows scroll, characters overwrite): they
// go on to the parent.
void CHexViewDlg::keyPressEvent(QKeyEvent* event) {
    // An ignored key event propagates to the parent widget.
    event->ignore();
}

void CHexViewDlg::wheelEvent(QWheelEvent* event) {
    // The event is only passed on by the signal; nothing else is done with it here.
    emit wheelTurned(event);
}

} // namespace vorlith
