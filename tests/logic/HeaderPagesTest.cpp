// The header pages as logic: every cell text, N/A cells, the in-place commit
// rule, dialog rows and their write-back, and the Magic switch.
#include "editors/HeaderPages.h"
#include "PageSupport.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// What a row must show, worked out from the PE format, not from the engine.
struct ExpectedRow {
    // A row as the PE format places it: the member label, its file offset, and its size in bytes.
    QString member;
    uint64_t offset;
    unsigned size;
};

// Holds 30 labels, an RVA and a Size for each of the first 15 slots. Slot 8 is labelled "Reserved"
// twice, and the Delay Import RVA label keeps its trailing blank exactly as the page shows it.
const char* const kDataDirectoryNames[] = {"Export Directory RVA",
                                           "Export Directory Size",
                                           "Import Directory RVA",
                                           "Import Directory Size",
                                           "Resource Directory RVA",
                                           "Resource Directory Size",
                                           "Exception Directory RVA",
                                           "Exception Directory Size",
                                           "Security Directory RVA",
                                           "Security Directory Size",
                                           "Relocation Directory RVA",
                                           "Relocation Directory Size",
                                           "Debug Directory RVA",
                                           "Debug Directory Size",
                                           "Architecture Directory RVA",
                                           "Architecture Directory Size",
                                           "Reserved",
                                           "Reserved",
                                           "TLS Directory RVA",
                                           "TLS Directory Size",
                                           "Configuration Directory RVA",
                                           "Configuration Directory Size",
                                           "Bound Import Directory RVA",
                                           "Bound Import Directory Size",
                                           "Import Address Table Directory RVA",
                                           "Import Address Table Directory Size",
                                           "Delay Import Directory RVA ",
                                           "Delay Import Directory Size",
                                           ".NET MetaData Directory RVA",
                                           ".NET MetaData Directory Size"};

enum class HeaderPage { Dos, Nt, File, Optional, DataDirs };

// Works only from the raw bytes. e_lfanew is read at 0x3C, and the optional header begins 24 bytes
// later (a 4-byte signature plus a 20-byte file header), so lfanew 0x80 puts it at 0x98. A file
// too short to hold Magic is laid out as PE32.
std::vector<ExpectedRow> ExpectedRows(HeaderPage page, const std::vector<uint8_t>& bytes) {
    std::vector<ExpectedRow> rows;
    const uint64_t lfanew = RawValue(bytes, 0x3C, 4);
    const uint64_t opt = lfanew + 24;
    const bool pe64 = bytes.size() >= opt + 2 && RawValue(bytes, opt, 2) == 0x20B;
    switch (page) {
    case HeaderPage::Dos: {
        // There are 30 word rows at offsets 0, 2 and on up to 58. e_res (4 words) and e_res2 (10
        // words) name only their first word and leave 12 labels blank. e_lfanew, a dword at 0x3C,
        // follows them.
        const char* names[] = {"e_magic",    "e_cblp",    "e_cp",   "e_crlc", "e_cparhdr", "e_minalloc",
                               "e_maxalloc", "e_ss",      "e_sp",   "e_csum", "e_ip",      "e_cs",
                               "e_lfarlc",   "e_ovno",    "e_res",  "",       "",          "",
                               "e_oemid",    "e_oeminfo", "e_res2", "",       "",          "",
                               "",           "",          "",       "",       "",          ""};
        for (int i = 0; i < 30; ++i)
            rows.push_back({QString::fromLatin1(names[i]), uint64_t(2 * i), 2});
        rows.push_back({QStringLiteral("e_lfanew"), 0x3C, 4});
        break;
    }
    case HeaderPage::Nt:
        rows.push_back({QStringLiteral("Signature"), lfanew, 4});
        break;
    // The seven fields start right after the signature and their sizes add up to the 20-byte file
    // header.
    case HeaderPage::File: {
        const char* names[] = {
            "Machine",         "NumberOfSections",     "TimeDateStamp",  "PointerToSymbolTable",
            "NumberOfSymbols", "SizeOfOptionalHeader", "Characteristics"};
        const unsigned sizes[] = {2, 2, 4, 4, 4, 2, 2};
        uint64_t at = lfanew + 4;
        for (int i = 0; i < 7; ++i) {
            rows.push_back({QString::fromLatin1(names[i]), at, sizes[i]});
            at += sizes[i];
        }
        break;
    }
    case HeaderPage::Optional:
        // The layout comes from the builder's own table. A field with size 0 in this layout is
        // skipped, which is how BaseOfData disappears from PE32+.
        for (const auto& f : ImageBuilder::OptionalFields())
            if ((pe64 ? f.size64 : f.size32) != 0)
                rows.push_back({QString::fromLatin1(f.name), opt + (pe64 ? f.offset64 : f.offset32),
                                pe64 ? f.size64 : f.size32});
        break;
    case HeaderPage::DataDirs:
        // The directories start 96 bytes into a PE32 optional header and 112 into PE32+, and each
        // of the 30 rows is a 4-byte dword.
        for (int i = 0; i < 30; ++i)
            rows.push_back({QString::fromLatin1(kDataDirectoryNames[i]), opt + (pe64 ? 112 : 96) + 4 * i, 4});
        break;
    }
    return rows;
}

