/*
 * Keeps one address of the image as three hex texts (VA, RVA and file offset) and serves them
 * through a 3×2 table model whose value column can be edited. An edit reaches commit through
 * AddressGridModel::setData or through setField. commit checks the text and stores it padded. It
 * then derives the other two rows from the optional header's ImageBase and SizeOfImage and the
 * image's mappings, refreshes the model, and moves the hex editor to the file-offset row. The
 * model holds a reference to the page and reads the page's values on every data call.
 */
#include "tools/AddressConverterPage.h"

#include "engine/Fields.h"
#include "engine/Headers.h"
#include "kit/ValueEntry.h"

namespace vorlith {

namespace {

// Row captions, indexed by AddressRow; caption() guards the index and gives an empty string
// outside 0 to 2.
const char* const kCaptions[] = {"VA", "RVA", "File Offset"};

} // namespace

AddressGridModel::AddressGridModel(AddressConverterPage& page) : m_page(page) {}

// A flat table: only the invisible root has rows, so any valid parent gets none.
int AddressGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}
int AddressGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant AddressGridModel::data(const QModelIndex& index, int role) const {
    // Column 0 gives the fixed caption and column 1 the stored hex text; the display and edit
    // roles give the same text.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return index.column() == 0 ? AddressConverterPage::caption(index.row()) : m_page.value(index.row());
}

QVariant AddressGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Address") : QStringLiteral("Value");
}

Qt::ItemFlags AddressGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return index.column() == 1 ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemIsEnabled;
}

bool AddressGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 1 || role != Qt::EditRole) return false;
    // The comparison is with the stored padded upper-case text, so typing "1000" over "00001000"
    // still commits.
    if (value.toString() == m_page.value(index.row())) return false; // unchanged: no commit
    return m_page.commit(index.row(), value.toString());
}

void AddressGridModel::refresh() {
    // Only the value column is announced, as the captions never change.
    emit dataChanged(index(0, 1), index(2, 1));
}

// The embedded hex editor spans the whole image, from offset 0 to its size.
AddressConverterPage::AddressConverterPage(PeFile& pe, QObject* parent)
    : Page(parent), m_pe(pe), m_model(*this), m_hex(pe, 0, pe.GetSize()) {}

QString AddressConverterPage::caption(int row) {
    return row >= 0 && row < 3 ? QString::fromLatin1(kCaptions[row]) : QString();
}

QVector<int> AddressConverterPage::columnWidths() const {
    // A PE32 image gets an empty list, which leaves every column at the view's default.
    return IsPe64(m_pe) ? QVector<int>{-1, 120} : QVector<int>{};
}

int AddressConverterPage::valueWidth(int row) const {
    // Offsets past 4 GiB (a large overlay) take up to 16 digits.
    if (row == RowFileOffset) return m_pe.GetSize() > 0x100000000ull ? 16 : 8;
    // An RVA always has 8 digits; only a PE32+ VA may have 16.
    return row == RowVa && IsPe64(m_pe) ? 16 : 8;
}

QString AddressConverterPage::formatVa(uint64_t va) const {
    return IsPe64(m_pe) ? FormatValue(va, 8) : Hex8(static_cast<uint32_t>(va));
}

