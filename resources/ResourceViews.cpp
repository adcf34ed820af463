/*
 * Turns the data of menus, dialogs, string tables, accelerators, message tables, icon and cursor
 * groups and version information into DecodedViews: a one-line summary plus grids of titled text
 * rows, and for groups one picture file per member. DecodeResourceView picks the view by numeric
 * type, and HasDecodedView lists the same types. Text goes through CellText, which escapes control
 * characters; FromCellText reverses it when EditVersionBlock edits a version cell, using the grid
 * and row numbers VersionView lays out. Helpers convert dialog units to pixels and classify
 * controls, and DecodedGridModel shows one grid in a table view, committing edits through its
 * write function.
 */
#include "resources/ResourceViews.h"

#include "kit/Format.h"

#include <algorithm>
#include <cstring>

namespace vorlith {

namespace {

// Converts by length, so NUL characters inside the string are kept rather than ending the text.
QString Q(const std::u16string& s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// The bytes are read as UTF-8, as QString::fromStdString does.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Upper-case hex padded with zeros to `digits`; a longer value is not cut: HexText(0x409, 4) gives
// "0409", HexText(0x12345, 4) gives "12345".
QString HexText(uint32_t v, int digits = 8) {
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

// A value and its display name: the row type of the lookup tables and of FlagWords' bit names.
struct Named {
    uint32_t value;
    const char* name;
};

// Language IDs named by LanguageText; an ID not listed here shows as its hex alone.
const Named kLanguages[] = {
    {0x0000, "Neutral"},
    {0x007F, "Invariant"},
    {0x0400, "Process Default"},
    {0x0401, "Arabic (Saudi Arabia)"},
    {0x0402, "Bulgarian"},
    {0x0403, "Catalan"},
    {0x0404, "Chinese (Taiwan)"},
    {0x0405, "Czech"},
    {0x0406, "Danish"},
    {0x0407, "German (Germany)"},
    {0x0408, "Greek"},
    {0x0409, "English (United States)"},
    {0x040A, "Spanish (Traditional Sort)"},
    {0x040B, "Finnish"},
    {0x040C, "French (France)"},
    {0x040D, "Hebrew"},
    {0x040E, "Hungarian"},
    {0x040F, "Icelandic"},
    {0x0410, "Italian (Italy)"},
    {0x0411, "Japanese"},
    {0x0412, "Korean"},
    {0x0413, "Dutch (Netherlands)"},
    {0x0414, "Norwegian (Bokmal)"},
    {0x0415, "Polish"},
    {0x0416, "Portuguese (Brazil)"},
    {0x0418, "Romanian"},
    {0x0419, "Russian"},
    {0x041A, "Croatian"},
    {0x041B, "Slovak"},
    {0x041D, "Swedish"},
    {0x041E, "Thai"},
    {0x041F, "Turkish"},
    {0x0421, "Indonesian"},
    {0x0422, "Ukrainian"},
    {0x0424, "Slovenian"},
    {0x0425, "Estonian"},
    {0x0426, "Latvian"},
    {0x0427, "Lithuanian"},
    {0x042A, "Vietnamese"},
    {0x0804, "Chinese (PRC)"},
    {0x0807, "German (Switzerland)"},
    {0x0809, "English (United Kingdom)"},
    {0x080A, "Spanish (Mexico)"},
    {0x0816, "Portuguese (Portugal)"},
    {0x0C07, "German (Austria)"},
    {0x0C09, "English (Australia)"},
    {0x0C0A, "Spanish (Spain)"},
    {0x0C0C, "French (Canada)"},
};

// Code pages named by CodePageText, looked up the same way.
const Named kCodePages[] = {
    {0, "Neutral"},
    {437, "OEM United States"},
    {850, "OEM Multilingual Latin 1"},
    {932, "Japanese"},
    {936, "Chinese (PRC)"},
    {949, "Korean"},
    {950, "Chinese (Taiwan)"},
    {1200, "Unicode"},
    {1250, "Windows Latin 2"},
    {1251, "Windows Cyrillic"},
    {1252, "Windows Latin 1"},
    {1253, "Windows Greek"},
    {1254, "Windows Turkish"},
    {1255, "Windows Hebrew"},
    {1256, "Windows Arabic"},
    {1257, "Windows Baltic"},
    {1258, "Windows Vietnamese"},
    {65001, "UTF-8"},
};

// Linear scan returning the first matching name, or nullptr when the value is not listed.
const char* NameOf(const Named* table, size_t n, uint32_t value) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].value == value) return table[i].name;
    return nullptr;
}

// Names each bit set in `value`, in the order of `names`, clearing it as it goes; bits left over
// are appended as one hex number. Example: 0x41 with {0x01, "DEBUG"} gives "DEBUG 0x40". Zero
// gives an empty string.
QString FlagWords(uint32_t value, std::initializer_list<Named> names) {
    QStringList words;
    for (const Named& n : names)
        if (value & n.value) {
            words << QLatin1String(n.name);
            value &= ~n.value;
        }
    // Qt writes hex in lower case, and toUpper also turns the prefix into "0X", so the prefix is
    // put back: 0xc0 becomes "0xC0".
    if (value)
        words << QStringLiteral("0x%1")
                     .arg(value, 0, 16)
                     .toUpper()
                     .replace(QLatin1String("0X"), QLatin1String("0x"));
    return words.join(QLatin1Char(' '));
}

// "1 string", "2 strings".
QString Count(qsizetype n, const char* what) {
    // A count of zero takes the plural too: "0 strings".
    return QStringLiteral("%1 %2%3")
        .arg(n)
        .arg(QLatin1String(what))
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

// Eight hex digits, then the meaning when there is one, e.g. "00000004 Windows 32-bit".
QString WithMeaning(uint32_t value, const QString& meaning) {
    return meaning.isEmpty() ? HexText(value) : HexText(value) + QLatin1Char(' ') + meaning;
}

// Values not listed give an empty string, so WithMeaning shows the hex alone.
QString FileOsText(uint32_t os) {
    switch (os) {
    case 0x00000000:
        return QStringLiteral("Unknown");
    case 0x00000004:
        return QStringLiteral("Windows 32-bit");
    case 0x00010001:
        return QStringLiteral("MS-DOS, Windows 16-bit");
    case 0x00010004:
        return QStringLiteral("MS-DOS, Windows 32-bit");
    case 0x00040000:
        return QStringLiteral("Windows NT");
    case 0x00040004:
        return QStringLiteral("Windows NT, Windows 32-bit");
    default:
        return QString();
    }
}

QString FileTypeText(uint32_t type) {
    switch (type) {
    case 0:
        return QStringLiteral("Unknown");
    case 1:
        return QStringLiteral("Application");
    case 2:
        return QStringLiteral("DLL");
    case 3:
        return QStringLiteral("Driver");
    case 4:
        return QStringLiteral("Font");
    case 5:
        return QStringLiteral("Virtual Device");
    case 7:
        return QStringLiteral("Static Library");
    default:
        return QString();
    }
}

// --- one view per kind ---

std::optional<DecodedView> VersionView(ByteView data, QString* why) {
    DecodedView v;
    v.kind = DecodedKind::Version;
    // The decoded block is kept in v.version alongside the grids made from it.
    if (Status st = DecodeVersionInfo(data, v.version); !st) {
        *why = Q(st.message());
        return std::nullopt;
    }
    VersionFixedInfo f;
    DecodedGrid fixed;
    fixed.titles = {QStringLiteral("Field"), QStringLiteral("Value")};
    // With a fixed part the summary carries the file version and the first grid lists the fields;
    // without one the summary is plain "version" and the fixed grid has titles but no rows.
    if (v.version.fixed(f)) {
        v.summary = QStringLiteral("version ") + Q(FormatVersionNumber(f.fileVersionMS, f.fileVersionLS));
        fixed.rows = {
            {QStringLiteral("FileVersion"), Q(FormatVersionNumber(f.fileVersionMS, f.fileVersionLS))},
            {QStringLiteral("ProductVersion"),
             Q(FormatVersionNumber(f.productVersionMS, f.productVersionLS))},
            {QStringLiteral("FileFlagsMask"), HexText(f.fileFlagsMask)},
            {QStringLiteral("FileFlags"),
             WithMeaning(f.fileFlags, FlagWords(f.fileFlags, {{0x01, "DEBUG"},
                                                              {0x02, "PRERELEASE"},
                                                              {0x04, "PATCHED"},
                                                              {0x08, "PRIVATEBUILD"},
                                                              {0x10, "INFOINFERRED"},
                                                              {0x20, "SPECIALBUILD"}}))},
            {QStringLiteral("FileOS"), WithMeaning(f.fileOS, FileOsText(f.fileOS))},
            {QStringLiteral("FileType"), WithMeaning(f.fileType, FileTypeText(f.fileType))},
            {QStringLiteral("FileSubtype"), HexText(f.fileSubtype)},
            {QStringLiteral("FileDate"), HexText(f.fileDateMS) + HexText(f.fileDateLS)},
        };
        // Only the Value cells of the first two rows, FileVersion and ProductVersion, are
        // editable: the same cells EditVersionBlock accepts for grid 0.
        fixed.editableColumn = 1;
        fixed.editableRows = 2;
    } else {
        v.summary = QStringLiteral("version");
    }
    DecodedGrid strings;
    strings.titles = {QStringLiteral("Language"), QStringLiteral("Code Page"), QStringLiteral("Key"),
                      QStringLiteral("Value")};
    // Every string's Value is editable; rows are numbered across all tables in order, as
    // StringOfRow counts them.
    strings.editableColumn = 3;
    if (const VersionBlock* sfi = v.version.stringFileInfo())
        for (const VersionBlock& table : sfi->children) {
            uint16_t lang = 0, cp = 0;
            // A table key that parses into language and code page is shown as both; otherwise the
            // raw key goes in the Language column and Code Page stays empty.
            const bool named = ParseVersionTableKey(table.key, lang, cp);
            for (const VersionBlock& s : table.children)
                strings.rows << QStringList{named ? LanguageText(lang) : Q(table.key),
                                            named ? CodePageText(cp) : QString(), Q(s.key),
                                            CellText(s.text())};
        }
    DecodedGrid translations;
    translations.titles = {QStringLiteral("Language"), QStringLiteral("Code Page")};
    // Each translation holds the language in its low 16 bits and the code page in its high 16:
    // 0x04B00409 shows as "0409 English (United States)" and "04B0 Unicode".
    for (uint32_t t : v.version.translations())
        translations.rows << QStringList{LanguageText(uint16_t(t)), CodePageText(uint16_t(t >> 16))};
    // Grid order is fixed, strings, translations; VersionCell grids 0 and 1 refer to the first
    // two.
    v.grids = {fixed, strings, translations};
    return v;
}

std::optional<DecodedView> StringsView(uint32_t block, ByteView data, QString* why) {
    StringBlock strings;
    // String table IDs run from 1 to 4096; 0 or larger IDs are refused before any decoding.
    if (block == 0 || block > 4096) {
        *why = QStringLiteral("a string table's ID is from 1 to 4096");
        return std::nullopt;
    }
    if (Status st = DecodeStringTable(data, strings); !st) {
        *why = Q(st.message());
        return std::nullopt;
    }
    DecodedView v;
    v.kind = DecodedKind::Strings;
    DecodedGrid g;
    g.titles = {QStringLiteral("ID"), QStringLiteral("Text")};
    // Only non-empty slots become rows, so the summary counts the strings present, not all
    // kStringsPerBlock slots.
    for (uint32_t i = 0; i < kStringsPerBlock; ++i)
        if (!strings[i].empty())
            g.rows << QStringList{QString::number(StringIdOf(block, i)), CellText(strings[i])};
    v.summary = QStringLiteral("string table ") + Count(g.rows.size(), "string");
    v.grids = {g};
    return v;
}

std::optional<DecodedView> MenuView(ByteView data, QString* why) {
    Menu m;
    if (Status st = DecodeMenu(data, m); !st) {
        *why = Q(st.message());
        return std::nullopt;
    }
    DecodedView v;
    v.kind = DecodedKind::Menu;
    DecodedGrid g;
    // Extended menus get Type, State and Help ID columns; plain ones a single Flags column.
    if (m.extended)
        g.titles = {QStringLiteral("Item"), QStringLiteral("ID"), QStringLiteral("Type"),
                    QStringLiteral("State"), QStringLiteral("Help ID")};
    else
        g.titles = {QStringLiteral("Item"), QStringLiteral("ID"), QStringLiteral("Flags")};
    for (const MenuItem& item : m.items) {
        // Two spaces per nesting level, so the flat grid shows the menu tree.
        const QString text = QString(int(2 * item.depth), QLatin1Char(' ')) + CellText(item.text);
        // A plain menu's popup has no ID, so its ID cell stays empty; extended popups show theirs.
        const QString id = item.popup && !m.extended ? QString() : QString::number(item.id);
        if (m.extended) {
            QString type = Q(MenuTypeText(item.type));
            if (item.popup) type = type.isEmpty() ? QStringLiteral("POPUP") : QStringLiteral("POPUP ") + type;
            g.rows << QStringList{text, id, type, Q(MenuStateText(item.state)),
                                  item.popup ? QString::number(item.helpId) : QString()};
        } else {
            QString flags = Q(MenuFlagsText(item.flags));
            if (item.popup)
                flags = flags.isEmpty() ? QStringLiteral("POPUP") : QStringLiteral("POPUP ") + flags;
            // A plain item that is no popup, with ID 0, no text and no flags, is shown as a
            // separator.
            if (!item.popup && item.id == 0 && item.text.empty() && flags.isEmpty())
                flags = QStringLiteral("SEPARATOR");
            g.rows << QStringList{text, id, flags};
        }
    }
    v.summary = (m.extended ? QStringLiteral("menuex ") : QStringLiteral("menu ")) +
                Count(qsizetype(m.items.size()), "item");
    v.grids = {g};
    return v;
}

std::optional<DecodedView> AcceleratorsView(ByteView data, QString* why) {
    std::vector<Accelerator> table;
    if (Status st = DecodeAccelerators(data, table); !st) {
        *why = Q(st.message());
        return std::nullopt;
    }
    DecodedView v;
    v.kind = DecodedKind::Accelerators;
    DecodedGrid g;
    g.titles = {QStringLiteral("Key"), QStringLiteral("Modifiers"), QStringLiteral("ID"),
                QStringLiteral("Flags")};
    for (const Accelerator& a : table) {
        // Bit 0 of the flags picks VIRTKEY over ASCII and bit 1 adds NOINVERT; no other bit is
        // shown.
        QStringList flags{(a.flags & 1) ? QStringLiteral("VIRTKEY") : QStringLiteral("ASCII")};
        if (a.flags & 2) flags << QStringLiteral("NOINVERT");
        g.rows << QStringList{Q(AcceleratorKeyText(a)), Q(AcceleratorModifiersText(a)), QString::number(a.id),
                              flags.join(QLatin1Char(' '))};
    }
    v.summary = QStringLiteral("accelerators ") + Count(qsizetype(table.size()), "key");
    v.grids = {g};
    return v;
}

std::optional<DecodedView> MessagesView(ByteView data, QString* why) {
    std::vector<MessageEntry> messages;
    if (Status st = DecodeMessageTable(data, messages); !st) {
        *why = Q(st.message());
        return std::nullopt;
    }
    DecodedView v;
    v.kind = DecodedKind::Messages;
    DecodedGrid g;
    g.titles = {QStringLiteral("ID"), QStringLiteral("Text")};
    for (const MessageEntry& m : messages)
        g.rows << QStringList{HexText(m.id), CellText(m.text)};
    v.summary = QStringLiteral("message table ") + Count(qsizetype(messages.size()), "message");
    v.grids = {g};
    return v;
}

// An ordinal shows as its decimal number, a name through CellText.
QString NameOrOrdinalText(const NameOrOrdinal& n) {
    if (n.isOrdinal) return QString::number(n.ordinal);
    return CellText(n.name);
}

std::optional<DecodedView> DialogView(ByteView data, QString* why) {
    DecodedView v;
    v.kind = DecodedKind::Dialog;
    if (Status st = DecodeDialog(data, v.dialog); !st) {
        *why = Q(st.message());
        return std::nullopt;
    }
    const DialogTemplate& d = v.dialog;
    DecodedGrid header;
    header.titles = {QStringLiteral("Field"), QStringLiteral("Value")};
    QString font;
    // The Font row stays empty when the template has no font; extended templates add weight,
    // italic and charset.
    if (d.hasFont) {
        font = QStringLiteral("%1 pt, %2").arg(d.pointSize).arg(CellText(d.typeface));
        if (d.extended)
            font += QStringLiteral(", weight %1, italic %2, charset %3")
                        .arg(d.weight)
                        .arg(d.italic)
                        .arg(d.charset);
    }
    header.rows = {
        {QStringLiteral("Form"), d.extended ? QStringLiteral("DIALOGEX") : QStringLiteral("DIALOG")},
        {QStringLiteral("Style"), HexText(d.style)},
        {QStringLiteral("ExStyle"), HexText(d.exStyle)},
        {QStringLiteral("Caption"), CellText(d.caption)},
        {QStringLiteral("Font"), font},
        {QStringLiteral("Position"), QStringLiteral("%1, %2").arg(d.x).arg(d.y)},
        {QStringLiteral("Size"), QStringLiteral("%1 x %2").arg(d.cx).arg(d.cy)},
        {QStringLiteral("Menu"), NameOrOrdinalText(d.menu)},
        {QStringLiteral("Class"), NameOrOrdinalText(d.windowClass)},
    };
    // Only extended templates get a Help ID row, so the header grid has nine or ten rows.
    if (d.extended) header.rows << QStringList{QStringLiteral("Help ID"), QString::number(d.helpId)};
    DecodedGrid controls;
    controls.titles = {QStringLiteral("Class"),  QStringLiteral("Text"),  QStringLiteral("ID"),
                       QStringLiteral("X"),      QStringLiteral("Y"),     QStringLiteral("Width"),
                       QStringLiteral("Height"), QStringLiteral("Style"), QStringLiteral("ExStyle")};
    // IDs are read as signed, 32-bit in extended templates and 16-bit otherwise, so an ID of
    // 0xFFFF shows as -1 in a plain DIALOG.
    for (const DialogControl& c : d.controls)
        controls.rows << QStringList{CellText(ControlClassName(c.windowClass)),
                                     NameOrOrdinalText(c.text),
                                     d.extended ? QString::number(int32_t(c.id))
                                                : QString::number(int16_t(c.id)),
                                     QString::number(c.x),
                                     QString::number(c.y),
                                     QString::number(c.cx),
                                     QString::number(c.cy),
                                     HexText(c.style),
                                     HexText(c.exStyle)};
    v.summary = QStringLiteral("dialog ") + Count(qsizetype(d.controls.size()), "control");
    v.grids = {header, controls};
    return v;
}

// The size of an icon or cursor image: a PNG's header, or the image header
// whose height counts colour and mask.
QSize ImageSize(const Bytes& image) {
    // A PNG is told by 0x89 'P' at the start and "IHDR" at offset 12; its big-endian width and
    // height at offsets 16 and 20 are capped at 65536.
    if (image.size() >= 24 && image[0] == 0x89 && image[1] == 'P' &&
        std::memcmp(image.data() + 12, "IHDR", 4) == 0) {
        const auto be = [&](size_t at) {
            return int(uint32_t(image[at]) << 24 | uint32_t(image[at + 1]) << 16 |
                       uint32_t(image[at + 2]) << 8 | image[at + 3]);
        };
        return QSize(std::min(be(16), 1 << 16), std::min(be(20), 1 << 16));
    }
    // Otherwise the first little-endian dword is taken as the size of a DIB header.
    if (image.size() >= 12) {
        const uint32_t header =
            uint32_t(image[0] | image[1] << 8 | image[2] << 16 | uint32_t(image[3]) << 24);
        // With a header of 40 bytes or more, width and height are signed 32-bit values; their
        // magnitude is capped at 65536 and the height halved because it covers colour and mask: 32
        // by 64 gives 32x32.
        if (header >= 40 && image.size() >= 16) {
            const int32_t w = int32_t(image[4] | image[5] << 8 | image[6] << 16 | uint32_t(image[7]) << 24);
            const int32_t h = int32_t(image[8] | image[9] << 8 | image[10] << 16 | uint32_t(image[11]) << 24);
            const auto mag = [](int64_t x) { return int(std::min<int64_t>(x < 0 ? -x : x, 1 << 16)); };
            return QSize(mag(w), mag(h) / 2);
        }
        // A 12-byte header holds 16-bit width and height; the height is halved the same way.
        if (header == 12) return QSize(image[4] | image[5] << 8, (image[6] | image[7] << 8) / 2);
    }
    // Anything else yields an invalid size, which GroupView replaces with the group entry's size.
    return QSize();
}

std::optional<DecodedView> GroupView(uint32_t type, ByteView data, const MemberData& member, QString* why) {
    IconGroup group;
    if (Status st = DecodeIconGroup(data, group); !st) {
        *why = Q(st.message());
        return std::nullopt;
    }
    // Type 12 is a cursor group and 14 an icon group; the group header must say 2 for cursors and
    // 1 for icons, else the view is refused with the reason.
    const bool cursors = type == 12;
    if (group.type != (cursors ? 2 : 1)) {
        *why = cursors ? QStringLiteral("the group holds icons, not cursors")
                       : QStringLiteral("the group holds cursors, not icons");
        return std::nullopt;
    }
    DecodedView v;
    v.kind = cursors ? DecodedKind::CursorGroup : DecodedKind::IconGroup;
    DecodedGrid g;
    g.titles = {QStringLiteral("ID"),     QStringLiteral("Size"), QStringLiteral("Colours"),
                QStringLiteral("Planes"), QStringLiteral("Bits"), QStringLiteral("Bytes"),
                QStringLiteral("Image")};
    for (const GroupEntry& e : group.entries) {
        GroupMemberPicture picture;
        picture.id = e.id;
        // Without a member callback every image counts as missing.
        const std::optional<Bytes> image = member ? member(e.id) : std::nullopt;
        QString size;
        if (image) {
            // A cursor image starts with four bytes before its bitmap, so its size is read past
            // them.
            picture.size =
                ImageSize(cursors && image->size() > 4 ? Bytes(image->begin() + 4, image->end()) : *image);
            // A file of the one image for the picture.
            Bytes file;
            // The four leading bytes go into the entry's planes and bit count fields, where a
            // cursor file keeps the hotspot, and the rest becomes the image data; byte 2 of the
            // built file is then set to 2 to make it a cursor file. Width and height are cut to 8
            // bits, so 256 becomes 0. A cursor image of four bytes or fewer gets an empty file.
            if (cursors && image->size() > 4) {
                IcoImage i;
                i.data.assign(image->begin() + 4, image->end());
                i.width = uint8_t(picture.size.width());
                i.height = uint8_t(picture.size.height());
                i.planes = uint16_t((*image)[0] | (*image)[1] << 8); // the hotspot
                i.bitCount = uint16_t((*image)[2] | (*image)[3] << 8);
                file = BuildIcoFile({i});
                file[2] = 2; // a cursor file
            } else if (!cursors) {
                IcoImage i;
                i.data = *image;
                i.width = uint8_t(e.width);
                i.height = uint8_t(e.height);
                i.colourCount = e.colourCount;
                i.planes = e.planes;
                i.bitCount = e.bitCount;
                file = BuildIcoFile({i});
            }
            picture.file = QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
        }
        // When the image gave no size, the entry's is shown: for icons a width or height of 0
        // means 256, for cursors the height is halved, so a 32 by 64 cursor entry shows 32x32.
        const QSize shown = picture.size.isValid()
                                ? picture.size
                                : QSize(cursors ? e.width : (e.width ? e.width : 256),
                                        cursors ? e.height / 2 : (e.height ? e.height : 256));
        size = QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height());
        QString colours;
        // Icons with a colour count show it; otherwise 1 to 8 bits per pixel give 2^bits colours
        // (4 bits: 16), more bits show as text such as "32-bit", and 0 leaves the cell empty.
        if (!cursors && e.colourCount)
            colours = QString::number(e.colourCount);
        else if (e.bitCount >= 1 && e.bitCount <= 8)
            colours = QString::number(1u << e.bitCount);
        else if (e.bitCount)
            colours = QStringLiteral("%1-bit").arg(e.bitCount);
        // "PNG" when the image, past a cursor's four leading bytes, has at least eight bytes and
        // starts with 0x89 'P'; "DIB" otherwise; "missing" when there is no image.
        QString kind = !image ? QStringLiteral("missing")
                       : (image->size() >= 8 + (cursors ? 4u : 0u) && (*image)[cursors ? 4 : 0] == 0x89 &&
                          (*image)[cursors ? 5 : 1] == 'P')
                           ? QStringLiteral("PNG")
                           : QStringLiteral("DIB");
        g.rows << QStringList{QString::number(e.id),
                              size,
                              colours,
                              QString::number(e.planes),
                              QString::number(e.bitCount),
                              QString::number(e.bytesInRes),
                              kind};
        // One picture per entry, in row order, including entries whose image is missing, so
        // members lines up with the grid's rows.
        v.members.push_back(std::move(picture));
    }
    v.summary = (cursors ? QStringLiteral("cursor group ") : QStringLiteral("icon group ")) +
                Count(qsizetype(group.entries.size()), "image");
    v.grids = {g};
    return v;
}

} // namespace

