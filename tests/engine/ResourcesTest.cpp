/*
 * Tests for the engine's resource code, each run on a PeFile attached to an image built from
 * hand-written bytes or loaded from a fixture. They cover walking the resource directory tree into
 * a flat node list, with its limits on loops, depth, node count and short images. They also cover
 * turning one resource's data into a whole .bmp, .ico or .cur file and saving it. The last group
 * opens .resources sets from a managed stream and reads their names, strings and embedded icon or
 * bitmap bytes, including streams whose counts, offsets or records are false.
 */
#include "engine/Resources.h"
#include "engine/Headers.h"
#include "engine/Metadata.h"
#include "support/ResourceImages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// The bytes are copied into a fresh ImageBuffer. A failing ASSERT inside a void helper ends only
// the helper, so the calling test goes on with an unattached PeFile.
void AttachImage(PeFile& pe, const std::vector<uint8_t>& image) {
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(image.data(), image.size())));
}

// Fixtures are looked up under VORLITH_FIXTURES plus "/bin/". On a failed load the Result's
// message is printed with the failure.
void AttachFixture(PeFile& pe, const std::string& name) {
    Result<ImageBuffer> loaded = LoadFile(std::string(VORLITH_FIXTURES) + "/bin/" + name);
    ASSERT_TRUE(loaded) << loaded.message();
    ASSERT_TRUE(pe.Attach(std::move(*loaded)));
}

// A counting pattern, so a byte copied to the wrong place shows: Bytes(4) is {1, 2, 3, 4}. The
// uint8_t cast wraps, so Bytes(300) goes 1..255, then 0, 1, and so on.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

// Little-endian read. U16({0x42, 0x4D}, 0) is 0x4D42. at() throws when the range runs past the
// vector.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8;
}
// The low half comes first, so bytes 44 02 00 00 read as 0x244.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

// The process id keeps files of test processes running at the same time apart.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "vorlith-res-" + std::to_string(::getpid()) + "-" + name;
}

// A file that cannot be opened reads as an empty vector, because the iterator starts at its end.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The data entry of the only resource of a one-resource image.
Pos OnlyDataEntry(const std::vector<uint8_t>& data, uint16_t type, PeFile& pe) {
    // One resource of the given type, ID 1 and language 0x409, laid out for the section at
    // kRsrcRva. EXPECT rather than ASSERT is used because a fatal gtest assertion cannot appear in
    // a function that returns a value.
    ResourceSection s = BuildResourceSection({{type, uint16_t(1), 0x409, data}}, kRsrcRva);
    std::vector<uint8_t> image = ImageWithResourceBytes(s.bytes);
    EXPECT_TRUE(pe.Attach(ImageBuffer::Copy(image.data(), image.size())));
    // dataEntries holds offsets within the section, so adding the section's file offset gives the
    // entry's file position.
    return kRsrcOffset + s.dataEntries.at(0);
}

} // namespace

// --- the tree ---

TEST(ResourceTreeTest, FixtureTreeHasTypesNamesLanguagesAndDataEntries) {
    PeFile pe;
    AttachFixture(pe, "resources64.exe");
    // The walk flattens the tree into nodes. Node 0 is the root directory, and each node keeps the
    // index of its parent.
    ResourceTree tree = WalkResourceTree(pe);
    ASSERT_TRUE(tree.complete);
    ASSERT_FALSE(tree.nodes.empty());
    EXPECT_EQ(tree.nodes[0].kind, ResourceNodeKind::Directory);
    int dataEntries = 0, rootEntries = 0;
    for (const ResourceNode& n : tree.nodes) {
        if (n.kind == ResourceNodeKind::DataEntry) {
            ++dataEntries;
            EXPECT_EQ(n.depth, 6); // root, type entry, dir, name entry, dir, language entry, data
        }
        // Entries whose parent is node 0 are the type entries of the root.
        if (n.kind == ResourceNodeKind::Entry && n.parent == 0) ++rootEntries;
        // A parent is always listed before its children: its index is below the node's own,
        // measured by pointer difference.
        if (n.parent >= 0) {
            EXPECT_LT(n.parent, &n - tree.nodes.data());
        }
    }
    EXPECT_EQ(rootEntries, 14); // the named type, 1..6, 9, 10, 12, 14, 16, 24 and 100
    EXPECT_EQ(dataEntries, 27);
}

TEST(ResourceTreeTest, NamesAreCutAtTheirTextAndUnreadableNamesFail) {
    // 1000 units is far past the name limit. The leading 'A' shows that the cut keeps the start of
    // the name.
    std::u16string longName(1000, u'x');
    longName[0] = u'A';
    std::vector<uint8_t> image = ImageWithResources({{uint16_t(10), longName, 0x409, Bytes(4)}});
    PeFile pe;
    AttachImage(pe, image);
    ResourceTree tree = WalkResourceTree(pe);
    const ResourceNode* named = nullptr;
    for (const ResourceNode& n : tree.nodes)
        if (n.kind == ResourceNodeKind::Entry && (n.name & 0x80000000u)) named = &n;
    ASSERT_NE(named, nullptr);
    std::u16string name;
    // The name offset is resolved from tree.root, the start of the resource section.
    ASSERT_TRUE(ReadResourceName(pe, tree.root, named->name, name));
    EXPECT_EQ(name.size(), kMaxNameUnits);
    EXPECT_EQ(name[0], u'A');
    EXPECT_FALSE(ReadResourceName(pe, tree.root, 0x80000000u | 0x7FFFFF00u, name)); // past the end
    // A count that runs past the end of the image.
    ASSERT_TRUE(pe.WriteU16(pe.GetSize() - 4, 100));
    // The count of 100 units written 4 bytes before the image end would need 200 bytes, yet only 2
    // follow it. The offset is taken from the section start at kRsrcOffset, so it points exactly
    // at that count.
    EXPECT_FALSE(
        ReadResourceName(pe, tree.root, 0x80000000u | uint32_t(pe.GetSize() - kRsrcOffset - 4), name));
}

