/*
 * Builds the pages for relocations, TLS, debug data, load configuration, delay-load imports, bound
 * imports, exceptions, certificates and the rich header. Each page fills m_grids with its grids
 * and m_widths with matching column widths. List models read each cell from the image when it is
 * drawn, so an edit shows at once. Most of them take their item count or index once, either at
 * construction or when a parent item is shown. Pages that set m_follows override itemSelected to
 * point the second grid at the item selected in the first. The Make functions at the end create
 * each page from a PageSource.
 */
#include "directories/DirectoryPages.h"

#include "engine/Authenticode.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"
#include "engine/Journal.h"
#include "engine/RichProducts.h"

#include <QSaveFile>
#include <utility>

namespace vorlith {

namespace {

// The text of a derived cell, one that is no descriptor field, drawn grey.
GridCell Fixed(const QString& text) {
    return GridCell::Grey(text);
}

QString Number(quint64 n) {
    return QString::number(n);
}

// The section an RVA lies in, by name; "" when none.
QString SectionOf(const PeFile& pe, uint32_t rva) {
    // kNoSection from the lookup gives an empty string, so the section column stays blank.
    const uint16_t s = GetSectionOfRva(pe, rva);
    return s == kNoSection ? QString() : QString::fromLatin1(ReadSectionName(pe, s).c_str());
}

std::optional<QString> ReadName(const PeFile& pe, Pos p) {
    std::string name;
    // A name that cannot be read within kNameReadLimit gives nullopt, which NameCell turns into an
    // N/A cell.
    if (!pe.ReadString(p, name, kNameReadLimit)) return std::nullopt;
    return WidenName(name);
}

GridCell NameCell(const PeFile& pe, Pos p) {
    const auto name = ReadName(pe, p);
    return name ? Fixed(*name) : GridCell::NotAvailable();
}

} // namespace

// --- relocations ----------------------------------------------------------------------

namespace {
// The block columns: Offset, then the relocation block record's field titles, then Entries and
// Damage.
constexpr auto kBlockTitles =
    TitlesAround<tables::BaseRelocation>(std::array{"Offset"}, std::array{"Entries", "Damage"});
const char* const kEntryTitles[] = {"Offset", "Entry", "Type", "Page Offset", "RVA", "Value"};
} // namespace

// The blocks as indexed when the page opened: an edit of a block's size
// moves no block until the page is opened again.
class RelocationBlockList final : public RecordListModel {
  public:
    explicit RelocationBlockList(PeFile& pe, QObject* parent)
        : RecordListModel(pe, kBlockTitles.names, BaseRelocationDesc, RelocationPage::BlockPageRva, parent),
          m_index(IndexRelocationBlocks(pe)) {
        // When the directory bounds cannot be found, both ends are kNowhere, and every
        // ReadRelocationBlock call is handed those.
        if (!GetRelocationDirectoryBounds(pe, m_dirStart, m_dirEnd)) m_dirStart = m_dirEnd = kNowhere;
    }

    // Positions come from the index built at construction; the blocks are not walked again.
    Pos record(int k) const override { return m_index[size_t(k)]; }

    // Block k as it reads now; false when it cannot be read.
    bool block(int k, RelocationBlock& b) const {
        // A negative or too-large k fails before any read, so itemSelected can pass -1 for no
        // selection.
        return k >= 0 && size_t(k) < m_index.size() &&
               ReadRelocationBlock(m_pe, m_index[size_t(k)], m_dirStart, m_dirEnd, b);
    }

  protected:
    int countItems() const override { return int(m_index.size()); }

    GridCell itemCell(int k, int column) const override {
        RelocationBlock b;
        // A block that no longer reads whole turns every cell of its row to N/A, field cells
        // included.
        if (!block(k, b)) return GridCell::NotAvailable();
        return RecordListModel::itemCell(k, column);
    }

    GridCell otherCell(int k, int column) const override {
        RelocationBlock b;
        if (!block(k, b)) return GridCell::NotAvailable();
        switch (column) {
        case RelocationPage::BlockOffset:
            return Fixed(Hex8(b.pos));
        case RelocationPage::BlockEntries:
            return Fixed(Number(b.entryCount));
        default:
            // Any column other than Offset and Entries is Damage. DamageText joins the block's
            // flags and is blank for an undamaged block.
            return Fixed(RelocationPage::DamageText(b.damage));
        }
    }

  private:
    std::vector<Pos> m_index;
    Pos m_dirStart = kNowhere, m_dirEnd = kNowhere;
};

// The entries of one block, each with the RVA it patches and the value
// stored there.
class RelocationEntryList final : public ListGridModel {
  public:
    explicit RelocationEntryList(PeFile& pe, QObject* parent) : ListGridModel(pe, kEntryTitles, parent) {}

    // Shows the entries of `b`; none for a null block.
    void showBlock(const RelocationBlock* b) {
        // The block is copied, so the entries keep the size and page RVA it had when selected,
        // even after its header is edited.
        m_hasBlock = b != nullptr;
        if (b) m_block = *b;
        // refresh() counts again, so the row count follows the copied entryCount.
        refresh();
    }

  protected:
    int countItems() const override { return m_hasBlock ? int(m_block.entryCount) : 0; }

    GridCell itemCell(int k, int column) const override {
        const Pos e = entry(k);
        uint16_t word = 0;
        // The offset needs no read, so it shows even where the entry word cannot be read.
        if (column == RelocationPage::EntryOffset) return Fixed(Hex8(e));
        if (!m_pe.ReadU16(e, word)) return GridCell::NotAvailable();
        // The top 4 bits are the type and the low 12 bits the offset into the page. For example,
        // word 0xA123 gives type 0xA and RVA pageRva + 0x123.
        const unsigned type = word >> 12;
        const uint32_t rva = m_block.pageRva + (word & 0xFFF);
        switch (column) {
        case RelocationPage::EntryValue:
            return GridCell::Value(word, 2);
        case RelocationPage::EntryType:
            return Fixed(QString::fromLatin1(RelocationTypeName(type)));
        case RelocationPage::EntryPageOffset:
            return Fixed(FormatValue(word & 0xFFF, 2));
        case RelocationPage::EntryRva:
            return Fixed(Hex8(rva));
        // The remaining column shows the value stored at the RVA the entry patches.
        default:
            return patchedCell(type, rva);
        }
    }

