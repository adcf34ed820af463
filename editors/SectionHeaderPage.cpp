/*
 * Backs the section headers page with two parts: a grid model that reads each section header cell
 * from the image only when asked, and a page that tracks the selected section, builds its info box
 * and offers the context-menu commands. The model's row count is NumberOfSections, capped by the
 * headers the bytes left in the file can hold. It caches the table position per row and remembers
 * names as typed. Each editing command opens an EditStep named by its caption. Add and resize run
 * as long work through runLayout, and most structural commands then refill the model, which drops
 * the selection. The select() step keeps the offsets row and the info text in step with the
 * selected section before signalling.
 */
#include "editors/SectionHeaderPage.h"

#include "engine/Journal.h"

#include "engine/Fields.h"
#include "engine/FileMap.h"
#include "engine/Headers.h"
#include "engine/Layout.h"
#include "kit/Format.h"
#include "kit/LongWork.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace vorlith {

// Characteristics bits with their check-box labels; the {0, nullptr} entry marks the end of the
// table, which carries no count.
const ValueDesc SectionFlags[] = {
    {0x10000000, "Is shareable"},
    {0x20000000, "Is executable"},
    {0x40000000, "Is readable"},
    {0x80000000, "Is writeable"},
    {0x01000000, "Contains extended relocations"},
    {0x02000000, "Can be discarded"},
    {0x04000000, "Is not cachable"},
    {0x08000000, "Is not pageable"},
    {0x00000008, "No pad"},
    {0x00000020, "Contains code"},
    {0x00000040, "Contains initialized data"},
    {0x00000080, "Contains Uninitialized data"},
    {0x00000200, "Contains information"},
    {0x00000800, "Contents won't become part of image"},
    {0x00001000, "Contents comdat"},
    {0x00004000, "Reset speculative exceptions handling bits in the TLB entries for this section"},
    {0x00008000, "Content can be accessed relative to GP"},
    {0, nullptr},
};

const char* const SectionAlignmentItems[kSectionAlignmentItemCount] = {
    "Default", "1", "2", "4", "8", "16", "32", "64", "128", "256", "512", "1024", "2048", "4096", "8192"};

namespace {
// ApplySectionAlignmentItem clears exactly these bits and leaves every other bit of the value as
// it was.
constexpr quint64 kAlignmentMask = 0x00F00000;
constexpr int kAlignmentShift = 20;
} // namespace

int SectionAlignmentItem(quint64 value) {
    // Example: 0x00500000 shifts down to 5, item "16"; 0x00F00000 gives 15, which has no entry and
    // clamps to item 14.
    const int v = int((value >> kAlignmentShift) & 0xF);
    return v < kSectionAlignmentItemCount ? v : kSectionAlignmentItemCount - 1;
}

quint64 ApplySectionAlignmentItem(quint64 value, int item) {
    // Clearing first means item 0, and any item outside 1 to 14, leaves the nibble zero instead of
    // being OR-ed into the old one. Example: 0x60500020 with item 3 becomes 0x60000020, then
    // 0x60300020.
    value &= ~kAlignmentMask;
    if (item >= 1 && item < kSectionAlignmentItemCount) value |= quint64(item) << kAlignmentShift;
    return value;
}

// Indexed by data directory number; FindInfoSources pairs entry i with the RVA read through
// DataDirectoryRvaField(i).
const char* const DataDirectoryNames[kDataDirectoryCount] = {"Export",
                                                             "Import",
                                                             "Resource",
                                                             "Exception",
                                                             "Security",
                                                             "Relocation",
                                                             "Debug",
                                                             "Architecture",
                                                             "Reserved",
                                                             "TLS",
                                                             "Configuration",
                                                             "Bound Import",
                                                             "Import Address Table",
                                                             "Delay Import",
                                                             ".NET MetaData"};

