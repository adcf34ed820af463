/*
 * Finds readable strings in a loaded image and names the file structures that cover an offset.
 * ScanStrings runs byte-level ASCII and UTF-16 scans over the whole buffer. When the image has a
 * .NET directory, it also walks the #Strings and #US heaps entry by entry and drops plain hits
 * that start inside those heaps. It then merges the lists into offset order and tags each string
 * with the kinds of text it looks like. StringText turns a found string back into UTF-8 for
 * display. StructureLocator builds its sorted outer and inner range lists once in its constructor,
 * and at() asks the inner list first.
 */
#include "engine/Strings.h"

#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Metadata.h"
#include "engine/PeFormat.h"
#include "engine/Resources.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vorlith {

const char* const StringTagNames[kStringTagCount] = {"URL",          "IP address", "file path",
                                                     "registry key", "e-mail",     "GUID"};

namespace {

// How often a scan asks whether to stop.
constexpr uint64_t kStopStride = 16 << 20;

// Bytes counted as text are tab and 0x20 to 0x7E; newline, carriage return, other control bytes
// and every byte from 0x7F up end a run.
constexpr std::array<bool, 256> MakePrintable() {
    std::array<bool, 256> t{};
    t['\t'] = true;
    for (int c = 0x20; c < 0x7F; ++c)
        t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kPrintable = MakePrintable();

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAlnum(char c) {
    return IsAlpha(c) || IsDigit(c);
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Only the text is uppercased, so `what` must already be uppercase: a needle "hkey_" never
// matches. An empty `what` matches at position 0.
bool ContainsNoCase(std::string_view text, std::string_view what) {
    if (what.size() > text.size()) return false;
    for (size_t i = 0; i + what.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < what.size() && Upper(text[i + k]) == what[k])
            ++k;
        if (k == what.size()) return true;
    }
    return false;
}

// scheme://something, the scheme two letters or more; or www.name.
bool HasUrl(std::string_view t) {
    for (size_t i = t.find("://"); i != std::string_view::npos; i = t.find("://", i + 1)) {
        size_t s = i;
        while (s > 0 && (IsAlnum(t[s - 1]) || t[s - 1] == '+' || t[s - 1] == '-' || t[s - 1] == '.'))
            --s;
        while (s < i && !IsAlpha(t[s]))
            ++s;
        if (i - s >= 2 && i + 3 < t.size() && IsAlnum(t[i + 3])) return true;
    }
    const size_t w = t.find("www.");
    return w != std::string_view::npos && (w == 0 || !IsAlnum(t[w - 1])) && w + 4 < t.size() &&
           IsAlnum(t[w + 4]);
}

// Four numbers of 0 to 255 joined by dots, not part of a longer run of them.
bool HasIpAddress(std::string_view t) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (!IsDigit(t[i]) || (i > 0 && (IsDigit(t[i - 1]) || t[i - 1] == '.'))) continue;
        size_t p = i;
        int parts = 0;
        for (; parts < 4; ++parts) {
            size_t digits = 0;
            unsigned value = 0;
            // Reading stops at a fourth digit, so "1234" gives digits == 4 and the part is
            // rejected rather than split.
            while (p < t.size() && IsDigit(t[p]) && digits < 4) {
                value = value * 10 + unsigned(t[p] - '0');
                ++p, ++digits;
            }
            if (digits == 0 || digits > 3 || value > 255) break;
            if (parts < 3) {
                if (p >= t.size() || t[p] != '.') break;
                ++p;
            }
        }
        if (parts == 4 &&
            (p == t.size() || (!IsDigit(t[p]) && !(t[p] == '.' && p + 1 < t.size() && IsDigit(t[p + 1])))))
            return true;
    }
    return false;
}

