// The directory pages over damaged images: every directory can lie about its
// size, its counts and where it points. A page shows what lies inside the
// file, flags the damage, and never reads past the buffer.
#include "directories/DirectoryPages.h"
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "editors/HeaderPages.h"
#include "engine/Directories.h"
#include "engine/Headers.h"
#include "logic/PageSupport.h"
#include "support/OtherDirectoryImages.h"

#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Attaches damaged images to a PeFile and checks what each directory page shows, then opens and
// dumps every page in the node tree to catch any read past the buffer. Each DamageCase pairs a
// byte builder with checks run against the attached file. The parameterized test runs those checks
// first and then walks the whole tree through CreatePage. The remaining tests use small built
// images or fixtures for several kinds of check. These are node order and presence, editing
// through grid cells and setField, the fixed offset and type rows, dialog rows, certificate
// export, checksum rows and both delay-import address forms.
QString At(QAbstractItemModel* m, int row, int column) {
    return m->index(row, column).data().toString();
}
// Cell of item k of a list grid, under its fixed rows.
QString At(ListGridModel* m, int k, int column) {
    return m->cellOf(k, column).text;
}

// name labels the instance through PrintTo and the suite's name generator, so it must be a valid
// gtest name. build makes the bytes, and check runs on the PeFile attached from them.
struct DamageCase {
    const char* name;
    std::function<std::vector<uint8_t>()> build;
    std::function<void(PeFile&)> check;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// Puts a 24-byte TLS directory at kDataRva in a 0x200-byte data region and writes callbacksVa at
// directory offset 12.
std::vector<uint8_t> WithTls(uint32_t callbacksVa, bool fillToEnd) {
    ImageBuilder b = DataImage(false, 0x200);
    b.setDirectory(kDirTls, kDataRva, 24);
    // Offset 12 holds the callbacks address; TlsCallbacksNowhere reads it back from directory row
    // 3.
    b.writeU32AtRva(kDataRva + 12, callbacksVa);
    if (fillToEnd)
        for (uint32_t rva = kDataRva + 0x40; rva < kDataRva + 0x200; rva += 4)
            b.writeU32AtRva(rva, 0x401000);
    return b.build();
}

const DamageCase kCases[] = {
    {"RelocBlockTooSmall",
     [] {
         // The middle block declares size 4, below the 8-byte block header. The walk lists it and
         // stops, so the third block is never reached.
         return BuildRelocations({{0x1000, {0x3004, 0x3008}}, {0x2000, {}, 4}, {0x3000, {0x3010}}});
     },
     [](PeFile& pe) {
         RelocationPage page(pe);
         ASSERT_EQ(page.blocks()->itemCount(), 2); // the walk cannot go past it
         EXPECT_EQ(At(page.blocks(), 1, RelocationPage::BlockDamage), "SizeOfBlock below 8");
         EXPECT_EQ(At(page.blocks(), 1, RelocationPage::BlockEntries), "0");
         // The healthy first block has an empty damage cell.
         EXPECT_EQ(At(page.blocks(), 0, RelocationPage::BlockDamage), "");
     }},
    {"RelocZeroSizeBlocksDoNotLoop",
     [] {
         // One block of size 0 inside a 0x1000-byte directory. A walk that advanced by the block
         // size would never move, yet the page must list one block and stop.
         return BuildRelocations({{0x1000, {}, 0}}, false, 0x1000);
     },
     [](PeFile& pe) {
         RelocationPage page(pe);
         EXPECT_EQ(page.blocks()->itemCount(), 1);
     }},
    {"RelocOddSize",
     [] {
         // Size 11 leaves 3 bytes after the 8-byte header: one whole 2-byte entry and a stray
         // byte, hence 1 entry and the odd-size note.
         return BuildRelocations({{0x1000, {0x3004, 0x3008}, 11}});
     },
     [](PeFile& pe) {
         RelocationPage page(pe);
         ASSERT_EQ(page.blocks()->itemCount(), 1);
         EXPECT_EQ(At(page.blocks(), 0, RelocationPage::BlockDamage), "SizeOfBlock not a multiple of 2");
         EXPECT_EQ(At(page.blocks(), 0, RelocationPage::BlockEntries), "1");
     }},
    {"RelocBlockPastDirectory",
     [] {
         // The directory is 0x10 bytes but the block holds eight entries (8 + 16 = 24 bytes); only
         // (0x10 - 8) / 2 = 4 entries are shown.
         return BuildRelocations({{0x1000, {1, 2, 3, 4, 5, 6, 7, 8}}}, false, 0x10);
     },
     [](PeFile& pe) {
         RelocationPage page(pe);
         ASSERT_EQ(page.blocks()->itemCount(), 1);
         EXPECT_EQ(At(page.blocks(), 0, RelocationPage::BlockDamage), "runs past the directory");
         page.selectItem(0);
         EXPECT_EQ(page.entries()->itemCount(), 4);
     }},
    {"RelocBlockPastFile",
     [] {
         // Block size 0xFFFFFFF0 and directory size 0xFFFFFFFF leave the end of the file as the
         // only bound.
         return BuildRelocations({{0x2000, {0x3004, 0x3FFD}, 0xFFFFFFF0}}, false, 0xFFFFFFFF);
     },
     [](PeFile& pe) {
         RelocationPage page(pe);
         ASSERT_EQ(page.blocks()->itemCount(), 1);
         EXPECT_EQ(At(page.blocks(), 0, RelocationPage::BlockDamage), "runs past the end of the file");
         page.selectItem(0);
         // Up to the end of the section's raw data, which ends the file.
         EXPECT_EQ(page.entries()->itemCount(), (0x2000 - 8) / 2);
         // A value that runs past the end of the file cannot be shown.
         EXPECT_EQ(At(page.entries(), 1, RelocationPage::EntryPatched), "N/A");
         // 0x3004 is a HIGHLOW at page offset 4 and reads zero. 0x3FFD puts a 4-byte value at
         // offset 0xFFD, three bytes before the page ends.
         EXPECT_EQ(At(page.entries(), 0, RelocationPage::EntryPatched), "00000000");
     }},
    {"RelocDirectoryOutsideImage",
     [] { return DataImage().setDirectory(kDirRelocation, 0x900000, 0x100).build(); },
     [](PeFile& pe) {
         RelocationPage page(pe);
         EXPECT_EQ(page.blocks()->itemCount(), 0);
         // Even with no block, dump() returns exactly one grid.
         EXPECT_TRUE(page.dump().size() == 1);
     }},
    {"TlsCallbacksWithoutTerminator", [] { return WithTls(0x401040, true); },
     [](PeFile& pe) {
         TlsPage page(pe);
         // Cut where the section that holds the list ends.
         EXPECT_EQ(page.callbacks()->itemCount(), (0x200 - 0x40) / 4);
         // The cut adds exactly one note to dumpNotes.
         EXPECT_EQ(page.dumpNotes().size(), 1);
         // The first callback VA, 0x401000, is shown as RVA 00001000 in .data.
         EXPECT_EQ(At(page.callbacks(), 0, TlsPage::CallbackRva), "00001000");
         EXPECT_EQ(At(page.callbacks(), 0, TlsPage::CallbackSection), ".data");
     }},
    {"TlsCallbacksNowhere", [] { return WithTls(0x7FFF0000, false); },
     [](PeFile& pe) {
         TlsPage page(pe);
         // A callbacks VA outside every section yields no callbacks, while directory row 3 still
         // shows the raw value.
         EXPECT_EQ(page.callbacks()->itemCount(), 0);
         EXPECT_EQ(page.directory()->cellText(3, ColValue), "7FFF0000");
     }},
    {"DebugCountOfBillions",
     [] {
         ImageBuilder b = DataImage(false, 0x200);
         // A size of 0xFFFFFFF0 would mean hundreds of millions of 28-byte entries. The page stops
         // at the data region's end, 0x200 / 28 = 18 entries.
         b.setDirectory(kDirDebug, kDataRva, 0xFFFFFFF0);
         b.writeU32AtRva(kDataRva + 12, 2);         // CODEVIEW
         // Offset 24 of the first entry is its raw-data file pointer; since it points past the
         // file, selecting the entry gives an empty record grid.
         b.writeU32AtRva(kDataRva + 24, 0x9999999); // its data past the end
         return b.build();
     },
     [](PeFile& pe) {
         DebugPage page(pe);
         EXPECT_EQ(page.entries()->itemCount(), 0x200 / 28);
         page.selectItem(0);
         EXPECT_EQ(page.record()->rowCount(), 0);
         EXPECT_EQ(At(page.entries(), 0, DebugPage::kTypeNameColumn), "CODEVIEW");
     }},
    {"DelayDescriptorsWithoutTerminator",
     [] {
         ImageBuilder b = DataImage(false, 0x100);
         b.setDirectory(kDirDelayImport, kDataRva, 32);
         // No descriptor is all zero, so eight are listed (0x100 / 32); their module names and
         // thunk tables point nowhere.
         for (uint32_t rva = kDataRva; rva < kDataRva + 0x100; rva += 4)
             b.writeU32AtRva(rva, 0x00ABCDEF); // RVA-based, everything pointing nowhere
         return b.build();
     },
     [](PeFile& pe) {
         DelayImportPage page(pe);
         EXPECT_EQ(page.descriptors()->itemCount(), 0x100 / 32);
         EXPECT_EQ(At(page.descriptors(), 0, DelayImportPage::ColModuleName), "N/A");
         page.selectItem(0);
         EXPECT_EQ(page.thunks()->itemCount(), 0);
     }},
    {"BoundImportsWithoutTerminator",
     [] {
         // false leaves out the terminating record, so only the directory size bounds the walk.
         return BuildBoundImports({{"A.dll", 1, {{"B.dll", 2}}}}, false);
     },
     [](PeFile& pe) {
         BoundImportPage page(pe);
         // Bounded by the directory's size: the odd record, then the names.
         EXPECT_GE(page.rows()->itemCount(), 3);
         EXPECT_LE(page.rows()->itemCount(), 5);
         EXPECT_EQ(At(page.rows(), 0, BoundImportPage::ColModuleName), "A.dll");
         EXPECT_EQ(At(page.rows(), 1, BoundImportPage::ColModuleName), "B.dll");
     }},
    {"ExceptionTablePastFile",
     [] {
         ImageBuilder b = DataImage(true, 0x100);
         // A size of 0x7FFFFFF0 is cut at the region end, giving 0x100 / 12 = 21 function entries.
         b.setDirectory(kDirException, kDataRva, 0x7FFFFFF0);
         // Offset 8 of the first entry is its unwind-info RVA, set far outside the image; the
         // unwind grid keeps its four rows but shows N/A.
         b.writeU32AtRva(kDataRva + 8, 0x5000000); // unwind info nowhere
         return b.build();
     },
     [](PeFile& pe) {
         ExceptionPage page(pe);
         EXPECT_EQ(page.functions()->itemCount(), 0x100 / 12);
         page.selectItem(0);
         ASSERT_EQ(page.unwind()->rowCount(), 4);
         EXPECT_EQ(page.unwind()->cellText(0, ColValue), "N/A");
     }},
    {"CertificateLengthTooSmall",
     [] {
         // The security directory's address is a file offset, so the table sits at byte 0x2400 of
         // the enlarged file.
         std::vector<uint8_t> image = DataImage().setDirectory(kDirSecurity, 0x2400, 0x20).build();
         image.resize(0x2420, 0);
         // A dwLength of 4 is shorter than the 8-byte certificate header, so the walk stops after
         // one entry and saving its bytes fails.
         WriteU32At(image, 0x2400, 4);
         return image;
     },
     [](PeFile& pe) {
         CertificatePage page(pe);
         ASSERT_EQ(page.entries()->itemCount(), 1);
         EXPECT_EQ(At(page.entries(), 0, CertificatePage::ColStatus), "dwLength below 8");
         QString why;
         EXPECT_FALSE(page.saveCertificate(0, QStringLiteral("/nonexistent/x"), &why));
     }},
    {"CertificatePastTable",
     [] {
         std::vector<uint8_t> image = DataImage().setDirectory(kDirSecurity, 0x2400, 0x20).build();
         image.resize(0x2440, 0);
         // The first entry is 0x10 bytes long. Its revision 0x0200 sits in the low half of the
         // dword and type 2 in the high half, and only 8 content bytes follow.
         WriteU32At(image, 0x2400, 0x10);
         WriteU32At(image, 0x2404, 0x00020200);
         // The second entry starts at 0x2400 + 0x10. Its length of 0x30 ends at 0x2440, the file's
         // end, but past the table's end at 0x2420.
         WriteU32At(image, 0x2410, 0x30); // past the table's 0x20 bytes
         return image;
     },
     [](PeFile& pe) {
         CertificatePage page(pe);
         ASSERT_EQ(page.entries()->itemCount(), 2);
         EXPECT_EQ(At(page.entries(), 0, CertificatePage::ColTypeName), "PKCS_SIGNED_DATA");
         EXPECT_EQ(At(page.entries(), 1, CertificatePage::ColStatus), "runs past the table or the file");
         page.selectItem(0); // no PKCS#7 in it
         EXPECT_EQ(At(page.details(), 0, 1), "N/A");
     }},
    {"CertificateTablePastFile",
     [] { return DataImage().setDirectory(kDirSecurity, 0x7FFFFF00, 0x100).build(); },
     [](PeFile& pe) {
         CertificatePage page(pe);
         // Offset 0x7FFFFF00 lies beyond the file, so the table yields no entries.
         EXPECT_EQ(page.entries()->itemCount(), 0);
     }},
    {"LoadConfigTinySize",
     [] {
         ImageBuilder b = DataImage();
         b.setDirectory(kDirLoadConfig, kDataRva, 0x40);
         // The structure's own size field claims 6 bytes, so only that first row is shown.
         b.writeU32AtRva(kDataRva, 6);
         return b.build();
     },
     [](PeFile& pe) {
         std::unique_ptr<FieldPage> page(CreateLoadConfigPage(pe));
         EXPECT_EQ(page->model()->rowCount(), 1);
     }},
    {"LoadConfigHugeSizeAtEndOfFile",
     [] {
         ImageBuilder b = DataImage(true, 0x200);
         // The directory starts 0x10 bytes before the region ends and claims size 0xFFFFFFFF.
         // Every field of the 64-bit layout gets a row, and fields past the file show N/A.
         b.setDirectory(kDirLoadConfig, kDataRva + 0x1F0, 0x40);
         b.writeU32AtRva(kDataRva + 0x1F0, 0xFFFFFFFF);
         return b.build();
     },
     [](PeFile& pe) {
         std::unique_ptr<FieldPage> page(CreateLoadConfigPage(pe));
         const FieldGridModel& m = *page->model();
         EXPECT_EQ(m.rowCount(), GetFieldCount(LoadConfig64Desc));
         EXPECT_EQ(m.cellText(0, ColValue), "FFFFFFFF");
         EXPECT_EQ(m.cellText(m.rowCount() - 1, ColValue), "N/A");
     }},
    {"RichWithoutDanS",
     [] {
         std::vector<uint8_t> image = DataImage().setLfanew(0x100).build();
         // A dword at 0xC0 and a key after it, with nothing else written in the stub;
         // FindRichHeader must not accept the pair.
         WriteU32At(image, 0xC0, 0x68636952);
         WriteU32At(image, 0xC4, 0x12345678);
         return image;
     },
     [](PeFile& pe) { EXPECT_FALSE(FindRichHeader(pe)); }},
};

class DamagedDirectoryTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedDirectoryTest, ShowsWhatTheFileHolds) {
    PeFile pe;
    // Attaching must succeed, since the damage lies in the directories and the checks inspect the
    // pages.
    ASSERT_TRUE(AttachBytes(pe, GetParam().build()));
    GetParam().check(pe);
    // Every page of the tree opens and prints without reading out of bounds.
    const NodeTree tree = BuildNodeTree(pe, QStringLiteral("damaged.exe"));
    for (const Node& node : tree) {
        std::unique_ptr<Page> page(CreatePage(node, pe, QStringLiteral("damaged.exe")));
        // CreatePage can return null for a node without a page; those nodes are skipped.
        if (page) page->dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedDirectoryTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The new nodes come after the directory nodes and before the tools, in
// data-directory order, and only where their directory exists.
TEST(DirectoryNodes, OrderAndPresence) {
    // One of each directory plus a rich header, so every optional node appears in the tree.
    std::vector<uint8_t> image = DataImage(true, 0x2000)
                                     .setLfanew(0x100)
                                     .setDirectory(kDirImport, 0x1000, 0x14)
                                     .setDirectory(kDirException, 0x1100, 0x0C)
                                     .setDirectory(kDirSecurity, 0x2400, 0x10)
                                     .setDirectory(kDirRelocation, 0x1200, 0x08)
                                     .setDirectory(kDirDebug, 0x1300, 0x1C)
                                     .setDirectory(kDirTls, 0x1400, 0x28)
                                     .setDirectory(kDirLoadConfig, 0x1500, 0x94)
                                     .setDirectory(kDirBoundImport, 0x1600, 0x10)
                                     .setDirectory(kDirDelayImport, 0x1700, 0x20)
                                     .build();
    AddRichHeader(image, {{0x10000, 1}});
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, image));
    QStringList captions;
    for (const Node& n : BuildNodeTree(pe, QStringLiteral("a.exe")))
        captions << QString(2 * n.depth, ' ') + n.caption;
    EXPECT_EQ(captions, (QStringList{"File: a.exe",
                                     "  Dos Header",
                                     "    Rich Header",
                                     "  Nt Headers",
                                     "    File Header",
                                     "    Optional Header",
                                     "      Data Directories [15]",
                                     "  Section Headers [x]",
                                     "  Import Directory",
                                     "  Exception Directory",
                                     "  Security Directory",
                                     "  Relocation Directory",
                                     "  Debug Directory",
                                     "  TLS Directory",
                                     "  Load Config Directory",
                                     "  Bound Import Directory",
                                     "  Delay Import Directory",
                                     "  Hashes",
                                     "  File Map",
                                     "  Strings",
                                     "  Anomalies",
                                     "  Disassembly",
                                     "  Address Converter",
                                     "  Rebuilder",
                                     "  Hex Editor"}));
    PeFile plain;
    ASSERT_TRUE(AttachBytes(plain, DataImage().build()));
    // The 25 captions above, minus Rich Header and the nine directory nodes, leave 15 for an image
    // without them.
    EXPECT_EQ(BuildNodeTree(plain, QStringLiteral("b.exe")).size(), 15);
}