// Must name the same types DecodeResourceView handles; a type listed here but not there would get
// the "decodes no data" reason.
bool HasDecodedView(uint32_t type) {
    switch (type) {
    case 4:  // menus
    case 5:  // dialogs
    case 6:  // string tables
    case 9:  // accelerators
    case 11: // message tables
    case 12: // cursor groups
    case 14: // icon groups
    case 16: // version information
        return true;
    default:
        return false;
    }
}

std::optional<DecodedView> DecodeResourceView(uint32_t type, uint32_t name, ByteView data,
                                              const MemberData& member, QString* why) {
    // Each view writes its reason without checking the pointer, so it goes into a local first and
    // `why` may be null.
    QString reason;
    std::optional<DecodedView> v;
    switch (type) {
    case 4:
        v = MenuView(data, &reason);
        break;
    case 5:
        v = DialogView(data, &reason);
        break;
    case 6:
        // A string table's resource name is its block ID, range-checked by StringsView.
        v = StringsView(name, data, &reason);
        break;
    case 9:
        v = AcceleratorsView(data, &reason);
        break;
    case 11:
        v = MessagesView(data, &reason);
        break;
    case 12:
    case 14:
        v = GroupView(type, data, member, &reason);
        break;
    case 16:
        v = VersionView(data, &reason);
        break;
    default:
        reason = QStringLiteral("the viewer decodes no data of type %1").arg(type);
        break;
    }
    // `why` is written only on failure; on success it is left as it was.
    if (!v && why) *why = reason;
    return v;
}

