/*
 * Reads and writes the binary layouts found inside resources: version information, string tables,
 * menus, accelerator tables, message tables, dialog templates, icon and cursor groups, and .ico
 * files. It also converts text between UTF-8 and UTF-16 and turns flag and key values into display
 * text. Each decoder reads through a bounds-checked Reader held to a range and returns a failed
 * status naming the first thing that does not fit. Each encoder appends little-endian values to a
 * Writer's byte vector. Version blocks decode recursively into a tree whose lengths EncodeBlock
 * works out again on writing, so edits to keys or values need not fix any length.
 */
#include "engine/ResourceFormats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vorlith {

namespace {

// Reads inside [start, end) of a block and nowhere else. Alignment is counted
// from the start of the block, as the formats count it.
class Reader {
  public:
    // The range covers the whole of `data`, and positions and alignment count from its first byte.
    explicit Reader(ByteView data) : m_data(data), m_end(data.size()) {}
    // A range inside `data`. `pos` and `end` are absolute offsets into `data`, so align() still
    // counts from the start of `data`, not from `pos`.
    Reader(ByteView data, size_t pos, size_t end) : m_data(data), m_pos(pos), m_end(end) {}

    size_t pos() const { return m_pos; }
    size_t end() const { return m_end; }
    // Gives 0 rather than wrapping when the position lies at or past the end.
    size_t left() const { return m_end > m_pos ? m_end - m_pos : 0; }

    // Like every read here, it fails without moving the position when the range is too short, so
    // callers can test and stop.
    bool skip(size_t n) {
        if (n > left()) return false;
        m_pos += n;
        return true;
    }
    bool bytes(Bytes& out, size_t n) {
        if (n > left()) return false;
        out.assign(m_data.begin() + ptrdiff_t(m_pos), m_data.begin() + ptrdiff_t(m_pos + n));
        m_pos += n;
        return true;
    }
    // Each fixed-size read checks its bytes against the range first, then decodes little-endian
    // and advances.
    bool u8(uint8_t& v) {
        if (left() < 1) return false;
        v = m_data[m_pos++];
        return true;
    }
    bool u16(uint16_t& v) {
        if (left() < 2) return false;
        v = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
        m_pos += 2;
        return true;
    }
    bool i16(int16_t& v) {
        uint16_t u = 0;
        if (!u16(u)) return false;
        v = int16_t(u);
        return true;
    }
    bool u32(uint32_t& v) {
        if (left() < 4) return false;
        v = uint32_t(m_data[m_pos]) | uint32_t(m_data[m_pos + 1]) << 8 | uint32_t(m_data[m_pos + 2]) << 16 |
            uint32_t(m_data[m_pos + 3]) << 24;
        m_pos += 4;
        return true;
    }
    // Skips to the next multiple of `a` from the block's start; at the end of
    // the range that is where it stops.
    void align(size_t a) { m_pos = std::min(m_end, (m_pos + a - 1) / a * a); }
    // A zero-terminated UTF-16 string; false when the terminator is missing.
    bool sz(std::u16string& out) {
        // On a missing terminator `out` keeps the units read so far and the position stays at the
        // end of the range.
        out.clear();
        for (;;) {
            uint16_t u = 0;
            if (!u16(u)) return false;
            if (u == 0) return true;
            out.push_back(char16_t(u));
        }
    }
    // 0x0000 for none, 0xFFFF and an ordinal, or a string.
    bool nameOrOrdinal(NameOrOrdinal& out) {
        // Peeks at the first unit without consuming it unless it is 0xFFFF. A string therefore
        // starts with that unit, and a first unit of 0x0000 reads as an empty string, which is the
        // "none" case with isOrdinal false.
        out = NameOrOrdinal{};
        uint16_t first = 0;
        if (left() < 2) return false;
        first = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
        if (first == 0xFFFF) {
            m_pos += 2;
            out.isOrdinal = true;
            return u16(out.ordinal);
        }
        return sz(out.name);
    }

  private:
    ByteView m_data;
    size_t m_pos = 0;
    size_t m_end = 0;
};

// Appends little-endian values to `out`. align() pads with zeros counted from the start of `out`,
// and set16 patches a 16-bit value already written, as EncodeBlock does for lengths.
class Writer {
  public:
    Bytes out;
    // Takes a 32-bit value and keeps only its low byte, so 256 is written as 0.
    void u8(uint32_t v) { out.push_back(uint8_t(v)); }
    void u16(uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    void sz(const std::u16string& s) {
        for (char16_t c : s)
            u16(c);
        u16(0);
    }
    void nameOrOrdinal(const NameOrOrdinal& n) {
        if (n.isOrdinal) {
            u16(0xFFFF);
            u16(n.ordinal);
        } else {
            sz(n.name);
        }
    }
    void align(size_t a) {
        while (out.size() % a != 0)
            out.push_back(0);
    }
    void put(const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
    // Overwrites two bytes already in `out`, so `at + 1` must be below out.size().
    void set16(size_t at, uint32_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    }
};

// Wraps the text as a failed status and adds nothing to it.
Status Damaged(const std::string& what) {
    return Status::Failed(what);
}

// Widens each byte as it is into one UTF-16 unit, so only ASCII text comes through unchanged.
std::u16string Ascii(const char* s) {
    std::u16string out;
    for (; *s; ++s)
        out.push_back(char16_t(uint8_t(*s)));
    return out;
}

} // namespace

// --- texts ---------------------------------------------------------------------------

std::u16string Utf16FromUtf8(const std::string& text) {
    // Decodes one sequence per step. A bad lead byte, a missing or wrong continuation byte, or a
    // sequence cut short by the end gives U+FFFD and moves on by a single byte, so decoding picks
    // up again at the next byte. For example "\xC3\xA9" gives cp = 0x03 << 6 | 0x29 = 0xE9.
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        uint32_t cp = 0xFFFD;
        size_t more = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            more = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            more = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            more = 3;
        }
        // A continuation byte in lead position, or a lead of 0xF8 or above, leaves `more` at 0 and
        // is refused here.
        bool ok = b < 0x80 || more > 0;
        for (size_t k = 1; ok && k <= more; ++k) {
            if (i + k >= text.size() || (uint8_t(text[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = cp << 6 | (uint8_t(text[i + k]) & 0x3F);
        }
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += more + 1;
        // Code points past the BMP become a surrogate pair. U+1F600 gives 0xF600 after the
        // subtraction, then 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            // Four-byte leads 0xF4 to 0xF7 can decode past 0x10FFFF, and those become U+FFFD.
            out.push_back(cp > 0x10FFFF ? u'\uFFFD' : char16_t(cp));
        }
    }
    return out;
}

// Joins a high surrogate with the low one after it, so D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600. A surrogate without its partner is written as U+FFFD (EF BF BD), so the output
// is always well-formed UTF-8.
std::string Utf8FromUtf16(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD; // a lone surrogate
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | cp >> 6));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | cp >> 12));
            out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | cp >> 18));
            out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// --- version information -------------------------------------------------------

