// The code pages as the window and the command line use them: the
// Disassembly page's start points, jumps and the way back, typed addresses,
// RVA/VA, the hex editor at a row, redrawing after an edit and after undo,
// its view state; "Show IL" on a Method row of the metadata tables; the
// Method Bodies page's choice of a method and its redraw; the disasm and il
// commands with their refusals.
#include "code/DisassemblyPage.h"
#include "code/MethodBodyPage.h"
#include "dotnet/MetaTablesPage.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "engine/Metadata.h"
#include "kit/Format.h"
#include "logic/CliSupport.h"
#include "logic/PageSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Returns what AttachBytes reports for the named fixture's bytes, so callers wrap it in
// ASSERT_TRUE before they read any header.
bool LoadFixture(PeFile& pe, const char* name) {
    return AttachBytes(pe, FixtureBytes(QLatin1String(name)));
}

// GetOptionalHeaderDesc chooses the optional header layout from the image, so the same read works
// for PE32 and PE32+. The result of ReadValue is ignored, so the base stays 0 if the read fails.
uint64_t ImageBaseOf(const PeFile& pe) {
    uint64_t base = 0;
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "ImageBase", base);
    return base;
}

// The first row whose operands name an address in the image that lies in a
// code section: a call or jump that can be followed; -1 when none.
int FirstFollowableCall(const DisassemblyModel& listing) {
    // Only rows already fetched into the model are scanned, so a call further down that has not
    // been fetched yet is not found.
    for (int r = 0; r < listing.rowCount(); ++r) {
        const NativeInstruction* ins = listing.instruction(r);
        // A row qualifies only when three things hold: its mnemonic is exactly "call", its target
        // is not a memory operand, and targetRva has a value.
        if (ins->mnemonic == "call" && !ins->targetIsMemory && listing.targetRva(r)) return r;
    }
    return -1;
}

} // namespace

// --- Disassembly -------------------------------------------------------------------------

TEST(DisassemblyPage, StartsAtTheEntryPointAndFollowsACallAndComesBack) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "impexe64.exe"));
    DisassemblyPage page(pe);
    uint64_t entry = 0;
    // The entry RVA is read straight from the header so that the listing's first row can be
    // checked against it, both as an RVA and as a file offset.
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "AddressOfEntryPoint", entry);
    ASSERT_FALSE(page.startPoints().empty());
    EXPECT_EQ(page.startPoints().front().kind, CodeStart::EntryPoint);
    // The start-points model lists the entry point as its first row, and dumpText(0, 0) gives the
    // caption the window shows for it.
    EXPECT_EQ(page.starts()->dumpText(0, 0), QStringLiteral("Entry Point"));
    EXPECT_EQ(page.startText(), QStringLiteral("Entry Point"));
    // The notes give the architecture first and then the current start.
    EXPECT_EQ(page.dumpNotes(), (QStringList{"x86-64 code", "From Entry Point"}));
    DisassemblyModel& listing = *page.listing();
    ASSERT_GT(listing.rowCount(), 0);
    EXPECT_EQ(listing.instruction(0)->rva, entry);
    // The listing has to map the RVA to the same file position that RvaToPos gives, or the hex
    // editor commands would select the wrong bytes.
    EXPECT_EQ(listing.instruction(0)->offset, RvaToPos(pe, uint32_t(entry)));
    // A page that has just been built has no history, so there is nothing to go back to.
    EXPECT_FALSE(page.canGoBack());

    // A row that names nothing cannot be followed and changes nothing.
    int plain = 0;
    // Skips forward to the first row with no target. The ASSERT below checks that such a row
    // exists before it is used.
    while (plain < listing.rowCount() && listing.instruction(plain)->hasTarget)
        ++plain;
    ASSERT_LT(plain, listing.rowCount());
    // Following a plain row returns false and leaves both the start and the history as they were.
    EXPECT_FALSE(page.follow(plain));
    EXPECT_EQ(page.startText(), QStringLiteral("Entry Point"));

    const int call = FirstFollowableCall(listing);
    ASSERT_GE(call, 0);
    // The target is read before follow because follow refills this same listing object. The rows
    // read after the call belong to the new start.
    const uint32_t target = *listing.targetRva(call);
    ASSERT_TRUE(page.follow(call));
    // After a jump the start is named by its RVA as eight hex digits, for example "RVA 00001180".
    EXPECT_EQ(page.startText(), QStringLiteral("RVA %1").arg(Hex8(target)));
    EXPECT_EQ(listing.instruction(0)->rva, target);
    EXPECT_TRUE(page.canGoBack());
    // The history holds the single jump, so one back returns to the entry point and a second back
    // returns false.
    ASSERT_TRUE(page.back());
    EXPECT_EQ(page.startText(), QStringLiteral("Entry Point"));
    EXPECT_EQ(listing.instruction(0)->rva, entry);
    EXPECT_FALSE(page.back());
}

