// The node tree as data: captions, order, depth, images, bold and expanded
// states, directory presence, and the page each node opens.
#include "app/NodeTree.h"
#include "PageSupport.h"
#include "app/PageFactory.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "engine/Layout.h"
#include "engine/PeFormat.h"
#include "support/ImageBuilder.h"
#include "support/OtherDirectoryImages.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// "caption@depth" for every node in order.
QStringList Outline(const NodeTree& tree) {
    // Folds caption and depth into one string per node, so a single list comparison checks order,
    // presence and nesting together.
    QStringList out;
    for (const Node& n : tree)
        out << QStringLiteral("%1@%2").arg(n.caption).arg(n.depth);
    return out;
}

// Returns the index of the first node with that caption, or -1 when none has it; the tests use -1
// to mean that a node is absent.
int Find(const NodeTree& tree, const QString& caption) {
    for (int i = 0; i < tree.size(); ++i)
        if (tree[i].caption == caption) return i;
    return -1;
}

// hello64.exe gets import, exception, relocation and TLS nodes at depth 1 between the section
// headers and the fixed run from Hashes to Hex Editor. It gets no export or resource node. Data
// Directories sits at depth 3 under the Optional Header.
TEST(NodeTree, ExeWithImportsOnly) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("hello64.exe")));
    const NodeTree tree = BuildNodeTree(pe, "hello64.exe");
    EXPECT_EQ(Outline(tree),
              (QStringList{"File: hello64.exe@0", "Dos Header@1", "Nt Headers@1", "File Header@2",
                           "Optional Header@2", "Data Directories [15]@3", "Section Headers [x]@1",
                           "Import Directory@1", "Exception Directory@1", "Relocation Directory@1",
                           "TLS Directory@1", "Hashes@1", "File Map@1", "Strings@1", "Anomalies@1",
                           "Disassembly@1", "Address Converter@1", "Rebuilder@1", "Hex Editor@1"}));
}

// mid(7, 10) skips the seven header nodes, from the root to Section Headers, and checks the next
// ten. Export Directory comes first among the directory nodes.
TEST(NodeTree, DllWithExports) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("lib32.dll")));
    const NodeTree tree = BuildNodeTree(pe, "lib32.dll");
    EXPECT_EQ(Outline(tree).mid(7, 10),
              (QStringList{"Export Directory@1", "Import Directory@1", "Relocation Directory@1", "TLS Directory@1",
                           "Hashes@1", "File Map@1", "Strings@1", "Anomalies@1", "Disassembly@1",
                           "Address Converter@1"}));
    // The root's image comes from the ".dll" name.
    EXPECT_EQ(tree[0].image, ImageDll);
}