// C:\..., C:/..., \\server\..., %Variable%\..., or a backslashed name with an extension.
bool HasPath(std::string_view t) {
    // A drive letter counts only when no letter or digit precedes it, so "abc:\" is not taken for
    // drive "c:".
    for (size_t i = 0; i + 2 < t.size(); ++i)
        if (IsAlpha(t[i]) && t[i + 1] == ':' && (t[i + 2] == '\\' || t[i + 2] == '/') &&
            (i == 0 || !IsAlnum(t[i - 1])))
            return true;
    // Only the first double backslash is checked, and it must be followed by a letter or digit.
    const size_t unc = t.find("\\\\");
    if (unc != std::string_view::npos && unc + 2 < t.size() && IsAlnum(t[unc + 2])) return true;
    const size_t env = t.find("%\\");
    // "%\" counts only when another '%' occurs earlier, as in "%TEMP%\x".
    if (env != std::string_view::npos && env > 0 && t.rfind('%', env - 1) != std::string_view::npos)
        return true;
    const size_t slash = t.rfind('\\');
    if (slash == std::string_view::npos) return false;
    const size_t dot = t.rfind('.');
    // The last dot must leave at least one character after the last backslash. Example:
    // "dir\a.exe" has slash 3 and dot 5, so it passes; "dir\.ex" has dot 4, so it fails.
    if (dot == std::string_view::npos || dot < slash + 2) return false;
    size_t ext = 0;
    while (dot + 1 + ext < t.size() && IsAlnum(t[dot + 1 + ext]))
        ++ext;
    // The extension must be 2 to 4 letters or digits and end the string, so "dir\a.exe" is a path
    // and "dir\a.exe x" is not.
    return ext >= 2 && ext <= 4 && dot + 1 + ext == t.size();
}

bool HasRegistryKey(std::string_view t) {
    // Entries are uppercase because ContainsNoCase uppercases only the text; "software\x" matches
    // "SOFTWARE\".
    static const char* const kKeys[] = {
        "HKEY_",       "HKLM\\", "HKCU\\", "HKCR\\", "HKU\\", "SOFTWARE\\", "SYSTEM\\CURRENTCONTROLSET",
        "\\REGISTRY\\"};
    for (const char* k : kKeys)
        if (ContainsNoCase(t, k)) return true;
    return false;
}

bool HasEmail(std::string_view t) {
    auto local = [](char c) {
        return IsAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
    };
    // Each '@' is tried on its own. The character before it must be a local-part character, and
    // the domain is the run of letters, digits, '-' and '.' after it.
    for (size_t at = t.find('@'); at != std::string_view::npos; at = t.find('@', at + 1)) {
        if (at == 0 || !local(t[at - 1])) continue;
        size_t p = at + 1, lastDot = 0, labelLength = 0;
        bool dot = false;
        while (p < t.size() && (IsAlnum(t[p]) || t[p] == '-' || t[p] == '.')) {
            if (t[p] == '.') {
                // An empty label, from a leading dot or two dots in a row, ends the domain there.
                if (labelLength == 0) break;
                dot = true;
                lastDot = p;
                labelLength = 0;
            } else {
                ++labelLength;
            }
            ++p;
        }
        if (!dot) continue;
        size_t tld = 0;
        for (size_t q = lastDot + 1; q < p && IsAlpha(t[q]); ++q)
            ++tld;
        if (tld >= 2 && lastDot + 1 + tld == p) return true;
    }
    return false;
}

// 8-4-4-4-12 hexadecimal digits.
bool HasGuid(std::string_view t) {
    static const int kGroups[] = {8, 4, 4, 4, 12};
    // A candidate needs 36 characters (32 hex digits and 4 dashes). The i + 36 bound keeps every
    // t[p] read in range, including the one after the last group.
    for (size_t i = 0; i + 36 <= t.size(); ++i) {
        if (i > 0 && IsHex(t[i - 1])) continue;
        size_t p = i;
        bool ok = true;
        for (int g = 0; g < 5 && ok; ++g) {
            for (int k = 0; k < kGroups[g]; ++k, ++p)
                if (!IsHex(t[p])) {
                    ok = false;
                    break;
                }
            if (ok && g < 4) ok = t[p++] == '-';
        }
        // Neither a hex digit before nor after may extend the match, so a longer hex run is not
        // taken for a GUID.
        if (ok && (p == t.size() || !IsHex(t[p]))) return true;
    }
    return false;
}

