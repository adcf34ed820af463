/*
 * Drives a hex view model over one range of the image, turning toolbar, scroll bar, wheel,
 * arrow-key and find-panel input into moves of its top line, caret and selection. Caret,
 * selection, byte and find changes mostly end in a viewChanged signal. The scrolling calls instead
 * report through their return value whether the top line moved. The scroll mapping is rebuilt in
 * setData from the range size after clipping, so thumb positions match the range the view holds.
 * Finds keep one prepared search, rebuilt only when the text or its options change, and leave a
 * status text and a wrapped flag for the widget to read.
 */
#include "tools/HexEditorPage.h"

#include "engine/Journal.h"
#include "kit/LongWork.h"
#include "kit/ValueEntry.h"

#include <algorithm>
#include <vector>

namespace vorlith {

namespace {

// Longest texts the find fields take.
constexpr int kMaxStringLength = 258;
constexpr int kMaxHexLength = 260;

// Case folding of every UTF-16 code unit, for case-insensitive Unicode search.
const uint16_t* Utf16FoldTable() {
    // Built once on first use and kept for the program's life: one entry per code unit, 65536 in
    // all, so folding a unit is a single index.
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(0x10000);
        for (uint32_t u = 0; u < 0x10000; ++u)
            t[u] = QChar(static_cast<char16_t>(u)).toCaseFolded().unicode();
        return t;
    }();
    return table.data();
}

} // namespace

HexEditorPage::HexEditorPage(PeFile& pe, Pos start, uint64_t size, QObject* parent) : Page(parent) {
    setData(pe, start, size);
}

void HexEditorPage::setData(PeFile& pe, Pos start, uint64_t size, std::optional<Pos> top) {
    m_view.setData(&pe, start, size, top);
    // The mapping comes from the size the view kept after cutting the range to the buffer, not
    // from the size asked for.
    m_scroll = ComputeScrollMapping(m_view.dataSize());
}

void HexEditorPage::dumpTo(DumpSink& sink) {
    sink.grid(GridText{{QStringLiteral("Start"), QStringLiteral("Size")},
                       {Hex8(m_view.dataStart()), Hex8(m_view.dataSize())}});
}

int HexEditorPage::scrollPosition() const {
    // The position counts from the range start; a top 0x200 bytes past it is position 0x20 while
    // each unit is one line.
    return ScrollPositionOf(m_scroll, m_view.top() - m_view.dataStart());
}

void HexEditorPage::setTopLine(Pos top) {
    m_view.setTop(top);
}

bool HexEditorPage::lineUp() {
    // The top stays on a 16-byte line boundary counted from the range start, so stepping back 16
    // from any top above the start stays in the range.
    if (m_view.top() <= m_view.dataStart()) return false;
    setTopLine(m_view.top() - 16);
    return true;
}

bool HexEditorPage::lineDown() {
    // Moves only while more than one line of bytes lies between the top and the end, so the last
    // line can reach the top but nothing past it; with a 40-byte range the top goes 0, 16, 32 and
    // stops.
    if (m_view.dataEnd() - m_view.top() <= 16) return false;
    setTopLine(m_view.top() + 16);
    return true;
}

bool HexEditorPage::thumbTrack(int position) {
    // The thumb position is turned back into a byte offset through the shared mapping; a drag that
    // lands on the current top reports no move.
    const Pos top = m_view.dataStart() + TopOffsetForThumb(m_scroll, position);
    if (top == m_view.top()) return false;
    setTopLine(top);
    return true;
}

bool HexEditorPage::wheel(int delta) {
    // Negative deltas scroll down by up to three lines, fewer near the end: with 40 bytes left
    // from the top the step is 32, leaving the last 8 bytes on the top line, and with 16 or fewer
    // left nothing moves; other deltas go up one line as lineUp does.
    if (delta < 0) {
        const uint64_t left = m_view.dataEnd() > m_view.top() ? m_view.dataEnd() - m_view.top() : 0;
        const uint64_t step = left >= 49 ? 48 : left >= 33 ? 32 : left >= 17 ? 16 : 0;
        if (step == 0) return false;
        setTopLine(m_view.top() + step);
        return true;
    }
    return lineUp();
}