namespace {

// Titles in column order; listFields and setField accept these as field names alongside the keys
// from ColumnKey.
const char* const kTitles[SectionGridModel::kColumns] = {
    "Name",          "Virtual Size", "Virtual Address",    "Raw Size",           "Raw Address",
    "Reloc Address", "Linenumbers",  "Relocations Number", "Linenumbers Number", "Characteristics",
    "Entropy"};
// One column per section header field, in the header's order, then the
// entropy: a header column's key is its field's.
static_assert(FindField(SectionHeaderDesc, "Characteristics") == SectionGridModel::kEntropyColumn - 1 &&
              SectionHeaderDesc[SectionGridModel::kEntropyColumn].type == FT_END);

// Entropy is the one column with no field in SectionHeaderDesc, so its key is fixed here; the
// static_assert shows that indexing SectionHeaderDesc at kEntropyColumn would reach the end
// marker.
QString ColumnKey(int column) {
    if (column == SectionGridModel::kEntropyColumn) return QStringLiteral("Entropy");
    return QString::fromLatin1(FieldKey(SectionHeaderDesc[column]));
}

constexpr int kNameColumn = 0;
// The Name field's fixed width, used both as the read and write buffer size and as the Name cell's
// length.
constexpr int kNameBytes = int(kSectionNameSize);

// Name bytes up to the first zero, one character per byte.
QString NameText(const uint8_t* bytes) {
    QString s;
    // A name that fills every byte has no terminating zero, so the bound stops the loop at
    // kNameBytes.
    for (int i = 0; i < kNameBytes && bytes[i]; ++i)
        s += QChar(ushort(bytes[i]));
    return s;
}

} // namespace

// Filled at construction so the row count and the entropy index exist before any view asks for a
// cell.
SectionGridModel::SectionGridModel(PeFile& pe, QObject* parent)
    : CellGridModel(pe, kTitles, parent), m_pe(pe) {
    fill();
}

void SectionGridModel::fill() {
    // Made here rather than while the view paints: it may show progress.
    EntropyIndexOf(m_pe);
    beginResetModel();
    // Rows for the headers the bytes after the table's start can hold (one
    // cut by the end of the file included), not for every one declared.
    const Pos table = GetSectionTable(m_pe);
    // A table position at or past the end of the file leaves zero bytes, and so zero rows.
    const uint64_t left = table < m_pe.GetSize() ? m_pe.GetSize() - table : 0;
    // Rounding up counts a partial header as a row: if the bytes left hold two and a half headers,
    // three rows are shown even when more are declared. An unreadable NumberOfSections counts as
    // 0.
    m_count = int(std::min<uint64_t>(GetNumberOfSections(m_pe).value_or(0),
                                     (left + kSectionHeaderSize - 1) / kSectionHeaderSize));
    // Section numbers may now name other headers, so the offsets section, the typed names and the
    // cached table position are all reset.
    m_offsetsSection = -1;
    m_typedNames.clear();
    m_tableRow = -1;
    endResetModel();
}

int SectionGridModel::sectionOfRow(int row) const {
    // Rows before kFixedRows and rows past the last section both give -1; row kFixedRows is
    // section 0.
    const int k = row - kFixedRows;
    return row >= kFixedRows && k < m_count ? k : -1;
}

void SectionGridModel::setOffsetsSection(int section) {
    m_offsetsSection = section;
    // Only model row 0, the offsets row, is signalled as changed.
    emit dataChanged(index(0, 0), index(0, kColumns - 1));
}

// Caches by the section last asked for, so the cells of one row share one lookup; a different row,
// or m_tableRow reset to -1 after a write, looks the table up again. The members are mutable so
// the const cell readers can update the cache.
Pos SectionGridModel::tableFor(int section) const {
    if (section != m_tableRow) {
        m_table = GetSectionTable(m_pe);
        m_tableRow = section;
    }
    return m_table;
}

// Reads field `column` of header `section` as an unsigned value; nullopt when ReadArrayValueAt
// fails, which the callers show as not available.
std::optional<quint64> SectionGridModel::readCell(int section, int column) const {
    uint64_t v = 0;
    if (!ReadArrayValueAt(m_pe, tableFor(section), uint64_t(section), SectionHeaderDesc, column, v))
        return std::nullopt;
    return v;
}

// File offset of a field in the selected header: table start, plus section times header size, plus
// the field's offset within a header. Example: section 2, field at offset 8 gives table + 2 *
// header size + 8. Empty with no selection and for the entropy column, which has no bytes.
QString SectionGridModel::offsetText(int column) const {
    if (m_offsetsSection < 0 || column == kEntropyColumn) return QString();
    const uint64_t at = GetSectionTable(m_pe) + uint64_t(m_offsetsSection) * kSectionHeaderSize +
                        GetFieldOffset(m_pe, 0, SectionHeaderDesc, column);
    return FormatValue(at, 4);
}

