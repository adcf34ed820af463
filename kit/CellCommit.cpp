/*
 * Reads typed cell text by what the cell takes, commits it through a caller's write inside one
 * journalled edit step, and words the refusal of a scripted edit. CommitCell and CellEditRefusal
 * both go through ParseCell, so a refusal names the same test the commit applied.
 */
#include "kit/CellCommit.h"

#include "engine/Journal.h"

namespace vorlith {

std::optional<CellValue> ParseCell(const CellInput& input, const QString& typed) {
    CellValue v;
    if (input.kind == CellInput::Name) {
        // A name size of 0 sets no length limit; with size 8, a typed "KERNEL32.dll" (12
        // characters) is refused.
        if (input.size > 0 && typed.size() > input.size) return std::nullopt;
        v.text = typed;
        return v;
    }
    // Plain hexadecimal only: "0x10", "-1" and "16 d" are refused.
    if (input.size < 1 || input.size > 8 || typed.isEmpty() || typed.size() > 2 * input.size ||
        !IsHexText(typed))
        return std::nullopt;
    // Upper-cased so that the text matches how the cell shows it; with size 4, "1a2b" passes (8
    // digits at most) and gives 0x1A2B.
    v.text = typed.toUpper();
    v.number = ParseHex64(v.text);
    return v;
}

bool CommitCell(PeFile& pe, const std::string& step, const GridCell& cell, const QString& typed,
                const std::function<bool(const CellValue&)>& write, QAbstractItemModel& model, int row) {
    if (!cell.editable) return false;
    if (typed == cell.text) return true; // unchanged: nothing to write
    const std::optional<CellValue> value = ParseCell(cell.input, typed);
    if (!value) return false;
    {
        // The step's scope ends before the views are told, so the announcement is not part of the
        // undo step.
        const EditStep edit(pe, step);
        if (!write(*value)) return false;
    }
    // A write may have filled the grid anew (a layout change): only a row
    // that is still there is announced.
    if (row >= 0 && row < model.rowCount() && model.columnCount() > 0)
        emit model.dataChanged(model.index(row, 0), model.index(row, model.columnCount() - 1));
    return true;
}

QString CellEditRefusal(const QString& label, const GridCell& cell, const QString& typed) {
    if (!cell.editable)
        return cell.text == NotAvailableText() ? QStringLiteral("%1 cannot be read").arg(label)
                                               : QStringLiteral("%1 cannot be edited").arg(label);
    if (!ParseCell(cell.input, typed)) {
        if (cell.input.kind == CellInput::Value) return HexRefusedText(label, typed, 2 * cell.input.size);
        return QStringLiteral("%1: \"%2\" refused: a name has at most %3 characters")
            .arg(label, typed)
            .arg(cell.input.size);
    }
    // Reached only when the cell is editable and the text parses, so the write itself returned
    // false.
    return QStringLiteral("%1 cannot be written").arg(label);
}

} // namespace vorlith