QString LanguageText(uint16_t language) {
    const char* name = NameOf(kLanguages, std::size(kLanguages), language);
    // "0409 English (United States)" for a listed ID, just "0C1A" for one not listed.
    return name ? HexText(language, 4) + QLatin1Char(' ') + QLatin1String(name) : HexText(language, 4);
}

QString CodePageText(uint16_t codePage) {
    const char* name = NameOf(kCodePages, std::size(kCodePages), codePage);
    return name ? HexText(codePage, 4) + QLatin1Char(' ') + QLatin1String(name) : HexText(codePage, 4);
}

// Fits a string into a one-line cell by escaping backslash, newline, carriage return, tab and NUL;
// FromCellText undoes it.
QString CellText(const std::u16string& text) {
    QString s = Q(text);
    // Backslashes are doubled first; done later, it would also double the backslashes the other
    // replacements insert, so a newline would end up as "\\n".
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    s.replace(QChar(0), QLatin1String("\\0"));
    return s;
}

namespace {

// The typed text of a cell back as the string it stands for.
std::u16string FromCellText(const QString& text) {
    std::u16string out;
    // Reads the escapes CellText writes, "\n", "\r", "\t", "\0" and "\\"; a backslash before any
    // other character, or at the end, is kept as typed. Typing a, backslash, n, b gives a newline
    // between a and b.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar n = text[i + 1];
            const char16_t replaced = n == QLatin1Char('n')    ? u'\n'
                                      : n == QLatin1Char('r')  ? u'\r'
                                      : n == QLatin1Char('t')  ? u'\t'
                                      : n == QLatin1Char('0')  ? u'\0'
                                      : n == QLatin1Char('\\') ? u'\\'
                                                               : 0xFFFF;
            if (replaced != 0xFFFF) {
                out.push_back(replaced);
                ++i;
                continue;
            }
        }
        out.push_back(c.unicode());
    }
    return out;
}

