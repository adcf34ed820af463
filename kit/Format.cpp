#include "kit/Format.h"

#include "engine/Fields.h"
#include "engine/Headers.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <cstring>

namespace vorlith {

QString FormatValue(quint64 value, int bytes) {
    if (bytes < 0) return QStringLiteral("%1").arg(value, bytes * 2, 16, QLatin1Char('0')).toUpper();
    // Every cell of every grid goes through here: digits written straight
    // into the string rather than through QString::arg.
    int digits = 1;
    while (digits < 16 && (value >> (4 * digits)) != 0)
        ++digits;
    const int width = bytes >= 8 ? 16 : std::max(digits, bytes * 2);
    QString text;
    text.resize(width); // every character is written below
    QChar* out = text.data();
    for (int i = width - 1; i >= 0; --i, value >>= 4)
        out[i] = QLatin1Char("0123456789ABCDEF"[value & 0xF]);
    return text;
}

QString PositionText(Pos p) {
    // Arithmetic on kNowhere stays at or beyond it.
    return p >= kNowhere ? NotAvailableText() : Hex8(p);
}

QString EntropyText(double bits) {
    return QString::number(bits, 'f', 4);
}

QString TypeNameText(const PeFile& pe, int code) {
    // Every row of a field grid asks: the names of the value types are made
    // once and shared.
    static const std::array<QString, 4> values = [] {
        std::array<QString, 4> names;
        const PeFile none;
        for (int c = FT_BYTE; c <= FT_QWORD; ++c)
            names[size_t(c - FT_BYTE)] = QString::fromStdString(GetTypeName(none, c).value_or(std::string()));
        return names;
    }();
    if (code == FT_PTR) code = IsPe64(pe) ? FT_QWORD : FT_DWORD;
    if (code >= FT_BYTE && code <= FT_QWORD) return values[size_t(code - FT_BYTE)];
    const auto name = GetTypeName(pe, code);
    return name ? QString::fromStdString(*name) : NotAvailableText();
}

namespace {

bool IsControl(char16_t u) {
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// Whether unit k of `t` is a surrogate without its other half.
bool IsLoneSurrogate(const QString& t, qsizetype k) {
    const char16_t u = t[k].unicode();
    if (QChar::isHighSurrogate(u)) return k + 1 >= t.size() || !t[k + 1].isLowSurrogate();
    if (QChar::isLowSurrogate(u)) return k == 0 || !t[k - 1].isHighSurrogate();
    return false;
}

// Where the first unit to escape lies; text.size() when there is none.
qsizetype FirstToEscape(const QString& text) {
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t u = p[k].unicode();
        if (u - 0x20u < 0x5Fu) continue; // printable ASCII: nearly every unit
        if (IsControl(u) || (QChar::isSurrogate(u) && IsLoneSurrogate(text, k))) return k;
    }
    return n;
}

} // namespace

bool IsShownAsIs(const QString& text) {
    return FirstToEscape(text) == text.size();
}

QString ShownText(const QString& text) {
    qsizetype k = FirstToEscape(text);
    if (k == text.size()) return text;
    static const char digits[] = "0123456789abcdef";
    QString shown = text.left(k);
    shown.reserve(text.size() + 8);
    for (; k < text.size(); ++k) {
        const char16_t u = text[k].unicode();
        if (QChar::isSurrogate(u) && IsLoneSurrogate(text, k)) {
            shown += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                shown += QLatin1Char(digits[(u >> shift) & 15]);
        } else if (!IsControl(u)) {
            shown += text[k];
        } else if (u == '\n') {
            shown += QLatin1String("\\n");
        } else if (u == '\r') {
            shown += QLatin1String("\\r");
        } else if (u == '\t') {
            shown += QLatin1String("\\t");
        } else {
            shown += QLatin1String("\\x");
            shown += QLatin1Char(digits[u >> 4]);
            shown += QLatin1Char(digits[u & 15]);
        }
    }
    return shown;
}

QString HexRefusedText(const QString& field, const QString& text, int digits) {
    return QStringLiteral("%1: \"%2\" refused: a value is plain hexadecimal, at most %3 digits")
        .arg(field, text)
        .arg(digits);
}

QString StampDateText(quint32 stamp) {
    if (stamp == 0) return QString();
    return QDateTime::fromSecsSinceEpoch(qint64(stamp), Qt::UTC).toString(Qt::ISODate);
}

bool IsStampField(const char* name) {
    return name && std::strcmp(name, "TimeDateStamp") == 0;
}

} // namespace vorlith