TEST(RelocationPage, EditsWriteTheBlockAndItsEntries) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, BuildRelocations({{0x1000, {0x3004, 0x0000}}})));
    RelocationPage page(pe);
    EXPECT_TRUE(page.blocks()->cellOf(0, RelocationPage::BlockPageRva).editable);
    // Nine hex digits do not fit a 32-bit field and are refused; lowercase 1ff0 is accepted and
    // shown as eight uppercase digits.
    EXPECT_FALSE(page.blocks()->commitItem(0, RelocationPage::BlockPageRva, "123456789"));
    EXPECT_TRUE(page.blocks()->commitItem(0, RelocationPage::BlockPageRva, "1ff0"));
    EXPECT_EQ(At(page.blocks(), 0, RelocationPage::BlockPageRva), "00001FF0");
    page.selectItem(0);
    EXPECT_EQ(At(page.entries(), 0, RelocationPage::EntryType), "HIGHLOW");
    // Entry RVAs follow the edited page: 0x1FF0 + offset 4 = 0x1FF4.
    EXPECT_EQ(At(page.entries(), 0, RelocationPage::EntryRva), "00001FF4");
    EXPECT_EQ(At(page.entries(), 1, RelocationPage::EntryType), "ABSOLUTE");
    EXPECT_EQ(At(page.entries(), 1, RelocationPage::EntryPatched), "");
    // Writing A008 sets the type nibble to 0xA, so the entry now reads as DIR64.
    EXPECT_TRUE(page.entries()->commitItem(1, RelocationPage::EntryValue, "A008"));
    EXPECT_EQ(At(page.entries(), 1, RelocationPage::EntryType), "DIR64");
    EXPECT_TRUE(pe.IsModified());
    QString why;
    // setField names fields as Name[index]. SizeOfBlock accepts a value, while Entries and an
    // unknown name are refused.
    EXPECT_TRUE(page.setField("SizeOfBlock[0]", "C", &why)) << why.toStdString();
    EXPECT_FALSE(page.setField("Entries[0]", "1", &why));
    EXPECT_FALSE(page.setField("Nothing[0]", "1", &why));
}