namespace {

// The three 16-bit fields every version block starts with: length, value length and type.
constexpr uint32_t kBlockHeaderSize = 6;
// Blocks below the root; real ones have three levels (string file info,
// table, string).
constexpr int kMaxVersionDepth = 8;

// Tells trailing padding, which is all zero, from a child block that is damaged.
bool AllZero(ByteView data, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (data[i] != 0) return false;
    return true;
}

// The block at `at`, ending no later than `limit`; `leaf` blocks (the strings
// of a table) take everything up to their end as their value.
Status DecodeBlock(ByteView data, size_t at, size_t limit, int depth, bool underStrings, VersionBlock& out,
                   size_t& end) {
    // The header alone is read inside [at, limit), so a header that crosses the parent's end is
    // refused before its length is trusted.
    Reader r(data, at, limit);
    uint16_t length = 0, valueLength = 0, type = 0;
    if (!r.u16(length) || !r.u16(valueLength) || !r.u16(type))
        return Damaged("a version block's header runs past its parent");
    // A length below the header size would never advance the parent's loop, and one past `limit`
    // would escape the parent. Either is refused.
    if (length < kBlockHeaderSize || length > limit - at)
        return Damaged("a version block's length does not fit its parent");
    end = at + length;
    // Key, value and children are read only inside this block's own length, which ends at `end`.
    Reader b(data, r.pos(), end);
    if (!b.sz(out.key)) return Damaged("a version block's key has no terminator");
    out.type = type;
    out.valueLength = valueLength;
    b.align(4);
    // Strings of a table (depth 3) hold their value up to their end, whatever
    // their value length says (writers disagree on counting it in bytes or
    // characters).
    const bool leaf = underStrings && depth == 3;
    // Type 1 blocks count their value in UTF-16 units and type 0 in bytes. The count is clamped to
    // what is left rather than refused, so a root of type 0 with value length 52 takes 52 bytes. A
    // leaf takes whatever lies between its aligned key and its end, terminator and padding
    // included.
    const size_t valueBytes =
        leaf ? b.left() : std::min<size_t>(type == 1 ? 2u * valueLength : valueLength, b.left());
    if (!b.bytes(out.value, valueBytes)) return Damaged("a version block's value runs past its end");
    if (leaf) return Status::Ok();
    // Bounds the recursion. Root is depth 0, StringFileInfo 1, a table 2 and a string 3.
    if (depth >= kMaxVersionDepth) return Damaged("the version blocks nest too deep");
    // Only the top-level StringFileInfo marks its subtree, so depth-3 blocks under VarFileInfo are
    // still parsed as ordinary blocks with children.
    const bool strings = depth == 1 && out.key == u"StringFileInfo";
    for (b.align(4); b.left() > 0; b.align(4)) {
        // Fewer bytes than a header that are all zero are padding and end the children. Nonzero
        // ones go on to DecodeBlock, which refuses them.
        if (b.left() < kBlockHeaderSize && AllZero(data, b.pos(), end)) break;
        uint16_t childLength = 0;
        // Reads the child's length without moving `b`, so that a zero length followed only by
        // zeros can be taken as padding.
        Reader peek(data, b.pos(), end);
        peek.u16(childLength);
        if (childLength == 0 && AllZero(data, b.pos(), end)) break; // padding
        VersionBlock child;
        size_t childEnd = 0;
        if (Status st = DecodeBlock(data, b.pos(), end, depth + 1, underStrings || strings, child, childEnd);
            !st)
            return st;
        out.children.push_back(std::move(child));
        // Resumes at the child's end. The loop then aligns to 4 before the next child, matching
        // EncodeBlock's align before each block.
        b = Reader(data, childEnd, end);
    }
    return Status::Ok();
}

// Aligns before the block so every block, children included, starts on a 4-byte boundary. The
// length is written as 0 and patched once the children are in. It covers header through last
// child, not padding after it, since that padding is added by the next block's align.
void EncodeBlock(const VersionBlock& block, Writer& w) {
    w.align(4);
    const size_t start = w.out.size();
    w.u16(0);
    // The value length is written as stored, not worked out from `value`. setText, setFixed and
    // addTranslation keep the two in step.
    w.u16(block.valueLength);
    w.u16(block.type);
    w.sz(block.key);
    w.align(4);
    w.put(block.value);
    for (const VersionBlock& child : block.children)
        EncodeBlock(child, w);
    // Capped at 0xFFFF, the largest the 16-bit length field holds.
    w.set16(start, uint32_t(std::min<size_t>(w.out.size() - start, 0xFFFF)));
}

// Returns the first child whose key matches exactly, UTF-16 unit for unit, or null.
VersionBlock* FindChild(VersionBlock& block, const char16_t* key) {
    for (VersionBlock& c : block.children)
        if (c.key == key) return &c;
    return nullptr;
}

const VersionBlock* FindChild(const VersionBlock& block, const char16_t* key) {
    for (const VersionBlock& c : block.children)
        if (c.key == key) return &c;
    return nullptr;
}

// Gives -1 for anything that is not a hex digit; both cases are accepted.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

} // namespace