QString SectionGridModel::typeText(int column) const {
    // The entropy column has no descriptor entry and so no type name.
    if (column == kEntropyColumn) return QString();
    return TypeNameText(m_pe, SectionHeaderDesc[column].type);
}

// Entropy of the raw bytes from PointerToRawData over SizeOfRawData. It needs both values
// readable, a non-zero size and an offset inside the file; otherwise the cell is not available.
GridCell SectionGridModel::entropyCell(int k) const {
    const auto raw = readCell(k, FindField(SectionHeaderDesc, "PointerToRawData"));
    const auto size = readCell(k, FindField(SectionHeaderDesc, "SizeOfRawData"));
    if (!raw || !size || *size == 0 || *raw >= m_pe.GetSize()) return GridCell::NotAvailable();
    // The index is made once per image state and shared with the file map;
    // fill() makes it as long work, so a paint only makes it after an edit.
    const auto index = GetEntropyIndex(m_pe);
    return GridCell::Grey(EntropyText(index->entropy(m_pe, *raw, *size)));
}

GridCell SectionGridModel::itemCell(int k, int column) const {
    if (column == kEntropyColumn) return entropyCell(k);
    if (column == kNameColumn) {
        uint8_t bytes[kNameBytes];
        if (!ReadArrayField(m_pe, tableFor(k), bytes, uint64_t(k), SectionHeaderDesc, kNameColumn))
            return GridCell::NotAvailable();
        // A name typed in this session is shown as typed, because the stored bytes keep only each
        // character's low byte.
        auto typed = m_typedNames.constFind(k);
        GridCell cell =
            GridCell::Name(typed != m_typedNames.constEnd() ? *typed : NameText(bytes), kNameBytes);
        // When GetLongSectionName finds a long name for the shown text, it is shown beside the
        // cell.
        if (const auto name = GetLongSectionName(m_pe, cell.text.toLatin1().toStdString()))
            cell.beside = WidenName(*name);
        return cell;
    }
    const auto v = readCell(k, column);
    if (!v) return GridCell::NotAvailable();
    // The cell's width comes from the byte size of the field's type.
    GridCell cell = GridCell::Value(*v, int(GetFieldSize(m_pe, 0, SectionHeaderDesc[column].type)));
    // Cyan sets apart the Characteristics column, the one whose value dialog opens the section
    // flags.
    if (column == kCharacteristicsColumn) cell.mark = CellMark::Cyan;
    return cell;
}

// Writes go to the header at the table position looked up now, not the cached one. The entropy
// column cannot be written.
bool SectionGridModel::writeCell(int k, int column, const CellValue& value, std::optional<QString>&) {
    if (column == kEntropyColumn) return false;
    const Pos table = GetSectionTable(m_pe);
    if (column == kNameColumn) {
        // Zero-initialised, so a name shorter than the field is padded with zero bytes.
        uint8_t bytes[kNameBytes] = {};
        for (int i = 0; i < value.text.size(); ++i)
            bytes[i] = uint8_t(value.text.at(i).unicode());
        if (!WriteArrayField(m_pe, table, bytes, uint64_t(k), SectionHeaderDesc, kNameColumn)) return false;
        // Kept so itemCell shows this text instead of the text decoded from the stored bytes.
        m_typedNames.insert(k, value.text);
    } else {
        uint8_t bytes[4];
        // Low byte first: 0x60000020 becomes 20 00 00 60.
        for (int b = 0; b < 4; ++b)
            bytes[b] = uint8_t(value.number >> (8 * b));
        if (!WriteArrayField(m_pe, table, bytes, uint64_t(k), SectionHeaderDesc, column)) return false;
    }
    // Drops the cached table position so the next cell read looks it up again.
    m_tableRow = -1;
    return true;
}

