/*
 * Helpers that turn typed text into numbers and values into names, plus the named-value tables
 * used by the header pages. A table is an array of ValueDesc that ends with an entry whose text is
 * null; FindValueName and the option and flag dialogs walk a table up to that entry. ParseHex64
 * reads plain hex text, and ParseNumberEntry reads a typed number with an optional radix suffix.
 */
#include "kit/ValueEntry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vorlith {

// Accepts only ASCII hex digits; an empty text passes, because the loop never runs.
bool IsHexText(const QString& text) {
    for (QChar c : text) {
        ushort u = c.unicode();
        bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex) return false;
    }
    return true;
}

quint64 ParseHex64(const QString& text) {
    // Keeps the last 16 characters and pads on the left. For example, "1FFFFFFFF" becomes high 0x1
    // and low 0xFFFFFFFF, which is 0x1FFFFFFFF.
    QString t = text.right(16).rightJustified(16, QLatin1Char('0'));
    quint64 high = t.left(8).toULongLong(nullptr, 16);
    quint64 low = t.right(8).toULongLong(nullptr, 16);
    return (high << 32) | low;
}

quint32 ParseNumberEntry(const QString& input) {
    if (input.isEmpty()) return 0;
    QString text = input;
    int radix = 16;
    // Any character after a trailing space is dropped, and only d or D selects decimal. For
    // example, "123 d" is 123 but "123 h" is 0x123, which is 291.
    if (text.size() > 2 && text.at(text.size() - 2) == QLatin1Char(' ')) {
        QChar last = text.at(text.size() - 1);
        text.chop(2);
        if (last == QLatin1Char('d') || last == QLatin1Char('D')) radix = 10;
    }
    // The standard unsigned-long conversion: white space, sign, "0x" in hex,
    // digits up to the first non-digit; values past 32 bits saturate.
    QByteArray bytes = text.toLatin1();
    const char* s = bytes.constData();
    // Skips spaces and the control characters from tab to carriage return.
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // "0x" is skipped only when a hex digit follows, so "0x" alone reads as 0 and stops at the x.
    if (radix == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(s[2])))
        s += 2;
    quint64 value = 0;
    bool overflow = false;
    // Stops at the first character that is not a digit, including the terminating NUL. For
    // example, "12zz" gives 0x12, which is 18.
    for (;; ++s) {
        int digit;
        char c = *s;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        if (digit >= radix) break;
        value = value * radix + digit;
        // After saturating, the loop still consumes the remaining digits.
        if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
    }
    // Saturation wins over the sign: "-100000000" returns 0xFFFFFFFF.
    if (overflow) return 0xFFFFFFFFu;
    quint32 v = static_cast<quint32>(value);
    // A minus sign wraps modulo 2^32. For example, "-1" gives 0xFFFFFFFF and "-10 d" gives
    // 0xFFFFFFF6.
    return negative ? static_cast<quint32>(0u - v) : v;
}

// The first entry with an equal value wins; a null list or no match gives a null QString.
QString FindValueName(const ValueDesc* list, quint64 value) {
    for (; list && list->text; ++list)
        if (list->value == value) return QString::fromUtf8(list->text);
    return QString();
}

// Each table ends with {0, nullptr}, the entry every walker stops on.
const ValueDesc MachineNames[] = {{0x014C, "Intel 386"},    {0x0162, "R3000 - MIPS"},
                                  {0x0166, "R4000 - MIPS"}, {0x0168, "R10000 - MIPS"},
                                  {0x0169, "MIPS WCE v2"},  {0x0184, "Alpha_AXP"},
                                  {0x01A2, "SH3"},          {0x01A3, "SH3DSP"},
                                  {0x01A4, "SH3E"},         {0x01A6, "SH4"},
                                  {0x01A8, "SH5"},          {0x01C0, "ARM"},
                                  {0x01C2, "ARM Thumb"},    {0x01D3, "ARM AM33"},
                                  {0x01F0, "IBM PowerPC"},  {0x01F1, "IBM PowerPC FP"},
                                  {0x0200, "Intel 64"},     {0x0266, "MIPS16"},
                                  {0x0366, "MIPSFPU"},      {0x0466, "MIPSFPU16"},
                                  {0x0284, "ALPHA64"},      {0x0520, "Infineon TriCore"},
                                  {0x0CEF, "Infineon CEF"}, {0x0EBC, "EFI Byte Code"},
                                  {0x8664, "AMD64 (K8)"},   {0x9041, "M32R"},
                                  {0xC0EE, "CEE"},          {0, nullptr}};

const ValueDesc FileCharacteristicsFlags[] = {
    {0x0002, "File is executable"},
    {0x2000, "File is a DLL"},
    {0x1000, "System File"},
    {0x0001, "Relocation info stripped from file"},
    {0x0004, "Line nunbers stripped from file"},
    {0x0008, "Local symbols stripped from file"},
    {0x0010, "Agressively trim working set"},
    {0x0020, "App can handle >2gb addressest"},
    {0x0080, "Bytes of machine word are reversed"},
    {0x0100, "32 bit word machine"},
    {0x0200, "Debugging info stripped from file in .DBG file"},
    {0x0400, "If Image is on removable media, copy and run from the swap file"},
    {0x0800, "If Image is on Net, copy and run from the swap file"},
    {0x4000, "File should only be run on a UP machine"},
    {0x8000, "Bytes of machine word are reversed"},
    {0, nullptr}};

const ValueDesc MagicNames[] = {{0x010B, "PE32"}, {0x020B, "PE64"}, {0x0107, "ROM"}, {0, nullptr}};

const ValueDesc SubsystemNames[] = {{1, "Native"},
                                    {2, "Windows GUI"},
                                    {3, "Windows Console"},
                                    {5, "OS/2 Console"},
                                    {7, "Posix Console"},
                                    {8, "Native Win9x Driver"},
                                    {9, "WinCE"},
                                    {10, "EFI Application"},
                                    {11, "EFI Boot Driver"},
                                    {12, "EFI Runtime Driver"},
                                    {13, "EFI ROM"},
                                    {14, "XBox"},
                                    {0, nullptr}};

const ValueDesc DllCharacteristicsFlags[] = {{0x0400, "Image does not use SEH"},
                                             {0x0800, "Do not bind this image"},
                                             {0x2000, "Driver uses WDM model"},
                                             {0x8000, "Terminal Server Aware"},
                                             {0, nullptr}};

// Shown under the edit line of CGetValueDlg; it describes the suffix rule of ParseNumberEntry.
QString NumberEntryExplanation() {
    return QStringLiteral(
        "Put a space and a d(ec) or an h(ex) after the number (if you have to enter one) to "
        "specify the type (e.g. \"123 d\") . By default numbers are considered hex.");
}

} // namespace vorlith
