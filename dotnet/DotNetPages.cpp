/*
 * Builds the .NET header pages for a PE image: field pages for the CLI header and the tables
 * header, a metadata root page whose version string row is read and written by hand instead of
 * through the generic field code, and a transposed grid of stream headers with one stream per row.
 * Edits by name arrive through setField and are routed to the models' commit methods. Those
 * methods write into the PeFile and then update the model's cached text, so the grid shows what
 * was stored rather than what was typed. The Make* functions at the end are the registry's entry
 * points; each builds its page from the PeFile in a PageSource.
 */
#include "dotnet/DotNetPages.h"

#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Metadata.h"
#include "tools/HexEditorPage.h"

#include <string>

namespace vorlith {

std::unique_ptr<FieldPage> CreateNetDirectoryPage(PeFile& pe) {
    auto model = std::make_unique<FieldGridModel>(
        pe, [] { return StructDesc(CliHeaderDesc); }, GetCliHeader(pe), false);
    return std::make_unique<FieldPage>(std::move(model), QVector<int>{185});
}

// Built the same way as the CLI header page, over the struct that GetTablesHeader locates; only
// the descriptor and the column widths differ.
std::unique_ptr<FieldPage> CreateMDTablesHeaderPage(PeFile& pe) {
    auto model = std::make_unique<FieldGridModel>(
        pe, [] { return StructDesc(TablesHeaderDesc); }, GetTablesHeader(pe), false);
    return std::make_unique<FieldPage>(std::move(model), QVector<int>{110, -1, -1, 120});
}

// --- metadata root ---

VersionRootGridModel::VersionRootGridModel(PeFile& pe, Pos root, QObject* parent)
    : FieldGridModel(
          pe, [] { return StructDesc(MetaDataRootDesc); }, root, false, {}, parent),
      m_pe(pe), m_versionRow(GetFieldIndex(MetaDataRootDesc, "VersionString")) {
    // The version text is read only here; afterwards only commitVersion changes m_version, so the
    // grid does not re-read it when other rows are edited.
    readVersion();
}

// m_version is cleared first, so every early return leaves the version cell empty rather than
// stale.
void VersionRootGridModel::readVersion() {
    m_version.clear();
    uint64_t length = 0;
    if (!ReadValue(m_pe, position(), MetaDataRootDesc, "VersionLength", length)) return;
    const Pos field = position() + GetFieldOffset(m_pe, position(), MetaDataRootDesc, m_versionRow);
    const uint32_t size = GetFieldSize(m_pe, field, FT_VERSIONSTRING);
    // The whole field must be in the image (else it reads as zeros); its text
    // ends at the first zero and never runs past "VersionLength".
    if (!m_pe.IsInBuffer(field, size)) return;
    std::string text;
    // The read limit is the smaller of "VersionLength" and the field's size, plus one: a length of
    // 12 with a field of 12 bytes gives a limit of 13.
    m_pe.ReadString(field, text, size_t(std::min<uint64_t>(length, size)) + 1);
    // Latin-1 maps each byte to one character, which is the inverse of the low-byte store in
    // commitVersion, so stored text reads back unchanged.
    m_version = QString::fromLatin1(text.data(), int(text.size()));
}

// Only the Value cell of the version row is replaced: it shows the cached text with no cell mark.
// Every other cell and role falls through to the field grid.
QVariant VersionRootGridModel::data(const QModelIndex& index, int role) const {
    if (index.isValid() && index.row() == m_versionRow && index.column() == ColValue) {
        if (role == Qt::DisplayRole || role == Qt::EditRole) return m_version;
        if (role == CellMarkRole) return int(CellMark::None);
    }
    return FieldGridModel::data(index, role);
}

QString VersionRootGridModel::dumpText(int row, int column) const {
    return row == m_versionRow && column == ColValue ? m_version : FieldGridModel::dumpText(row, column);
}

// The version value cell is editable whatever the base model would report for a field of that
// type.
Qt::ItemFlags VersionRootGridModel::flags(const QModelIndex& index) const {
    if (index.isValid() && index.row() == m_versionRow && index.column() == ColValue)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return FieldGridModel::flags(index);
}

// For the version cell only EditRole is accepted; any other role is refused here and is not passed
// on to the base model.
bool VersionRootGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (index.isValid() && index.row() == m_versionRow && index.column() == ColValue)
        return role == Qt::EditRole && commitVersion(value.toString());
    return FieldGridModel::setData(index, value, role);
}

