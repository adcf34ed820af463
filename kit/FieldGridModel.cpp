/*
 * Presents one structure of a PeFile as a table model, one row per descriptor field. The text and
 * mark of each cell are computed in fill and kept in m_rows. Each setter replaces one part of the
 * setup and calls fill again, which resets the model. Edits arrive through commitText (typed hex)
 * or applyDialogValue (a dialog's choice). Both check refillIfLayoutChanged before writing, write
 * the bytes, update only that row and check again. rowOfField, SetFieldInGrid and listFields serve
 * access by key or label.
 */
#include "kit/FieldGridModel.h"

#include "engine/Fields.h"
#include "engine/Journal.h"
#include "kit/CellCommit.h"

#include <algorithm>

namespace vorlith {

namespace {
// Header titles in column order; the last one is shown only when the Meaning column exists.
const char* const kTitles[] = {"Member", "Offset", "Size", "Value", "Meaning"};
}

FieldGridModel::FieldGridModel(PeFile& pe, std::function<StructDesc()> descriptor, Pos position,
                               bool withMeaning, std::vector<DialogRow> dialogRows, QObject* parent)
    : QAbstractTableModel(parent), m_pe(pe), m_descriptor(std::move(descriptor)), m_pos(position),
      m_meaning(withMeaning), m_dialogRows(std::move(dialogRows)) {
    fill();
}

void FieldGridModel::setStructure(std::function<StructDesc()> descriptor, Pos position) {
    m_descriptor = std::move(descriptor);
    m_pos = position;
    fill();
}

void FieldGridModel::setFieldLimit(std::function<int()> limit) {
    m_limit = std::move(limit);
    fill();
}

void FieldGridModel::setDescribe(Describe describe) {
    m_describe = std::move(describe);
    fill();
}

void FieldGridModel::setShowLongFields(bool show) {
    m_longFields = show;
    fill();
}

namespace {

// String types are read as text, both when deciding whether a field is long and in LongFieldText.
bool IsStringType(int type) {
    return type == FT_SZANSI || type == FT_SZALIGNEDANSI || type == FT_SZUTF8;
}

// A field wider than a value (a byte array, a string) is shown read-only:
// its bytes in hex, or its text; nullopt when it cannot be read.
std::optional<QString> LongFieldText(const PeFile& pe, Pos q, int type, uint32_t size) {
    if (IsStringType(type)) {
        std::string s;
        // ReadString is given a limit of 260; a failed read makes the cell show not-available.
        if (!pe.ReadString(q, s, 260)) return std::nullopt;
        return QString::fromLatin1(s.data(), qsizetype(s.size()));
    }
    // Zero-size fields and fields over 4096 bytes are not read. Example: the bytes 0x01 0xAB 0x00
    // show as "01 AB 00".
    if (size == 0 || size > 4096) return std::nullopt;
    QByteArray bytes(int(size), '\0');
    if (!pe.ReadBuffer(q, bytes.data(), size)) return std::nullopt;
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

void FieldGridModel::fill() {
    beginResetModel();
    // The descriptor is asked anew here, and m_desc is what refillIfLayoutChanged later compares
    // against.
    m_desc = m_descriptor();
    m_rows.clear();
    int count = GetFieldCount(m_desc);
    // The limit is clamped to 0..count: a limit of 3 with 10 fields keeps rows 0-2, and a negative
    // limit keeps none.
    if (m_limit) count = std::max(0, std::min(count, m_limit()));
    m_rows.resize(count);
    for (int i = 0; i < count; ++i) {
        Row& row = m_rows[i];
        row.cells[ColMember] = QString::fromLatin1(m_desc[i].name);
        row.cells[ColOffset] = PositionText(m_pos + GetFieldOffset(m_pe, m_pos, m_desc, i));
        row.cells[ColSize] = TypeNameText(m_pe, m_desc[i].type);
        uint64_t v = 0;
        uint32_t size = 0;
        const Pos q = m_pos + GetFieldOffset(m_pe, m_pos, m_desc, i);
        // A field counts as long only when long fields are enabled and it is a string type or
        // wider than the 8 bytes `v` can hold.
        const bool longField =
            m_longFields && (IsStringType(m_desc[i].type) || GetFieldSize(m_pe, q, m_desc[i].type) > 8);
        // Only rows whose value reads here become readable, and so editable or able to become
        // dialog rows.
        if (!longField && ReadValueAt(m_pe, m_pos, m_desc, i, v, &size)) {
            row.cells[ColValue] = FormatValue(v, int(size));
            row.readable = true;
            row.size = int(size);
            if (m_meaning && m_describe) row.cells[ColMeaning] = m_describe(i, v);
            // A stamp needs both a 4-byte value and a stamp name. When the describer already gave
            // a Meaning, the date does not replace it.
            row.stamp = size == 4 && IsStampField(m_desc[i].name);
            if (row.stamp && m_meaning && row.cells[ColMeaning].isEmpty())
                row.cells[ColMeaning] = StampDateText(quint32(v));
        } else if (std::optional<QString> text =
                       longField
                           ? LongFieldText(m_pe, q, m_desc[i].type, GetFieldSize(m_pe, q, m_desc[i].type))
                           : std::nullopt) {
            row.cells[ColValue] = *text;
            row.marks[ColValue] = CellMark::Grey;
            // A long field has no number, so the describer is given 0.
            if (m_meaning && m_describe) row.cells[ColMeaning] = m_describe(i, 0);
        } else {
            row.cells[ColValue] = NotAvailableText();
            row.marks[ColValue] = CellMark::Grey;
        }
        // Meaning is marked grey unless markDialogRows later turns it cyan.
        if (m_meaning) row.marks[ColMeaning] = CellMark::Grey;
    }
    // Dialog marks depend on the readable flags set above, so they are applied after the loop and
    // before the reset ends.
    markDialogRows();
    endResetModel();
}

void FieldGridModel::markDialogRows() {
    for (int d = 0; d < int(m_dialogRows.size()); ++d) {
        const DialogRow& plan = m_dialogRows[d];
        int i = GetFieldIndex(m_desc, plan.field);
        // A plan whose field is missing from this descriptor, or is unreadable, is skipped; its
        // row stays editable by typing.
        if (i < 0 || !m_rows[i].readable) continue;
        Row& row = m_rows[i];
        row.dialog = d;
        row.marks[ColValue] = row.marks[ColMeaning] = CellMark::Cyan;
        if (plan.kind == DialogRow::Flags) {
            row.cells[ColMeaning] = QStringLiteral("Click here");
        } else {
            // The Value text is parsed back as hex to look up the option's name; a value without a
            // name shows unknownText.
            QString name = FindValueName(plan.list, row.cells[ColValue].toULongLong(nullptr, 16));
            row.cells[ColMeaning] = name.isNull() ? QString::fromLatin1(plan.unknownText) : name;
        }
    }
}

QString FieldGridModel::dumpText(int row, int column) const {
    const DialogRow* plan = column == ColMeaning ? dialogRowAt(row) : nullptr;
    if (!plan || plan->kind != DialogRow::Flags) return cellText(row, column);
    const quint64 value = m_rows[row].cells[ColValue].toULongLong(nullptr, 16);
    QStringList set;
    for (const ValueDesc* d = plan->list; d && d->text; ++d)
        if (d->value && (value & d->value) == d->value) set << QString::fromLatin1(d->text);
    return set.join(QStringLiteral("; "));
}

int FieldGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FieldGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : (m_meaning ? 5 : 4);
}

QString FieldGridModel::cellText(int row, int column) const {
    // An out-of-range row or column gives an empty string instead of failing.
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= columnCount()) return QString();
    return m_rows[row].cells[column];
}

CellMark FieldGridModel::cellMark(int row, int column) const {
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= columnCount()) return CellMark::None;
    return m_rows[row].marks[column];
}

