#include "kit/Format.h"

#include "engine/Fields.h"

namespace vorlith {

QString FormatValue(quint64 value, int bytes) {
    if (bytes >= 8)
        return QStringLiteral("%1%2")
            .arg(value >> 32, 8, 16, QLatin1Char('0'))
            .arg(value & 0xFFFFFFFFu, 8, 16, QLatin1Char('0'))
            .toUpper();
    return QStringLiteral("%1").arg(value, bytes * 2, 16, QLatin1Char('0')).toUpper();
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