// Reads little-endian units up to the first zero or the end of the value. A trailing odd byte is
// ignored.
std::u16string VersionBlock::text() const {
    std::u16string s;
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
        const char16_t u = char16_t(value[i] | value[i + 1] << 8);
        if (u == 0) break;
        s.push_back(u);
    }
    return s;
}

// Writes the units and a terminator and marks the block as text. valueLength counts units with the
// terminator, so "1.0" gives 4 units and 8 bytes, which is the count DecodeBlock doubles for type
// 1.
void VersionBlock::setText(const std::u16string& t) {
    type = 1;
    value.clear();
    for (char16_t c : t) {
        value.push_back(uint8_t(c));
        value.push_back(uint8_t(c >> 8));
    }
    value.push_back(0);
    value.push_back(0);
    valueLength = uint16_t(std::min<size_t>(t.size() + 1, 0xFFFF));
}

// Reads 13 little-endian dwords from the root's value. It fails when the value is too short or the
// first dword is not the fixed part's signature, so a value without the fixed part is never taken
// for one.
bool VersionInfo::fixed(VersionFixedInfo& out) const {
    if (root.value.size() < kVersionFixedInfoSize) return false;
    uint32_t v[13];
    for (int i = 0; i < 13; ++i)
        v[i] = uint32_t(root.value[4 * i]) | uint32_t(root.value[4 * i + 1]) << 8 |
               uint32_t(root.value[4 * i + 2]) << 16 | uint32_t(root.value[4 * i + 3]) << 24;
    if (v[0] != 0xFEEF04BD) return false;
    out = VersionFixedInfo{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]};
    return true;
}

// The root becomes type 0 with its value length in bytes, as DecodeBlock reads type 0 values.
void VersionInfo::setFixed(const VersionFixedInfo& f) {
    Writer w;
    for (uint32_t v : {f.signature, f.structVersion, f.fileVersionMS, f.fileVersionLS, f.productVersionMS,
                       f.productVersionLS, f.fileFlagsMask, f.fileFlags, f.fileOS, f.fileType, f.fileSubtype,
                       f.fileDateMS, f.fileDateLS})
        w.u32(v);
    // Bytes past the fixed part (a longer value than usual) are kept.
    if (root.value.size() > kVersionFixedInfoSize)
        w.out.insert(w.out.end(), root.value.begin() + kVersionFixedInfoSize, root.value.end());
    root.value = std::move(w.out);
    root.type = 0;
    root.valueLength = uint16_t(root.value.size());
}

VersionBlock* VersionInfo::stringFileInfo() {
    return FindChild(root, u"StringFileInfo");
}

const VersionBlock* VersionInfo::stringFileInfo() const {
    return FindChild(root, u"StringFileInfo");
}

const VersionBlock* VersionInfo::varFileInfo() const {
    return FindChild(root, u"VarFileInfo");
}

// Each whole 4 bytes of every Translation child gives one entry: language in the low half, code
// page in the high half. A tail shorter than 4 bytes is ignored.
std::vector<uint32_t> VersionInfo::translations() const {
    std::vector<uint32_t> out;
    const VersionBlock* var = varFileInfo();
    if (!var) return out;
    for (const VersionBlock& v : var->children) {
        if (v.key != u"Translation") continue;
        for (size_t i = 0; i + 3 < v.value.size(); i += 4)
            out.push_back(uint32_t(v.value[i]) | uint32_t(v.value[i + 1]) << 8 |
                          uint32_t(v.value[i + 2]) << 16 | uint32_t(v.value[i + 3]) << 24);
    }
    return out;
}

// Adds the pair only when absent, making VarFileInfo and Translation as needed. Language 0x0409
// with code page 1200 (0x04B0) packs to 0x04B00409 and is appended as the bytes 09 04 B0 04.
void VersionInfo::addTranslation(uint16_t language, uint16_t codePage) {
    const uint32_t wanted = uint32_t(codePage) << 16 | language;
    for (uint32_t t : translations())
        if (t == wanted) return;
    VersionBlock* var = FindChild(root, u"VarFileInfo");
    if (!var) {
        VersionBlock block;
        block.key = u"VarFileInfo";
        block.type = 1;
        root.children.push_back(std::move(block));
        var = &root.children.back();
    }
    VersionBlock* translation = FindChild(*var, u"Translation");
    if (!translation) {
        VersionBlock block;
        block.key = u"Translation";
        block.type = 0;
        var->children.push_back(std::move(block));
        translation = &var->children.back();
    }
    for (int i = 0; i < 4; ++i)
        translation->value.push_back(uint8_t(wanted >> (8 * i)));
    translation->valueLength = uint16_t(translation->value.size());
}

// Takes exactly 8 hex digits, either case: the first four are the language and the last four the
// code page. "040904B0" gives language 0x0409 and code page 0x04B0, that is 1200.
bool ParseVersionTableKey(const std::u16string& key, uint16_t& language, uint16_t& codePage) {
    if (key.size() != 8) return false;
    uint32_t v = 0;
    for (char16_t c : key) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    language = uint16_t(v >> 16);
    codePage = uint16_t(v);
    return true;
}

// The inverse of ParseVersionTableKey, in capitals: language 0x0409 with code page 1200 gives
// "040904B0".
std::u16string VersionTableKey(uint16_t language, uint16_t codePage) {
    static const char digits[] = "0123456789ABCDEF";
    const uint32_t v = uint32_t(language) << 16 | codePage;
    std::u16string key;
    for (int shift = 28; shift >= 0; shift -= 4)
        key.push_back(char16_t(digits[(v >> shift) & 0xF]));
    return key;
}

