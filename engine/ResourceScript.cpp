#include "engine/ResourceScript.h"

#include "engine/Resources.h"

#include <cstdio>
#include <map>
#include <set>

namespace vorlith {

namespace {

// Writes uppercase hex with digits as the zero-padded width, where 0 means no padding. Hex(255)
// gives "0xFF" and Hex(255, 4) gives "0x00FF".
std::string Hex(uint32_t v, int digits = 0) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%0*X", digits, v);
    return b;
}

// A wide string literal the compiler reads back unit for unit: printable
// ASCII as it is (a quote doubled, a backslash escaped), anything else as a
// four-digit escape, which the compiler reads as exactly four digits.
std::string Quoted(const std::u16string& s) {
    std::string out = "L\"";
    for (char16_t c : s) {
        if (c == u'"') {
            out += "\"\"";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char b[8];
            // Example: U+00E9 followed by 'A' becomes \x00e9A, so the letter is not read as a
            // fifth digit.
            std::snprintf(b, sizeof b, "\\x%04x", unsigned(c));
            out += b;
        }
    }
    return out + "\"";
}

// Returns true when every unit is printable ASCII other than a quote, so Narrow writes the text
// unchanged between quotes. An empty string passes.
bool PlainAscii(const std::u16string& s) {
    for (char16_t c : s)
        if (c < 0x20 || c >= 0x7F || c == u'"') return false;
    return true;
}

// Only a-z counts as lower case; every other unit, including non-ASCII, passes.
bool Capitals(const std::u16string& s) {
    for (char16_t c : s)
        if (c >= u'a' && c <= u'z') return false;
    return true;
}

// Keeps the low byte of each unit, so the result is exact only for ASCII. run() adds a note for
// names where this loses characters.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += char(c);
    return out;
}

// Accepts only capitals, digits and "_", not starting with a digit. A name with lower case, such
// as "Main", is therefore quoted instead.
bool IsIdentifier(const std::u16string& s) {
    if (s.empty() || (s[0] >= u'0' && s[0] <= u'9')) return false;
    for (char16_t c : s)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')) return false;
    return true;
}

// Words of the script language that a type named like them would be taken for.
bool IsKeyword(const std::u16string& s) {
    static const std::set<std::u16string> words = {
        u"ACCELERATORS", u"ANICURSOR", u"ANIICON",      u"BEGIN",      u"BITMAP",   u"CHARACTERISTICS",
        u"CURSOR",       u"DIALOG",    u"DIALOGEX",     u"DLGINCLUDE", u"DLGINIT",  u"END",
        u"FONT",         u"FONTDIR",   u"HTML",         u"ICON",       u"LANGUAGE", u"MANIFEST",
        u"MENU",         u"MENUEX",    u"MESSAGETABLE", u"PLUGPLAY",   u"RCDATA",   u"STRINGTABLE",
        u"TOOLBAR",      u"VERSION",   u"VERSIONINFO",  u"VXD",        u"STYLE",    u"CAPTION",
        u"CLASS",        u"EXSTYLE",   u"NOT"};
    return words.count(s) > 0;
}

// A file name of letters, digits, "_" and "-" from any text.
std::string SafeStem(const std::string& text) {
    // Every other character becomes "_", the stem is capped at 48 characters, and an empty result
    // becomes "_". For example, "My Icon!" gives "My_Icon_".
    std::string out;
    for (char c : text) {
        const bool keep =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        out += keep ? c : '_';
        if (out.size() >= 48) break;
    }
    return out.empty() ? std::string("_") : out;
}

