/*
 * Presents native code from a chosen start as a lazily filled table, together with the page around
 * it. DisassemblyModel keeps its decoded instructions in order. start() resets the model and
 * decodes one chunk. Each fetchUpTo or fetchMore then continues from the byte after the last row,
 * until the decoder returns fewer rows than asked, which marks the end. DisassemblyPage owns the
 * model, a table of code starts and a hex editor page. startAt moves the listing and pushes the
 * previous start onto a history that back() pops, while viewState and restoreViewState carry
 * start, rows, address form and history.
 */
#include "code/DisassemblyPage.h"

#include "code/CodeText.h"
#include "engine/CodeRange.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "kit/Format.h"
#include "kit/ValueEntry.h"

#include <cstring>

namespace vorlith {

namespace {

// The titles follow the Column order, and the static_assert keeps their count equal to
// ColumnCount.
const char* const kColumnTitles[] = {"RVA", "Offset", "Bytes", "Mnemonic", "Operands", "Target"};
static_assert(std::size(kColumnTitles) == DisassemblyModel::ColumnCount);

uint64_t ImageBase(const PeFile& pe) {
    uint64_t base = 0;
    // The field is read by name through the optional header's description into a 64-bit value.
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "ImageBase", base);
    return base;
}

uint32_t ImageSize(const PeFile& pe) {
    uint64_t size = 0;
    // SizeOfImage bounds which targets targetRva accepts.
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "SizeOfImage", size);
    return uint32_t(size);
}

// The most rows a view may pull in by scrolling: far beyond any screen, and
// a bound on what one listing holds.
constexpr int kMaxRows = 1 << 22;

} // namespace

// --- listing ---------------------------------------------------------------------

DisassemblyModel::DisassemblyModel(PeFile& pe, QObject* parent) : QAbstractTableModel(parent), m_pe(pe) {
    // The decoder is built once per model; reread keeps it and rebuilds only the names, base and
    // size.
    m_dis = std::make_unique<Disassembler>(pe);
    m_names = std::make_unique<AddressNames>(pe);
    m_base = ImageBase(pe);
    m_imageSize = ImageSize(pe);
}

void DisassemblyModel::start(uint32_t rva) {
    // The reset brackets clearing the rows. m_end starts true, so nothing is fetched until this
    // first call sets it false.
    beginResetModel();
    m_start = rva;
    m_rows.clear();
    m_end = false;
    endResetModel();
    fetchUpTo(kChunk);
}

void DisassemblyModel::fetchUpTo(int rows) {
    // The request is capped at kMaxRows (4,194,304), so a saved or scrolled count cannot grow the
    // listing past it.
    rows = std::min(rows, kMaxRows);
    if (m_end || int(m_rows.size()) >= rows) return;
    // The next instruction starts at the byte after the last row: a row at 0x1000 of size 5
    // continues at 0x1005.
    const uint32_t next = m_rows.empty() ? m_start : m_rows.back().rva + m_rows.back().size;
    std::vector<NativeInstruction> more = m_dis->decode(m_pe, next, uint32_t(rows - int(m_rows.size())));
    // A short decode marks the end. For example, with 256 rows shown and 512 asked for, a return
    // of 100 rows leaves 356 rows, and canFetchMore turns false.
    if (int(more.size()) < rows - int(m_rows.size())) m_end = true;
    if (more.empty()) return;
    // The insertion signals bracket the append so that attached views learn of the new rows.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + more.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    endInsertRows();
}

void DisassemblyModel::reread() {
    // The count is taken before start() clears the rows. With 700 rows shown, the listing gets one
    // chunk of 256 and then fetches up to 700 again.
    const int shown = int(m_rows.size());
    m_names = std::make_unique<AddressNames>(m_pe);
    m_base = ImageBase(m_pe);
    m_imageSize = ImageSize(m_pe);
    start(m_start);
    fetchUpTo(shown);
}

bool DisassemblyModel::matchesImage() const {
    // Every row is compared, and a row whose offset is no longer in the buffer counts as changed.
    for (const NativeInstruction& ins : m_rows)
        if (!m_pe.IsInBuffer(ins.offset, ins.size) ||
            std::memcmp(m_pe.GetBuffer() + ins.offset, ins.bytes, ins.size) != 0)
            return false;
    return true;
}