// The fixed rows of a list grid: where the selected item's fields lie, and
// their types; neither is selected nor edited.
TEST(RelocationPage, FixedRowsDescribeTheSelectedBlock) {
    PeFile pe;
    // Block 0 has one entry, so it spans 8 + 2 = 10 bytes. Block 1 therefore starts at directory
    // offset 10, with its size field at 14.
    ASSERT_TRUE(AttachBytes(pe, BuildRelocations({{0x1000, {0x3004}}, {0x2000, {0x3008, 0x3010}}})));
    RelocationPage page(pe);
    QAbstractItemModel* blocks = page.blocks();
    const int offsets = ListGridModel::kOffsetsRow, types = ListGridModel::kTypesRow;
    // With nothing selected the offsets row is blank. The types row names stored fields and stays
    // blank for the computed count column.
    EXPECT_EQ(At(blocks, offsets, RelocationPage::BlockPageRva), "");
    EXPECT_EQ(At(blocks, types, RelocationPage::BlockPageRva), "Dword");
    EXPECT_EQ(At(blocks, types, RelocationPage::BlockSize), "Dword");
    EXPECT_EQ(At(blocks, types, RelocationPage::BlockEntries), "");
    page.selectItem(1); // the second block starts 10 bytes into the directory
    EXPECT_EQ(At(blocks, offsets, RelocationPage::BlockPageRva), Hex8(kDataOffset + 10));
    EXPECT_EQ(At(blocks, offsets, RelocationPage::BlockSize), Hex8(kDataOffset + 14));
    EXPECT_EQ(At(blocks, offsets, RelocationPage::BlockDamage), "");
    EXPECT_EQ(At(page.entries(), 1, RelocationPage::EntryRva), "00002010");
    for (int row : {offsets, types}) {
        const Qt::ItemFlags f = blocks->flags(blocks->index(row, RelocationPage::BlockPageRva));
        EXPECT_FALSE(f & (Qt::ItemIsSelectable | Qt::ItemIsEditable));
        EXPECT_FALSE(page.blocks()->commit(row, RelocationPage::BlockPageRva, "1"));
    }
    // Selecting a missing item clears the selection, the entries grid and the offsets row.
    page.selectItem(7); // no such block
    EXPECT_EQ(page.selectedItem(), -1);
    EXPECT_EQ(page.entries()->itemCount(), 0);
    EXPECT_EQ(At(blocks, offsets, RelocationPage::BlockPageRva), "");
}