// Resets `out` first. The root must be named VS_VERSION_INFO, and a fixed part, when the root has
// a value, must carry the signature. Bytes past the root's length are ignored.
Status DecodeVersionInfo(ByteView data, VersionInfo& out) {
    out = VersionInfo{};
    size_t end = 0;
    if (Status st = DecodeBlock(data, 0, data.size(), 0, false, out.root, end); !st)
        return Status::Failed("the version block cannot be read: " + st.message());
    if (out.root.key != u"VS_VERSION_INFO")
        return Status::Failed("the version block is not \"VS_VERSION_INFO\"");
    VersionFixedInfo fixed;
    if (!out.root.value.empty() && !out.fixed(fixed))
        return Status::Failed("the version block's fixed part has no signature");
    return Status::Ok();
}

Bytes EncodeVersionInfo(const VersionInfo& info) {
    Writer w;
    EncodeBlock(info.root, w);
    return std::move(w.out);
}

// A root with the fixed part, one empty string table keyed for `language` and code page 1200
// (UTF-16), and a matching Translation entry, so the table and the translation list agree from the
// start.
VersionInfo NewVersionInfo(const VersionFixedInfo& fixed, uint16_t language) {
    VersionInfo info;
    info.root.key = u"VS_VERSION_INFO";
    info.setFixed(fixed);
    VersionBlock strings;
    strings.key = u"StringFileInfo";
    VersionBlock table;
    table.key = VersionTableKey(language, 1200);
    strings.children.push_back(std::move(table));
    info.root.children.push_back(std::move(strings));
    info.addTranslation(language, 1200);
    return info;
}

std::string FormatVersionNumber(uint32_t ms, uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) +
           "." + std::to_string(ls & 0xFFFF);
}

// Takes one to four dot-separated decimal parts, each at most 5 digits and 65535, and fills
// missing parts with zero. "1.2" gives ms 0x00010002 and ls 0. An empty text, an empty part, a
// trailing dot, a fifth part or any other character is refused.
bool ParseVersionNumber(const std::string& text, uint32_t& ms, uint32_t& ls) {
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t count = 0, i = 0;
    while (true) {
        // Checked at the start of every part: a fifth part, or a text that ends or holds a
        // non-digit where a part should start, is refused.
        if (count == 4 || i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        uint32_t v = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + uint32_t(text[i++] - '0');
            if (++digits > 5 || v > 0xFFFF) return false;
        }
        parts[count++] = v;
        if (i == text.size()) break;
        if (text[i++] != '.') return false;
    }
    ms = parts[0] << 16 | parts[1];
    ls = parts[2] << 16 | parts[3];
    return true;
}

// --- string tables -------------------------------------------------------------

Status DecodeStringTable(ByteView data, StringBlock& out) {
    // Each of the sixteen strings is a 16-bit length in UTF-16 units followed by that many units,
    // with no terminator. Bytes after the last string are ignored.
    Reader r(data);
    for (uint32_t i = 0; i < kStringsPerBlock; ++i) {
        uint16_t length = 0;
        out[i].clear();
        if (!r.u16(length)) {
            // Compilers write all sixteen lengths; a block cut short after
            // its last string is read as ending in empty strings.
            if (r.left() == 0 && i > 0) continue;
            return Status::Failed("the string table ends inside string " + std::to_string(i));
        }
        // The whole string is checked against the bytes left, so the unit reads below cannot fail.
        if (2ull * length > r.left())
            return Status::Failed("string " + std::to_string(i) + " runs past the end of the table");
        for (uint16_t k = 0; k < length; ++k) {
            uint16_t u = 0;
            r.u16(u);
            out[i].push_back(char16_t(u));
        }
    }
    return Status::Ok();
}

// Writes each string's length, capped at 0xFFFF, and then that many units, with no padding between
// strings.
Bytes EncodeStringTable(const StringBlock& block) {
    Writer w;
    for (const std::u16string& s : block) {
        w.u16(uint32_t(std::min<size_t>(s.size(), 0xFFFF)));
        for (size_t k = 0; k < s.size() && k < 0xFFFF; ++k)
            w.u16(s[k]);
    }
    return std::move(w.out);
}

// --- menus ------------------------------------------------------------------------

Status DecodeMenu(ByteView data, Menu& out) {
    // Version 0 is a normal menu and 1 an extended one. headerOffset is kept so EncodeMenu can
    // write the same header back.
    out = Menu{};
    Reader r(data);
    uint16_t version = 0, offset = 0;
    if (!r.u16(version) || !r.u16(offset)) return Status::Failed("the menu is too short for its header");
    if (version > 1) return Status::Failed("the menu's version " + std::to_string(version) + " is unknown");
    out.extended = version == 1;
    out.headerOffset = offset;
    if (out.extended) {
        // The offset counts from the end of the offset field to the items.
        Reader h(data, 4, data.size());
        if (offset < 4 || !h.u32(out.helpId)) return Status::Failed("the menu is too short for its header");
    }
    // `r` stands at byte 4 after the two header words, so skipping `offset` lands on the first
    // item.
    if (!r.skip(offset)) return Status::Failed("the menu's items start past its end");
    // Each open popup remembers whether it was the last item of its level.
    std::vector<bool> popupWasLast;
    for (;;) {
        MenuItem item;
        item.depth = uint32_t(popupWasLast.size());
        bool last = false;
        if (out.extended) {
            r.align(4);
            if (!r.u32(item.type) || !r.u32(item.state) || !r.u32(item.id) || !r.u16(item.resInfo) ||
                !r.sz(item.text))
                return Status::Failed("a menu item runs past the end of the menu");
            // In an extended menu, bit 0x01 of resInfo marks a popup and kMenuEnd marks the last
            // item of its level.
            item.popup = item.resInfo & 0x01;
            last = item.resInfo & kMenuEnd;
            if (item.popup) {
                r.align(4);
                if (!r.u32(item.helpId))
                    return Status::Failed("a popup's help ID runs past the end of the menu");
            }
        } else {
            if (!r.u16(item.flags)) return Status::Failed("a menu item runs past the end of the menu");
            item.popup = item.flags & kMenuPopup;
            last = item.flags & kMenuEnd;
            uint16_t id = 0;
            // Normal popups carry no ID field, so the ID is read only for plain items.
            if ((!item.popup && !r.u16(id)) || !r.sz(item.text))
                return Status::Failed("a menu item runs past the end of the menu");
            item.id = id;
        }
        out.items.push_back(std::move(item));
        // A popup opens a level. Its own end flag is held back until its children end.
        if (out.items.back().popup) {
            popupWasLast.push_back(last);
            continue;
        }
        // The last item of a level closes it, and every popup above that
        // was the last of its own level.
        while (last) {
            if (popupWasLast.empty()) return Status::Ok();
            last = popupWasLast.back();
            popupWasLast.pop_back();
        }
    }
}