// The string at `row` of the strings grid: its table and string.
VersionBlock* StringOfRow(VersionInfo& info, int row) {
    // Rows are counted across the tables of StringFileInfo in order, as VersionView lists them:
    // with tables of 3 and 2 strings, row 4 is the second string of the second table. A negative
    // row or one past the end gives null.
    VersionBlock* sfi = info.stringFileInfo();
    if (!sfi || row < 0) return nullptr;
    for (VersionBlock& table : sfi->children) {
        if (row < int(table.children.size())) return &table.children[size_t(row)];
        row -= int(table.children.size());
    }
    return nullptr;
}

} // namespace

bool EditVersionBlock(VersionInfo& info, const VersionCell& cell, const QString& text, QString* why) {
    // Grid 0, rows 0 and 1 are FileVersion and ProductVersion; any other row of grid 0 falls
    // through and is refused below.
    if (cell.grid == 0 && (cell.row == 0 || cell.row == 1)) {
        VersionFixedInfo f;
        if (!info.fixed(f)) {
            if (why) *why = QStringLiteral("the version block has no fixed part");
            return false;
        }
        uint32_t ms = 0, ls = 0;
        // Surrounding spaces are trimmed; the parsed pair replaces either the file or the product
        // version, and the whole fixed part is written back.
        if (!ParseVersionNumber(text.trimmed().toStdString(), ms, ls)) {
            if (why)
                *why = QStringLiteral("\"%1\" refused: a version is one to four numbers of at most 65535, "
                                      "separated by dots")
                           .arg(text);
            return false;
        }
        (cell.row == 0 ? f.fileVersionMS : f.productVersionMS) = ms;
        (cell.row == 0 ? f.fileVersionLS : f.productVersionLS) = ls;
        info.setFixed(f);
        return true;
    }
    // Besides those two versions, only grid 1 is editable; the typed text is unescaped before it
    // is stored.
    VersionBlock* s = cell.grid == 1 ? StringOfRow(info, cell.row) : nullptr;
    if (!s) {
        if (why) *why = QStringLiteral("the cell cannot be edited");
        return false;
    }
    s->setText(FromCellText(text));
    return true;
}

