// The Resource Viewer's decoded views and edits as page logic: what each
// view shows, data that does not decode, dialog units, and the edits with
// their undo steps and the question a signed file asks.
#include "PageSupport.h"
#include "engine/Journal.h"
#include "engine/ResourceEdit.h"
#include "resources/ResourceViewerPage.h"
#include "support/ResourceImages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace vorlith;
using namespace vorlith::test;

namespace {

std::unique_ptr<PeFile> Fixture(const char* name) {
    auto pe = std::make_unique<PeFile>();
    // EXPECT rather than ASSERT, because gtest's fatal asserts only work in functions returning
    // void; a failed attach is recorded and the caller still gets the object back, so its own
    // checks fail next.
    EXPECT_TRUE(AttachBytes(*pe, FixtureBytes(QLatin1String(name))));
    return pe;
}

} // namespace

TEST(ResourceViewsTest, EveryDecodedKindOfTheFixture) {
    auto pe = Fixture("resedit64.exe");
    ResourceViewerPage page(*pe);
    struct Case {
        const char* path;
        const char* summary;
        int grids;
        // Only the first row of the last grid is compared; the other rows are left to the summary
        // and the grid count.
        QStringList firstRow; // of the last grid
    };
    // Each case gives a tree path, the text describe() gives for it, how many grids the decoded
    // view has, and the first row of its last grid.
    const Case cases[] = {
        {"Version Info/1", "version 1.2.3.4", 3, {"0409 English (United States)", "04B0 Unicode"}},
        {"String Tables/1", "string table 2 strings", 1, {"1", "Hello from the string table"}},
        {"String Tables/7", "string table 1 string", 1, {"100", "String one hundred"}},
        {"Menus/1", "menu 8 items", 1, {"&File", "", "POPUP"}},
        {"Menus/2", "menuex 6 items", 1, {"&File", "200", "POPUP", "", "7"}},
        {"Dialogs/1",
         "dialog 7 controls",
         2,
         {"Static", "Name:", "-1", "8", "10", "40", "10", "50020000", "00000000"}},
        {"Accelerators/1", "accelerators 5 keys", 1, {"O", "Ctrl", "101", "VIRTKEY"}},
        {"Message Tables/1", "message table 3 messages", 1, {"00000001", "The first message.\\n"}},
        {"Icon Groups/1", "icon group 4 images", 1, {"1", "32x32", "16", "1", "4", "744", "DIB"}},
    };
    for (const Case& c : cases) {
        const int node = page.findPath(QLatin1String(c.path));
        ASSERT_GE(node, 0) << c.path;
        const Preview p = page.preview(node);
        // The preview's reason is printed on failure, so a case that fell back to hex says why it
        // did not decode.
        ASSERT_EQ(p.kind, PreviewKind::Decoded) << c.path << ": " << p.reason.toStdString();
        EXPECT_EQ(ResourceViewerPage::describe(p), QLatin1String(c.summary)) << c.path;
        ASSERT_EQ(p.decoded->grids.size(), c.grids) << c.path;
        // QList::value(0) yields an empty list when the grid has no rows, so an empty grid fails
        // the comparison instead of reading out of range.
        EXPECT_EQ(p.decoded->grids.last().rows.value(0), c.firstRow) << c.path;
    }
    // A group's member images come with it, each a file of its one image.
    const auto group = page.decodedView(page.findPath(QStringLiteral("Icon Groups/1")));
    // Four members, matching the "icon group 4 images" summary above; the fourth is the 256x256
    // one.
    ASSERT_EQ(group->members.size(), 4u);
    EXPECT_EQ(group->members[3].size, QSize(256, 256));
    // Each member's file must begin with these six bytes, the start of a file that holds one
    // image.
    EXPECT_TRUE(group->members[3].file.startsWith(QByteArray("\0\0\1\0\1\0", 6)));
    // Another language of the same resource.
    const auto german = page.decodedView(page.findPath(QStringLiteral("String Tables/1")), 0x407);
    ASSERT_TRUE(german);
    EXPECT_EQ(german->grids[0].rows[0][1], QStringLiteral("Hallo aus der Stringtabelle"));
    // A language the resource does not have yields a null view rather than another language's
    // data.
    EXPECT_FALSE(page.decodedView(page.findPath(QStringLiteral("String Tables/1")), 0x40C));
}