// Named types and unlisted IDs give null, and claim() then falls back to SafeStem of the type's
// text.
const char* TypeStem(const ResourceName& type) {
    if (type.named) return nullptr;
    switch (type.id) {
    case kRtCursorId:
        return "cursor";
    case kRtBitmapId:
        return "bitmap";
    case kRtIconId:
        return "icon";
    case kRtMenuId:
        return "menu";
    case kRtDialogId:
        return "dialog";
    case kRtStringId:
        return "strings";
    case kRtAcceleratorId:
        return "accelerators";
    case kRtRcDataId:
        return "rcdata";
    case kRtMessageTableId:
        return "messages";
    case kRtGroupCursorId:
        return "cursorgroup";
    case kRtGroupIconId:
        return "icongroup";
    case kRtVersionId:
        return "version";
    case kRtManifestId:
        return "manifest";
    default:
        return nullptr;
    }
}

class Decompiler {
  public:
    // Sorts its own copy; the order of sort() decides the order of statements and how often
    // LANGUAGE lines appear.
    explicit Decompiler(const ResourceList& list) : m_list(list) { m_list.sort(); }

    // planIcons() must run before the loop, because the loop and statement() both read
    // m_iconStatements.
    ResourceScript run() {
        m_out.text = "// Resource script written by vorlith-cli. Compile it with windres.\n";
        planIcons();
        for (const ResourceEntry& e : m_list.entries) {
            // These images are inside the .ico files written for their groups.
            if (m_iconStatements && e.type == ResourceName::Id(kRtIconId))
                continue; // written with their group
            language(e.language);
            if (e.codePage != 0)
                note(describe(e) + ": code page " + std::to_string(e.codePage) +
                     " is not kept by the script");
            if (e.name.named && !Capitals(e.name.name))
                note(describe(e) + ": the compiler stores the name in capitals");
            if ((e.name.named && !PlainAscii(e.name.name)) || (e.type.named && !PlainAscii(e.type.name)))
                note(describe(e) + ": the name holds characters a script cannot give exactly");
            if (e.type.named && !Capitals(e.type.name))
                note(describe(e) + ": the compiler stores the type name in capitals");
            // Every builder finishes its checks before its first line() call, so a refusal leaves
            // no partial statement before the raw form.
            if (!statement(e)) raw(e);
        }
        return std::move(m_out);
    }

  private:
    // Formats the language as four uppercase hex digits; for example, 1033 gives "0409".
    static std::string describe(const ResourceEntry& e) {
        char lang[8];
        std::snprintf(lang, sizeof lang, "%04X", e.language);
        return e.type.text() + "/" + e.name.text() + "/" + lang;
    }
    void note(std::string text) { m_out.notes.push_back(std::move(text)); }
    void line(const std::string& s) {
        // The compiler joins string literals that follow each other, across
        // lines: a statement that starts with one must not follow one that
        // ends with one. Saying the language again parts them.
        if (!s.empty() && s[0] == '"' && m_endsInString && m_language) {
            // Splits the language the same way language() does: the low ten bits, then the rest.
            m_out.text += "LANGUAGE " + std::to_string(*m_language & 0x3FF) + ", " +
                          std::to_string(*m_language >> 10) + "\n";
        }
        // Empty lines leave m_endsInString as it was, since a blank line does not keep the
        // compiler from joining literals.
        if (!s.empty()) m_endsInString = s.back() == '"';
        m_out.text += s + "\n";
    }

    // A name as a statement gives it: an ID, a name the script language
    // takes bare, else a quoted name (the compiler stores names in capitals).
    static std::string NameText(const ResourceName& n) {
        // An ID is written in decimal.
        if (!n.named) return std::to_string(n.id);
        if (IsIdentifier(n.name) && !IsKeyword(n.name)) return Narrow(n.name);
        // A name that is a keyword, such as "MENU", is quoted, because bare it would be read as
        // that keyword.
        return "\"" + Narrow(n.name) + "\"";
    }

    // Writes nothing when the language is unchanged. For example, 0x0407 gives "LANGUAGE 7, 1",
    // preceded by a blank line.
    void language(uint16_t lang) {
        if (m_language && *m_language == lang) return;
        m_language = lang;
        line("");
        line("LANGUAGE " + std::to_string(lang & 0x3FF) + ", " + std::to_string(lang >> 10));
    }