    QString typeText(int column) const override {
        return column == RelocationPage::EntryValue ? TypeNameText(m_pe, FT_WORD) : QString();
    }

    QString itemOffset(int k, int column) const override {
        return column == RelocationPage::EntryValue ? Hex8(entry(k)) : QString();
    }

    // Only the entry word can be edited. The number is cut to 16 bits, and nothing is written
    // while no block is shown.
    bool writeCell(int k, int column, const CellValue& value, std::optional<QString>&) override {
        return column == RelocationPage::EntryValue && m_hasBlock &&
               m_pe.WriteU16(entry(k), uint16_t(value.number));
    }

  private:
    Pos entry(int k) const { return RelocationEntryPos(m_block.pos, uint32_t(k)); }

    // The value an entry of this type patches at `rva`; blank for a type
    // that patches nothing.
    GridCell patchedCell(unsigned type, uint32_t rva) const {
        // RelocationWidth gives how many bytes this type patches. A width of 0 leaves the cell
        // blank rather than N/A.
        const unsigned width = RelocationWidth(type);
        if (width == 0) return Fixed(QString());
        uint64_t v = 0;
        // Only `width` bytes are read into the start of the zeroed v, so a narrower value leaves
        // the rest of v zero.
        if (!m_pe.ReadBuffer(RvaToPos(m_pe, rva), &v, width)) return GridCell::NotAvailable();
        return Fixed(FormatValue(v, int(width)));
    }

    RelocationBlock m_block;
    bool m_hasBlock = false;
};

// Each set flag adds its phrase, joined with commas. A block below 8 that also runs past the
// directory gives "SizeOfBlock below 8, runs past the directory".
QString RelocationPage::DamageText(uint8_t damage) {
    QStringList parts;
    if (damage & kBlockTooSmall) parts << QStringLiteral("SizeOfBlock below 8");
    if (damage & kBlockOddSize) parts << QStringLiteral("SizeOfBlock not a multiple of 2");
    if (damage & kBlockPastDirectory) parts << QStringLiteral("runs past the directory");
    if (damage & kBlockCutByFile) parts << QStringLiteral("runs past the end of the file");
    return parts.join(QStringLiteral(", "));
}

RelocationPage::RelocationPage(PeFile& pe, QObject* parent)
    : DirectoryPage(pe, parent), m_blocks(new RelocationBlockList(pe, this)),
      m_entries(new RelocationEntryList(pe, this)) {
    // m_follows makes the entry grid follow the block selected in the block grid.
    m_follows = true;
    m_grids = {m_blocks, m_entries};
    // Empty width lists leave every column at its default width.
    m_widths = {{}, {}};
}

ListGridModel* RelocationPage::blocks() const {
    return m_blocks;
}

ListGridModel* RelocationPage::entries() const {
    return m_entries;
}

void RelocationPage::itemSelected(int item) {
    // The block as it is now; an edit of its size shows at the next selection.
    RelocationBlock b;
    // A block that cannot be read, or item -1, passes null, which empties the entry grid.
    m_entries->showBlock(m_blocks->block(item, b) ? &b : nullptr);
}

// --- TLS -------------------------------------------------------------------------------

namespace {
const char* const kCallbackTitles[] = {"Offset", "Callback VA", "RVA", "Section"};
} // namespace

// The callback array: one pointer per callback, with the RVA and section it
// points into.
class TlsCallbackList final : public ListGridModel {
  public:
    explicit TlsCallbackList(PeFile& pe, QObject* parent)
        : ListGridModel(pe, kCallbackTitles, parent), m_array(GetTlsCallbackArray(pe)),
          m_width(PointerSize(IsPe64(pe))) {
        // The count, and whether a zero ended the array, are taken once here. Later edits to the
        // array do not change the row count.
        m_count = CountTlsCallbacks(pe, m_array, &m_terminated);
    }

    // The array has callbacks but no terminating zero.
    bool unterminated() const { return m_array != kNowhere && !m_terminated; }

  protected:
    int countItems() const override { return int(m_count); }

    GridCell itemCell(int k, int column) const override {
        const Pos p = callback(k);
        uint64_t va = 0;
        // The offset needs no read, so it shows even where the pointer cannot be read.
        if (column == TlsPage::CallbackOffset) return Fixed(Hex8(p));
        // m_width bytes, the image's pointer size, are read into the zeroed 64-bit va.
        if (!m_pe.ReadBuffer(p, &va, m_width)) return GridCell::NotAvailable();
        if (column == TlsPage::CallbackVa) return GridCell::Value(va, int(m_width));
        const uint32_t rva = VaToRvaAny(m_pe, va);
        // A VA that maps to no RVA gives 0, shown as N/A in both the RVA and Section columns.
        if (rva == 0) return GridCell::NotAvailable();
        return Fixed(column == TlsPage::CallbackRva ? Hex8(rva) : SectionOf(m_pe, rva));
    }

    QString typeText(int column) const override {
        return column == TlsPage::CallbackVa ? TypeNameText(m_pe, FT_PTR) : QString();
    }

    QString itemOffset(int k, int column) const override {
        return column == TlsPage::CallbackVa ? PositionText(callback(k)) : QString();
    }

    bool writeCell(int k, int column, const CellValue& value, std::optional<QString>&) override {
        const uint64_t va = value.number;
        // Only the first m_width bytes of va are written, the same width the cell is read with.
        return column == TlsPage::CallbackVa && m_pe.WriteBuffer(callback(k), &va, m_width);
    }

  private:
    // Callback k lies k pointer widths into the array. With 8-byte pointers, callback 3 is at
    // m_array + 0x18.
    Pos callback(int k) const { return m_array + Pos(k) * m_width; }

    Pos m_array;
    uint32_t m_width;
    uint32_t m_count = 0;
    bool m_terminated = false;
};

TlsPage::TlsPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    // A field grid over the TLS directory record, placed at the position of the TLS data
    // directory.
    m_directory = new FieldGridModel(
        pe, [] { return StructDesc(TlsDirectoryDesc); }, GetDataDirectory(pe, kDirTls), false, {}, this);
    m_callbacks = new TlsCallbackList(pe, this);
    // An unterminated array adds a page note, which dumpNotes returns.
    if (m_callbacks->unterminated())
        m_notes << QStringLiteral(
            "The callback list has no terminating zero: it is cut where its section ends.");
    const bool pe64 = IsPe64(pe);
    m_grids = {m_directory, m_callbacks};
    m_widths = {{200, -1, -1, pe64 ? 140 : -1}, {-1, pe64 ? 140 : -1}};
}

