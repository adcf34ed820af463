#include "directories/DirectoryPages.h"

#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"

#include <utility>

namespace vorlith {

namespace {

GridCell Fixed(const QString& text) {
    return GridCell::Grey(text);
}

QString Number(quint64 n) {
    return QString::number(n);
}

// The section an RVA lies in, by name; "" when none.
QString SectionOf(const PeFile& pe, uint32_t rva) {
    const uint16_t s = GetSectionOfRva(pe, rva);
    return s == kNoSection ? QString() : QString::fromLatin1(ReadSectionName(pe, s).c_str());
}

std::optional<QString> ReadName(const PeFile& pe, Pos p) {
    std::string name;
    if (!pe.ReadString(p, name, kNameReadLimit)) return std::nullopt;
    return WidenName(name);
}

// A pointer-wide value as typed into a cell: plain hex, two digits per byte.
bool ParsePointer(const QString& text, uint32_t width, uint64_t& value) {
    if (!IsHexEntry(text, int(2 * width))) return false;
    value = ParseHex64(text);
    return true;
}

} // namespace

// --- relocations ----------------------------------------------------------------------

namespace {
constexpr auto kBlockTitles =
    TitlesAround<tables::BaseRelocation>(std::array{"Offset"}, std::array{"Entries", "Damage"});
const char* const kEntryTitles[] = {"Offset", "Entry", "Type", "Page Offset", "RVA", "Value"};
} // namespace

QString RelocationPage::DamageText(uint8_t damage) {
    QStringList parts;
    if (damage & kBlockTooSmall) parts << QStringLiteral("SizeOfBlock below 8");
    if (damage & kBlockOddSize) parts << QStringLiteral("SizeOfBlock not a multiple of 2");
    if (damage & kBlockPastDirectory) parts << QStringLiteral("runs past the directory");
    if (damage & kBlockCutByFile) parts << QStringLiteral("runs past the end of the file");
    return parts.join(QStringLiteral(", "));
}

RelocationPage::RelocationPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_index = IndexRelocationBlocks(pe);
    if (!GetRelocationDirectoryBounds(pe, m_dirStart, m_dirEnd)) m_dirStart = m_dirEnd = kNowhere;
    m_follows = true;
    m_blocks = new ListGridModel(
        kBlockTitles.names,
        {.count = [this] { return int(m_index.size()); },
         .cell = [this](int k, int column) -> GridCell {
             RelocationBlock b;
             if (!block(k, b)) return GridCell::NotAvailable();
             switch (column) {
             case BlockOffset:
                 return Fixed(Hex8(b.pos));
             case BlockPageRva:
             case BlockSize:
                 return RecordFieldCell(m_pe, b.pos, BaseRelocationDesc, column - BlockPageRva);
             case BlockEntries:
                 return Fixed(Number(b.entryCount));
             default:
                 return Fixed(DamageText(b.damage));
             }
         },
         .type =
             [this](int column) { return RecordFieldType(m_pe, BaseRelocationDesc, column - BlockPageRva); },
         .offset =
             [this](int k, int column) {
                 return RecordFieldOffset(m_pe, m_index[size_t(k)], BaseRelocationDesc,
                                          column - BlockPageRva);
             },
         // The blocks keep their places until the page is opened again.
         .write =
             [this](int k, int column, const QString& text) {
                 return CommitRecordField(m_pe, m_index[size_t(k)], BaseRelocationDesc, column - BlockPageRva,
                                          text);
             }},
        this);
    m_entries = new ListGridModel(
        kEntryTitles,
        {.count = [this] { return m_hasBlock ? int(m_block.entryCount) : 0; },
         .cell = [this](int k, int column) -> GridCell {
             const Pos e = entry(k);
             uint16_t word = 0;
             if (column == EntryOffset) return Fixed(Hex8(e));
             if (!m_pe.ReadU16(e, word)) return GridCell::NotAvailable();
             const unsigned type = word >> 12;
             const uint32_t rva = m_block.pageRva + (word & 0xFFF);
             switch (column) {
             case EntryValue:
                 return GridCell::Text(FormatValue(word, 2), true);
             case EntryType:
                 return Fixed(QString::fromLatin1(RelocationTypeName(type)));
             case EntryPageOffset:
                 return Fixed(FormatValue(word & 0xFFF, 2));
             case EntryRva:
                 return Fixed(Hex8(rva));
             default: {
                 const unsigned width = RelocationWidth(type);
                 if (width == 0) return Fixed(QString());
                 uint64_t v = 0;
                 if (!m_pe.ReadBuffer(RvaToPos(m_pe, rva), &v, width)) return GridCell::NotAvailable();
                 return Fixed(FormatValue(v, int(width)));
             }
             }
         },
         .type =
             [this](int column) { return column == EntryValue ? TypeNameText(m_pe, FT_WORD) : QString(); },
         .offset = [this](int k, int column) { return column == EntryValue ? Hex8(entry(k)) : QString(); },
         .write =
             [this](int k, int column, const QString& text) {
                 return column == EntryValue && m_hasBlock && IsHexEntry(text, 4) &&
                        m_pe.WriteU16(entry(k), uint16_t(text.toUInt(nullptr, 16)));
             }},
        this);
    m_grids = {m_blocks, m_entries};
    m_widths = {{}, {}};
}

