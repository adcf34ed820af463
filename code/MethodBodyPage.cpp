/*
 * Lists the Method table and decodes the body of one selected method for the "Method Bodies" page.
 * MethodListModel reads every cell from MetadataNames on demand. It holds a reference to the
 * page's unique_ptr, so it sees the new object when the page replaces its names.
 * IlInstructionModel holds raw pointers to the page's decoded body and names; the page detaches it
 * with show(nullptr, nullptr) before either one changes. selectMethod decodes a body, refills the
 * header, clause and instruction tables, and then emits methodShown. Row commands move the hex
 * editor, which covers the whole image, to an instruction's bytes.
 */
#include "code/MethodBodyPage.h"

#include "engine/Headers.h"
#include "engine/Metadata.h"
#include "kit/Format.h"
#include "kit/ValueEntry.h"

namespace vorlith {

namespace {
// Titles indexed by the Column enum. The static_assert breaks the build if a column is added
// without a title.
const char* const kMethodTitles[] = {"Token", "Method", "RVA", "Offset"};
static_assert(std::size(kMethodTitles) == MethodListModel::ColumnCount);
} // namespace

// --- method list ---------------------------------------------------------------------

MethodListModel::MethodListModel(const PeFile& pe, const std::unique_ptr<MetadataNames>& names,
                                 QObject* parent)
    : QAbstractTableModel(parent), m_pe(pe), m_names(names) {}

// No data is cached here, so an empty reset is enough. It makes views ask again for the row count
// and the cells after the page has replaced or re-read its names.
void MethodListModel::refresh() {
    beginResetModel();
    endResetModel();
}

// The count is read through the page's unique_ptr, so it always comes from the current names
// object.
int MethodListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_names->methodCount());
}

int MethodListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Grid rows count from 0 and Method rows from 1, so row 4 describes Method row 5, whose token is
// kTokenMethodDef | 5. An RVA of 0 marks a method without a body, which has no file offset; any
// other RVA is mapped to a file position.
QString MethodListModel::dumpText(int row, int column) const {
    const uint32_t r = uint32_t(row) + 1;
    switch (column) {
    case ColToken:
        return Hex8(kTokenMethodDef | r);
    case ColMethod:
        return QString::fromStdString(m_names->methodFullName(r));
    case ColRva:
        return Hex8(m_names->methodRva(r));
    case ColOffset: {
        const uint32_t rva = m_names->methodRva(r);
        return rva ? PositionText(RvaToPos(m_pe, rva)) : NotAvailableText();
    }
    default:
        return QString();
    }
}

// Only the display role carries data; every other role gets an empty QVariant.
QVariant MethodListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    return dumpText(index.row(), index.column());
}

// Only horizontal headers inside the column range get a title; everything else goes to the base
// class.
QVariant MethodListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString::fromLatin1(kMethodTitles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// --- instructions ----------------------------------------------------------------------

IlInstructionModel::IlInstructionModel(const PeFile& pe, QObject* parent)
    : QAbstractTableModel(parent), m_pe(pe) {}

// The pointers are swapped inside a model reset, so views never read cells while the pointers
// change. The model does not own either object, and both must stay alive until show is called
// again.
void IlInstructionModel::show(const MethodBody* body, const MetadataNames* names) {
    beginResetModel();
    m_body = body;
    m_names = names;
    endResetModel();
}

// With no body attached the grid is empty.
int IlInstructionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_body ? 0 : int(m_body->instructions.size());
}

int IlInstructionModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : IlColumnCount;
}

// The null checks matter while the model is detached during selectMethod and imageChanged.
QString IlInstructionModel::dumpText(int row, int column) const {
    if (!m_body || !m_names || row < 0) return QString();
    return IlCellText(m_pe, *m_body, *m_names, size_t(row), column);
}

QVariant IlInstructionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    return dumpText(index.row(), index.column());
}

QVariant IlInstructionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return IlColumnTitles().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// --- page --------------------------------------------------------------------------------

MethodBodyPage::MethodBodyPage(PeFile& pe, QObject* parent)
    : Page(parent), m_pe(pe), m_names(std::make_unique<MetadataNames>(pe)), m_methods(pe, m_names, this),
      m_header(MethodHeaderTitles(), {}, this), m_instructions(pe, this), m_clauses(ClauseTitles(), {}, this),
      m_hex(pe, 0, pe.GetSize(), this) {
    // The first method that has a body is shown at the start.
    for (uint32_t r = 1; r <= m_names->methodCount(); ++r)
        if (m_names->methodRva(r) != 0) {
            // If no method has a nonzero RVA, nothing is selected: m_selected stays 0 and the
            // instruction grid stays empty.
            selectMethod(r);
            break;
        }
}