TEST(DisassemblyPage, TypedAddresses) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "impexe64.exe"));
    // A VA far above the image, written as hex with no prefix.
    const QString outside = QString::number(ImageBaseOf(pe) + 0x7FFF0000, 16);
    // The VA of RVA 0x1180, so the VA path has to subtract the image base to reach the same row
    // that the RVA cases reach.
    const QString inText = QString::number(ImageBaseOf(pe) + 0x1180, 16);
    struct Case {
        QString text;
        bool va;
        bool ok;
        uint32_t rva;       // where the listing starts when ok
        const char* reason; // part of the refusal otherwise
    };
    // The accepted forms are bare hex, a 0x prefix, surrounding spaces, and a VA. The refusals are
    // text that is not hex, an empty string, seventeen hex digits (more than 64 bits can hold), an
    // RVA in no section, a VA below the image base, and a VA whose RVA falls in no section.
    const Case cases[] = {
        {"1180", false, true, 0x1180, nullptr},
        {"0x1180", false, true, 0x1180, nullptr},
        {" 1180 ", false, true, 0x1180, nullptr},
        {inText, true, true, 0x1180, nullptr},
        {"wxyz", false, false, 0, "\"wxyz\" is not a hexadecimal address"},
        {"", false, false, 0, "\"\" is not a hexadecimal address"},
        {"11223344556677889", false, false, 0, "is not a hexadecimal address"},
        {"7FFF0000", false, false, 0, "RVA 7FFF0000 lies in no section of the file"},
        {"1000", true, false, 0, "VA 1000 lies outside the image"},
        {outside, true, false, 0, "lies in no section of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each case gets a fresh page, so canGoBack reflects only that case's own jump.
        DisassemblyPage page(pe);
        const uint32_t before = page.listing()->startRva();
        QString why;
        // goToText returns whether it moved and writes the reason for a refusal into why.
        EXPECT_EQ(page.goToText(c.text, c.va, &why), c.ok) << why.toStdString();
        if (c.ok) {
            EXPECT_EQ(page.listing()->instruction(0)->rva, c.rva);
            EXPECT_TRUE(page.canGoBack());
        } else {
            EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
            // A refusal must leave the listing where it was and must not add a history step.
            EXPECT_EQ(page.listing()->startRva(), before);
            EXPECT_FALSE(page.canGoBack());
        }
    }
}

TEST(DisassemblyPage, AddressesAsRvaOrVa) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "impexe64.exe"));
    DisassemblyPage page(pe);
    DisassemblyModel& listing = *page.listing();
    const NativeInstruction& first = *listing.instruction(0);
    EXPECT_EQ(listing.headerData(DisassemblyModel::ColAddress, Qt::Horizontal).toString(),
              QStringLiteral("RVA"));
    // In RVA mode the address column is the instruction's RVA as eight hex digits.
    EXPECT_EQ(listing.dumpText(0, DisassemblyModel::ColAddress), Hex8(first.rva));
    // One switch changes both the column header and every address cell. A cell then shows
    // ImageBase plus the RVA.
    page.setShowVa(true);
    EXPECT_EQ(listing.headerData(DisassemblyModel::ColAddress, Qt::Horizontal).toString(),
              QStringLiteral("VA"));
    EXPECT_EQ(listing.dumpText(0, DisassemblyModel::ColAddress), FormatValue(ImageBaseOf(pe) + first.rva, 8));
}

TEST(DisassemblyPage, RowCommandsShowTheBytesInTheHexEditor) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "impexe64.exe"));
    DisassemblyPage page(pe);
    DisassemblyModel& listing = *page.listing();
    const int call = FirstFollowableCall(listing);
    ASSERT_GE(call, 0);
    // A followable call row shows Follow, then a separator (the empty caption), then the two hex
    // editor commands.
    EXPECT_EQ(MenuCaptions(page.rowCommands(call)),
              (QStringList{"Follow", "", "Show in Hex Editor", "Edit Bytes…"}));
    // A row that names nothing offers no Follow.
    EXPECT_EQ(MenuCaptions(page.rowCommands(0)), (QStringList{"Show in Hex Editor", "Edit Bytes…"}));

    // Row 1 is used here. The last command in its menu is Edit Bytes….
    const NativeInstruction& ins = *listing.instruction(1);
    bool editAsked = false;
    // Edit Bytes… does not edit anything itself. It emits editBytesRequested so the window can
    // act, and the lambda records that the signal came.
    QObject::connect(&page, &DisassemblyPage::editBytesRequested, [&] { editAsked = true; });
    QString why;
    ASSERT_TRUE(RunPageCommand(page.rowCommands(1).last(), QString(), &why)) << why.toStdString();
    EXPECT_TRUE(editAsked);
    // Running the command also selects exactly this instruction's bytes in the hex editor: the
    // selection starts at its file offset and spans its size.
    EXPECT_EQ(page.hexEditor()->view().selectionStart(), ins.offset);
    EXPECT_EQ(page.hexEditor()->view().selectionLength(), ins.size);
    // A row equal to rowCount is one past the last row, so the command is refused.
    EXPECT_FALSE(page.showInHexEditor(listing.rowCount()));
}