// A minimal image with only export, import and resource directories set. Each node is checked for
// caption, parent, depth, images, bold, expanded state and page kind.
TEST(NodeTree, ParentsImagesAndStates) {
    ImageBuilder b = ImageBuilder::Minimal();
    b.setDirectory(kDirExport, 0x1000, 0x28)
        .setDirectory(kDirImport, 0x1040, 0x28)
        .setDirectory(kDirResource, 0x1080, 0x10);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    const NodeTree tree = BuildNodeTree(pe, "x.sys");
    // One row per expected node, in tree order. parent is the parent's caption, and nullptr marks
    // the root.
    struct {
        const char* caption;
        const char* parent;
        int image, selected;
        bool bold, expanded;
        PageKind page;
    } expected[] = {
        {"File: x.sys", nullptr, ImageOtherFile, ImageOtherFile, true, true, PageKind::FileInfo},
        {"Dos Header", "File: x.sys", ImageStructure, ImageStructure, false, false, PageKind::DosHeader},
        {"Nt Headers", "File: x.sys", ImageStructure, ImageStructure, false, true, PageKind::NtHeaders},
        {"File Header", "Nt Headers", ImageStructure, ImageStructure, false, false, PageKind::FileHeader},
        {"Optional Header", "Nt Headers", ImageStructure, ImageStructure, false, true,
         PageKind::OptionalHeader},
        {"Data Directories [15]", "Optional Header", ImageStructure, ImageStructure, false, false,
         PageKind::DataDirectories},
        {"Section Headers [x]", "File: x.sys", ImageStructure, ImageStructure, false, false,
         PageKind::SectionHeaders},
        {"Export Directory", "File: x.sys", ImageDirectory, ImageDirectorySelected, false, false,
         PageKind::ExportDirectory},
        {"Import Directory", "File: x.sys", ImageDirectory, ImageDirectorySelected, false, false,
         PageKind::ImportDirectory},
        {"Resource Directory", "File: x.sys", ImageDirectory, ImageDirectorySelected, false, false,
         PageKind::ResourceDirectory},
        {"Hashes", "File: x.sys", ImageStructure, ImageStructure, false, false, PageKind::Hashes},
        {"File Map", "File: x.sys", ImageStructure, ImageStructure, false, false, PageKind::FileMap},
        {"Strings", "File: x.sys", ImageStructure, ImageStructure, false, false, PageKind::Strings},
        {"Anomalies", "File: x.sys", ImageStructure, ImageStructure, false, false, PageKind::Anomalies},
        {"Resource Viewer", "File: x.sys", ImageTool, ImageTool, true, false, PageKind::ResourceViewer},
        {"Disassembly", "File: x.sys", ImageTool, ImageTool, true, false, PageKind::Disassembly},
        {"Address Converter", "File: x.sys", ImageTool, ImageTool, true, false, PageKind::AddressConverter},
        {"Rebuilder", "File: x.sys", ImageTool, ImageTool, true, false, PageKind::Rebuilder},
        {"Hex Editor", "File: x.sys", ImageTool, ImageTool, true, false, PageKind::HexEditor},
    };
    // Asserting the size first keeps the indexed loop from reading past expected.
    ASSERT_EQ(tree.size(), int(std::size(expected)));
    for (int i = 0; i < tree.size(); ++i) {
        const Node& n = tree[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.caption);
        EXPECT_EQ(n.caption, e.caption);
        // The parent is resolved by caption through Find, so a misplaced node shows up as a wrong
        // parent index.
        EXPECT_EQ(n.parent, e.parent ? Find(tree, e.parent) : -1);
        // Depth must be the parent's depth plus one: Optional Header is at 2, so Data Directories
        // must be at 3.
        EXPECT_EQ(n.depth, e.parent ? tree[n.parent].depth + 1 : 0);
        EXPECT_EQ(n.image, e.image);
        EXPECT_EQ(n.selectedImage, e.selected);
        EXPECT_EQ(n.bold, e.bold);
        EXPECT_EQ(n.expanded, e.expanded);
        EXPECT_EQ(n.page, e.page);
    }
}

// Only a name ending in ".exe" or ".dll" with something before the dot, in any letter case, gets
// the exe or dll image. ".exe", "exe", "x.dl", "a.exe.bak" and "" all get ImageOtherFile.
TEST(NodeTree, RootImageByName) {
    struct {
        const char* name;
        int image;
    } cases[] = {{"prog.EXE", ImageExe},    {"a.exe", ImageExe},     {"x.dl", ImageOtherFile},
                 {"A.DLL", ImageDll},       {"lib.Dll", ImageDll},   {".exe", ImageOtherFile},
                 {"a.sys", ImageOtherFile}, {"exe", ImageOtherFile}, {"a.exe.bak", ImageOtherFile},
                 {"", ImageOtherFile}};
    for (const auto& c : cases)
        EXPECT_EQ(RootImageForName(QString::fromLatin1(c.name)), c.image) << c.name;
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("hello32.exe")));
    // The root caption uses the name passed in, not the fixture's file name, and the image follows
    // that name too.
    EXPECT_EQ(BuildNodeTree(pe, "prog.EXE")[0].caption, "File: prog.EXE");
    EXPECT_EQ(BuildNodeTree(pe, "prog.EXE")[0].image, ImageExe);
}