// A root whose single entry leads to a subdirectory that refers back to the
// root, or to itself.
TEST(ResourceTreeTest, LoopsAreListedOnceWithoutChildren) {
    // Target 0 makes the subdirectory link back to the root, and 0x18 makes it link to itself.
    // Each directory is a 16-byte header with its ID-entry count at offset 14, followed by 8-byte
    // entries of name/ID and offset. A set high bit in the offset marks a subdirectory.
    for (uint32_t target : {0u, 0x18u}) {
        std::vector<uint8_t> s(0x40, 0);
        WriteU16At(s, 14, 1);                  // root: one ID entry
        WriteU32At(s, 16, 3);                  // ID 3
        WriteU32At(s, 20, 0x80000000u | 0x18); // -> directory at 0x18
        WriteU16At(s, 0x18 + 14, 1);           // one entry
        WriteU32At(s, 0x18 + 16, 7);           //
        // This entry closes the loop. Without a guard the walk would follow it again and again.
        WriteU32At(s, 0x18 + 20, 0x80000000u | target);
        PeFile pe;
        AttachImage(pe, ImageWithResourceBytes(s));
        ResourceTree tree = WalkResourceTree(pe);
        ASSERT_EQ(tree.nodes.size(), 4u) << target; // root, entry, directory, looping entry
        // The looping entry is kept in the list but marked cut, and it gets no directory node
        // below it.
        EXPECT_TRUE(tree.nodes[3].cut);
        EXPECT_EQ(tree.nodes[3].kind, ResourceNodeKind::Entry);
    }
}

TEST(ResourceTreeTest, EndlessNestingStopsAtTheDepthLimit) {
    // 2,000 directories, each with one entry leading to the next.
    const uint32_t count = 2000, size = 24;
    // Each 24-byte directory is a header plus one entry. The 16 extra bytes let the last link, to
    // 2000 × 24 = 48000, land on a header of zeros with no entries.
    std::vector<uint8_t> s(size * count + 16, 0);
    for (uint32_t k = 0; k < count; ++k) {
        WriteU16At(s, k * size + 14, 1);
        WriteU32At(s, k * size + 16, 5);
        WriteU32At(s, k * size + 20, 0x80000000u | ((k + 1) * size));
    }
    PeFile pe;
    AttachImage(pe, ImageWithResourceBytes(s));
    ResourceTree tree = WalkResourceTree(pe);
    // Every level adds a directory node and an entry node. Stopping after level kMaxResourceDepth
    // therefore leaves two nodes per level for kMaxResourceDepth + 1 levels.
    EXPECT_EQ(tree.nodes.size(), 2 * (kMaxResourceDepth + 1));
    EXPECT_TRUE(tree.nodes.back().cut);
}

TEST(ResourceTreeTest, SharedDirectoriesDoNotMultiply) {
    // Directory k has two entries that both lead to directory k + 1: without
    // a guard, 40 levels would list 2^40 nodes.
    const uint32_t levels = 40, size = 32;
    // Each directory takes 32 bytes: a 16-byte header and two 8-byte entries.
    std::vector<uint8_t> s(size * levels + 16, 0);
    for (uint32_t k = 0; k < levels; ++k) {
        WriteU16At(s, k * size + 14, 2);
        for (uint32_t e = 0; e < 2; ++e) {
            // IDs 1 and 2 keep the two entries distinct, while both offsets name the same next
            // directory.
            WriteU32At(s, k * size + 16 + 8 * e, e + 1);
            WriteU32At(s, k * size + 20 + 8 * e, 0x80000000u | ((k + 1) * size));
        }
    }
    PeFile pe;
    AttachImage(pe, ImageWithResourceBytes(s));
    ResourceTree tree = WalkResourceTree(pe);
    // The bound grows with the depth limit, not with 2 to the power of the depth.
    EXPECT_LT(tree.nodes.size(), 4u * (kMaxResourceDepth + 2));
}

TEST(ResourceTreeTest, ClaimedEntriesBeyondTheImageEndTheWalk) {
    // The root claims 65,535 named and 65,535 ID entries; two exist.
    std::vector<uint8_t> s(0x20, 0);
    // Offset 12 holds the count of named entries and offset 14 the count of ID entries, so the
    // root claims 131,070 entries.
    WriteU16At(s, 12, 0xFFFF);
    WriteU16At(s, 14, 0xFFFF);
    // Name fields of the two entries, at 16 and 24. Their offset fields stay zero.
    WriteU32At(s, 16, 1);
    WriteU32At(s, 24, 2);
    std::vector<uint8_t> image = ImageWithResourceBytes(s);
    image.resize(kRsrcOffset + 0x20); // the file ends behind the second entry
    PeFile pe;
    AttachImage(pe, image);
    ResourceTree tree = WalkResourceTree(pe);
    // Only the root and the two entries the file holds are listed. Because entries were claimed
    // past the end, the tree is reported incomplete.
    EXPECT_EQ(tree.nodes.size(), 3u);
    EXPECT_FALSE(tree.complete);
}