QString VersionCellName(const VersionInfo& info, const VersionCell& cell) {
    // In grid 0, row 0 is named FileVersion and any other row ProductVersion; a string row is
    // named by its key, and a row not found by "Version Info".
    if (cell.grid == 0)
        return cell.row == 0 ? QStringLiteral("FileVersion") : QStringLiteral("ProductVersion");
    // The cast lets the shared row lookup run on a const block; the block is only read.
    VersionBlock* s = StringOfRow(const_cast<VersionInfo&>(info), cell.row);
    return s ? Q(s->key) : QStringLiteral("Version Info");
}

// --- dialog previews ---------------------------------------------------------------

QRect DialogUnitsToPixels(int x, int y, int cx, int cy, QSize base) {
    // MulDiv rounding, as the system converts.
    const auto scale = [](int v, int unit, int per) {
        // Horizontal units are quarters of the base width and vertical ones eighths of the base
        // height, rounded half away from zero: x = 10 with base width 7 gives (70 + 2) / 4 = 18,
        // and -10 gives -18.
        const int64_t p = int64_t(v) * unit;
        return int((p >= 0 ? p + per / 2 : p - per / 2) / per);
    };
    return QRect(scale(x, base.width(), 4), scale(y, base.height(), 8), scale(cx, base.width(), 4),
                 scale(cy, base.height(), 8));
}