// Presence goes by the directory's RVA alone: an RVA in no section counts;
// a size without an RVA does not; the sixteenth slot is never read.
TEST(NodeTree, DirectoryPresence) {
    // Export has a size but RVA 0, so it is absent. Import has RVA 0x9000, lying in no section,
    // with size 0, and it is present. The reserved sixteenth slot is set but adds no node.
    // Resource Viewer is absent along with the resource directory, while the test above shows it
    // appearing when that directory is set.
    ImageBuilder b = ImageBuilder::Minimal();
    b.setDirectory(kDirExport, 0, 0x100)
        .setDirectory(kDirImport, 0x9000, 0)
        .setDirectory(kDirReserved, 0x1000, 0x10);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    const NodeTree tree = BuildNodeTree(pe, "a.exe");
    EXPECT_EQ(Find(tree, "Export Directory"), -1);
    EXPECT_NE(Find(tree, "Import Directory"), -1);
    EXPECT_EQ(Find(tree, "Resource Directory"), -1);
    EXPECT_EQ(Find(tree, "Resource Viewer"), -1);
    EXPECT_EQ(Find(tree, ".NET Directory"), -1);
}

// A damaged image still gets every fixed node.
TEST(NodeTree, BrokenImagesKeepTheFixedNodes) {
    // Three damaged images: headers cut short, zero sections, and a section table that is cut off.
    for (const std::vector<uint8_t>& bytes :
         {ImageBuilder::TruncatedHeaders(), ImageBuilder::ZeroSections(true),
          ImageBuilder::SectionTableCutOff()}) {
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, bytes));
        const NodeTree tree = BuildNodeTree(pe, "a.exe");
        // 15 is the fixed nodes alone: seven header nodes, four structure nodes (Hashes, File Map,
        // Strings, Anomalies) and four tools, with no directory node.
        EXPECT_EQ(tree.size(), 15);
        for (const Node& n : tree) {
            // CreatePage may return null for a node. Each page that does open must still dump at
            // least one grid from the damaged bytes.
            std::unique_ptr<Page> page(CreatePage(n, pe, "/tmp/a.exe"));
            if (page) {
                EXPECT_FALSE(page->dump().isEmpty());
            }
        }
    }
}

// The tree of an image after structural steps, their undo and their redo is
// the tree of the same bytes opened afresh: nothing the image keeps beside
// its bytes (a cached table, a stale size) decides which nodes there are.
TEST(NodeTree, FollowsStructuralStepsUndoAndRedo) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("hello32.exe")));
    // Copies pe's current bytes into a new PeFile, so the tree built from it depends on nothing
    // but those bytes.
    const auto freshTree = [&] {
        PeFile fresh;
        EXPECT_TRUE(AttachBytes(fresh, std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize())));
        return BuildNodeTree(fresh, "a.exe");
    };
    // Rebuilds the tree from pe on every call, so each check sees the state after the latest step.
    const auto has = [&](const char* caption) { return Find(BuildNodeTree(pe, "a.exe"), caption) >= 0; };
    ASSERT_TRUE(has("Relocation Directory"));
    // At least two sections are needed so that deleting section 0 still leaves one.
    const int sections = int(GetNumberOfSections(pe).value_or(0));
    ASSERT_GE(sections, 2);
    {
        // Each block is one edit step; the two Undo calls below take them back one at a time,
        // latest first.
        const EditStep step(pe, "Remove Reloc");
        ASSERT_TRUE(RemoveRelocSection(pe).ok());
    }
    EXPECT_FALSE(has("Relocation Directory"));
    EXPECT_EQ(BuildNodeTree(pe, "a.exe"), freshTree());
    {
        const EditStep step(pe, "Delete Section");
        ASSERT_TRUE(DeleteSection(pe, 0).ok());
    }
    EXPECT_EQ(BuildNodeTree(pe, "a.exe"), freshTree());
    // Undo first takes back the section deletion, and relocations stay gone. The second Undo
    // restores them. The first Redo removes them again, and the second redoes the deletion.
    struct {
        bool (PeFile::*move)();
        bool relocations;
    } steps[] = {
        {&PeFile::Undo, false}, {&PeFile::Undo, true}, {&PeFile::Redo, false}, {&PeFile::Redo, false}};
    for (const auto& step : steps) {
        // Calls Undo or Redo through the member pointer; each must report success.
        ASSERT_TRUE((pe.*step.move)());
        EXPECT_EQ(has("Relocation Directory"), step.relocations);
        EXPECT_EQ(BuildNodeTree(pe, "a.exe"), freshTree());
    }
}

