// The resource pages without a display: the directory tree's captions and
// grids, the viewer's tree, previews and commands, the ".NET Resources"
// branch over synthetic and mono-written sets, and bad trees.
#include "PageSupport.h"
#include "engine/Headers.h"
#include "engine/Metadata.h"
#include "resources/ResourceDirPage.h"
#include "resources/ResourceViewerPage.h"
#include "support/DotNetImageBuilder.h"
#include "support/ResourceImages.h"

#include <gtest/gtest.h>

#include <cstring>

#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Attaches the bytes to a new PeFile and returns it on the heap, so the pages built over *pe keep
// a fixed object to read. EXPECT_TRUE rather than ASSERT lets a failed attach be reported while
// the caller still gets a usable pointer.
std::unique_ptr<PeFile> Attach(const std::vector<uint8_t>& image) {
    auto pe = std::make_unique<PeFile>();
    EXPECT_TRUE(AttachBytes(*pe, image));
    return pe;
}

// Flattens the directory tree into one string per node, indented two spaces per level of depth. A
// node at depth 3 gets six leading spaces, which is how the expected lists below show nesting.
QStringList Captions(const ResourceDirPage& page) {
    QStringList out;
    for (int i = 0; i < page.tree()->nodeCount(); ++i)
        out << QString(2 * page.tree()->tree().nodes[size_t(i)].depth, QLatin1Char(' ')) +
                   page.tree()->caption(i);
    return out;
}

// The viewer's nodes are compared by their slash-joined paths, such as "Icons/1", rather than by
// caption and depth.
QStringList Captions(const ResourceViewerPage& page) {
    QStringList out;
    for (int n = 0; n < page.nodeCount(); ++n)
        out << page.path(n);
    return out;
}

// Copies the characters without the terminating NUL, so Data("data") is four bytes and a data
// entry built from it reports a Size of 4.
std::vector<uint8_t> Data(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// A root with one ID entry (type `id`) whose directory holds one resource
// with one language.
std::vector<uint8_t> OneOfType(ResId type, ResId name = uint16_t(1)) {
    // Language 0x409 shows up in the directory captions as ID 1033.
    return ImageWithResources({{type, name, 0x409, Data("data")}});
}

} // namespace

// Named entries come before ID entries, so MYTYPE is listed first although it was added last.
// Language 0x407 shows as 1031.
TEST(ResourceDirPageTest, CaptionsOfATypicalTree) {
    auto pe = Attach(ImageWithResources({{uint16_t(3), uint16_t(1), 0x409, Data("icon")},
                                         {uint16_t(3), uint16_t(2), 0x409, Data("icon2")},
                                         {u"MYTYPE", u"HELLO", 0x407, Data("hi")}}));
    ResourceDirPage page(*pe);
    EXPECT_EQ(Captions(page), (QStringList{
                                  "Resource Directory",
                                  "  Resource Directory Entry 1, Name: MYTYPE",
                                  "    Resource Directory",
                                  "      Resource Directory Entry 1, Name: HELLO",
                                  "        Resource Directory",
                                  "          Resource Directory Entry 1, ID: 1031",
                                  "            Resource Data Entry",
                                  "  Resource Directory Entry 2, ID: 3, AKA: Icons",
                                  "    Resource Directory",
                                  "      Resource Directory Entry 1, ID: 1",
                                  "        Resource Directory",
                                  "          Resource Directory Entry 1, ID: 1033",
                                  "            Resource Data Entry",
                                  "      Resource Directory Entry 2, ID: 2",
                                  "        Resource Directory",
                                  "          Resource Directory Entry 1, ID: 1033",
                                  "            Resource Data Entry",
                              }));
    // Only the root starts expanded here; node 2, the directory under MYTYPE, starts collapsed.
    EXPECT_TRUE(page.expandedAtStart(0));
    EXPECT_FALSE(page.expandedAtStart(2));
}

TEST(ResourceDirPageTest, RootCutShortByAnUnreadableEntryIsNotExpanded) {
    // Offset 14 in a 16-byte directory header is NumberOfIdEntries. Claiming 0xFFFF of them makes
    // the build stop at an unreadable entry and mark the tree incomplete. The real entry keeps its
    // caption, but the root is no longer expanded at start.
    auto pe = Attach(OneOfType(3));
    // The root claims more ID entries than the file holds: past the real one
    // the entries read as zeros up to the end, where the next cannot be read.
    ASSERT_TRUE(pe->WriteU16(kRsrcOffset + 14, 0xFFFF));
    ResourceDirPage page(*pe);
    EXPECT_FALSE(page.tree()->tree().complete);
    EXPECT_EQ(page.tree()->caption(1), QStringLiteral("Resource Directory Entry 1, ID: 3, AKA: Icons"));
    EXPECT_FALSE(page.expandedAtStart(0));
}

// The same ID is named only when it is a type at the root. Name ID 3 below the root stays plain
// although 3 is Icons at the root, and IDs 13, 25 and 30 get no AKA at all.
TEST(ResourceDirPageTest, TypeNamesOnlyAtTheRoot) {
    struct Case {
        uint16_t id;
        const char* caption;
    };
    for (const Case& c :
         {Case{1, "Resource Directory Entry 1, ID: 1, AKA: Cursors"},
          Case{13, "Resource Directory Entry 1, ID: 13"},
          Case{16, "Resource Directory Entry 1, ID: 16, AKA: Version Info"},
          Case{24, "Resource Directory Entry 1, ID: 24, AKA: Configuration Files"},
          Case{25, "Resource Directory Entry 1, ID: 25"}, Case{30, "Resource Directory Entry 1, ID: 30"}}) {
        auto pe = Attach(OneOfType(c.id, uint16_t(3)));
        ResourceDirPage page(*pe);
        EXPECT_EQ(page.tree()->caption(1), QLatin1String(c.caption));
        EXPECT_EQ(page.tree()->caption(3),
                  QStringLiteral("Resource Directory Entry 1, ID: 3")); // no AKA below
    }
}