QSize DialogBaseUnits(int alphabetWidth, int height) {
    // Integer division throughout: an alphabetWidth of 364 gives (14 + 1) / 2 = 7, and the height
    // passes through unchanged.
    return QSize((alphabetWidth / 26 + 1) / 2, height);
}

ControlKind ControlKindOf(const DialogControl& c) {
    const std::u16string name = ControlClassName(c.windowClass);
    // Class names are compared in upper case, so "Button" matches "BUTTON"; ordinal classes are
    // named by ControlClassName first.
    QString cls = Q(name).toUpper();
    // Buttons are told apart by the style's low four bits; a value not handled in the switch
    // counts as a push button.
    const uint32_t low = c.style & 0x0F;
    if (cls == QLatin1String("BUTTON")) {
        switch (low) {
        case 0x1:
            return ControlKind::DefaultButton;
        case 0x2:
        case 0x3:
        case 0x5:
        case 0x6:
            return ControlKind::CheckBox;
        case 0x4:
        case 0x9:
            return ControlKind::RadioButton;
        case 0x7:
            return ControlKind::GroupBox;
        default:
            return ControlKind::PushButton;
        }
    }
    if (cls == QLatin1String("EDIT")) return ControlKind::Edit;
    if (cls == QLatin1String("STATIC")) {
        // Static controls use the low five bits instead; the listed types draw no text.
        const uint32_t type = c.style & 0x1F;
        // Icons, bitmaps, frames and rectangles rather than text.
        if (type == 0x3 || type == 0xE || (type >= 0x4 && type <= 0x9) || type == 0x12)
            return ControlKind::Picture;
        return ControlKind::Label;
    }
    if (cls == QLatin1String("LISTBOX")) return ControlKind::ListBox;
    if (cls == QLatin1String("COMBOBOX")) return ControlKind::ComboBox;
    if (cls == QLatin1String("SCROLLBAR")) return ControlKind::ScrollBar;
    // Any class not listed, including custom ones, is Other.
    return ControlKind::Other;
}