    // A name for a file beside the script that no other file of this
    // script has.
    std::string claim(const ResourceEntry& e, const char* extension) {
        const char* stem = TypeStem(e.type);
        std::string base =
            (stem ? std::string(stem) : SafeStem(e.type.text())) + "_" + SafeStem(e.name.text());
        // The language suffix is added only when the same type and name exist in more than one
        // language. For example, a bitmap whose name text is LOGO gives bitmap_LOGO.bmp, or
        // bitmap_LOGO_0409.bmp in that case.
        if (m_list.languages(e.type, e.name).size() > 1) {
            char lang[8];
            std::snprintf(lang, sizeof lang, "_%04X", e.language);
            base += lang;
        }
        std::string name = base + extension;
        // insert fails on a name already taken, so later claims get ~2, ~3 and so on, as in
        // bitmap_LOGO~2.bmp.
        for (int k = 2; !m_names.insert(name).second; ++k)
            name = base + "~" + std::to_string(k) + extension;
        return name;
    }

    // Records the bytes as a file beside the script and returns its quoted name for the statement.
    std::string file(const ResourceEntry& e, const char* extension, Bytes data) {
        const std::string name = claim(e, extension);
        m_out.files.push_back({name, std::move(data)});
        return "\"" + name + "\"";
    }

    // The resource as data: a file beside the script, or the data written
    // out where the type cannot name a file.
    void raw(const ResourceEntry& e) {
        line("");
        // Numeric types and named types that can stand bare become a one-line NAME TYPE "file"
        // statement.
        if (!e.type.named || (IsIdentifier(e.type.name) && !IsKeyword(e.type.name))) {
            const std::string type = e.type.named ? Narrow(e.type.name) : std::to_string(e.type.id);
            const char* extension = e.type == ResourceName::Id(kRtManifestId) ? ".manifest" : ".bin";
            line(NameText(e.name) + " " + type + " " + file(e, extension, e.data));
            return;
        }
        // A type that has to be quoted is given with its data written inline between BEGIN and
        // END.
        line(NameText(e.name) + " \"" + Narrow(e.type.name) + "\"");
        line("BEGIN");
        std::string row;
        size_t i = 0;
        // Each whole group of four bytes is written as a little-endian long; for example, bytes 01
        // 02 03 04 give 0x4030201L.
        for (; i + 4 <= e.data.size(); i += 4) {
            const uint32_t v = uint32_t(e.data[i]) | uint32_t(e.data[i + 1]) << 8 |
                               uint32_t(e.data[i + 2]) << 16 | uint32_t(e.data[i + 3]) << 24;
            row += (row.empty() ? "  " : ", ") + Hex(v) + "L";
            if (row.size() > 90) {
                // A comma is added only when more data follows on a later row.
                line(row + (i + 4 < e.data.size() ? "," : ""));
                row.clear();
            }
        }
        // The last one to three bytes go into a string of three-digit octal escapes; for example,
        // 0A FF gives "\012\377".
        if (i < e.data.size()) {
            std::string tail = "\"";
            for (; i < e.data.size(); ++i) {
                char b[8];
                std::snprintf(b, sizeof b, "\\%03o", e.data[i]);
                tail += b;
            }
            row += (row.empty() ? "  " : ", ") + tail + "\"";
        }
        if (!row.empty()) line(row);
        line("END");
    }

    bool statement(const ResourceEntry& e) {
        // Named types never get a statement. Icon groups get one only when planIcons() approved
        // them all.
        if (e.type.named) return false;
        switch (e.type.id) {
        case kRtVersionId:
            return version(e);
        case kRtStringId:
            return strings(e);
        case kRtMenuId:
            return menu(e);
        case kRtDialogId:
            return dialog(e);
        case kRtAcceleratorId:
            return accelerators(e);
        case kRtGroupIconId:
            return m_iconStatements && icons(e);
        case kRtBitmapId:
            return bitmap(e);
        case kRtMessageTableId:
            line("");
            line(NameText(e.name) + " MESSAGETABLE " + file(e, ".bin", e.data));
            return true;
        default:
            return false;
        }
    }

