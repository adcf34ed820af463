#include "directories/DirectoryPages.h"

#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"

#include <QFile>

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

} // namespace

// --- relocations ----------------------------------------------------------------------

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
    GetRelocationDirectoryBounds(pe, m_dirStart, m_dirEnd);
    m_follows = true;
    m_blocks = new ListGridModel(
        {QStringLiteral("Offset"), QStringLiteral("VirtualAddress"), QStringLiteral("SizeOfBlock"),
         QStringLiteral("Entries"), QStringLiteral("Damage")},
        [this] { return int(m_index.size()); },
        [this](int row, int column) -> GridCell {
            RelocationBlock b;
            if (!block(row, b)) return GridCell::NotAvailable();
            switch (column) {
            case BlockOffset:
                return Fixed(Hex8(b.pos));
            case BlockPageRva:
                return RecordFieldCell(m_pe, b.pos, BaseRelocationDesc, 0);
            case BlockSize:
                return RecordFieldCell(m_pe, b.pos, BaseRelocationDesc, 1);
            case BlockEntries:
                return Fixed(Number(b.entryCount));
            default:
                return Fixed(DamageText(b.damage));
            }
        },
        [this](int row, int column, const QString& text) {
            // The blocks keep their places until the page is opened again.
            return (column == BlockPageRva || column == BlockSize) &&
                   CommitRecordField(m_pe, m_index[size_t(row)], BaseRelocationDesc, column - BlockPageRva,
                                     text);
        },
        this);
    m_entries = new ListGridModel(
        {QStringLiteral("Offset"), QStringLiteral("Entry"), QStringLiteral("Type"),
         QStringLiteral("Page Offset"), QStringLiteral("RVA"), QStringLiteral("Value")},
        [this] { return m_hasBlock ? int(m_block.entryCount) : 0; },
        [this](int row, int column) -> GridCell {
            const RelocationBlock& b = m_block;
            const Pos e = b.pos + 8 + Pos(row) * 2;
            uint16_t word = 0;
            if (column == EntryOffset) return Fixed(Hex8(e));
            if (!m_pe.ReadU16(e, word)) return GridCell::NotAvailable();
            const unsigned type = word >> 12;
            const uint32_t rva = b.pageRva + (word & 0xFFF);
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
        [this](int row, int column, const QString& text) {
            if (column != EntryValue || !m_hasBlock || !IsHexEntry(text, 4)) return false;
            return m_pe.WriteU16(m_block.pos + 8 + Pos(row) * 2, uint16_t(text.toUInt(nullptr, 16)));
        },
        this);
    m_grids = {m_blocks, m_entries};
    m_widths = {{}, {}};
}

bool RelocationPage::block(int k, RelocationBlock& b) const {
    return k >= 0 && size_t(k) < m_index.size() &&
           ReadRelocationBlock(m_pe, m_index[size_t(k)], m_dirStart, m_dirEnd, b);
}

void RelocationPage::selectRow(int row) {
    m_selected = row;
    // The block as it is now; an edit of its size shows at the next selection.
    m_hasBlock = block(row, m_block);
    m_entries->refresh();
}

// --- TLS -------------------------------------------------------------------------------

TlsPage::TlsPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_directory = new FieldGridModel(
        pe, [] { return StructDesc(TlsDirectoryDesc); }, GetDataDirectory(pe, kDirTls),
        false, {}, this);
    m_array = GetTlsCallbackArray(pe);
    bool terminated = false;
    m_count = CountTlsCallbacks(pe, m_array, &terminated);
    if (m_array != kNowhere && !terminated)
        m_notes << QStringLiteral(
            "The callback list has no terminating zero: it is cut where its section ends.");
    const bool pe64 = IsPe64(pe);
    const uint32_t w = pe64 ? 8 : 4;
    m_callbacks = new ListGridModel(
        {QStringLiteral("Offset"), QStringLiteral("Callback VA"), QStringLiteral("RVA"),
         QStringLiteral("Section")},
        [this] { return int(m_count); },
        [this, w](int row, int column) -> GridCell {
            const Pos p = m_array + Pos(row) * w;
            uint64_t va = 0;
            if (column == CallbackOffset) return Fixed(Hex8(p));
            if (!m_pe.ReadBuffer(p, &va, w)) return GridCell::NotAvailable();
            if (column == CallbackVa) return GridCell::Text(FormatValue(va, int(w)), true);
            const uint32_t rva = VaToRvaAny(m_pe, va);
            if (rva == 0) return GridCell::NotAvailable();
            return Fixed(column == CallbackRva ? Hex8(rva) : SectionOf(m_pe, rva));
        },
        [this, w](int row, int column, const QString& text) {
            if (column != CallbackVa || !IsHexEntry(text, int(2 * w))) return false;
            const uint64_t v = w == 8 ? ParseHex64(text) : text.toULongLong(nullptr, 16);
            return m_pe.WriteBuffer(m_array + Pos(row) * w, &v, w);
        },
        this);
    m_grids = {m_directory, m_callbacks};
    m_widths = {{200, -1, -1, pe64 ? 140 : -1}, {-1, pe64 ? 140 : -1}};
}