TEST(ResourceTreeTest, ClaimedEntriesInABigImageStayWithinTheBudget) {
    // The same claim in an image of 1 MiB of entries that all lead back to
    // directories made of zeros: the walk is bounded by the image's size.
    std::vector<uint8_t> s((1u << 20) + 16, 0);
    WriteU16At(s, 12, 0xFFFF);
    WriteU16At(s, 14, 0xFFFF);
    // 0x1FFFE entries of 8 bytes fill 1,048,560 bytes. With the 16-byte header they end at exactly
    // 1 << 20, inside the buffer. Entry e has ID e and links to offset 16 + 8e, its own slot, read
    // as a directory.
    for (uint32_t e = 0; e < 0x1FFFE; ++e) {
        WriteU32At(s, 16 + 8 * e, e);
        WriteU32At(s, 20 + 8 * e, 0x80000000u | (16 + 8 * e));
    }
    PeFile pe;
    AttachImage(pe, ImageWithResourceBytes(s));
    ResourceTree tree = WalkResourceTree(pe);
    // ResourceNodeBudget caps the node count by the image size, however many entries are claimed.
    EXPECT_LE(tree.nodes.size(), ResourceNodeBudget(pe.GetSize()));
    // More nodes than the root's 0x1FFFE entries shows that every claimed root entry was still
    // listed.
    EXPECT_GT(tree.nodes.size(), 0x1FFFEu);
}

TEST(ResourceTreeTest, UnreadableCountsLeaveADirectoryWithoutPosition) {
    std::vector<uint8_t> s(0x20, 0);
    WriteU16At(s, 14, 1);
    WriteU32At(s, 16, 3);
    // A subdirectory offset of 0x7FFF0000 lies far past the image, so that directory's header
    // cannot be read.
    WriteU32At(s, 20, 0x80000000u | 0x7FFF0000u);
    PeFile pe;
    AttachImage(pe, ImageWithResourceBytes(s));
    ResourceTree tree = WalkResourceTree(pe);
    // The root, its entry, and the unreadable directory.
    ASSERT_EQ(tree.nodes.size(), 3u);
    EXPECT_EQ(tree.nodes[2].kind, ResourceNodeKind::Directory);
    EXPECT_EQ(tree.nodes[2].position, kNowhere);
    // A directory that cannot be read gets position kNowhere, yet it does not make the walk
    // incomplete.
    EXPECT_TRUE(tree.complete);
}

// --- data and headers ---

TEST(ResourceDataTest, DataMustLieInTheImage) {
    PeFile pe;
    // The data entry holds the data's RVA at +0 and its size at +4.
    const Pos entry = OnlyDataEntry(Bytes(16), kRtBitmap, pe);
    uint32_t size = 0;
    // This returns the file position of the data and writes its length into size.
    const Pos data = GetResourceData(pe, entry, &size);
    ASSERT_NE(data, kNowhere);
    EXPECT_EQ(size, 16u);
    // Size past the end of the image.
    ASSERT_TRUE(pe.WriteU32(entry + 4, 0x10000));
    // A size of 65,536 bytes runs past the end of the image, so no position is returned.
    EXPECT_EQ(GetResourceData(pe, entry), kNowhere);
    // An RVA in no section.
    ASSERT_TRUE(pe.WriteU32(entry + 4, 16));
    // The size is back at 16, so only the unmapped RVA is left to make the lookup fail.
    ASSERT_TRUE(pe.WriteU32(entry, 0x900000));
    EXPECT_EQ(GetResourceData(pe, entry), kNowhere);
}

// palette is the byte count expected from GetPaletteSize. pixelOffset is the pixel offset expected
// in the built file's header, at byte 10.
struct BitmapCase {
    const char* what;
    std::vector<uint8_t> header;
    uint64_t palette;
    uint32_t pixelOffset;
};

class BitmapFileTest : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapFileTest, PaletteSizeAndPixelOffset) {
    const BitmapCase& c = GetParam();
    // The 2000 trailing bytes stand for palette and pixels, so every offset the header implies
    // lies inside the data.
    std::vector<uint8_t> data = Concat(c.header, Bytes(2000));
    PeFile pe;
    const Pos entry = OnlyDataEntry(data, kRtBitmap, pe);
    const Pos header = GetResourceData(pe, entry);
    EXPECT_EQ(GetPaletteSize(pe, header), c.palette);
    const Result<std::vector<uint8_t>> built = BuildBitmapFile(pe, entry);
    ASSERT_TRUE(built) << built.message();
    const std::vector<uint8_t>& file = *built;
    // The built file is a 14-byte file header followed by the resource data unchanged.
    ASSERT_EQ(file.size(), data.size() + 14);
    // "BM" read little-endian. Bytes 2 to 5 hold the whole file length and bytes 6 to 9 are
    // reserved zero.
    EXPECT_EQ(U16(file, 0), 0x4D42u);
    EXPECT_EQ(U32(file, 2), data.size() + 14);
    EXPECT_EQ(U32(file, 6), 0u);
    EXPECT_EQ(U32(file, 10), c.pixelOffset);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 14));
}

