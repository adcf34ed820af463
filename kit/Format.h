// The texts the pages show for values, positions and refused entries, spelled
// once: the engine answers with numbers and absence, the pages print them.
#pragma once

#include "engine/PeFile.h"

#include <QString>
#include <QtGlobal>

namespace vorlith {

// Upper-case hex zero-padded to `bytes` bytes; 8-byte values high dword first.
QString FormatValue(quint64 value, int bytes);
// A 32-bit value or a file offset: at least 8 digits.
inline QString Hex8(quint64 v) {
    return FormatValue(v, 4);
}
inline QString Hex2(quint8 b) {
    return FormatValue(b, 1);
}

// Shown for whatever cannot be read or placed.
inline QString NotAvailableText() {
    return QStringLiteral("N/A");
}
// A position as the Offset cells show it: "N/A" when it lies nowhere.
QString PositionText(Pos p);
// Shannon entropy in bits per byte, as every page shows it.
QString EntropyText(double bits);
// The Size/Type cell of a field: "Byte", "Dword", "Byte[8]", ... or "N/A"
// when the engine has no name for the type.
QString TypeNameText(const PeFile& pe, int code);

// A text from the file as the pages show it: control characters (C0, DEL and
// C1) escaped as \n, \r, \t or \xNN, and UTF-16 units without their pair as
// \uDXXX, so that a name can neither steer a terminal nor break a row or a
// line of the output, and every output can encode it. Backslashes stay as
// they are: paths are common in names. Returns `text` itself (no copy) when
// nothing needs escaping, as for nearly every text.
QString ShownText(const QString& text);
// ShownText would return `text` as it is.
bool IsShownAsIs(const QString& text);
// The date and time of a TimeDateStamp (seconds since 1970 UTC) in ISO 8601,
// "2023-11-14T22:13:20Z"; empty for 0, which stands for no stamp.
QString StampDateText(quint32 stamp);
// True for the fields that hold such a stamp.
bool IsStampField(const char* name);

// Why a typed value was not written to a hex field of `digits` digits.
QString HexRefusedText(const QString& field, const QString& text, int digits);

} // namespace vorlith
