// The commit rule of every grid, written once: what a typed cell takes, the
// undo step its write makes, the views told, and why a scripted edit was
// refused. Field grids, list grids and the .NET grids all commit through
// CommitCell, so that an edit reads and undoes the same everywhere.
#pragma once

#include "engine/PeFile.h"
#include "kit/GridCell.h"

#include <QAbstractItemModel>
#include <functional>
#include <optional>
#include <string>

namespace vorlith {

// Typed text as its cell reads it.
struct CellValue {
    quint64 number = 0; // a value cell's value
    QString text;       // a name cell's text, as typed
};

// Reads typed text by what the cell takes; nullopt when it is refused.
std::optional<CellValue> ParseCell(const CellInput& input, const QString& typed);

// The in-place commit of one cell of `model` at `row`. A text equal to what
// the cell shows is taken without a write; a text the cell does not take, or
// any text for a cell that is not editable, is refused and nothing is
// written; anything else goes to `write` inside one undo step named `step`
// (the field or column edited), after which the views learn that the row
// changed. False when refused or when the write fails.
bool CommitCell(PeFile& pe, const std::string& step, const GridCell& cell, const QString& typed,
                const std::function<bool(const CellValue&)>& write, QAbstractItemModel& model, int row);

// Why a scripted edit (`set`) of `cell`, which the script names `label`, was
// not made: the cell cannot be read or edited, the text is not what it
// takes, or the write failed.
QString CellEditRefusal(const QString& label, const GridCell& cell, const QString& typed);

} // namespace vorlith