ListGridModel* TlsPage::callbacks() const {
    return m_callbacks;
}

// --- debug -------------------------------------------------------------------------------

namespace {

constexpr auto kDebugTitles =
    TitlesAround<tables::DebugDirectory>(std::array{"Offset"}, std::array{"Type Name"});
// The static_assert ties kTypeNameColumn to the last title, so a change in the table's field count
// fails to compile until the constant matches.
static_assert(std::size(kDebugTitles.names) == DebugPage::kTypeNameColumn + 1);

// Formats 16 GUID bytes. The first four are read little-endian as one value and the next two pairs
// as 16-bit values. The last eight are written byte by byte and split after the second byte. Bytes
// 01 02 03 04 at the start give the value 0x04030201.
QString GuidText(const uint8_t* g) {
    auto le = [g](int at, int n) {
        quint64 v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | g[at + i];
        return FormatValue(v, n);
    };
    QString tail;
    for (int i = 8; i < 16; ++i)
        tail += Hex2(g[i]);
    return QStringLiteral("{%1-%2-%3-%4-%5}").arg(le(0, 4), le(4, 2), le(6, 2), tail.left(4), tail.mid(4));
}

} // namespace

// The debug directory's entries, each with its type's name.
class DebugEntryList final : public RecordListModel {
  public:
    // Field columns start at column 1, after Offset, and Type Name follows them.
    explicit DebugEntryList(PeFile& pe, QObject* parent)
        : RecordListModel(pe, kDebugTitles.names, DebugDirectoryDesc, 1, parent),
          m_dir(GetDataDirectory(pe, kDirDebug)) {}

    // Entries lie back to back from the directory's position, kDebugEntrySize apart.
    Pos record(int k) const override { return m_dir + Pos(k) * kDebugEntrySize; }

  protected:
    // CountDebugEntries runs at each count, so the count reflects the directory as it reads at
    // that moment.
    int countItems() const override { return int(CountDebugEntries(m_pe)); }

    GridCell otherCell(int k, int column) const override {
        if (column == 0) return Fixed(Hex8(record(k)));
        uint64_t type = 0;
        // The type is read from the record each time, so an edit of Type renames the row.
        if (!ReadValue(m_pe, record(k), DebugDirectoryDesc, "Type", type)) return GridCell::NotAvailable();
        return Fixed(QString::fromLatin1(DebugTypeName(uint32_t(type))));
    }

  private:
    Pos m_dir;
};

DebugPage::DebugPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_follows = true;
    m_entries = new DebugEntryList(pe, this);
    m_record = new FieldGridModel(
        pe, [] { return StructDesc(nullptr); }, kNowhere, true, {}, this);
    m_record->setShowLongFields(true);
    m_grids = {m_entries, m_record};
    m_widths = {{}, {120, -1, -1, 300, 280}};
}

ListGridModel* DebugPage::entries() const {
    return m_entries;
}

void DebugPage::itemSelected(int item) {
    std::optional<CodeViewRecord> cv;
    // Only an entry that GetCodeViewRecord recognises fills the lower grid. Any other entry, or no
    // selection, clears both the describer and the structure.
    if (item >= 0) cv = GetCodeViewRecord(m_pe, uint32_t(item));
    if (!cv) {
        m_record->setDescribe({});
        m_record->setStructure([] { return StructDesc(nullptr); }, kNowhere);
        return;
    }
    const StructDesc d = cv->desc;
    const Pos p = cv->pos;
    // The describer captures the layout and position by value, so it describes this record until
    // the next selection replaces it.
    m_record->setDescribe([this, d, p](int field, quint64) -> QString {
        // Field 0 is the signature, named from the layout rather than read from the image.
        if (field == 0) return d == CodeViewRsdsDesc ? QStringLiteral("RSDS") : QStringLiteral("NB10");
        if (d == CodeViewRsdsDesc && field == 1) {
            uint8_t g[16];
            // The GUID lies 4 bytes into an RSDS record, after its signature. A GUID that cannot
            // be read leaves the text blank.
            if (m_pe.ReadBuffer(p + 4, g, 16)) return GuidText(g);
        }
        return QString();
    });
    m_record->setStructure([d] { return d; }, p);
}

// --- load configuration ------------------------------------------------------------------------

const ValueDesc GuardFlagsList[] = {
    {0x00000100, "CF instrumented"},
    {0x00000200, "CF write instrumented"},
    {0x00000400, "CF function table present"},
    {0x00000800, "Security cookie unused"},
    {0x00001000, "Protect delay-load IAT"},
    {0x00002000, "Delay-load IAT in its own section"},
    {0x00004000, "CF export suppression info present"},
    {0x00008000, "CF enable export suppression"},
    {0x00010000, "CF longjump table present"},
    {0x00020000, "RF instrumented"},
    {0x00040000, "RF enable"},
    {0x00080000, "RF strict"},
    {0x00100000, "Retpoline present"},
    {0x00400000, "EH continuation table present"},
    {0x00800000, "XFG enabled"},
    {0x01000000, "CastGuard present"},
    {0x02000000, "Memcpy present"},
    {0, nullptr},
};

std::unique_ptr<FieldPage> CreateLoadConfigPage(PeFile& pe) {
    // The layout, field limit and describer all capture this pointer, so they read the image as it
    // is at each query. The page must therefore not outlive pe.
    PeFile* p = &pe;
    // One dialog row offers the GuardFlags field as flags named by GuardFlagsList.
    std::vector<DialogRow> rows = {{DialogRow::Flags, "GuardFlags", GuardFlagsList, "GuardFlags", ""}};
    auto model = std::make_unique<FieldGridModel>(
        pe, [p] { return GetLoadConfigDesc(*p); }, GetDataDirectory(pe, kDirLoadConfig), true, rows);
    model->setFieldLimit([p] { return LoadConfigFieldCount(*p); });
    // Addresses in the structure are virtual addresses; their RVAs help to
    // find what they point to.
    model->setDescribe([p](int field, quint64 value) -> QString {
        const StructDesc d = GetLoadConfigDesc(*p);
        const QString name = QString::fromLatin1(d[field].name);
        // A field counts as an address by its name: SecurityCookie, EditList, or any name ending
        // in Table or Pointer.
        const bool address = name == QLatin1String("SecurityCookie") || name == QLatin1String("EditList") ||
                             name.endsWith(QLatin1String("Table")) || name.endsWith(QLatin1String("Pointer"));
        // Non-address fields and zero values get no text. An address that maps to no RVA also
        // stays blank; otherwise the text reads "RVA" and the RVA.
        if (!address || value == 0) return QString();
        const uint32_t rva = VaToRvaAny(*p, value);
        return rva ? QStringLiteral("RVA %1").arg(Hex8(rva)) : QString();
    });
    return std::make_unique<FieldPage>(std::move(model),
                                       QVector<int>{260, -1, -1, IsPe64(pe) ? 140 : -1, 140});
}