// Maps each page kind to its factory. The final nullptr is reached only for a value outside the
// enum.
std::unique_ptr<FieldPage> CreateHeaderPage(HeaderPage page, PeFile& pe) {
    switch (page) {
    case HeaderPage::Dos:
        return CreateDosHeaderPage(pe);
    case HeaderPage::Nt:
        return CreateNtHeadersPage(pe);
    case HeaderPage::File:
        return CreateFileHeaderPage(pe);
    case HeaderPage::Optional:
        return CreateOptionalHeaderPage(pe);
    case HeaderPage::DataDirs:
        return CreateDataDirsPage(pe);
    }
    return nullptr;
}

// Any size other than 1, 2 or 4 is named Qword; the tables here use only 8.
QString SizeName(unsigned size) {
    switch (size) {
    case 1:
        return QStringLiteral("Byte");
    case 2:
        return QStringLiteral("Word");
    case 4:
        return QStringLiteral("Dword");
    default:
        return QStringLiteral("Qword");
    }
}

// Member, Offset, Size and Value of every row, and the marks of Value cells,
// against the raw bytes; "N/A" on grey wherever the field passes the end.
void ExpectCells(HeaderPage kind, const std::vector<uint8_t>& bytes, const char* label) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, bytes)) << label;
    std::unique_ptr<FieldPage> page(CreateHeaderPage(kind, pe));
    FieldGridModel& m = *page->model();
    const std::vector<ExpectedRow> rows = ExpectedRows(kind, bytes);
    // Even a truncated file must list every row, because missing bytes only turn a value into N/A.
    ASSERT_EQ(m.rowCount(), int(rows.size())) << label;
    // Only the File and Optional pages carry the fifth column, Meaning.
    const bool meaning = kind == HeaderPage::File || kind == HeaderPage::Optional;
    ASSERT_EQ(m.columnCount(), meaning ? 5 : 4);
    QStringList titles = {"Member", "Offset", "Size", "Value"};
    if (meaning) titles << "Meaning";
    for (int c = 0; c < m.columnCount(); ++c)
        EXPECT_EQ(m.headerData(c, Qt::Horizontal).toString(), titles[c]);
    for (int r = 0; r < int(rows.size()); ++r) {
        const ExpectedRow& e = rows[r];
        SCOPED_TRACE(QStringLiteral("%1 row %2 %3").arg(label).arg(r).arg(e.member).toStdString());
        EXPECT_EQ(m.data(m.index(r, ColMember)).toString(), e.member);
        // The offset goes through Hex with width 4, the same width a Dword value uses.
        EXPECT_EQ(m.data(m.index(r, ColOffset)).toString(), Hex(e.offset, 4));
        EXPECT_EQ(m.data(m.index(r, ColSize)).toString(), SizeName(e.size));
        // A field is readable only if it ends inside the file, so a field cut partway shows N/A
        // and never a partial value.
        const bool readable = e.offset + e.size <= bytes.size();
        const QModelIndex value = m.index(r, ColValue);
        EXPECT_EQ(m.data(value).toString(),
                  readable ? Hex(RawValue(bytes, e.offset, e.size), e.size) : "N/A");
        // The Value cell is editable exactly when it can be read.
        EXPECT_EQ(m.flags(value).testFlag(Qt::ItemIsEditable), readable);
        const auto mark = CellMark(m.data(value, CellMarkRole).toInt());
        if (!readable)
            EXPECT_EQ(mark, CellMark::Grey);
        else
            EXPECT_NE(mark, CellMark::Grey);
        for (int c : {ColMember, ColOffset, ColSize})
            EXPECT_FALSE(m.flags(m.index(r, c)).testFlag(Qt::ItemIsEditable));
        if (meaning) {
            EXPECT_FALSE(m.flags(m.index(r, ColMeaning)).testFlag(Qt::ItemIsEditable));
            // A Meaning cell always carries some mark: Cyan on dialog rows and Grey everywhere
            // else.
            EXPECT_NE(CellMark(m.data(m.index(r, ColMeaning), CellMarkRole).toInt()), CellMark::None);
        }
    }
}

class EveryCellTest : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryCellTest, FixturesShowTheirBytes) {
    const std::vector<uint8_t> bytes = FixtureBytes(QString::fromLatin1(GetParam()));
    ASSERT_FALSE(bytes.empty());
    for (HeaderPage kind :
         {HeaderPage::Dos, HeaderPage::Nt, HeaderPage::File, HeaderPage::Optional, HeaderPage::DataDirs})
        ExpectCells(kind, bytes, GetParam());
}

// Each test is named after the fixture's file name up to its first dot, for example "hello32".
INSTANTIATE_TEST_SUITE_P(Fixtures, EveryCellTest,
                         ::testing::Values("hello32.exe", "hello64.exe", "lib32.dll", "lib64.dll"),
                         [](const auto& info) {
                             std::string s = info.param;
                             return s.substr(0, s.find('.'));
                         });

// Files cut at various places inside the headers: the cells past the end say N/A.
TEST(HeaderPages, TruncatedFilesShowNA) {
    // Each cut lands at a different place. fileHeaderOffset+3 falls inside the file header.
    // optionalHeaderOffset+1 halves Magic, so the expected layout falls back to PE32. At +0x20 a
    // field is cut mid-header. At +70 Subsystem stays readable while DllCharacteristics is cut.
    // dataDirectoriesOffset+13 leaves three directory dwords whole and cuts the fourth.
    for (bool pe64 : {false, true}) {
        const std::vector<uint8_t> whole = ImageBuilder::Minimal(pe64).build();
        const ImageBuilder b(pe64);
        for (uint64_t cut :
             {uint64_t(b.fileHeaderOffset() + 3), uint64_t(b.optionalHeaderOffset() + 1),
              uint64_t(b.optionalHeaderOffset() + 0x20), uint64_t(b.optionalHeaderOffset() + 70),
              uint64_t(b.dataDirectoriesOffset() + 13)}) {
            // Keeps only the first cut bytes of the whole image.
            std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
            const std::string label = (pe64 ? "PE32+ cut at " : "PE32 cut at ") + std::to_string(cut);
            for (HeaderPage kind :
                 {HeaderPage::Nt, HeaderPage::File, HeaderPage::Optional, HeaderPage::DataDirs})
                ExpectCells(kind, bytes, label.c_str());
        }
    }
}