// Records each maximal run of printable bytes at least minLength long, with its offset and length
// cut to 32 bits. `stop` is only asked after a run ends past the next 16 MiB mark, and stopping
// keeps what was found so far.
void ScanAscii(const uint8_t* b, uint64_t size, uint32_t minLength, std::vector<FoundString>& out,
               const std::function<bool()>& stop) {
    uint64_t p = 0;
    uint64_t nextCheck = kStopStride;
    while (p < size) {
        if (!kPrintable[b[p]]) {
            ++p;
            continue;
        }
        const uint64_t start = p;
        while (p < size && kPrintable[b[p]])
            ++p;
        if (p - start >= minLength)
            out.push_back({uint32_t(start), uint32_t(p - start), StringEncoding::Ascii, 0});
        if (p >= nextCheck) {
            if (stop && stop()) return;
            nextCheck = p + kStopStride;
        }
    }
}

// Characters are little-endian UTF-16 units whose low byte is printable and whose high byte is
// zero; minLength counts characters, not bytes.
void ScanUtf16(const uint8_t* b, uint64_t size, uint32_t minLength, std::vector<FoundString>& out,
               const std::function<bool()>& stop) {
    // b[p + 1] stays in range because every call is guarded by p + 2 <= size.
    auto printable = [b](uint64_t p) { return kPrintable[b[p]] && b[p + 1] == 0; };
    uint64_t p = 0;
    uint64_t nextCheck = kStopStride;
    while (p + 2 <= size) {
        // Characters two bytes apart from p; the character that ends the run
        // (or a run too short) sends the search on one byte after its start.
        const uint64_t start = p;
        while (p + 2 <= size && printable(p))
            p += 2;
        if ((p - start) / 2 >= minLength)
            out.push_back({uint32_t(start), uint32_t(p - start), StringEncoding::Utf16, 0});
        // Stops when no full unit is left, so the step below never passes the end.
        if (p + 2 > size) break;
        p += 1;
        if (p >= nextCheck) {
            if (stop && stop()) return;
            nextCheck = p + kStopStride;
        }
    }
}

// A heap's range in the file, cut at the end of the image; empty when absent.
std::pair<uint64_t, uint64_t> HeapRange(const PeFile& pe, const char* name) {
    Pos start = 0;
    uint32_t size = 0;
    // A missing stream or one starting past the image gives {0, 0}, which callers treat as empty
    // because second is not greater than first.
    if (!GetStreamRange(pe, name, start, size) || start >= pe.GetSize()) return {0, 0};
    return {start, start + std::min<uint64_t>(size, pe.GetSize() - start)};
}

// Counts bytes that are not continuation bytes (10xxxxxx). Example: "é" as C3 A9 counts 1;
// malformed input still gets a count.
size_t Utf8Length(const uint8_t* p, size_t n) {
    size_t chars = 0;
    for (size_t i = 0; i < n; ++i)
        chars += (p[i] & 0xC0) != 0x80;
    return chars;
}

// Walks the #US heap entries in order. Each entry has a 1-, 2- or 4-byte big-endian length chosen
// by its first byte's top bits; 0x81 0x02 gives length 0x102 = 258. Any other lead byte, or a
// length running past the heap end, ends the walk and drops the rest of the heap.
void ScanUserStrings(const PeFile& pe, uint64_t start, uint64_t end, uint32_t minLength,
                     std::vector<FoundString>& out) {
    const uint8_t* b = pe.GetBuffer();
    // Entry 0 is the empty string.
    uint64_t p = start + 1;
    while (p < end) {
        const uint8_t b0 = b[p];
        uint64_t length = 0, prefix = 0;
        if ((b0 & 0x80) == 0) {
            length = b0, prefix = 1;
        } else if ((b0 & 0xC0) == 0x80 && p + 2 <= end) {
            length = uint64_t(b0 & 0x3F) << 8 | b[p + 1], prefix = 2;
        } else if ((b0 & 0xE0) == 0xC0 && p + 4 <= end) {
            length =
                uint64_t(b0 & 0x1F) << 24 | uint64_t(b[p + 1]) << 16 | uint64_t(b[p + 2]) << 8 | b[p + 3];
            prefix = 4;
        } else {
            break;
        }
        if (length > end - p - prefix) break;
        // UTF-16 units, then one byte that says whether any needs special handling.
        const uint64_t units = length / 2;
        if (units >= minLength)
            out.push_back({uint32_t(p + prefix), uint32_t(units * 2), StringEncoding::UserString, 0});
        p += prefix + length;
    }
}