// --- delay-load imports -----------------------------------------------------------------------------

namespace {
constexpr auto kDelayTitles =
    TitlesAround<tables::DelayImportDescriptor>(std::array{"Module Name", "Imports"});
const char* const kThunkTitles[] = {"INT", "IAT", "Hint", "Name"};
} // namespace

// The delay-load descriptors, each with its module's name and the number of
// imports its arrays hold. Addresses in a descriptor are RVAs or, in old
// images, VAs, as its Attributes say.
class DelayDescriptorList final : public RecordListModel {
  public:
    using Field = FieldNameOf<DelayImportDescriptorDesc>;

    explicit DelayDescriptorList(PeFile& pe, QObject* parent)
        : RecordListModel(pe, kDelayTitles.names, DelayImportDescriptorDesc, DelayImportPage::ColFirstField,
                          parent),
          m_dir(GetDataDirectory(pe, kDirDelayImport)), m_count(CountDelayImportDescriptors(pe)),
          m_pe64(IsPe64(pe)) {
        // findEnds walks every descriptor, so it runs after m_dir and m_count are set.
        findEnds();
    }

    Pos record(int i) const override { return m_dir + Pos(i) * kDelayDescriptorSize; }
    bool pe64() const { return m_pe64; }

    // The arrays of descriptor i: the name table, the address table, and the
    // one whose entries name the imports.
    Pos intArray(int i) const { return array(i, "ImportNameTableRVA"); }
    Pos iatArray(int i) const { return array(i, "ImportAddressTableRVA"); }
    Pos thunkArray(int i) const {
        // The name table when there is one, else the address table as bound.
        return field(i, "ImportNameTableRVA") ? intArray(i) : iatArray(i);
    }
    uint32_t thunkCount(int i) const { return m_ends.count(m_pe, thunkArray(i), m_pe64); }
    // The hint/name entry that a thunk of descriptor i points to.
    Pos hintName(int i, uint64_t thunk) const { return address(i, thunk); }
    // A thunk was written: its array is counted again.
    void thunkWritten() { m_ends.forgetCounts(); }

  protected:
    int countItems() const override { return int(m_count); }

    GridCell otherCell(int i, int column) const override {
        if (column == DelayImportPage::ColModuleName) return NameCell(m_pe, moduleName(i));
        // Any column other than the module name is the import count.
        return Fixed(Number(thunkCount(i)));
    }

    QString otherType(int column) const override {
        if (column == DelayImportPage::ColModuleName) return TypeNameText(m_pe, FT_SZANSI);
        return QStringLiteral("(nFunctions)");
    }

    QString otherOffset(int i, int column) const override {
        if (column == DelayImportPage::ColModuleName) return PositionText(moduleName(i));
        // The import count is no field, so it has no offset.
        return NotAvailableText();
    }

    // A new array address moves where the arrays end.
    void fieldWritten(int) override { findEnds(); }

  private:
    uint64_t field(int i, Field name) const {
        uint64_t v = 0;
        // A negative index or a field that cannot be read gives 0, which address() turns into
        // kNowhere.
        if (i < 0 || !ReadValue(m_pe, record(i), DelayImportDescriptorDesc, name, v)) return 0;
        return v;
    }
    // Where an address held by descriptor i lies; kNowhere for 0.
    Pos address(int i, uint64_t value) const {
        // Attributes decides whether the value is read as an RVA or a VA. A value of 0, or one
        // that maps to no RVA, gives kNowhere.
        const uint32_t rva = value ? DelayAddressToRva(m_pe, uint32_t(field(i, "Attributes")), value) : 0;
        return rva ? RvaToPos(m_pe, rva) : kNowhere;
    }
    Pos array(int i, Field name) const { return address(i, field(i, name)); }
    Pos moduleName(int i) const { return address(i, field(i, "DllNameRVA")); }
    // Where the descriptors' arrays end: at the next array or the table.
    void findEnds() {
        // Each descriptor adds its INT and IAT starts after the table's own start, so n
        // descriptors give 2n + 1 positions. A missing array adds kNowhere.
        std::vector<Pos> starts{m_dir};
        for (uint32_t i = 0; i < m_count; ++i) {
            starts.push_back(intArray(int(i)));
            starts.push_back(iatArray(int(i)));
        }
        m_ends = ThunkArrayEnds(std::move(starts));
    }

    Pos m_dir;
    uint32_t m_count;
    bool m_pe64;
    ThunkArrayEnds m_ends;
};

// The thunks of one delay-load descriptor, as the import page shows them.
class DelayThunkList final : public ListGridModel {
  public:
    DelayThunkList(PeFile& pe, DelayDescriptorList& descriptors, QObject* parent)
        : ListGridModel(pe, kThunkTitles, parent), m_descriptors(descriptors),
          m_width(ThunkSize(descriptors.pe64())) {}

    // Shows the thunks of descriptor i; none for -1.
    void showDescriptor(int i) {
        m_descriptor = i;
        // The row count is taken here. A written thunk does not change it until the descriptor is
        // shown again.
        m_count = i >= 0 ? m_descriptors.thunkCount(i) : 0;
        refresh();
    }

  protected:
    int countItems() const override { return int(m_count); }