// CommitCell parses the typed text against versionCell() and calls `write` with the result.
// "VersionLength" and the field's position are re-read at that moment because other rows of this
// grid can change them. For example, 20 typed characters with a length of 12 and a 12-byte field
// store 12 characters.
bool VersionRootGridModel::commitVersion(const QString& text) {
    const auto write = [&](const CellValue& typed) {
        uint64_t length = 0;
        if (!ReadValue(m_pe, position(), MetaDataRootDesc, "VersionLength", length)) return false;
        const Pos field = position() + GetFieldOffset(m_pe, position(), MetaDataRootDesc, m_versionRow);
        const uint32_t size = GetFieldSize(m_pe, field, FT_VERSIONSTRING);
        // Checked before the area is allocated: its size comes from the file.
        if (!m_pe.IsInBuffer(field, size)) return false;
        const int kept = int(std::min<uint64_t>({length, uint64_t(typed.text.size()), size}));
        // The whole field is zero-filled first, so the tail of a longer earlier version does not
        // survive behind a shorter one.
        std::string bytes(size, '\0');
        for (int i = 0; i < kept; ++i)
            bytes[i] = char(typed.text[i].unicode() & 0xFF);
        if (!m_pe.WriteBuffer(field, bytes.data(), size)) return false;
        // The cache keeps only the characters actually written, so the cell shows the truncated
        // text.
        m_version = typed.text.left(kept);
        return true;
    };
    return CommitCell(m_pe, MetaDataRootDesc[m_versionRow].name, versionCell(), text, write, *this,
                      m_versionRow);
}

// The static_cast assumes that model() is the VersionRootGridModel built in the initializer. The
// pointer is kept so that setField can reach commitVersion.
MDHeaderPage::MDHeaderPage(PeFile& pe, QObject* parent)
    : FieldPage(std::make_unique<VersionRootGridModel>(pe, GetMetaDataRoot(pe)), {185}, parent) {
    m_root = static_cast<VersionRootGridModel*>(model());
}

// "VersionString" bypasses FieldPage::setField and goes straight to commitVersion. On refusal, the
// reason is built from the version cell; all other names go to the base page.
bool MDHeaderPage::setField(const QString& field, const QString& text, QString* why) {
    if (field == QLatin1String("VersionString")) {
        if (m_root->commitVersion(text)) return true;
        if (why) *why = CellEditRefusal(field, m_root->versionCell(), text);
        return false;
    }
    return FieldPage::setField(field, text, why);
}

// --- stream headers ---

namespace {
// The column titles are the stream header's field names with no columns added. The three constants
// index StreamHeaderDesc: values[] holds columns 0 and 1, and column 2 is the name.
constexpr auto kStreamTitles = TitlesAround<tables::StreamHeader>(std::array<const char*, 0>{});
constexpr int kOffsetColumn = 0, kSizeColumn = 1, kNameColumn = 2;
} // namespace

StreamsGridModel::StreamsGridModel(PeFile& pe, QObject* parent)
    : CellGridModel(pe, kStreamTitles.names, parent), m_pe(pe) {
    fill();
}

// Everything is rebuilt inside one model reset. m_rows is the count capped by the image, while
// m_streams may stop earlier, either when a name cannot be read or when the next header is
// kNowhere. For example, a count of 5 with an unreadable third name shows 5 stream rows, and the
// last 3 of them are blank (itemCell).
void StreamsGridModel::fill() {
    beginResetModel();
    m_streams.clear();
    m_rows = 0;
    m_current = -1;
    for (QString& s : m_offsets)
        s.clear();
    auto count = GetNumberOfStreams(m_pe);
    Pos header = GetStreamHeaders(m_pe);
    if (count) {
        // Every header takes at least 12 bytes: no more rows than the image
        // can hold, whatever the count says.
        const uint64_t room = header < m_pe.GetSize() ? (m_pe.GetSize() - header) / 12 : 0;
        m_rows = int(std::min<uint64_t>(*count, room));
        std::string name;
        for (int k = 0; k < m_rows && header != kNowhere; ++k, header = GetNextStreamHeader(m_pe, header)) {
            if (!ReadStreamName(m_pe, header, name)) break; // so are all later names
            StreamRow row;
            row.header = header;
            uint64_t offset = 0, size = 0;
            row.read = ReadValue(m_pe, header, StreamHeaderDesc, "Offset", offset) &&
                       ReadValue(m_pe, header, StreamHeaderDesc, "Size", size);
            // When either value fails to read, `read` stays false and the name stays empty, so
            // itemCell shows the row blank and rowOfStream never matches it.
            if (row.read) {
                row.values[kOffsetColumn] = uint32_t(offset);
                row.values[kSizeColumn] = uint32_t(size);
                row.name = QString::fromLatin1(name.data(), int(name.size()));
            }
            m_streams.push_back(row);
        }
    }
    endResetModel();
}

QString StreamsGridModel::typeText(int column) const {
    return TypeNameText(m_pe, StreamHeaderDesc[column].type);
}

// `k` is the stream index (model row minus kFirstStreamRow); the name is greyed, and Offset and
// Size are shown as 4-byte values.
GridCell StreamsGridModel::itemCell(int k, int column) const {
    if (k >= int(m_streams.size()) || !m_streams[size_t(k)].read) return GridCell::Text(QString());
    const StreamRow& s = m_streams[size_t(k)];
    if (column == kNameColumn) return s.name.isEmpty() ? GridCell::Text(QString()) : GridCell::Grey(s.name);
    return GridCell::Value(s.values[column], 4);
}