// A 5000-character name is cut so that the whole caption is 259 characters, and the caption still
// begins with the usual prefix. Node 3 is the name entry: root, type entry, type directory, then
// the name entry.
TEST(ResourceDirPageTest, UnreadableAndLongNames) {
    ResourceSection s =
        BuildResourceSection({{u"T", std::u16string(5000, u'n'), 0x409, Data("x")}}, kRsrcRva);
    auto pe = Attach(ImageWithResourceBytes(s.bytes));
    ResourceDirPage page(*pe);
    const QString longCaption = page.tree()->caption(3);
    EXPECT_EQ(longCaption.size(), 259);
    EXPECT_TRUE(longCaption.startsWith(QStringLiteral("Resource Directory Entry 1, Name: nnn")));
    // The type's name offset points beyond the end of the file.
    ASSERT_TRUE(pe->WriteU32(kRsrcOffset + 16, 0x80000000u | 0x00FFFFF0u));
    ResourceDirPage broken(*pe);
    EXPECT_EQ(broken.tree()->caption(1),
              QStringLiteral("Resource Directory Entry 1, Error: Couldn't retrieve name"));
    // An unreadable name only changes the caption. The entry's subtree is still built, so both
    // pages have the same node count.
    EXPECT_EQ(broken.tree()->nodeCount(), page.tree()->nodeCount()); // still listed, children and all
    ResourceViewerPage viewer(*pe);
    // The viewer's first node is the broken type, shown by the error text alone. Its child is the
    // long name, also cut to 259 characters.
    EXPECT_EQ(viewer.node(0)->caption, QStringLiteral("Error: Couldn't retrieve name"));
    EXPECT_EQ(viewer.node(1)->caption.size(), 259);
}

// With nothing selected the grid is empty. Node 1 is the root's entry, with two rows: Name, and an
// offset whose high bit (a leading 8) marks a subdirectory.
TEST(ResourceDirPageTest, GridsShowTheSelectedStructureAndEditsKeepTheTree) {
    auto pe = Attach(ImageWithResources({{uint16_t(3), uint16_t(1), 0x409, Data("icon")}}));
    ResourceDirPage page(*pe);
    EXPECT_EQ(page.grid()->rowCount(), 0);
    page.selectNode(1); // the root's entry
    ASSERT_EQ(page.grid()->rowCount(), 2);
    EXPECT_EQ(page.grid()->cellText(0, ColMember), QStringLiteral("Name"));
    EXPECT_EQ(page.grid()->cellText(0, ColValue), QStringLiteral("00000003"));
    EXPECT_EQ(page.grid()->cellText(1, ColValue).left(1), QStringLiteral("8"));
    // The first column is 100 wide for an entry and 140 for a directory, so selecting a node also
    // resizes the grid.
    EXPECT_EQ(page.gridColumnWidths().first(), 100);
    page.selectNode(0);
    EXPECT_EQ(page.grid()->rowCount(), 6);
    EXPECT_EQ(page.gridColumnWidths().first(), 140);
    // Node 6 is the data entry: root 0, type entry 1, type directory 2, name entry 3, name
    // directory 4, language entry 5. Its Size row holds 4, the length of "icon".
    page.selectNode(6); // the data entry
    EXPECT_EQ(page.grid()->cellText(1, ColMember), QStringLiteral("Size"));
    EXPECT_EQ(page.grid()->cellText(1, ColValue), QStringLiteral("00000004"));

    QString why;
    // Fields are addressed as "<node>.<member>". The edit reaches the file and refreshes the grid,
    // where NumberOfIdEntries is row 5 of the six directory fields. The tree is not rebuilt, so it
    // keeps seven nodes although the root now claims five entries.
    EXPECT_TRUE(page.setField(QStringLiteral("0.NumberOfIdEntries"), QStringLiteral("5"), &why))
        << why.toStdString();
    EXPECT_TRUE(pe->IsModified());
    EXPECT_EQ(page.tree()->nodeCount(), 7); // the tree stays as built
    EXPECT_EQ(page.grid()->cellText(5, ColValue), QStringLiteral("0005"));
    // A five-digit value is refused for the two-byte field. So are a node index past the tree (99)
    // and a key without a node index.
    EXPECT_FALSE(page.setField(QStringLiteral("0.NumberOfIdEntries"), QStringLiteral("12345"), &why));
    EXPECT_FALSE(page.setField(QStringLiteral("99.Name"), QStringLiteral("1"), &why));
    EXPECT_FALSE(page.setField(QStringLiteral("Name"), QStringLiteral("1"), &why));
}