    GridCell itemCell(int k, int column) const override {
        uint64_t v = 0;
        // The INT and IAT columns show raw thunks of their own arrays. Hint and Name follow the
        // thunk of the array that thunkArray chooses.
        if (column == DelayImportPage::ThunkInt || column == DelayImportPage::ThunkIat) {
            if (!ReadThunk(m_pe, arrayOf(column), uint64_t(k), pe64(), v)) return GridCell::NotAvailable();
            return GridCell::Value(v, m_width);
        }
        if (!ReadThunk(m_pe, m_descriptors.thunkArray(m_descriptor), uint64_t(k), pe64(), v))
            return GridCell::NotAvailable();
        // An ordinal import has no hint/name entry, so Hint is N/A and Name shows the ordinal.
        if (IsOrdinalThunk(v, pe64()))
            return column == DelayImportPage::ThunkHint
                       ? GridCell::NotAvailable()
                       : Fixed(QStringLiteral("Ordinal: %1").arg(Hex8(ThunkOrdinal(v, pe64()))));
        const Pos p = m_descriptors.hintName(m_descriptor, v);
        uint16_t hint = 0;
        if (!m_pe.ReadU16(p, hint)) return GridCell::NotAvailable();
        if (column == DelayImportPage::ThunkHint) return Fixed(FormatValue(hint, 2));
        // The name follows the hint, kHintSize bytes into the entry.
        return NameCell(m_pe, p + kHintSize);
    }

    QString typeText(int column) const override {
        if (column == DelayImportPage::ThunkHint) return TypeNameText(m_pe, FT_WORD);
        return TypeNameText(m_pe, column == DelayImportPage::ThunkName ? FT_SZANSI : FT_PTR);
    }

    QString itemOffset(int k, int column) const override {
        if (column == DelayImportPage::ThunkInt || column == DelayImportPage::ThunkIat)
            return PositionText(arrayOf(column) + Pos(k) * Pos(m_width));
        uint64_t v = 0;
        if (!ReadThunk(m_pe, m_descriptors.thunkArray(m_descriptor), uint64_t(k), pe64(), v) ||
            IsOrdinalThunk(v, pe64()))
            return NotAvailableText();
        // The Hint offset is the entry itself; the Name offset is kHintSize further.
        return PositionText(m_descriptors.hintName(m_descriptor, v) +
                            (column == DelayImportPage::ThunkName ? kHintSize : 0));
    }

    bool writeCell(int k, int column, const CellValue& value, std::optional<QString>&) override {
        // Only INT and IAT cells are written; Hint and Name are reached through them.
        if (column != DelayImportPage::ThunkInt && column != DelayImportPage::ThunkIat) return false;
        const uint64_t v = value.number;
        if (!m_pe.WriteBuffer(arrayOf(column) + Pos(k) * Pos(m_width), &v, uint64_t(m_width))) return false;
        // Cached counts are dropped because a written thunk can change where an array's count
        // stops.
        m_descriptors.thunkWritten();
        return true;
    }

  private:
    bool pe64() const { return m_descriptors.pe64(); }
    // The array an INT or IAT column shows.
    Pos arrayOf(int column) const {
        return column == DelayImportPage::ThunkInt ? m_descriptors.intArray(m_descriptor)
                                                   : m_descriptors.iatArray(m_descriptor);
    }

    DelayDescriptorList& m_descriptors;
    int m_width;
    int m_descriptor = -1;
    uint32_t m_count = 0;
};

DelayImportPage::DelayImportPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_follows = true;
    m_descriptors = new DelayDescriptorList(pe, this);
    // The thunk list keeps a reference to the descriptor list. Both have this page as parent, so
    // they go away together.
    m_thunks = new DelayThunkList(pe, *m_descriptors, this);
    const bool pe64 = m_descriptors->pe64();
    m_grids = {m_descriptors, m_thunks};
    m_widths = {{120}, {pe64 ? 140 : -1, pe64 ? 140 : -1, -1, 200}};
}

ListGridModel* DelayImportPage::descriptors() const {
    return m_descriptors;
}

ListGridModel* DelayImportPage::thunks() const {
    return m_thunks;
}

void DelayImportPage::itemSelected(int item) {
    // Item -1 empties the thunk grid.
    m_thunks->showDescriptor(item);
}

// --- bound imports -----------------------------------------------------------------------------------

namespace {
constexpr auto kBoundTitles =
    TitlesAround<tables::BoundImportDescriptor>(std::array{"Offset", "Kind", "Module Name"});
} // namespace

// The bound import descriptors and, after each, its forwarder references.
class BoundImportList final : public RecordListModel {
  public:
    explicit BoundImportList(PeFile& pe, QObject* parent)
        : RecordListModel(pe, kBoundTitles.names, BoundImportDescriptorDesc,
                          BoundImportPage::ColTimeDateStamp, parent),
          m_index(IndexBoundImports(pe)) {
        const auto dir = GetDirectoryRange(pe, kDirBoundImport);
        m_dir = dir ? dir->pos : kNowhere;
    }

    Pos record(int k) const override { return m_index[size_t(k)].pos; }

  protected:
    int countItems() const override { return int(m_index.size()); }

    // A forwarder reference has Reserved where a descriptor counts them.
    StructDesc recordDesc(int k) const override {
        return forwarder(k) ? StructDesc(BoundForwarderRefDesc) : StructDesc(BoundImportDescriptorDesc);
    }

    GridCell itemCell(int k, int column) const override {
        GridCell c = RecordListModel::itemCell(k, column);
        if (column == BoundImportPage::ColRefs) {
            // The reason for the extra condition is in the inline comment on this line.
            c.editable = c.editable && forwarder(k); // the count lays out the rows that follow
            // A descriptor's count cell is greyed unless another mark already applies to it.
            if (!c.editable && c.mark == CellMark::None) c.mark = CellMark::Grey;
        }
        return c;
    }

    GridCell otherCell(int k, int column) const override {
        switch (column) {
        case BoundImportPage::ColOffset:
            return Fixed(Hex8(record(k)));
        case BoundImportPage::ColKind:
            return Fixed(forwarder(k) ? QStringLiteral("Forwarder") : QStringLiteral("Descriptor"));
        default:
            return NameCell(m_pe, moduleName(k));
        }
    }

    QString otherType(int column) const override {
        return column == BoundImportPage::ColModuleName ? TypeNameText(m_pe, FT_SZANSI) : QString();
    }

    QString otherOffset(int k, int column) const override {
        return column == BoundImportPage::ColModuleName ? PositionText(moduleName(k)) : QString();
    }

  private:
    bool forwarder(int k) const { return m_index[size_t(k)].forwarder; }

