// One cell of a list page whose rows are built on demand from the image: its
// text, its background mark, whether the in-place editor may open it and
// what it takes when typed into.
#pragma once

#include "kit/Format.h"
#include "kit/Page.h"
#include "kit/ValueEntry.h"

#include <QString>
#include <string>

namespace vorlith {

// What an editable cell takes. A value of `size` bytes takes 1 to 2 * size
// hexadecimal digits; a name takes any text of at most `size` characters
// (any length when 0), the write cutting it to its room where it has one.
struct CellInput {
    enum Kind : quint8 { Value, Name };
    Kind kind = Value;
    int size = 0;
};

struct GridCell {
    QString text;
    CellMark mark = CellMark::None;
    bool editable = false;
    CellInput input;
    // What the stored text stands for, shown after it in parentheses (the
    // long name of a section named "/4"); an edit still starts from `text`.
    QString beside = {};

    QString shownText() const {
        return beside.isEmpty() ? text : text + QStringLiteral(" (") + beside + QLatin1Char(')');
    }

    // A read-only text.
    static GridCell Text(const QString& t) { return {t, CellMark::None, false, {}}; }
    // An editable value of `bytes` bytes, in hexadecimal as every grid shows it.
    static GridCell Value(quint64 v, int bytes) {
        return {FormatValue(v, bytes), CellMark::None, true, {CellInput::Value, bytes}};
    }
    // An editable name of at most `most` characters (0: any).
    static GridCell Name(const QString& t, int most = 0) {
        return {t, CellMark::None, true, {CellInput::Name, most}};
    }
    // A fixed value: read-only on the grey background.
    static GridCell Grey(const QString& t) { return {t, CellMark::Grey, false, {}}; }
    static GridCell NotAvailable() { return Grey(NotAvailableText()); }
};

// Names in the image are 8-bit; each byte is one character (the low 8 bits
// of a UTF-16 unit are what a rewrite stores).
inline QString WidenName(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

} // namespace vorlith