// --- debug -------------------------------------------------------------------------------

DebugPage::DebugPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_dir = GetDataDirectory(pe, kDirDebug);
    m_follows = true;
    const int fields = GetFieldCount(DebugDirectoryDesc);
    QStringList titles = QStringList{QStringLiteral("Offset")} + FieldTitles(DebugDirectoryDesc);
    titles << QStringLiteral("Type Name");
    m_entries = new ListGridModel(
        titles, [this] { return int(CountDebugEntries(m_pe)); },
        [this, fields](int row, int column) -> GridCell {
            const Pos e = entry(row);
            if (column == 0) return Fixed(Hex8(e));
            if (column <= fields) return RecordFieldCell(m_pe, e, DebugDirectoryDesc, column - 1);
            uint64_t type = 0;
            if (!ReadValue(m_pe, e, DebugDirectoryDesc, "Type", type)) return GridCell::NotAvailable();
            return Fixed(QString::fromLatin1(DebugTypeName(uint32_t(type))));
        },
        [this, fields](int row, int column, const QString& text) {
            return column >= 1 && column <= fields &&
                   CommitRecordField(m_pe, entry(row), DebugDirectoryDesc, column - 1, text);
        },
        this);
    m_record = new FieldGridModel(
        pe, [] { return StructDesc(nullptr); }, 0, true, {}, this);
    m_record->setShowLongFields(true);
    m_grids = {m_entries, m_record};
    m_widths = {{}, {120, -1, -1, 300, 280}};
}

Pos DebugPage::entry(int k) const {
    return m_dir + Pos(k) * kDebugEntrySize;
}

namespace {

QString GuidText(const uint8_t* g) {
    auto le = [g](int at, int n) {
        quint64 v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | g[at + i];
        return FormatValue(v, n);
    };
    QString tail;
    for (int i = 8; i < 16; ++i)
        tail += FormatValue(g[i], 1);
    return QStringLiteral("{%1-%2-%3-%4-%5}").arg(le(0, 4), le(4, 2), le(6, 2), tail.left(4), tail.mid(4));
}

} // namespace

