/*
 * Backs the import directory page with two grid models and the descriptor commands.
 * ImportDescriptorModel lists the descriptors of the import data directory; it caches one decoded
 * row and each descriptor's entry count, which is counted lazily. ThunkModel lists the entries of
 * one descriptor and uses the descriptor model's ThunkArrayEnds when it is given them.
 * ImportDirPage ties the two together: selecting a descriptor row resets the thunk model to it, an
 * edit of the shown descriptor reloads its arrays, and each command runs inside an EditStep and
 * then refills both models, thunks first.
 */
#include "imports/ImportDirPage.h"

#include "engine/Journal.h"

#include "engine/Descriptors.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"
#include "engine/Layout.h"
#include "kit/LongWork.h"

#include <iterator>

namespace vorlith {

namespace {

// Column titles in column order; the static_asserts below tie this table and the two after it to
// ColumnCount.
const char* const kDescriptorTitles[] = {"Module Name",    "Imports",  "OFTs",     "TimeDateStamp",
                                         "ForwarderChain", "Name RVA", "FTs (IAT)"};
// The type shown for each descriptor column, in the same order as the titles.
const char* const kDescriptorTypes[] = {"szAnsi", "(nFunctions)", "Dword", "Dword",
                                        "Dword",  "Dword",        "Dword"};
// The descriptor field of each column from ColOft on, in record order.
constexpr FieldNameOf<ImportDescriptorDesc> kDescriptorFields[] = {"OriginalFirstThunk", "TimeDateStamp",
                                                                   "ForwarderChain", "Name", "FirstThunk"};
const char* const kThunkTitles[] = {"OFTs", "FTs (IAT)", "Hint", "Name"};
// The undo steps of the descriptor commands.
const char* const kMoveUpStep = "Move Descriptor Up";
const char* const kMoveDownStep = "Move Descriptor Down";
const char* const kDeleteStep = "Delete Descriptor";

// Reads one field of record i in the descriptor array at dir; the model passes its cached m_dir so
// the data directory is not looked up for every cell.
bool ReadDescriptorField(const PeFile& pe, Pos dir, quint32 i, FieldNameOf<ImportDescriptorDesc> field,
                         uint64_t& value) {
    return ReadArrayValue(pe, dir, i, ImportDescriptorDesc, field, value);
}

// This overload looks the import directory up anew on each call.
bool ReadDescriptorField(const PeFile& pe, quint32 i, FieldNameOf<ImportDescriptorDesc> field,
                         uint64_t& value) {
    return ReadDescriptorField(pe, GetDataDirectory(pe, kDirImport), i, field, value);
}

// The array that a descriptor's thunk field points to: present when the
// field reads non-zero, at kNowhere unless its RVA translates.
struct ThunkArray {
    bool present = false;
    Pos pos = kNowhere;
};

// An RVA of 0 leaves the array absent. A non-zero RVA that does not translate gives present with
// pos kNowhere, so callers can tell a missing array from one that lies outside the file.
ThunkArray DescriptorArray(const PeFile& pe, quint32 i, FieldNameOf<ImportDescriptorDesc> field) {
    ThunkArray a;
    uint64_t rva;
    if (ReadDescriptorField(pe, i, field, rva) && rva != 0) {
        a.present = true;
        a.pos = RvaToPos(pe, uint32_t(rva));
    }
    return a;
}

// Entries of a descriptor: counted on the OFT array when there is one, else
// on the FT array.
quint32 CountDescriptorEntries(const PeFile& pe, const ThunkArrayEnds& ends, quint32 i, bool pe64) {
    // The FT array is used only when the OFT field reads 0 or cannot be read; if neither is
    // present, counting is left to ThunkArrayEnds with kNowhere.
    ThunkArray a = DescriptorArray(pe, i, "OriginalFirstThunk");
    if (!a.present) a = DescriptorArray(pe, i, "FirstThunk");
    return ends.count(pe, a.pos, pe64);
}

// The value is split little-endian into 8 bytes, but only ThunkSize(pe64) of them are written. For
// PE32, 0x80000001 is stored as 01 00 00 80 and the upper half is dropped.
bool WriteThunk(PeFile& pe, Pos p, uint64_t value, bool pe64) {
    uint8_t bytes[8];
    for (int b = 0; b < 8; ++b)
        bytes[b] = uint8_t(value >> (8 * b));
    return pe.WriteBuffer(p, bytes, ThunkSize(pe64));
}

// Reads the module or import name at p for display; nullopt when p lies
// nowhere or the name runs off the end of the file.
std::optional<QString> ReadNameAt(const PeFile& pe, Pos p) {
    std::string name;
    // kNameReadLimit bounds the read, so a name with no terminator cannot make the read run on.
    if (!pe.ReadString(p, name, kNameReadLimit)) return std::nullopt;
    return WidenName(name);
}

// Rewrites the name at p in place within its room (at most 260 bytes) and
// returns it as stored; a failed write is not reported, as on the page.
QString RewriteName(PeFile& pe, Pos p, const QString& text) {
    auto stored = WriteNameInPlace(pe, p, text.toStdU16String(), GetNameRoom(pe, p, kNameRoomCap));
    return stored ? WidenName(*stored) : text;
}

} // namespace

// --- descriptor grid -----------------------------------------------------------

static_assert(std::size(kDescriptorTitles) == ImportDescriptorModel::ColumnCount);
// Each table must have one entry per model column, or the column lookups in the models would read
// past the table.
static_assert(std::size(kDescriptorTypes) == ImportDescriptorModel::ColumnCount);
static_assert(std::size(kThunkTitles) == ThunkModel::ColumnCount);

ImportDescriptorModel::ImportDescriptorModel(PeFile& pe, QObject* parent)
    : CellGridModel(pe, kDescriptorTitles, parent), m_pe(pe) {
    // The model is filled at construction, so a page is usable before any selection.
    fill();
}

// The reset brackets every cached value so that views read them all again. m_imports is set to -1
// for every descriptor, meaning not counted yet, and m_cachedRow -1 drops the cached row. The
// selection is lost, and the offsets row goes blank until selectRow is called.
void ImportDescriptorModel::fill() {
    beginResetModel();
    m_dir = GetDataDirectory(m_pe, kDirImport);
    m_count = CountImportDescriptors(m_pe);
    m_ends = ThunkArrayEnds(m_pe);
    m_pe64 = IsPe64(m_pe);
    m_selected = -1;
    m_offsets = {};
    m_imports.assign(m_count, -1);
    m_cachedRow = -1;
    endResetModel();
}

// Fixed rows come before the descriptors; with three descriptors there are kFirstDescriptorRow + 3
// rows.
int ImportDescriptorModel::rows() const {
    return kFirstDescriptorRow + int(m_count);
}

quint32 ImportDescriptorModel::importsCount(quint32 i) const {
    // Counting walks a thunk array, so it is done only for rows that are asked for and then kept
    // until the next fill.
    if (m_imports[i] < 0) m_imports[i] = qint32(CountDescriptorEntries(m_pe, m_ends, i, m_pe64));
    return quint32(m_imports[i]);
}

// Only one decoded row is kept, and the returned reference points into m_cache, which the next
// call for another descriptor overwrites. itemCell copies its cell out at once for this reason.
const ImportDescriptorModel::Row& ImportDescriptorModel::descriptorRow(quint32 i) const {
    if (m_cachedRow == qint64(i)) return m_cache;
    m_cachedRow = i;
    Row& row = m_cache;
    // Column c from ColOft on reads kDescriptorFields[c - ColOft]; the Name RVA column therefore
    // reads the "Name" field, and each cell is shown as a 4-byte value.
    for (int c = ColOft; c < ColumnCount; ++c) {
        uint64_t v;
        row[c] = ReadDescriptorField(m_pe, m_dir, i, kDescriptorFields[c - ColOft], v)
                     ? GridCell::Value(v, 4)
                     : GridCell::NotAvailable();
    }
    // The module name stays not available unless both the Name field and the name at its RVA can
    // be read.
    row[ColModuleName] = GridCell::NotAvailable();
    uint64_t nameRva;
    if (ReadDescriptorField(m_pe, m_dir, i, "Name", nameRva))
        if (auto name = ReadNameAt(m_pe, RvaToPos(m_pe, uint32_t(nameRva))))
            row[ColModuleName] = GridCell::Name(*name);
    // The Imports column is derived, not stored, so it is shown grey.
    row[ColImports] = GridCell::Grey(QString::number(importsCount(i)));
    return row;
}

QString ImportDescriptorModel::typeText(int column) const {
    return QString::fromLatin1(kDescriptorTypes[column]);
}

GridCell ImportDescriptorModel::itemCell(int item, int column) const {
    return descriptorRow(quint32(item))[column];
}

// Module Name rewrites the string in place at the Name RVA. Columns from ColOft on write their
// descriptor field. The Imports column is refused. After a write, the cached row is dropped and
// the selected row is selected again so its offsets follow the change.
bool ImportDescriptorModel::writeCell(int item, int column, const CellValue& value,
                                      std::optional<QString>& asStored) {
    const quint32 i = quint32(item);
    const int row = rowOfItem(item);
    if (column == ColModuleName) {
        uint64_t rva = 0;
        ReadDescriptorField(m_pe, i, "Name", rva);
        asStored = RewriteName(m_pe, RvaToPos(m_pe, uint32_t(rva)), value.text); // never refused
    } else {
        if (column < ColOft) return false;
        if (!WriteArrayValue(m_pe, m_dir, i, ImportDescriptorDesc, kDescriptorFields[column - ColOft],
                             value.number))
            return false;
    }
    // A new OFT or FT value moves an array, so the array ends are computed anew before any count
    // is read.
    if (column == ColOft || column == ColFt) m_ends = ThunkArrayEnds(m_pe);
    m_cachedRow = -1;
    if (row == m_selected) selectRow(row);
    // descriptorChanged lets the page reload the thunk arrays if this descriptor is the one shown;
    // nameRvaChanged lets it reselect the row so the name offset moves.
    emit descriptorChanged(row);
    if (column == ColNameRva) emit nameRvaChanged(row);
    return true;
}

void ImportDescriptorModel::selectRow(int row) {
    m_selected = row;
    // A fixed row is only remembered; the offsets row keeps what it shows.
    if (row >= 0 && row < kFirstDescriptorRow) return;
    // Any other row, including -1 or one past the end, blanks the offsets first; only a descriptor
    // row fills them again.
    m_offsets = {};
    if (row >= kFirstDescriptorRow && row < rowCount() && m_dir != kNowhere) {
        const quint32 i = quint32(row - kFirstDescriptorRow);
        uint64_t rva;
        Pos name = kNowhere;
        if (ReadDescriptorField(m_pe, i, "Name", rva)) name = RvaToPos(m_pe, uint32_t(rva));
        // The Module Name offset is the file position of the name string, shown as not available
        // when the Name RVA does not translate; Imports has no bytes of its own.
        m_offsets[ColModuleName] = PositionText(name);
        m_offsets[ColImports] = NotAvailableText();
        // For descriptor 2 the record starts at m_dir + 2 * kImportDescriptorSize, and each
        // field's offset is added to that start.
        const Pos record = m_dir + quint64(kImportDescriptorSize) * i;
        for (int c = ColOft; c < ColumnCount; ++c)
            m_offsets[c] = Hex8(
                record + GetFieldOffset(m_pe, record, ImportDescriptorDesc,
                                        GetFieldIndex(ImportDescriptorDesc, kDescriptorFields[c - ColOft])));
    }
    emit dataChanged(index(kOffsetsRow, 0), index(kOffsetsRow, ColumnCount - 1));
}

// --- thunk grid ----------------------------------------------------------------

ThunkModel::ThunkModel(PeFile& pe, const ThunkArrayEnds* ends, QObject* parent)
    : CellGridModel(pe, kThunkTitles, parent), m_pe(pe), m_sharedEnds(ends) {}

// A negative i empties the grid (see rows). Otherwise the arrays and entry count are read for
// descriptor i, the selection and cached row are dropped, and views reload everything.
void ThunkModel::setDescriptor(int i) {
    beginResetModel();
    m_descriptor = i;
    m_pe64 = IsPe64(m_pe);
    m_arrays = i >= 0 ? readArrays() : Arrays();
    // Without shared ends the model computes its own each time the descriptor changes, so counts
    // do not carry over from an older image state.
    if (!m_sharedEnds && i >= 0) m_ownEnds = ThunkArrayEnds(m_pe);
    m_count = i >= 0
                  ? CountDescriptorEntries(m_pe, m_sharedEnds ? *m_sharedEnds : m_ownEnds, quint32(i), m_pe64)
                  : 0;
    m_selected = -1;
    m_offsets = {};
    m_cachedRow = -1;
    endResetModel();
}

int ThunkModel::rows() const {
    // With no descriptor, not even the fixed rows are shown.
    return m_descriptor < 0 ? 0 : kFirstEntryRow + int(m_count);
}

// The arrays are read again after their descriptor was edited, while the row count stays as
// setDescriptor left it. Every row is then refreshed and the selection is reapplied to update its
// offsets.
void ThunkModel::reloadArrays() {
    if (m_descriptor < 0) return;
    m_arrays = readArrays();
    m_cachedRow = -1;
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    selectRow(m_selected);
}

ThunkModel::Arrays ThunkModel::readArrays() const {
    Arrays a;
    const ThunkArray oft = DescriptorArray(m_pe, quint32(m_descriptor), "OriginalFirstThunk");
    const ThunkArray ft = DescriptorArray(m_pe, quint32(m_descriptor), "FirstThunk");
    a.hasOft = oft.present;
    a.oft = oft.pos;
    a.hasFt = ft.present;
    a.ft = ft.pos;
    return a;
}

// Decodes from OFT when that field is non-zero, otherwise from FT, the same choice
// CountDescriptorEntries makes.
bool ThunkModel::readDecodedEntry(quint32 k, uint64_t& value) const {
    const Arrays a = arrays();
    if (!(a.hasOft || a.hasFt)) return false;
    return ReadThunk(m_pe, a.hasOft ? a.oft : a.ft, k, m_pe64, value);
}

// Same single-row cache as the descriptor model. All cells are reset to not available first, so
// nothing from the previously cached entry is left behind.
const ThunkModel::Row& ThunkModel::entryRow(quint32 k) const {
    if (m_cachedRow == qint64(k)) return m_cache;
    m_cachedRow = k;
    Row& row = m_cache;
    for (GridCell& c : row)
        c = GridCell::NotAvailable();
    const Arrays a = arrays();
    uint64_t oft = 0, ft = 0;
    const bool oftRead = a.hasOft && ReadThunk(m_pe, a.oft, k, m_pe64, oft);
    const bool ftRead = a.hasFt && ReadThunk(m_pe, a.ft, k, m_pe64, ft);
    if (oftRead) row[ColOft] = GridCell::Value(oft, int(ThunkSize(m_pe64)));
    if (ftRead) row[ColFt] = GridCell::Value(ft, int(ThunkSize(m_pe64)));

    // When an OFT array is present but its entry cannot be read, there is no fallback to FT: only
    // the raw FT value is shown.
    const bool decoded = a.hasOft ? oftRead : ftRead;
    if (!decoded) return row;
    const uint64_t entry = a.hasOft ? oft : ft;
    if (IsOrdinalThunk(entry, m_pe64)) {
        row[ColName] = GridCell::Grey(QStringLiteral("Ordinal: %1").arg(Hex8(ThunkOrdinal(entry, m_pe64))));
        return row;
    }
    // A name entry holds the RVA of a 2-byte hint followed by the name; both cells are filled only
    // when both can be read.
    const Pos p = RvaToPos(m_pe, ThunkHintNameRva(entry));
    uint16_t hint;
    if (!m_pe.ReadU16(p, hint)) return row;
    if (auto name = ReadNameAt(m_pe, p + kHintSize)) {
        row[ColHint] = GridCell::Value(hint, 2);
        row[ColName] = GridCell::Name(*name);
    }
    return row;
}

QString ThunkModel::typeText(int column) const {
    static const char* const types[] = {nullptr, nullptr, "Word", "szAnsi"};
    // Both thunk columns are as wide as a thunk, Qword for PE32+; the null entries of types are
    // therefore never read.
    if (column <= ColFt) return m_pe64 ? QStringLiteral("Qword") : QStringLiteral("Dword");
    return QString::fromLatin1(types[column]);
}

GridCell ThunkModel::itemCell(int item, int column) const {
    return entryRow(quint32(item))[column];
}

// OFT and FT cells write entry k of their array at array + k * w; for PE32+, entry 3 is 24 bytes
// in. Hint and Name cells write through the decoded entry, and are refused for an ordinal entry or
// an RVA that does not translate.
bool ThunkModel::writeCell(int item, int column, const CellValue& value, std::optional<QString>& asStored) {
    const quint32 k = quint32(item);
    const Arrays a = arrays();
    const uint64_t w = ThunkSize(m_pe64);
    bool ok = false;
    switch (column) {
    case ColOft:
    case ColFt: {
        const Pos array = column == ColOft ? a.oft : a.ft;
        ok = WriteThunk(m_pe, array + k * w, value.number, m_pe64);
        break;
    }
    case ColHint:
    case ColName: {
        uint64_t entry;
        if (!readDecodedEntry(k, entry) || IsOrdinalThunk(entry, m_pe64)) break;
        const Pos p = RvaToPos(m_pe, ThunkHintNameRva(entry));
        if (p == kNowhere) break;
        if (column == ColHint)
            ok = m_pe.WriteU16(p, uint16_t(value.number));
        else {
            asStored = RewriteName(m_pe, p + kHintSize, value.text); // never refused
            ok = true;
        }
        break;
    }
    default:
        break;
    }
    // A successful write can move where an array ends, so the cached counts of the ends in use are
    // forgotten before the row is refreshed.
    if (!ok) return false;
    (m_sharedEnds ? *m_sharedEnds : m_ownEnds).forgetCounts();
    rowChanged(rowOfItem(item));
    return true;
}

// Drops the cached row and selects the row again so that both its cells and its offsets are read
// anew.
void ThunkModel::rowChanged(int row) {
    m_cachedRow = -1;
    selectRow(row);
}

// A fixed row is only remembered, as in the descriptor model. An entry row shows the OFT and FT
// offsets only for entries that can be read. Hint and name offsets come from the OFT entry when an
// OFT array exists, otherwise from the FT entry, and ordinal entries have none.
void ThunkModel::selectRow(int row) {
    m_selected = row;
    if (row >= 0 && row < kFirstEntryRow) return;
    m_offsets = {};
    if (row >= kFirstEntryRow && row < rowCount()) {
        const quint32 k = quint32(row - kFirstEntryRow);
        const uint64_t w = ThunkSize(m_pe64);
        const QString na = NotAvailableText();
        const Arrays a = arrays();
        m_offsets[ColOft] = m_offsets[ColFt] = m_offsets[ColHint] = m_offsets[ColName] = na;
        // Offsets are shown for the entries that can be read.
        auto fillHintName = [&](Pos array) {
            uint64_t entry;
            if (!ReadThunk(m_pe, array, k, m_pe64, entry) || IsOrdinalThunk(entry, m_pe64)) return;
            const Pos p = RvaToPos(m_pe, ThunkHintNameRva(entry));
            m_offsets[ColHint] = PositionText(p);
            m_offsets[ColName] = PositionText(p + kHintSize);
        };
        uint64_t entry;
        if (a.hasOft && ReadThunk(m_pe, a.oft, k, m_pe64, entry)) {
            m_offsets[ColOft] = Hex8(a.oft + k * w);
            fillHintName(a.oft);
        }
        if (a.hasFt && ReadThunk(m_pe, a.ft, k, m_pe64, entry)) {
            m_offsets[ColFt] = Hex8(a.ft + k * w);
            if (!a.hasOft) fillHintName(a.ft);
        }
    }
    // With no descriptor there are no rows, so there is no offsets row to signal.
    if (rowCount() > kOffsetsRow)
        emit dataChanged(index(kOffsetsRow, 0), index(kOffsetsRow, ColumnCount - 1));
}

// --- page ----------------------------------------------------------------------

ImportDirPage::ImportDirPage(PeFile& pe, QObject* parent)
    : Page(parent), m_pe(pe), m_descriptors(new ImportDescriptorModel(pe, this)),
      m_thunks(new ThunkModel(pe, &m_descriptors->ends(), this)), m_layout(pe) {
    // Descriptor rows map to indexes by subtracting kFirstDescriptorRow; only an edit of the
    // descriptor the thunk grid shows reloads it.
    connect(m_descriptors, &ImportDescriptorModel::descriptorChanged, this, [this](int row) {
        if (row - ImportDescriptorModel::kFirstDescriptorRow == m_thunks->descriptor())
            m_thunks->reloadArrays();
    });
    // Makes the edited row the selected one, which refills its offsets and resets the thunk grid
    // to that descriptor.
    connect(m_descriptors, &ImportDescriptorModel::nameRvaChanged, this,
            [this](int row) { selectDescriptorRow(row); });
}

QVector<int> ImportDirPage::thunkColumnWidths() const {
    const bool pe64 = IsPe64(m_pe);
    // For PE32+ the two thunk columns get 120 to fit qwords; Name gets 200, and the other values
    // are -1.
    return {pe64 ? 120 : -1, pe64 ? 120 : -1, -1, 200};
}

// Writes the descriptor grid and then one thunk grid per descriptor. A separate ThunkModel is used
// so the page's own thunk grid and selection are not touched. Once the sink wants no more rows,
// each remaining descriptor is only counted as rows left out, using the cached entry count instead
// of filling a model.
void ImportDirPage::dumpTo(DumpSink& sink) {
    sink.model(*m_descriptors);
    ThunkModel thunks(m_pe, &m_descriptors->ends());
    for (quint32 i = 0; i < m_descriptors->descriptorCount(); ++i) {
        if (!sink.wantsRows()) {
            // The title, offsets and types rows and the entries.
            sink.leaveOut(1 + ThunkModel::kFirstEntryRow + quint64(m_descriptors->entryCount(i)));
            continue;
        }
        thunks.setDescriptor(int(i));
        sink.model(thunks);
    }
}

// Row kFirstDescriptorRow + 2 shows descriptor 2 in the thunk grid. A fixed row keeps the thunk
// grid as it is, and -1 or a row past the end empties it.
void ImportDirPage::selectDescriptorRow(int row) {
    m_descriptors->selectRow(row);
    if (row >= 0 && row < ImportDescriptorModel::kFirstDescriptorRow) return; // only remembered
    const bool descriptorRow = row >= 0 && row < m_descriptors->rowCount();
    m_thunks->setDescriptor(descriptorRow ? row - ImportDescriptorModel::kFirstDescriptorRow : -1);
}

void ImportDirPage::selectThunkRow(int row) {
    m_thunks->selectRow(row);
}

// Gives -1 when nothing is selected or a fixed row is selected, which is what disables the
// descriptor commands.
int ImportDirPage::selectedDescriptor() const {
    const int row = m_descriptors->selectedRow();
    if (row < ImportDescriptorModel::kFirstDescriptorRow || row >= m_descriptors->rowCount()) return -1;
    return row - ImportDescriptorModel::kFirstDescriptorRow;
}

// Each command's action calls selectedDescriptor when it runs, not when the menu is built, so it
// acts on the row selected at that moment. Move Up needs a descriptor after the first, and Move
// Down needs a selected descriptor that is not the last.
QList<PageCommand> ImportDirPage::contextCommands() {
    const auto command = [this](const char* caption, const char* step,
                                bool (ImportDirPage::*run)(int, QString*), std::function<bool()> enabled) {
        PageCommand c;
        c.caption = QString::fromLatin1(caption);
        c.enabled = std::move(enabled);
        c.action = [this, run](const QString&, QString* why) {
            return (this->*run)(selectedDescriptor(), why);
        };
        c.image = &m_pe;
        c.step = step;
        return c;
    };
    const auto selected = [this] { return selectedDescriptor() >= 0; };
    const auto last = [this] { return selectedDescriptor() == int(m_descriptors->descriptorCount()) - 1; };
    PageCommand add;
    add.caption = QString::fromLatin1(kAddImport);
    add.input = CommandInput::Asking(CommandInput::Form, QString::fromLatin1(kAddImportStep));
    add.input.fields = {QStringLiteral("DLL name"), QStringLiteral("Functions")};
    add.input.note = QStringLiteral("Functions by name, or by ordinal as #N, separated by commas.");
    add.action = [this](const QString& answer, QString* why) {
        // The form's answer has its fields on separate lines: the DLL name first, and the function
        // list after the first line break.
        const int lineBreak = answer.indexOf(QLatin1Char('\n'));
        return addImport(answer.left(lineBreak), SplitFunctionList(answer.mid(lineBreak + 1)), why);
    };
    // Offered where the other commands are: the menu is one of descriptor rows.
    add.enabled = selected;
    add.image = &m_pe;
    add.step = kAddImportStep;
    m_layout.attach(add);
    return {
        command(kMoveUp, kMoveUpStep, &ImportDirPage::moveUp, [this] { return selectedDescriptor() > 0; }),
        command(kMoveDown, kMoveDownStep, &ImportDirPage::moveDown,
                [selected, last] { return selected() && !last(); }),
        PageCommand::Separator(),
        command(kDelete, kDeleteStep, &ImportDirPage::deleteDescriptor, selected),
        PageCommand::Separator(),
        add};
}

// Empty and whitespace-only parts are dropped and the rest trimmed, so " f, #2 ,, g" gives f, #2
// and g.
QStringList ImportDirPage::SplitFunctionList(const QString& text) {
    QStringList functions;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty()) functions << part.trimmed();
    return functions;
}