    Pos moduleName(int k) const {
        uint64_t offset = 0;
        // A forwarder reference holds the field where a descriptor does; every
        // name is placed from the start of the directory.
        if (!ReadValue(m_pe, record(k), BoundImportDescriptorDesc, "OffsetModuleName", offset))
            return kNowhere;
        // The name offset counts from the directory start. For example, offset 0x20 with the
        // directory at 0x400 gives 0x420.
        return m_dir + offset;
    }

    Pos m_dir;
    std::vector<BoundImportRow> m_index;
};

BoundImportPage::BoundImportPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_rows = new BoundImportList(pe, this);
    // A single grid, so no selection is followed.
    m_grids = {m_rows};
    m_widths = {{-1, -1, 160}};
}

ListGridModel* BoundImportPage::rows() const {
    return m_rows;
}

// --- exceptions --------------------------------------------------------------------------------------

namespace {

constexpr auto kFunctionTitles = TitlesAround<tables::RuntimeFunction>(std::array{"Offset"});

const char* const kRegisters[16] = {"RAX", "RCX", "RDX", "RBX", "RSP", "RBP", "RSI", "RDI",
                                    "R8",  "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};

QString UnwindMeaning(int field, quint64 value) {
    if (field == 0) {
        // Concatenated rather than through arg(): one row per function.
        QString flags;
        // The low 3 bits hold the version and the bits above them the flags. For example, 0x09
        // gives "Version 1, Flags EHANDLER" and 0x19 gives "Version 1, Flags EHANDLER|UHANDLER".
        const unsigned f = unsigned(value) >> 3;
        for (const auto& [bit, name] : {std::pair{1u, "EHANDLER"}, {2u, "UHANDLER"}, {4u, "CHAININFO"}})
            if (f & bit) flags += (flags.isEmpty() ? QString() : QStringLiteral("|")) + QLatin1String(name);
        return QStringLiteral("Version ") + QString::number(value & 7) + QStringLiteral(", Flags ") +
               (flags.isEmpty() ? QStringLiteral("none") : flags);
    }
    if (field == 3) {
        // The low nibble names the register and the high nibble the offset in 16-byte units. For
        // example, 0x25 gives RBP at offset 0x20; a low nibble of 0 means no frame register.
        if ((value & 0xF) == 0) return QStringLiteral("No frame register");
        return QStringLiteral("Frame register %1, offset %2")
            .arg(QString::fromLatin1(kRegisters[value & 0xF]), Hex2(quint8(((value >> 4) & 0xF) * 16)));
    }
    // Fields other than 0 and 3 get no description.
    return QString();
}

} // namespace

// The x64 function table.
class RuntimeFunctionList final : public RecordListModel {
  public:
    explicit RuntimeFunctionList(PeFile& pe, QObject* parent)
        : RecordListModel(pe, kFunctionTitles.names, RuntimeFunctionDesc, 1, parent),
          m_count(CountRuntimeFunctions(pe)) {
        const auto dir = GetDirectoryRange(pe, kDirException);
        m_dir = dir ? dir->pos : kNowhere;
    }

    Pos record(int k) const override { return m_dir + Pos(k) * kRuntimeFunctionSize; }

  protected:
    int countItems() const override { return int(m_count); }
    // Offset is the only column that is no field.
    GridCell otherCell(int k, int) const override { return Fixed(Hex8(record(k))); }

  private:
    Pos m_dir;
    uint32_t m_count;
};

ExceptionPage::ExceptionPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_follows = true;
    m_functions = new RuntimeFunctionList(pe, this);
    m_unwind = new FieldGridModel(
        pe, [] { return StructDesc(nullptr); }, kNowhere, true, {}, this);
    m_unwind->setDescribe(UnwindMeaning);
    m_grids = {m_functions, m_unwind};
    m_widths = {{}, {160, -1, -1, -1, 260}};
    if (!IsPe64(pe))
        m_notes << QStringLiteral("The function table is read in the x64 layout; this image is not PE32+.");
}

ListGridModel* ExceptionPage::functions() const {
    return m_functions;
}

void ExceptionPage::itemSelected(int item) {
    uint64_t unwind = 0;
    if (item < 0 ||
        !ReadValue(m_pe, m_functions->record(item), RuntimeFunctionDesc, "UnwindInfoAddress", unwind)) {
        m_unwind->setStructure([] { return StructDesc(nullptr); }, kNowhere);
        return;
    }
    // The unwind address is an RVA, turned into a file position for the field grid.
    m_unwind->setStructure([] { return StructDesc(UnwindInfoDesc); }, RvaToPos(m_pe, uint32_t(unwind)));
}

// --- certificates --------------------------------------------------------------------------------------

namespace {
constexpr auto kCertificateTitles =
    TitlesAround<tables::WinCertificate>(std::array{"Offset"}, std::array{"Type Name", "Damage"});
} // namespace

// The WIN_CERTIFICATE entries of the attribute certificate table.
class CertificateList final : public RecordListModel {
  public:
    // The list holds a reference to the page's m_list. The page fills m_list before building the
    // list and keeps it for the list's whole life.
    CertificateList(PeFile& pe, const std::vector<CertificateEntry>& list, QObject* parent)
        : RecordListModel(pe, kCertificateTitles.names, WinCertificateDesc, CertificatePage::ColLength,
                          parent),
          m_list(list) {}

    Pos record(int k) const override { return m_list[size_t(k)].pos; }

  protected:
    int countItems() const override { return int(m_list.size()); }

    GridCell otherCell(int k, int column) const override {
        const CertificateEntry& e = m_list[size_t(k)];
        switch (column) {
        case CertificatePage::ColOffset:
            return Fixed(Hex8(e.pos));
        case CertificatePage::ColTypeName: {
            // As the type cell reads now, an edit included.
            uint64_t type = 0;
            if (!ReadValue(m_pe, e.pos, WinCertificateDesc, "wCertificateType", type))
                return GridCell::NotAvailable();
            return Fixed(QString::fromLatin1(CertificateTypeName(uint16_t(type))));
        }
        default:
            // A damaged entry with dwLength below 8 says so. Any other damage means the entry runs
            // past the table or the file.
            return Fixed(!e.damaged     ? QString()
                         : e.length < 8 ? QStringLiteral("dwLength below 8")
                                        : QStringLiteral("runs past the table or the file"));
        }
    }

  private:
    const std::vector<CertificateEntry>& m_list;
};