// Info headers use 4-byte palette entries: 8 bits with no count gives 256 × 4 = 1024, a count of
// 16 gives 64, 1 bit gives 2 × 4 = 8 (14 + 40 + 8 = 62), 4 bits gives 64 (118), and a 24-bit count
// of 5 gives 20 (74). Core headers use 3-byte entries: 768, 48 and 6. Bit fields add three 4-byte
// masks, 12 bytes, and the alpha variant adds four, 16 bytes.
INSTANTIATE_TEST_SUITE_P(
    Headers, BitmapFileTest,
    ::testing::Values(
        BitmapCase{"8 bits, colours used 0", InfoHeader(4, 4, 8), 1024, 14 + 40 + 1024},
        BitmapCase{"8 bits, colours used 16", InfoHeader(4, 4, 8, 0, 16), 64, 14 + 40 + 64},
        BitmapCase{"24 bits", InfoHeader(4, 4, 24), 0, 54},
        BitmapCase{"24 bits with 5 colours", InfoHeader(4, 4, 24, 0, 5), 20, 74},
        BitmapCase{"1 bit", InfoHeader(4, 4, 1), 8, 62}, BitmapCase{"4 bits", InfoHeader(4, 4, 4), 64, 118},
        BitmapCase{"32 bits", InfoHeader(4, -4, 32), 0, 54},
        BitmapCase{"core, 8 bits", CoreHeader(4, 4, 8), 768, 14 + 12 + 768},
        BitmapCase{"core, 4 bits", CoreHeader(4, 4, 4), 48, 14 + 12 + 48},
        BitmapCase{"core, 1 bit", CoreHeader(4, 4, 1), 6, 14 + 12 + 6},
        BitmapCase{"core, 24 bits", CoreHeader(4, 4, 24), 0, 14 + 12},
        // Colour masks lie between a 40-byte header and the pixels.
        BitmapCase{"16 bits, bit fields", InfoHeader(4, 4, 16, 3), 0, 14 + 40 + 12},
        BitmapCase{"32 bits, alpha bit fields", InfoHeader(4, 4, 32, 6), 0, 14 + 40 + 16},
        // Longer headers are info headers, holding their masks.
        BitmapCase{"124-byte header, 8 bits", InfoHeader(4, 4, 8, 0, 0, 124), 1024, 14 + 124 + 1024},
        BitmapCase{"108-byte header, bit fields", InfoHeader(4, 4, 16, 3, 0, 108), 0, 14 + 108}),
    [](const ::testing::TestParamInfo<BitmapCase>& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so "8 bits,
        // colours used 0" becomes "8_bits__colours_used_0".
        std::string s = info.param.what;
        for (char& ch : s)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST(IconFileTest, FourBitIconLayoutByteForByte) {
    // 32 by 32, 4 bits: header, 16 colours, 512 bytes of colour, 128 of mask.
    std::vector<uint8_t> data = Concat(InfoHeader(32, 64, 4), Bytes(744 - 40));
    ASSERT_EQ(data.size(), 744u);
    PeFile pe;
    const Pos entry = OnlyDataEntry(data, kRtIcon, pe);
    const Result<std::vector<uint8_t>> built = BuildIconFile(pe, entry);
    ASSERT_TRUE(built) << built.message();
    const std::vector<uint8_t>& file = *built;
    // 6-byte directory plus one 16-byte entry plus the 744 data bytes gives 766.
    ASSERT_EQ(file.size(), 766u);
    // Reserved 0, type 1, one image. Then width and height 32, colour count 0, reserved 0, planes
    // 1, 4 bits, size 0x2E8 = 744, and image offset 22.
    const std::vector<uint8_t> header = {0, 0, 1, 0,    1, 0, 32, 32, 0, 0, 1,
                                         0, 4, 0, 0xE8, 2, 0, 0,  22, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 22), header);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 22));
}

TEST(IconFileTest, TwoHundredFiftySixPixelsAndPngData) {
    struct Case {
        std::vector<uint8_t> data;
        uint8_t width;
        uint16_t planes, bits;
    };
    // A width byte of 0 stands for 256, and any width of 256 or more is also written as 0. The
    // first case is a bitmap header whose height is doubled for the mask. The PNG cases check that
    // PNG data is given planes 1 and 32 bits, and that a 48-pixel PNG keeps 48.
    const Case cases[] = {
        {Concat(InfoHeader(256, 512, 32), Bytes(64)), 0, 1, 32},
        {Concat(PngHead(256, 256), Bytes(40)), 0, 1, 32},
        {Concat(PngHead(48, 48), Bytes(40)), 48, 1, 32},
        {Concat(PngHead(300, 300), Bytes(40)), 0, 1, 32},
    };
    for (const Case& c : cases) {
        PeFile pe;
        const Pos entry = OnlyDataEntry(c.data, kRtIcon, pe);
        const Result<std::vector<uint8_t>> built = BuildIconFile(pe, entry);
        ASSERT_TRUE(built) << built.message();
        const std::vector<uint8_t>& file = *built;
        EXPECT_EQ(file[6], c.width);
        EXPECT_EQ(file[7], c.width);
        EXPECT_EQ(U16(file, 10), c.planes);
        EXPECT_EQ(U16(file, 12), c.bits);
        // The size field is the data's own length and the image offset is always 22 for a single
        // image.
        EXPECT_EQ(U32(file, 14), c.data.size());
        EXPECT_EQ(U32(file, 18), 22u);
    }
}

TEST(CursorFileTest, HotspotAndImageWithoutIt) {
    // 308 bytes: hotspot (5, 7), then a 32 by 32 one-bit image of 304 bytes.
    std::vector<uint8_t> data = {5, 0, 7, 0};
    // The cursor resource is the 4-byte hotspot followed by a one-bit image. 40 + 8 + 128 + 128 =
    // 304.
    data = Concat(data, Concat(InfoHeader(32, 64, 1), Bytes(304 - 40)));
    ASSERT_EQ(data.size(), 308u);
    PeFile pe;
    const Pos entry = OnlyDataEntry(data, kRtCursor, pe);
    const Result<std::vector<uint8_t>> built = BuildCursorFile(pe, entry);
    ASSERT_TRUE(built) << built.message();
    const std::vector<uint8_t>& file = *built;
    // The hotspot moves into the directory entry, so only the 304 image bytes follow the 22-byte
    // header.
    ASSERT_EQ(file.size(), 22u + 304u);
    // Type 2 marks a cursor. Hotspot x 5 and y 7 take the planes and bit-count fields at 10 and
    // 12, the size is 0x130 = 304, and the image offset is 22.
    const std::vector<uint8_t> header = {0, 0, 2, 0,    1, 0, 32, 32, 0, 0, 5,
                                         0, 7, 0, 0x30, 1, 0, 0,  22, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 22), header);
    EXPECT_EQ(U32(file, 22), 40u); // the image header comes first
    EXPECT_TRUE(std::equal(data.begin() + 4, data.end(), file.begin() + 22));
}