bool HexEditorPage::arrowKey(ArrowKey key) {
    HexViewModel& v = m_view;
    // Arrow keys act on a lone caret only; with a selection, or with no caret, they do nothing and
    // report no move.
    if (!v.caretPlaced() || v.hasSelection()) return false;
    const Pos old = v.caret();
    HexPane pane = v.caretPane();
    Nibble nibble = v.caretNibble();
    Pos at = old;
    switch (key) {
    case ArrowKey::Left:
        // In the hex pane Left first goes from the low to the high digit of the same byte, then to
        // the previous byte's low digit; Right mirrors this, so each digit is one step.
        if (pane == HexPane::Hex && nibble == Nibble::Low) {
            nibble = Nibble::High;
        } else {
            if (at <= v.dataStart()) return false;
            --at;
            nibble = Nibble::Low;
        }
        break;
    case ArrowKey::Right:
        if (pane == HexPane::Hex && nibble == Nibble::High) {
            nibble = Nibble::Low;
        } else {
            if (at + 1 >= v.dataEnd()) return false;
            ++at;
            nibble = Nibble::High;
        }
        break;
    case ArrowKey::Up:
        // Up and Down move a whole line and refuse a move that would leave the range rather than
        // clamping it.
        if (at < v.dataStart() + 16) return false;
        at -= 16;
        break;
    case ArrowKey::Down:
        if (at + 16 >= v.dataEnd()) return false;
        at += 16;
        break;
    }
    v.placeCaret(pane, nibble, at);
    // When the caret leaves the visible lines, a move of one line scrolls by one line; any farther
    // jump puts the caret's line at the top, aligned to 16 bytes from the range start.
    if (at != old && !v.isVisible(at)) {
        const Pos viewEnd = v.top() + 16 * static_cast<uint64_t>(v.rows());
        if (at < v.top() && v.top() - at <= 16)
            setTopLine(v.top() - 16);
        else if (at >= viewEnd && at < viewEnd + 16)
            setTopLine(v.top() + 16);
        else
            setTopLine(v.dataStart() + (at - v.dataStart()) / 16 * 16);
    }
    emit viewChanged();
    return true;
}

QByteArray HexEditorPage::copySelection() const {
    const HexViewModel& v = m_view;
    // Empty without a selection or a file; a failed read also gives empty, and otherwise the bytes
    // go straight from the image into the array.
    if (!v.hasSelection() || !v.peFile()) return {};
    QByteArray bytes(static_cast<qsizetype>(v.selectionLength()), Qt::Uninitialized);
    if (!v.peFile()->ReadBuffer(v.selectionStart(), bytes.data(), v.selectionLength())) return {};
    return bytes;
}

bool HexEditorPage::writeBytes(const QByteArray& bytes) {
    HexViewModel& v = m_view;
    if (bytes.isEmpty() || !v.peFile()) return false;
    Pos at;
    // A selection wins over the caret as the place to write.
    if (v.hasSelection())
        at = v.selectionStart();
    else if (v.caretPlaced())
        at = v.caret();
    else
        return false;
    if (at < v.dataStart() || at >= v.dataEnd()) return false;
    // Bytes past the range end are dropped: 10 bytes written 3 bytes before the end put only the
    // first 3.
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(bytes.size()), v.dataEnd() - at);
    const EditStep step(*v.peFile(), "Write");
    if (!v.peFile()->WriteBuffer(at, bytes.constData(), n)) return false;
    emit viewChanged();
    return true;
}

bool HexEditorPage::goToOffset(uint64_t offset) {
    HexViewModel& v = m_view;
    // Offsets count from the range start; one equal to or past the size is refused before anything
    // moves.
    if (offset >= v.dataSize()) return false;
    const Pos at = v.dataStart() + offset;
    v.placeCaret(HexPane::Hex, Nibble::High, at);
    v.clearSelection();
    // The caret's line goes to the top: offset 0x25 puts the top at start + 0x20 and the caret on
    // that line's sixth byte.
    setTopLine(v.dataStart() + offset / 16 * 16);
    emit viewChanged();
    return true;
}

bool HexEditorPage::goToEntry(const QString& text) {
    return goToOffset(ParseNumberEntry(text));
}

Pos HexEditorPage::searchStart(bool unicode) const {
    const HexViewModel& v = m_view;
    // A Unicode search matches only at an even distance from its start, so
    // "find again" steps one whole character past the last match.
    if (v.caretPlaced()) return v.caret() + (unicode ? 2 : 1);
    // Reached only without a caret. After a find, goToOffset leaves a caret on the match and no
    // selection, so repeated finds keep moving forward.
    if (v.hasSelection()) return v.selectionStart();
    return v.top();
}

std::optional<SearchPattern> HexEditorPage::StringPattern(const QString& input, bool matchCase,
                                                          bool unicode) {
    if (input.isEmpty()) return std::nullopt;
    // The text is cut to kMaxStringLength UTF-16 units before it becomes a pattern.
    const QString text = input.left(kMaxStringLength);
    SearchPattern p;
    if (unicode) {
        p.utf16 = true;
        p.units.assign(text.utf16(), text.utf16() + text.size());
        // A case-insensitive search gets the fold table; Match Case passes none.
        p.fold16 = matchCase ? nullptr : Utf16FoldTable();
        return p;
    }
    // 8-bit text is Latin-1: a character outside it cannot occur.
    for (QChar c : text)
        if (c.unicode() > 0xFF) return std::nullopt;
    // Every character was checked above, so the Latin-1 conversion loses nothing.
    const QByteArray bytes = text.toLatin1();
    p.bytes.assign(bytes.begin(), bytes.end());
    p.fold8 = matchCase ? nullptr : Latin1FoldTable();
    return p;
}