// --- dialog rows and Meaning texts ---------------------------------------------------

int RowOf(const FieldGridModel& m, const QString& member) {
    // Returns the first row whose Member text matches, or -1 when none does.
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.cellText(r, ColMember) == member) return r;
    return -1;
}

struct MeaningCase {
    const char* field; // a field of the file header or the optional header
    uint64_t value;
    const char* meaning;
};

class MeaningTest : public ::testing::TestWithParam<MeaningCase> {};

// Machine and Characteristics are written into the file header and every other field into the
// optional header. All the cases here are word fields, so the value shows as 4 hex digits.
TEST_P(MeaningTest, DialogRowsNameTheirValues) {
    const MeaningCase& c = GetParam();
    ImageBuilder b = ImageBuilder::Minimal();
    const bool fileHeader = QLatin1String(c.field) == QLatin1String("Machine") ||
                            QLatin1String(c.field) == QLatin1String("Characteristics");
    if (fileHeader)
        b.fileHeader(c.field, uint32_t(c.value));
    else
        b.optional(c.field, c.value);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    std::unique_ptr<FieldPage> page(fileHeader ? CreateFileHeaderPage(pe) : CreateOptionalHeaderPage(pe));
    FieldGridModel& m = *page->model();
    const int row = RowOf(m, QString::fromLatin1(c.field));
    ASSERT_GE(row, 0);
    EXPECT_EQ(m.cellText(row, ColValue), Hex(c.value, 2));
    EXPECT_EQ(m.cellText(row, ColMeaning), QString::fromUtf8(c.meaning));
    EXPECT_EQ(m.cellMark(row, ColValue), CellMark::Cyan);
    EXPECT_EQ(m.cellMark(row, ColMeaning), CellMark::Cyan);
    // Every case names a dialog row, so the row has a dialog, and its dialog value is the stored
    // field.
    ASSERT_NE(m.dialogRowAt(row), nullptr);
    EXPECT_EQ(m.dialogValue(row).value_or(~0ull), c.value);
}

// An unknown Machine or Magic reads "Unknown", but an unknown Subsystem (0x10) reads as empty. The
// flag fields always read "Click here", even when the value is zero.
INSTANTIATE_TEST_SUITE_P(
    Values, MeaningTest,
    ::testing::Values(MeaningCase{"Machine", 0x8664, "AMD64 (K8)"},
                      MeaningCase{"Machine", 0x014C, "Intel 386"}, MeaningCase{"Machine", 0x0284, "ALPHA64"},
                      MeaningCase{"Machine", 0x0000, "Unknown"},
                      MeaningCase{"Characteristics", 0x0102, "Click here"},
                      MeaningCase{"Characteristics", 0, "Click here"}, MeaningCase{"Magic", 0x010B, "PE32"},
                      MeaningCase{"Magic", 0x0107, "ROM"}, MeaningCase{"Magic", 0x1234, "Unknown"},
                      MeaningCase{"Subsystem", 3, "Windows Console"}, MeaningCase{"Subsystem", 0x10, ""},
                      MeaningCase{"Subsystem", 10, "EFI Application"}, MeaningCase{"Subsystem", 14, "XBox"},
                      MeaningCase{"DllCharacteristics", 0x8140, "Click here"}));

// In PE32+ BaseOfData has no row and ImageBase widens to a Qword of 16 digits. This page also
// gives the Value column a fixed width of 120, where the PE32 pages below leave it at -1.
TEST(HeaderPages, Pe64MagicIsNamedPe64) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("hello64.exe")));
    std::unique_ptr<FieldPage> page(CreateOptionalHeaderPage(pe));
    FieldGridModel& m = *page->model();
    EXPECT_EQ(m.cellText(0, ColMeaning), "PE64");
    EXPECT_EQ(RowOf(m, "BaseOfData"), -1);
    const int base = RowOf(m, "ImageBase");
    EXPECT_EQ(m.cellText(base, ColSize), "Qword");
    EXPECT_EQ(m.cellText(base, ColValue).size(), 16);
    EXPECT_EQ(page->columnWidths(), (QVector<int>{160, -1, -1, 120, 110}));
}