TEST(ResourceFileTest, DataTooShortForItsHeaderIsRefusedWithAReason) {
    struct Case {
        uint16_t type;
        std::vector<uint8_t> data;
        Result<std::vector<uint8_t>> (*build)(const PeFile&, Pos);
    };
    // Ten bytes is shorter than a 40-byte header. Three bytes do not hold the 4-byte hotspot, and
    // 8 bytes leave 4 after it. Eight bytes of bitmap hold no header.
    const Case cases[] = {{kRtIcon, Bytes(10), BuildIconFile},
                          {kRtCursor, Bytes(3), BuildCursorFile},
                          {kRtCursor, Bytes(8), BuildCursorFile},
                          {kRtBitmap, Bytes(8), BuildBitmapFile},
                          {kRtBitmap, Concat(InfoHeader(2, 2, 24), {}), BuildBitmapFile}};
    for (const Case& c : cases) {
        PeFile pe;
        std::vector<uint8_t> data = c.data;
        // The last case starts as a whole 40-byte header and is cut to 30 here, so the header size
        // it claims runs past the data. The builder is recognised by comparing function pointers.
        if (c.build == BuildBitmapFile && data.size() == 40) data.resize(30); // a cut info header
        const Pos entry = OnlyDataEntry(data, c.type, pe);
        const Result<std::vector<uint8_t>> built = c.build(pe, entry);
        EXPECT_FALSE(built);
        // Each refusal carries a non-empty reason.
        EXPECT_FALSE(built.message().empty());
    }
}

TEST(ResourceFileTest, SavesWriteTheBuiltFileAndFailuresLeaveNoFile) {
    std::vector<uint8_t> data = Concat(InfoHeader(32, 64, 4), Bytes(744 - 40));
    PeFile pe;
    const Pos entry = OnlyDataEntry(data, kRtIcon, pe);
    const std::string path = TempPath("icon.ico");
    // The icon save writes exactly what BuildIconFile returns.
    ASSERT_TRUE(SaveResourceIcon(pe, path, entry));
    const Result<std::vector<uint8_t>> built = BuildIconFile(pe, entry);
    ASSERT_TRUE(built) << built.message();
    EXPECT_EQ(ReadFile(path), *built);
    // The raw save overwrites the same path with the resource bytes as stored.
    ASSERT_TRUE(SaveResourceRaw(pe, path, entry));
    EXPECT_EQ(ReadFile(path), data);

    // A failed save names what failed and leaves the old file as it was.
    const std::vector<uint8_t> before = ReadFile(path);
    ASSERT_TRUE(pe.WriteU32(entry + 4, 0x100000)); // the data no longer fits
    // All four savers fail on the same oversized entry, and none of them touches the existing
    // file.
    for (auto save : {SaveResourceIcon, SaveResourceCursor, SaveResourceBitmap, SaveResourceRaw})
        EXPECT_FALSE(save(pe, path, entry));
    EXPECT_EQ(ReadFile(path), before);
    // With the size restored to 744, the only thing left to fail is the path.
    ASSERT_TRUE(pe.WriteU32(entry + 4, 744));
    const std::string missing = TempPath("no-such-folder") + "/x.ico";
    const std::string why = SaveResourceIcon(pe, missing, entry).message();
    // The reason names the missing folder of the path.
    EXPECT_NE(why.find("no-such-folder"), std::string::npos) << why;
    std::remove(path.c_str());
}

// --- .resources sets ---

namespace {

// The directory has type 1, one image, 2 by 2, planes 1, 32 bits and offset 22. Its size at 14 is
// filled in below. The image is a 40-byte header with the height doubled to 4, then 16 colour
// bytes (2 × 2 × 4) and 8 mask bytes (two rows padded to 4 bytes).
std::vector<uint8_t> IcoBytes() {
    // A one-image .ico file: directory, then a 2 by 2 32-bit image.
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    std::vector<uint8_t> image = Concat(InfoHeader(2, 4, 32), std::vector<uint8_t>(16 + 8, 0x7F));
    WriteU32At(ico, 14, uint32_t(image.size()));
    return Concat(ico, image);
}

// lengthPos is the file position of the stream's length dword, as placed by ImageWithStream. Later
// queries on set take no PeFile, so the image is kept in the same object.
struct OpenedSet {
    PeFile pe;
    ResourceSet set;
    Pos lengthPos = 0;
};

// expectOpen is false for streams that must be refused, and OpenResourceSet's result is checked
// against it.
void OpenSet(OpenedSet& o, const std::vector<uint8_t>& stream, bool expectOpen = true) {
    std::vector<uint8_t> image = ImageWithStream(stream, o.lengthPos);
    AttachImage(o.pe, image);
    EXPECT_EQ(o.set.OpenResourceSet(o.pe, o.lengthPos), expectOpen);
}

// Version 1 type table. Index 0 is a string, 1 an icon and 2 a bitmap. Index 3 names a class that
// begins like the icon class but is longer.
const std::vector<std::string> kV1Types = {
    "System.String, mscorlib, Version=1.0.5000.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
    "System.Drawing.Icon, System.Drawing, Version=1.0.5000.0, Culture=neutral, "
    "PublicKeyToken=b03f5f7f11d50a3a",
    "System.Drawing.Bitmap, System.Drawing, Version=1.0.5000.0, Culture=neutral, "
    "PublicKeyToken=b03f5f7f11d50a3a",
    "System.Drawing.IconConverter, System.Drawing"};

} // namespace