// Valid rows are 1 to methodCount(); 0 and anything past the end are refused without changing the
// selection. The instruction model is detached before m_body is overwritten, because it points at
// m_body.
bool MethodBodyPage::selectMethod(uint32_t row) {
    if (row == 0 || row > m_names->methodCount()) return false;
    m_selected = row;
    m_instructions.show(nullptr, nullptr);
    const uint32_t rva = m_names->methodRva(row);
    // A method without a body is never read. It gets an empty body carrying this reason, which
    // errorText passes on to the page.
    if (rva == 0) {
        m_body = MethodBody();
        m_body.error = "the method has no body (its RVA is 0)";
    } else {
        m_body = ReadMethodBody(m_pe, rva);
    }
    // The header and the clauses are rebuilt from the new body before the instruction model is
    // attached again, so all three tables describe the same method by the time methodShown is
    // emitted.
    m_header.setRows(MethodHeaderRows(m_body, *m_names));
    m_clauses.setRows(ClauseRows(m_body, *m_names));
    m_instructions.show(&m_body, m_names.get());
    emit methodShown();
    return true;
}

// Text without "::" is read as a hex token, with an optional 0x prefix in either case, for example
// "0x06000003" gives digits "06000003" and Method row 3. Text that is not hex, or that has more
// than 8 digits, becomes token 0 and is then judged by the same kind check. Text with "::" is
// looked up by full name.
bool MethodBodyPage::selectMethodText(const QString& text, QString* why) {
    const QString t = text.trimmed();
    QString digits = t;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
    if (!t.contains(QLatin1String("::"))) {
        const uint64_t token = IsHexText(digits) && digits.size() <= 8 ? ParseHex64(digits) : 0;
        if (TokenKind(uint32_t(token)) != kTokenMethodDef) {
            if (why)
                *why = QStringLiteral("\"%1\" is neither a MethodDef token (06xxxxxx) nor Type::Name").arg(t);
            return false;
        }
        // A token of the right kind can still name row 0 or a row past the end of the table;
        // selectMethod refuses both, and the message below reports the row.
        if (selectMethod(TokenRow(uint32_t(token)))) return true;
        if (why) *why = QStringLiteral("The Method table has no row %1").arg(TokenRow(uint32_t(token)));
        return false;
    }
    const uint32_t row = m_names->findMethod(t.toStdString());
    // findMethod returns 0 when no method has that name, and that case falls through to the error
    // below.
    if (row && selectMethod(row)) return true;
    if (why) *why = QStringLiteral("No method is named %1").arg(t);
    return false;
}

// Notes are added only while a method is selected: its token and full name, then the decoding
// error if there is one.
QStringList MethodBodyPage::dumpNotes() {
    QStringList notes;
    if (m_selected) {
        notes << QStringLiteral("Method %1 %2")
                     .arg(Hex8(kTokenMethodDef | m_selected),
                          QString::fromStdString(m_names->methodFullName(m_selected)));
        const QString error = errorText();
        if (!error.isEmpty()) notes << error;
    }
    return notes;
}

// The instruction's file position is the body's code start plus the instruction offset. The
// selection is inclusive: code at 0x250 with offset 4 and size 5 selects 0x254 to 0x258.
// viewChanged is emitted so the hex view redraws at the new place.
bool MethodBodyPage::showInHexEditor(int k) {
    if (k < 0 || size_t(k) >= m_body.instructions.size()) return false;
    const IlInstruction& ins = m_body.instructions[size_t(k)];
    const Pos at = m_body.code + ins.offset;
    if (!m_hex.goToOffset(at)) return false;
    m_hex.view().selectRange(at, at + ins.size - 1);
    emit m_hex.viewChanged();
    return true;
}

// Both commands capture k and check it against the body current when they run. A menu left open
// after another method is selected therefore disables, rather than misuses, an index that the new
// body does not have.
QList<PageCommand> MethodBodyPage::rowCommands(int k) {
    PageCommand show;
    show.caption = ShowInHexEditorCaption();
    show.enabled = [this, k] { return k >= 0 && size_t(k) < m_body.instructions.size(); };
    show.action = [this, k](const QString&, QString*) { return showInHexEditor(k); };
    PageCommand edit;
    edit.caption = EditBytesCaption();
    edit.enabled = show.enabled;
    // The hex editor is moved first, and editBytesRequested is emitted only if that worked, so the
    // widget never focuses bytes that were not selected.
    edit.action = [this, k](const QString&, QString*) {
        if (!showInHexEditor(k)) return false;
        emit editBytesRequested();
        return true;
    };
    return {show, edit};
}

// The instruction model is detached first because it points at the names object that is about to
// be destroyed. The list is then reset to the new names. The selected row is clamped to the new
// table size: with 12 selected and 10 methods left, row 10 is shown.
void MethodBodyPage::imageChanged() {
    m_instructions.show(nullptr, nullptr);
    m_names = std::make_unique<MetadataNames>(m_pe);
    m_methods.refresh();
    if (m_selected) selectMethod(std::min(m_selected, m_names->methodCount()));
}

// The registry's source provides the image that the page reads and edits.
std::unique_ptr<Page> MakeMethodBodyPage(const PageSource& source) {
    return std::make_unique<MethodBodyPage>(source.pe);
}

} // namespace vorlith