    // --- version ---

    bool version(const ResourceEntry& e) {
        VersionInfo info;
        VersionFixedInfo f;
        if (!DecodeVersionInfo(e.data, info) || !info.fixed(f) ||
            info.root.value.size() != kVersionFixedInfoSize)
            return false;
        // What the statement below compiles to, rebuilt and compared.
        VersionInfo canonical;
        canonical.root.key = u"VS_VERSION_INFO";
        VersionFixedInfo cf = f;
        // The statement cannot give a struct version or file date, so these take the values the
        // rebuild uses. Resources with other values fail the compare and are written raw.
        cf.structVersion = 0x10000;
        cf.fileDateMS = cf.fileDateLS = 0;
        canonical.setFixed(cf);
        std::vector<std::string> body;
        for (const VersionBlock& child : info.root.children) {
            VersionBlock c;
            c.key = child.key;
            c.type = 1;
            if (child.key == u"StringFileInfo") {
                body.push_back("  BLOCK \"StringFileInfo\"");
                body.push_back("  BEGIN");
                for (const VersionBlock& table : child.children) {
                    VersionBlock t;
                    t.key = table.key;
                    t.type = 1;
                    // Table and value keys must be plain ASCII to go between quotes as they are.
                    if (!PlainAscii(table.key)) return false;
                    body.push_back("    BLOCK \"" + Narrow(table.key) + "\"");
                    body.push_back("    BEGIN");
                    for (const VersionBlock& s : table.children) {
                        if (!s.children.empty() || !PlainAscii(s.key)) return false;
                        VersionBlock cs;
                        cs.key = s.key;
                        cs.setText(s.text());
                        t.children.push_back(cs);
                        body.push_back("      VALUE \"" + Narrow(s.key) + "\", " + Quoted(s.text()));
                    }
                    body.push_back("    END");
                    c.children.push_back(std::move(t));
                }
                body.push_back("  END");
            } else if (child.key == u"VarFileInfo") {
                body.push_back("  BLOCK \"VarFileInfo\"");
                body.push_back("  BEGIN");
                for (const VersionBlock& v : child.children) {
                    // Values are written as 16-bit little-endian words, so their byte count must
                    // be even. For example, bytes 09 04 B0 04 give ", 0x409, 0x4B0".
                    if (!v.children.empty() || !PlainAscii(v.key) || v.value.size() % 2 != 0) return false;
                    VersionBlock cv;
                    cv.key = v.key;
                    cv.type = 0;
                    cv.value = v.value;
                    cv.valueLength = uint16_t(v.value.size());
                    std::string values;
                    for (size_t i = 0; i + 1 < v.value.size(); i += 2)
                        values += ", " + Hex(uint32_t(v.value[i] | v.value[i + 1] << 8));
                    body.push_back("    VALUE \"" + Narrow(v.key) + "\"" + values);
                    c.children.push_back(std::move(cv));
                }
                body.push_back("  END");
            } else {
                // Any other child of the root has no form here, so the whole resource is refused.
                return false;
            }
            canonical.root.children.push_back(std::move(c));
        }
        if (EncodeVersionInfo(canonical) != e.data) return false;
        line("");
        line(NameText(e.name) + " VERSIONINFO");
        line("FILEVERSION " + VersionCommas(f.fileVersionMS, f.fileVersionLS));
        line("PRODUCTVERSION " + VersionCommas(f.productVersionMS, f.productVersionLS));
        line("FILEFLAGSMASK " + Hex(f.fileFlagsMask));
        line("FILEFLAGS " + Hex(f.fileFlags));
        line("FILEOS " + Hex(f.fileOS));
        line("FILETYPE " + Hex(f.fileType));
        line("FILESUBTYPE " + Hex(f.fileSubtype));
        line("BEGIN");
        for (const std::string& b : body)
            line(b);
        line("END");
        return true;
    }