TEST(ResourceDirPageTest, DumpListsTheTreeThenEveryNodesGrid) {
    auto pe = Attach(ImageWithResources({{uint16_t(2), uint16_t(7), 0x409, Data("bits")}}));
    ResourceDirPage page(*pe);
    // One grid lists the tree, then there is one grid per node in node order, hence 1 + nodeCount
    // grids.
    const QList<GridText> grids = page.dump();
    ASSERT_EQ(grids.size(), 1 + page.tree()->nodeCount());
    EXPECT_EQ(grids[0][0], (QStringList{"Depth", "Node"}));
    // Row 0 holds the titles, so row 2 is node 1, the type entry at depth 1.
    EXPECT_EQ(grids[0][2], (QStringList{"1", "Resource Directory Entry 1, ID: 2, AKA: Bitmaps"}));
    EXPECT_EQ(grids[1].size(), 7); // titles and six directory fields
    // grids[2] is the type entry's grid. Its Name row gives the member, the file offset (the first
    // entry sits 16 bytes past the root), the size name and the value.
    EXPECT_EQ(grids[2][1], (QStringList{"Name", Hex(kRsrcOffset + 16, 4), "Dword", "00000002"}));
    // The last grid belongs to the data entry. Its row 2 is Size, and column 3 holds the value 4,
    // the length of "bits".
    EXPECT_EQ(grids.last()[2][0], QStringLiteral("Size"));
    EXPECT_EQ(grids.last()[2][3], QStringLiteral("00000004"));
}

// The viewer lists named types first, then known types by their names (Icons, RCData), then
// unknown IDs as numbers. Only type and resource levels become nodes; the two languages of
// RCData/20 fold into one node.
TEST(ResourceViewerPageTest, TypesResourcesAndFoldedLanguages) {
    auto pe = Attach(ImageWithResources({{uint16_t(3), uint16_t(1), 0x409, Data("icon")},
                                         {uint16_t(13), uint16_t(1), 0x409, Data("thirteen")},
                                         {uint16_t(100), u"NAMED", 0x409, Data("hundred")},
                                         {u"CUSTOM", uint16_t(5), 0x409, Data("custom")},
                                         {uint16_t(10), uint16_t(20), 0x407, Data("deutsch")},
                                         {uint16_t(10), uint16_t(20), 0x409, Data("english")}}));
    ResourceViewerPage page(*pe);
    EXPECT_EQ(Captions(page), (QStringList{"CUSTOM", "CUSTOM/5", "Icons", "Icons/1", "RCData", "RCData/20",
                                           "13", "13/1", "100", "100/NAMED"}));
    // slot(type) gives the node of a type, or -1 when absent. Slot 0 is where the .NET Resources
    // branch would be.
    EXPECT_EQ(page.slot(kRtIcon), page.findPath(QStringLiteral("Icons")));
    EXPECT_EQ(page.slot(kRtBitmap), -1);
    EXPECT_EQ(page.slot(0), -1); // no .NET Resources
    const ViewerNode* rc = page.node(page.findPath(QStringLiteral("RCData/20")));
    ASSERT_EQ(rc->languages.size(), 2u);
    // The folded node previews the language 0x409 data, "english", not the 0x407 one. The
    // preview's start and size index straight into the file buffer.
    const Preview p = page.preview(page.findPath(QStringLiteral("RCData/20")));
    EXPECT_EQ(p.kind, PreviewKind::Hex);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pe->GetBuffer() + p.start), int(p.size)),
              QByteArray("english"));
    // A type with no known name uses the folder image even for its leaf resource, while an icon
    // resource gets the icon image. The open-folder image is what a selected type folder shows.
    EXPECT_EQ(page.node(page.findPath(QStringLiteral("13")))->image, ViewerImage::Folder);
    EXPECT_EQ(page.node(page.findPath(QStringLiteral("13/1")))->image, ViewerImage::Folder);
    EXPECT_EQ(page.node(page.findPath(QStringLiteral("Icons/1")))->image, ViewerImage::Icon);
    EXPECT_EQ(page.node(page.findPath(QStringLiteral("Icons")))->selectedImage, ViewerImage::FolderOpen);
}