// On both pages a row is a dialog row exactly when it is one of the five listed fields. Other rows
// have an empty, grey Meaning cell and an unmarked Value cell.
TEST(HeaderPages, OnlyDialogRowsAreCyan) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("lib32.dll")));
    std::unique_ptr<FieldPage> file(CreateFileHeaderPage(pe));
    std::unique_ptr<FieldPage> opt(CreateOptionalHeaderPage(pe));
    const QStringList dialogFields = {"Machine", "Characteristics", "Magic", "Subsystem",
                                      "DllCharacteristics"};
    for (FieldPage* page : {file.get(), opt.get()}) {
        FieldGridModel& m = *page->model();
        for (int r = 0; r < m.rowCount(); ++r) {
            const bool dialog = dialogFields.contains(m.cellText(r, ColMember));
            EXPECT_EQ(m.dialogRowAt(r) != nullptr, dialog) << r;
            EXPECT_EQ(m.cellMark(r, ColValue), dialog ? CellMark::Cyan : CellMark::None) << r;
            EXPECT_EQ(m.cellMark(r, ColMeaning), dialog ? CellMark::Cyan : CellMark::Grey) << r;
            if (!dialog) {
                EXPECT_EQ(m.cellText(r, ColMeaning), "") << r;
            }
        }
    }
    EXPECT_EQ(file->columnWidths(), (QVector<int>{120, -1, -1, -1, 110}));
    EXPECT_EQ(opt->columnWidths(), (QVector<int>{160, -1, -1, -1, 110}));
    // The caption differs by the kind of dialog: the Machine option dialog is "Set Machine", while
    // the Characteristics flags dialog is named after the field itself.
    EXPECT_EQ(file->model()->dialogRowAt(0)->caption, QLatin1String("Set Machine"));
    EXPECT_EQ(file->model()->dialogRowAt(6)->caption, QLatin1String("Characteristics"));
    EXPECT_EQ(file->model()->dialogRowAt(6)->kind, DialogRow::Flags);
}

// Subsystem occupies optional-header bytes 68 and 69, so a cut at 69 leaves it one byte short. It
// then loses its dialog and refuses write-back, while Magic at offset 0 still reads PE32.
TEST(HeaderPages, UnreadableDialogRowHasNoDialog) {
    ImageBuilder b = ImageBuilder::Minimal();
    PeFile pe;
    // Cut inside Subsystem: Magic stays readable.
    ASSERT_TRUE(AttachBytes(pe, b.truncate(b.optionalHeaderOffset() + 69).build()));
    std::unique_ptr<FieldPage> page(CreateOptionalHeaderPage(pe));
    FieldGridModel& m = *page->model();
    const int sub = RowOf(m, "Subsystem");
    EXPECT_EQ(m.cellText(sub, ColValue), "N/A");
    EXPECT_EQ(m.cellText(sub, ColMeaning), "");
    EXPECT_EQ(m.cellMark(sub, ColMeaning), CellMark::Grey);
    EXPECT_EQ(m.dialogRowAt(sub), nullptr);
    EXPECT_FALSE(m.applyDialogValue(sub, 2));
    EXPECT_FALSE(pe.IsModified());
    EXPECT_EQ(m.cellText(0, ColMeaning), "PE32");
}

// --- the in-place commit rule ----------------------------------------------------------

struct CommitCase {
    // A single in-place edit of an optional-header Value cell: the text typed, whether it is
    // taken, the cell text afterwards, and the value stored.
    const char* name;
    bool pe64;
    FieldNameIn<OptionalHeaderChoice> field; // on the optional header page
    const char* typed;
    bool accepted;
    const char* cell; // the Value cell afterwards
    uint64_t stored;  // the field's value afterwards
};

class CommitTest : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitTest, Table) {
    const CommitCase& c = GetParam();
    // The fields start at known values so a refused edit can be checked against them.
    ImageBuilder b = ImageBuilder::Minimal(c.pe64);
    b.optional("MajorImageVersion", 0x0102).optional("ImageBase", 0x10000000).optional("CheckSum", 0xABCD);
    b.optional("MajorLinkerVersion", 0x0E);
    const std::vector<uint8_t> before = b.build();
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, before));
    std::unique_ptr<FieldPage> page(CreateOptionalHeaderPage(pe));
    FieldGridModel& m = *page->model();
    const int row = RowOf(m, QString::fromLatin1(c.field.str()));
    ASSERT_GE(row, 0);
    // Holds the cell text from before the edit, which a refused edit must leave shown.
    const QString old = m.cellText(row, ColValue);

    EXPECT_EQ(m.setData(m.index(row, ColValue), QString::fromLatin1(c.typed)), c.accepted);
    EXPECT_EQ(m.cellText(row, ColValue), c.accepted ? QString::fromLatin1(c.cell) : old);
    uint64_t v = 0;
    // The stored value is read back through the engine, not through the grid.
    ASSERT_TRUE(ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), c.field, v));
    EXPECT_EQ(v, c.stored);
    // A refusal must leave the whole buffer identical and the file unmodified.
    if (!c.accepted) {
        EXPECT_FALSE(pe.IsModified());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), pe.GetBuffer()));
    }
    // Nothing but the field's own bytes changed.
    const int i = GetFieldIndex(GetOptionalHeaderDesc(pe), c.field);
    const uint64_t at =
        GetOptionalHeader(pe) + GetFieldOffset(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), i);
    const uint64_t size = GetFieldSize(pe, at, GetOptionalHeaderDesc(pe)[i].type);
    for (uint64_t o = 0; o < before.size(); ++o)
        if (o < at || o >= at + size) {
            ASSERT_EQ(pe.GetBuffer()[o], before[o]) << o;
        }
}

