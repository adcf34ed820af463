// The hex editor page: the hex view over a range of the image plus
// scrolling, arrow keys, the wheel, copy and write of raw bytes, go to
// offset and the find panel. Offsets shown and typed count from the start of
// the range (the whole image, or one metadata stream).
#pragma once

#include "engine/Search.h"
#include "kit/Page.h"
#include "tools/HexView.h"

namespace vorlith {

enum class ArrowKey { Left, Right, Up, Down };

class HexEditorPage : public Page {
    Q_OBJECT
  public:
    HexEditorPage(PeFile& pe, Pos start, uint64_t size, QObject* parent = nullptr);
    // The bytes are shown by the hex view, not as grids.
    QList<QAbstractItemModel*> grids() override { return {}; }
    // For printing: the range shown (file offset of its start, its size);
    // the bytes themselves are left to "find" and a hex dump tool.
    void dumpTo(DumpSink& sink) override;

    HexViewModel& view() { return m_view; }
    const HexViewModel& view() const { return m_view; }

    // Sets the range and the first line shown (none: the range's start).
    void setData(PeFile& pe, Pos start, uint64_t size, std::optional<Pos> top = std::nullopt);

    const ScrollMapping& scrollMapping() const { return m_scroll; }
    int scrollPosition() const;

    // Each returns true when the top line moved.
    bool lineUp();
    bool lineDown();
    bool thumbTrack(int position);
    bool wheel(int delta);
    // True when the caret moved or changed nibble.
    bool arrowKey(ArrowKey key);

    // The selected bytes; empty without a selection.
    QByteArray copySelection() const;
    // Writes `bytes` at the selection start, else at the caret, cut at the end
    // of the range. False (nothing written) without a destination or bytes.
    bool writeBytes(const QByteArray& bytes);

    // Caret to start + offset (hex pane, high nibble), selection cleared, its
    // line at the top. False, and nothing moves, past the end of the range.
    bool goToOffset(uint64_t offset);
    // The text of the "Go To Offset" dialog, read by the number-entry rule.
    bool goToEntry(const QString& text);

    // The find panel. Each sets the status text and returns true on a match.
    bool findString(const QString& text, bool matchCase, bool unicode);
    bool findHex(const QString& text);
    QString statusText() const { return m_status; }
    // True when the last find met the end of the range and went on from its
    // start to find the match.
    bool searchWrapped() const { return m_wrapped; }
    // The status of a find text that gives no pattern.
    static QString invalidValueText();
    void reset();

    // The patterns the find buttons search for; nullopt for a text that gives
    // no pattern (empty, a single hex digit) or text that cannot occur in
    // 8-bit Latin-1.
    static std::optional<SearchPattern> StringPattern(const QString& text, bool matchCase, bool unicode);
    static std::optional<SearchPattern> HexPattern(const QString& text);

    // Where the next search begins: past the caret (by one character), else
    // the selection start, else the top line.
    Pos searchStart(bool unicode) const;

  signals:
    // The caret, selection, top line or bytes changed.
    void viewChanged();

  private:
    // Searches with the pattern of `key`, prepared once for repeated finds.
    bool find(const QString& key, const SearchPattern& pattern, bool unicode);
    void setTopLine(Pos top);

    HexViewModel m_view;
    ScrollMapping m_scroll;
    QString m_status;
    QString m_searchKey;
    bool m_wrapped = false;
    std::optional<PreparedSearch> m_search;
};

// The page registry's maker.
std::unique_ptr<Page> MakeHexEditorPage(const PageSource& source);

} // namespace vorlith