TEST(DisassemblyPage, RedrawsAfterAnEditAndAfterUndo) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "impexe64.exe"));
    DisassemblyPage page(pe);
    DisassemblyModel& listing = *page.listing();
    // More rows are fetched first so the redraw can be checked to keep at least as many rows as
    // were shown.
    listing.fetchUpTo(600);
    const int shown = listing.rowCount();
    // The instruction is copied by value so that its RVA, offset and size still describe the
    // instruction before the edit once the listing has been redrawn.
    const NativeInstruction first = *listing.instruction(0);
    ASSERT_EQ(first.mnemonic, "sub");
    // The instruction is four bytes long, so exactly four one-byte nops replace it and the next
    // instruction keeps its address.
    ASSERT_EQ(first.size, 4);
    {
        // The write sits inside an EditStep block so it forms one journal step named "Typing",
        // which pe.Undo() below takes back as a whole.
        EditStep step(pe, "Typing");
        const uint8_t nops[4] = {0x90, 0x90, 0x90, 0x90};
        ASSERT_TRUE(pe.WriteBuffer(first.offset, nops, sizeof nops));
    }
    // Writing to the image does not redraw the listing. It stays stale until imageChanged is
    // called.
    EXPECT_FALSE(listing.matchesImage());
    page.imageChanged();
    EXPECT_TRUE(listing.matchesImage());
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(listing.dumpText(r, DisassemblyModel::ColMnemonic), QStringLiteral("nop"));
    // Rows 0 to 3 are the four nops at rva to rva+3, so row 4 starts at first.rva + 4.
    EXPECT_EQ(listing.instruction(4)->rva, first.rva + 4);
    // As many rows as were shown, from the same start.
    EXPECT_GE(listing.rowCount(), shown);
    EXPECT_EQ(page.startText(), QStringLiteral("Entry Point"));

    ASSERT_TRUE(pe.Undo());
    page.imageChanged();
    EXPECT_EQ(listing.dumpText(0, DisassemblyModel::ColMnemonic), QStringLiteral("sub"));
    // After undo the redraw has to read the bytes again: they are back to the original four bytes
    // of sub.
    EXPECT_EQ(listing.dumpText(0, DisassemblyModel::ColBytes), QStringLiteral("48 83 EC 28"));
}

TEST(DisassemblyPage, ViewStateCarriesOverToANewPage) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "impexe64.exe"));
    DisassemblyPage page(pe);
    const int call = FirstFollowableCall(*page.listing());
    ASSERT_GE(call, 0);
    ASSERT_TRUE(page.follow(call));
    page.setShowVa(true);
    // Fetching 700 rows makes the row count part of the state that must carry over.
    page.listing()->fetchUpTo(700);

    DisassemblyPage again(pe);
    // The saved state brings back the start, the row count, the VA setting and the history, which
    // is why back still works on the new page.
    again.restoreViewState(page.viewState());
    EXPECT_EQ(again.startText(), page.startText());
    EXPECT_EQ(again.listing()->startRva(), page.listing()->startRva());
    EXPECT_EQ(again.listing()->rowCount(), page.listing()->rowCount());
    EXPECT_TRUE(again.showVa());
    ASSERT_TRUE(again.back());
    EXPECT_EQ(again.startText(), QStringLiteral("Entry Point"));
}

// --- IL ------------------------------------------------------------------------------------