TEST(LoadConfigPage, GuardFlagsIsAFlagsRow) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes(QStringLiteral("dirs64.exe"))));
    std::unique_ptr<FieldPage> page(CreateLoadConfigPage(pe));
    FieldGridModel& m = *page->model();
    const int row = GetFieldIndex(LoadConfig64Desc, "GuardFlags");
    // The fixture's structure size ends at GuardFlags, so the grid stops at that row.
    ASSERT_EQ(m.rowCount(), row + 1); // the structure ends at GuardFlags
    ASSERT_TRUE(m.dialogRowAt(row));
    EXPECT_EQ(m.cellText(row, ColMeaning), "Click here");
    // The dialog starts from the stored 0x500; applying 0x100 rewrites the value cell.
    EXPECT_EQ(*m.dialogValue(row), 0x500u);
    EXPECT_TRUE(m.applyDialogValue(row, 0x100));
    EXPECT_EQ(m.cellText(row, ColValue), "00000100");
    const int cookie = GetFieldIndex(LoadConfig64Desc, "SecurityCookie");
    EXPECT_TRUE(m.cellText(cookie, ColMeaning).startsWith("RVA "));
}

TEST(CertificatePage, SignerOfTheSignedFixture) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes(QStringLiteral("signed32.exe"))));
    CertificatePage page(pe);
    ASSERT_EQ(page.entries()->itemCount(), 1);
    EXPECT_EQ(At(page.entries(), 0, CertificatePage::ColTypeName), "PKCS_SIGNED_DATA");
    page.selectItem(0);
    QStringList details;
    for (int r = 0; r < page.details()->rowCount(); ++r)
        details << At(page.details(), r, 0) + ": " + At(page.details(), r, 1);
    // The test certificate of tests/fixtures/src/directories/signing.
    EXPECT_EQ(details.value(0), "Signer Subject: O=Vorlith Tests,CN=Vorlith Test Signer");
    EXPECT_EQ(details.value(1), "Issuer Subject: O=Vorlith Tests,CN=Vorlith Test Signer");
    EXPECT_EQ(details.value(2), "Serial Number: 5EED1234");
    EXPECT_TRUE(details.value(3).startsWith("Not Before: Dec 13 20:36:06 2026"))
        << details.value(3).toStdString();
    EXPECT_TRUE(details.value(4).startsWith("Not After: Dec  8 20:36:06 2046"))
        << details.value(4).toStdString();
    EXPECT_EQ(details.value(5), "Digest Algorithm: sha256");
    ASSERT_EQ(MenuCaptions(page.contextCommands()), QStringList{"Save Certificate"});
    QTemporaryDir dir;
    const QString out = dir.filePath("cert.der");
    QString why;
    ASSERT_TRUE(RunCommandNamed(page.contextCommands(), CertificatePage::kSaveCertificate, out, &why))
        << why.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray der = f.readAll();
    // The exported DER leaves out the 8-byte certificate header: 0x610 - 8 bytes.
    EXPECT_EQ(der.size(), 0x610 - 8);
    EXPECT_EQ(uint8_t(der[0]), 0x30); // an ASN.1 SEQUENCE
    // The type name follows an edit of the type.
    EXPECT_TRUE(page.entries()->commitItem(0, CertificatePage::ColType, "1"));
    EXPECT_EQ(At(page.entries(), 0, CertificatePage::ColType), "0001");
    EXPECT_EQ(At(page.entries(), 0, CertificatePage::ColTypeName), "X509");
}

