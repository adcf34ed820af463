/*
 * Shows a PE file's export directory as two grids: the directory's own fields, and one row per
 * export address table entry joined to its name through the name ordinal table. fill() reads the
 * directory's counts, limits the row count to what the file can hold and maps each function index
 * to the name entry that names it. functionRow() builds a row only when asked and keeps the last
 * one. Writes go through writeCell() and rowChanged(), which also refresh the offsets row kept by
 * selectRow(). The page finds function rows by ordinal for setFunctionRva() and renameFunction().
 */
#include "editors/ExportDirPage.h"

#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"

#include <iterator>

namespace vorlith {

namespace {

const char* const kTitles[] = {"Ordinal", "Function RVA", "Name Ordinal", "Name RVA", "Name"};
const char* const kTypes[] = {"(nFunctions)", "Dword", "Word", "Dword", "szAnsi"};

// Entries of `width` bytes that fit between the table's start and the end of
// the file; a table that lies nowhere holds none.
quint64 EntriesInFile(const PeFile& pe, Pos table, unsigned width) {
    // A start at or past the file's end holds nothing, which also keeps the subtraction below from
    // wrapping. Example: a 0x1000-byte file, a table at 0xF00 and 4-byte entries give 0x100 / 4 =
    // 64.
    if (table >= pe.GetSize()) return 0;
    return (pe.GetSize() - table) / width;
}

} // namespace

// Both tables are indexed by column, so a column added to the model without a title and a type
// stops the build.
static_assert(std::size(kTitles) == ExportFunctionModel::ColumnCount);
static_assert(std::size(kTypes) == ExportFunctionModel::ColumnCount);

ExportFunctionModel::ExportFunctionModel(PeFile& pe, QObject* parent)
    : CellGridModel(pe, kTitles, parent), m_pe(pe) {
    fill();
}

void ExportFunctionModel::fill() {
    // Every member is reset first, so a directory that no longer reads leaves an unlisted model
    // with no function rows.
    beginResetModel();
    invalidate();
    m_selected = -1;
    m_offsets = {};
    m_nameOf.clear();
    m_namesIncomplete = false;
    m_listed = false;
    m_claimed = m_count = m_base = 0;
    m_functions = m_names = m_ordinals = kNowhere;

    const Pos dir = GetDataDirectory(m_pe, kDirExport);
    uint64_t value = 0;
    // Only a readable NumberOfFunctions lists the functions; an unreadable Base stays 0.
    if (ReadValue(m_pe, dir, ExportDirectoryDesc, "NumberOfFunctions", value)) {
        m_listed = true;
        m_claimed = quint32(value);
        uint64_t names = 0;
        const bool namesRead = ReadValue(m_pe, dir, ExportDirectoryDesc, "NumberOfNames", names);
        if (ReadValue(m_pe, dir, ExportDirectoryDesc, "Base", value)) m_base = quint32(value);
        m_functions = GetExportFunctions(m_pe);
        m_names = GetExportNames(m_pe);
        m_ordinals = GetExportNameOrdinals(m_pe);

        // No more rows than export address table entries the file can hold;
        // without a table in the file, no more than the file has dwords.
        const quint64 bound = m_functions != kNowhere ? EntriesInFile(m_pe, m_functions, kExportRvaSize)
                                                      : m_pe.GetSize() / kExportRvaSize;
        // Example: NumberOfFunctions 0x10000 with the table above gives 64 rows, and dumpNotes()
        // then reports both counts.
        m_count = quint32(std::min<quint64>(m_claimed, bound));

        // One pass over the name ordinals: a later entry for the same
        // function replaces an earlier one, so the last qualifying name wins.
        m_nameOf.assign(m_count, -1);
        // Every function starts unnamed (-1) and stays so when there are no name tables.
        if (hasNameTables()) {
            const quint64 claimedNames = namesRead ? names : 0;
            const quint64 readable =
                std::min<quint64>(claimedNames, EntriesInFile(m_pe, m_ordinals, kExportOrdinalSize));
            // The names count as incomplete when NumberOfNames cannot be read or the ordinal table
            // runs past the file's end; functionRow() then shows unnamed rows as not available
            // instead of empty.
            m_namesIncomplete = !namesRead || readable < claimedNames;
            for (quint64 j = 0; j < readable; ++j) {
                uint16_t m;
                // Ordinals outside the listed rows are skipped. Example: entries 1 and 5 both
                // holding 2 leave m_nameOf[2] = 5.
                if (m_pe.ReadU16(m_ordinals + Pos(kExportOrdinalSize) * j, m) && m < m_count)
                    m_nameOf[m] = qint32(j);
            }
        }
    }
    endResetModel();
}

qint64 ExportFunctionModel::nameIndexOf(quint32 m) const {
    // Gives -1 for a function that no name entry points at, or for an index past the listed rows.
    if (!hasNameTables() || m >= m_nameOf.size()) return -1;
    return m_nameOf[m];
}

const ExportFunctionModel::Row& ExportFunctionModel::functionRow(quint32 m) const {
    // A single cached row, so that requests for several columns of the same item read the file
    // once.
    if (m_cachedRow == qint64(m)) return m_cache;
    Row& row = m_cache;
    m_cachedRow = m;
    // The shown ordinal is the index plus Base: with Base 1, index 0 shows ordinal 1.
    row[ColOrdinal] = GridCell::Grey(Hex8(quint32(m + m_base)));
    // Each column starts as not available and is replaced only by what actually reads.
    for (int c = ColFunctionRva; c < ColumnCount; ++c)
        row[c] = GridCell::NotAvailable();
    uint32_t rva;
    if (m_pe.ReadU32(m_functions + Pos(kExportRvaSize) * m, rva))
        row[ColFunctionRva] = GridCell::Value(rva, 4);
    if (!hasNameTables()) return row;

    const qint64 j = nameIndexOf(m);
    if (j < 0) {
        // Unnamed; unless part of the ordinal table was unreadable, then it is unknown.
        if (!m_namesIncomplete)
            for (int c = ColNameOrdinal; c < ColumnCount; ++c)
                row[c] = GridCell::Text(QString());
        return row;
    }
    // The Name Ordinal column shows the function index, which is the value the ordinal table holds
    // for this name.
    row[ColNameOrdinal] = GridCell::Grey(FormatValue(m, 2));
    uint32_t nameRva;
    if (!m_pe.ReadU32(m_names + Pos(kExportRvaSize) * j, nameRva)) return row;
    row[ColNameRva] = GridCell::Value(nameRva, 4);
    std::string name;
    // An unreadable name string shows as an empty name.
    if (!m_pe.ReadString(RvaToPos(m_pe, nameRva), name, kNameReadLimit)) name.clear();
    row[ColName] = GridCell::Name(WidenName(name));
    return row;
}

QString ExportFunctionModel::typeText(int column) const {
    return QString::fromLatin1(kTypes[column]);
}

GridCell ExportFunctionModel::itemCell(int item, int column) const {
    return functionRow(quint32(item))[column];
}

// Only Function RVA, Name RVA and Name can be written, and the two name columns need a name entry
// for the function; asStored is set only for the Name column.
bool ExportFunctionModel::writeCell(int item, int column, const CellValue& value,
                                    std::optional<QString>& asStored) {
    const quint32 m = quint32(item);
    const qint64 j = nameIndexOf(m);
    bool ok = false;
    std::optional<std::string> name; // the name as stored, for the Name column
    switch (column) {
    case ColFunctionRva:
        ok = m_pe.WriteU32(m_functions + Pos(kExportRvaSize) * m, uint32_t(value.number));
        break;
    case ColNameRva:
        ok = j >= 0 && m_pe.WriteU32(m_names + Pos(kExportRvaSize) * j, uint32_t(value.number));
        break;
    case ColName: {
        uint32_t rva;
        if (j < 0 || !m_pe.ReadU32(m_names + Pos(kExportRvaSize) * j, rva)) break;
        // Rewritten in place: the name may grow only into the zeros behind it.
        const Pos p = RvaToPos(m_pe, rva);
        // The room is what GetNameRoom reports at the string; a refused write leaves name without
        // a value, and the commit fails.
        name = WriteNameInPlace(m_pe, p, value.text.toStdU16String(), GetNameRoom(m_pe, p, 0));
        ok = name.has_value();
        break;
    }
    default:
        break;
    }
    if (!ok) return false;
    // The item is mapped back to its grid row so that an edit of the selected row refreshes its
    // offsets.
    rowChanged(rowOfItem(item));
    if (name) asStored = WidenName(*name);
    return true;
}

void ExportFunctionModel::rowChanged(int row) {
    invalidate();
    // A new name RVA moves the name string: keep the offsets row true.
    if (row == m_selected) selectRow(row);
}

void ExportFunctionModel::selectRow(int row) {
    m_selected = row;
    // A fixed row is only remembered; the offsets row keeps what it shows.
    if (row >= 0 && row < kFirstFunctionRow) return;
    // Any other row, including -1 for no selection, clears the offsets first; a row past the last
    // function leaves them empty.
    m_offsets = {};
    if (row >= kFirstFunctionRow && row < rowCount()) {
        const quint32 m = quint32(row - kFirstFunctionRow);
        const QString na = NotAvailableText();
        m_offsets[ColOrdinal] = na;
        m_offsets[ColFunctionRva] = PositionText(m_functions + Pos(kExportRvaSize) * m);
        // The name columns stay not available unless a name entry points at this function.
        m_offsets[ColNameOrdinal] = m_offsets[ColNameRva] = m_offsets[ColName] = na;
        // The entry whose name the row shows, so that the offsets belong to it.
        const qint64 j = nameIndexOf(m);
        if (j >= 0) {
            m_offsets[ColNameOrdinal] = PositionText(m_ordinals + Pos(kExportOrdinalSize) * j);
            uint32_t rva;
            // The Name RVA and Name offsets are shown only when the entry reads, since the
            // string's position depends on its value.
            if (m_pe.ReadU32(m_names + Pos(kExportRvaSize) * j, rva)) {
                m_offsets[ColNameRva] = Hex8(m_names + Pos(kExportRvaSize) * j);
                m_offsets[ColName] = PositionText(RvaToPos(m_pe, rva));
            }
        }
    }
    // Only the offsets row is reported as changed.
    emit dataChanged(index(kOffsetsRow, 0), index(kOffsetsRow, ColumnCount - 1));
}

int ExportFunctionModel::rowOfOrdinal(quint32 ordinal) const {
    // The subtraction is unsigned, so an ordinal below Base wraps and fails the bound. Example:
    // Base 1 and 3 functions give ordinal 0 → -1, ordinal 3 → kFirstFunctionRow + 2, ordinal 4 →
    // -1.
    const quint32 m = ordinal - m_base;
    return m < m_count ? kFirstFunctionRow + int(m) : -1;
}

ExportDirPage::ExportDirPage(PeFile& pe, QObject* parent) : Page(parent), m_pe(pe) {
    // A directory that lies nowhere shows "N/A" for every offset and value.
    const Pos position = GetDataDirectory(pe, kDirExport);
    m_mapped = position != kNowhere;
    m_directory = new FieldGridModel(
        pe, [] { return StructDesc(ExportDirectoryDesc); }, position, false, {}, this);
    m_functions = new ExportFunctionModel(pe, this);
}

QAbstractItemModel* ExportDirPage::directoryGrid() const {
    return m_directory;
}

QList<QAbstractItemModel*> ExportDirPage::grids() {
    return {directoryGrid(), m_functions};
}

QStringList ExportDirPage::dumpNotes() {
    // A note appears only when the functions are listed and their count was cut to what the file
    // holds.
    if (!m_functions->isListed() || m_functions->functionCount() == m_functions->claimedFunctionCount())
        return {};
    return {QStringLiteral("NumberOfFunctions is %1, more than the file can hold: %2 functions listed")
                .arg(m_functions->claimedFunctionCount())
                .arg(m_functions->functionCount())};
}

bool ExportDirPage::setField(const QString& field, const QString& text, QString* why) {
    return SetFieldInGrid(*m_directory, field, text, why);
}

void ExportDirPage::listFields(const FieldVisitor& visit) {
    m_directory->listFields(visit);
}

bool ExportDirPage::setFunctionRva(quint32 ordinal, const QString& text, QString* why) {
    const int row = m_functions->rowOfOrdinal(ordinal);
    if (row < 0) {
        if (why) *why = QStringLiteral("no function with ordinal %1").arg(Hex8(ordinal));
        return false;
    }
    // Checked before committing, so the refusal can tell an unreadable entry apart from rejected
    // text.
    if (!m_functions->cell(row, ExportFunctionModel::ColFunctionRva).editable) {
        if (why) *why = QStringLiteral("the Function RVA of ordinal %1 cannot be read").arg(Hex8(ordinal));
        return false;
    }
    if (!m_functions->commit(row, ExportFunctionModel::ColFunctionRva, text)) {
        if (why)
            *why = m_functions->refusal(QStringLiteral("Function RVA"), row,
                                        ExportFunctionModel::ColFunctionRva, text);
        return false;
    }
    return true;
}

bool ExportDirPage::renameFunction(quint32 ordinal, const QString& name, QString* stored, QString* why) {
    const int row = m_functions->rowOfOrdinal(ordinal);
    if (row < 0) {
        if (why) *why = QStringLiteral("no function with ordinal %1").arg(Hex8(ordinal));
        return false;
    }
    // A function without a name entry has no Name cell to write, and it is refused here with its
    // own reason.
    if (!m_functions->cell(row, ExportFunctionModel::ColName).editable) {
        if (why)
            *why = QStringLiteral("the function with ordinal %1 has no name to rewrite").arg(Hex8(ordinal));
        return false;
    }
    // stored receives the name as it was written to the file.
    if (m_functions->commit(row, ExportFunctionModel::ColName, name, stored)) return true;
    if (why) *why = m_functions->refusal(QStringLiteral("Name"), row, ExportFunctionModel::ColName, name);
    return false;
}

std::unique_ptr<Page> MakeExportDirPage(const PageSource& source) {
    return std::make_unique<ExportDirPage>(source.pe);
}

} // namespace vorlith