TEST(ResourceViewerPageTest, ContextCommandsFollowTheNode) {
    // A 2x2, 24-bit DIB with 16 bytes of pixels. The cursor copy is prefixed by the four bytes
    // {1,0,1,0} before the header.
    const std::vector<uint8_t> bmp = Concat(InfoHeader(2, 2, 24), std::vector<uint8_t>(16, 0));
    auto pe = Attach(ImageWithResources({{uint16_t(1), uint16_t(1), 0x409, Concat({1, 0, 1, 0}, bmp)},
                                         {uint16_t(2), uint16_t(1), 0x409, bmp},
                                         {uint16_t(3), uint16_t(1), 0x409, bmp},
                                         {uint16_t(16), uint16_t(1), 0x409, Data("version")}}));
    ResourceViewerPage page(*pe);
    // Looks up each path and returns the captions of its context menu.
    auto texts = [&](const char* path) {
        return MenuCaptions(page.contextCommands(page.findPath(QLatin1String(path))));
    };
    const QString raw = QStringLiteral("Save Resource (Raw Dump)"), expand = QStringLiteral("Expand All"),
                  collapse = QStringLiteral("Collapse All"),
                  replace = QStringLiteral("Replace Resource\u2026"),
                  add = QStringLiteral("Add Resource\u2026"), remove = QStringLiteral("Delete Resource");
    // The edits of a resource between the save items and the tree's commands.
    const QStringList edits{replace, add, remove};
    const QStringList tree{expand, collapse};
    // Picture types get a typed save item ahead of the raw dump; Version Info only gets the raw
    // dump. Type folders and paths that don't resolve get just Add and the tree commands.
    EXPECT_EQ(texts("Cursors/1"), (QStringList{"Save Cursor", raw} + edits + tree));
    EXPECT_EQ(texts("Bitmaps/1"), (QStringList{"Save Bitmap", raw} + edits + tree));
    EXPECT_EQ(texts("Icons/1"), (QStringList{"Save Icon", raw} + edits + tree));
    EXPECT_EQ(texts("Version Info/1"), (QStringList{raw} + edits + tree));
    EXPECT_EQ(texts("Icons"), (QStringList{add, expand, collapse}));
    EXPECT_EQ(texts("no such node"), (QStringList{add, expand, collapse}));

    const auto dialog = page.saveDialog(page.findPath(QStringLiteral("Bitmaps/1")), SaveKind::Bitmap);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->kind, CommandInput::SaveFile);
    EXPECT_EQ(dialog->title, QStringLiteral("Select File..."));
    EXPECT_EQ(dialog->filterName, QStringLiteral("Bitmap File"));
    EXPECT_EQ(dialog->filterPattern, QStringLiteral("*.bmp"));
    EXPECT_TRUE(dialog->proposedName.isEmpty());
    // The chosen name gets .bmp unless it already ends in it, in any case. A different extension
    // is kept and .bmp is appended after it.
    EXPECT_EQ(ChosenFileName(*dialog, QStringLiteral("x")), QStringLiteral("x.bmp"));
    EXPECT_EQ(ChosenFileName(*dialog, QStringLiteral("x.BMP")), QStringLiteral("x.BMP"));
    EXPECT_EQ(ChosenFileName(*dialog, QStringLiteral("x.ico")), QStringLiteral("x.ico.bmp"));
    // The cursor's DIB height counts image and mask, so a header height of 2 is described as 1.
    // The Version Info resource has no picture and is described as hex of its 7 bytes.
    EXPECT_EQ(page.describe(page.preview(page.findPath(QStringLiteral("Cursors/1")))),
              QStringLiteral("cursor 2x1"));
    EXPECT_EQ(page.describe(page.preview(page.findPath(QStringLiteral("Bitmaps/1")))),
              QStringLiteral("bitmap 2x2"));
    EXPECT_EQ(page.describe(page.preview(page.findPath(QStringLiteral("Version Info/1")))),
              QStringLiteral("hex 7 bytes"));
}

TEST(ResourceViewerPageTest, ListingDescribesPicturesWithoutBuildingThem) {
    // What a listing shows comes from the headers alone and is what the
    // preview of the built file says; the file is built for the preview.
    int pictures = 0;
    for (const char* name : {"resources32.exe", "resources64.exe", "pictures.exe"}) {
        auto pe = Attach(FixtureBytes(QLatin1String(name)));
        ResourceViewerPage page(*pe);
        for (int n = 0; n < page.nodeCount(); ++n) {
            // preview(n, false) is the listing form: it reads headers without building a file. Its
            // description, picture info, start and size must match the built preview, and its file
            // stays empty.
            const Preview built = page.preview(n), listed = page.preview(n, false);
            EXPECT_EQ(ResourceViewerPage::describe(listed), ResourceViewerPage::describe(built))
                << name << " " << n;
            EXPECT_EQ(ResourceViewerPage::pictureInfo(listed), ResourceViewerPage::pictureInfo(built))
                << name << " " << n;
            EXPECT_EQ(listed.start, built.start);
            EXPECT_EQ(listed.size, built.size);
            EXPECT_TRUE(listed.file.isEmpty());
            if (!built.file.isEmpty()) ++pictures;
        }
    }
    // Counting built pictures guarantees the fixtures exercise images, not just hex previews.
    EXPECT_GT(pictures, 10);
}

TEST(ResourceViewerPageTest, PicturesAreCentredOrPlacedAtTheEdge) {
    struct Case {
        QSize pane, picture;
        QPoint origin;
    };
    // A smaller picture is centred with integer halves: (100-32)/2 = 34 and (80-32)/2 = 24, and a
    // 33 pane for a 32 picture gives 0. A side larger than the pane starts at 0, while the other
    // side can still centre, as 300 wide gives 22.
    for (const Case& c : {Case{{100, 80}, {32, 32}, {34, 24}}, Case{{100, 80}, {256, 256}, {0, 0}},
                          Case{{300, 80}, {256, 256}, {22, 0}}, Case{{33, 33}, {32, 32}, {0, 0}},
                          Case{{32, 32}, {32, 32}, {0, 0}}})
        EXPECT_EQ(ResourceViewerPage::pictureOrigin(c.pane, c.picture), c.origin);
}