CertificatePage::CertificatePage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_list = ListCertificates(pe);
    m_follows = true;
    m_entries = new CertificateList(pe, m_list, this);
    m_details = new TextTableModel({QStringLiteral("Property"), QStringLiteral("Value")}, {}, this);
    m_grids = {m_entries, m_details};
    m_widths = {{}, {160, 500}};
    // Before an entry is chosen the lower grid gives the file's verdict.
    itemSelected(-1);
}

ListGridModel* CertificatePage::entries() const {
    return m_entries;
}

void CertificatePage::itemSelected(int item) {
    QList<QStringList> rows;
    if (item >= 0 && size_t(item) < m_list.size()) {
        const CertificateEntry& e = m_list[size_t(item)];
        // Only undamaged entries of type 2 are parsed as PKCS#7; any other entry shows the
        // verification rows alone.
        if (e.type == 2 && !e.damaged) {
            // A damaged entry is the last one: this one lies inside the file.
            std::vector<uint8_t> der(e.length - kCertificateHeaderSize);
            std::optional<SignerSummary> s;
            // The DER is the entry's length less the header, read from just after the header. If
            // the read fails, s stays empty.
            if (m_pe.ReadBuffer(e.pos + kCertificateHeaderSize, der.data(), der.size()))
                s = ReadPkcs7Signer(der.data(), der.size());
            if (s) {
                rows = {{QStringLiteral("Signer Subject"), s->subject},
                        {QStringLiteral("Issuer Subject"), s->issuer},
                        {QStringLiteral("Serial Number"), s->serial},
                        {QStringLiteral("Not Before"), s->notBefore},
                        {QStringLiteral("Not After"), s->notAfter},
                        {QStringLiteral("Digest Algorithm"), s->digest},
                        {QStringLiteral("Certificates"), Number(quint64(s->certificates))}};
            } else {
                // A signature that cannot be read or parsed gives one N/A row.
                rows = {{QStringLiteral("PKCS#7"), NotAvailableText()}};
            }
        }
    }
    // Verification rows follow in every case, including when nothing is selected.
    rows += verificationRows(item);
    m_details->setRows(rows);
}

QList<QStringList> CertificatePage::verificationRows(int item) {
    // Verified once per state of the image: selecting entries costs nothing more.
    const uint64_t state = m_pe.GetJournal().State();
    // Verification runs again only when the journal state or the file size has changed; otherwise
    // the cached result serves every selection.
    if (!m_verification || m_verifiedState != state || m_verifiedSize != m_pe.GetSize()) {
        m_verification = VerifySignatures(m_pe);
        m_verifiedState = state;
        m_verifiedSize = m_pe.GetSize();
    }
    QList<QStringList> rows = {{QStringLiteral("Verification"), OutcomeText(m_verification->outcome)}};
    for (const VerifyLine& line : m_verification->lines) {
        // The file's lines everywhere; a signature's with its own entry, or
        // all of them before an entry is selected.
        if (line.entry >= 0 && item >= 0 && line.entry != item) continue;
        // File-wide lines (entry < 0) keep their check text as it is. A signature's line is
        // prefixed with the signature and a colon.
        const QString check =
            line.entry < 0 ? line.check : line.signature + QStringLiteral(": ") + line.check;
        // Without a verdict the value is the text alone; otherwise it reads "verdict: text".
        rows.append(
            {check, line.verdict.isEmpty() ? line.text : line.verdict + QStringLiteral(": ") + line.text});
    }
    return rows;
}

void CertificatePage::dumpTo(DumpSink& sink) {
    // With entries, the base dump shows the lower grid for each one. With none, the lower grid is
    // filled for no selection and dumped on its own.
    DirectoryPage::dumpTo(sink);
    // Without entries the verdict still says why.
    if (m_list.empty()) {
        itemSelected(-1);
        sink.model(*m_details);
    }
}

QList<PageCommand> CertificatePage::contextCommands() {
    PageCommand save;
    save.caption = QString::fromLatin1(kSaveCertificate);
    // Enabled only while the selected entry is in range. The action reads m_selected when it runs,
    // not when the menu is built.
    save.enabled = [this] { return m_selected >= 0 && size_t(m_selected) < m_list.size(); };
    save.input = CommandInput::Asking(CommandInput::SaveFile, save.caption);
    save.action = [this](const QString& path, QString* why) {
        return saveCertificate(m_selected, path, why);
    };
    return {save};
}

// Saves the bytes after the header, up to the end that dwLength gives, cut at the file's end. An
// entry at 0x1000 with dwLength 0x500 saves from its header's end up to 0x1500.
bool CertificatePage::saveCertificate(int k, const QString& path, QString* why) const {
    if (k < 0 || size_t(k) >= m_list.size()) {
        if (why) *why = QStringLiteral("no certificate %1 (the table has %2)").arg(k).arg(m_list.size());
        return false;
    }
    const CertificateEntry& e = m_list[size_t(k)];
    const Pos data = e.pos + kCertificateHeaderSize;
    // The max keeps a dwLength below the header size from putting the end before the header.
    const uint64_t end =
        std::min<uint64_t>(e.pos + std::max(e.length, kCertificateHeaderSize), m_pe.GetSize());
    // An entry shorter than its header, or one whose data starts at or past the file's end, has
    // nothing to save.
    if (e.length < kCertificateHeaderSize || end <= data) {
        if (why) *why = QStringLiteral("certificate %1 holds no data").arg(k);
        return false;
    }
    return SaveImageRange(m_pe, path, data, end - data, why);
}