    // Example: ms 0x00010002 and ls 0x00030004 give "1,2,3,4".
    static std::string VersionCommas(uint32_t ms, uint32_t ls) {
        return std::to_string(ms >> 16) + "," + std::to_string(ms & 0xFFFF) + "," + std::to_string(ls >> 16) +
               "," + std::to_string(ls & 0xFFFF);
    }

    // --- strings ---

    bool strings(const ResourceEntry& e) {
        StringBlock block;
        // A string block needs a numeric, nonzero ID, because StringIdOf derives each string's ID
        // from it. Empty slots get no row.
        if (e.name.named || e.name.id == 0 || !DecodeStringTable(e.data, block) ||
            EncodeStringTable(block) != e.data)
            return false;
        std::vector<std::string> rows;
        for (uint32_t i = 0; i < kStringsPerBlock; ++i)
            if (!block[i].empty())
                rows.push_back("  " + std::to_string(StringIdOf(e.name.id, i)) + ", " + Quoted(block[i]));
        // A block without strings is not written by the compiler at all.
        if (rows.empty()) return false;
        line("");
        line("STRINGTABLE");
        line("BEGIN");
        for (const std::string& r : rows)
            line(r);
        line("END");
        return true;
    }

    // --- menus ---

    static bool MenuFlagWords(uint16_t flags, std::string& words) {
        static const std::pair<uint16_t, const char*> names[] = {
            {0x0001, "GRAYED"},       {0x0002, "INACTIVE"},  {0x0008, "CHECKED"},
            {0x0020, "MENUBARBREAK"}, {0x0040, "MENUBREAK"}, {0x4000, "HELP"}};
        // The end and popup flags come from the statement's structure, so they are removed first.
        // Each known bit then adds a word, and any bit left over refuses the menu. For example,
        // 0x0009 gives ", GRAYED, CHECKED", while 0x0004 gives false.
        uint16_t left = flags & ~(kMenuEnd | kMenuPopup);
        for (const auto& [bit, name] : names)
            if (left & bit) {
                words += std::string(", ") + name;
                left &= ~bit;
            }
        return left == 0;
    }