TEST(ResourceViewerPageTest, ZoomKeepsProportionsAndFitOnlyShrinks) {
    struct Case {
        QSize picture, pane;
        PictureZoom zoom;
        QSize shown;
    };
    // Fit scales both sides by the tighter ratio and never enlarges. 512x256 in 200x200 uses
    // 200/512 and gives 200x100. A side that would round below one pixel, as with 1000x1, becomes
    // 1, and a zero pane gives 1x1. The fixed zooms multiply, so 13x7 doubled is 26x14; an empty
    // picture stays 0x0.
    const Case cases[] = {
        {{16, 16}, {200, 100}, PictureZoom::Fit, {16, 16}}, // never enlarged
        {{512, 256}, {200, 200}, PictureZoom::Fit, {200, 100}},
        {{256, 512}, {200, 200}, PictureZoom::Fit, {100, 200}},
        {{200, 200}, {200, 200}, PictureZoom::Fit, {200, 200}},
        {{1, 1000}, {10, 10}, PictureZoom::Fit, {1, 10}},
        {{1000, 1}, {10, 10}, PictureZoom::Fit, {10, 1}}, // at least a pixel high
        {{30, 20}, {0, 0}, PictureZoom::Fit, {1, 1}},
        {{512, 256}, {200, 200}, PictureZoom::Actual, {512, 256}},
        {{13, 7}, {200, 200}, PictureZoom::Double, {26, 14}},
        {{13, 7}, {20, 20}, PictureZoom::Quadruple, {52, 28}},
        {{}, {200, 200}, PictureZoom::Quadruple, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoomedPictureSize(c.picture, c.pane, c.zoom), c.shown)
            << c.picture.width() << "x" << c.picture.height() << " " << int(c.zoom);
    QStringList texts;
    // kPictureZooms holds the zoom choices in menu order, matched here to their texts.
    for (PictureZoom z : kPictureZooms)
        texts << PictureZoomText(z);
    EXPECT_EQ(texts, (QStringList{"Fit", "100 %", "200 %", "400 %"}));
}

// Loops and endless nesting on both pages: the tree ends, nothing recurses
// without bound.
TEST(ResourcePagesTest, LoopsEndOnBothPages) {
    // Root -> type 3 -> directory whose only entry leads back to the root.
    std::vector<uint8_t> s(0x40, 0);
    // The root claims one ID entry. The entry at 16 has ID 3, and its offset has the subdirectory
    // bit set and points to 0x18.
    WriteU16At(s, 14, 1);
    WriteU32At(s, 16, 3);
    WriteU32At(s, 20, 0x80000000u | 0x18);
    // The directory at 0x18 holds one entry with ID 1, whose offset, 0x80000000, points to the
    // subdirectory at 0, which is the root.
    WriteU16At(s, 0x18 + 14, 1);
    WriteU32At(s, 0x18 + 16, 1);
    WriteU32At(s, 0x18 + 20, 0x80000000u);
    auto pe = Attach(ImageWithResourceBytes(s));
    ResourceDirPage dir(*pe);
    // The entry pointing back to the root is listed but not followed, so each page ends after four
    // and two nodes.
    EXPECT_EQ(Captions(dir),
              (QStringList{"Resource Directory", "  Resource Directory Entry 1, ID: 3, AKA: Icons",
                           "    Resource Directory", "      Resource Directory Entry 1, ID: 1"}));
    ResourceViewerPage viewer(*pe);
    EXPECT_EQ(Captions(viewer), (QStringList{"Icons", "Icons/1"}));
    EXPECT_EQ(viewer.preview(1).kind, PreviewKind::None); // no data entry
    QString why;
    // Icons/1 leads to a directory, not data, so there is nothing to save and the failure must
    // give a reason.
    EXPECT_FALSE(viewer.save(1, SaveKind::Icon, QStringLiteral("/nonexistent/x"), &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(ResourcePagesTest, ClaimedEntriesThatDoNotExistBuildPromptly) {
    // 65,535 named and 65,535 ID entries claimed at every level of a small
    // tree whose entries run into zeros and the end of the file.
    std::vector<uint8_t> s(0x1000, 0);
    // The root claims 65,535 named and 65,535 ID entries. The eight written entries all point to
    // one subdirectory at 0x200, which claims the same counts and holds only zeros.
    WriteU16At(s, 12, 0xFFFF);
    WriteU16At(s, 14, 0xFFFF);
    for (uint32_t e = 0; e < 8; ++e) {
        WriteU32At(s, 16 + 8 * e, e + 1);
        WriteU32At(s, 20 + 8 * e, 0x80000000u | 0x200);
    }
    WriteU16At(s, 0x200 + 12, 0xFFFF);
    WriteU16At(s, 0x200 + 14, 0xFFFF);
    auto pe = Attach(ImageWithResourceBytes(s));
    ResourceDirPage dir(*pe);
    ResourceViewerPage viewer(*pe);
    const QList<GridText> dump = dir.dump();
    // The node count stays within ResourceNodeBudget for the file's size, whatever the claimed
    // counts. The dump still has one grid per node plus the tree listing.
    EXPECT_LE(size_t(dir.tree()->nodeCount()), ResourceNodeBudget(pe->GetSize()));
    EXPECT_GT(viewer.nodeCount(), 0);
    EXPECT_EQ(dump.size(), dir.tree()->nodeCount() + 1);
}

// --- .NET resources ---

namespace {

// A .NET image with a native resource root (no entries) and the managed
// resources given as (name, bytes), all embedded.
std::vector<uint8_t>
DotNetWithResources(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& list,
                    uint32_t implementation = 0) {
    // Each resource becomes a ManifestResource row: a blob offset, flags, a string-heap index and
    // a 16-bit Implementation. It also becomes a blob entry of a four-byte length, then the bytes,
    // padded to 8. For "x" that is 4 + 1 = 5 bytes, padded to 8.
    DotNetImagePlan plan;
    // The string heap starts with one NUL, so the first name's index is 1. "First.resources" (15
    // characters plus a NUL) puts the next name at 17.
    std::string strings(1, '\0');
    std::vector<uint8_t> blob;
    for (const auto& [name, bytes] : list) {
        const uint32_t nameIndex = uint32_t(strings.size());
        strings += name;
        strings.push_back('\0');
        resdetail::Add32(plan.rows, uint32_t(blob.size())); // Offset
        resdetail::Add32(plan.rows, 0);                     // Flags
        resdetail::Add16(plan.rows, nameIndex);             // Name
        resdetail::Add16(plan.rows, implementation);        // Implementation
        resdetail::Add32(blob, uint32_t(bytes.size()));
        blob.insert(blob.end(), bytes.begin(), bytes.end());
        while (blob.size() % 8)
            blob.push_back(0);
    }
    // Sixteen zero bytes form a resource directory header with no entries. The native resource
    // root points at it.
    blob.resize(blob.size() + 16, 0); // an empty resource directory
    plan.rowCounts[kManifestResourceTable] = uint32_t(list.size());
    plan.strings = strings;
    plan.managedResources = blob;
    DotNetImage image = BuildDotNetImage(plan);
    // Data directory 2: the 16 zero bytes at the end of the managed resources.
    const uint32_t rootOffset = image.managedResources + uint32_t(blob.size()) - 16;
    // The PE header sits at 0x80; skipping the signature (4), the file header (20) and 96 bytes of
    // optional header reaches the data directories. Entry 2, at 16 bytes in, is the resource
    // directory. Its RVA is converted from the file offset through the section's RVA and offset.
    const uint32_t dd = 0x80 + 4 + 20 + 96;
    WriteU32At(image.bytes, dd + 16, kSectionRva + (rootOffset - kSectionOffset));
    WriteU32At(image.bytes, dd + 20, 16);
    return image.bytes;
}

// The type table that set entries refer to by index: 0 a string, 1 an Icon, 2 a Bitmap.
const std::vector<std::string> kTypes = {"System.String, mscorlib",
                                         "System.Drawing.Icon, System.Drawing, Version=1.0.5000.0, "
                                         "Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a",
                                         "System.Drawing.Bitmap, System.Drawing, Version=1.0.5000.0, "
                                         "Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a"};

} // namespace

TEST(ResourceViewerNetTest, SetsOfBothVersionsListTheirImages) {
    // An .ico header with one 16x16 entry whose image lies past the 22 bytes given, so the icon
    // can't be measured.
    const std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    const std::vector<uint8_t> png = Concat(PngHead(24, 16), std::vector<uint8_t>(20, 1));
    const std::vector<uint8_t> v1 = BuildResourceSet(1, kTypes,
                                                     {{u"Text", 0, SerializedString("a")},
                                                      {u"AppIcon", 1, FrameworkImageObject(true, ico)},
                                                      {u"Logo", 2, FrameworkImageObject(false, png)}});
    // In a version 2 set, type code 1 is a string and 0x40 is the first type in the set's own
    // list, here the Bitmap.
    const std::vector<uint8_t> v2 = BuildResourceSet(
        2, {kTypes[2]},
        {{u"Text", 1, SerializedString("a")}, {u"Logo", 0x40, FrameworkImageObject(false, png)}});
    auto pe = Attach(DotNetWithResources({{"First.resources", v1},
                                          {"Second.RESOURCES", v2},
                                          {"picture.BMP", Concat({'B', 'M'}, std::vector<uint8_t>(60, 0))},
                                          {"data.txt", Data("text")}}));
    ResourceViewerPage page(*pe);
    // Names ending in .resources, in any case, open as sets, and only their images become child
    // nodes. The string "Text" is not listed, and other resources stay single leaves.
    EXPECT_EQ(Captions(page),
              (QStringList{".NET Resources", ".NET Resources/First.resources",
                           ".NET Resources/First.resources/AppIcon", ".NET Resources/First.resources/Logo",
                           ".NET Resources/Second.RESOURCES", ".NET Resources/Second.RESOURCES/Logo",
                           ".NET Resources/picture.BMP", ".NET Resources/data.txt"}));
    // "picture.BMP" starts with BM and gets the picture image; plain data gets the .NET folder
    // image and a hex preview.
    EXPECT_EQ(page.node(page.findPath(".NET Resources/picture.BMP"))->image, ViewerImage::Picture);
    EXPECT_EQ(page.node(page.findPath(".NET Resources/data.txt"))->image, ViewerImage::NetFolder);
    EXPECT_EQ(page.node(page.findPath(".NET Resources/First.resources/AppIcon"))->image, ViewerImage::Icon);
    const Preview logo = page.preview(page.findPath(".NET Resources/Second.RESOURCES/Logo"));
    // A set's image is previewed from its embedded bytes, which come back unchanged as the
    // preview's file.
    EXPECT_EQ(logo.kind, PreviewKind::DecodedImage);
    EXPECT_EQ(logo.file, QByteArray(reinterpret_cast<const char*>(png.data()), int(png.size())));
    EXPECT_EQ(ResourceViewerPage::describe(logo), QStringLiteral("image 24x16"));
    EXPECT_EQ(page.describe(page.preview(page.findPath(".NET Resources/First.resources/AppIcon"))),
              QStringLiteral("icon")); // the .ico's image is cut off: no header to measure
    EXPECT_EQ(page.preview(page.findPath(".NET Resources/data.txt")).kind, PreviewKind::Hex);
    const auto plan =
        page.saveDialog(page.findPath(".NET Resources/First.resources/Logo"), SaveKind::SetImage);
    ASSERT_TRUE(plan);
    // The proposed name is the entry name plus the extension of the image format, here PNG. A
    // plain managed resource keeps its own name.
    EXPECT_EQ(plan->proposedName, QStringLiteral("Logo.png"));
    EXPECT_EQ(page.saveDialog(page.findPath(".NET Resources/data.txt"), SaveKind::Managed)->proposedName,
              QStringLiteral("data.txt"));
    EXPECT_EQ(MenuCaptions(page.contextCommands(page.findPath(".NET Resources/data.txt"))),
              (QStringList{"Save Resource", "Expand All", "Collapse All"}));
}

// An image of a set is saved with the extension of the format its bytes are
// in, whatever class holds it: a Bitmap object may hold BMP, GIF or JPEG data.
TEST(ResourceViewerNetTest, SetImagesAreSavedWithTheirRealExtension) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool icon;
        const char* extension;
    };
    const std::vector<uint8_t> tail(40, 1);
    // The extension comes from the leading bytes: PNG header, BM, GIF89a, FF D8 FF, or an icon
    // directory for the Icon type. Bytes with none of these fall back to .bin. Type index 1 is
    // Icon and 2 is Bitmap.
    const Case cases[] = {
        {"Png", Concat(PngHead(24, 16), tail), false, ".png"},
        {"Bmp", Concat({'B', 'M', 0x36, 0, 0, 0}, tail), false, ".bmp"},
        {"Gif", Concat({'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0}, tail), false, ".gif"},
        {"Jpeg", Concat({0xFF, 0xD8, 0xFF, 0xE0}, tail), false, ".jpg"},
        {"Unknown", tail, false, ".bin"},
        {"Icon", Concat({0, 0, 1, 0, 1, 0}, tail), true, ".ico"},
    };
    std::vector<SetEntry> entries;
    for (const Case& c : cases)
        entries.push_back({std::u16string(c.name, c.name + std::strlen(c.name)), c.icon ? 1u : 2u,
                           FrameworkImageObject(c.icon, c.bytes)});
    auto pe = Attach(DotNetWithResources({{"Images.resources", BuildResourceSet(1, kTypes, entries)}}));
    ResourceViewerPage page(*pe);
    for (const Case& c : cases) {
        const int node =
            page.findPath(QStringLiteral(".NET Resources/Images.resources/") + QLatin1String(c.name));
        ASSERT_GE(node, 0) << c.name;
        const auto dialog = page.saveDialog(node, SaveKind::SetImage);
        ASSERT_TRUE(dialog) << c.name;
        EXPECT_EQ(dialog->proposedName, QLatin1String(c.name) + QLatin1String(c.extension));
    }
}

// The line under a picture, from the headers of whatever format the bytes
// are in; a part the headers do not give is left out.
TEST(ResourceViewerNetTest, PictureInfoComesFromTheHeaders) {
    std::vector<uint8_t> palettePng = PngHead(24, 16);
    // PNG's IHDR places bit depth at offset 24 and colour type at 25. A 4-bit palette image
    // reports 4 bits per pixel, while 16-bit grey with alpha reports 32.
    palettePng[24] = 4; // bit depth
    palettePng[25] = 3; // colour type: palette
    std::vector<uint8_t> greyAlphaPng = PngHead(2, 3);
    greyAlphaPng[24] = 16;
    greyAlphaPng[25] = 4;
    // A JFIF APP0 segment of length 16, placed before the frame segments of the JPEG cases.
    const std::vector<uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                                       0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
    const std::vector<uint8_t> tail(40, 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool icon;
        const char* info;
    };
    // A negative BMP height (top-down) is reported by its size, 2. The GIF height is little-endian
    // 3 + 1*256 = 259. Flags 0xF7 mark a global table of 2^(7+1) = 256 colours, giving 8 bits, and
    // with no table the depth is left out. The JPEG frame gives height 7, width 11 and 3
    // components (24 bits). The progressive frame follows a fill byte and gives 256 by 2 with 1
    // component. Without a readable frame only "JPEG" remains.
    const Case cases[] = {
        {"Png", Concat(PngHead(24, 16), tail), false, "24x16 pixels, 32 bits per pixel, PNG"},
        {"PalettePng", Concat(palettePng, tail), false, "24x16 pixels, 4 bits per pixel, PNG"},
        {"GreyAlphaPng", Concat(greyAlphaPng, tail), false, "2x3 pixels, 32 bits per pixel, PNG"},
        {"Bmp",
         Concat(Concat({'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}, InfoHeader(3, -2, 24)), tail),
         false, "3x2 pixels, 24 bits per pixel, BMP"},
        {"MonoBmp",
         Concat(Concat({'B', 'M', 0x3E, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0, 0, 0}, InfoHeader(9, 2, 1)), tail),
         false, "9x2 pixels, 1 bit per pixel, BMP"},
        {"Gif", Concat({'G', 'I', 'F', '8', '9', 'a', 5, 0, 3, 1, 0xF7, 0, 0}, tail), false,
         "5x259 pixels, 8 bits per pixel, GIF"},
        {"GifWithoutTable", Concat({'G', 'I', 'F', '8', '7', 'a', 5, 0, 3, 0, 0x00, 0, 0}, tail), false,
         "5x3 pixels, GIF"},
        {"Jpeg", Concat(jfif, Concat({0xFF, 0xC0, 0, 17, 8, 0, 7, 0, 11, 3}, tail)), false,
         "11x7 pixels, 24 bits per pixel, JPEG"},
        {"GreyProgressiveJpeg", Concat(jfif, Concat({0xFF, 0xFF, 0xC2, 0, 11, 8, 1, 0, 0, 2, 1}, tail)),
         false, "2x256 pixels, 8 bits per pixel, JPEG"},
        {"JpegWithoutFrame", Concat(jfif, Concat({0xFF, 0xDA, 0, 8}, tail)), false, "JPEG"},
        {"JpegCutOff", Concat(jfif, {0xFF, 0xC0, 0, 17, 8}), false, "JPEG"},
        {"Unknown", tail, false, ""},
        {"Icon",
         Concat({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 4, 0, 40, 0, 0, 0, 22, 0, 0, 0},
                InfoHeader(16, 32, 4)),
         true, "16x16 pixels, 4 bits per pixel, ICO"},
        {"IconCutOff", Concat({0, 0, 1, 0, 1, 0}, tail), true, "ICO"},
    };
    // The same entries as the extension test: the second field picks the Icon or Bitmap type by
    // its index in kTypes.
    std::vector<SetEntry> entries;
    for (const Case& c : cases)
        entries.push_back({std::u16string(c.name, c.name + std::strlen(c.name)), c.icon ? 1u : 2u,
                           FrameworkImageObject(c.icon, c.bytes)});
    auto pe = Attach(DotNetWithResources({{"Images.resources", BuildResourceSet(1, kTypes, entries)}}));
    ResourceViewerPage page(*pe);
    for (const Case& c : cases) {
        const int node =
            page.findPath(QStringLiteral(".NET Resources/Images.resources/") + QLatin1String(c.name));
        ASSERT_GE(node, 0) << c.name;
        EXPECT_EQ(ResourceViewerPage::pictureInfo(page.preview(node)), QLatin1String(c.info)) << c.name;
    }
    // Nothing under what is no picture.
    EXPECT_EQ(ResourceViewerPage::pictureInfo(page.preview(page.findPath(".NET Resources/Images.resources"))),
              QString());
}

// A set's strings, with their names, beside its bytes; the dump adds them
// after the decoded views. Other values and images are not listed.
TEST(ResourceViewerNetTest, SetStringsAreListedWithTheirNames) {
    const std::vector<uint8_t> png = Concat(PngHead(24, 16), std::vector<uint8_t>(20, 1));
    // Only string values are listed. The bitmap in v1 and the Int32 (type code 0x08) in v2 are
    // skipped, and an empty string still gets a row.
    const std::vector<uint8_t> v1 = BuildResourceSet(1, kTypes,
                                                     {{u"Title", 0, SerializedString("Two\nlines")},
                                                      {u"Logo", 2, FrameworkImageObject(false, png)},
                                                      {u"Empty", 0, SerializedString("")}});
    const std::vector<uint8_t> v2 = BuildResourceSet(
        2, {},
        {{u"Count", 0x08, {7, 0, 0, 0}}, {u"Gru\u00DF", 1, SerializedString("Gr\xC3\xBC\xC3\x9F Gott")}});
    const std::vector<uint8_t> none =
        BuildResourceSet(2, {kTypes[2]}, {{u"Logo", 0x40, FrameworkImageObject(false, png)}});
    auto pe = Attach(DotNetWithResources({{"First.resources", v1},
                                          {"Second.resources", v2},
                                          {"Images.resources", none},
                                          {"data.txt", Data("text")}}));
    ResourceViewerPage page(*pe);
    const Preview first = page.preview(page.findPath(".NET Resources/First.resources"));
    EXPECT_EQ(first.kind, PreviewKind::Hex); // the bytes stay
    ASSERT_TRUE(first.strings);
    EXPECT_EQ(first.strings->titles, (QStringList{"Name", "Value"}));
    // Newlines in values are shown escaped as \n so each string stays on one row.
    EXPECT_EQ(first.strings->rows, (QList<QStringList>{{"Title", "Two\\nlines"}, {"Empty", ""}}));
    const Preview second = page.preview(page.findPath(".NET Resources/Second.resources"));
    ASSERT_TRUE(second.strings);
    // The non-ASCII name and the UTF-8 value both come back decoded.
    EXPECT_EQ(second.strings->rows,
              (QList<QStringList>{{QStringLiteral("Gru\u00DF"), QStringLiteral("Gr\u00FC\u00DF Gott")}}));
    // A set holding no strings, and a resource that is no set, carry no string table at all.
    EXPECT_FALSE(page.preview(page.findPath(".NET Resources/Images.resources")).strings);
    EXPECT_FALSE(page.preview(page.findPath(".NET Resources/data.txt")).strings);

    // One note per set with strings, with "string" singular for a count of 1.
    EXPECT_EQ(page.dumpNotes(), (QStringList{".NET Resources/First.resources: 2 strings",
                                             ".NET Resources/Second.resources: 1 string"}));
    // There is one grid ahead of the two string tables, one table per set with strings, in set
    // order.
    const QList<GridText> grids = page.dump();
    ASSERT_EQ(grids.size(), 3);
    EXPECT_EQ(grids[1], (GridText{{"Name", "Value"}, {"Title", "Two\\nlines"}, {"Empty", ""}}));
    EXPECT_EQ(grids[2][1][0], QStringLiteral("Gru\u00DF"));
}

TEST(ResourceViewerNetTest, ResourcesInOtherFilesAreNotListed) {
    // Implementation 1 places every resource in another file, so none is listed. The .NET
    // Resources branch itself still appears.
    auto pe = Attach(DotNetWithResources({{"Elsewhere.resources", Data("x")}}, 1));
    ResourceViewerPage page(*pe);
    EXPECT_EQ(Captions(page), QStringList{".NET Resources"});
}

TEST(ResourceViewerNetTest, LongNamesAreCutAt259Bytes) {
    // A 1000-byte name yields one child node whose caption is cut to 259 characters.
    auto pe = Attach(DotNetWithResources({{std::string(1000, 'r'), Data("x")}}));
    ResourceViewerPage page(*pe);
    ASSERT_EQ(page.nodeCount(), 2);
    EXPECT_EQ(page.node(1)->caption.size(), 259);
}
