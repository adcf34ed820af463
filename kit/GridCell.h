// One cell of a list page whose rows are built on demand from the image: its
// text, its background mark and whether the in-place editor may open it.
#pragma once

#include "kit/Page.h"
#include "kit/ValueEntry.h"

#include <QString>
#include <string>

namespace vorlith {

struct GridCell {
    QString text;
    CellMark mark = CellMark::None;
    bool editable = false;

    static GridCell Text(const QString& t, bool editable = false) { return {t, CellMark::None, editable}; }
    // A fixed value: read-only on the grey background.
    static GridCell Grey(const QString& t) { return {t, CellMark::Grey, false}; }
    static GridCell NotAvailable() { return Grey(NotAvailableText()); }
};

// Names in the image are 8-bit; each byte is one character (the low 8 bits
// of a UTF-16 unit are what a rewrite stores).
inline QString WidenName(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// 1 to maxDigits characters, all hexadecimal.
inline bool IsHexEntry(const QString& text, int maxDigits) {
    return !text.isEmpty() && text.size() <= maxDigits && IsHexText(text);
}

} // namespace vorlith