// Items are written back in order with their flags and resInfo as stored. `popup` decides whether
// the ID and help ID fields are written, and `depth` is not used, so end flags must already be
// right.
Bytes EncodeMenu(const Menu& menu) {
    Writer w;
    w.u16(menu.extended ? 1 : 0);
    w.u16(menu.headerOffset);
    if (menu.extended) {
        w.u32(menu.helpId);
        // Pads the extended header with zeros until the items start at 4 + headerOffset, where
        // DecodeMenu looks for them.
        while (w.out.size() < size_t(4) + menu.headerOffset)
            w.u8(0);
    } else {
        // A normal menu's offset is written as that many zero bytes after the header.
        for (uint16_t i = 0; i < menu.headerOffset; ++i)
            w.u8(0);
    }
    for (const MenuItem& item : menu.items) {
        if (menu.extended) {
            w.align(4);
            w.u32(item.type);
            w.u32(item.state);
            w.u32(item.id);
            w.u16(item.resInfo);
            w.sz(item.text);
            if (item.popup) {
                w.align(4);
                w.u32(item.helpId);
            }
        } else {
            w.u16(item.flags);
            if (!item.popup) w.u16(item.id);
            w.sz(item.text);
        }
    }
    return std::move(w.out);
}

namespace {

struct FlagName {
    uint32_t bits;
    const char* name;
};

// Names are tried in order. Each one whose bits are all set is added and its bits are cleared, so
// a later name sharing those bits is not repeated. Bits no name covers are appended in hex. In
// MenuFlagsText 0x0003 gives "GRAYED" once, 0x0002 gives "INACTIVE", and 0x1000 gives "0x1000".
std::string FlagsText(uint32_t value, std::initializer_list<FlagName> names) {
    std::string out;
    for (const FlagName& f : names)
        if (f.bits && (value & f.bits) == f.bits) {
            if (!out.empty()) out += ' ';
            out += f.name;
            value &= ~f.bits;
        }
    if (value) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s0x%X", out.empty() ? "" : " ", value);
        out += hex;
    }
    return out;
}

} // namespace

// The end and popup bits are stripped because the item list already shows them through its
// structure.
std::string MenuFlagsText(uint16_t flags) {
    return FlagsText(flags & ~(kMenuEnd | kMenuPopup), {{0x0800, "SEPARATOR"},
                                                        {0x0003, "GRAYED"},
                                                        {0x0001, "GRAYED"},
                                                        {0x0002, "INACTIVE"},
                                                        {0x0008, "CHECKED"},
                                                        {0x0020, "MENUBARBREAK"},
                                                        {0x0040, "MENUBREAK"},
                                                        {0x4000, "HELP"},
                                                        {0x0100, "OWNERDRAW"}});
}

std::string MenuTypeText(uint32_t type) {
    return FlagsText(type, {{0x0800, "MFT_SEPARATOR"},
                            {0x0200, "MFT_RADIOCHECK"},
                            {0x0020, "MFT_MENUBARBREAK"},
                            {0x0040, "MFT_MENUBREAK"},
                            {0x0100, "MFT_OWNERDRAW"},
                            {0x4000, "MFT_RIGHTJUSTIFY"},
                            {0x2000, "MFT_RIGHTORDER"},
                            {0x0004, "MFT_BITMAP"}});
}

std::string MenuStateText(uint32_t state) {
    return FlagsText(
        state,
        {{0x0003, "MFS_GRAYED"}, {0x0008, "MFS_CHECKED"}, {0x0080, "MFS_HILITE"}, {0x1000, "MFS_DEFAULT"}});
}

// --- accelerators -----------------------------------------------------------------

Status DecodeAccelerators(ByteView data, std::vector<Accelerator>& out) {
    out.clear();
    // Each entry is four 16-bit fields: flags, key, command ID and padding.
    if (data.size() < kAcceleratorSize) return Status::Failed("the accelerator table holds no entry");
    Reader r(data);
    while (r.left() >= kAcceleratorSize) {
        Accelerator a;
        r.u16(a.flags);
        r.u16(a.key);
        r.u16(a.id);
        r.u16(a.padding);
        out.push_back(a);
        // The first entry with flag 0x80 ends the table. Anything after it is ignored, and a table
        // with no such entry is refused.
        if (a.flags & 0x80) return Status::Ok();
    }
    return Status::Failed("the accelerator table has no last entry");
}

// Writes the entries as stored; the end flag is written only if the entries already carry it.
Bytes EncodeAccelerators(const std::vector<Accelerator>& table) {
    Writer w;
    for (const Accelerator& a : table) {
        w.u16(a.flags);
        w.u16(a.key);
        w.u16(a.id);
        w.u16(a.padding);
    }
    return std::move(w.out);
}