// "#N" is an ordinal, in decimal or as "#0x10" in hex (16), and must lie in 1 to 65535. Any other
// text is a function name. The first bad ordinal refuses the whole request before the image is
// touched. The models are refilled only when the operation reports success.
bool ImportDirPage::addImport(const QString& module, const QStringList& functions, QString* why) {
    ImportRequest request;
    request.module = module.trimmed().toStdString();
    for (const QString& f : functions) {
        ImportedFunction function;
        if (f.startsWith(QLatin1Char('#'))) {
            const QString number = f.mid(1).trimmed();
            bool ok = false;
            const uint n = number.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                               ? number.mid(2).toUInt(&ok, 16)
                               : number.toUInt(&ok, 10);
            if (!ok || n == 0 || n > 0xFFFF) {
                if (why) *why = QStringLiteral("\"%1\" is not an ordinal from 1 to 65535").arg(f);
                return false;
            }
            function.ordinal = quint16(n);
        } else {
            function.name = f.toStdString();
        }
        request.functions.push_back(std::move(function));
    }
    // The layout options are taken before the operation runs, and the status and report are handed
    // back to m_layout afterwards whether the operation succeeded or not.
    const LayoutOptions options = m_layout.options();
    LayoutReport report;
    const EditStep step(m_pe, kAddImportStep);
    const Status status = RunLongLayoutOperation(m_pe, QStringLiteral("Adding imports..."), [&](PeFile& pe) {
        return AddImports(pe, {request}, options, &report);
    });
    m_layout.done(status, report);
    if (!Report(status, why)) return false;
    refill();
    return true;
}