QString ControlText(const DialogControl& c) {
    // Text given as a string wins; an Other control without one is labelled with its class name,
    // and other kinds stay blank.
    if (!c.text.isOrdinal && !c.text.name.empty()) return Q(c.text.name);
    if (ControlKindOf(c) == ControlKind::Other) return Q(ControlClassName(c.windowClass));
    return QString();
}

// --- models ------------------------------------------------------------------------

DecodedGridModel::DecodedGridModel(PeFile& pe, DecodedGrid grid, Write write, StepName stepName,
                                   QObject* parent)
    : QAbstractTableModel(parent), m_pe(pe), m_grid(std::move(grid)), m_write(std::move(write)),
      m_stepName(std::move(stepName)) {}

int DecodedGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows and columns.
    return parent.isValid() ? 0 : int(m_grid.rows.size());
}

int DecodedGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_grid.titles.size());
}

GridCell DecodedGridModel::cell(int row, int column) const {
    // QList::value yields an empty string for a row or column out of range.
    const QString text = m_grid.rows.value(row).value(column);
    // Editable only when the model has a write function and the grid marks the cell; such cells
    // are Name cells, the rest plain Text.
    if (m_write && m_grid.editable(row, column)) return GridCell::Name(text);
    return GridCell::Text(text);
}