TEST(FileInfoPage, ChecksumAndOverlayRowsFollowTheFirstTwo) {
    PeFile pe;
    std::vector<uint8_t> image = DataImage().build();
    image.insert(image.end(), 0x10, 0xEE);
    ASSERT_TRUE(AttachBytes(pe, image));
    FileInfoPage page(pe, QStringLiteral("/x/a.exe"), FileKindText(pe));
    // Rows 1 to 8 of the first grid carry a name and a value; row 0 is not checked.
    const GridText grid = page.dump()[0];
    ASSERT_EQ(grid.size(), 9);
    EXPECT_EQ(grid[1], (QStringList{"FileName", "/x/a.exe"}));
    EXPECT_EQ(grid[2], (QStringList{"FileType", "Portable Executable 32"}));
    EXPECT_EQ(grid[3], (QStringList{"Stored CheckSum", "00000000"}));
    // The 0x10 appended bytes start at 0x2400, where the built image ends, and are reported as the
    // overlay.
    EXPECT_EQ(grid[5], (QStringList{"Overlay Offset", "00002400"}));
    EXPECT_EQ(grid[6], (QStringList{"Overlay Size", "00000010"}));
    EXPECT_EQ(grid[7], (QStringList{"Built with", "linker 2.0"}));
    EXPECT_EQ(grid[8], (QStringList{"CheckSum Check", "none stored (0)"}));
    QString why;
    // Writing the computed sum makes rows 3 and 4 equal and turns the check row into a match.
    ASSERT_TRUE(page.writeComputedChecksum(&why));
    EXPECT_EQ(page.dump()[0][3][1], page.dump()[0][4][1]);
    EXPECT_EQ(page.dump()[0][4][1], Hex(ComputeChecksum(pe), 4));
    EXPECT_EQ(page.dump()[0][8][1], "matches the computed one");
    // A stored sum that is not the computed one is marked.
    ASSERT_TRUE(pe.WriteU32(GetChecksumField(pe), ComputeChecksum(pe) + 1));
    FileInfoPage stale(pe, QStringLiteral("/x/a.exe"), FileKindText(pe));
    EXPECT_EQ(stale.dump()[0][8][1], "differs from the computed one");
}

} // namespace