// Writes through the descriptor by the column's field name; the cached value changes only after
// the write succeeded, and asStored is left untouched.
bool StreamsGridModel::writeCell(int k, int column, const CellValue& value, std::optional<QString>&) {
    StreamRow& s = m_streams[size_t(k)];
    if (!WriteValue(m_pe, s.header, StreamHeaderDesc, FieldName::FromRuntime(StreamHeaderDesc[column].name),
                    value.number))
        return false;
    s.values[column] = uint32_t(value.number);
    return true;
}

// Three cases per column: -1 clears the offsets, a fixed row (k < 0) keeps the last stream's
// offsets, and a row beyond the readable headers clears them. Otherwise each column gets the file
// position of that header field. Only the offsets row is reported as changed.
void StreamsGridModel::setCurrentRow(int row) {
    m_current = row;
    const int k = row - kFirstStreamRow;
    for (int c = 0; c < 3; ++c) {
        // Only the headers that could be read have a known position.
        if (row >= 0 && k < 0) continue; // a fixed row: the offsets stay
        if (row < 0 || k >= int(m_streams.size())) {
            m_offsets[c].clear();
            continue;
        }
        const Pos h = m_streams[k].header;
        m_offsets[c] = FormatValue(h + GetFieldOffset(m_pe, h, StreamHeaderDesc, c), 4);
    }
    emit dataChanged(index(kOffsetsRow, 0), index(kOffsetsRow, 2));
}

// The first stream with a given name wins; an unread row has an empty name and is never matched.
int StreamsGridModel::rowOfStream(const QString& name) const {
    for (int k = 0; k < int(m_streams.size()); ++k)
        if (!m_streams[k].name.isEmpty() && m_streams[k].name == name) return kFirstStreamRow + k;
    return -1;
}

MDStreamsPage::MDStreamsPage(PeFile& pe, QObject* parent) : Page(parent), m_model(pe) {}

// Rows with no name, and rows that are not the first of their name, are skipped. Each
// "NAME.Offset" and "NAME.Size" key is therefore listed once and resolves in setField to the row
// it was read from.
void MDStreamsPage::listFields(const FieldVisitor& visit) {
    for (int row = StreamsGridModel::kFirstStreamRow; row < m_model.rowCount(); ++row) {
        const QString name = m_model.cellText(row, 2);
        if (name.isEmpty() || m_model.rowOfStream(name) != row) continue;
        for (int column : {0, 1}) {
            const QString key = name + QLatin1Char('.') + QLatin1String(column == 0 ? "Offset" : "Size");
            visit({key, key, m_model.cellText(row, column)});
        }
    }
}

// The split is at the last dot, so "#Strings.Size" gives stream "#Strings" and column 1, and a
// name that contains dots still resolves. `dot > 0` refuses an empty stream name, and a missing
// dot leaves a member that matches neither column.
bool MDStreamsPage::setField(const QString& field, const QString& text, QString* why) {
    const int dot = field.lastIndexOf(QLatin1Char('.'));
    const QString member = field.mid(dot + 1);
    const int column = member == QLatin1String("Offset") ? 0 : member == QLatin1String("Size") ? 1 : -1;
    const int row = dot > 0 ? m_model.rowOfStream(field.left(dot)) : -1;
    if (column < 0 || row < 0) {
        if (why)
            *why = QStringLiteral("expected STREAM.Offset or STREAM.Size of a listed stream, got \"%1\"")
                       .arg(field);
        return false;
    }
    // The refusal text comes from the model, which knows why the cell rejected the text.
    if (!m_model.commitText(row, column, text)) {
        if (why) *why = m_model.refusal(field, row, column, text);
        return false;
    }
    return true;
}

std::unique_ptr<Page> MakeNetDirectoryPage(const PageSource& source) {
    return CreateNetDirectoryPage(source.pe);
}

std::unique_ptr<Page> MakeMDHeaderPage(const PageSource& source) {
    return std::make_unique<MDHeaderPage>(source.pe);
}

std::unique_ptr<Page> MakeMDStreamsPage(const PageSource& source) {
    return std::make_unique<MDStreamsPage>(source.pe);
}

std::unique_ptr<Page> MakeMDTablesHeaderPage(const PageSource& source) {
    return CreateMDTablesHeaderPage(source.pe);
}

// source.item is taken as the stream's name; if GetStreamRange cannot place that stream, no page
// is made.
std::unique_ptr<Page> MakeStreamHexEditorPage(const PageSource& source) {
    Pos start = 0;
    uint32_t size = 0;
    if (!GetStreamRange(source.pe, source.item.toStdString(), start, size)) return nullptr;
    return std::make_unique<HexEditorPage>(source.pe, start, size);
}

} // namespace vorlith