// Every kind the registry lists has its page, for the file kinds that show it.
TEST(PageFactory, EveryKindOpensAPage) {
    // Indexed by int(PageKind); a slot is set once any node of that kind opens a page.
    std::vector<bool> opened(kPageKindCount);
    // Two built images join the fixtures. One has e_lfanew moved to 0x100 and a Rich header added
    // with one entry. The other, built below, has a bound import directory for KERNEL32.dll.
    std::vector<uint8_t> rich = DataImage().setLfanew(0x100).build();
    AddRichHeader(rich, {{0x10000, 1}});
    const std::pair<const char*, std::vector<uint8_t>> images[] = {
        {"dirs64.exe", FixtureBytes("dirs64.exe")},
        {"lib64.dll", FixtureBytes("lib64.dll")},
        {"shapes.exe", FixtureBytes("shapes.exe")},
        {"signed32.exe", FixtureBytes("signed32.exe")},
        {"resources32.exe", FixtureBytes("resources32.exe")},
        {"bound.exe", BuildBoundImports({{"KERNEL32.dll", 1, {}}})},
        {"rich.exe", rich}};
    for (const auto& [name, bytes] : images) {
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, bytes)) << name;
        for (const Node& n : BuildNodeTree(pe, name)) {
            // No node in any tree may lack a page kind.
            ASSERT_NE(n.page, PageKind::None) << n.caption.toStdString();
            if (CreatePage(n, pe, QStringLiteral("/x/%1").arg(name))) opened[int(n.page)] = true;
        }
    }
    // Lists the unopened kinds by number, so a failure names exactly which kinds no image reached.
    std::vector<int> missing;
    for (int k = 0; k < kPageKindCount; ++k)
        if (!opened[k]) missing.push_back(k);
    EXPECT_EQ(missing, std::vector<int>()) << "kinds (by number) no fixture opened";
}

TEST(PageFactory, HeaderNodesOpenTheirPages) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, FixtureBytes("lib64.dll")));
    const NodeTree tree = BuildNodeTree(pe, "lib64.dll");
    struct {
        const char* caption;
        const char* firstMember; // row 1, column 0 of the page's first grid
    } cases[] = {{"File: lib64.dll", "FileName"}, {"Dos Header", "e_magic"},
                 {"Nt Headers", "Signature"},     {"File Header", "Machine"},
                 {"Optional Header", "Magic"},    {"Data Directories [15]", "Export Directory RVA"}};
    for (const auto& c : cases) {
        const int i = Find(tree, c.caption);
        ASSERT_GE(i, 0) << c.caption;
        std::unique_ptr<Page> page(CreatePage(tree[i], pe, "/x/lib64.dll"));
        ASSERT_NE(page, nullptr) << c.caption;
        const QList<GridText> grids = page->dump();
        ASSERT_FALSE(grids.isEmpty());
        // value() returns an empty default out of range, so a grid that is too short fails the
        // comparison instead of indexing past its end.
        EXPECT_EQ(grids[0].value(1).value(0), c.firstMember) << c.caption;
    }
    std::unique_ptr<Page> root(CreatePage(tree[0], pe, "/x/lib64.dll"));
    // The root page's first grid has FileType at row 2, and lib64.dll reads as a 64-bit Portable
    // Executable.
    EXPECT_EQ(root->dump()[0][2], (QStringList{"FileType", "Portable Executable 64"}));
}

} // namespace