TEST(ResourceViewsTest, DataThatDoesNotDecodeIsHexWithTheReason) {
    // A menu of an unknown version and a version block that is no version block.
    auto pe = std::make_unique<PeFile>();
    // Two resources of type 4 and type 16, both id 1 in 0x409, which the page shows as Menus/1 and
    // Version Info/1; the menu's first byte is 9 and the version block is eight bytes that do not
    // form one.
    ASSERT_TRUE(AttachBytes(
        *pe, ImageWithResources({{uint16_t(4), uint16_t(1), 0x409, {9, 0, 0, 0}},
                                 {uint16_t(16), uint16_t(1), 0x409, {0x20, 0, 0, 0, 0, 0, 0x58, 0}}})));
    ResourceViewerPage page(*pe);
    const Preview menu = page.preview(page.findPath(QStringLiteral("Menus/1")));
    EXPECT_EQ(menu.kind, PreviewKind::Hex);
    // A view that does not decode falls back to hex, and describe() then counts its bytes: four
    // here.
    EXPECT_EQ(ResourceViewerPage::describe(menu), QStringLiteral("hex 4 bytes"));
    // The reason names the menu version the decoder met, taken from the first byte.
    EXPECT_TRUE(menu.reason.contains(QStringLiteral("version 9"))) << menu.reason.toStdString();
    // dumpNotes() gives one line per view, "path: not decoded: reason", with Menus/1 before
    // Version Info/1.
    EXPECT_EQ(page.dumpNotes(),
              (QStringList{QStringLiteral("Menus/1: not decoded: ") + menu.reason,
                           QStringLiteral("Version Info/1: not decoded: ") +
                               page.preview(page.findPath(QStringLiteral("Version Info/1"))).reason}));
}

TEST(ResourceViewsTest, DumpAddsTheGridsOfEveryDecodedView) {
    auto pe = Fixture("resources64.exe");
    ResourceViewerPage page(*pe);
    const QList<GridText> grids = page.dump();
    const QStringList notes = page.dumpNotes();
    // The tree, then each decoded view's grids in the order of the notes.
    int expected = 1;
    for (const QString& note : notes) {
        // Every view of this fixture must decode, or the grid count below would be off.
        ASSERT_FALSE(note.contains(QStringLiteral("not decoded"))) << note.toStdString();
        // The text before the first ": " of a note is its tree path, found again to count that
        // view's grids.
        expected +=
            int(page.decodedView(page.findPath(note.section(QStringLiteral(": "), 0, 0)))->grids.size());
    }
    EXPECT_EQ(grids.size(), expected);
    EXPECT_EQ(notes.first(), QStringLiteral("Menus/1: menu 4 items"));
    // grids[1] is the first grid of the first decoded view, Menus/1; its first row is the header.
    EXPECT_EQ(grids[1][0], (QStringList{"Item", "ID", "Flags"}));
}

TEST(ResourceViewsTest, DialogUnitsFollowTheFont) {
    // 52 letters of 6 pixels on average and 13-pixel lines: 6 by 13 units.
    const QSize base = DialogBaseUnits(52 * 6, 13);
    EXPECT_EQ(base, QSize(6, 13));
    // The expectations fit x·6/4 and y·13/8: 10→15, 20→32.5 shown as 33, 180→270, 90→146.25 shown
    // as 146.
    EXPECT_EQ(DialogUnitsToPixels(10, 20, 180, 90, base), QRect(15, 33, 270, 146));
    // Negative units keep their sign: -4·6/4 = -6 and -8·13/8 = -13.
    EXPECT_EQ(DialogUnitsToPixels(-4, -8, 4, 8, base), QRect(-6, -13, 6, 13));
    struct Kind {
        uint16_t cls;
        uint32_t style;
        ControlKind kind;
    };
    // Each pair of ordinal class and style maps to one kind; class 0x80 alone gives five kinds
    // depending on the style.
    for (const Kind& k : {Kind{0x80, 0x0, ControlKind::PushButton},
                          Kind{0x80, 0x1, ControlKind::DefaultButton}, Kind{0x80, 0x3, ControlKind::CheckBox},
                          Kind{0x80, 0x9, ControlKind::RadioButton}, Kind{0x80, 0x7, ControlKind::GroupBox},
                          Kind{0x81, 0x0, ControlKind::Edit}, Kind{0x82, 0x2, ControlKind::Label},
                          Kind{0x82, 0x3, ControlKind::Picture}, Kind{0x83, 0x0, ControlKind::ListBox},
                          Kind{0x85, 0x3, ControlKind::ComboBox}, Kind{0x84, 0x1, ControlKind::ScrollBar}}) {
        DialogControl c;
        c.windowClass.isOrdinal = true;
        c.windowClass.ordinal = k.cls;
        c.style = k.style;
        EXPECT_EQ(ControlKindOf(c), k.kind) << k.cls << " " << k.style;
    }
    // A class given by name instead of by ordinal falls through to Other, and ControlText gives
    // the class name here.
    DialogControl custom;
    custom.windowClass.name = u"MSCTLS_PROGRESS32";
    EXPECT_EQ(ControlKindOf(custom), ControlKind::Other);
    EXPECT_EQ(ControlText(custom), QStringLiteral("MSCTLS_PROGRESS32"));
}