bool CertificatePage::saveCertificatesPem(int k, const QString& path, QString* why) const {
    if (k < 0 || size_t(k) >= m_list.size()) {
        if (why) *why = QStringLiteral("no certificate %1 (the table has %2)").arg(k).arg(m_list.size());
        return false;
    }
    const CertificateEntry& e = m_list[size_t(k)];
    const Pos data = e.pos + kCertificateHeaderSize;
    const uint64_t end =
        std::min<uint64_t>(e.pos + std::max(e.length, kCertificateHeaderSize), m_pe.GetSize());
    // A dwLength below the header puts the end at the header's end, so this check refuses such an
    // entry too.
    if (end <= data) {
        if (why) *why = QStringLiteral("certificate %1 holds no data").arg(k);
        return false;
    }
    // The certificates are read straight from the image buffer, from data up to end.
    const uint8_t* der = m_pe.GetBuffer() + data;
    QByteArray pem;
    // Each certificate that Pkcs7Certificates finds in the data becomes one PEM block, in the
    // order found.
    for (const ByteRange& c : Pkcs7Certificates(der, end - data)) {
        const QByteArray base64 =
            QByteArray::fromRawData(reinterpret_cast<const char*>(der + c.pos), qsizetype(c.size)).toBase64();
        pem += "-----BEGIN CERTIFICATE-----\n";
        // Base64 is wrapped at 64 characters. A 1000-byte certificate gives 1336 characters: 20
        // full lines and one of 56.
        for (qsizetype i = 0; i < base64.size(); i += 64)
            pem += base64.mid(i, 64) + '\n';
        pem += "-----END CERTIFICATE-----\n";
    }
    if (pem.isEmpty()) {
        if (why) *why = QStringLiteral("certificate %1 is no PKCS#7 SignedData with certificates").arg(k);
        return false;
    }
    // QSaveFile replaces the file at path only on commit, so a failed write leaves any earlier
    // file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size() || !file.commit()) {
        if (why) *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// --- rich header -----------------------------------------------------------------------------------------

namespace {
const char* const kRichTitles[] = {"Offset", "Comp.id", "Product Id", "Build",
                                   "Count",  "Product", "Tool",       "Release"};
} // namespace

// The rich header's entries: each compiler id split into product and build,
// with its count.
class RichEntryList final : public ListGridModel {
  public:
    RichEntryList(PeFile& pe, std::optional<RichHeader> rich, QObject* parent)
        : ListGridModel(pe, kRichTitles, parent), m_rich(std::move(rich)) {}

  protected:
    // Without a rich header the list has no rows, so *m_rich is never read.
    int countItems() const override { return m_rich ? int(m_rich->entryCount) : 0; }

    GridCell itemCell(int k, int column) const override {
        uint32_t id = 0, count = 0;
        // The offset needs no read, so it shows even where the entry cannot be read.
        if (column == 0) return Fixed(Hex8(entry(k)));
        if (!ReadRichEntry(m_pe, *m_rich, uint32_t(k), id, count)) return GridCell::NotAvailable();
        switch (column) {
        case 1:
            return Fixed(Hex8(id));
        case 2:
            // The id's high 16 bits are the product id and its low 16 bits the build. For example,
            // 0x00FF7809 gives product 0x00FF and build 0x7809.
            return Fixed(FormatValue(id >> 16, 2));
        case 3:
            return Fixed(FormatValue(id & 0xFFFF, 2));
        case 4:
            return Fixed(Hex8(count));
        default: {
            // Columns 5, 6 and 7 show the product name, tool and release that DescribeRichProduct
            // gives for the id.
            const RichProductInfo p = DescribeRichProduct(uint16_t(id >> 16), uint16_t(id));
            return Fixed(QString::fromStdString(column == 5 ? p.name : column == 6 ? p.tool : p.release));
        }
        }
    }

    QString typeText(int column) const override {
        // Offset and the descriptive columns are no stored fields, so they have no type or offset.
        if (column == 0 || column > 4) return QString();
        return TypeNameText(m_pe, column == 2 || column == 3 ? FT_WORD : FT_DWORD);
    }

    QString itemOffset(int k, int column) const override {
        if (column == 0 || column > 4) return QString();
        // Count lies 4 bytes after the id. The product id's offset is 2 because it is the id's
        // high word in little-endian order, and the build lies at 0.
        return PositionText(entry(k) + (column == 4 ? 4 : column == 2 ? 2 : 0));
    }

  private:
    Pos entry(int k) const { return m_rich ? RichEntryPos(*m_rich, uint32_t(k)) : kNowhere; }

    std::optional<RichHeader> m_rich;
};

RichHeaderPage::RichHeaderPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    const std::optional<RichHeader> rich = FindRichHeader(pe);
    QList<QStringList> summary;
    // The checksum reads as valid only when the computed checksum equals the XOR key.
    if (rich)
        summary = {
            {QStringLiteral("Offset"), Hex8(rich->start)},
            {QStringLiteral("XOR Key"), Hex8(rich->key)},
            {QStringLiteral("Computed Checksum"), Hex8(rich->computedChecksum)},
            {QStringLiteral("Checksum"),
             rich->computedChecksum == rich->key ? QStringLiteral("valid") : QStringLiteral("invalid")},
            {QStringLiteral("Entries"), Number(rich->entryCount)},
        };
    m_summary = new TextTableModel({QStringLiteral("Property"), QStringLiteral("Value")}, summary, this);
    // The list gets its own copy of the header. Without a header, both the summary and the list
    // are empty.
    m_entries = new RichEntryList(pe, rich, this);
    m_grids = {m_summary, m_entries};
    m_widths = {{160, 120}, {-1, -1, -1, -1, -1, 130, 200, 140}};
}

ListGridModel* RichHeaderPage::entries() const {
    return m_entries;
}

std::unique_ptr<Page> MakeExceptionPage(const PageSource& source) {
    return std::make_unique<ExceptionPage>(source.pe);
}

std::unique_ptr<Page> MakeCertificatePage(const PageSource& source) {
    return std::make_unique<CertificatePage>(source.pe);
}

std::unique_ptr<Page> MakeRelocationPage(const PageSource& source) {
    return std::make_unique<RelocationPage>(source.pe);
}

std::unique_ptr<Page> MakeDebugPage(const PageSource& source) {
    return std::make_unique<DebugPage>(source.pe);
}

std::unique_ptr<Page> MakeTlsPage(const PageSource& source) {
    return std::make_unique<TlsPage>(source.pe);
}

std::unique_ptr<Page> MakeLoadConfigPage(const PageSource& source) {
    // The load configuration is a single field page, not a DirectoryPage.
    return CreateLoadConfigPage(source.pe);
}

std::unique_ptr<Page> MakeBoundImportPage(const PageSource& source) {
    return std::make_unique<BoundImportPage>(source.pe);
}

std::unique_ptr<Page> MakeDelayImportPage(const PageSource& source) {
    return std::make_unique<DelayImportPage>(source.pe);
}

std::unique_ptr<Page> MakeRichHeaderPage(const PageSource& source) {
    return std::make_unique<RichHeaderPage>(source.pe);
}

} // namespace vorlith