namespace {

// A delay descriptor for "old.dll" with one import by name and one by
// ordinal; its addresses are RVAs (attribute 1) or, in the old form,
// virtual addresses (attribute 0).
std::vector<uint8_t> DelayImage(bool rvaBased) {
    // The VA form adds 0x400000 to each address the descriptor holds; the RVA form adds nothing.
    const uint32_t base = rvaBased ? 0 : 0x400000;
    ImageBuilder b = DataImage();
    b.setDirectory(kDirDelayImport, kDataRva, 64);
    // A descriptor at 0x1000: attributes, then the name, module-handle, address-table and
    // name-table addresses. The 64-byte directory leaves the second 32-byte descriptor zero as the
    // terminator.
    b.writeU32AtRva(0x1000, rvaBased ? 1 : 0);
    b.writeU32AtRva(0x1004, base + 0x1100);
    b.writeU32AtRva(0x1008, base + 0x1500);
    b.writeU32AtRva(0x100C, base + 0x1400);
    b.writeU32AtRva(0x1010, base + 0x1200);
    b.writeStringAtRva(0x1100, "old.dll");
    b.writeU32AtRva(0x1200, base + 0x1300);
    // The second name-table entry has the high bit set, so it is ordinal 7 rather than a pointer
    // to a name.
    b.writeU32AtRva(0x1204, 0x80000007);
    // A hint/name entry: hint 0x42 followed by the name.
    b.writeU16AtRva(0x1300, 0x42);
    b.writeStringAtRva(0x1302, "OldStyle");
    // The address table holds VAs in both forms; the second one is read back as 00401610.
    b.writeU32AtRva(0x1400, 0x401600);
    b.writeU32AtRva(0x1404, 0x401610);
    return b.build();
}

} // namespace