TEST(MethodBodies, ShowIlOnAMethodRowAsksForItsBody) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
    MDTablesPage page(pe);
    MetaTablesTreeModel& tree = *page.tree();
    int methodItem = -1, typeItem = -1;
    for (int i = 0; i < tree.rowCount(); ++i) {
        // Item i of the top level of the tree corresponds to tables()[i]. The loop finds the items
        // for the Method table and the TypeDef table.
        if (tree.tables()[size_t(i)].table == kMethodTable) methodItem = i;
        if (tree.tables()[size_t(i)].table == kTypeDefTable) typeItem = i;
    }
    ASSERT_GE(methodItem, 0);
    ASSERT_GE(typeItem, 0);
    const QModelIndex methods = tree.index(methodItem, 0);
    // At least three method rows are needed so that row 2 exists.
    ASSERT_GT(tree.rowCount(methods), 2);
    // Only rows of the Method table offer it.
    EXPECT_TRUE(MenuCaptions(page.treeCommands(methods)).isEmpty());
    EXPECT_TRUE(MenuCaptions(page.treeCommands(tree.index(0, 0, tree.index(typeItem, 0)))).isEmpty());
    // Tree row 2 is the third method. Method rows are numbered from 1 and the table number is 06,
    // so its token is 0x06000003.
    const QList<PageCommand> commands = page.treeCommands(tree.index(2, 0, methods));
    ASSERT_EQ(MenuCaptions(commands), QStringList{"Show IL"});

    QList<PageJump> asked;
    // The command does not open the page itself. It emits one jumpRequested with the MethodBody
    // target and the method's token.
    QObject::connect(&page, &Page::jumpRequested, [&](const PageJump& jump) { asked << jump; });
    QString why;
    ASSERT_TRUE(RunPageCommand(commands.first(), QString(), &why));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].target, PageJump::MethodBody);
    EXPECT_EQ(asked[0].value, 0x06000003u);
}

TEST(MethodBodies, ChoosesAMethodByTokenOrName) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
    struct Case {
        QString text;
        uint32_t row;       // selected when found
        const char* reason; // part of the refusal otherwise
    };
    // A row of 0 marks a case that must be refused, because method rows start at 1. 06FFFFFF asks
    // for row 0xFFFFFF, which is 16777215. 02000002 is a token but not of table 06.
    const Case cases[] = {
        {"06000003", 3, nullptr},
        {"0x06000003", 3, nullptr},
        {"Shapes.KindAttribute::get_Name", 3, nullptr},
        {"02000002", 0, "is neither a MethodDef token (06xxxxxx) nor Type::Name"},
        {"zz", 0, "is neither a MethodDef token"},
        {"06FFFFFF", 0, "The Method table has no row 16777215"},
        {"Shapes.Nowhere::Nothing", 0, "No method is named Shapes.Nowhere::Nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        MethodBodyPage page(pe);
        QString why;
        // Success is expected exactly when the case names a row.
        EXPECT_EQ(page.selectMethodText(c.text, &why), c.row != 0) << why.toStdString();
        if (c.row) {
            EXPECT_EQ(page.selectedMethod(), c.row);
            EXPECT_EQ(page.dumpNotes().value(0),
                      QStringLiteral("Method 06000003 Shapes.KindAttribute::get_Name"));
            // Row 1 of the IL listing is the ldfld that reads the property's backing field. Its
            // operand is written as Type::'name'.
            EXPECT_EQ(page.instructions()->dumpText(1, IlColOpcode), QStringLiteral("ldfld"));
            EXPECT_EQ(page.instructions()->dumpText(1, IlColOperand),
                      QStringLiteral("Shapes.KindAttribute::'<Name>k__BackingField'"));
        } else {
            EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
        }
    }
}

TEST(MethodBodies, RedrawsAfterAnEditAndAfterUndo) {
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
    MethodBodyPage page(pe);
    ASSERT_TRUE(page.selectMethod(3));
    // body().code is the file position of the method's first IL byte, which is ldarg.0 before the
    // edit.
    const Pos code = page.body().code;
    ASSERT_EQ(page.instructions()->dumpText(0, IlColOpcode), QStringLiteral("ldarg.0"));
    {
        EditStep step(pe, "Typing");
        const uint8_t ret = 0x2A;
        // One byte is overwritten. The listing then shows that byte as ret at row 0.
        ASSERT_TRUE(pe.WriteBuffer(code, &ret, 1));
    }
    page.imageChanged();
    // The redraw keeps the selected method and decodes it again from the changed bytes.
    EXPECT_EQ(page.selectedMethod(), 3u);
    EXPECT_EQ(page.instructions()->dumpText(0, IlColOpcode), QStringLiteral("ret"));
    ASSERT_TRUE(pe.Undo());
    page.imageChanged();
    EXPECT_EQ(page.instructions()->dumpText(0, IlColOpcode), QStringLiteral("ldarg.0"));
}

// --- disasm and il ---------------------------------------------------------------------------

