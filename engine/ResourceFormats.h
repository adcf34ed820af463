// The formats inside resource data: version information, string tables,
// menus (MENU and MENUEX), accelerators, message tables, dialog templates
// (DIALOG and DIALOGEX) and icon and cursor groups, with the .ico files that
// icon groups are made from. Each decoder reads a block of bytes and checks
// every length against what the block holds; a block it cannot read is
// refused with the reason, never guessed at. The encoders write the forms
// resource compilers write, so that an unchanged structure encodes to the
// bytes it was decoded from.
#pragma once

#include "engine/Status.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorlith {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// A name or an ordinal, as dialog templates give classes, menus and texts:
// none (an empty name), a 16-bit ordinal, or a UTF-16 name.
struct NameOrOrdinal {
    bool isOrdinal = false;
    uint16_t ordinal = 0;
    std::u16string name;
    bool empty() const { return !isOrdinal && name.empty(); }
    bool operator==(const NameOrOrdinal&) const = default;
};

// --- version information -------------------------------------------------------

// One block of a version resource: its key, type (1 text, 0 binary), value
// and child blocks. "valueLength" and "value" are kept as stored, so that a
// block nobody changed encodes to its own bytes.
struct VersionBlock {
    std::u16string key;
    uint16_t type = 1;
    uint16_t valueLength = 0;
    Bytes value;
    std::vector<VersionBlock> children;

    // A text value up to its first terminator.
    std::u16string text() const;
    // Sets a text value with its terminator, as compilers store it.
    void setText(const std::u16string& text);
};

struct VersionFixedInfo {
    uint32_t signature = 0xFEEF04BD;
    uint32_t structVersion = 0x00010000;
    uint32_t fileVersionMS = 0, fileVersionLS = 0;
    uint32_t productVersionMS = 0, productVersionLS = 0;
    uint32_t fileFlagsMask = 0x3F, fileFlags = 0;
    uint32_t fileOS = 0x40004, fileType = 1, fileSubtype = 0;
    uint32_t fileDateMS = 0, fileDateLS = 0;
};
constexpr uint32_t kVersionFixedInfoSize = 52;

// The root block "VS_VERSION_INFO" with the fixed part as its value.
struct VersionInfo {
    VersionBlock root;

    // False when the root's value is not a fixed part with its signature.
    bool fixed(VersionFixedInfo& out) const;
    void setFixed(const VersionFixedInfo& fixed);
    // The "StringFileInfo" and "VarFileInfo" blocks; null when absent.
    VersionBlock* stringFileInfo();
    const VersionBlock* stringFileInfo() const;
    const VersionBlock* varFileInfo() const;
    // The translations of "VarFileInfo\Translation": language in the low
    // word, code page in the high word.
    std::vector<uint32_t> translations() const;
    // Adds a translation unless it is listed; makes the blocks it needs.
    void addTranslation(uint16_t language, uint16_t codePage);
};

// A string table's key ("040904B0") as language and code page; false when it
// is not eight hexadecimal digits.
bool ParseVersionTableKey(const std::u16string& key, uint16_t& language, uint16_t& codePage);
std::u16string VersionTableKey(uint16_t language, uint16_t codePage);

Status DecodeVersionInfo(ByteView data, VersionInfo& out);
Bytes EncodeVersionInfo(const VersionInfo& info);
// A new version block: the fixed part, one string table for `language` in
// UTF-16 (code page 1200) and its translation.
VersionInfo NewVersionInfo(const VersionFixedInfo& fixed, uint16_t language);

// "a.b.c.d" from the two halves of a fixed version; ParseVersionNumber reads
// one to four decimal numbers of at most 65535 each (missing ones are 0).
std::string FormatVersionNumber(uint32_t ms, uint32_t ls);
bool ParseVersionNumber(const std::string& text, uint32_t& ms, uint32_t& ls);

// --- string tables -------------------------------------------------------------

constexpr uint32_t kStringsPerBlock = 16;
using StringBlock = std::array<std::u16string, kStringsPerBlock>;

// Block `block` (its resource ID, from 1) holds strings (block - 1) * 16 + i.
inline uint32_t StringIdOf(uint32_t block, uint32_t index) {
    return (block - 1) * kStringsPerBlock + index;
}
inline uint32_t StringBlockOf(uint32_t id) {
    return id / kStringsPerBlock + 1;
}

Status DecodeStringTable(ByteView data, StringBlock& out);
Bytes EncodeStringTable(const StringBlock& block);

// --- menus ------------------------------------------------------------------------

struct MenuItem {
    uint32_t depth = 0;
    bool popup = false;
    // MENU: the item's option word (MF_ flags, MF_END included).
    uint16_t flags = 0;
    uint32_t id = 0;
    // MENUEX: type, state, the item's resource flags and a popup's help ID.
    uint32_t type = 0, state = 0, helpId = 0;
    uint16_t resInfo = 0;
    std::u16string text;
};