std::optional<SearchPattern> HexEditorPage::HexPattern(const QString& input) {
    // Pairs of hexadecimal digits, with blanks between pairs as separators;
    // an odd last digit is dropped. Any other character, or a blank inside a
    // pair, gives no pattern, and so does a text without a whole pair.
    SearchPattern p;
    int high = -1; // the first digit of a pair begun
    // For example "4D 5A" and "4D5A" both give 4D 5A, "4D5A9" gives 4D 5A, and "4 D" and "5" give
    // no pattern.
    for (const QChar c : input) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (high >= 0) return std::nullopt;
            continue;
        }
        const char16_t u = c.unicode();
        const int digit = u >= '0' && u <= '9'   ? u - '0'
                          : u >= 'a' && u <= 'f' ? u - 'a' + 10
                          : u >= 'A' && u <= 'F' ? u - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        if (high < 0) {
            high = digit;
            continue;
        }
        // At most kMaxHexLength / 2 = 130 bytes are kept; later pairs are still checked for valid
        // digits but dropped.
        if (p.bytes.size() < kMaxHexLength / 2) p.bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
        high = -1;
    }
    if (p.bytes.empty()) return std::nullopt;
    return p;
}

QString HexEditorPage::invalidValueText() {
    return QStringLiteral("Error: Invalid value");
}

bool HexEditorPage::find(const QString& key, const SearchPattern& pattern, bool unicode) {
    // The prepared search is reused only when the key matches; the key carries the mode as well as
    // the text, so the same text with other options prepares again.
    if (!m_search || key != m_searchKey) {
        m_search.emplace(pattern);
        m_searchKey = key;
    }
    m_wrapped = false;
    const Pos start = searchStart(unicode);
    // Pattern length in bytes: two per UTF-16 unit.
    const uint64_t length = pattern.utf16 ? 2 * pattern.units.size() : pattern.bytes.size();
    std::optional<Pos> hit;
    RunLongWork(QStringLiteral("Searching..."), [&] {
        const PeFile& pe = *m_view.peFile();
        hit = FindPattern(pe, start, m_view.dataEnd(), *m_search);
        // Past the end the search goes on from the start of the range, up to
        // the matches that begin before where it started.
        if (!hit && start > m_view.dataStart()) {
            // The second pass ends at start + length - 1, clipped to the range end: from start
            // 0x100 with a 4-byte pattern it ends at 0x103.
            hit = FindPattern(pe, m_view.dataStart(), std::min<Pos>(m_view.dataEnd(), start + length - 1),
                              *m_search);
            // The wrapped flag is set only when the second pass matched.
            m_wrapped = hit.has_value();
        }
    });
    if (!hit) {
        emit viewChanged();
        return false;
    }
    // The hit becomes an offset from the range start, so goToOffset puts the caret on the match
    // and brings its line to the top.
    return goToOffset(*hit - m_view.dataStart());
}

bool HexEditorPage::findString(const QString& text, bool matchCase, bool unicode) {
    m_wrapped = false;
    if (text.isEmpty()) {
        // An empty text is reported as an invalid value, not as not found.
        m_status = invalidValueText();
        emit viewChanged();
        return false;
    }
    // The not-found status is set before searching, so each failing path below leaves it; only a
    // match replaces it.
    m_status = QStringLiteral("Status: String not found");
    const auto pattern = StringPattern(text, matchCase, unicode);
    if (!pattern || !m_view.hasData()) {
        emit viewChanged();
        return false;
    }
    // Gives a key such as "s01:abc" for Match Case off and Unicode on.
    const QString key = QStringLiteral("s%1%2:").arg(int(matchCase)).arg(int(unicode)) + text;
    if (!find(key, *pattern, unicode)) return false;
    m_status = QStringLiteral("Status: String found");
    emit viewChanged();
    return true;
}

bool HexEditorPage::findHex(const QString& text) {
    m_wrapped = false;
    const auto pattern = HexPattern(text);
    if (!pattern) {
        m_status = invalidValueText();
        emit viewChanged();
        return false;
    }
    m_status = QStringLiteral("Status: Bytes not found");
    // Hex keys are "h:" plus the raw text, so "4D5A" and "4D 5A" prepare separately even though
    // their patterns are the same.
    if (!m_view.hasData() || !find(QStringLiteral("h:") + text, *pattern, false)) return false;
    m_status = QStringLiteral("Status: Bytes found");
    emit viewChanged();
    return true;
}

void HexEditorPage::reset() {
    // Returns to the state of a fresh range: no status, top at the start, no caret or selection;
    // the prepared search is kept.
    m_status.clear();
    setTopLine(m_view.dataStart());
    m_view.removeCaret();
    m_view.clearSelection();
    emit viewChanged();
}

std::unique_ptr<Page> MakeHexEditorPage(const PageSource& source) {
    // The whole image: from file offset 0 for its full size.
    return std::make_unique<HexEditorPage>(source.pe, 0, source.pe.GetSize());
}

} // namespace vorlith