QVariant FieldGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellText(index.row(), index.column());
    case CellMarkRole:
        return int(cellMark(index.row(), index.column()));
    case Qt::ToolTipRole:
        // A grid without a Meaning column tells a stamp's date on the value.
        if (!m_meaning && index.column() == ColValue && index.row() < int(m_rows.size()) &&
            m_rows[index.row()].stamp) {
            const QString date = StampDateText(m_rows[index.row()].cells[ColValue].toUInt(nullptr, 16));
            if (!date.isEmpty()) return date;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant FieldGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return QString::fromLatin1(kTitles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags FieldGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (cell(index.row(), index.column()).editable) f |= Qt::ItemIsEditable;
    return f;
}

bool FieldGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only Value cells take edits; other columns are refused before any write.
    if (!index.isValid() || role != Qt::EditRole || index.column() != ColValue) return false;
    return commitText(index.row(), value.toString());
}

GridCell FieldGridModel::cell(int row, int column) const {
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= columnCount()) return {};
    const Row& r = m_rows[row];
    const bool editable = column == ColValue && r.readable;
    return {r.cells[column], r.marks[column], editable, {CellInput::Value, editable ? r.size : 0}};
}

bool FieldGridModel::commitText(int row, const QString& typed) {
    // An edit aimed at the old layout is refused, because the refill has already replaced the
    // rows.
    if (refillIfLayoutChanged()) return false;
    const GridCell current = cell(row, ColValue);
    const auto write = [&](const CellValue& value) {
        uint8_t bytes[8];
        // The number is split low byte first into all 8 bytes: 0x1234 gives 34 12 00 00 00 00 00
        // 00.
        for (int b = 0; b < 8; ++b)
            bytes[b] = uint8_t(value.number >> (8 * b));
        if (!WriteField(m_pe, m_pos, bytes, m_desc, row)) return false;
        // Only this row's texts change; the other rows keep the text from the last fill.
        m_rows[row].cells[ColValue] = FormatValue(value.number, m_rows[row].size);
        if (m_rows[row].stamp && m_meaning)
            m_rows[row].cells[ColMeaning] = StampDateText(quint32(value.number));
        return true;
    };
    const char* name = current.editable ? m_desc[row].name : "";
    if (!CommitCell(m_pe, name, current, typed, write, *this, row)) return false;
    // The write itself may have changed the layout, so the layout is checked once more.
    refillIfLayoutChanged();
    return true;
}