void DisassemblyModel::setShowVa(bool va) {
    if (va == m_showVa) return;
    m_showVa = va;
    // Addresses appear in both the Address and Target columns, so all cells are announced changed.
    emit headerDataChanged(Qt::Horizontal, ColAddress, ColAddress);
    if (!m_rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

const NativeInstruction* DisassemblyModel::instruction(int row) const {
    // Returns null outside the rows; targetRva, dumpText and the page's commands rely on this.
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
}

std::optional<uint32_t> DisassemblyModel::targetRva(int row) const {
    const NativeInstruction* ins = instruction(row);
    // The target must lie in [base, base + size). With base 0x140000000 and size 0x5000,
    // 0x140001234 gives 0x1234, while 0x140005000 or anything below the base gives none. The first
    // test guards the subtraction.
    if (!ins || !ins->hasTarget || ins->target < m_base || ins->target - m_base >= m_imageSize)
        return std::nullopt;
    return uint32_t(ins->target - m_base);
}

QString DisassemblyModel::addressText(uint64_t va) const {
    // RVA form subtracts the base: 0x140001000 shows as 0x1000.
    if (!m_showVa) return Hex8(va - m_base);
    // VA form is 8 bytes wide for 64-bit architectures and Hex8 otherwise.
    return m_dis->arch() == CodeArch::X64 || m_dis->arch() == CodeArch::Arm64 ? FormatValue(va, 8) : Hex8(va);
}

int DisassemblyModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DisassemblyModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString DisassemblyModel::dumpText(int row, int column) const {
    const NativeInstruction* ins = instruction(row);
    if (!ins) return QString();
    switch (column) {
    case ColAddress:
        return addressText(ins->va);
    case ColOffset:
        return PositionText(ins->offset);
    case ColBytes:
        return BytesText(ins->bytes, ins->size);
    case ColMnemonic:
        return QString::fromStdString(ins->mnemonic);
    case ColOperands: {
        // Data rows list their bytes instead of operands.
        if (ins->data) return DataBytesText(*ins);
        QString operands = QString::fromStdString(ins->operands);
        // The address in the operand gives way to its name where the image has one.
        const std::optional<uint32_t> rva = targetRva(row);
        // Every occurrence of the target text in the operands is replaced by the name, with
        // brackets kept. A target text "[0x140002000]" becomes "[KERNEL32.dll!GetTickCount]".
        if (rva && !ins->targetText.empty()) {
            const QString name = AddressNameText(m_names->nameOf(*rva));
            if (!name.isEmpty()) {
                const QString text = QString::fromStdString(ins->targetText);
                const bool bracketed = text.startsWith(QLatin1Char('['));
                operands.replace(text, bracketed ? QLatin1Char('[') + name + QLatin1Char(']') : name);
            }
        }
        return operands;
    }
    case ColTarget: {
        if (!ins->hasTarget) return QString();
        const std::optional<uint32_t> rva = targetRva(row);
        // A target outside the image shows only its address.
        if (!rva) return addressText(ins->target);
        // The name goes here when the operands could not take it.
        const QString name = ins->targetText.empty() ? AddressNameText(m_names->nameOf(*rva)) : QString();
        return name.isEmpty() ? addressText(ins->target) : addressText(ins->target) + QLatin1Char(' ') + name;
    }
    default:
        return QString();
    }
}

QVariant DisassemblyModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole) return dumpText(index.row(), index.column());
    if (role == CellMarkRole) {
        const NativeInstruction* ins = instruction(index.row());
        // Data rows stand out from the code around them.
        return int(ins && ins->data ? CellMark::Grey : CellMark::None);
    }
    return QVariant();
}

QVariant DisassemblyModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and other roles fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == ColAddress && m_showVa) return QStringLiteral("VA");
    return QString::fromLatin1(kColumnTitles[section]);
}

bool DisassemblyModel::canFetchMore(const QModelIndex& parent) const {
    // Fetching stops at the decoded end or at kMaxRows; only the top level has rows.
    return !parent.isValid() && !m_end && int(m_rows.size()) < kMaxRows;
}

void DisassemblyModel::fetchMore(const QModelIndex& parent) {
    // Each fetch asks for one more chunk.
    if (!parent.isValid()) fetchUpTo(int(m_rows.size()) + kChunk);
}

// --- page ---------------------------------------------------------------------------