TEST(DelayImportPage, RvaFormAndOldVaForm) {
    for (bool rvaBased : {true, false}) {
        SCOPED_TRACE(rvaBased ? "RVA form" : "VA form");
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, DelayImage(rvaBased)));
        DelayImportPage page(pe);
        ASSERT_EQ(page.descriptors()->itemCount(), 1);
        EXPECT_EQ(At(page.descriptors(), 0, DelayImportPage::ColModuleName), "old.dll");
        EXPECT_EQ(At(page.descriptors(), 0, DelayImportPage::ColImports), "2");
        page.selectItem(0);
        ASSERT_EQ(page.thunks()->itemCount(), 2);
        EXPECT_EQ(At(page.thunks(), 0, DelayImportPage::ThunkHint), "0042");
        EXPECT_EQ(At(page.thunks(), 0, DelayImportPage::ThunkName), "OldStyle");
        EXPECT_EQ(At(page.thunks(), 1, DelayImportPage::ThunkHint), "N/A");
        EXPECT_EQ(At(page.thunks(), 1, DelayImportPage::ThunkName), "Ordinal: 00000007");
        EXPECT_EQ(At(page.thunks(), 1, DelayImportPage::ThunkIat), "00401610");
        // Descriptor fields and thunks are plain values.
        EXPECT_TRUE(page.descriptors()->commitItem(0, DelayImportPage::ColFirstField + 7, "5F5E0FF"));
        EXPECT_EQ(At(page.descriptors(), 0, DelayImportPage::ColFirstField + 7), "05F5E0FF");
        // Another high-bit value keeps the thunk an ordinal import, and the name column follows
        // it.
        EXPECT_TRUE(page.thunks()->commitItem(1, DelayImportPage::ThunkInt, "80000009"));
        EXPECT_EQ(At(page.thunks(), 1, DelayImportPage::ThunkName), "Ordinal: 00000009");
    }
}