// Walks the zero-terminated names of the #Strings heap. A name with no terminator runs to the heap
// end, and consecutive zeros are skipped because q == p. minLength counts UTF-8 characters, not
// bytes.
void ScanMetadataNames(const PeFile& pe, uint64_t start, uint64_t end, uint32_t minLength,
                       std::vector<FoundString>& out) {
    const uint8_t* b = pe.GetBuffer();
    uint64_t p = start + 1; // entry 0 is the empty name
    while (p < end) {
        const void* zero = std::memchr(b + p, 0, size_t(end - p));
        const uint64_t q = zero ? uint64_t(static_cast<const uint8_t*>(zero) - b) : end;
        if (q > p && Utf8Length(b + p, size_t(q - p)) >= minLength)
            out.push_back({uint32_t(p), uint32_t(q - p), StringEncoding::MetadataName, 0});
        p = q + 1;
    }
}

// Encodes a code point as 1 to 4 UTF-8 bytes. Example: 0xE9 becomes C3 A9. Callers replace
// surrogate values with U+FFFD first.
void AppendUtf8(std::string& s, uint32_t c) {
    if (c < 0x80) {
        s.push_back(char(c));
    } else if (c < 0x800) {
        s.push_back(char(0xC0 | (c >> 6)));
        s.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(char(0xE0 | (c >> 12)));
        s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(char(0x80 | (c & 0x3F)));
    } else {
        s.push_back(char(0xF0 | (c >> 18)));
        s.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(char(0x80 | (c & 0x3F)));
    }
}

// The text the tags are looked for in: ASCII, anything else as a blank.
std::string_view TagText(const PeFile& pe, const FoundString& s, std::string& scratch) {
    const uint8_t* b = pe.GetBuffer() + s.at;
    // These encodings are viewed in place, with no copy.
    if (s.encoding == StringEncoding::Ascii || s.encoding == StringEncoding::MetadataName)
        return std::string_view(reinterpret_cast<const char*>(b), s.bytes);
    // One character per UTF-16 unit goes into the shared scratch buffer, so the returned view is
    // only valid until the next call. A non-ASCII unit becomes a blank, which ends any pattern at
    // that point.
    scratch.resize(s.bytes / 2);
    for (size_t i = 0; i < scratch.size(); ++i)
        scratch[i] = b[2 * i + 1] == 0 && b[2 * i] < 0x80 ? char(b[2 * i]) : ' ';
    return scratch;
}

} // namespace

// Returns a bitmask; one string can carry several tags, such as a URL that also holds an IP
// address.
uint8_t TagString(std::string_view t) {
    // Most strings hold none of the characters every tag needs: skip them cheaply.
    bool colon = false, backslash = false, at = false, dot = false, dash = false, w = false;
    for (char c : t) {
        colon |= c == ':';
        backslash |= c == '\\';
        at |= c == '@';
        dot |= c == '.';
        dash |= c == '-';
        w |= c == 'w' || c == 'W';
    }
    uint8_t tags = 0;
    if ((colon || (w && dot)) && HasUrl(t)) tags |= kTagUrl;
    if (dot && HasIpAddress(t)) tags |= kTagIpAddress;
    if ((colon || backslash) && HasPath(t)) tags |= kTagPath;
    // A registry key needs a backslash, or "HKEY_" in any case, since every key form but "HKEY_"
    // holds a backslash.
    if ((backslash || ContainsNoCase(t, "HKEY_")) && HasRegistryKey(t)) tags |= kTagRegistryKey;
    if (at && dot && HasEmail(t)) tags |= kTagEmail;
    if (dash && HasGuid(t)) tags |= kTagGuid;
    return tags;
}