QVariant DecodedGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_grid.rows.value(index.row()).value(index.column());
    // Decoded grids carry no cell marks.
    if (role == CellMarkRole) return int(CellMark::None);
    return QVariant();
}

QVariant DecodedGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return m_grid.titles.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DecodedGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (cell(index.row(), index.column()).editable) f |= Qt::ItemIsEditable;
    return f;
}

bool DecodedGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only EditRole changes are committed, through commit.
    if (!index.isValid() || role != Qt::EditRole) return false;
    return commit(index.row(), index.column(), value.toString());
}

bool DecodedGridModel::commit(int row, int column, const QString& text, QString* why) {
    // The last refusal is cleared first, so a successful edit leaves none behind.
    m_refusal.clear();
    const GridCell c = cell(row, column);
    // The undo step is named by stepName for the row when given, else by the column title.
    const QString step = m_stepName ? m_stepName(row) : m_grid.titles.value(column);
    QString reason;
    const bool done = CommitCell(
        m_pe, step.toStdString(), c, text,
        [&](const CellValue& v) {
            // The grid's text changes only after the write succeeded, so a refused edit leaves the
            // old value shown.
            if (!m_write(row, v.text, &reason)) return false;
            m_grid.rows[row][column] = v.text;
            return true;
        },
        *this, row);
    if (!done) {
        // The write's own reason is preferred; without one, CellEditRefusal makes a message from
        // the step, cell and text.
        m_refusal = reason.isEmpty() ? CellEditRefusal(step, c, text) : reason;
        if (why) *why = m_refusal;
    }
    return done;
}

} // namespace vorlith