bool RelocationPage::block(int k, RelocationBlock& b) const {
    return k >= 0 && size_t(k) < m_index.size() &&
           ReadRelocationBlock(m_pe, m_index[size_t(k)], m_dirStart, m_dirEnd, b);
}

void RelocationPage::itemSelected(int item) {
    // The block as it is now; an edit of its size shows at the next selection.
    m_hasBlock = block(item, m_block);
    m_entries->refresh();
}

// --- TLS -------------------------------------------------------------------------------

namespace {
const char* const kCallbackTitles[] = {"Offset", "Callback VA", "RVA", "Section"};
} // namespace

TlsPage::TlsPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_directory = new FieldGridModel(
        pe, [] { return StructDesc(TlsDirectoryDesc); }, GetDataDirectory(pe, kDirTls), false, {}, this);
    m_array = GetTlsCallbackArray(pe);
    bool terminated = false;
    m_count = CountTlsCallbacks(pe, m_array, &terminated);
    if (m_array != kNowhere && !terminated)
        m_notes << QStringLiteral(
            "The callback list has no terminating zero: it is cut where its section ends.");
    const bool pe64 = IsPe64(pe);
    const uint32_t w = pe64 ? 8 : 4;
    m_callbacks = new ListGridModel(
        kCallbackTitles,
        {.count = [this] { return int(m_count); },
         .cell = [this, w](int k, int column) -> GridCell {
             const Pos p = m_array + Pos(k) * w;
             uint64_t va = 0;
             if (column == CallbackOffset) return Fixed(Hex8(p));
             if (!m_pe.ReadBuffer(p, &va, w)) return GridCell::NotAvailable();
             if (column == CallbackVa) return GridCell::Text(FormatValue(va, int(w)), true);
             const uint32_t rva = VaToRvaAny(m_pe, va);
             if (rva == 0) return GridCell::NotAvailable();
             return Fixed(column == CallbackRva ? Hex8(rva) : SectionOf(m_pe, rva));
         },
         .type = [this](int column) { return column == CallbackVa ? TypeNameText(m_pe, FT_PTR) : QString(); },
         .offset =
             [this, w](int k, int column) {
                 return column == CallbackVa ? PositionText(m_array + Pos(k) * w) : QString();
             },
         .write =
             [this, w](int k, int column, const QString& text) {
                 uint64_t v = 0;
                 return column == CallbackVa && ParsePointer(text, w, v) &&
                        m_pe.WriteBuffer(m_array + Pos(k) * w, &v, w);
             }},
        this);
    m_grids = {m_directory, m_callbacks};
    m_widths = {{200, -1, -1, pe64 ? 140 : -1}, {-1, pe64 ? 140 : -1}};
}

// --- debug -------------------------------------------------------------------------------