bool ImportDirPage::checkDescriptor(int i, QString* why) const {
    // Valid indexes are 0 to descriptorCount() - 1; a negative i is refused before the unsigned
    // comparison.
    if (i >= 0 && quint32(i) < m_descriptors->descriptorCount()) return true;
    if (why)
        *why = QStringLiteral("no import descriptor %1 (the directory has %2)")
                   .arg(i)
                   .arg(m_descriptors->descriptorCount());
    return false;
}

void ImportDirPage::refill() {
    // The thunk grid is emptied first so it holds no descriptor index from before the change; fill
    // then reassigns the ends that the thunk model points to.
    m_thunks->setDescriptor(-1);
    m_descriptors->fill();
}

bool ImportDirPage::moveUp(int i, QString* why) {
    if (!checkDescriptor(i, why)) return false;
    if (i == 0) {
        if (why) *why = QStringLiteral("descriptor 0 is already the first");
        return false;
    }
    // The EditStep spans the swap. The models are refilled even when the swap fails, so they show
    // what the image now holds.
    const EditStep step(m_pe, kMoveUpStep);
    const bool ok = SwapImportDescriptors(m_pe, quint32(i - 1), quint32(i));
    refill();
    if (!ok && why) *why = QStringLiteral("the descriptors could not be swapped");
    return ok;
}