TEST(ResourceSetTest, VersionOneFrameworkLayoutFindsTheBytesWhereTheyLie) {
    const std::vector<uint8_t> ico = IcoBytes();
    const std::vector<uint8_t> png = Concat(PngHead(24, 16), Bytes(30));
    OpenedSet o;
    // One entry of each kind: a string, an icon object, a PNG bitmap object, and a null value with
    // no bytes.
    OpenSet(o, BuildResourceSet(1, kV1Types,
                                {{u"Greeting", 0, SerializedString("Hello")},
                                 {u"AppIcon", 1, FrameworkImageObject(true, ico)},
                                 {u"Logo", 2, FrameworkImageObject(false, png)},
                                 {u"Nothing", ResourceSet::kNullType, {}}}));
    ASSERT_TRUE(o.set.IsOpen());
    EXPECT_EQ(o.set.GetVersion(), 1u);
    EXPECT_EQ(o.set.GetResourceCount(), 4u);
    EXPECT_EQ(o.set.GetTypeCount(), 4u);
    std::u16string name;
    ASSERT_TRUE(o.set.GetResourceName(1, name));
    EXPECT_EQ(name, u"AppIcon");
    EXPECT_EQ(o.set.GetResourceTypeIndex(0), 0u);
    EXPECT_EQ(o.set.GetResourceTypeIndex(3), ResourceSet::kNullType);
    EXPECT_EQ(o.set.GetImageTypeKind(0), SerializedImageKind::None);
    EXPECT_EQ(o.set.GetImageTypeKind(1), SerializedImageKind::Icon);
    EXPECT_EQ(o.set.GetImageTypeKind(2), SerializedImageKind::Bitmap);
    EXPECT_EQ(o.set.GetImageTypeKind(3), SerializedImageKind::None); // a longer class name
    EXPECT_EQ(o.set.GetImageTypeKind(ResourceSet::kNullType), SerializedImageKind::None);

    struct Expect {
        uint32_t entry;
        SerializedImageKind kind;
        uint32_t offset; // of the image bytes, from the object's first byte
        const std::vector<uint8_t>* bytes;
    };
    // 258 and 164 are where FrameworkImageObject puts the raw image bytes for an icon and for a
    // bitmap, counted from the object's first byte.
    for (const Expect& e : {Expect{1, SerializedImageKind::Icon, 258, &ico},
                            Expect{2, SerializedImageKind::Bitmap, 164, &png}}) {
        uint32_t size = 0;
        SerializedImageKind kind = SerializedImageKind::None;
        const Pos at = o.set.GetResourceImage(e.entry, &size, &kind);
        ASSERT_NE(at, kNowhere);
        EXPECT_EQ(kind, e.kind);
        EXPECT_EQ(size, e.bytes->size());
        const Pos object = o.set.GetResourceDataPosition(e.entry) + 1; // behind the type index
        EXPECT_EQ(at - object, e.offset);
        std::vector<uint8_t> got(size);
        ASSERT_TRUE(o.pe.ReadBuffer(at, got.data(), size));
        EXPECT_EQ(got, *e.bytes);
    }
    // A string, a null value and an index equal to the count of 4 all give no image.
    EXPECT_EQ(o.set.GetResourceImage(0), kNowhere);
    EXPECT_EQ(o.set.GetResourceImage(3), kNowhere);
    EXPECT_EQ(o.set.GetResourceImage(4), kNowhere);
}

TEST(ResourceSetTest, VersionTwoTypeCodesNameTheTypeTable) {
    const std::vector<uint8_t> ico = IcoBytes();
    OpenedSet o;
    // In version 2 codes below 0x40 are built-in types, with 1 a string. Codes from 0x40 index the
    // type table, so 0x40 is its only entry and 0x41 lies past it.
    OpenSet(o, BuildResourceSet(2, {kV1Types[1]},
                                {{u"Text", 1, SerializedString("Hello")}, // code 1: a string
                                 {u"AppIcon", 0x40, FrameworkImageObject(true, ico)},
                                 {u"Bad", 0x41, FrameworkImageObject(true, ico)}}));
    EXPECT_EQ(o.set.GetImageTypeKind(1), SerializedImageKind::None);
    EXPECT_EQ(o.set.GetImageTypeKind(0x40), SerializedImageKind::Icon);
    EXPECT_EQ(o.set.GetImageTypeKind(0x41), SerializedImageKind::None); // no such type
    EXPECT_EQ(o.set.GetResourceImage(0), kNowhere);
    EXPECT_NE(o.set.GetResourceImage(1), kNowhere);
    EXPECT_EQ(o.set.GetResourceImage(2), kNowhere);
}