namespace {

constexpr auto kDebugTitles =
    TitlesAround<tables::DebugDirectory>(std::array{"Offset"}, std::array{"Type Name"});
static_assert(std::size(kDebugTitles.names) == DebugPage::kTypeNameColumn + 1);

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

DebugPage::DebugPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_dir = GetDataDirectory(pe, kDirDebug);
    m_follows = true;
    m_entries = new ListGridModel(
        kDebugTitles.names,
        {.count = [this] { return int(CountDebugEntries(m_pe)); },
         .cell = [this](int k, int column) -> GridCell {
             const Pos e = entry(k);
             if (column == 0) return Fixed(Hex8(e));
             if (column < kTypeNameColumn) return RecordFieldCell(m_pe, e, DebugDirectoryDesc, column - 1);
             uint64_t type = 0;
             if (!ReadValue(m_pe, e, DebugDirectoryDesc, "Type", type)) return GridCell::NotAvailable();
             return Fixed(QString::fromLatin1(DebugTypeName(uint32_t(type))));
         },
         .type = [this](int column) { return RecordFieldType(m_pe, DebugDirectoryDesc, column - 1); },
         .offset =
             [this](int k, int column) {
                 return RecordFieldOffset(m_pe, entry(k), DebugDirectoryDesc, column - 1);
             },
         .write =
             [this](int k, int column, const QString& text) {
                 return CommitRecordField(m_pe, entry(k), DebugDirectoryDesc, column - 1, text);
             }},
        this);
    m_record = new FieldGridModel(
        pe, [] { return StructDesc(nullptr); }, kNowhere, true, {}, this);
    m_record->setShowLongFields(true);
    m_grids = {m_entries, m_record};
    m_widths = {{}, {120, -1, -1, 300, 280}};
}

Pos DebugPage::entry(int k) const {
    return m_dir + Pos(k) * kDebugEntrySize;
}