const DialogRow* FieldGridModel::dialogRowAt(int row) const {
    if (row < 0 || row >= int(m_rows.size()) || m_rows[row].dialog < 0) return nullptr;
    return &m_dialogRows[m_rows[row].dialog];
}

std::optional<quint64> FieldGridModel::dialogValue(int row) const {
    const DialogRow* plan = dialogRowAt(row);
    uint64_t v = 0;
    if (!plan || !ReadValue(m_pe, m_pos, m_desc, plan->field, v)) return std::nullopt;
    return v;
}

bool FieldGridModel::applyDialogValue(int row, quint64 value) {
    if (refillIfLayoutChanged()) return false;
    const DialogRow* plan = dialogRowAt(row);
    if (!plan) return false;
    const int i = GetFieldIndex(m_desc, plan->field);
    const uint32_t low = uint32_t(value);
    // Only the low 32 bits are written, low byte first, and the upper four bytes are zero:
    // 0x100000002 writes 02 00 00 00.
    uint8_t bytes[8] = {uint8_t(low), uint8_t(low >> 8), uint8_t(low >> 16), uint8_t(low >> 24)};
    if (i < 0) return false;
    // The EditStep is named after the field and stays in scope across the write and the row
    // update.
    const EditStep step(m_pe, m_desc[i].name);
    if (!WriteFieldByName(m_pe, m_pos, bytes, m_desc, plan->field)) return false;
    Row& r = m_rows[row];
    const Pos q = m_pos + GetFieldOffset(m_pe, m_pos, m_desc, i);
    // Value shows the low 32 bits, formatted to the field's size.
    r.cells[ColValue] = FormatValue(low, int(GetFieldSize(m_pe, q, m_desc[i].type)));
    if (plan->kind == DialogRow::Option) {
        QString name = FindValueName(plan->list, low);
        // A flag row's Meaning stays as it is. An option row keeps its old name when the new value
        // has no name.
        if (!name.isNull()) r.cells[ColMeaning] = name;
    }
    // The whole row, Value and Meaning included, is announced as changed.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    refillIfLayoutChanged();
    return true;
}

QString FieldGridModel::fieldKey(int row) const {
    if (row < 0 || row >= int(m_rows.size())) return QString();
    return QString::fromLatin1(FieldKey(m_desc[row]));
}

int FieldGridModel::rowOfField(const QString& field, QString* why) const {
    // Keys are matched first, so a key wins even when another row's label is the same text.
    for (int r = 0; r < int(m_rows.size()); ++r)
        if (fieldKey(r) == field) return r;
    // Labels were the names before there were keys; where one names a single
    // field, scripts written with it go on working.
    int found = -1;
    QStringList keys;
    for (int r = 0; r < int(m_rows.size()); ++r)
        if (m_rows[r].cells[ColMember] == field) {
            found = r;
            keys << fieldKey(r);
        }
    // Example: two rows with the same label give -1 and a reason that lists both keys.
    if (keys.size() > 1) {
        if (why)
            *why = QStringLiteral("\"%1\" labels %2 fields; name one by its key: %3")
                       .arg(field)
                       .arg(keys.size())
                       .arg(keys.join(QStringLiteral(", ")));
        return -1;
    }
    // One label match gives its row; no match gives -1 with a reason.
    if (found < 0 && why) *why = QStringLiteral("no field named \"%1\"").arg(field);
    return found;
}

bool FieldGridModel::namesField(const QString& field) const {
    for (int r = 0; r < int(m_rows.size()); ++r)
        if (fieldKey(r) == field || m_rows[r].cells[ColMember] == field) return true;
    return false;
}

void FieldGridModel::listFields(const FieldVisitor& visit, const QString& keyPrefix,
                                const QString& labelPrefix) const {
    for (int r = 0; r < int(m_rows.size()); ++r)
        visit({keyPrefix + fieldKey(r), labelPrefix + m_rows[r].cells[ColMember], dumpText(r, ColValue)});
}

bool SetFieldInGrid(FieldGridModel& model, const QString& field, const QString& text, QString* why) {
    const int r = model.rowOfField(field, why);
    if (r < 0) return false;
    // On refusal, the reason is built from the cell as it stands after the attempt.
    if (model.commitText(r, text)) return true;
    if (why) *why = CellEditRefusal(field, model.cell(r, ColValue), text);
    return false;
}

bool FieldGridModel::refillIfLayoutChanged() {
    // Any difference from the layout of the last fill triggers a refill and reports true.
    if (m_descriptor() == m_desc) return false;
    fill();
    return true;
}

} // namespace vorlith
