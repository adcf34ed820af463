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