void DebugPage::itemSelected(int item) {
    std::optional<CodeViewRecord> cv;
    if (item >= 0) cv = GetCodeViewRecord(m_pe, uint32_t(item));
    if (!cv) {
        m_record->setDescribe({});
        m_record->setStructure([] { return StructDesc(nullptr); }, kNowhere);
        return;
    }
    const StructDesc d = cv->desc;
    const Pos p = cv->pos;
    m_record->setDescribe([this, d, p](int field, quint64) -> QString {
        if (field == 0) return d == CodeViewRsdsDesc ? QStringLiteral("RSDS") : QStringLiteral("NB10");
        if (d == CodeViewRsdsDesc && field == 1) {
            uint8_t g[16];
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
    PeFile* p = &pe;
    std::vector<DialogRow> rows = {{DialogRow::Flags, "GuardFlags", GuardFlagsList, "GuardFlags", ""}};
    auto model = std::make_unique<FieldGridModel>(
        pe, [p] { return GetLoadConfigDesc(*p); }, GetDataDirectory(pe, kDirLoadConfig), true, rows);
    model->setFieldLimit([p] { return LoadConfigFieldCount(*p); });
    // Addresses in the structure are virtual addresses; their RVAs help to
    // find what they point to.
    model->setDescribe([p](int field, quint64 value) -> QString {
        const StructDesc d = GetLoadConfigDesc(*p);
        const QString name = QString::fromLatin1(d[field].name);
        const bool address = name == QLatin1String("SecurityCookie") || name == QLatin1String("EditList") ||
                             name.endsWith(QLatin1String("Table")) || name.endsWith(QLatin1String("Pointer"));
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

DelayImportPage::DelayImportPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_dir = GetDataDirectory(pe, kDirDelayImport);
    m_count = CountDelayImportDescriptors(pe);
    m_pe64 = IsPe64(pe);
    m_follows = true;
    findEnds();
    m_descriptors = new ListGridModel(
        kDelayTitles.names,
        {.count = [this] { return int(m_count); },
         .cell = [this](int i, int column) -> GridCell {
             if (column >= ColFirstField)
                 return RecordFieldCell(m_pe, record(i), DelayImportDescriptorDesc, column - ColFirstField);
             if (column == ColModuleName) {
                 auto name = ReadName(m_pe, moduleName(i));
                 return name ? Fixed(*name) : GridCell::NotAvailable();
             }
             return Fixed(Number(m_ends.count(m_pe, thunkArray(i), m_pe64)));
         },
         .type =
             [this](int column) {
                 if (column == ColModuleName) return TypeNameText(m_pe, FT_SZANSI);
                 if (column == ColImports) return QStringLiteral("(nFunctions)");
                 return RecordFieldType(m_pe, DelayImportDescriptorDesc, column - ColFirstField);
             },
         .offset =
             [this](int i, int column) {
                 if (column == ColModuleName) return PositionText(moduleName(i));
                 if (column == ColImports) return NotAvailableText();
                 return RecordFieldOffset(m_pe, record(i), DelayImportDescriptorDesc, column - ColFirstField);
             },
         .write =
             [this](int i, int column, const QString& text) {
                 if (!CommitRecordField(m_pe, record(i), DelayImportDescriptorDesc, column - ColFirstField, text))
                     return false;
                 findEnds();
                 return true;
             }},
        this);
    const int w = m_pe64 ? 8 : 4;
    m_thunks = new ListGridModel(
        kThunkTitles,
        {.count = [this] { return int(m_thunkCount); },
         .cell = [this, w](int k, int column) -> GridCell {
             uint64_t v = 0;
             if (column == ThunkInt || column == ThunkIat) {
                 const Pos a = column == ThunkInt ? intArray(m_selected) : iatArray(m_selected);
                 if (!ReadThunk(m_pe, a, uint64_t(k), m_pe64, v)) return GridCell::NotAvailable();
                 return GridCell::Text(FormatValue(v, w), true);
             }
             if (!ReadThunk(m_pe, thunkArray(m_selected), uint64_t(k), m_pe64, v))
                 return GridCell::NotAvailable();
             if (IsOrdinalThunk(v, m_pe64))
                 return column == ThunkHint
                            ? GridCell::NotAvailable()
                            : Fixed(QStringLiteral("Ordinal: %1").arg(Hex8(ThunkOrdinal(v, m_pe64))));
             const Pos p = hintName(v);
             uint16_t hint = 0;
             if (!m_pe.ReadU16(p, hint)) return GridCell::NotAvailable();
             if (column == ThunkHint) return Fixed(FormatValue(hint, 2));
             auto name = ReadName(m_pe, p + 2);
             return name ? Fixed(*name) : GridCell::NotAvailable();
         },
         .type =
             [this](int column) {
                 if (column == ThunkHint) return TypeNameText(m_pe, FT_WORD);
                 return TypeNameText(m_pe, column == ThunkName ? FT_SZANSI : FT_PTR);
             },
         .offset =
             [this, w](int k, int column) {
                 if (column == ThunkInt) return PositionText(intArray(m_selected) + Pos(k) * Pos(w));
                 if (column == ThunkIat) return PositionText(iatArray(m_selected) + Pos(k) * Pos(w));
                 uint64_t v = 0;
                 if (!ReadThunk(m_pe, thunkArray(m_selected), uint64_t(k), m_pe64, v) ||
                     IsOrdinalThunk(v, m_pe64))
                     return NotAvailableText();
                 return PositionText(hintName(v) + (column == ThunkName ? 2 : 0));
             },
         .write =
             [this, w](int k, int column, const QString& text) {
                 const Pos a = column == ThunkInt ? intArray(m_selected) : iatArray(m_selected);
                 uint64_t v = 0;
                 if (!((column == ThunkInt || column == ThunkIat) && ParsePointer(text, uint32_t(w), v) &&
                       m_pe.WriteBuffer(a + Pos(k) * Pos(w), &v, uint64_t(w))))
                     return false;
                 m_ends.forgetCounts();
                 return true;
             }},
        this);
    m_grids = {m_descriptors, m_thunks};
    m_widths = {{120}, {m_pe64 ? 140 : -1, m_pe64 ? 140 : -1, -1, 200}};
}

uint64_t DelayImportPage::field(int i, DescriptorField name) const {
    uint64_t v = 0;
    if (i < 0 || !ReadValue(m_pe, record(i), DelayImportDescriptorDesc, name, v)) return 0;
    return v;
}

Pos DelayImportPage::array(int i, DescriptorField name) const {
    const uint64_t v = field(i, name);
    const uint32_t rva = v ? DelayAddressToRva(m_pe, uint32_t(field(i, "Attributes")), v) : 0;
    return rva ? RvaToPos(m_pe, rva) : kNowhere;
}

Pos DelayImportPage::thunkArray(int i) const {
    // The name table when there is one, else the address table as bound.
    return field(i, "ImportNameTableRVA") ? intArray(i) : iatArray(i);
}

Pos DelayImportPage::moduleName(int i) const {
    const uint32_t rva = DelayAddressToRva(m_pe, uint32_t(field(i, "Attributes")), field(i, "DllNameRVA"));
    return rva ? RvaToPos(m_pe, rva) : kNowhere;
}

Pos DelayImportPage::hintName(uint64_t thunk) const {
    const uint32_t rva = DelayAddressToRva(m_pe, uint32_t(field(m_selected, "Attributes")), thunk);
    return rva ? RvaToPos(m_pe, rva) : kNowhere;
}

void DelayImportPage::findEnds() {
    std::vector<Pos> starts{m_dir};
    for (uint32_t i = 0; i < m_count; ++i) {
        starts.push_back(intArray(int(i)));
        starts.push_back(iatArray(int(i)));
    }
    m_ends = ThunkArrayEnds(std::move(starts));
}

void DelayImportPage::itemSelected(int item) {
    m_thunkCount = item >= 0 ? m_ends.count(m_pe, thunkArray(item), m_pe64) : 0;
    m_thunks->refresh();
}

// --- bound imports -----------------------------------------------------------------------------------

namespace {
constexpr auto kBoundTitles =
    TitlesAround<tables::BoundImportDescriptor>(std::array{"Offset", "Kind", "Module Name"});
} // namespace

BoundImportPage::BoundImportPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    auto dir = GetDirectoryRange(pe, kDirBoundImport);
    m_dir = dir ? dir->pos : kNowhere;
    m_index = IndexBoundImports(pe);
    // A forwarder reference has Reserved where a descriptor counts them.
    auto desc = [this](int k) {
        return m_index[size_t(k)].forwarder ? StructDesc(BoundForwarderRefDesc)
                                            : StructDesc(BoundImportDescriptorDesc);
    };
    m_rows = new ListGridModel(
        kBoundTitles.names,
        {.count = [this] { return int(m_index.size()); },
         .cell = [this, desc](int k, int column) -> GridCell {
             const BoundImportRow& r = m_index[size_t(k)];
             switch (column) {
             case ColOffset:
                 return Fixed(Hex8(r.pos));
             case ColKind:
                 return Fixed(r.forwarder ? QStringLiteral("Forwarder") : QStringLiteral("Descriptor"));
             case ColModuleName: {
                 auto name = ReadName(m_pe, moduleName(k));
                 return name ? Fixed(*name) : GridCell::NotAvailable();
             }
             case ColRefs: {
                 GridCell c = RecordFieldCell(m_pe, r.pos, desc(k), 2);
                 c.editable = r.forwarder; // the count lays out the rows that follow
                 if (!c.editable && c.mark == CellMark::None) c.mark = CellMark::Grey;
                 return c;
             }
             default:
                 return RecordFieldCell(m_pe, r.pos, desc(k), column - ColTimeDateStamp);
             }
         },
         .type =
             [this](int column) {
                 if (column == ColModuleName) return TypeNameText(m_pe, FT_SZANSI);
                 return RecordFieldType(m_pe, BoundImportDescriptorDesc, column - ColTimeDateStamp);
             },
         .offset =
             [this, desc](int k, int column) {
                 if (column == ColModuleName) return PositionText(moduleName(k));
                 return RecordFieldOffset(m_pe, m_index[size_t(k)].pos, desc(k), column - ColTimeDateStamp);
             },
         .write =
             [this, desc](int k, int column, const QString& text) {
                 return CommitRecordField(m_pe, m_index[size_t(k)].pos, desc(k), column - ColTimeDateStamp,
                                          text);
             }},
        this);
    m_grids = {m_rows};
    m_widths = {{-1, -1, 160}};
}

Pos BoundImportPage::moduleName(int k) const {
    uint64_t offset = 0;
    // A forwarder reference holds the field where a descriptor does; every
    // name is placed from the start of the directory.
    if (!ReadValue(m_pe, m_index[size_t(k)].pos, BoundImportDescriptorDesc, "OffsetModuleName", offset))
        return kNowhere;
    return m_dir + offset;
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
        const unsigned f = unsigned(value) >> 3;
        for (const auto& [bit, name] : {std::pair{1u, "EHANDLER"}, {2u, "UHANDLER"}, {4u, "CHAININFO"}})
            if (f & bit) flags += (flags.isEmpty() ? QString() : QStringLiteral("|")) + QLatin1String(name);
        return QStringLiteral("Version ") + QString::number(value & 7) + QStringLiteral(", Flags ") +
               (flags.isEmpty() ? QStringLiteral("none") : flags);
    }
    if (field == 3) {
        if ((value & 0xF) == 0) return QStringLiteral("No frame register");
        return QStringLiteral("Frame register %1, offset %2")
            .arg(QString::fromLatin1(kRegisters[value & 0xF]), Hex2(quint8(((value >> 4) & 0xF) * 16)));
    }
    return QString();
}

} // namespace

ExceptionPage::ExceptionPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    auto dir = GetDirectoryRange(pe, kDirException);
    m_dir = dir ? dir->pos : kNowhere;
    m_count = CountRuntimeFunctions(pe);
    m_follows = true;
    m_functions = new ListGridModel(
        kFunctionTitles.names,
        {.count = [this] { return int(m_count); },
         .cell = [this](int k, int column) -> GridCell {
             if (column == 0) return Fixed(Hex8(function(k)));
             return RecordFieldCell(m_pe, function(k), RuntimeFunctionDesc, column - 1);
         },
         .type = [this](int column) { return RecordFieldType(m_pe, RuntimeFunctionDesc, column - 1); },
         .offset =
             [this](int k, int column) {
                 return RecordFieldOffset(m_pe, function(k), RuntimeFunctionDesc, column - 1);
             },
         .write =
             [this](int k, int column, const QString& text) {
                 return CommitRecordField(m_pe, function(k), RuntimeFunctionDesc, column - 1, text);
             }},
        this);
    m_unwind = new FieldGridModel(
        pe, [] { return StructDesc(nullptr); }, kNowhere, true, {}, this);
    m_unwind->setDescribe(UnwindMeaning);
    m_grids = {m_functions, m_unwind};
    m_widths = {{}, {160, -1, -1, -1, 260}};
    if (!IsPe64(pe))
        m_notes << QStringLiteral("The function table is read in the x64 layout; this image is not PE32+.");
}

void ExceptionPage::itemSelected(int item) {
    uint64_t unwind = 0;
    if (item < 0 || !ReadValue(m_pe, function(item), RuntimeFunctionDesc, "UnwindInfoAddress", unwind)) {
        m_unwind->setStructure([] { return StructDesc(nullptr); }, kNowhere);
        return;
    }
    m_unwind->setStructure([] { return StructDesc(UnwindInfoDesc); }, RvaToPos(m_pe, uint32_t(unwind)));
}

// --- certificates --------------------------------------------------------------------------------------

namespace {
constexpr auto kCertificateTitles =
    TitlesAround<tables::WinCertificate>(std::array{"Offset"}, std::array{"Type Name", "Damage"});
} // namespace

CertificatePage::CertificatePage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_list = ListCertificates(pe);
    m_follows = true;
    m_entries = new ListGridModel(
        kCertificateTitles.names,
        {.count = [this] { return int(m_list.size()); },
         .cell = [this](int k, int column) -> GridCell {
             const CertificateEntry& e = m_list[size_t(k)];
             switch (column) {
             case ColOffset:
                 return Fixed(Hex8(e.pos));
             case ColLength:
             case ColRevision:
             case ColType:
                 return RecordFieldCell(m_pe, e.pos, WinCertificateDesc, column - ColLength);
             case ColTypeName: {
                 // As the type cell reads now, an edit included.
                 uint64_t type = 0;
                 if (!ReadValue(m_pe, e.pos, WinCertificateDesc, "wCertificateType", type))
                     return GridCell::NotAvailable();
                 return Fixed(QString::fromLatin1(CertificateTypeName(uint16_t(type))));
             }
             default:
                 return Fixed(!e.damaged     ? QString()
                              : e.length < 8 ? QStringLiteral("dwLength below 8")
                                             : QStringLiteral("runs past the table or the file"));
             }
         },
         .type = [this](int column) { return RecordFieldType(m_pe, WinCertificateDesc, column - ColLength); },
         .offset =
             [this](int k, int column) {
                 return RecordFieldOffset(m_pe, m_list[size_t(k)].pos, WinCertificateDesc,
                                          column - ColLength);
             },
         .write =
             [this](int k, int column, const QString& text) {
                 return CommitRecordField(m_pe, m_list[size_t(k)].pos, WinCertificateDesc, column - ColLength,
                                          text);
             }},
        this);
    m_details = new TextTableModel({QStringLiteral("Property"), QStringLiteral("Value")}, {}, this);
    m_grids = {m_entries, m_details};
    m_widths = {{}, {160, 500}};
}