// Strings are read by their type: code 1 in version 2, the type table's
// System.String in version 1; anything else, and a string whose bytes run
// past the stream, is no string.
TEST(ResourceSetTest, StringValuesOfBothVersions) {
    // Only four bytes are kept, so the string's text runs past the end of the stream.
    std::vector<uint8_t> cut = SerializedString("Cut off");
    cut.resize(4);
    struct Case {
        const char* name;
        uint32_t version;
        std::vector<std::string> types;
        SetEntry entry;
        bool string;
        std::string value;
    };
    // UTF-8 bytes come back unchanged. In version 1 only a table entry naming the string type
    // exactly counts, so IconConverter, StringComparer, null and index 9 of a 4-entry table all
    // fail. In version 2 only kStringTypeCode counts, even when code 0x40 names System.String in
    // the table.
    const Case cases[] = {
        {"v1 string", 1, kV1Types, {u"A", 0, SerializedString("Hello")}, true, "Hello"},
        {"v1 UTF-8",
         1,
         kV1Types,
         {u"A", 0, SerializedString("Gr\xC3\xBC\xC3\x9F")},
         true,
         "Gr\xC3\xBC\xC3\x9F"},
        {"v1 empty", 1, kV1Types, {u"A", 0, SerializedString("")}, true, ""},
        {"v1 other type", 1, kV1Types, {u"A", 3, SerializedString("Hello")}, false, ""},
        {"v1 longer type name",
         1,
         {"System.StringComparer, mscorlib"},
         {u"A", 0, SerializedString("x")},
         false,
         ""},
        {"v1 null", 1, kV1Types, {u"A", ResourceSet::kNullType, {}}, false, ""},
        {"v1 index past the table", 1, kV1Types, {u"A", 9, SerializedString("x")}, false, ""},
        {"v2 string", 2, {}, {u"A", ResourceSet::kStringTypeCode, SerializedString("Hello")}, true, "Hello"},
        {"v2 Int32", 2, {}, {u"A", 0x08, {1, 0, 0, 0}}, false, ""},
        {"v2 user type", 2, {kV1Types[0]}, {u"A", 0x40, SerializedString("x")}, false, ""},
        {"v2 cut off", 2, {}, {u"A", ResourceSet::kStringTypeCode, cut}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedSet o;
        OpenSet(o, BuildResourceSet(c.version, c.types, {c.entry}));
        // The value starts non-empty. Every failing case expects "", so a failed read leaves the
        // value empty.
        std::string value = "left over";
        EXPECT_EQ(o.set.GetResourceString(0, value), c.string);
        EXPECT_EQ(value, c.value);
    }
    // The value is cut at the limit; no resource past the count.
    OpenedSet o;
    OpenSet(o, BuildResourceSet(2, {}, {{u"A", ResourceSet::kStringTypeCode, SerializedString("Hello")}}));
    std::string value;
    // A limit of 3 keeps "Hel" and still counts as a string.
    EXPECT_TRUE(o.set.GetResourceString(0, value, 3));
    EXPECT_EQ(value, "Hel");
    // Index 1 equals the count of one resource.
    EXPECT_FALSE(o.set.GetResourceString(1, value));
}

TEST(ResourceSetTest, MonoWrittenSetIsFoundByItsRecordsNotByFixedPositions) {
    PeFile pe;
    AttachFixture(pe, "pictures.exe");
    // The first managed resource of the fixture is taken as the set's stream position.
    const Pos resources = GetDotNetResources(pe);
    ASSERT_NE(resources, kNowhere);
    // The first managed resource is the ".resources" set (mcs keeps the order given).
    ResourceSet set;
    ASSERT_TRUE(set.OpenResourceSet(pe, resources));
    EXPECT_EQ(set.GetVersion(), 2u);
    ASSERT_EQ(set.GetResourceCount(), 5u);
    int icons = 0, bitmaps = 0;
    for (uint32_t i = 0; i < set.GetResourceCount(); ++i) {
        std::u16string name;
        ASSERT_TRUE(set.GetResourceName(i, name));
        uint32_t size = 0;
        SerializedImageKind kind = SerializedImageKind::None;
        const Pos at = set.GetResourceImage(i, &size, &kind);
        if (name == u"AppIcon") {
            ASSERT_NE(at, kNowhere);
            EXPECT_EQ(kind, SerializedImageKind::Icon);
            uint8_t head[4];
            ASSERT_TRUE(pe.ReadBuffer(at, head, 4));
            EXPECT_EQ(std::vector<uint8_t>(head, head + 4), (std::vector<uint8_t>{0, 0, 1, 0}));
            EXPECT_EQ(size, 4286u); // small.ico
            const Pos object = set.GetResourceDataPosition(i) + 1;
            EXPECT_NE(at - object, 258u); // not where the fixed positions would look
            ++icons;
        } else if (name == u"Logo") {
            ASSERT_NE(at, kNowhere);
            EXPECT_EQ(kind, SerializedImageKind::Bitmap);
            // The bitmap entry holds PNG data, and its header gives 24 by 16.
            EXPECT_TRUE(IsPngData(pe, at, size));
            uint32_t w = 0, h = 0;
            ASSERT_TRUE(ReadPngSize(pe, at, size, w, h));
            EXPECT_EQ(w, 24u);
            EXPECT_EQ(h, 16u);
            ++bitmaps;
        } else {
            // Names other than AppIcon and Logo must not yield an image.
            EXPECT_EQ(at, kNowhere) << std::string(name.begin(), name.end());
        }
    }
    EXPECT_EQ(icons, 1);
    EXPECT_EQ(bitmaps, 1);
}

// Streams that lie: each is refused (or yields nothing) without reading
// outside the stream.
TEST(ResourceSetTest, LyingStreamsAreRefused) {
    const std::vector<uint8_t> good =
        BuildResourceSet(1, kV1Types, {{u"AppIcon", 1, FrameworkImageObject(true, IcoBytes())}});
    auto patched = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        WriteU32At(b, at, v);
        return b;
    };
    // Offsets of the counts: magic 0, header version 4, skip 8, readers, then
    // set version, resource count and type count.
    const size_t readers = U32(good, 8);
    // The header has the magic at 0, the header version at 4 and the byte count of the reader
    // names at 8. The reader bytes start at 12, so the set version lies at 12 + readers, the
    // resource count 4 bytes later and the type count 8 bytes later.
    const size_t version = 12 + readers;
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
    };
    // 0xFFFFFFFF is -1 when read as signed. The cut-short stream ends 2 bytes into the resource
    // count.
    const Case cases[] = {
        {"wrong magic", patched(0, 0xBEEFCACF)},
        {"reader bytes past the end", patched(8, 0x7FFFFFF0)},
        {"resource count past the end", patched(version + 4, 0x10000000)},
        {"negative resource count", patched(version + 4, 0xFFFFFFFF)},
        {"type count past the end", patched(version + 8, 0x00FFFFFF)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + long(version) + 6)},
    };
    for (const Case& c : cases) {
        OpenedSet o;
        OpenSet(o, c.stream, false);
        EXPECT_FALSE(o.set.IsOpen()) << c.what;
    }
    // A length dword that claims more than the image holds.
    {
        OpenedSet o;
        OpenSet(o, good);
        // The stream opened once with a true length. A length of 0x7FFFFFFF must now make a second
        // open fail.
        ASSERT_TRUE(o.pe.WriteU32(o.lengthPos, 0x7FFFFFFF));
        EXPECT_FALSE(o.set.OpenResourceSet(o.pe, o.lengthPos));
    }
}

