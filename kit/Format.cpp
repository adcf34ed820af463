#include "kit/Format.h"

#include "engine/Fields.h"

#include <algorithm>

namespace vorlith {

QString FormatValue(quint64 value, int bytes) {
    if (bytes < 0) return QStringLiteral("%1").arg(value, bytes * 2, 16, QLatin1Char('0')).toUpper();
    // Every cell of every grid goes through here: digits written straight
    // into the string rather than through QString::arg.
    int digits = 1;
    while (digits < 16 && (value >> (4 * digits)) != 0)
        ++digits;
    const int width = bytes >= 8 ? 16 : std::max(digits, bytes * 2);
    QString text(width, QLatin1Char('0'));
    QChar* out = text.data();
    for (int i = width - 1; i >= 0 && value; --i, value >>= 4)
        out[i] = QLatin1Char("0123456789ABCDEF"[value & 0xF]);
    return text;
}

QString PositionText(Pos p) {
    // Arithmetic on kNowhere stays at or beyond it.
    return p >= kNowhere ? NotAvailableText() : Hex8(p);
}

QString TypeNameText(const PeFile& pe, int code) {
    const auto name = GetTypeName(pe, code);
    return name ? QString::fromStdString(*name) : NotAvailableText();
}

QString HexRefusedText(const QString& field, const QString& text, int digits) {
    return QStringLiteral("%1: \"%2\" refused: a value is plain hexadecimal, at most %3 digits")
        .arg(field, text)
        .arg(digits);
}

} // namespace vorlith