    bool menu(const ResourceEntry& e) {
        Menu m;
        if (!DecodeMenu(e.data, m)) return false;
        Menu canonical = m;
        // Header offset and help ID take the values the statement compiles to, so the compare at
        // the end checks them.
        canonical.headerOffset = m.extended ? 4 : 0;
        canonical.helpId = 0;
        std::vector<std::string> rows;
        // The compiler sets the end flags itself: the last item of each level.
        for (size_t i = 0; i < canonical.items.size(); ++i) {
            MenuItem& item = canonical.items[i];
            bool last = true;
            // Scans forward while items are at least this deep; a later item at the same depth
            // means this one is not last. With depths 0, 1, 1, 0, the second depth-1 item reaches
            // depth 0 and is last.
            for (size_t j = i + 1; j < canonical.items.size() && canonical.items[j].depth >= item.depth; ++j)
                if (canonical.items[j].depth == item.depth) {
                    last = false;
                    break;
                }
            const std::string indent(2 * (item.depth + 1), ' ');
            if (m.extended) {
                // The extended form marks a popup with 0x01 and adds the end flag.
                item.resInfo = uint16_t((item.popup ? 0x01 : 0) | (last ? kMenuEnd : 0));
                if (item.popup)
                    rows.push_back(indent + "POPUP " + Quoted(item.text) + ", " + std::to_string(item.id) +
                                   ", " + Hex(item.type) + ", " + Hex(item.state) + ", " +
                                   std::to_string(item.helpId));
                else
                    rows.push_back(indent + "MENUITEM " + Quoted(item.text) + ", " + std::to_string(item.id) +
                                   ", " + Hex(item.type) + ", " + Hex(item.state));
            } else {
                item.flags = uint16_t((item.flags & ~(kMenuEnd | kMenuPopup)) |
                                      (item.popup ? kMenuPopup : 0) | (last ? kMenuEnd : 0));
                std::string words;
                if (!MenuFlagWords(item.flags, words)) return false;
                if (item.popup)
                    rows.push_back(indent + "POPUP " + Quoted(item.text) + words);
                else if (item.id == 0 && item.text.empty() && words.empty())
                    rows.push_back(indent + "MENUITEM SEPARATOR");
                else
                    rows.push_back(indent + "MENUITEM " + Quoted(item.text) + ", " + std::to_string(item.id) +
                                   words);
            }
            if (item.popup) rows.push_back(indent + "BEGIN");
            // Close the popups this item ends.
            const uint32_t nextDepth = i + 1 < canonical.items.size() ? canonical.items[i + 1].depth : 0;
            // A non-popup item closes one END for each level the next item drops. For example,
            // depth 2 followed by depth 0 writes ENDs indented 4, then 2.
            if (!item.popup)
                for (uint32_t d = item.depth; d > nextDepth; --d)
                    rows.push_back(std::string(2 * d, ' ') + "END");
        }
        // An empty menu is refused, as is any menu whose rebuilt bytes differ.
        if (canonical.items.empty() || EncodeMenu(canonical) != e.data) return false;
        line("");
        line(NameText(e.name) + (m.extended ? " MENUEX" : " MENU"));
        line("BEGIN");
        for (const std::string& r : rows)
            line(r);
        line("END");
        return true;
    }

    // --- dialogs ---

    static bool NameOrOrdinalText(const NameOrOrdinal& n, std::string& out) {
        // Ordinals are written in decimal. Names are written only when quoting them brings back
        // the same text.
        if (n.isOrdinal) {
            out = std::to_string(n.ordinal);
            return true;
        }
        // Names come back in capitals.
        if (!PlainAscii(n.name) || !Capitals(n.name)) return false;
        out = "\"" + Narrow(n.name) + "\"";
        return true;
    }

    static std::string StyleText(uint32_t style) {
        // The compiler adds WS_CHILD and WS_VISIBLE to every control.
        std::string s = Hex(style, 8);
        // NOT removes a bit the compiler would add. Style 0x50010000 gets no NOT clauses;
        // 0x00010000 gets both.
        if (!(style & 0x40000000)) s += " | NOT 0x40000000";
        if (!(style & 0x10000000)) s += " | NOT 0x10000000";
        return s;
    }

    // Extended controls have 32-bit IDs, written signed, so 0xFFFFFFFF gives -1.
    static std::string Signed(uint32_t v) { return std::to_string(int32_t(v)); }