void DebugPage::selectRow(int row) {
    m_selected = row;
    std::optional<CodeViewRecord> cv;
    if (row >= 0) cv = GetCodeViewRecord(m_pe, uint32_t(row));
    if (!cv) {
        m_record->setDescribe({});
        m_record->setStructure([] { return StructDesc(nullptr); }, 0);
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

FieldPage* CreateLoadConfigPage(PeFile& pe, QObject* parent) {
    PeFile* p = &pe;
    std::vector<DialogRow> rows = {{DialogRow::Flags, "GuardFlags", GuardFlagsList, "GuardFlags", ""}};
    auto* model = new FieldGridModel(
        pe, [p] { return GetLoadConfigDesc(*p); }, GetDataDirectory(pe, kDirLoadConfig),
        true, rows);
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
    return new FieldPage(model, {260, -1, -1, IsPe64(pe) ? 140 : -1, 140}, parent);
}

// --- delay-load imports -----------------------------------------------------------------------------

DelayImportPage::DelayImportPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_dir = GetDataDirectory(pe, kDirDelayImport);
    m_count = CountDelayImportDescriptors(pe);
    m_pe64 = IsPe64(pe);
    m_follows = true;
    const int fields = GetFieldCount(DelayImportDescriptorDesc);
    m_descriptors = new ListGridModel(
        QStringList{QStringLiteral("Module Name"), QStringLiteral("Imports")} +
            FieldTitles(DelayImportDescriptorDesc),
        [this] { return int(m_count); },
        [this](int row, int column) -> GridCell {
            if (column >= ColFirstField)
                return RecordFieldCell(m_pe, record(row), DelayImportDescriptorDesc, column - ColFirstField);
            if (column == ColModuleName) {
                const uint32_t rva =
                    DelayAddressToRva(m_pe, uint32_t(field(row, "Attributes")), field(row, "DllNameRVA"));
                auto name = ReadName(m_pe, rva ? RvaToPos(m_pe, rva) : kNowhere);
                return name ? Fixed(*name) : GridCell::NotAvailable();
            }
            Pos a = array(row, "ImportNameTableRVA");
            if (!field(row, "ImportNameTableRVA")) a = array(row, "ImportAddressTableRVA");
            return Fixed(Number(CountThunks(m_pe, a, m_pe64)));
        },
        [this, fields](int row, int column, const QString& text) {
            return column >= ColFirstField && column < ColFirstField + fields &&
                   CommitRecordField(m_pe, record(row), DelayImportDescriptorDesc, column - ColFirstField,
                                     text);
        },
        this);
    const int w = m_pe64 ? 8 : 4;
    m_thunks = new ListGridModel(
        {QStringLiteral("INT"), QStringLiteral("IAT"), QStringLiteral("Hint"), QStringLiteral("Name")},
        [this] { return int(m_thunkCount); },
        [this, w](int row, int column) -> GridCell {
            const bool hasInt = field(m_selected, "ImportNameTableRVA") != 0;
            const Pos intArray = hasInt ? array(m_selected, "ImportNameTableRVA") : kNowhere;
            const Pos iatArray = array(m_selected, "ImportAddressTableRVA");
            uint64_t v = 0;
            if (column == ThunkInt || column == ThunkIat) {
                const Pos a = column == ThunkInt ? intArray : iatArray;
                if (!ReadThunk(m_pe, a, uint64_t(row), m_pe64, v)) return GridCell::NotAvailable();
                return GridCell::Text(FormatValue(v, w), true);
            }
            if (!ReadThunk(m_pe, hasInt ? intArray : iatArray, uint64_t(row), m_pe64, v))
                return GridCell::NotAvailable();
            if (IsOrdinalThunk(v, m_pe64))
                return column == ThunkHint
                           ? GridCell::NotAvailable()
                           : Fixed(QStringLiteral("Ordinal: %1").arg(Hex8(ThunkOrdinal(v, m_pe64))));
            const uint32_t rva = DelayAddressToRva(m_pe, uint32_t(field(m_selected, "Attributes")), v);
            const Pos p = rva ? RvaToPos(m_pe, rva) : kNowhere;
            uint16_t hint = 0;
            if (!m_pe.ReadU16(p, hint)) return GridCell::NotAvailable();
            if (column == ThunkHint) return Fixed(FormatValue(hint, 2));
            auto name = ReadName(m_pe, p + 2);
            return name ? Fixed(*name) : GridCell::NotAvailable();
        },
        [this, w](int row, int column, const QString& text) {
            if (column != ThunkInt && column != ThunkIat) return false;
            auto a = column == ThunkInt ? array(m_selected, "ImportNameTableRVA")
                                        : array(m_selected, "ImportAddressTableRVA");
            if (!IsHexEntry(text, 2 * w)) return false;
            const uint64_t v = w == 8 ? ParseHex64(text) : text.toULongLong(nullptr, 16);
            return m_pe.WriteBuffer(a + Pos(row) * Pos(w), &v, uint64_t(w));
        },
        this);
    m_grids = {m_descriptors, m_thunks};
    m_widths = {{120}, {m_pe64 ? 140 : -1, m_pe64 ? 140 : -1, -1, 200}};
}

uint64_t DelayImportPage::field(int i, DescriptorField name) const {
    uint64_t v = 0;
    if (i < 0) return 0;
    ReadValue(m_pe, record(i), DelayImportDescriptorDesc, name, v);
    return v;
}

Pos DelayImportPage::array(int i, DescriptorField name) const {
    const uint64_t v = field(i, name);
    const uint32_t rva = v ? DelayAddressToRva(m_pe, uint32_t(field(i, "Attributes")), v) : 0;
    return rva ? RvaToPos(m_pe, rva) : kNowhere;
}

void DelayImportPage::selectRow(int row) {
    m_selected = row;
    m_thunkCount = 0;
    if (row >= 0 && uint32_t(row) < m_count) {
        Pos a = array(row, "ImportNameTableRVA");
        if (!field(row, "ImportNameTableRVA")) a = array(row, "ImportAddressTableRVA");
        m_thunkCount = CountThunks(m_pe, a, m_pe64);
    }
    m_thunks->refresh();
}

// --- bound imports -----------------------------------------------------------------------------------

BoundImportPage::BoundImportPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    auto dir = GetDirectoryRange(pe, kDirBoundImport);
    m_dir = dir ? dir->pos : kNowhere;
    m_index = IndexBoundImports(pe);
    m_rows = new ListGridModel(
        {QStringLiteral("Offset"), QStringLiteral("Kind"), QStringLiteral("Module Name"),
         QStringLiteral("TimeDateStamp"), QStringLiteral("OffsetModuleName"),
         QStringLiteral("NumberOfModuleForwarderRefs / Reserved")},
        [this] { return int(m_index.size()); },
        [this](int row, int column) -> GridCell {
            const BoundImportRow& r = m_index[size_t(row)];
            const StructDesc d = r.forwarder ? BoundForwarderRefDesc : BoundImportDescriptorDesc;
            switch (column) {
            case ColOffset:
                return Fixed(Hex8(r.pos));
            case ColKind:
                return Fixed(r.forwarder ? QStringLiteral("Forwarder") : QStringLiteral("Descriptor"));
            case ColModuleName: {
                uint64_t offset = 0;
                if (!ReadValue(m_pe, r.pos, d, "OffsetModuleName", offset)) return GridCell::NotAvailable();
                auto name = ReadName(m_pe, m_dir + offset);
                return name ? Fixed(*name) : GridCell::NotAvailable();
            }
            case ColRefs: {
                GridCell c = RecordFieldCell(m_pe, r.pos, d, 2);
                c.editable = r.forwarder; // the count lays out the rows that follow
                if (!c.editable && c.mark == CellMark::None) c.mark = CellMark::Grey;
                return c;
            }
            default:
                return RecordFieldCell(m_pe, r.pos, d, column - ColTimeDateStamp);
            }
        },
        [this](int row, int column, const QString& text) {
            const BoundImportRow& r = m_index[size_t(row)];
            const StructDesc d = r.forwarder ? BoundForwarderRefDesc : BoundImportDescriptorDesc;
            return column >= ColTimeDateStamp &&
                   CommitRecordField(m_pe, r.pos, d, column - ColTimeDateStamp, text);
        },
        this);
    m_grids = {m_rows};
    m_widths = {{-1, -1, 160}};
}