namespace {

const char* VirtualKeyName(uint16_t key) {
    switch (key) {
    case 0x08:
        return "Backspace";
    case 0x09:
        return "Tab";
    case 0x0D:
        return "Enter";
    case 0x1B:
        return "Esc";
    case 0x20:
        return "Space";
    case 0x21:
        return "PageUp";
    case 0x22:
        return "PageDown";
    case 0x23:
        return "End";
    case 0x24:
        return "Home";
    case 0x25:
        return "Left";
    case 0x26:
        return "Up";
    case 0x27:
        return "Right";
    case 0x28:
        return "Down";
    case 0x2D:
        return "Insert";
    case 0x2E:
        return "Delete";
    default:
        return nullptr;
    }
}

} // namespace

// With flag 0x01 the key is a virtual key: a named key, F1 to F24 for 0x70 to 0x87, a digit or
// capital letter as itself, or else "VK 0x..". Without it, codes 1 to 26 show as control letters
// (3 gives "^C"), printable ASCII is quoted, and the rest show in hex.
std::string AcceleratorKeyText(const Accelerator& a) {
    if (a.flags & 0x01) { // a virtual key
        if (const char* name = VirtualKeyName(a.key)) return name;
        if (a.key >= 0x70 && a.key <= 0x87) return "F" + std::to_string(a.key - 0x6F);
        if ((a.key >= '0' && a.key <= '9') || (a.key >= 'A' && a.key <= 'Z'))
            return std::string(1, char(a.key));
        char hex[16];
        std::snprintf(hex, sizeof hex, "VK 0x%02X", a.key);
        return hex;
    }
    if (a.key >= 1 && a.key <= 26) return std::string("^") + char('A' + a.key - 1);
    if (a.key >= 0x20 && a.key < 0x7F) return std::string("\"") + char(a.key) + "\"";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", a.key);
    return hex;
}

// Joins the modifiers in the fixed order Ctrl, Shift, Alt, so flags 0x0C give "Ctrl+Shift".
std::string AcceleratorModifiersText(const Accelerator& a) {
    std::string out;
    auto add = [&out](const char* s) { out += (out.empty() ? "" : "+") + std::string(s); };
    if (a.flags & 0x08) add("Ctrl");
    if (a.flags & 0x04) add("Shift");
    if (a.flags & 0x10) add("Alt");
    return out;
}

// --- message tables ---------------------------------------------------------------

Status DecodeMessageTable(ByteView data, std::vector<MessageEntry>& out) {
    out.clear();
    Reader r(data);
    uint32_t blocks = 0;
    // The table is a block count, then 12-byte block records (low ID, high ID, offset of the
    // block's entries).
    if (!r.u32(blocks)) return Status::Failed("the message table is too short for its block count");
    // Checking the count against the bytes left means the three reads of each record below cannot
    // fail.
    if (blocks > r.left() / 12) return Status::Failed("the message table's blocks run past its end");
    for (uint32_t b = 0; b < blocks; ++b) {
        uint32_t low = 0, high = 0, offset = 0;
        r.u32(low);
        r.u32(high);
        r.u32(offset);
        if (high < low)
            return Status::Failed("block " + std::to_string(b) +
                                  " of the message table ends before it starts");
        // Entry offsets count from the start of the table, not from the record.
        Reader e(data, 0, data.size());
        if (!e.skip(offset))
            return Status::Failed("block " + std::to_string(b) + " lies past the end of the message table");
        // Every entry takes four bytes at least, which bounds the IDs read.
        if (uint64_t(high) - low + 1 > e.left() / 4)
            return Status::Failed("block " + std::to_string(b) +
                                  " claims more entries than the message table holds");
        // A 64-bit ID lets the loop end even when high is 0xFFFFFFFF.
        for (uint64_t id = low; id <= high; ++id) {
            const size_t start = e.pos();
            uint16_t length = 0, flags = 0;
            // An entry's length covers its 4-byte header and its text, so it must be at least 4
            // and fit in what is left.
            if (!e.u16(length) || !e.u16(flags) || length < 4 || length - 4u > e.left())
                return Status::Failed("message " + std::to_string(id) +
                                      " runs past the end of the message table");
            MessageEntry m;
            m.id = uint32_t(id);
            m.unicode = flags & 1;
            const size_t textEnd = start + length;
            if (m.unicode) {
                // Unicode text is two bytes per unit up to the entry's end, and a trailing odd
                // byte is dropped. Other text widens each byte as it is, with no code-page
                // conversion.
                for (size_t p = e.pos(); p + 1 < textEnd; p += 2)
                    m.text.push_back(char16_t(data[p] | data[p + 1] << 8));
            } else {
                for (size_t p = e.pos(); p < textEnd; ++p)
                    m.text.push_back(char16_t(data[p]));
            }
            // Strips trailing zero units (terminator and padding) but keeps anything else, such as
            // line ends.
            while (!m.text.empty() && m.text.back() == 0)
                m.text.pop_back();
            out.push_back(std::move(m));
            // The next entry starts where this one's length says, not where its text reading
            // stopped.
            e = Reader(data, textEnd, data.size());
        }
    }
    return Status::Ok();
}

// --- dialogs ----------------------------------------------------------------------