// The width comes from the field's size: a Byte takes 2 digits, a Word 4, a Dword 8 and a Qword
// 16. The cell shows the value zero-padded and in upper case. ImageBase is a Dword in PE32, so 9
// digits are refused there and taken in PE32+. " 1" is refused because blanks are not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Rule, CommitTest,
    ::testing::Values(
        CommitCase{"WordPadded", false, "MajorImageVersion", "1f", true, "001F", 0x1F},
        CommitCase{"WordUpperCased", false, "MajorImageVersion", "abcd", true, "ABCD", 0xABCD},
        CommitCase{"WordTooLong", false, "MajorImageVersion", "12345", false, "", 0x0102},
        CommitCase{"PrefixRefused", false, "MajorImageVersion", "0x10", false, "", 0x0102},
        CommitCase{"SignRefused", false, "MajorImageVersion", "-1", false, "", 0x0102},
        CommitCase{"DecimalSuffixRefused", false, "MajorImageVersion", "5 d", false, "", 0x0102},
        CommitCase{"EmptyRefused", false, "MajorImageVersion", "", false, "", 0x0102},
        CommitCase{"BlankRefused", false, "MajorImageVersion", " 1", false, "", 0x0102},
        CommitCase{"Byte", false, "MajorLinkerVersion", "f", true, "0F", 0xF},
        CommitCase{"ByteTooLong", false, "MajorLinkerVersion", "100", false, "", 0x0E},
        CommitCase{"Dword", false, "CheckSum", "1234567", true, "01234567", 0x1234567},
        CommitCase{"DwordFull", false, "CheckSum", "ffffffff", true, "FFFFFFFF", 0xFFFFFFFF},
        CommitCase{"DwordTooLong", false, "CheckSum", "100000000", false, "", 0xABCD},
        CommitCase{"Pe32ImageBaseIsDword", false, "ImageBase", "140000000", false, "", 0x10000000},
        CommitCase{"QwordAllF", true, "ImageBase", "ffffffffffffffff", true, "FFFFFFFFFFFFFFFF",
                   0xFFFFFFFFFFFFFFFFull},
        CommitCase{"QwordOne", true, "ImageBase", "1", true, "0000000000000001", 1},
        CommitCase{"QwordHighHalf", true, "ImageBase", "140000000", true, "0000000140000000", 0x140000000ull},
        CommitCase{"QwordTooLong", true, "ImageBase", "10000000000000000", false, "", 0x10000000},
        CommitCase{"QwordStack", true, "SizeOfStackReserve", "123456789", true, "0000000123456789",
                   0x123456789ull}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderPages, UnchangedTextWritesNothing) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("hello32.exe")));
    std::unique_ptr<FieldPage> page(CreateFileHeaderPage(pe));
    FieldGridModel& m = *page->model();
    // The text already shown is reported as accepted, yet nothing is written and the file stays
    // unmodified.
    EXPECT_TRUE(m.setData(m.index(0, ColValue), m.cellText(0, ColValue)));
    EXPECT_FALSE(pe.IsModified());
}

TEST(HeaderPages, OnlyTheValueColumnCommits) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("hello32.exe")));
    std::unique_ptr<FieldPage> page(CreateDosHeaderPage(pe));
    FieldGridModel& m = *page->model();
    // Only the Value column commits, and only for a role other than DisplayRole; every one of
    // these attempts is refused.
    for (int c : {ColMember, ColOffset, ColSize})
        EXPECT_FALSE(m.setData(m.index(1, c), QStringLiteral("1")));
    EXPECT_FALSE(m.setData(m.index(1, ColValue), QStringLiteral("1"), Qt::DisplayRole));
    EXPECT_FALSE(pe.IsModified());
}

TEST(HeaderPages, NaCellsRefuseEdits) {
    ImageBuilder b = ImageBuilder::Minimal();
    PeFile pe;
    // PointerToSymbolTable sits at bytes 8 to 11 of the file header, so a cut at 10 makes row 3
    // N/A.
    ASSERT_TRUE(AttachBytes(pe, b.truncate(b.fileHeaderOffset() + 10).build()));
    std::unique_ptr<FieldPage> page(CreateFileHeaderPage(pe));
    FieldGridModel& m = *page->model();
    EXPECT_EQ(m.cellText(3, ColValue), "N/A");
    EXPECT_FALSE(m.setData(m.index(3, ColValue), QStringLiteral("1")));
    QString why;
    // Setting the field by key is refused as well, and the reason names the unreadable field.
    EXPECT_FALSE(page->setField("PointerToSymbolTable", "1", &why));
    EXPECT_TRUE(why.contains("cannot be read")) << why.toStdString();
    EXPECT_FALSE(pe.IsModified());
}

// `set` names a field by its key; a label works where it names one field
// only (the repeated "Reserved" of slot 8 does not, and says which keys do).
TEST(HeaderPages, SetFieldByKeyOrUniqueLabel) {
    // Each case gives the page, the key or label to set, the text, the row expected to change (or
    // -1 for a refusal), and part of the reason.
    struct {
        const char* page;
        const char* field;
        const char* text;
        int row;            // the row written, -1: refused
        const char* reason; // part of the refusal
    } cases[] = {
        {"dirs", "GlobalPtrRva", "1234", 16, nullptr},
        {"dirs", "GlobalPtrSize", "5678", 17, nullptr},
        {"dirs", "Reserved", "1", -1,
         "\"Reserved\" labels 2 fields; name one by its key: GlobalPtrRva, GlobalPtrSize"},
        {"dirs", "DelayImportRva", "1", 26, nullptr},
        {"dirs", "Delay Import Directory RVA ", "2", 26, nullptr}, // the label, blank and all
        {"dirs", "Delay Import Directory RVA", "1", -1, "no field named"},
        {"dirs", "Export Directory Size", "3", 1, nullptr},
        {"dirs", "GlobalPtrRva", "123456789", -1, "123456789"},
        {"dos", "e_res_1", "7", 15, nullptr},
        {"dos", "e_res2_9", "8", 29, nullptr},
        {"dos", "", "1", -1, "labels 12 fields"},
    };
    // Every case starts from a fresh copy of the fixture, so earlier writes cannot affect it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.field);
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, FixtureBytes("lib64.dll")));
        std::unique_ptr<FieldPage> page =
            std::string(c.page) == "dos" ? CreateDosHeaderPage(pe) : CreateDataDirsPage(pe);
        const FieldGridModel& m = *page->model();
        QStringList before;
        for (int r = 0; r < m.rowCount(); ++r)
            before << m.cellText(r, ColValue);
        QString why;
        // setField succeeds exactly when a row is expected to change.
        EXPECT_EQ(page->setField(c.field, c.text, &why), c.row >= 0) << why.toStdString();
        if (c.reason) {
            EXPECT_TRUE(why.contains(QString::fromLatin1(c.reason))) << why.toStdString();
        }
        for (int r = 0; r < m.rowCount(); ++r) {
            // The written row shows the typed text zero-padded to its old width, so "1234" in an
            // 8-digit cell shows "00001234". Every other row keeps its old text.
            const QString expected =
                r == c.row ? QString::fromLatin1(c.text).rightJustified(before[r].size(), '0') : before[r];
            EXPECT_EQ(m.cellText(r, ColValue), expected) << r;
        }
        EXPECT_EQ(pe.IsModified(), c.row >= 0);
    }
}