TEST(ResourceSetTest, LyingOffsetsAndRecordsFindNothing) {
    const std::vector<uint8_t> ico = IcoBytes();
    std::vector<uint8_t> object = FrameworkImageObject(true, ico);
    struct Case {
        const char* what;
        std::vector<uint8_t> object;
    };
    std::vector<Case> cases;
    auto withByte = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = object;
        b.at(at) = v;
        return b;
    };
    auto withU32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = object;
        WriteU32At(b, at, v);
        return b;
    };
    // Each case changes one field or cuts FrameworkImageObject's bytes, and the image must then
    // not be found.
    cases.push_back({"array length past the end", withU32(253, 0x7FFFFF00)});
    cases.push_back({"negative array length", withU32(253, 0xFFFFFFFF)});
    cases.push_back({"reference to another array", withU32(17 + 90 + 78 + 1, 9)});
    cases.push_back({"unknown record", withByte(17, 0x33)});
    cases.push_back({"not a stream header", withByte(0, 1)});
    cases.push_back({"library name longer than the stream", withByte(22, 0xFF)});
    cases.push_back({"another class", withByte(113 + 15, 'X')}); // "System.Drawing.Xcon"
    cases.push_back(
        {"cut inside the class record", std::vector<uint8_t>(object.begin(), object.begin() + 150)});
    // 248 is where the array record starts, as laid out in RecordWalkIsBounded, so this object
    // stops just before its array.
    cases.push_back({"no end and no array", std::vector<uint8_t>(object.begin(), object.begin() + 248)});
    for (const Case& c : cases) {
        OpenedSet o;
        OpenSet(o, BuildResourceSet(1, kV1Types, {{u"AppIcon", 1, c.object}}));
        EXPECT_EQ(o.set.GetResourceImage(0), kNowhere) << c.what;
    }
    // Offsets in the set itself: a name position outside the name section,
    // a data offset past the end.
    std::vector<uint8_t> stream = BuildResourceSet(1, kV1Types, {{u"AppIcon", 1, object}});
    // The data section offset is the dword right before the first name, found by its length byte
    // 14 followed by 'A' and 0.
    const size_t dataOffsetAt = [&] {
        // The dword in front of the name section: the first name begins with
        // its 7-bit length 14 ("AppIcon" in UTF-16) and 'A'.
        for (size_t i = 0; i + 6 < stream.size(); ++i)
            if (stream[i + 4] == 14 && stream[i + 5] == 'A' && stream[i + 6] == 0) return i;
        // 0 means not found. A match can never sit at 0, because the set header comes first.
        return size_t(0);
    }();
    ASSERT_NE(dataOffsetAt, 0u);
    {
        std::vector<uint8_t> b = stream;
        // The dword before the data offset is the only name position. 0x100 points outside the
        // name section.
        WriteU32At(b, dataOffsetAt - 4, 0x100); // name position 0 -> outside
        OpenedSet o;
        OpenSet(o, b);
        std::u16string name;
        EXPECT_FALSE(o.set.GetResourceName(0, name));
        EXPECT_EQ(o.set.GetResourceImage(0), kNowhere);
    }
    {
        std::vector<uint8_t> b = stream;
        // Skip the data offset dword, the length byte and 14 name bytes to reach entry 0's data
        // offset.
        WriteU32At(b, dataOffsetAt + 4 + 1 + 14, 0x7FFFFFF0); // data offset of entry 0
        OpenedSet o;
        OpenSet(o, b);
        EXPECT_FALSE(o.set.GetResourceTypeIndex(0));
        EXPECT_EQ(o.set.GetResourceImage(0), kNowhere);
    }
    {
        std::vector<uint8_t> b = stream;
        // A data section that starts one byte past the stream makes the whole set fail to open.
        WriteU32At(b, dataOffsetAt, uint32_t(b.size() + 1)); // data section past the end
        OpenedSet o;
        OpenSet(o, b, false);
    }
    {
        std::vector<uint8_t> b = stream;
        // A length of 127 bytes does not fit the 14 bytes the name section holds.
        b[dataOffsetAt + 4] = 0x7F; // a name longer than its section
        OpenedSet o;
        OpenSet(o, b);
        std::u16string name;
        EXPECT_FALSE(o.set.GetResourceName(0, name));
    }
}

TEST(ResourceSetTest, LongNamesAreCut) {
    std::u16string longName(600, u'n');
    OpenedSet o;
    OpenSet(o, BuildResourceSet(2, {}, {{longName, 1, SerializedString("x")}}));
    std::u16string name;
    ASSERT_TRUE(o.set.GetResourceName(0, name));
    // 600 units are cut to kMaxNameUnits, and the read still succeeds.
    EXPECT_EQ(name.size(), kMaxNameUnits);
}

// Records between the object and its byte array: a few are read through, a
// flood is not walked to the end.
TEST(ResourceSetTest, RecordWalkIsBounded) {
    const std::vector<uint8_t> ico = IcoBytes();
    const std::vector<uint8_t> object = FrameworkImageObject(true, ico);
    // 17 + 90 + 78 + 5 + 50 + 8 = 248 bytes from the object's start.
    const size_t array = 17 + 90 + 78 + 5 + 50 + 8; // the array record
    struct Case {
        size_t nulls;
        bool found;
    };
    // 100 records are read through to the array. A million of them pass the walk's bound, so no
    // image is found.
    for (const Case& c : {Case{100, true}, Case{1000000, false}}) {
        std::vector<uint8_t> flooded(object.begin(), object.begin() + long(array));
        flooded.insert(flooded.end(), c.nulls, 10); // empty records
        flooded.insert(flooded.end(), object.begin() + long(array), object.end());
        OpenedSet o;
        OpenSet(o, BuildResourceSet(1, kV1Types, {{u"AppIcon", 1, flooded}}));
        EXPECT_EQ(o.set.GetResourceImage(0) != kNowhere, c.found) << c.nulls;
    }
}