TEST(CodeCli, DisasmAndIlPrintThePagesAndRefuseWithAReason) {
    const QString exe = FixturePath(QStringLiteral("impexe64.exe"));
    const QString dll = FixturePath(QStringLiteral("expdll64.dll"));
    const QString net = FixturePath(QStringLiteral("shapes.exe"));
    struct Case {
        QStringList args;
        int exitCode;
        const char* out; // part of stdout (exit 0) or of stderr
        int lines;       // lines of stdout when >= 0
    };
    // Each text row has tab-separated columns: RVA, file offset, bytes, mnemonic, operands and one
    // more column. Exit 1 refuses the input itself, and exit 2 refuses the arguments, such as
    // --entry together with --rva or a count of 0. A line count of -1 skips the count check, and 0
    // requires an empty stdout.
    const Case cases[] = {
        {{"disasm", exe, "--entry", "--count", "4"},
         0,
         "000014D0\t000008D0\t48 83 EC 28\tsub\trsp, 0x28\t\n",
         4},
        {{"disasm", exe, "--rva", "11C8", "--count", "1"},
         0,
         "mov\tr12, qword ptr [KERNEL32.dll!Sleep]\t00008230",
         1},
        {{"disasm", dll, "--export", "#1", "--count", "2"}, 0, "mov\teax, 0x1a", 2},
        {{"disasm", exe, "--export", "Nope"}, 1, "No export is named Nope", 0},
        {{"disasm", exe, "--rva", "7FFF0000"}, 1, "RVA 7FFF0000 lies in no section of the file", 0},
        {{"disasm", exe, "--entry", "--rva", "1000"}, 2, "", 0},
        {{"disasm", exe, "--entry", "--count", "0"}, 2, "is not a count from 1 to", 0},
        {{"il", net, "--method", "Shapes.KindAttribute::get_Name"},
         0,
         "  IL_0001\t00002061\t00000261\t7B 01 00 00 "
         "04\tldfld\tShapes.KindAttribute::'<Name>k__BackingField'\n",
         -1},
        {{"il", net, "--method", "06FFFFFF"}, 1, "The Method table has no row", 0},
        {{"il", exe, "--all"}, 1, "The file has no .NET metadata tables", 0},
        {{"il", net}, 2, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = RunCli(c.args);
        ASSERT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        // On success the text must appear in stdout and stderr must be empty. Otherwise the text
        // is looked for in stderr. An empty text matches anything, so those cases check only the
        // exit status.
        if (c.exitCode == 0) {
            EXPECT_TRUE(r.out.contains(QLatin1String(c.out))) << r.out.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        } else {
            EXPECT_TRUE(r.err.contains(QLatin1String(c.out))) << r.err.toStdString();
        }
        if (c.lines >= 0) {
            // Lines are counted as newline characters, so a final line that lacks a newline would
            // not be counted.
            EXPECT_EQ(r.out.count(QLatin1Char('\n')), c.lines) << r.out.toStdString();
        }
    }
}

TEST(CodeCli, JsonIsOneObjectALine) {
    struct Case {
        QStringList args;
        QStringList keys; // every object has them
        int lines;
    };
    PeFile pe;
    ASSERT_TRUE(LoadFixture(pe, "shapes.exe"));
    MethodBodyPage methods(pe);
    int bodies = 0;
    // Rows run from 1 to methodCount. Only methods with a nonzero RVA have a body, and --all
    // prints one line for each body.
    for (uint32_t r = 1; r <= methods.names().methodCount(); ++r)
        bodies += methods.names().methodRva(r) != 0;
    const Case cases[] = {
        {{"disasm", FixturePath("impexe64.exe"), "--entry", "--count", "40", "--json"},
         {"rva", "va", "offset", "size", "bytes", "mnemonic", "operands"},
         40},
        {{"il", FixturePath("shapes.exe"), "--all", "--json"},
         {"token", "method", "rva", "offset", "header", "instructions", "clauses"},
         bodies},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = RunCli(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // trimmed drops the final newline, so split does not add an empty last element that would
        // fail the JSON parse.
        const QList<QByteArray> lines = r.outBytes.trimmed().split('\n');
        EXPECT_EQ(lines.size(), c.lines);
        for (const QByteArray& line : lines) {
            QJsonParseError error;
            // Each line is parsed on its own, so the output has to hold exactly one complete
            // object per line.
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            ASSERT_TRUE(doc.isObject());
            for (const QString& key : c.keys)
                EXPECT_TRUE(doc.object().contains(key)) << key.toStdString() << " in " << line.toStdString();
        }
    }
}