// `--list` names every field by its key, beside the label the page shows.
TEST(HeaderPages, ListFieldsGivesKeysLabelsAndValues) {
    // Fields are listed in grid order, each key beside its row's label and value. Slot 8's keys
    // are unique even though its label repeats, and row 26's key has no trailing blank while its
    // label does.
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("lib64.dll")));
    std::unique_ptr<FieldPage> page = CreateDataDirsPage(pe);
    QList<FieldEntry> fields;
    page->listFields([&](const FieldEntry& f) { fields << f; });
    ASSERT_EQ(fields.size(), 30);
    QStringList keys;
    for (int r = 0; r < fields.size(); ++r) {
        keys << fields[r].key;
        EXPECT_EQ(fields[r].label, page->model()->cellText(r, ColMember));
        EXPECT_EQ(fields[r].value, page->model()->cellText(r, ColValue));
    }
    EXPECT_EQ(keys.mid(14, 4),
              (QStringList{"ArchitectureRva", "ArchitectureSize", "GlobalPtrRva", "GlobalPtrSize"}));
    EXPECT_EQ(keys[26], "DelayImportRva");
    EXPECT_EQ(fields[26].label, "Delay Import Directory RVA ");
}

// --- stamps -------------------------------------------------------------------------------

// A TimeDateStamp shows its date (UTC, ISO 8601) in the Meaning column, and
// again after an edit; a grid without that column gives it as the value's
// tool tip. The dates are worked out by hand from the seconds.
TEST(HeaderPages, StampsShowTheirDate) {
    // The stamp is read as unsigned. 0 shows no date, and 0x7FFFFFFF and 0xFFFFFFFF fall in 2038
    // and 2106.
    const struct {
        uint32_t stamp;
        const char* date;
    } cases[] = {{0, ""}, // no stamp
                 {1, "1970-01-01T00:00:01Z"},
                 {1700000000, "2023-11-14T22:13:20Z"},
                 {0x7FFFFFFF, "2038-01-19T03:14:07Z"},
                 {0xFFFFFFFF, "2106-02-07T06:28:15Z"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        ImageBuilder b = ImageBuilder::Minimal();
        b.fileHeader("TimeDateStamp", c.stamp);
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, b.build()));
        std::unique_ptr<FieldPage> page(CreateFileHeaderPage(pe));
        FieldGridModel* m = page->model();
        EXPECT_EQ(m->cellText(2, ColMember), "TimeDateStamp");
        EXPECT_EQ(m->cellText(2, ColMeaning), c.date);
        EXPECT_EQ(m->cellText(1, ColMeaning), ""); // NumberOfSections: no date
        // This model is built with false as its last argument and no Meaning column, and it shows
        // the date as the Value cell's tool tip. It must be filled before it is read.
        FieldGridModel plain(
            pe, [] { return StructDesc(FileHeaderDesc); }, GetFileHeader(pe), false);
        plain.fill();
        const QVariant tip = plain.data(plain.index(2, ColValue), Qt::ToolTipRole);
        // A zero stamp gives no tool tip at all, not an empty one.
        EXPECT_EQ(tip.isValid(), *c.date != 0);
        EXPECT_EQ(tip.toString(), c.date);
        EXPECT_FALSE(plain.data(plain.index(1, ColValue), Qt::ToolTipRole).isValid());
    }
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, ImageBuilder::Minimal().build()));
    std::unique_ptr<FieldPage> page(CreateFileHeaderPage(pe));
    QString why;
    // 0x6553F100 is 1700000000 seconds, the same date as the third case above, so the Meaning text
    // is recomputed after the edit.
    ASSERT_TRUE(page->setField("TimeDateStamp", "6553F100", &why)) << why.toStdString();
    EXPECT_EQ(page->model()->cellText(2, ColMeaning), "2023-11-14T22:13:20Z");
}