struct Menu {
    bool extended = false;
    uint16_t headerOffset = 0; // MENU: header size; MENUEX: offset to the items
    uint32_t helpId = 0;       // MENUEX: the menu's help ID
    // Depth first: a popup is followed by its items.
    std::vector<MenuItem> items;
};

constexpr uint16_t kMenuPopup = 0x10;
constexpr uint16_t kMenuEnd = 0x80;

Status DecodeMenu(ByteView data, Menu& out);
Bytes EncodeMenu(const Menu& menu);
// The flags of a MENU item by name ("GRAYED", "CHECKED", ...), MF_END and
// MF_POPUP left out; a MENUEX item's type and state the same way.
std::string MenuFlagsText(uint16_t flags);
std::string MenuTypeText(uint32_t type);
std::string MenuStateText(uint32_t state);

// --- accelerators -----------------------------------------------------------------

struct Accelerator {
    uint16_t flags = 0; // FVIRTKEY 1, FNOINVERT 2, FSHIFT 4, FCONTROL 8, FALT 0x10, last 0x80
    uint16_t key = 0;
    uint16_t id = 0;
    uint16_t padding = 0;
};
constexpr uint32_t kAcceleratorSize = 8;

Status DecodeAccelerators(ByteView data, std::vector<Accelerator>& out);
Bytes EncodeAccelerators(const std::vector<Accelerator>& table);
// "Ctrl+O", "F5", "Alt+a", "^X" as a table shows the key; the modifiers
// ("Ctrl+Shift", "") and the flags apart.
std::string AcceleratorKeyText(const Accelerator& a);
std::string AcceleratorModifiersText(const Accelerator& a);

// --- message tables ---------------------------------------------------------------

struct MessageEntry {
    uint32_t id = 0;
    bool unicode = false;
    std::u16string text; // ANSI texts widened byte by byte, trailing zeros dropped
};

Status DecodeMessageTable(ByteView data, std::vector<MessageEntry>& out);

// --- dialogs ----------------------------------------------------------------------

struct DialogControl {
    uint32_t helpId = 0; // DIALOGEX only
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0; // 16 bits in a DIALOG
    NameOrOrdinal windowClass;
    NameOrOrdinal text;
    Bytes creationData;
};

struct DialogTemplate {
    bool extended = false;
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::u16string caption;
    bool hasFont = false;
    uint16_t pointSize = 0;
    uint16_t weight = 0; // DIALOGEX only
    uint8_t italic = 0;  // DIALOGEX only
    uint8_t charset = 0; // DIALOGEX only
    std::u16string typeface;
    std::vector<DialogControl> controls;
};

constexpr uint32_t kDsSetFont = 0x40;

Status DecodeDialog(ByteView data, DialogTemplate& out);
Bytes EncodeDialog(const DialogTemplate& dialog);
// The class of a control by name: "Button", "Edit", "Static", "ListBox",
// "ScrollBar", "ComboBox" for the predefined ordinals 0x80..0x85.
std::u16string ControlClassName(const NameOrOrdinal& windowClass);

// --- icon and cursor groups ---------------------------------------------------------

// One image of a group. Icons store width, height and colour count in a
// byte each (0 for 256); cursors store width and a height that counts colour
// and mask in a word each, and no colour count.
struct GroupEntry {
    uint16_t width = 0, height = 0;
    uint8_t colourCount = 0, reserved = 0;
    uint16_t planes = 0, bitCount = 0;
    uint32_t bytesInRes = 0;
    uint16_t id = 0;
};

struct IconGroup {
    uint16_t type = 1; // 1 icons, 2 cursors
    std::vector<GroupEntry> entries;
};
constexpr uint32_t kGroupEntrySize = 14;

Status DecodeIconGroup(ByteView data, IconGroup& out);
Bytes EncodeIconGroup(const IconGroup& group);

// An image of an .ico file: its directory entry and its bytes.
struct IcoImage {
    uint8_t width = 0, height = 0, colourCount = 0, reserved = 0;
    uint16_t planes = 0, bitCount = 0;
    Bytes data;
};
// Reads an icon file (type 1): its directory, each image lying wholly in the
// file. Refuses cursors, empty files and images that overlap the directory.
Status ReadIcoFile(ByteView file, std::vector<IcoImage>& out);
// An icon file of these images, in order, the data right after the directory.
Bytes BuildIcoFile(const std::vector<IcoImage>& images);
// The group entry an icon compiler makes from an image of an .ico file:
// the directory's fields, planes and bit count taken from the image itself
// where the directory leaves them 0.
GroupEntry GroupEntryOfIcoImage(const IcoImage& image, uint16_t id);

// --- texts --------------------------------------------------------------------------

std::u16string Utf16FromUtf8(const std::string& text);
std::string Utf8FromUtf16(const std::u16string& text);

} // namespace vorlith