void CertificatePage::itemSelected(int item) {
    QList<QStringList> rows;
    if (item >= 0 && size_t(item) < m_list.size()) {
        const CertificateEntry& e = m_list[size_t(item)];
        if (e.type == 2 && !e.damaged) {
            // A damaged entry is the last one: this one lies inside the file.
            std::vector<uint8_t> der(e.length - 8);
            std::optional<SignerSummary> s;
            if (m_pe.ReadBuffer(e.pos + 8, der.data(), der.size()))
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
                rows = {{QStringLiteral("PKCS#7"), NotAvailableText()}};
            }
        }
    }
    m_details->setRows(rows);
}

QList<DirectoryCommand> CertificatePage::contextCommands() const {
    if (m_selected < 0 || size_t(m_selected) >= m_list.size()) return {};
    return {{kCmdSave, QStringLiteral("Save Certificate"), true}};
}

bool CertificatePage::runCommand(int id, const QString& path, QString* why) {
    if (id != kCmdSave) return DirectoryPage::runCommand(id, path, why);
    return saveCertificate(m_selected, path, why);
}

bool CertificatePage::saveCertificate(int k, const QString& path, QString* why) const {
    if (k < 0 || size_t(k) >= m_list.size()) {
        if (why) *why = QStringLiteral("no certificate %1 (the table has %2)").arg(k).arg(m_list.size());
        return false;
    }
    const CertificateEntry& e = m_list[size_t(k)];
    const uint64_t end = std::min<uint64_t>(e.pos + std::max<uint32_t>(e.length, 8), m_pe.GetSize());
    if (e.length < 8 || end <= e.pos + 8) {
        if (why) *why = QStringLiteral("certificate %1 holds no data").arg(k);
        return false;
    }
    return SaveImageRange(m_pe, path, e.pos + 8, end - (e.pos + 8), why);
}

