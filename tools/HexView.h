// The hex view as logic: the geometry of the dump, hit testing, the caret and
// nibble, selection by drag, overwriting from typed characters, and the
// mapping between the top line and a vertical scroll position. The widget
// only paints what this says and forwards mouse and key input to it.
#pragma once

#include "engine/PeFile.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vorlith {

enum class HexPane { Hex, Char };
enum class Nibble { High, Low };
// Click: press and release. DragRight: the pointer moved right or down, so
// the gap before a digit pair counts for that pair. DragLeft: the gap after
// a pair counts for it, and positions past the data still hit.
enum class HitMode { Click, DragRight, DragLeft };

struct HexHit {
    HexPane pane = HexPane::Hex;
    Nibble nibble = Nibble::High;
    Pos address = 0;
    bool operator==(const HexHit& o) const {
        return pane == o.pane && nibble == o.nibble && address == o.address;
    }
    bool operator!=(const HexHit& o) const { return !(*this == o); }
};

// Pixel geometry for a character cell of cw x ch pixels. The layout is drawn
// for an 8 x 15 cell and scales with the font: the offset column is 75
// pixels wide, bytes are 24 pixels apart in the hex pane (two digits and a
// gap) and 8 in the character pane, lines are 15 high below a 20-pixel band.
struct HexGeometry {
    int cw = 8;
    int ch = 15;

    int sx(int px) const { return px * cw / 8; }
    int sy(int py) const { return py * ch / 15; }
    int offsetColumnWidth() const { return sx(75); }
    int surfaceWidth() const { return offsetColumnWidth() + sx(550); }
    int headingBottom() const { return sy(20); }
    int headingTextY() const { return sy(3); }
    int offsetHeadingX() const { return sx(10); }
    int hexHeadingX() const { return hexPaneLeft(); }
    int charHeadingX() const { return offsetColumnWidth() + sx(415); }
    int linesTop() const { return sy(24); }
    int lineTop(int i) const { return linesTop() + ch * i; }
    int offsetTextX() const { return sx(4); }
    int hexPaneLeft() const { return offsetColumnWidth() + sx(10); }
    int hexPaneWidth() const { return 47 * cw; }
    int hexByteX(int j) const { return hexPaneLeft() + 3 * cw * j; }
    int charPaneLeft() const { return offsetColumnWidth() + sx(410); }
    int charPaneWidth() const { return 16 * cw; }
    int charByteX(int j) const { return charPaneLeft() + cw * j; }
    int dividerX() const { return offsetColumnWidth() + sx(400); }
    int bottomRuleY(int rows) const { return rows * ch + sy(27); }
    int statusY(int rows) const { return rows * ch + sy(30); }
    int statusSizeX() const { return sx(192); }
    // Visible lines for a client height: none up to 62 pixels (at 8 x 15).
    int rowsForHeight(int h) const { return h > sy(62) ? (h - sy(48)) / ch : 0; }
};

// The vertical scroll mapping. Up to 65535 lines one unit is one line; past
// that one unit is `step` bytes, the smallest multiple of 16 that brings the
// range within 65535 (the largest position a scroll message carries).
struct ScrollMapping {
    bool stepMode = false;
    uint64_t step = 16; // bytes per unit
    int rangeEnd = 0;   // the range is 0..rangeEnd
};

ScrollMapping ComputeScrollMapping(uint64_t dataSize);
// Scroll position of a top line `topOffset` bytes past the data start.
int ScrollPositionOf(const ScrollMapping& m, uint64_t topOffset);
// Offset of the top line for the thumb dragged to position p.
uint64_t TopOffsetForThumb(const ScrollMapping& m, int p);

// Display character of a byte in the character pane: the byte as Latin-1,
// with NUL, tab, line feed, carriage return and space drawn as '.'.
QChar HexDisplayChar(uint8_t b);

class HexViewModel {
  public:
    explicit HexViewModel(PeFile* pe = nullptr) : m_pe(pe) {}

    // The range shown: `start`, `size` bytes (cut to the image buffer), and
    // the first line shown. Clears the caret, the selection and the anchor.
    void setData(PeFile* pe, Pos start, uint64_t size, std::optional<Pos> top = std::nullopt);
    PeFile* peFile() const { return m_pe; }
    Pos dataStart() const { return m_start; }
    uint64_t dataSize() const { return m_size; }
    Pos dataEnd() const { return m_start + m_size; }
    bool hasData() const { return m_pe && m_pe->IsAttached(); }

    Pos top() const { return m_top; }
    void setTop(Pos top) { m_top = top; }
    int rows() const { return m_rows; }
    void setRows(int rows) { m_rows = rows < 0 ? 0 : rows; }
    int horizontalScroll() const { return m_hscroll; }
    void setHorizontalScroll(int x) { m_hscroll = x; }
    const HexGeometry& geometry() const { return m_geometry; }
    void setGeometry(const HexGeometry& g) { m_geometry = g; }

    // Caret and selection.
    bool caretPlaced() const { return m_caretPlaced; }
    HexPane caretPane() const { return m_caret.pane; }
    Nibble caretNibble() const { return m_caret.nibble; }
    Pos caret() const { return m_caret.address; }
    void placeCaret(HexPane pane, Nibble nibble, Pos address);
    void removeCaret() { m_caretPlaced = false; }
    Pos selectionStart() const { return m_selStart; }
    uint64_t selectionLength() const { return m_selLength; }
    bool hasSelection() const { return m_selLength != 0; }
    void clearSelection() { m_selLength = 0; }
    // Selects [a, b] inclusive, cut to the data.
    void selectRange(Pos a, Pos b);

    // Bytes on the visible lines (rows x 16, no more than the data left from
    // the top); empty when that range is not wholly in the buffer.
    QByteArray visibleBytes() const;
    // Is the byte at `address` on a visible line?
    bool isVisible(Pos address) const;

    std::optional<HexHit> hitTest(int x, int y, HitMode mode) const;

    // Mouse input in window coordinates; true when the view must repaint.
    bool mousePress(int x, int y);
    bool mouseMove(int x, int y);
    bool mouseRelease(int x, int y);

    // A typed character; true when a byte was written.
    bool typeChar(char16_t c);

    // The status line: "Pos: %08X", or "Sel Start: %08X" and "Size: %08X";
    // empty texts when neither applies.
    QString statusText() const;
    QString statusSizeText() const;

  private:
    PeFile* m_pe = nullptr;
    Pos m_start = 0;
    uint64_t m_size = 0;
    Pos m_top = 0;
    int m_rows = 0;
    int m_hscroll = 0;
    HexGeometry m_geometry;

    bool m_caretPlaced = false;
    HexHit m_caret;
    Pos m_selStart = 0;
    uint64_t m_selLength = 0;

    std::optional<HexHit> m_anchor;
    int m_lastX = 0;
    int m_lastY = 0;
};

} // namespace vorlith