TEST(ResourceViewsTest, VersionCellsAreEditedInPlaceAsOneUndoStep) {
    auto pe = Fixture("resedit64.exe");
    // A copy of every byte before any edit, compared with the file after the undos at the end.
    const std::vector<uint8_t> before(pe->GetBuffer(), pe->GetBuffer() + pe->GetSize());
    ResourceViewerPage page(*pe);
    int changed = 0;
    // Counts resourcesChanged signals, so the test can see that one commit emits exactly one.
    QObject::connect(&page, &ResourceViewerPage::resourcesChanged, [&] { ++changed; });
    const int node = page.findPath(QStringLiteral("Version Info/1"));
    auto view = page.decodedView(node);
    // Row 8 of the strings grid is the German table's CompanyName.
    ASSERT_EQ(view->grids[1].rows[7][2], QStringLiteral("CompanyName"));
    // The model takes the grid and two callbacks: one that writes a row's new text through
    // setVersionCell into the string group (group 1), and one that names the undo step after the
    // row's key.
    DecodedGridModel strings(
        *pe, view->grids[1],
        [&](int row, const QString& text, QString* why) {
            return page.setVersionCell(node, 0x409, VersionCell{1, row}, text, why);
        },
        [&](int row) {
            return VersionCellName(view->version, VersionCell{1, row});
        });
    // Column 3 holds the value; the commit goes through the setter callback and becomes one
    // journal step.
    ASSERT_TRUE(strings.commit(7, 3, QStringLiteral("Neue Firma")));
    // The undo step takes its name from the second callback, the key of the edited row.
    EXPECT_EQ(pe->GetJournal().UndoName(), "CompanyName");
    EXPECT_EQ(changed, 1);
    // The view is fetched again so the comparison reads the decode of the edited bytes.
    view = page.decodedView(page.findPath(QStringLiteral("Version Info/1")));
    EXPECT_EQ(view->grids[1].rows[7][3], QStringLiteral("Neue Firma"));
    // Row 0 of the same grid keeps its value: only the edited cell changed.
    EXPECT_EQ(view->grids[1].rows[0][3], QStringLiteral("Vorlith fixtures"));
    // Keys and languages are not edited; a version must be one.
    QString why;
    // Column 2 holds the key, which the setter does not accept.
    EXPECT_FALSE(strings.commit(7, 2, QStringLiteral("Other"), &why));
    // The first grid holds the fixed version fields; this model has no naming callback.
    DecodedGridModel fixed(*pe, view->grids[0], [&](int row, const QString& text, QString* w) {
        return page.setVersionCell(node, 0x409, VersionCell{0, row}, text, w);
    });
    // A version that is not made of numbers is refused, and the reason says so.
    EXPECT_FALSE(fixed.commit(0, 1, QStringLiteral("1.2.x"), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("refused"))) << why.toStdString();
    // Row 2 of the fixed grid does not take this value either, and no step is recorded.
    EXPECT_FALSE(fixed.commit(2, 1, QStringLiteral("0")));
    ASSERT_TRUE(fixed.commit(0, 1, QStringLiteral("3.0")));
    EXPECT_EQ(page.decodedView(page.findPath(QStringLiteral("Version Info/1")))->summary,
              QStringLiteral("version 3.0.0.0"));
    // Two undos, one for each successful commit; the refused commits left no step, so after these
    // the bytes match the copy.
    ASSERT_TRUE(pe->Undo());
    ASSERT_TRUE(pe->Undo());
    EXPECT_EQ(std::vector<uint8_t>(pe->GetBuffer(), pe->GetBuffer() + pe->GetSize()), before);
}