// A flag row shows "Click here" in the window, which a printed page cannot
// use: the dump names the flags that are set instead.
TEST(HeaderPages, DumpNamesTheFlagsInsteadOfClickHere) {
    const struct {
        uint16_t characteristics;
        const char* printed;
    } cases[] = {{0x0102, "File is executable; 32 bit word machine"},
                 {0x2022, "File is executable; File is a DLL; App can handle >2gb addressest"},
                 {0x0000, ""}};
    for (const auto& c : cases) {
        ImageBuilder b = ImageBuilder::Minimal();
        b.fileHeader("Characteristics", c.characteristics);
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, b.build()));
        std::unique_ptr<FieldPage> page = CreateFileHeaderPage(pe);
        const int row = 6;
        ASSERT_EQ(page->model()->cellText(row, ColMember), "Characteristics");
        EXPECT_EQ(page->model()->cellText(row, ColMeaning), "Click here");
        // The dump's first row holds the column titles, so grid row 6 is dump row 7. The set flags
        // are joined by "; ", and a zero value prints as empty.
        EXPECT_EQ(page->dump()[0][row + 1][ColMeaning], c.printed);
    }
    // No page of a real file prints the window's invitation.
    for (const char* fixture : {"hello32.exe", "lib64.dll", "dirs32.exe"}) {
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, FixtureBytes(fixture)));
        // The file header and optional header pages of each fixture are dumped and checked for the
        // window text.
        for (auto make : {CreateFileHeaderPage, CreateOptionalHeaderPage}) {
            const std::unique_ptr<FieldPage> page = make(pe);
            for (const GridText& grid : page->dump())
                for (const QStringList& cells : grid)
                    EXPECT_FALSE(cells.contains("Click here")) << fixture;
        }
    }
}

// --- dialog write-back -----------------------------------------------------------------

TEST(HeaderPages, FlagsWriteBack) {
    ImageBuilder b = ImageBuilder::Minimal();
    // 0x0142 sets the executable bit (0x2), the 0x40 bit and the 32-bit word machine bit (0x100).
    b.fileHeader("Characteristics", 0x0142);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    std::unique_ptr<FieldPage> page(CreateFileHeaderPage(pe));
    FieldGridModel& m = *page->model();
    ASSERT_EQ(m.dialogValue(6).value_or(0), 0x0142u);
    // The dialog unticked "32 bit word machine"; bit 0x40 has no box and stays.
    ASSERT_TRUE(m.applyDialogValue(6, 0x0042));
    EXPECT_EQ(m.cellText(6, ColValue), "0042");
    EXPECT_EQ(m.cellText(6, ColMeaning), "Click here");
    uint64_t v = 0;
    ASSERT_TRUE(ReadValue(pe, GetFileHeader(pe), FileHeaderDesc, "Characteristics", v));
    EXPECT_EQ(v, 0x0042u);
    EXPECT_TRUE(pe.IsModified());
    // Only the low 32 bits of a dialog value are taken, then the field's own width.
    ASSERT_TRUE(m.applyDialogValue(6, 0x1234500000002ull));
    ASSERT_TRUE(ReadValue(pe, GetFileHeader(pe), FileHeaderDesc, "Characteristics", v));
    EXPECT_EQ(v, 0x0002u);
    ASSERT_TRUE(ReadValue(pe, GetFileHeader(pe) + 20, OptionalHeader32Desc, "Magic", v));
    EXPECT_EQ(v, 0x10Bu); // the next field is untouched
}

TEST(HeaderPages, OptionWriteBack) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("hello32.exe")));
    std::unique_ptr<FieldPage> file(CreateFileHeaderPage(pe));
    FieldGridModel& m = *file->model();
    // The option dialog writes Machine, and Meaning follows the new value when that value has a
    // name.
    ASSERT_TRUE(m.applyDialogValue(0, 0x8664));
    EXPECT_EQ(m.cellText(0, ColValue), "8664");
    EXPECT_EQ(m.cellText(0, ColMeaning), "AMD64 (K8)");
    // A value without a name keeps the old Meaning text.
    ASSERT_TRUE(m.applyDialogValue(0, 0x1234));
    // The Meaning text keeps the old name after write-back, where a freshly built page would show
    // "Unknown" for this value.
    EXPECT_EQ(m.cellText(0, ColValue), "1234");
    EXPECT_EQ(m.cellText(0, ColMeaning), "AMD64 (K8)");
    // Not a dialog row: nothing happens.
    EXPECT_EQ(m.dialogRowAt(1), nullptr);
    EXPECT_FALSE(m.applyDialogValue(1, 5));

    std::unique_ptr<FieldPage> opt(CreateOptionalHeaderPage(pe));
    FieldGridModel& o = *opt->model();
    const int sub = RowOf(o, "Subsystem");
    // Subsystem 2 is named "Windows GUI" after write-back, and its value shows as 4 digits.
    ASSERT_TRUE(o.applyDialogValue(sub, 2));
    EXPECT_EQ(o.cellText(sub, ColValue), "0002");
    EXPECT_EQ(o.cellText(sub, ColMeaning), "Windows GUI");
}

// --- the Magic switch ------------------------------------------------------------------

uint64_t Read(const PeFile& pe, StructDesc d, FieldName field) {
    // A failed read leaves all ones, so it cannot pass for a real stored value.
    uint64_t v = ~0ull;
    ReadValue(pe, GetOptionalHeader(pe), d, field, v);
    return v;
}