std::vector<FoundString> ScanStrings(const PeFile& pe, const StringScanOptions& options,
                                     const std::function<bool()>& stop) {
    std::vector<FoundString> out;
    if (!pe.IsAttached()) return out;
    const uint8_t* b = pe.GetBuffer();
    const uint64_t size = pe.GetSize();
    // A minLength of 0 would let ScanUtf16 record a zero-length string at every offset, so it is
    // raised to 1.
    const uint32_t minLength = std::max<uint32_t>(options.minLength, 1);
    std::vector<FoundString> ascii, utf16, heaps;
    if (options.ascii) ScanAscii(b, size, minLength, ascii, stop);
    if (options.utf16) ScanUtf16(b, size, minLength, utf16, stop);
    // A stop here returns an empty list, discarding what the byte scans found.
    if (stop && stop()) return out;

    std::pair<uint64_t, uint64_t> strings{0, 0}, userStrings{0, 0};
    if (options.dotnet && HasDotNetDirectory(pe)) {
        strings = HeapRange(pe, "#Strings");
        userStrings = HeapRange(pe, "#US");
        if (strings.second > strings.first)
            ScanMetadataNames(pe, strings.first, strings.second, minLength, heaps);
        if (userStrings.second > userStrings.first)
            ScanUserStrings(pe, userStrings.first, userStrings.second, minLength, heaps);
        // The #Strings entries come before the #US entries, each in ascending order, so the
        // combined list is sorted for the merges below.
        std::sort(heaps.begin(), heaps.end(),
                  [](const FoundString& x, const FoundString& y) { return x.at < y.at; });
        // A plain hit is dropped when it starts inside either heap, even if it runs on past the
        // heap's end.
        auto inHeap = [&](const FoundString& s) {
            return (s.at >= strings.first && s.at < strings.second) ||
                   (s.at >= userStrings.first && s.at < userStrings.second);
        };
        // If the heaps gave no strings, the plain hits inside them are kept, so those bytes are
        // still reported.
        if (!heaps.empty()) {
            ascii.erase(std::remove_if(ascii.begin(), ascii.end(), inHeap), ascii.end());
            utf16.erase(std::remove_if(utf16.begin(), utf16.end(), inHeap), utf16.end());
        }
    }
    out.reserve(ascii.size() + utf16.size() + heaps.size());
    auto byPosition = [](const FoundString& x, const FoundString& y) {
        // At equal offsets the encoding's enum order decides, which keeps the output order fixed.
        return x.at != y.at ? x.at < y.at : x.encoding < y.encoding;
    };
    // std::merge needs both inputs sorted; both scans already emit strings in rising start order.
    std::merge(ascii.begin(), ascii.end(), utf16.begin(), utf16.end(), std::back_inserter(out), byPosition);
    if (!heaps.empty()) {
        const size_t middle = out.size();
        out.insert(out.end(), heaps.begin(), heaps.end());
        std::inplace_merge(out.begin(), out.begin() + std::ptrdiff_t(middle), out.end(), byPosition);
    }
    std::string scratch;
    // Tags are computed last, so no work is spent on hits that were dropped.
    for (FoundString& s : out)
        s.tags = TagString(TagText(pe, s, scratch));
    return out;
}