DisassemblyPage::DisassemblyPage(PeFile& pe, QObject* parent)
    : Page(parent), m_pe(pe), m_arch(CodeArchOf(pe)), m_startPoints(ListCodeStarts(pe)),
      m_starts({QStringLiteral("Start"), QStringLiteral("RVA"), QStringLiteral("VA")}, {}, this),
      m_listing(pe, this), m_hex(pe, 0, pe.GetSize(), this) {
    const uint64_t base = ImageBase(pe);
    QList<QStringList> rows;
    for (const CodeStart& s : m_startPoints) {
        const uint64_t va = base + s.rva;
        // Each start gets a caption, its RVA and its VA, with the VA width chosen by IsPe64.
        rows << QStringList{startCaption(s), Hex8(s.rva), IsPe64(pe) ? FormatValue(va, 8) : Hex8(va)};
    }
    m_starts.setRows(rows);
    // The first start is shown with remember false, so it leaves no history entry. With no starts,
    // the listing stays empty and m_end stays true.
    if (!m_startPoints.empty())
        startAt(CodeAddress(m_arch, m_startPoints.front().rva), startCaption(m_startPoints.front()), false);
}

QString DisassemblyPage::startCaption(const CodeStart& s) const {
    switch (s.kind) {
    case CodeStart::EntryPoint:
        return QStringLiteral("Entry Point");
    case CodeStart::TlsCallback:
        return QStringLiteral("TLS Callback %1").arg(s.index);
    case CodeStart::Export:
        return s.name.empty() ? QStringLiteral("Export #%1").arg(s.index)
                              : QStringLiteral("Export %1").arg(QString::fromStdString(s.name));
    }
    return QString();
}

QStringList DisassemblyPage::dumpNotes() {
    QStringList notes;
    // Without a decoder the note gives the Machine value, and the other notes are skipped.
    if (m_arch == CodeArch::None) {
        uint16_t machine = 0;
        m_pe.ReadU16(GetFileHeader(m_pe), machine);
        notes << QStringLiteral("No decoder for Machine %1").arg(FormatValue(machine, 2));
        return notes;
    }
    notes << QStringLiteral("%1 code").arg(QLatin1String(CodeArchName(m_arch)));
    if (!m_startText.isEmpty()) notes << QStringLiteral("From %1").arg(m_startText);
    return notes;
}

bool DisassemblyPage::startAt(uint32_t rva, const QString& text, bool remember) {
    Pos pos = kNowhere;
    // No readable bytes at the RVA returns false and leaves the listing, the text and the history
    // as they were.
    if (ReadableBytesAt(m_pe, rva, pos) == 0) return false;
    // The previous start is pushed only if one was shown. startRva is read before start() replaces
    // it.
    if (remember && !m_startText.isEmpty()) m_history.push_back({m_listing.startRva(), m_startText});
    m_startText = text;
    m_listing.start(rva);
    emit startChanged();
    return true;
}

bool DisassemblyPage::showStart(int k) {
    // An index outside the list returns false.
    if (k < 0 || k >= int(m_startPoints.size())) return false;
    const CodeStart& s = m_startPoints[size_t(k)];
    return startAt(CodeAddress(m_arch, s.rva), startCaption(s), true);
}

bool DisassemblyPage::goToRva(uint32_t rva) {
    return startAt(CodeAddress(m_arch, rva), QStringLiteral("RVA %1").arg(Hex8(rva)), true);
}

bool DisassemblyPage::goToText(const QString& text, bool va, QString* why) {
    const QString t = text.trimmed();
    QString digits = t;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
    // The 0x prefix is optional in any case. At most 16 digits keeps the value within 64 bits, and
    // a bare "0x" is rejected.
    if (digits.isEmpty() || !IsHexText(digits) || digits.size() > 16) {
        if (why) *why = QStringLiteral("\"%1\" is not a hexadecimal address").arg(t);
        return false;
    }
    const uint64_t value = ParseHex64(digits);
    uint64_t rva = value;
    if (va) {
        const uint64_t base = ImageBase(m_pe);
        // A VA must lie at or above the base and within 4 GiB of it. With base 0x400000, "401000"
        // gives RVA 0x1000.
        if (value < base || value - base > 0xFFFFFFFFull) {
            if (why) *why = QStringLiteral("VA %1 lies outside the image").arg(digits.toUpper());
            return false;
        }
        rva = value - base;
    }
    // An RVA beyond 32 bits fails before goToRva, with the same message as an RVA in no section.
    if (rva > 0xFFFFFFFFull || !goToRva(uint32_t(rva))) {
        if (why)
            *why = QStringLiteral("%1 %2 lies in no section of the file")
                       .arg(va ? "VA" : "RVA", digits.toUpper());
        return false;
    }
    return true;
}