    bool dialog(const ResourceEntry& e) {
        DialogTemplate d;
        // The decoded dialog must encode back to the same bytes before any row is made.
        if (!DecodeDialog(e.data, d) || EncodeDialog(d) != e.data) return false;
        // A caption makes the compiler add WS_CAPTION.
        if (!d.caption.empty() && (d.style & 0x00C00000) != 0x00C00000) return false;
        std::vector<std::string> rows;
        std::string head = NameText(e.name) + (d.extended ? " DIALOGEX " : " DIALOG ") + std::to_string(d.x) +
                           ", " + std::to_string(d.y) + ", " + std::to_string(d.cx) + ", " +
                           std::to_string(d.cy);
        // The help ID exists only in the extended header.
        if (d.extended) head += ", " + std::to_string(d.helpId);
        rows.push_back(head);
        rows.push_back("STYLE " + Hex(d.style, 8));
        if (d.exStyle) rows.push_back("EXSTYLE " + Hex(d.exStyle, 8));
        if (!d.caption.empty()) rows.push_back("CAPTION " + Quoted(d.caption));
        std::string text;
        if (!d.menu.empty()) {
            if (!NameOrOrdinalText(d.menu, text)) return false;
            rows.push_back("MENU " + text);
        }
        if (!d.windowClass.empty()) {
            if (!NameOrOrdinalText(d.windowClass, text)) return false;
            rows.push_back("CLASS " + text);
        }
        if (d.hasFont) {
            std::string font = "FONT " + std::to_string(d.pointSize) + ", " + Quoted(d.typeface);
            if (d.extended)
                font += ", " + std::to_string(d.weight) + ", " + std::to_string(d.italic) + ", " +
                        std::to_string(d.charset);
            rows.push_back(font);
        }
        rows.push_back("BEGIN");
        for (const DialogControl& c : d.controls) {
            // A control carrying creation data is refused.
            if (!c.creationData.empty()) return false;
            std::string cls, label;
            if (!NameOrOrdinalText(c.windowClass, cls)) return false;
            if (c.text.isOrdinal)
                label = std::to_string(c.text.ordinal);
            else
                label = Quoted(c.text.name);
            std::string row = "  CONTROL " + label + ", " +
                              (d.extended ? Signed(c.id) : std::to_string(c.id)) + ", " + cls + ", " +
                              StyleText(c.style) + ", " + std::to_string(c.x) + ", " + std::to_string(c.y) +
                              ", " + std::to_string(c.cx) + ", " + std::to_string(c.cy);
            // exStyle is also written when only helpId is set, because helpId takes the position
            // after it.
            if (c.exStyle || c.helpId) row += ", " + Hex(c.exStyle, 8);
            if (c.helpId) row += ", " + std::to_string(c.helpId);
            rows.push_back(row);
        }
        rows.push_back("END");
        line("");
        for (const std::string& r : rows)
            line(r);
        return true;
    }

    // --- accelerators ---

    bool accelerators(const ResourceEntry& e) {
        std::vector<Accelerator> table;
        if (!DecodeAccelerators(e.data, table) || EncodeAccelerators(table) != e.data) return false;
        std::vector<std::string> rows;
        for (size_t i = 0; i < table.size(); ++i) {
            const Accelerator& a = table[i];
            const bool last = i + 1 == table.size();
            // Padding must be 0, and only bits 0x01, 0x02, 0x04, 0x08, 0x10 and 0x80 may be set.
            // 0x80 must be on the last entry and no other.
            if (a.padding != 0 || (a.flags & ~0x9Fu) != 0 || bool(a.flags & 0x80) != last) return false;
            // The key is written as four hex digits; bit 0x01 chooses VIRTKEY, and otherwise ASCII
            // is written.
            std::string row = "  " + Hex(a.key, 4) + ", " + std::to_string(a.id) +
                              ((a.flags & 1) ? ", VIRTKEY" : ", ASCII");
            if (a.flags & 0x02) row += ", NOINVERT";
            if (a.flags & 0x04) row += ", SHIFT";
            if (a.flags & 0x08) row += ", CONTROL";
            if (a.flags & 0x10) row += ", ALT";
            rows.push_back(row);
        }
        line("");
        line(NameText(e.name) + " ACCELERATORS");
        line("BEGIN");
        for (const std::string& r : rows)
            line(r);
        line("END");
        return true;
    }

    // --- pictures ---