// Used after writes made outside the model, such as the flags dialog. It drops the cached position
// and signals the whole row as changed.
void SectionGridModel::refreshRow(int section) {
    m_tableRow = -1;
    const int row = rowOfSection(section);
    emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

namespace {

// Stores the reason only when `why` is given and always returns false, so a command can end with
// `ok || Refuse(...)`.
bool Refuse(const QString& reason, QString* why) {
    if (why) *why = reason;
    return false;
}

QString NoSelection() {
    return QStringLiteral("no section is selected");
}

} // namespace

// The model fills itself in its own constructor, so the page has rows as soon as it exists.
SectionHeaderPage::SectionHeaderPage(PeFile& pe, QObject* parent)
    : Page(parent), m_pe(pe), m_model(pe), m_layout(pe) {}

namespace {

// What an info box can name: the entry point, BaseOfData and the 15 data
// directories, each with the section it lies in, found once for all.
struct InfoSources {
    struct Item {
        QString line;
        int section;
    };
    std::vector<Item> items;
};

// Each item pairs a display line with the section GetSectionOfRva gives for its address. The entry
// point and BaseOfData are added only when they can be read, and a data directory only when its
// RVA field reads.
InfoSources FindInfoSources(const PeFile& pe) {
    InfoSources s;
    const Pos opt = GetOptionalHeader(pe);
    const auto desc = GetOptionalHeaderDesc(pe);
    uint64_t v;
    if (ReadValue(pe, opt, desc, "AddressOfEntryPoint", v))
        s.items.push_back({QStringLiteral("Code Entry Point: %1").arg(FormatValue(v, 4)),
                           GetSectionOfRva(pe, uint32_t(v))});
    // Only a PE32 optional header has BaseOfData.
    if (ReadValue(pe, opt, desc, "BaseOfData", v))
        s.items.push_back(
            {QStringLiteral("Data: %1").arg(FormatValue(v, 4)), GetSectionOfRva(pe, uint32_t(v))});
    const Pos dirs = GetDataDirectories(pe);
    for (int i = 0; i < kDataDirectoryCount; ++i) {
        uint32_t rva;
        if (ReadField(pe, dirs, &rva, DataDirectoriesDesc, DataDirectoryRvaField(i)))
            s.items.push_back({QStringLiteral("%1 Directory: %2")
                                   .arg(QLatin1String(DataDirectoryNames[i]), FormatValue(rva, 4)),
                               GetSectionOfRva(pe, rva)});
    }
    return s;
}

// The heading is always present, even for a section that no item names; lines are joined with CR
// LF.
QString InfoText(const InfoSources& sources, int section) {
    QString text = QStringLiteral("This section contains:\r\n");
    for (const InfoSources::Item& item : sources.items)
        if (item.section == section) text += QStringLiteral("\r\n") + item.line;
    return text;
}

} // namespace

// Reads the headers again on every call; dumpNotes gathers them once for all sections.
QString SectionHeaderPage::infoTextFor(int section) const {
    return InfoText(FindInfoSources(m_pe), section);
}

QStringList SectionHeaderPage::dumpNotes() {
    QStringList lines;
    const InfoSources sources = FindInfoSources(m_pe);
    for (int k = 0; k < m_model.sectionCount(); ++k) {
        // A table longer than the file has no more sections to describe.
        if (m_model.cellMark(SectionGridModel::rowOfSection(k), 1) == CellMark::Grey) break;
        lines << QStringLiteral("Section %1:").arg(k);
        // Splitting on CR LF turns the text back into lines: "heading\r\n\r\nline" gives heading,
        // an empty line, then line, and a section with no items gives the heading and one empty
        // line.
        lines << InfoText(sources, k).split(QStringLiteral("\r\n"));
    }
    return lines;
}

// Each cell not marked Grey is reported under its key and its title, each suffixed with the
// section, such as "Raw Size[3]", with the text the cell shows.
void SectionHeaderPage::listFields(const FieldVisitor& visit) {
    for (int k = 0; k < m_model.sectionCount(); ++k) {
        const int row = SectionGridModel::rowOfSection(k);
        const QString item = QStringLiteral("[%1]").arg(k);
        for (int c = 0; c < SectionGridModel::kColumns; ++c)
            if (m_model.cellMark(row, c) != CellMark::Grey)
                visit(
                    {ColumnKey(c) + item, QString::fromLatin1(kTitles[c]) + item, m_model.cellText(row, c)});
    }
}

bool SectionHeaderPage::setField(const QString& field, const QString& text, QString* why) {
    // Captures a name and a decimal section number in brackets; anything else is rejected below.
    static const QRegularExpression form(QStringLiteral("^(.+)\\[(\\d+)\\]$"));
    const auto m = form.match(field);
    int column = -1;
    if (m.hasMatch())
        for (int c = SectionGridModel::kColumns - 1; c >= 0; --c)
            if (ColumnKey(c) == m.captured(1) || QLatin1String(kTitles[c]) == m.captured(1)) column = c;
    if (column < 0) {
        if (why)
            *why = QStringLiteral("no field \"%1\": name a column and a section, as \"SizeOfRawData[0]\"")
                       .arg(field);
        return false;
    }
    const int k = checkedSection(m.captured(2).toInt());
    if (k < 0) {
        if (why) *why = QStringLiteral("no section %1").arg(m.captured(2));
        return false;
    }
    const int row = SectionGridModel::rowOfSection(k);
    // Goes through the grid's own commit rule, so parsing and refusals match editing the cell in
    // place; refusal() explains a rejected value.
    if (!m_model.commitText(row, column, text)) {
        if (why) *why = m_model.refusal(field, row, column, text);
        return false;
    }
    return true;
}

// Both limits apply: NumberOfSections as read now, which may differ from the count at the last
// fill(), and the rows the model shows. An unreadable count rejects every section.
int SectionHeaderPage::checkedSection(int section) const {
    auto n = GetNumberOfSections(m_pe);
    return section >= 0 && n && section < *n && section < m_model.sectionCount() ? section : -1;
}

void SectionHeaderPage::select(int section) {
    m_selected = section;
    m_model.setOffsetsSection(section);
    // The info text is built only for a real selection; -1 empties it.
    m_info = section >= 0 ? infoTextFor(section) : QString();
    emit selectionChanged();
}

// The column is recorded on every call, for valueDialogOpensFlags, but the selection changes only
// when the row's section differs; a fixed row gives -1 and so clears it.
void SectionHeaderPage::setCurrentCell(int row, int column) {
    m_column = column;
    const int k = m_model.sectionOfRow(row);
    if (k != m_selected) select(k);
}

void SectionHeaderPage::clearSelection() {
    if (m_selected >= 0) select(-1);
}

// Unlike setCurrentCell, this updates the column only when the section changes, so a right click
// on another cell of the selected row leaves m_column as it was.
void SectionHeaderPage::rightButtonReleased(int row, int column) {
    const int k = m_model.sectionOfRow(row);
    if (k < 0) {
        clearSelection();
        return;
    }
    if (k != m_selected) {
        m_column = column;
        select(k);
    }
}

// Builds the commands anew on each call, and every action captures `this`, so the list must not
// outlive the page. The command helper sets the caption, the undo step name and the image that the
// command edits.
QList<PageCommand> SectionHeaderPage::contextCommands() {
    // Used as the enabled test of the commands that act on one section.
    const auto selected = [this] { return m_selected >= 0; };
    const auto command = [this](const char* caption, std::function<bool(const QString&, QString*)> action,
                                std::function<bool()> enabled = {}) {
        PageCommand c;
        c.caption = QString::fromLatin1(caption);
        c.enabled = std::move(enabled);
        c.action = std::move(action);
        c.image = &m_pe;
        c.step = caption;
        return c;
    };
    const QString selectFile = QStringLiteral("Select File...");

    PageCommand flags = command(
        kChangeSectionFlags,
        [this](const QString& value, QString* why) {
            // The dialog's answer is parsed as hexadecimal; a failed write turns into a refusal
            // with a reason.
            return applySectionFlags(ParseHex64(value)) ||
                   Refuse(QStringLiteral("the Characteristics cannot be written"), why);
        },
        selected);
    flags.input = CommandInput::Asking(CommandInput::Dialog);
    // Offered only while the selected section's Characteristics can be read.
    flags.ready = [this] { return sectionFlags().has_value(); };
    PageCommand addHeader =
        command(kAddHeaderOnly, [this](const QString&, QString* why) { return addSectionHeader(why); });
    m_layout.attach(addHeader);
    // Only a header area without room makes it move data.
    addHeader.consent = [this] {
        return addSectionHeaderMovesData() ? m_layout.consentQuestion() : QString();
    };
    PageCommand addEmpty =
        command(kAddEmptySpace, [this](const QString& size, QString* why) { return addSection(size, why); });
    addEmpty.input = CommandInput::Asking(CommandInput::Value, QStringLiteral("Size of section"));
    m_layout.attach(addEmpty);
    PageCommand addFile = command(
        kAddFileData, [this](const QString& path, QString* why) { return addSectionFromFile(path, why); });
    addFile.input = CommandInput::Asking(CommandInput::OpenFile, selectFile);
    m_layout.attach(addFile);
    // The form answers the raw size and the virtual size, a line each.
    PageCommand resize = command(
        kResizeSection,
        [this](const QString& sizes, QString* why) {
            // A missing second line gives an empty string through value(1), which resizeSection
            // passes on as no virtual size.
            const QStringList parts = sizes.split(QLatin1Char('\n'));
            return resizeSection(parts.value(0), parts.value(1), why);
        },
        selected);
    resize.input = CommandInput::Asking(CommandInput::Form, QString::fromLatin1(kResizeSectionStep));
    resize.input.fields = {QStringLiteral("Raw size"), QStringLiteral("Virtual size")};
    // Pre-fills the form with the current sizes, or with nothing when they cannot be read.
    resize.input.values = [this] {
        const auto sizes = sectionSizes();
        return sizes ? QStringList{FormatValue(sizes->first, 4), FormatValue(sizes->second, 4)}
                     : QStringList();
    };
    resize.input.note = NumberEntryExplanation();
    // The undo step takes the name without the dots of the caption.
    resize.step = kResizeSectionStep;
    resize.ready = [this] { return sectionSizes().has_value(); };
    m_layout.attach(resize);
    // Dumping writes a file, not the image; a section whose data is not in
    // the file has nothing to dump.
    PageCommand dump = command(
        kDumpSection, [this](const QString& path, QString* why) { return dumpSection(path, why); }, selected);
    dump.input = CommandInput::Asking(CommandInput::SaveFile, selectFile);
    dump.ready = [this] { return dumpRange().has_value(); };
    dump.image = nullptr;

    // The list order is the menu order; separators group flags, structure edits, rebuilds and
    // dumping.
    return {
        flags,
        PageCommand::Separator(),
        addHeader,
        addEmpty,
        addFile,
        resize,
        command(
            kDeleteHeaderOnly, [this](const QString&, QString* why) { return deleteSectionHeader(why); },
            selected),
        command(
            kDeleteHeaderAndData, [this](const QString&, QString* why) { return deleteSection(why); },
            selected),
        PageCommand::Separator(),
        command(kRebuildImageSize, [this](const QString&, QString* why) { return rebuildImageSize(why); }),
        command(kRebuildPeHeader, [this](const QString&, QString* why) { return rebuildPeHeader(why); }),
        PageCommand::Separator(),
        dump};
}

bool SectionHeaderPage::valueDialogOpensFlags() const {
    return m_selected >= 0 && m_column == SectionGridModel::kCharacteristicsColumn;
}

// Row numbers may now name other sections, so the selection and the info text are dropped;
// refilled lets the view clear its own selection too.
void SectionHeaderPage::refill() {
    m_model.fill();
    m_selected = -1;
    m_info.clear();
    emit refilled();
    emit selectionChanged();
}

// Reads the full stored value; applySectionFlags writes back only the low 32 bits.
std::optional<quint64> SectionHeaderPage::sectionFlags() const {
    const int k = checkedSection(m_selected);
    uint64_t v;
    if (k < 0 ||
        !ReadArrayValue(m_pe, GetSectionTable(m_pe), uint64_t(k), SectionHeaderDesc, "Characteristics", v))
        return std::nullopt;
    return v;
}

bool SectionHeaderPage::applySectionFlags(quint64 value) {
    const int k = checkedSection(m_selected);
    if (k < 0) return false;
    // Bits above 31 of the parsed value are dropped before the write.
    const uint32_t low = uint32_t(value);
    // Held until the function returns, so the write falls inside this undo step.
    const EditStep step(m_pe, kChangeSectionFlags);
    if (!WriteArrayFieldByName(m_pe, GetSectionTable(m_pe), &low, uint64_t(k), SectionHeaderDesc,
                               "Characteristics"))
        return false;
    m_model.refreshRow(k);
    return true;
}

// Options are taken once before the run. The report and the status go to m_layout whether or not
// the operation succeeded, and only success refills the grid.
bool SectionHeaderPage::runLayout(
    const QString& label, const std::function<Status(PeFile&, const LayoutOptions&, LayoutReport*)>& op,
    QString* why) {
    const LayoutOptions options = m_layout.options();
    LayoutReport report;
    const Status status =
        RunLongLayoutOperation(m_pe, label, [&](PeFile& pe) { return op(pe, options, &report); });
    m_layout.done(status, report);
    if (!Report(status, why)) return false;
    refill();
    return true;
}

// Compares the end of the table with one more header against SizeOfHeaders. Example: if a header
// takes 0x28 bytes, a table at 0x178 with 3 headers needs 0x178 + 4 * 0x28 = 0x218. Data moves
// only if SizeOfHeaders is below that. An unreadable count or SizeOfHeaders counts as no move.
bool SectionHeaderPage::addSectionHeaderMovesData() const {
    auto n = GetNumberOfSections(m_pe);
    uint64_t sizeOfHeaders = 0;
    if (!n || !ReadValue(m_pe, GetOptionalHeader(m_pe), GetOptionalHeaderDesc(m_pe), "SizeOfHeaders",
                         sizeOfHeaders))
        return false;
    return GetSectionTable(m_pe) + uint64_t(*n + 1) * kSectionHeaderSize > sizeOfHeaders;
}

bool SectionHeaderPage::addSectionHeader(QString* why) {
    // Opened before runLayout, so the whole operation is one undo step.
    const EditStep step(m_pe, kAddHeaderOnly);
    return runLayout(QStringLiteral("Adding a section..."), AddSectionHeader, why);
}

bool SectionHeaderPage::addSection(const QString& sizeText, QString* why) {
    const EditStep step(m_pe, kAddEmptySpace);
    const uint32_t size = ParseNumberEntry(sizeText);
    return runLayout(
        QStringLiteral("Adding a section..."),
        [&](PeFile& pe, const LayoutOptions& o, LayoutReport* r) {
            // No data pointer: the new section gets `size` bytes and no contents to copy.
            return AddSection(pe, size, nullptr, o, r);
        },
        why);
}

bool SectionHeaderPage::addSectionFromFile(const QString& path, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Refuse(QStringLiteral("%1 cannot be opened").arg(path), why);
    if (quint64(file.size()) > kMaxImageSize)
        return Refuse(QStringLiteral("%1 is 4 GiB or larger").arg(path), why);
    // Read first, so that a read error leaves the image as it was.
    QByteArray data;
    RunLongWork(QStringLiteral("Reading %1...").arg(QFileInfo(path).fileName()),
                [&] { data = file.readAll(); });
    // A read that came up short leaves the sizes unequal, and the image has not been touched yet.
    if (data.size() != file.size()) return Refuse(QStringLiteral("%1 cannot be read").arg(path), why);
    const EditStep step(m_pe, kAddFileData);
    const auto add = [&](PeFile& pe, const LayoutOptions& o, LayoutReport* r) {
        return AddSection(pe, uint32_t(data.size()), reinterpret_cast<const uint8_t*>(data.constData()), o,
                          r);
    };
    return runLayout(QStringLiteral("Adding a section..."), add, why);
}

// Both sizes are cut to 32 bits for the form.
std::optional<std::pair<quint32, quint32>> SectionHeaderPage::sectionSizes() const {
    const int k = checkedSection(m_selected);
    uint64_t raw = 0, virtualSize = 0;
    const Pos table = GetSectionTable(m_pe);
    if (k < 0 || !ReadArrayValue(m_pe, table, uint64_t(k), SectionHeaderDesc, "SizeOfRawData", raw) ||
        !ReadArrayValue(m_pe, table, uint64_t(k), SectionHeaderDesc, "VirtualSize", virtualSize))
        return std::nullopt;
    return std::make_pair(quint32(raw), quint32(virtualSize));
}

bool SectionHeaderPage::resizeSection(const QString& rawText, const QString& virtualText, QString* why) {
    const int k = checkedSection(m_selected);
    if (k < 0) return Refuse(NoSelection(), why);
    // An empty raw size is refused, but an empty virtual size is not; it leaves virtualSize unset.
    if (rawText.trimmed().isEmpty()) return Refuse(QStringLiteral("no raw size is given"), why);
    const uint32_t raw = ParseNumberEntry(rawText);
    std::optional<uint32_t> virtualSize;
    if (!virtualText.trimmed().isEmpty()) virtualSize = ParseNumberEntry(virtualText);
    const EditStep step(m_pe, kResizeSectionStep);
    const bool ok = runLayout(
        QStringLiteral("Resizing a section..."),
        [&](PeFile& pe, const LayoutOptions& o, LayoutReport* r) {
            return ResizeSection(pe, uint32_t(k), raw, virtualSize, o, r);
        },
        why);
    // The refill inside runLayout dropped the selection; selecting k again restores the offsets
    // row and the info box for the resized section.
    if (ok) select(k);
    return ok;
}

bool SectionHeaderPage::deleteSectionHeader(QString* why) {
    const int k = checkedSection(m_selected);
    if (k < 0) return Refuse(NoSelection(), why);
    const EditStep step(m_pe, kDeleteHeaderOnly);
    // Runs directly rather than as long work, and refills only on success.
    if (!Report(DeleteSectionHeader(m_pe, uint32_t(k)), why)) return false;
    refill();
    return true;
}

bool SectionHeaderPage::deleteSection(QString* why) {
    const int k = checkedSection(m_selected);
    if (k < 0) return Refuse(NoSelection(), why);
    const EditStep step(m_pe, kDeleteHeaderAndData);
    if (!Report(DeleteSection(m_pe, uint32_t(k)), why)) return false;
    refill();
    return true;
}

bool SectionHeaderPage::rebuildImageSize(QString* why) {
    const EditStep step(m_pe, kRebuildImageSize);
    // Unlike rebuildPeHeader, this does not refill the grid.
    return Report(RebuildImageSize(m_pe), why);
}

bool SectionHeaderPage::rebuildPeHeader(QString* why) {
    const EditStep step(m_pe, kRebuildPeHeader);
    const bool ok = Report(RebuildPeHeader(m_pe), why);
    // The grid is refilled whether or not the rebuild succeeded.
    refill();
    return ok;
}

// A zero PointerToRawData falls back to VirtualAddress, and a zero SizeOfRawData to VirtualSize.
// For example, offset 0 with VirtualAddress 0x1000 dumps from file offset 0x1000.
std::optional<std::pair<Pos, uint32_t>> SectionHeaderPage::dumpRange() const {
    const int k = checkedSection(m_selected);
    if (k < 0) return std::nullopt;
    const Pos table = GetSectionTable(m_pe);
    uint64_t offset, size;
    if (!ReadArrayValue(m_pe, table, uint64_t(k), SectionHeaderDesc, "PointerToRawData", offset) ||
        !ReadArrayValue(m_pe, table, uint64_t(k), SectionHeaderDesc, "SizeOfRawData", size))
        return std::nullopt;
    if (offset == 0 && !ReadArrayValue(m_pe, table, uint64_t(k), SectionHeaderDesc, "VirtualAddress", offset))
        return std::nullopt;
    if (size == 0 && !ReadArrayValue(m_pe, table, uint64_t(k), SectionHeaderDesc, "VirtualSize", size))
        return std::nullopt;
    // Both the start and the end must lie within the file; an end exactly at the file's size is
    // allowed.
    if (offset >= m_pe.GetSize() || offset + size > m_pe.GetSize()) return std::nullopt;
    return std::make_pair(Pos(offset), uint32_t(size));
}

// Opens no EditStep, since the image is only read.
bool SectionHeaderPage::dumpSection(const QString& path, QString* why) {
    const auto range = dumpRange();
    if (!range) return Refuse(QStringLiteral("the section's data does not lie inside the file"), why);
    return SaveImageRange(m_pe, path, range->first, range->second, why);
}

// Only the image from the source is used.
std::unique_ptr<Page> MakeSectionHeaderPage(const PageSource& source) {
    return std::make_unique<SectionHeaderPage>(source.pe);
}

} // namespace vorlith