bool DisassemblyPage::follow(int row) {
    const std::optional<uint32_t> rva = m_listing.targetRva(row);
    // Going through goToRva puts the jump on the history.
    return rva && goToRva(*rva);
}

bool DisassemblyPage::back() {
    // Going back pushes nothing, and the listing restarts with one chunk rather than the rows
    // shown before.
    if (m_history.empty()) return false;
    const Visit v = m_history.back();
    m_history.pop_back();
    m_startText = v.text;
    m_listing.start(v.rva);
    emit startChanged();
    return true;
}

void DisassemblyPage::setShowVa(bool va) {
    m_listing.setShowVa(va);
    emit startChanged();
}

bool DisassemblyPage::showInHexEditor(int row) {
    const NativeInstruction* ins = m_listing.instruction(row);
    if (!ins || !m_hex.goToOffset(ins->offset)) return false;
    // The selection end is inclusive, offset + size - 1. The hex page's viewChanged is emitted so
    // that its view follows.
    m_hex.view().selectRange(ins->offset, ins->offset + ins->size - 1);
    emit m_hex.viewChanged();
    return true;
}

QList<PageCommand> DisassemblyPage::rowCommands(int row) {
    QList<PageCommand> commands;
    PageCommand follow;
    follow.caption = FollowCaption();
    // The lambdas capture this and row and are evaluated when the menu asks, so the page must
    // outlive its commands.
    follow.enabled = [this, row] { return m_listing.targetRva(row).has_value(); };
    follow.action = [this, row](const QString&, QString* why) {
        if (this->follow(row)) return true;
        if (why) *why = QStringLiteral("The address lies in no section of the file");
        return false;
    };
    commands << follow << PageCommand::Separator();
    PageCommand show;
    show.caption = ShowInHexEditorCaption();
    show.enabled = [this, row] { return m_listing.instruction(row) != nullptr; };
    show.action = [this, row](const QString&, QString*) { return showInHexEditor(row); };
    commands << show;
    PageCommand edit;
    edit.caption = EditBytesCaption();
    // Edit shares Show's condition. Its action moves the hex editor first and asks for editing
    // only when that succeeds.
    edit.enabled = show.enabled;
    edit.action = [this, row](const QString&, QString*) {
        if (!showInHexEditor(row)) return false;
        emit editBytesRequested();
        return true;
    };
    commands << edit;
    return commands;
}

void DisassemblyPage::imageChanged() {
    // The listing is decoded again only when the shown bytes differ, and it keeps its row count.
    if (!m_listing.matchesImage()) m_listing.reread();
}

QVariantMap DisassemblyPage::viewState() const {
    QVariantMap state;
    state[QStringLiteral("start")] = m_listing.startRva();
    state[QStringLiteral("text")] = m_startText;
    state[QStringLiteral("rows")] = m_listing.rowCount();
    state[QStringLiteral("va")] = m_listing.showVa();
    QVariantList history;
    for (const Visit& v : m_history)
        history.append(QVariant(QVariantList{v.rva, v.text})); // one entry, not its two elements
    state[QStringLiteral("history")] = history;
    return state;
}

void DisassemblyPage::restoreViewState(const QVariantMap& state) {
    // An empty map changes nothing, and startChanged is not even emitted.
    if (state.isEmpty()) return;
    m_history.clear();
    for (const QVariant& v : state.value(QStringLiteral("history")).toList()) {
        const QVariantList pair = v.toList();
        // Entries that are not exactly pairs are dropped.
        if (pair.size() == 2) m_history.push_back({pair[0].toUInt(), pair[1].toString()});
    }
    m_listing.setShowVa(state.value(QStringLiteral("va")).toBool());
    Pos pos = kNowhere;
    const uint32_t start = state.value(QStringLiteral("start")).toUInt();
    // The saved start is restored only if it is still readable. Otherwise the listing stays as it
    // was, though the history and the address form are still restored.
    if (ReadableBytesAt(m_pe, start, pos) != 0) {
        m_startText = state.value(QStringLiteral("text")).toString();
        m_listing.start(start);
        // The row count is capped by fetchUpTo, and a missing or zero count leaves the first
        // chunk.
        m_listing.fetchUpTo(state.value(QStringLiteral("rows")).toInt());
    }
    emit startChanged();
}

std::unique_ptr<Page> MakeDisassemblyPage(const PageSource& source) {
    // The page is made with no parent and is owned by the returned pointer.
    return std::make_unique<DisassemblyPage>(source.pe);
}

} // namespace vorlith