// Returns empty when the range lies outside the buffer. A maxChars of 0 means no limit; for ASCII
// it counts bytes.
std::string StringText(const PeFile& pe, const FoundString& s, size_t maxChars) {
    std::string text;
    if (!pe.IsInBuffer(s.at, s.bytes)) return text;
    const uint8_t* b = pe.GetBuffer() + s.at;
    switch (s.encoding) {
    case StringEncoding::Ascii:
        text.assign(reinterpret_cast<const char*>(b),
                    maxChars ? std::min<size_t>(s.bytes, maxChars) : s.bytes);
        break;
    case StringEncoding::MetadataName: {
        size_t n = s.bytes, chars = 0;
        // Stops at the lead byte of character maxChars + 1, so a multibyte character is never cut.
        // Example: "aé" with maxChars 1 stops at C3 and gives "a".
        if (maxChars)
            for (n = 0; n < s.bytes && !(chars == maxChars && (b[n] & 0xC0) != 0x80); ++n)
                chars += (b[n] & 0xC0) != 0x80;
        text.assign(reinterpret_cast<const char*>(b), n);
        break;
    }
    case StringEncoding::Utf16:
    case StringEncoding::UserString: {
        const size_t units = s.bytes / 2;
        size_t chars = 0;
        for (size_t i = 0; i < units && (!maxChars || chars < maxChars); ++i, ++chars) {
            uint32_t c = uint32_t(b[2 * i]) | uint32_t(b[2 * i + 1]) << 8;
            // The i + 1 < units check keeps the read of the next unit inside the string.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
                const uint32_t low = uint32_t(b[2 * i + 2]) | uint32_t(b[2 * i + 3]) << 8;
                if (low >= 0xDC00 && low < 0xE000) {
                    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, counted
                    // as one character.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            if (c >= 0xD800 && c < 0xE000) c = 0xFFFD; // a lone surrogate
            AppendUtf8(text, c);
        }
        break;
    }
    }
    return text;
}

// --- structures --------------------------------------------------------------------------------

namespace {

// A set high bit marks a named entry, read relative to the resource root and shown in quotes. Each
// surrogate unit becomes U+FFFD, so pairs are not joined. An ID is shown as its known type name
// when isType is set and one exists, otherwise in decimal.
std::string ResourceKey(const PeFile& pe, Pos root, uint32_t nameField, bool isType) {
    if (nameField & 0x80000000u) {
        std::u16string name;
        ReadResourceName(pe, root, nameField, name);
        std::string text = "\"";
        for (char16_t c : name)
            AppendUtf8(text, c >= 0xD800 && c < 0xE000 ? 0xFFFD : uint32_t(c));
        return text + "\"";
    }
    if (isType)
        if (const char* known = GetResourceTypeName(nameField)) return known;
    return std::to_string(nameField);
}

} // namespace

StructureLocator::StructureLocator(const PeFile& pe) {
    // A detached file leaves both lists empty, so at() always returns the empty name.
    if (!pe.IsAttached()) return;
    const uint64_t size = pe.GetSize();
    // A range that is empty or starts at or past the end of the file is dropped, and the rest is
    // clipped to the file size.
    auto add = [size](std::vector<Range>& to, uint64_t at, uint64_t length, std::string name) {
        if (at >= size || length == 0) return;
        to.push_back({at, at + std::min(length, size - at), std::move(name)});
    };
    // The band: as the file map draws it.
    const Pos table = GetSectionTable(pe);
    const uint64_t declared = GetNumberOfSections(pe).value_or(0);
    // Only as many section headers are used as fit in the file after the table, whatever the
    // header declares.
    const uint64_t count =
        std::min<uint64_t>(declared, table < size ? (size - table) / kSectionHeaderSize : 0);
    uint64_t sizeOfHeaders = 0;
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "SizeOfHeaders", sizeOfHeaders);
    // The headers range runs to SizeOfHeaders or to the end of the section table, whichever is
    // further. A failed read leaves SizeOfHeaders at 0.
    add(m_outer, 0, std::max<uint64_t>(sizeOfHeaders, table + count * kSectionHeaderSize), "Headers");
    for (uint64_t k = 0; k < count; ++k) {
        uint64_t raw = 0, rawSize = 0;
        ReadArrayValue(pe, table, k, SectionHeaderDesc, "PointerToRawData", raw);
        ReadArrayValue(pe, table, k, SectionHeaderDesc, "SizeOfRawData", rawSize);
        // Section indexes above 0xFFFF are clamped to 0xFFFF.
        std::string name = ReadSectionName(pe, uint16_t(std::min<uint64_t>(k, 0xFFFF)));
        for (char& c : name)
            if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) c = '?';
        // Appended rather than "#" + text, which GCC 12 at -O3 takes for an
        // overlapping copy (-Wrestrict).
        add(m_outer, raw, rawSize, name.empty() ? std::string("#").append(std::to_string(k)) : name);
    }
    if (auto certs = GetCertificateTable(pe)) add(m_outer, certs->pos, certs->size, "Certificate Table");
    if (const Pos overlay = GetOverlayStart(pe); overlay != kNowhere)
        add(m_outer, overlay, size - overlay, "Overlay");

    // Inside: resource data and the .NET heaps.
    const ResourceTree tree = WalkResourceTree(pe);
    for (const ResourceNode& node : tree.nodes) {
        if (node.kind != ResourceNodeKind::DataEntry) continue;
        // The entries above it, from the root: type, name, language.
        std::vector<const ResourceNode*> entries;
        // Entries are inserted at the front, so entries[0] is the one nearest the root (the type)
        // and entries[1] the name.
        for (int32_t p = node.parent; p >= 0 && size_t(p) < tree.nodes.size();
             p = tree.nodes[size_t(p)].parent)
            if (tree.nodes[size_t(p)].kind == ResourceNodeKind::Entry)
                entries.insert(entries.begin(), &tree.nodes[size_t(p)]);
        uint32_t dataSize = 0;
        const Pos data = GetResourceData(pe, node.position, &dataSize);
        if (data == kNowhere || entries.empty()) continue;
        // Example: type 3 with name 1 gives "Resource " plus the type's known name or "3", then
        // "/1".
        std::string name = "Resource " + ResourceKey(pe, tree.root, entries[0]->name, true);
        if (entries.size() > 1) name += "/" + ResourceKey(pe, tree.root, entries[1]->name, false);
        add(m_inner, data, dataSize, std::move(name));
    }
    if (HasDotNetDirectory(pe))
        for (const char* heap : {"#~", "#-", "#Strings", "#US", "#GUID", "#Blob"}) {
            const auto [start, end] = HeapRange(pe, heap);
            add(m_inner, start, end - start, std::string(".NET ") + heap);
        }
    // The sorts are stable, so ranges with equal starts keep their insertion order; find() relies
    // on the sort.
    auto byStart = [](const Range& x, const Range& y) { return x.at < y.at; };
    std::stable_sort(m_inner.begin(), m_inner.end(), byStart);
    std::stable_sort(m_outer.begin(), m_outer.end(), byStart);
}

// upper_bound finds the first range starting after pos. Stepping back over at most 64 ranges, it
// keeps the shortest one that still covers pos. Example: with [0,100) and [10,20), pos 15 gives
// [10,20). A covering range more than 64 entries back is not found.
const StructureLocator::Range* StructureLocator::find(const std::vector<Range>& ranges, uint64_t pos) {
    auto next = std::upper_bound(ranges.begin(), ranges.end(), pos,
                                 [](uint64_t p, const Range& r) { return p < r.at; });
    // Ranges may overlap: look back a little for one that still reaches pos.
    const Range* found = nullptr;
    for (int looked = 0; next != ranges.begin() && looked < 64; ++looked) {
        --next;
        if (pos < next->end && (!found || next->end - next->at < found->end - found->at)) found = &*next;
    }
    return found;
}

// Inner ranges win, so an offset inside resource data names the resource rather than its section.
// A miss returns a reference to a static empty string that stays valid.
const std::string& StructureLocator::at(uint64_t pos) const {
    static const std::string kNone;
    if (const Range* r = find(m_inner, pos)) return r->name;
    if (const Range* r = find(m_outer, pos)) return r->name;
    return kNone;
}

} // namespace vorlith