// --- exceptions --------------------------------------------------------------------------------------

namespace {

const char* const kRegisters[16] = {"RAX", "RCX", "RDX", "RBX", "RSP", "RBP", "RSI", "RDI",
                                    "R8",  "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};

QString UnwindMeaning(int field, quint64 value) {
    if (field == 0) {
        QStringList flags;
        const unsigned f = unsigned(value) >> 3;
        if (f & 1) flags << QStringLiteral("EHANDLER");
        if (f & 2) flags << QStringLiteral("UHANDLER");
        if (f & 4) flags << QStringLiteral("CHAININFO");
        return QStringLiteral("Version %1, Flags %2")
            .arg(value & 7)
            .arg(flags.isEmpty() ? QStringLiteral("none") : flags.join(QLatin1Char('|')));
    }
    if (field == 3) {
        if ((value & 0xF) == 0) return QStringLiteral("No frame register");
        return QStringLiteral("Frame register %1, offset %2")
            .arg(QString::fromLatin1(kRegisters[value & 0xF]), FormatValue(((value >> 4) & 0xF) * 16, 1));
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
        QStringList{QStringLiteral("Offset")} + FieldTitles(RuntimeFunctionDesc),
        [this] { return int(m_count); },
        [this](int row, int column) -> GridCell {
            const Pos p = m_dir + Pos(row) * kRuntimeFunctionSize;
            if (column == 0) return Fixed(Hex8(p));
            return RecordFieldCell(m_pe, p, RuntimeFunctionDesc, column - 1);
        },
        [this](int row, int column, const QString& text) {
            return column >= 1 && CommitRecordField(m_pe, m_dir + Pos(row) * kRuntimeFunctionSize,
                                                    RuntimeFunctionDesc, column - 1, text);
        },
        this);
    m_unwind = new FieldGridModel(
        pe, [] { return StructDesc(nullptr); }, 0, true, {}, this);
    m_unwind->setDescribe(UnwindMeaning);
    m_grids = {m_functions, m_unwind};
    m_widths = {{}, {160, -1, -1, -1, 260}};
    if (!IsPe64(pe))
        m_notes << QStringLiteral("The function table is read in the x64 layout; this image is not PE32+.");
}

void ExceptionPage::selectRow(int row) {
    m_selected = row;
    uint64_t unwind = 0;
    if (row < 0 || uint32_t(row) >= m_count ||
        !ReadValue(m_pe, m_dir + Pos(row) * kRuntimeFunctionSize, RuntimeFunctionDesc, "UnwindInfoAddress",
                   unwind)) {
        m_unwind->setStructure([] { return StructDesc(nullptr); }, 0);
        return;
    }
    m_unwind->setStructure([] { return StructDesc(UnwindInfoDesc); }, RvaToPos(m_pe, uint32_t(unwind)));
}

// --- certificates --------------------------------------------------------------------------------------

CertificatePage::CertificatePage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_list = ListCertificates(pe);
    m_follows = true;
    m_entries = new ListGridModel(
        {QStringLiteral("Offset"), QStringLiteral("dwLength"), QStringLiteral("wRevision"),
         QStringLiteral("wCertificateType"), QStringLiteral("Type Name"), QStringLiteral("Damage")},
        [this] { return int(m_list.size()); },
        [this](int row, int column) -> GridCell {
            const CertificateEntry& e = m_list[size_t(row)];
            switch (column) {
            case ColOffset:
                return Fixed(Hex8(e.pos));
            case ColLength:
            case ColRevision:
            case ColType:
                return RecordFieldCell(m_pe, e.pos, WinCertificateDesc, column - ColLength);
            case ColTypeName:
                return Fixed(QString::fromLatin1(CertificateTypeName(e.type)));
            default:
                return Fixed(!e.damaged     ? QString()
                             : e.length < 8 ? QStringLiteral("dwLength below 8")
                                            : QStringLiteral("runs past the table or the file"));
            }
        },
        [this](int row, int column, const QString& text) {
            return column >= ColLength && column <= ColType &&
                   CommitRecordField(m_pe, m_list[size_t(row)].pos, WinCertificateDesc, column - ColLength,
                                     text);
        },
        this);
    m_details = new ListGridModel(
        {QStringLiteral("Property"), QStringLiteral("Value")}, [this] { return int(m_detailRows.size()); },
        [this](int row, int column) { return Fixed(m_detailRows[row].value(column)); }, {}, this);
    m_grids = {m_entries, m_details};
    m_widths = {{}, {160, 500}};
}

void CertificatePage::selectRow(int row) {
    m_selected = row;
    m_detailRows.clear();
    if (row >= 0 && size_t(row) < m_list.size()) {
        const CertificateEntry& e = m_list[size_t(row)];
        if (e.type == 2 && !e.damaged) {
            std::vector<uint8_t> der(e.length - 8);
            std::optional<SignerSummary> s;
            if (m_pe.ReadBuffer(e.pos + 8, der.data(), der.size()))
                s = ReadPkcs7Signer(der.data(), der.size());
            if (s) {
                m_detailRows = {{QStringLiteral("Signer Subject"), s->subject},
                                {QStringLiteral("Issuer Subject"), s->issuer},
                                {QStringLiteral("Serial Number"), s->serial},
                                {QStringLiteral("Not Before"), s->notBefore},
                                {QStringLiteral("Not After"), s->notAfter},
                                {QStringLiteral("Digest Algorithm"), s->digest},
                                {QStringLiteral("Certificates"), Number(quint64(s->certificates))}};
            } else {
                m_detailRows = {{QStringLiteral("PKCS#7"), QStringLiteral("N/A")}};
            }
        }
    }
    m_details->refresh();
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

RichHeaderPage::RichHeaderPage(PeFile& pe, QObject* parent) : DirectoryPage(pe, parent) {
    m_rich = FindRichHeader(pe);
    if (m_rich)
        m_summaryRows = {
            {QStringLiteral("Offset"), Hex8(m_rich->start)},
            {QStringLiteral("XOR Key"), Hex8(m_rich->key)},
            {QStringLiteral("Computed Checksum"), Hex8(m_rich->computedChecksum)},
            {QStringLiteral("Checksum"),
             m_rich->computedChecksum == m_rich->key ? QStringLiteral("valid") : QStringLiteral("invalid")},
            {QStringLiteral("Entries"), Number(m_rich->entryCount)},
        };
    m_summary = new ListGridModel(
        {QStringLiteral("Property"), QStringLiteral("Value")}, [this] { return int(m_summaryRows.size()); },
        [this](int row, int column) { return Fixed(m_summaryRows[row].value(column)); }, {}, this);
    m_entries = new ListGridModel(
        {QStringLiteral("Offset"), QStringLiteral("Comp.id"), QStringLiteral("Product Id"),
         QStringLiteral("Build"), QStringLiteral("Count")},
        [this] { return m_rich ? int(m_rich->entryCount) : 0; },
        [this](int row, int column) -> GridCell {
            uint32_t id = 0, count = 0;
            const Pos p = m_rich->start + 16 + Pos(row) * 8;
            if (column == 0) return Fixed(Hex8(p));
            if (!ReadRichEntry(m_pe, *m_rich, uint32_t(row), id, count)) return GridCell::NotAvailable();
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
        {}, this);
    m_grids = {m_summary, m_entries};
    m_widths = {{160, 120}, {}};
}

} // namespace vorlith