Status DecodeDialog(ByteView data, DialogTemplate& out) {
    out = DialogTemplate{};
    Reader r(data);
    uint16_t count = 0;
    uint16_t version = 0, signature = 0;
    const auto tooShort = [] { return Status::Failed("the dialog is too short for its header"); };
    if (data.size() >= 4) {
        // A DIALOGEX starts with version 1 and 0xFFFF. Peeking leaves `r` at the start so a normal
        // dialog reads its style from byte 0; data under 4 bytes is taken as normal and then fails
        // as too short.
        Reader peek(data);
        peek.u16(version);
        peek.u16(signature);
    }
    out.extended = version == 1 && signature == 0xFFFF;
    if (out.extended) {
        // DIALOGEX orders its header as help ID, extended style, style, while a DIALOG has style
        // before extended style.
        r.skip(4);
        if (!r.u32(out.helpId) || !r.u32(out.exStyle) || !r.u32(out.style)) return tooShort();
    } else if (!r.u32(out.style) || !r.u32(out.exStyle)) {
        return tooShort();
    }
    if (!r.u16(count) || !r.i16(out.x) || !r.i16(out.y) || !r.i16(out.cx) || !r.i16(out.cy))
        return tooShort();
    if (!r.nameOrOrdinal(out.menu) || !r.nameOrOrdinal(out.windowClass) || !r.sz(out.caption))
        return Status::Failed("the dialog's menu, class or caption runs past its end");
    // DS_SHELLFONT includes DS_SETFONT.
    out.hasFont = out.style & kDsSetFont;
    if (out.hasFont) {
        if (!r.u16(out.pointSize)) return Status::Failed("the dialog's font runs past its end");
        if (out.extended && (!r.u16(out.weight) || !r.u8(out.italic) || !r.u8(out.charset)))
            return Status::Failed("the dialog's font runs past its end");
        if (!r.sz(out.typeface)) return Status::Failed("the dialog's font name runs past its end");
    }
    // Every control takes 18 bytes at least (24 in a DIALOGEX).
    if (count > data.size() / 18) return Status::Failed("the dialog claims more controls than it can hold");
    for (uint16_t i = 0; i < count; ++i) {
        DialogControl c;
        // Every control starts on a 4-byte boundary counted from the start of the template.
        r.align(4);
        const std::string which = "control " + std::to_string(i);
        bool ok = true;
        if (out.extended) {
            ok = r.u32(c.helpId) && r.u32(c.exStyle) && r.u32(c.style) && r.i16(c.x) && r.i16(c.y) &&
                 r.i16(c.cx) && r.i16(c.cy) && r.u32(c.id);
        } else {
            uint16_t id = 0;
            ok = r.u32(c.style) && r.u32(c.exStyle) && r.i16(c.x) && r.i16(c.y) && r.i16(c.cx) &&
                 r.i16(c.cy) && r.u16(id);
            c.id = id;
        }
        if (!ok) return Status::Failed(which + " runs past the end of the dialog");
        uint16_t extra = 0;
        if (!r.nameOrOrdinal(c.windowClass) || !r.nameOrOrdinal(c.text) || !r.u16(extra))
            return Status::Failed(which + "'s class or text runs past the end of the dialog");
        // A DIALOG counts the size word in its creation data; a DIALOGEX does not.
        size_t extraBytes = extra;
        // In a DIALOG a size word of 6 means 4 bytes of data follow. In a DIALOGEX a size of 4
        // means 4 bytes. Bytes after the last control are ignored.
        if (!out.extended && extra >= 2) extraBytes = extra - 2u;
        if (!r.bytes(c.creationData, extraBytes))
            return Status::Failed(which + "'s creation data runs past the end of the dialog");
        out.controls.push_back(std::move(c));
    }
    return Status::Ok();
}

// Mirrors DecodeDialog field for field. The font block is written when the style has kDsSetFont,
// not from hasFont, so the two must agree.
Bytes EncodeDialog(const DialogTemplate& d) {
    Writer w;
    if (d.extended) {
        w.u16(1);
        w.u16(0xFFFF);
        w.u32(d.helpId);
        w.u32(d.exStyle);
        w.u32(d.style);
    } else {
        w.u32(d.style);
        w.u32(d.exStyle);
    }
    // The control count comes from the vector, so adding or removing controls needs no count to be
    // fixed by hand.
    w.u16(uint32_t(d.controls.size()));
    for (int16_t v : {d.x, d.y, d.cx, d.cy})
        w.u16(uint16_t(v));
    w.nameOrOrdinal(d.menu);
    w.nameOrOrdinal(d.windowClass);
    w.sz(d.caption);
    if (d.style & kDsSetFont) {
        w.u16(d.pointSize);
        if (d.extended) {
            w.u16(d.weight);
            w.u8(d.italic);
            w.u8(d.charset);
        }
        w.sz(d.typeface);
    }
    for (const DialogControl& c : d.controls) {
        w.align(4);
        if (d.extended) {
            w.u32(c.helpId);
            w.u32(c.exStyle);
            w.u32(c.style);
        } else {
            w.u32(c.style);
            w.u32(c.exStyle);
        }
        for (int16_t v : {c.x, c.y, c.cx, c.cy})
            w.u16(uint16_t(v));
        if (d.extended)
            w.u32(c.id);
        else
            w.u16(c.id);
        w.nameOrOrdinal(c.windowClass);
        w.nameOrOrdinal(c.text);
        // Empty creation data is written as a size of 0. Otherwise a DIALOG adds 2 for the size
        // word itself, so 4 bytes are written as 6, which DecodeDialog reads back as 4.
        if (c.creationData.empty())
            w.u16(0);
        else
            w.u16(uint32_t(c.creationData.size() + (d.extended ? 0 : 2)));
        w.put(c.creationData);
    }
    return std::move(w.out);
}

// A name is returned as it is. Ordinals 0x80 to 0x85 are the predefined control classes, and other
// ordinals show in hex.
std::u16string ControlClassName(const NameOrOrdinal& c) {
    if (!c.isOrdinal) return c.name;
    static const char* const names[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};
    if (c.ordinal >= 0x80 && c.ordinal <= 0x85) return Ascii(names[c.ordinal - 0x80]);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", c.ordinal);
    return Ascii(hex);
}

// --- icon and cursor groups ---------------------------------------------------------

