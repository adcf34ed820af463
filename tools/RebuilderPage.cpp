/*
 * Runs the checked layout operations on the PE file inside one EditStep. Each step records a start
 * line and a done or failed line, and each failure adds a reason. The lines go to a one-column
 * table model that the widget's list shows.
 */
#include "tools/RebuilderPage.h"

#include "engine/Journal.h"

#include "engine/Layout.h"
#include "kit/LongWork.h"

namespace vorlith {

RebuilderPage::RebuilderPage(PeFile& pe, QObject* parent) : Page(parent), m_pe(pe) {}

QStringList RebuilderPage::alignmentItems() {
    // Positions 0 to 3 here match the cases of alignmentForIndex.
    return {QStringLiteral("512d - 200h"), QStringLiteral("1024d - 400h"), QStringLiteral("2048d - 800h"),
            QStringLiteral("4096d - 1000h")};
}

// Index 2 gives 2048; -1 or 7 fall to the default and give 512.
uint32_t RebuilderPage::alignmentForIndex(int index) {
    switch (index) {
    case 1:
        return 1024;
    case 2:
        return 2048;
    case 3:
        return 4096;
    default:
        return 512;
    }
}

QStringList RebuilderPage::rebuild() {
    QStringList lines;
    bool ok = true;
    bool ran = false;
    // Cleared on each run, so failures describe only the last Rebuild.
    m_failures.clear();
    // A single EditStep labelled "Rebuild" is held for every step of this run.
    const EditStep edit(m_pe, "Rebuild");
    // The Status picks the done or failed text by its bool value, and ok() feeds the overall
    // result.
    auto step = [&](const char* start, const Status& result, const char* done, const char* failed) {
        lines << QString::fromLatin1(start) << QString::fromLatin1(result ? done : failed);
        if (!result) m_failures << QStringLiteral("%1: %2").arg(QLatin1String(failed), ReasonText(result));
        ok = ok && result.ok();
        ran = true;
    };
    auto run = [&](const char* label, const std::function<Status(PeFile&)>& operation) {
        return RunLongLayoutOperation(m_pe, QString::fromLatin1(label), operation);
    };
    // Steps run in the fixed order reloc, realign, header, and each runs whether or not an earlier
    // one failed.
    if (removeReloc)
        step("Removing reloc section...", run("Removing reloc section...", RemoveRelocSection),
             "Reloc section removed", "Cannot remove reloc section");
    if (realign) {
        // The alignment is captured by value into the operation.
        const uint32_t alignment = alignmentForIndex(alignmentIndex);
        step("Realigning PE...",
             run("Realigning PE...", [alignment](PeFile& pe) { return RealignFile(pe, alignment); }), "PE realigned",
             "Cannot realign PE");
    }
    if (rebuildHeader)
        step("Rebuilding PE header...", run("Rebuilding PE header...", RebuildPeHeader), "PE header rebuilded",
             "Cannot rebuild PE header");
    // With nothing checked, ran stays false, so allSucceeded is false even though nothing failed.
    m_allSucceeded = ran && ok;
    m_model.setStringList(lines);
    return lines;
}

int RebuilderPage::ResultModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_lines.size());
}

int RebuilderPage::ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant RebuilderPage::ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    // QStringList::value yields an empty string for a row outside the list.
    return m_lines.value(index.row());
}

QVariant RebuilderPage::ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 0)
        return QStringLiteral("Result:");
    return QAbstractTableModel::headerData(section, orientation, role);
}

void RebuilderPage::ResultModel::setStringList(const QStringList& lines) {
    // A full reset makes attached views re-query every row.
    beginResetModel();
    m_lines = lines;
    endResetModel();
}

std::unique_ptr<Page> MakeRebuilderPage(const PageSource& source) {
    return std::make_unique<RebuilderPage>(source.pe);
}

} // namespace vorlith
