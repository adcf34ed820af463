// What every page shares for values: named-value lists, the hex text rules
// of in-place edits and the number-entry rule of typed numbers.
#pragma once

#include "kit/Format.h"

#include <QString>
#include <QtGlobal>

namespace vorlith {

// One entry of a named-value list (an option list, or a flag list whose
// values are bit masks). A list ends with an entry whose text is null.
struct ValueDesc {
    quint64 value;
    const char* text;
};

bool IsHexText(const QString& text);
// Text of at most 16 hex digits -> 64-bit value.
quint64 ParseHex64(const QString& text);
// Hex unless followed by a blank and "d": "123 d" is 123, "7B" and "0x7B" are 123.
quint32 ParseNumberEntry(const QString& text);
// What a dialog that takes such numbers says about them.
QString NumberEntryExplanation();
// Text of the first entry with this value, or a null QString.
QString FindValueName(const ValueDesc* list, quint64 value);

// Value lists of the header pages.
extern const ValueDesc MachineNames[];
extern const ValueDesc FileCharacteristicsFlags[];
extern const ValueDesc MagicNames[];
extern const ValueDesc SubsystemNames[];
extern const ValueDesc DllCharacteristicsFlags[];

} // namespace vorlith