bool AddressConverterPage::commit(int row, const QString& typed) {
    if (row < 0 || row > 2) return false;
    // Refused texts are empty, not hex, or longer than the row's width, such as nine digits for an
    // RVA; no value changes then.
    if (typed.isEmpty() || !IsHexText(typed) || typed.size() > valueWidth(row)) return false;
    const QString text = typed.toUpper();
    const bool pe64 = IsPe64(m_pe);
    uint64_t base = 0, sizeOfImage = 0;
    const auto opt = GetOptionalHeaderDesc(m_pe);
    // Without ImageBase every derived VA reads 0, and without ImageBase or SizeOfImage no typed VA
    // counts as inside the image.
    const bool haveBase = ReadValue(m_pe, GetOptionalHeader(m_pe), opt, "ImageBase", base);
    const bool haveSize = ReadValue(m_pe, GetOptionalHeader(m_pe), opt, "SizeOfImage", sizeOfImage);
    // VA = image base + RVA, in the image's own width; 0 without a base.
    auto vaOf = [&](uint32_t rva) -> uint64_t {
        if (!haveBase) return 0;
        // A PE32 VA wraps at 32 bits: base FFFF0000 plus RVA 00020000 gives 00010000.
        return pe64 ? base + rva : static_cast<uint32_t>(static_cast<uint32_t>(base) + rva);
    };

    switch (row) {
    case RowVa: {
        // Padding to the row width stores "401000" as "00401000" in a PE32 image.
        const QString padded = text.rightJustified(valueWidth(row), QLatin1Char('0'));
        const uint64_t va = pe64 ? ParseHex64(padded) : padded.toULong(nullptr, 16);
        m_values[RowVa] = padded;
        // A VA outside the image has no RVA and no file offset. Tested on the
        // full value, so that a PE32+ VA 4 GiB past the base does not pass.
        const bool inside = haveBase && haveSize && va >= base && va - base < sizeOfImage;
        if (!inside) {
            m_values[RowRva] = Hex8(INVALID_OFFSET);
            m_values[RowFileOffset] = Hex8(INVALID_OFFSET);
            break;
        }
        const uint32_t rva = pe64 ? VaToRva64(m_pe, va) : VaToRva(m_pe, static_cast<uint32_t>(va));
        m_values[RowRva] = Hex8(rva);
        m_values[RowFileOffset] = Hex8(RvaToOffset(m_pe, rva));
        break;
    }
    case RowRva: {
        const QString padded = text.rightJustified(8, QLatin1Char('0'));
        const uint32_t rva = padded.toUInt(nullptr, 16);
        m_values[RowRva] = padded;
        // An RVA that no part of the file holds shows the no-offset mark.
        m_values[RowFileOffset] = Hex8(RvaToOffset(m_pe, rva));
        m_values[RowVa] = formatVa(vaOf(rva));
        break;
    }
    case RowFileOffset: {
        // rightJustified never cuts text, so a 9- to 16-digit offset that valueWidth allows is
        // kept whole.
        const QString padded = text.rightJustified(8, QLatin1Char('0'));
        const uint64_t offset = padded.toULongLong(nullptr, 16);
        m_values[RowFileOffset] = padded;
        // No section lies past 4 GiB: such an offset has no RVA.
        const uint32_t rva = offset > 0xFFFFFFFFull ? INVALID_OFFSET : OffsetToRva(m_pe, uint32_t(offset));
        m_values[RowRva] = Hex8(rva);
        // With no RVA, the VA row shows 0 in the image's width.
        m_values[RowVa] = formatVa(rva == INVALID_OFFSET ? 0 : vaOf(rva));
        break;
    }
    }
    m_model.refresh();
    // The hex editor goes to whatever the offset row now holds, the no-offset mark included.
    m_hex.goToOffset(m_values[RowFileOffset].toULongLong(nullptr, 16));
    return true;
}

namespace {
// Field keys for listFields and setField, in row order; unlike the captions, they contain no
// space.
const char* const kKeys[] = {"VA", "RVA", "FileOffset"};
}

void AddressConverterPage::listFields(const FieldVisitor& visit) {
    for (int row = 0; row < 3; ++row)
        visit({QString::fromLatin1(kKeys[row]), caption(row), value(row)});
}

bool AddressConverterPage::setField(const QString& field, const QString& text, QString* why) {
    for (int row = 0; row < 3; ++row) {
        // A row matches by its exact key or by its caption in any case, so "VA", "file offset" and
        // "FileOffset" all work; the first row that matches decides the result.
        if (field != QLatin1String(kKeys[row]) && field.compare(caption(row), Qt::CaseInsensitive) != 0)
            continue;
        if (commit(row, text)) return true;
        // The row matched, but commit refused the text.
        if (why) *why = QStringLiteral("Invalid value");
        return false;
    }
    if (why) *why = QStringLiteral("No row named \"%1\"").arg(field);
    return false;
}

std::unique_ptr<Page> MakeAddressConverterPage(const PageSource& source) {
    return std::make_unique<AddressConverterPage>(source.pe);
}

} // namespace vorlith
