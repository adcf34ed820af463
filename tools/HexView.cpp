/*
 * Holds the logic behind the hex dump widget: scroll-position mapping for large ranges, display
 * characters, and the HexViewModel state of range, top line, caret, selection and drag anchor.
 * Mouse input flows press, move, release. The press records an anchor from a click hit test, and
 * each move turns the anchor and the pointer into a caret or a selection. The release settles on a
 * caret when it ends on the anchor. Typed characters overwrite bytes at the caret through the
 * PeFile and advance it, keying each edit step by the caret so a run of typing can join one step.
 */
#include "tools/HexView.h"

#include "engine/Journal.h"

#include "kit/Format.h"

#include <algorithm>

namespace vorlith {

namespace {

constexpr uint64_t kMaxScrollPosition = 65535;

int HexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

ScrollMapping ComputeScrollMapping(uint64_t dataSize) {
    ScrollMapping m;
    // Lines round up: 40 bytes are 3 lines, range 0..2, and an empty range is 0..0. A 1 MiB range
    // is 65536 lines, one too many, so step mode starts: 16 bytes per unit still gives 65536
    // units, while 32 gives 32768, which becomes the range end.
    const uint64_t lines = (dataSize + 15) / 16;
    if (lines <= kMaxScrollPosition) {
        m.rangeEnd = lines ? static_cast<int>(lines - 1) : 0;
        return m;
    }
    m.stepMode = true;
    while (dataSize / m.step > kMaxScrollPosition)
        m.step += 16;
    m.rangeEnd = static_cast<int>(dataSize / m.step);
    return m;
}

int ScrollPositionOf(const ScrollMapping& m, uint64_t topOffset) {
    // The unit index is capped at rangeEnd; in line mode it is simply the line number.
    return static_cast<int>(std::min<uint64_t>(topOffset / m.step, static_cast<uint64_t>(m.rangeEnd)));
}

uint64_t TopOffsetForThumb(const ScrollMapping& m, int p) {
    // Position 0 or less is the start, and larger positions are capped at rangeEnd. In step mode
    // the offset is one line short of units * step, so step 32 at position 10 gives 304; since
    // units is at least 1 and step at least 16, this never goes below 0.
    if (p <= 0) return 0;
    const uint64_t units = static_cast<uint64_t>(std::min(p, m.rangeEnd));
    return m.stepMode ? units * m.step - 16 : 16 * units;
}

QChar HexDisplayChar(uint8_t b) {
    QChar c(static_cast<char16_t>(b));
    // Bytes without a glyph of their own (controls, blanks) show as a dot.
    if (b == 0x20 || !c.isPrint()) return QLatin1Char('.');
    return c;
}

void HexViewModel::setData(PeFile* pe, Pos start, uint64_t size, std::optional<Pos> top) {
    m_pe = pe;
    // The range comes from header fields; never let it reach past the buffer.
    const uint64_t bufferSize = pe && pe->IsAttached() ? pe->GetSize() : 0;
    m_start = std::min<uint64_t>(start, bufferSize);
    // With no attached file the buffer size is 0 and the range is empty; a start of 0xF00 and a
    // size of 0x400 over a 0x1000 buffer keep 0x100 bytes.
    m_size = std::min<uint64_t>(size, bufferSize - m_start);
    Pos t = top.value_or(m_start);
    // A top outside the range, and any top of an empty range, falls back to the start; a kept top
    // is rounded down to its line, so start 0x10 and top 0x37 give 0x30.
    if (t < m_start || t >= dataEnd()) t = m_start;
    m_top = m_start + (t - m_start) / 16 * 16;
    // A new range drops caret, selection and anchor, whose addresses could lie outside it.
    m_caretPlaced = false;
    m_selLength = 0;
    m_anchor.reset();
}

void HexViewModel::placeCaret(HexPane pane, Nibble nibble, Pos address) {
    m_caretPlaced = true;
    m_caret = HexHit{pane, nibble, address};
}

void HexViewModel::selectRange(Pos a, Pos b) {
    // The ends may come in either order: a = 0x20 and b = 0x10 select 0x10..0x20, 0x11 bytes, with
    // hi clipped to the last byte.
    Pos lo = std::min(a, b), hi = std::max(a, b);
    // Positions past the data hit only while dragging left; keep them out.
    if (m_size == 0 || lo >= dataEnd()) {
        m_selLength = 0;
        return;
    }
    hi = std::min<Pos>(hi, dataEnd() - 1);
    m_selStart = lo;
    m_selLength = hi - lo + 1;
}

QByteArray HexViewModel::visibleBytes() const {
    if (!hasData() || m_top >= dataEnd()) return {};
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(m_rows) * 16, dataEnd() - m_top);
    // The bytes are read only when all of them lie in the buffer; otherwise the view gets nothing
    // to show.
    if (!m_pe->IsInBuffer(m_top, n)) return {};
    QByteArray bytes(static_cast<int>(n), Qt::Uninitialized);
    if (!m_pe->ReadBuffer(m_top, bytes.data(), n)) return {};
    return bytes;
}

bool HexViewModel::isVisible(Pos address) const {
    return address >= m_top && address < m_top + static_cast<uint64_t>(m_rows) * 16;
}

std::optional<HexHit> HexViewModel::hitTest(int x, int y, HitMode mode) const {
    const HexGeometry& g = m_geometry;
    const int px = x + m_hscroll;
    // Outside the band of lines there is no hit; a y on the band's bottom edge is clamped to the
    // last row.
    if (m_rows <= 0 || y < g.linesTop() || y > g.linesTop() + m_rows * g.ch) return std::nullopt;
    const int line = std::min((y - g.linesTop()) / g.ch, m_rows - 1);
    HexHit hit;
    int column = 0;
    // The character pane is tested first; it has one byte per cell, always taken as the high
    // nibble.
    if (px >= g.charPaneLeft() && px <= g.charPaneLeft() + g.charPaneWidth()) {
        column = std::min((px - g.charPaneLeft()) / g.cw, 15);
        hit.pane = HexPane::Char;
        hit.nibble = Nibble::High;
    } else if (px >= g.hexPaneLeft() && px <= g.hexPaneLeft() + g.hexPaneWidth()) {
        // At cw 8 a pair is 24 pixels: rel 50 is byte 2's high digit and rel 58 its low digit
        // (past one cell). Rel 66 is the gap, which misses on a click, while DragRight shifts by
        // one cell so it hits byte 3.
        const int rel = px - g.hexPaneLeft();
        const int pitch = 3 * g.cw;
        switch (mode) {
        case HitMode::Click:
            column = std::min(rel / pitch, 15);
            // Only the two digits count; the gap after them hits nothing.
            if (rel - column * pitch >= 2 * g.cw && rel != g.hexPaneWidth()) return std::nullopt;
            break;
        case HitMode::DragRight:
            column = std::min((rel + g.cw) / pitch, 15);
            break;
        case HitMode::DragLeft:
            column = std::min(rel / pitch, 15);
            break;
        }
        hit.pane = HexPane::Hex;
        hit.nibble = rel - column * pitch > g.cw ? Nibble::Low : Nibble::High;
    } else {
        return std::nullopt;
    }
    hit.address = m_top + 16 * static_cast<uint64_t>(line) + static_cast<uint64_t>(column);
    // Only DragLeft keeps addresses past the data; selectRange then clips them.
    if (mode != HitMode::DragLeft && hit.address >= dataEnd()) return std::nullopt;
    return hit;
}

bool HexViewModel::mousePress(int x, int y) {
    m_lastX = x;
    m_lastY = y;
    // The anchor is the click hit, or none when the press missed the bytes; a press alone asks for
    // no repaint.
    m_anchor = hitTest(x, y, HitMode::Click);
    return false;
}

bool HexViewModel::mouseMove(int x, int y) {
    // The direction comes from the last pointer position: right or down picks DragRight, anything
    // else DragLeft.
    const HitMode mode = (x > m_lastX || y > m_lastY) ? HitMode::DragRight : HitMode::DragLeft;
    m_lastX = x;
    m_lastY = y;
    const auto hit = hitTest(x, y, mode);
    // A drag off the bytes drops both caret and selection.
    if (!hit) {
        m_caretPlaced = false;
        m_selLength = 0;
        return true;
    }
    if (m_anchor && *hit == *m_anchor) {
        // Back on the byte where the drag began: a caret, not a stale selection.
        placeCaret(hit->pane, hit->nibble, hit->address);
        m_selLength = 0;
        return true;
    }
    // Without an anchor, because the press missed the bytes, moves over the bytes change nothing.
    if (!m_anchor) return false;
    selectRange(m_anchor->address, hit->address);
    return true;
}

bool HexViewModel::mouseRelease(int x, int y) {
    if (const auto click = hitTest(x, y, HitMode::Click)) {
        // A release on bytes other than the anchor keeps what the drag selected.
        if (!m_anchor || *click != *m_anchor) return false;
        placeCaret(click->pane, click->nibble, click->address);
        m_selLength = 0;
        return true;
    }
    // A release in a gap that only the drag modes count leaves the state as it is; a release fully
    // off the bytes clears caret and selection.
    if (hitTest(x, y, HitMode::DragRight) || hitTest(x, y, HitMode::DragLeft)) return false;
    m_caretPlaced = false;
    m_selLength = 0;
    return true;
}

namespace {
// Where the caret stands, as the key that keeps a run of typing one step:
// typing joins the step before only from where that typing left the caret.
uint64_t TypingKey(const HexHit& caret) {
    // Distinct carets give distinct keys, and the + 1 keeps every key above 0; address 0x10 in the
    // hex pane on the low nibble gives 68.
    return (caret.address * 2 + (caret.pane == HexPane::Hex ? 1 : 0)) * 2 +
           (caret.nibble == Nibble::Low ? 1 : 0) + 1;
}
} // namespace

bool HexViewModel::typeChar(char16_t c) {
    // Typing needs a lone caret inside the range; a selection blocks it.
    if (!m_caretPlaced || hasSelection() || !hasData()) return false;
    const Pos at = m_caret.address;
    if (at < m_start || at >= dataEnd()) return false;
    const bool last = at + 1 >= dataEnd();
    EditStep step(*m_pe, "Typing", TypingKey(m_caret));
    if (m_caret.pane == HexPane::Hex) {
        const int digit = HexDigit(c);
        if (digit < 0) return false;
        uint8_t b;
        if (!m_pe->ReadU8(at, b)) return false;
        // The digit replaces one nibble of the byte read: 0x3C with the high nibble and 'a'
        // becomes 0xAC.
        b = m_caret.nibble == Nibble::High ? static_cast<uint8_t>(digit << 4 | (b & 0x0F))
                                           : static_cast<uint8_t>((b & 0xF0) | digit);
        if (!m_pe->WriteBuffer(at, &b, 1)) return false;
        // High moves to low in the same byte, and low moves to the next byte's high digit; on the
        // last byte the caret stays on its low digit.
        if (m_caret.nibble == Nibble::High)
            m_caret.nibble = Nibble::Low;
        else if (!last)
            m_caret = HexHit{HexPane::Hex, Nibble::High, at + 1};
        step.setNextMergeKey(TypingKey(m_caret));
        return true;
    }
    // The character pane writes the low 8 bits of the code unit, then steps to the next byte
    // unless this is the last one.
    const uint8_t b = static_cast<uint8_t>(c & 0xFF);
    if (!m_pe->WriteBuffer(at, &b, 1)) return false;
    if (!last) m_caret.address = at + 1;
    step.setNextMergeKey(TypingKey(m_caret));
    return true;
}

QString HexViewModel::statusText() const {
    // A selection wins over the caret; both offsets are shown relative to the range start.
    if (hasSelection()) return QStringLiteral("Sel Start: ") + Hex8(m_selStart - m_start);
    // A caret above the top line gives no position text.
    if (m_caretPlaced && m_caret.address >= m_top)
        return QStringLiteral("Pos: ") + Hex8(m_caret.address - m_start);
    return {};
}

QString HexViewModel::statusSizeText() const {
    return hasSelection() ? QStringLiteral("Size: ") + Hex8(m_selLength) : QString();
}

} // namespace vorlith