// --- rich header -----------------------------------------------------------------------------------------

namespace {
const char* const kRichTitles[] = {"Offset", "Comp.id", "Product Id", "Build", "Count"};
} // namespace

RichHeaderPage::RichHeaderPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_rich = FindRichHeader(pe);
    QList<QStringList> summary;
    if (m_rich)
        summary = {
            {QStringLiteral("Offset"), Hex8(m_rich->start)},
            {QStringLiteral("XOR Key"), Hex8(m_rich->key)},
            {QStringLiteral("Computed Checksum"), Hex8(m_rich->computedChecksum)},
            {QStringLiteral("Checksum"),
             m_rich->computedChecksum == m_rich->key ? QStringLiteral("valid") : QStringLiteral("invalid")},
            {QStringLiteral("Entries"), Number(m_rich->entryCount)},
        };
    m_summary = new TextTableModel({QStringLiteral("Property"), QStringLiteral("Value")}, summary, this);
    m_entries =
        new ListGridModel(kRichTitles,
                          {.count = [this] { return m_rich ? int(m_rich->entryCount) : 0; },
                           .cell = [this](int k, int column) -> GridCell {
                               uint32_t id = 0, count = 0;
                               if (column == 0) return Fixed(Hex8(entry(k)));
                               if (!ReadRichEntry(m_pe, *m_rich, uint32_t(k), id, count))
                                   return GridCell::NotAvailable();
                               switch (column) {
                               case 1:
                                   return Fixed(Hex8(id));
                               case 2:
                                   return Fixed(FormatValue(id >> 16, 2));
                               case 3:
                                   return Fixed(FormatValue(id & 0xFFFF, 2));
                               default:
                                   return Fixed(Hex8(count));
                               }
                           },
                           .type =
                               [this](int column) {
                                   if (column == 0) return QString();
                                   return TypeNameText(m_pe, column == 2 || column == 3 ? FT_WORD : FT_DWORD);
                               },
                           .offset =
                               [this](int k, int column) {
                                   if (column == 0) return QString();
                                   return PositionText(entry(k) + (column == 4 ? 4 : column == 2 ? 2 : 0));
                               }},
                          this);
    m_grids = {m_summary, m_entries};
    m_widths = {{160, 120}, {}};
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