Status DecodeIconGroup(ByteView data, IconGroup& out) {
    // The header is reserved, type (1 icons, 2 cursors) and count. Each entry reads 14 bytes in
    // either form: icons have one byte each for width, height, colour count and reserved, while
    // cursors have 16-bit width and height.
    out = IconGroup{};
    Reader r(data);
    uint16_t reserved = 0, count = 0;
    if (!r.u16(reserved) || !r.u16(out.type) || !r.u16(count))
        return Status::Failed("the group is too short for its header");
    if (out.type != 1 && out.type != 2)
        return Status::Failed("the group's type " + std::to_string(out.type) +
                              " is neither icons nor cursors");
    // Checking all entries up front lets the reads in the loop go unchecked.
    if (uint64_t(count) * kGroupEntrySize > r.left())
        return Status::Failed("the group's " + std::to_string(count) + " entries run past its end");
    for (uint16_t i = 0; i < count; ++i) {
        GroupEntry e;
        if (out.type == 1) {
            uint8_t w = 0, h = 0;
            r.u8(w);
            r.u8(h);
            r.u8(e.colourCount);
            r.u8(e.reserved);
            e.width = w;
            e.height = h;
        } else {
            r.u16(e.width);
            r.u16(e.height);
        }
        r.u16(e.planes);
        r.u16(e.bitCount);
        r.u32(e.bytesInRes);
        r.u16(e.id);
        out.entries.push_back(e);
    }
    return Status::Ok();
}

// Writes the entries in the layout the group's type selects. For icons, width and height are cut
// to their low byte, so 256 is written as 0.
Bytes EncodeIconGroup(const IconGroup& group) {
    Writer w;
    w.u16(0);
    w.u16(group.type);
    w.u16(uint32_t(group.entries.size()));
    for (const GroupEntry& e : group.entries) {
        if (group.type == 1) {
            w.u8(e.width);
            w.u8(e.height);
            w.u8(e.colourCount);
            w.u8(e.reserved);
        } else {
            w.u16(e.width);
            w.u16(e.height);
        }
        w.u16(e.planes);
        w.u16(e.bitCount);
        w.u32(e.bytesInRes);
        w.u16(e.id);
    }
    return std::move(w.out);
}

Status ReadIcoFile(ByteView file, std::vector<IcoImage>& out) {
    out.clear();
    Reader r(file);
    uint16_t reserved = 0, type = 0, count = 0;
    // An .ico file starts with reserved 0, type 1 and an image count. A cursor file (type 2) gets
    // a refusal of its own.
    if (!r.u16(reserved) || !r.u16(type) || !r.u16(count) || reserved != 0)
        return Status::Failed("the file is not an icon file");
    if (type != 1)
        return Status::Failed(type == 2 ? "the file holds cursors, not icons"
                                        : "the file is not an icon file");
    if (count == 0) return Status::Failed("the icon file holds no image");
    // The directory is 16 bytes per image after the 6-byte header. Worked in 64 bits and checked
    // whole, so the unchecked directory reads below cannot fail.
    const uint64_t directoryEnd = 6 + uint64_t(count) * 16;
    if (directoryEnd > file.size()) return Status::Failed("the icon file's directory runs past its end");
    for (uint16_t i = 0; i < count; ++i) {
        IcoImage image;
        uint32_t size = 0, offset = 0;
        r.u8(image.width);
        r.u8(image.height);
        r.u8(image.colourCount);
        r.u8(image.reserved);
        r.u16(image.planes);
        r.u16(image.bitCount);
        r.u32(size);
        r.u32(offset);
        // Each image must be non-empty, lie after the directory, and end inside the file. Written
        // as `size > file.size() - offset` so the sum cannot overflow.
        if (size == 0 || offset < directoryEnd || offset > file.size() || size > file.size() - offset)
            return Status::Failed("image " + std::to_string(i) +
                                  " of the icon file does not lie in the file");
        image.data.assign(file.begin() + offset, file.begin() + offset + size);
        out.push_back(std::move(image));
    }
    return Status::Ok();
}

// Writes the header, the directory and then the images in order. Offsets start after header and
// directory, so images of 100 and 200 bytes get offsets 38 and 138.
Bytes BuildIcoFile(const std::vector<IcoImage>& images) {
    Writer w;
    w.u16(0);
    w.u16(1);
    w.u16(uint32_t(images.size()));
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (const IcoImage& i : images) {
        w.u8(i.width);
        w.u8(i.height);
        w.u8(i.colourCount);
        w.u8(i.reserved);
        w.u16(i.planes);
        w.u16(i.bitCount);
        w.u32(uint32_t(i.data.size()));
        w.u32(offset);
        offset += uint32_t(i.data.size());
    }
    for (const IcoImage& i : images)
        w.put(i.data);
    return std::move(w.out);
}

// Copies the .ico directory fields into a group entry carrying resource ID `id`, and takes the
// size from the image data.
GroupEntry GroupEntryOfIcoImage(const IcoImage& image, uint16_t id) {
    GroupEntry e;
    e.width = image.width;
    e.height = image.height;
    e.colourCount = image.colourCount;
    e.reserved = image.reserved;
    e.planes = image.planes;
    e.bitCount = image.bitCount;
    e.bytesInRes = uint32_t(image.data.size());
    e.id = id;
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const bool isPng = image.data.size() >= 8 && std::memcmp(image.data.data(), png, 8) == 0;
    // Zero planes become 1. A zero bit count becomes 32 for a PNG image, recognised by its 8-byte
    // signature; otherwise it is read from bytes 14 and 15 of the bitmap header, and a shorter
    // non-PNG image keeps 0.
    if (e.planes == 0) e.planes = 1;
    if (e.bitCount == 0) {
        if (isPng)
            e.bitCount = 32;
        else if (image.data.size() >= 16)
            e.bitCount = uint16_t(image.data[14] | image.data[15] << 8);
    }
    return e;
}

} // namespace vorlith