    bool bitmap(const ResourceEntry& e) {
        // The compiler takes a .bmp file and keeps what follows its 14-byte
        // file header.
        if (e.data.size() < 16) return false;
        const uint32_t headerSize =
            uint32_t(e.data[0] | e.data[1] << 8 | e.data[2] << 16 | uint32_t(e.data[3]) << 24);
        // The header size must be 12 for a core header, or 40 up to the data's size.
        if (headerSize != 12 && (headerSize < 40 || headerSize > e.data.size())) return false;
        // The header is made at its full size at once: grown byte by byte, GCC
        // 12 at -O3 took the vector's growth for an overflow
        // (-Wstringop-overflow).
        const uint32_t size = uint32_t(e.data.size() + 14);
        // The signature is followed by the file size, data size plus 14, low byte first.
        Bytes file = {'B', 'M', uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
        file.resize(14); // two reserved words and the offset of the bits: 0
        file.insert(file.end(), e.data.begin(), e.data.end());
        line("");
        // this-> is needed because the local vector named file hides the member function.
        line(NameText(e.name) + " BITMAP " + this->file(e, ".bmp", std::move(file)));
        return true;
    }

    // Icon groups are written as ICON statements with .ico files when the
    // compiler's numbering of their images (from 1, in the order of the
    // statements) gives the IDs they have, and every image belongs to one
    // group; else groups and images are written as data.
    void planIcons() {
        // Cleared first, so every early return leaves groups and images to be written as data.
        m_iconStatements = false;
        // Counts, for each image, how many group entries name it.
        std::map<std::pair<uint16_t, uint16_t>, int> images; // (language, id) -> uses
        for (const ResourceEntry& e : m_list.entries)
            if (e.type == ResourceName::Id(kRtIconId)) {
                // A named image cannot be given a number by the compiler.
                if (e.name.named) return;
                images[{e.language, e.name.id}] = 0;
            }
        // Numbering runs on across groups in list order. Two groups of 2 and 3 images must use IDs
        // 1, 2, then 3, 4, 5.
        uint32_t next = 1;
        bool any = false;
        for (const ResourceEntry& e : m_list.entries) {
            if (!(e.type == ResourceName::Id(kRtGroupIconId))) continue;
            IconGroup g;
            if (!DecodeIconGroup(e.data, g) || g.type != 1 || g.entries.empty() ||
                EncodeIconGroup(g) != e.data)
                return;
            for (const GroupEntry& m : g.entries) {
                auto it = images.find({e.language, m.id});
                if (m.id != next++ || it == images.end() || it->second++ > 0) return;
                const ResourceEntry* image =
                    m_list.find(ResourceName::Id(kRtIconId), ResourceName::Id(m.id), e.language);
                // The image must exist with the size the group records, and its width and height
                // must fit a byte.
                if (!image || image->data.size() != m.bytesInRes || m.width > 255 || m.height > 255) return;
            }
            any = true;
        }
        // An image that no group uses also blocks statements, since it would be lost.
        for (const auto& [key, uses] : images)
            if (uses != 1) return;
        // With no groups at all this stays false, and any images are written as data.
        m_iconStatements = any;
    }

    bool icons(const ResourceEntry& e) {
        IconGroup g;
        if (!DecodeIconGroup(e.data, g)) return false;
        std::vector<IcoImage> images;
        for (const GroupEntry& m : g.entries) {
            // planIcons() has already checked that each image exists, so image is not null here.
            const ResourceEntry* image =
                m_list.find(ResourceName::Id(kRtIconId), ResourceName::Id(m.id), e.language);
            IcoImage i;
            i.width = uint8_t(m.width);
            i.height = uint8_t(m.height);
            i.colourCount = m.colourCount;
            i.reserved = m.reserved;
            i.planes = m.planes;
            i.bitCount = m.bitCount;
            i.data = image->data;
            images.push_back(std::move(i));
        }
        line("");
        line(NameText(e.name) + " ICON " + file(e, ".ico", BuildIcoFile(images)));
        return true;
    }

    ResourceList m_list;
    ResourceScript m_out;
    // Empty until the first LANGUAGE line is written.
    std::optional<uint16_t> m_language;
    // Holds the file names already claimed, so no two side files share a name.
    std::set<std::string> m_names;
    bool m_iconStatements = false;
    bool m_endsInString = false;
};

} // namespace

ResourceScript DecompileResources(const ResourceList& list) {
    // Each call uses a fresh object.
    return Decompiler(list).run();
}

} // namespace vorlith