bool ImportDirPage::moveDown(int i, QString* why) {
    if (!checkDescriptor(i, why)) return false;
    // Descriptor i is last when i + 1 reaches the count; with 3 descriptors, moving down is
    // refused for 2.
    if (quint32(i) + 1 >= m_descriptors->descriptorCount()) {
        if (why) *why = QStringLiteral("descriptor %1 is already the last").arg(i);
        return false;
    }
    const EditStep step(m_pe, kMoveDownStep);
    const bool ok = SwapImportDescriptors(m_pe, quint32(i), quint32(i + 1));
    refill();
    if (!ok && why) *why = QStringLiteral("the descriptors could not be swapped");
    return ok;
}

bool ImportDirPage::deleteDescriptor(int i, QString* why) {
    if (!checkDescriptor(i, why)) return false;
    // Unlike the moves, a failed delete leaves the models as they were.
    const EditStep step(m_pe, kDeleteStep);
    if (!DeleteImportDescriptor(m_pe, quint32(i))) {
        if (why) *why = QStringLiteral("descriptor %1 could not be deleted").arg(i);
        return false;
    }
    refill();
    return true;
}

bool ImportDirPage::renameModule(int i, const QString& name, QString* stored, QString* why) {
    if (!checkDescriptor(i, why)) return false;
    const int row = ImportDescriptorModel::kFirstDescriptorRow + i;
    // The name cell is not editable when the name cannot be read; committing goes through the
    // model's writeCell, and stored receives the name as written.
    if (!m_descriptors->cell(row, ImportDescriptorModel::ColModuleName).editable) {
        if (why) *why = QStringLiteral("the module name of descriptor %1 cannot be read").arg(i);
        return false;
    }
    if (m_descriptors->commit(row, ImportDescriptorModel::ColModuleName, name, stored)) return true;
    if (why)
        *why = m_descriptors->refusal(QStringLiteral("Module Name"), row,
                                      ImportDescriptorModel::ColModuleName, name);
    return false;
}

std::unique_ptr<Page> MakeImportDirPage(const PageSource& source) {
    // The page is built on the image of the source; nothing else of the source is used.
    return std::make_unique<ImportDirPage>(source.pe);
}

} // namespace vorlith