TEST(ResourceViewsTest, SignedFileAsksBeforeItsSignatureGoes) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data.bin"));
    QFile f(data);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The eight bytes that replace the signed fixture's RCData/5 below.
    f.write("new data");
    f.close();
    auto pe = Fixture("resedit32-signed.exe");
    const std::vector<uint8_t> before(pe->GetBuffer(), pe->GetBuffer() + pe->GetSize());
    ResourceViewerPage page(*pe);
    const int node = page.findPath(QStringLiteral("RCData/5"));
    QString why;
    // No one to ask: refused.
    EXPECT_FALSE(page.replaceResource(node, data, &why));
    EXPECT_EQ(why, QLatin1String(kSignedImageRefusal));
    int asked = 0;
    // The callback answers no on its first call and yes on every later one.
    page.setSignatureQuestion([&] { return ++asked > 1; }); // no, then yes
    EXPECT_FALSE(page.replaceResource(node, data, &why));
    // Answering no leaves every byte of the file as it was.
    EXPECT_EQ(std::vector<uint8_t>(pe->GetBuffer(), pe->GetBuffer() + pe->GetSize()), before);
    {
        // The EditStep gathers the replacement into one journal step named "Replace Resource",
        // closed at the end of the block, so the single Undo below reverts all of it.
        const EditStep step(*pe, "Replace Resource");
        ASSERT_TRUE(page.replaceResource(page.findPath(QStringLiteral("RCData/5")), data, &why))
            << why.toStdString();
    }
    // Asked once for the no and once for the yes: the refusal without a question did not count.
    EXPECT_EQ(asked, 2);
    // Accepting the question means the signature is removed along with the change.
    EXPECT_FALSE(HasSignature(*pe));
    ResourceList list;
    ASSERT_TRUE(ReadResourceList(*pe, list));
    // Type 10, id 5 in 0x409 is the RCData/5 node replaced above, now holding the file's bytes.
    EXPECT_EQ(list.find(ResourceName::Id(10), ResourceName::Id(5), 0x409)->data,
              (Bytes{'n', 'e', 'w', ' ', 'd', 'a', 't', 'a'}));
    // One undo brings back both the old data and the signature: the file is byte for byte as
    // before.
    ASSERT_TRUE(pe->Undo());
    EXPECT_EQ(std::vector<uint8_t>(pe->GetBuffer(), pe->GetBuffer() + pe->GetSize()), before);
}

TEST(ResourceViewsTest, AddAndDeleteThroughTheMenu) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("page.html"));
    QFile f(data);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html/>");
    f.close();
    auto pe = Fixture("resedit64.exe");
    ResourceViewerPage page(*pe);
    QString why;
    // The text answers the command's prompts line by line: type, name, language read as hex (407
    // becomes 0x407), then the data file.
    ASSERT_TRUE(RunCommandNamed(page.contextCommands(-1), QStringLiteral("Add Resource\u2026"),
                                QStringLiteral("HTML Pages\nindex\n407\n") + data, &why))
        << why.toStdString();
    EXPECT_EQ(pe->GetJournal().UndoName(), "Add Resource");
    // The name typed as "index" is found as INDEX.
    const int added = page.findPath(QStringLiteral("HTML Pages/INDEX"));
    ASSERT_GE(added, 0);
    EXPECT_EQ(page.node(added)->languages.front().first, 0x407u);
    // A language that is not a hex number is refused, with a reason mentioning the language.
    EXPECT_FALSE(RunCommandNamed(page.contextCommands(-1), QStringLiteral("Add Resource\u2026"),
                                 QStringLiteral("HTML Pages\nindex\nxyz\n") + data, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("language"))) << why.toStdString();
    // The context commands of the icon group offer Delete Resource, which takes no input.
    ASSERT_TRUE(RunCommandNamed(page.contextCommands(page.findPath(QStringLiteral("Icon Groups/1"))),
                                QStringLiteral("Delete Resource"), QString(), &why))
        << why.toStdString();
    EXPECT_LT(page.findPath(QStringLiteral("Icon Groups/1")), 0);
    // Deleting the group also removes the icon images it lists.
    EXPECT_LT(page.findPath(QStringLiteral("Icons/1")), 0); // its images went too
    ASSERT_TRUE(pe->Undo());
    // A new page reads the tree of the restored file, in which the group's images exist again.
    ResourceViewerPage again(*pe);
    EXPECT_GE(again.findPath(QStringLiteral("Icons/4")), 0);
}