// PE32+ has 29 rows and PE32 has 30, the extra one being BaseOfData. After the switch each row
// writes the field of the new layout, so ImageBase moves to Dword width at opt+28.
TEST(MagicSwitch, EditingMagicRelaysTheGrid) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("hello64.exe")));
    std::unique_ptr<FieldPage> page(CreateOptionalHeaderPage(pe));
    FieldGridModel& m = *page->model();
    ASSERT_EQ(m.rowCount(), 29);
    ASSERT_TRUE(m.setData(m.index(0, ColValue), QStringLiteral("10b")));
    // The grid now shows the PE32 layout, so each row writes its own field.
    ASSERT_EQ(m.rowCount(), 30);
    EXPECT_EQ(m.cellText(0, ColMeaning), "PE32");
    const int base = RowOf(m, "ImageBase");
    EXPECT_EQ(m.cellText(base, ColSize), "Dword");
    EXPECT_EQ(m.cellText(base, ColOffset), Hex(GetOptionalHeader(pe) + 28, 4));
    ASSERT_TRUE(m.setData(m.index(base, ColValue), QStringLiteral("12345678")));
    EXPECT_EQ(Read(pe, OptionalHeader32Desc, "ImageBase"), 0x12345678u);
    ASSERT_TRUE(page->setField("BaseOfData", "1000", nullptr));
    EXPECT_EQ(Read(pe, OptionalHeader32Desc, "BaseOfData"), 0x1000u);

    // And back through the dialog.
    ASSERT_TRUE(m.applyDialogValue(0, 0x20B));
    ASSERT_EQ(m.rowCount(), 29);
    EXPECT_EQ(m.cellText(0, ColMeaning), "PE64");
    EXPECT_EQ(m.cellText(RowOf(m, "ImageBase"), ColValue), "1234567800001000");
}

// Magic changed elsewhere (another page, the hex editor) while this page is
// open: an edit made on a row of the old layout is refused, the grid re-laid.
TEST(MagicSwitch, StaleRowsNeverWriteAnotherField) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("hello64.exe")));
    std::unique_ptr<FieldPage> page(CreateOptionalHeaderPage(pe));
    FieldGridModel& m = *page->model();
    // The row index is taken in the PE32+ layout, before Magic changes underneath the page.
    const int sizeOfStackCommit = RowOf(m, "SizeOfStackCommit");
    ASSERT_TRUE(pe.WriteU16(GetOptionalHeader(pe), 0x10B));
    // The snapshot is taken after the direct Magic write, so it checks only that the stale edit
    // wrote nothing.
    std::vector<uint8_t> before(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());

    // The stale row is refused and the grid lays itself out again as PE32.
    EXPECT_FALSE(m.setData(m.index(sizeOfStackCommit, ColValue), QStringLiteral("1")));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), pe.GetBuffer()));
    EXPECT_EQ(m.rowCount(), 30);
    EXPECT_EQ(m.cellText(0, ColMeaning), "PE32");

    ASSERT_TRUE(pe.WriteU16(GetOptionalHeader(pe), 0x20B));
    // The row is found in the PE32 layout, then Magic is switched back, so this row index is stale
    // again.
    const int dll = RowOf(m, "DllCharacteristics");
    EXPECT_FALSE(m.applyDialogValue(dll, 0));
    EXPECT_EQ(m.rowCount(), 29);
    // DllCharacteristics at opt+70 must still hold its original bytes after the stale dialog
    // write-back is refused.
    EXPECT_EQ(Read(pe, OptionalHeader64Desc, "DllCharacteristics"),
              RawValue(before, GetOptionalHeader(pe) + 70, 2));
}

// --- the other pages ----------------------------------------------------------------

TEST(HeaderPages, DosAndDataDirectoryRows) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("hello64.exe")));
    std::unique_ptr<FieldPage> dos(CreateDosHeaderPage(pe));
    // The DOS page has 30 word rows plus e_lfanew. Row 15 is e_res's second word and carries no
    // label.
    EXPECT_EQ(dos->model()->rowCount(), 31);
    EXPECT_EQ(dos->model()->cellText(0, ColValue), "5A4D");
    EXPECT_EQ(dos->model()->cellText(15, ColMember), "");
    std::unique_ptr<FieldPage> dirs(CreateDataDirsPage(pe));
    EXPECT_EQ(dirs->model()->rowCount(), 30);
    EXPECT_EQ(dirs->model()->cellText(26, ColMember), "Delay Import Directory RVA ");
    EXPECT_EQ(dirs->columnWidths(), (QVector<int>{185, -1, -1, -1}));
    std::unique_ptr<FieldPage> nt(CreateNtHeadersPage(pe));
    EXPECT_EQ(nt->model()->rowCount(), 1);
    EXPECT_EQ(nt->model()->cellText(0, ColValue), "00004550");
}

TEST(FileInfoPage, PathAndKind) {
    struct {
        bool pe64, dotnet;
        const char* kind;
    } cases[] = {{false, false, "Portable Executable 32"},
                 {false, true, "Portable Executable 32 .NET Assembly"},
                 {true, false, "Portable Executable 64"},
                 {true, true, "Portable Executable 64 .NET Assembly"}};
    for (const auto& c : cases) {
        ImageBuilder b = ImageBuilder::Minimal(c.pe64);
        // A .NET directory with a nonzero size is all that adds ".NET Assembly" to the kind text.
        if (c.dotnet) b.setDirectory(kDirDotNet, 0x1000, 0x48);
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, b.build()));
        EXPECT_EQ(FileKindText(pe), c.kind);
        FileInfoPage page(QStringLiteral("/some/where/a.dll"), FileKindText(pe));
        const QList<GridText> grids = page.dump();
        ASSERT_EQ(grids.size(), 1);
        // The dump is one grid: a title row followed by the file name and the kind.
        EXPECT_EQ(grids[0],
                  (GridText{{"Property", "Value"}, {"FileName", "/some/where/a.dll"}, {"FileType", c.kind}}));
        QString why;
        // Neither property can be set, and the refusal gives a reason.
        EXPECT_FALSE(page.setField("FileName", "x", &why));
        EXPECT_FALSE(why.isEmpty());
    }
    FileInfoPage empty{QString(), QString()};
    // An empty path still produces the FileName row, with an empty value.
    EXPECT_EQ(empty.dump()[0][1], (QStringList{"FileName", ""}));
}

} // namespace
