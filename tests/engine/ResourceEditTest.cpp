// The resource formats decoded and encoded, the tree read strictly for
// editing, and the layout operation that writes it back: in place, in a
// grown last section, or in a new section, with everything else kept.
#include "engine/ResourceEdit.h"
#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "engine/ResourceScript.h"
#include "engine/Resources.h"
#include "support/HostileImages.h"
#include "support/ResourceImages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <set>
#include <tuple>

using namespace vorlith;
using namespace vorlith::test;

namespace {

using ByteVector = std::vector<uint8_t>;

// Copies the bytes into a fresh buffer. A failed ASSERT only leaves this helper, so the failure is
// recorded but the caller goes on with an unattached image.
void Attach(PeFile& pe, const ByteVector& image) {
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(image.data(), image.size())));
}

// Loads a prebuilt binary from the bin folder under VORLITH_FIXTURES. As in Attach, a failure ends
// only this helper.
void AttachFixture(PeFile& pe, const std::string& name) {
    Result<ImageBuffer> buffer = LoadFile(std::string(VORLITH_FIXTURES) + "/bin/" + name);
    ASSERT_TRUE(buffer) << buffer.message();
    ASSERT_TRUE(pe.Attach(std::move(*buffer)));
}

// Takes a snapshot of the whole buffer, so the image before and after an edit can be compared byte
// for byte.
ByteVector Image(const PeFile& pe) {
    return ByteVector(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
}

// Returns the bytes of a C string without its terminator: "first" gives five bytes.
ByteVector Text(const char* s) {
    return ByteVector(s, s + std::strlen(s));
}

// Reads a little-endian 32-bit value. at() throws on an index past the end rather than reading
// beyond the vector.
uint32_t U32(const ByteVector& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

// Reads a named field through the descriptor GetOptionalHeaderDesc picks for this image. A failed
// read is recorded and returns 0.
uint64_t Optional(const PeFile& pe, FieldNameIn<OptionalHeaderChoice> name) {
    uint64_t v = 0;
    EXPECT_TRUE(ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), name, v));
    return v;
}

// Reads field `name` of section header k, treating the table as an array of SectionHeaderDesc
// records.
uint64_t SectionField(const PeFile& pe, uint32_t k, FieldNameOf<SectionHeaderDesc> name) {
    uint64_t v = 0;
    EXPECT_TRUE(ReadArrayValue(pe, GetSectionTable(pe), k, SectionHeaderDesc, name, v));
    return v;
}

// Headers are 40 bytes apart with an 8-byte name that need not be terminated. The ninth, zeroed
// byte ends the string when all eight are used.
std::string SectionName(const PeFile& pe, uint32_t k) {
    char name[9] = {};
    pe.ReadBuffer(GetSectionTable(pe) + 40ull * k, name, 8);
    return name;
}

// Reads the strict list for editing. A failure is reported with its message, and the test goes on
// with whatever the list holds.
ResourceList ReadList(const PeFile& pe) {
    ResourceList list;
    const Status st = ReadResourceList(pe, list);
    EXPECT_TRUE(st) << st.message();
    return list;
}

} // namespace

// --- the formats ---------------------------------------------------------------------

// Every resource of a decoded type in the fixtures encodes back to its bytes:
// the decoders keep all there is, and the encoders write what compilers write.
TEST(ResourceFormats, FixtureResourcesEncodeToTheirOwnBytes) {
    for (const char* fixture :
         {"resedit64.exe", "resedit32.exe", "resources64.exe", "versioned.exe", "shapes.exe"}) {
        SCOPED_TRACE(fixture);
        PeFile pe;
        AttachFixture(pe, fixture);
        int decoded = 0;
        for (const ResourceEntry& e : ReadList(pe).entries) {
            // Only numeric types have a decoder here, so resources of named types are passed over.
            if (e.type.named) continue;
            SCOPED_TRACE(e.type.text() + "/" + e.name.text());
            ByteVector again;
            switch (e.type.id) {
            case kRtVersionId: {
                VersionInfo v;
                ASSERT_TRUE(DecodeVersionInfo(e.data, v));
                again = EncodeVersionInfo(v);
                break;
            }
            case kRtStringId: {
                StringBlock s;
                ASSERT_TRUE(DecodeStringTable(e.data, s));
                again = EncodeStringTable(s);
                break;
            }
            case kRtMenuId: {
                Menu m;
                ASSERT_TRUE(DecodeMenu(e.data, m));
                again = EncodeMenu(m);
                break;
            }
            case kRtDialogId: {
                DialogTemplate d;
                ASSERT_TRUE(DecodeDialog(e.data, d));
                again = EncodeDialog(d);
                break;
            }
            case kRtAcceleratorId: {
                std::vector<Accelerator> a;
                ASSERT_TRUE(DecodeAccelerators(e.data, a));
                again = EncodeAccelerators(a);
                break;
            }
            case kRtGroupIconId:
            case kRtGroupCursorId: {
                IconGroup g;
                ASSERT_TRUE(DecodeIconGroup(e.data, g));
                again = EncodeIconGroup(g);
                break;
            }
            // Types outside the switch, message tables among them, are skipped and not counted.
            default:
                continue;
            }
            // Equal bytes show that the decoder lost nothing and the encoder lays the data out
            // exactly as it was stored.
            EXPECT_EQ(again, e.data);
            ++decoded;
        }
        // Each fixture must have at least one resource that made the round trip, so a list that
        // decodes nothing cannot pass.
        EXPECT_GT(decoded, 0);
    }
}

TEST(ResourceFormats, DecodedFixtureValuesAreThoseOfTheScript) {
    PeFile pe;
    AttachFixture(pe, "resedit64.exe");
    ResourceList list = ReadList(pe);
    // Looks up one resource, in 0x409 unless told otherwise. A miss is recorded and returns a
    // reference to a static empty vector, so the decoder then fails with a message instead of the
    // test touching a dangling reference.
    const auto data = [&](uint16_t type, uint16_t name, uint16_t lang = 0x409) -> const ByteVector& {
        const ResourceEntry* e = list.find(ResourceName::Id(type), ResourceName::Id(name), lang);
        EXPECT_TRUE(e);
        static const ByteVector none;
        return e ? e->data : none;
    };
    VersionInfo v;
    ASSERT_TRUE(DecodeVersionInfo(data(kRtVersionId, 1), v));
    VersionFixedInfo f;
    ASSERT_TRUE(v.fixed(f));
    EXPECT_EQ(FormatVersionNumber(f.fileVersionMS, f.fileVersionLS), "1.2.3.4");
    // Each translation holds the code page in the high half and the language in the low half:
    // 0x04B00409 is language 0x409 with code page 0x04B0.
    EXPECT_EQ(v.translations(), (std::vector<uint32_t>{0x04B00409, 0x04B00407}));
    ASSERT_EQ(v.stringFileInfo()->children.size(), 2u);
    EXPECT_EQ(v.stringFileInfo()->children[1].children[0].text(), u"Vorlith Testdateien");

    StringBlock german;
    ASSERT_TRUE(DecodeStringTable(data(kRtStringId, 1, 0x407), german));
    EXPECT_EQ(german[1], u"Hallo aus der Stringtabelle");

    Menu menu, menuEx;
    ASSERT_TRUE(DecodeMenu(data(kRtMenuId, 1), menu));
    ASSERT_TRUE(DecodeMenu(data(kRtMenuId, 2), menuEx));
    // Menu items come as one flat list, and depth gives the nesting: item 1 lies one level inside
    // a popup, while item 7 is back on the top level.
    ASSERT_EQ(menu.items.size(), 8u);
    EXPECT_EQ(menu.items[1].text, u"&Open...\tCtrl+O");
    EXPECT_EQ(menu.items[1].depth, 1u);
    EXPECT_EQ(menu.items[2].flags & 0x3, 1u); // GRAYED
    EXPECT_EQ(menu.items[7].depth, 0u);
    ASSERT_TRUE(menuEx.extended);
    EXPECT_EQ(menuEx.items[0].helpId, 7u);
    EXPECT_EQ(menuEx.items[2].type, 0x800u); // the separator

    DialogTemplate old, ex;
    ASSERT_TRUE(DecodeDialog(data(kRtDialogId, 1), old));
    ASSERT_TRUE(DecodeDialog(data(kRtDialogId, 2), ex));
    EXPECT_FALSE(old.extended);
    EXPECT_EQ(old.typeface, u"MS Sans Serif");
    EXPECT_EQ(old.controls.size(), 7u);
    EXPECT_EQ(ControlClassName(old.controls[1].windowClass), u"Edit");
    EXPECT_TRUE(ex.extended);
    EXPECT_EQ(ex.helpId, 77u);
    EXPECT_EQ(ex.controls[4].windowClass.name, u"MSCTLS_PROGRESS32");
    // The four coordinates are compared as one tuple, so a failure prints them all. The expected
    // tuple uses int16_t to match the fields' type.
    EXPECT_EQ((std::tuple{ex.controls[4].x, ex.controls[4].y, ex.controls[4].cx, ex.controls[4].cy}),
              (std::tuple<int16_t, int16_t, int16_t, int16_t>{6, 40, 188, 10}));

    std::vector<Accelerator> keys;
    ASSERT_TRUE(DecodeAccelerators(data(kRtAcceleratorId, 1), keys));
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(AcceleratorKeyText(keys[2]), "F5");
    EXPECT_EQ(AcceleratorModifiersText(keys[1]), "Ctrl+Shift");

    std::vector<MessageEntry> messages;
    ASSERT_TRUE(DecodeMessageTable(data(kRtMessageTableId, 1), messages));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].id, 0x100u);
    // Entries from every block end up in one list: the third carries ID 0x100, from a later block
    // than the first two.
    EXPECT_EQ(messages[2].text, u"A message in a later block.\n");

    IconGroup icons;
    ASSERT_TRUE(DecodeIconGroup(data(kRtGroupIconId, 1), icons));
    ASSERT_EQ(icons.entries.size(), 4u);
    EXPECT_EQ(icons.entries[3].width, 0u); // 256
    EXPECT_EQ(icons.entries[3].bitCount, 32u);
}

// One damaged resource: `type` picks the decoder, and `reason` is a piece the error message must
// contain.
struct RefusedData {
    const char* name;
    uint16_t type;
    ByteVector data;
    const char* reason;
};

// Gives gtest a printer that shows only the case name, rather than the byte vector, when a case
// fails.
void PrintTo(const RefusedData& c, std::ostream* os) {
    *os << c.name;
}

class ResourceFormatsRefuse : public ::testing::TestWithParam<RefusedData> {};

// Data that does not decode is refused with what is wrong, whatever lengths
// and counts it claims.
TEST_P(ResourceFormatsRefuse, DamagedData) {
    const RefusedData& c = GetParam();
    Status st;
    // The type picks the decoder. Any type not listed, kRtGroupIconId among them, goes to the
    // icon-group decoder.
    switch (c.type) {
    case kRtVersionId: {
        VersionInfo v;
        st = DecodeVersionInfo(c.data, v);
        break;
    }
    case kRtStringId: {
        StringBlock s;
        st = DecodeStringTable(c.data, s);
        break;
    }
    case kRtMenuId: {
        Menu m;
        st = DecodeMenu(c.data, m);
        break;
    }
    case kRtDialogId: {
        DialogTemplate d;
        st = DecodeDialog(c.data, d);
        break;
    }
    case kRtAcceleratorId: {
        std::vector<Accelerator> a;
        st = DecodeAccelerators(c.data, a);
        break;
    }
    case kRtMessageTableId: {
        std::vector<MessageEntry> m;
        st = DecodeMessageTable(c.data, m);
        break;
    }
    default: {
        IconGroup g;
        st = DecodeIconGroup(c.data, g);
    }
    }
    ASSERT_FALSE(st);
    // The message is searched for the expected piece rather than compared whole, so it may carry
    // more detail around it.
    EXPECT_NE(st.message().find(c.reason), std::string::npos) << st.message();
}

// The last argument turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceFormatsRefuse,
    ::testing::Values(
        RefusedData{"VersionTooShort", kRtVersionId, {0x20, 0}, "header"},
        RefusedData{"VersionLengthPastEnd", kRtVersionId, {0xFF, 0x00, 0, 0, 0, 0, 'V', 0, 0, 0}, "length"},
        RefusedData{
            "VersionKeyUnterminated", kRtVersionId, {0x0A, 0, 0, 0, 0, 0, 'V', 0, 'S', 0}, "terminator"},
        RefusedData{
            "VersionNotVersionInfo", kRtVersionId, {0x0A, 0, 0, 0, 0, 0, 'X', 0, 0, 0}, "VS_VERSION_INFO"},
        RefusedData{"StringPastEnd", kRtStringId, {0x05, 0, 'a', 0}, "runs past"},
        RefusedData{"MenuUnknownVersion", kRtMenuId, {0x61, 0x62, 0, 0}, "version"},
        RefusedData{
            "MenuItemsRunOn", kRtMenuId, {0, 0, 0, 0, 0x10, 0, 'F', 0, 0, 0, 0, 0, 5, 0}, "past the end"},
        RefusedData{"AcceleratorsWithoutLast", kRtAcceleratorId, ByteVector(16, 0), "last entry"},
        RefusedData{"MessageBlocksPastEnd", kRtMessageTableId, {0xFF, 0xFF, 0, 0, 1, 0, 0, 0}, "blocks"},
        RefusedData{"MessageIdsBeyondData",
                    kRtMessageTableId,
                    {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F, 16, 0, 0, 0},
                    "more entries"},
        RefusedData{"DialogControlsBeyondData",
                    kRtDialogId,
                    {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                    "more controls"},
        RefusedData{"GroupEntriesPastEnd", kRtGroupIconId, {0, 0, 1, 0, 9, 0}, "entries"},
        RefusedData{"GroupOfOtherType", kRtGroupIconId, {0, 0, 7, 0, 0, 0}, "neither"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResourceFormats, VersionNumbersAndTableKeys) {
    uint32_t ms = 0, ls = 0;
    EXPECT_TRUE(ParseVersionNumber("1.2.3.4", ms, ls));
    EXPECT_EQ(FormatVersionNumber(ms, ls), "1.2.3.4");
    // Missing trailing parts read as zero, so "65535.0" formats as 65535.0.0.0. 65535 is the
    // largest value a part may take.
    EXPECT_TRUE(ParseVersionNumber("65535.0", ms, ls));
    EXPECT_EQ(FormatVersionNumber(ms, ls), "65535.0.0.0");
    // Refused: empty parts, a fifth part, a part above 65535, signs, letters, a trailing space and
    // hex.
    for (const char* bad : {"", "1..2", "1.2.3.4.5", "65536", "1.-2", "a.b", "1.2 ", "0x10"})
        EXPECT_FALSE(ParseVersionNumber(bad, ms, ls)) << bad;
    uint16_t lang = 0, cp = 0;
    // A table key is eight hex digits, language first and code page after: "040704b0" gives 0x407
    // and 0x04B0, which is 1200.
    EXPECT_TRUE(ParseVersionTableKey(u"040704b0", lang, cp));
    EXPECT_EQ(lang, 0x407);
    EXPECT_EQ(cp, 1200);
    // Keys are written in upper-case hex: code page 1252 becomes 04E4.
    EXPECT_EQ(VersionTableKey(0x409, 1252), u"040904E4");
    EXPECT_FALSE(ParseVersionTableKey(u"0409", lang, cp));
}

TEST(ResourceFormats, IcoFilesAreReadWhole) {
    Result<ImageBuffer> loaded = LoadFile(std::string(VORLITH_FIXTURES) + "/bin/replacement.ico");
    ASSERT_TRUE(loaded) << loaded.message();
    const ImageBuffer& buffer = *loaded;
    std::vector<IcoImage> images;
    ASSERT_TRUE(ReadIcoFile(ByteView(buffer.data(), buffer.size()), images));
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[3].width, 0); // 256 pixels, as PNG
    EXPECT_EQ(images[3].data[1], 'P');
    // Building the images back gives the file byte for byte, so no image, size or order is lost on
    // reading.
    EXPECT_EQ(BuildIcoFile(images), ByteVector(buffer.data(), buffer.data() + buffer.size()));
    // A cursor file, an image past the end, an empty directory.
    ByteVector cursor(buffer.data(), buffer.data() + buffer.size());
    // Byte 2 is the ICO header's type field. Setting it to 2 makes the data a cursor file, which
    // an icon reader refuses.
    cursor[2] = 2;
    EXPECT_FALSE(ReadIcoFile(cursor, images));
    // 100 bytes still hold the 6-byte header and four 16-byte directory entries, but those entries
    // point at image data beyond the cut.
    ByteVector cut(buffer.data(), buffer.data() + 100);
    EXPECT_FALSE(ReadIcoFile(cut, images));
    EXPECT_FALSE(ReadIcoFile(ByteVector{0, 0, 1, 0, 0, 0}, images));
}

// --- reading for editing ---------------------------------------------------------------

struct DamagedTree {
    const char* name;
    // A function rather than bytes, so each case builds its image only when it runs.
    std::function<ByteVector()> image;
    const char* reason;
};

void PrintTo(const DamagedTree& c, std::ostream* os) {
    *os << c.name;
}

class ResourceTreeRefused : public ::testing::TestWithParam<DamagedTree> {};

// A tree that loops, shares, lies about sizes or overlaps itself is refused
// for editing with the reason, and nothing is written.
TEST_P(ResourceTreeRefused, ForEditing) {
    const DamagedTree& c = GetParam();
    PeFile pe;
    Attach(pe, c.image());
    const ByteVector before = Image(pe);
    ResourceList list;
    const Status read = ReadResourceList(pe, list);
    ASSERT_FALSE(read);
    // Every refusal starts with kDamagedResources and then names what is wrong, which the next
    // check looks for.
    EXPECT_EQ(read.message().rfind(kDamagedResources, 0), 0u) << read.message();
    EXPECT_NE(read.message().find(c.reason), std::string::npos) << read.message();
    // Editing reads the list the same way first, so it stops with the identical message. The byte
    // comparison below then shows nothing was written.
    const Status edit =
        EditResources(pe, [](ResourceList& l) { return SetString(l, 1, u"x", std::nullopt); });
    EXPECT_EQ(edit.message(), read.message());
    EXPECT_EQ(Image(pe), before);
}

namespace {

// A well-formed two-resource section, to be damaged by the cases.
ResourceSection GoodSection() {
    // Two type-10 resources, one with an ID and one with a name, so the type directory holds both
    // kinds of entry. The section is laid out for kRsrcRva.
    return BuildResourceSection(
        {{uint16_t(10), uint16_t(1), 0x409, Text("first")}, {uint16_t(10), u"NAMED", 0x409, Text("second")}},
        kRsrcRva);
}

// dataEntries gives the offsets of the data entries inside s.bytes, so each case can aim its
// damage at them before the bytes are placed in an image.
ByteVector Damaged(const std::function<void(ByteVector&, const ResourceSection&)>& damage) {
    ResourceSection s = GoodSection();
    damage(s.bytes, s);
    return ImageWithResourceBytes(s.bytes);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceTreeRefused,
    ::testing::Values(DamagedTree{"Tangle", hostile::ResourceTangle, "points at a directory, not at data"},
                      DamagedTree{"LoopToRoot",
                                  [] {
                                      // The type's directory entry points back at the root.
                                      return Damaged([](ByteVector& b, const ResourceSection&) {
                                          // Offset 20 is the OffsetToData of the root's first
                                          // entry: the root directory header is 16 bytes and each
                                          // entry is 8, with the offset in its second half.
                                          // Setting only the subdirectory bit, with offset 0,
                                          // makes the root its own child.
                                          WriteU32At(b, 20, 0x80000000u);
                                      });
                                  },
                                  "reached twice"},
                      DamagedTree{"DataPastTheEnd",
                                  [] {
                                      return Damaged([](ByteVector& b, const ResourceSection& s) {
                                          // A data entry holds the data's RVA at +0 and its size
                                          // at +4. A size of 0x100000 reaches far beyond this
                                          // small image, so the range check has to fail.
                                          WriteU32At(b, s.dataEntries[0] + 4, 0x100000);
                                      });
                                  },
                                  "does not lie in the file"},
                      DamagedTree{"DataOverDirectory",
                                  [] {
                                      return Damaged([](ByteVector& b, const ResourceSection& s) {
                                          // Pointing the data at kRsrcRva + 8 places it 8 bytes
                                          // into the root directory header, so data and directory
                                          // claim the same bytes.
                                          WriteU32At(b, s.dataEntries[0], kRsrcRva + 8);
                                      });
                                  },
                                  "overlap"},
                      DamagedTree{"SharedData",
                                  [] {
                                      return Damaged([](ByteVector& b, const ResourceSection& s) {
                                          // The second data entry takes over the first one's RVA
                                          // and size, so two resources share one block of bytes.
                                          // That counts as overlap as well, not as harmless reuse.
                                          WriteU32At(b, s.dataEntries[1], U32(b, s.dataEntries[0]));
                                          WriteU32At(b, s.dataEntries[1] + 4, U32(b, s.dataEntries[0] + 4));
                                      });
                                  },
                                  "overlap"},
                      DamagedTree{"TypeEntryPointsAtData",
                                  [] {
                                      return Damaged([](ByteVector& b, const ResourceSection&) {
                                          // Without the subdirectory bit, offset 0x40 makes the
                                          // root's entry lead straight to a data entry at the type
                                          // level, where a directory must be.
                                          WriteU32At(b, 20, 0x40);
                                      });
                                  },
                                  "points at data"},
                      DamagedTree{"NamePastTheEnd",
                                  [] {
                                      return Damaged([](ByteVector& b, const ResourceSection&) {
                                          // The type directory's first entry is the named one.
                                          const uint32_t typeDir = U32(b, 20) & 0x7FFFFFFF;
                                          // The high bit marks the name field as an offset to a
                                          // name string. 0x7FFFF0 puts that string far past the
                                          // end of the section.
                                          WriteU32At(b, typeDir + 16, 0x80000000u | 0x7FFFF0);
                                      });
                                  },
                                  "name"},
                      DamagedTree{"IdTwice",
                                  [] {
                                      ResourceSection s = BuildResourceSection(
                                          {{uint16_t(10), uint16_t(1), 0x409, Text("a")},
                                           {uint16_t(10), uint16_t(2), 0x409, Text("b")}},
                                          kRsrcRva);
                                      // Directory entries follow the 16-byte directory header in
                                      // 8-byte steps, so within the type directory the first name
                                      // field lies at typeDir + 16 and the second at typeDir + 24.
                                      const uint32_t typeDir = U32(s.bytes, 20) & 0x7FFFFFFF;
                                      WriteU32At(s.bytes, typeDir + 24, 1); // the second name becomes 1
                                      return ImageWithResourceBytes(s.bytes);
                                  },
                                  "twice"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResourceList, ReadsEveryResourceOfTheFixture) {
    PeFile pe;
    AttachFixture(pe, "resedit64.exe");
    const ResourceList list = ReadList(pe);
    // The fixture holds 20 resources once every type, name and language is counted, named types
    // included.
    EXPECT_EQ(list.entries.size(), 20u);
    // Named types first, then by ID; languages in order.
    EXPECT_EQ(list.entries.front().type, ResourceName::Named(u"MYDATA"));
    ASSERT_TRUE(list.find(ResourceName::Id(kRtStringId), ResourceName::Id(1), 0x407));
    EXPECT_EQ(list.defaultLanguage(), 0x409);
    PeFile none;
    AttachFixture(none, "hello64.exe");
    // An image with no resource directory reads as an empty list, not as an error, so a section
    // can be added to it later.
    EXPECT_TRUE(ReadList(none).entries.empty());
}

// --- laying out and writing ---------------------------------------------------------------

TEST(ResourceLayout, DirectoryIsSortedAndReadsBack) {
    ResourceList list;
    // The stamp is set so the round trip can show that the root directory's TimeDateStamp is
    // written and read back.
    list.timeDateStamp = 0x12345678;
    // Given in no order at all.
    list.entries = {{ResourceName::Id(16), ResourceName::Id(1), 0x409, 0, Text("v")},
                    {ResourceName::Named(u"ZED"), ResourceName::Id(2), 0x407, 0, Text("z")},
                    {ResourceName::Id(3), ResourceName::Named(u"B"), 0x409, 0, Text("b")},
                    {ResourceName::Id(3), ResourceName::Id(7), 0x409, 1252, Text("7")},
                    {ResourceName::Id(3), ResourceName::Named(u"A"), 0x409, 0, Text("a")},
                    {ResourceName::Named(u"ALPHA"), ResourceName::Id(1), 0x409, 0, Text("alpha")},
                    {ResourceName::Id(3), ResourceName::Id(7), 0x407, 0, Text("7de")}};
    // BuildResourceData has to sort on its own, because the entries above are in no order. It lays
    // them out as a directory starting at kRsrcRva.
    const ByteVector data = BuildResourceData(list, kRsrcRva);
    PeFile pe;
    Attach(pe, ImageWithResourceBytes(data));
    const ResourceList back = ReadList(pe);
    ResourceList sorted = list;
    // Read-back order is the list's own sort order, so the expected sequence comes from sort() and
    // not from the order given above.
    sorted.sort();
    ASSERT_EQ(back.entries.size(), sorted.entries.size());
    for (size_t i = 0; i < back.entries.size(); ++i) {
        EXPECT_EQ(back.entries[i].type, sorted.entries[i].type) << i;
        EXPECT_EQ(back.entries[i].name, sorted.entries[i].name) << i;
        EXPECT_EQ(back.entries[i].language, sorted.entries[i].language) << i;
        // One entry carries code page 1252, which checks that the data entry's code page field
        // survives the round trip next to the zeros.
        EXPECT_EQ(back.entries[i].codePage, sorted.entries[i].codePage) << i;
        EXPECT_EQ(back.entries[i].data, sorted.entries[i].data) << i;
    }
    EXPECT_EQ(back.timeDateStamp, 0x12345678u);
    // In the directory as stored: named entries first, each kind sorted.
    const ResourceTree tree = WalkResourceTree(pe);
    std::vector<uint32_t> rootNames;
    for (const ResourceNode& n : tree.nodes)
        if (n.kind == ResourceNodeKind::Entry && n.depth == 1) rootNames.push_back(n.name);
    ASSERT_EQ(rootNames.size(), 4u);
    // A name field with the high bit set is an offset to a string, so the two named types come
    // first. The ID types 3 and 16 follow in ascending order.
    EXPECT_TRUE(rootNames[0] & 0x80000000u);
    EXPECT_TRUE(rootNames[1] & 0x80000000u);
    EXPECT_EQ(rootNames[2], 3u);
    EXPECT_EQ(rootNames[3], 16u);
}

namespace {

// LayoutImage sets this FileAlignment, and a grown or new section must keep its raw size a
// multiple of it.
constexpr uint32_t kFileAlignment = 0x200;

// An image with code, resources and more data behind them: sections .text
// (0x1000), .rsrc (0x2000, one file page) and, when `rsrcLast` is false,
// .data (0x3000) after it. `overlay` bytes follow the sections.
ByteVector LayoutImage(bool rsrcLast, const ByteVector& overlay = {}, bool checksum = false) {
    ImageBuilder b;
    // In the file, .text takes 0x400 to 0x600, .rsrc 0x600 to 0x800 and, if present, .data 0x800
    // to 0xA00. `end` follows whichever section comes last.
    b.addSection(".text", 0x1000, 0x10, 0x400, 0x200, 0x60000020, ByteVector(0x200, 0xC3));
    const ResourceSection s =
        BuildResourceSection({{uint16_t(10), uint16_t(1), 0x409, Text("payload")}}, 0x2000);
    b.addSection(".rsrc", 0x2000, uint32_t(s.bytes.size()), 0x600, 0x200, 0x40000040, s.bytes);
    uint32_t end = 0x800;
    if (!rsrcLast) {
        b.addSection(".data", 0x3000, 0x20, 0x800, 0x200, 0xC0000040, ByteVector(0x200, 0xDA));
        end = 0xA00;
    }
    // Data directory 2 is the resource directory. It covers the whole built section, so the tree
    // is read from 0x2000.
    b.setDirectory(2, 0x2000, uint32_t(s.bytes.size()));
    // Each section takes one 0x1000 page in memory, so the image ends one page after the last
    // section: 0x2000 + 0x1000 or 0x3000 + 0x1000.
    b.optional("SizeOfImage", rsrcLast ? 0x3000 : 0x4000);
    // Each initialized-data section contributes its 0x200 raw bytes: .rsrc alone, or .rsrc and
    // .data together.
    b.optional("SizeOfInitializedData", rsrcLast ? 0x200 : 0x400);
    b.optional("FileAlignment", kFileAlignment);
    ByteVector image = b.build();
    // Sized to the end of the last section's raw data, so the overlay starts exactly at 0x800 or
    // 0xA00. The tests rely on these offsets.
    image.resize(end);
    image.insert(image.end(), overlay.begin(), overlay.end());
    // The checksum is computed over the finished image, overlay included, and stored. A test can
    // then check that a layout change recomputes it rather than leaving a stale value.
    if (checksum) {
        PeFile pe;
        pe.Attach(ImageBuffer::Copy(image.data(), image.size()));
        WriteValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "CheckSum", ComputeChecksum(pe));
        image = Image(pe);
    }
    return image;
}

ByteVector Overlay() {
    // Byte i is i * 7 + 1, so neighbouring bytes always differ. An overlay moved by even one byte,
    // or left behind, would fail the comparison.
    ByteVector o(0x300);
    for (size_t i = 0; i < o.size(); ++i)
        o[i] = uint8_t(i * 7 + 1);
    return o;
}

ResourceList WithData(const PeFile& pe, size_t bytes) {
    ResourceList list = ReadList(pe);
    // Adds an RCDATA resource (type 10) with ID 2 next to the existing ID 1. `bytes` decides
    // whether the grown tree still fits the section's 0x200 raw bytes.
    list.put({ResourceName::Id(10), ResourceName::Id(2), 0x409, 0, ByteVector(bytes, 0xAB)});
    return list;
}

} // namespace

TEST(ResourceLayout, SmallChangeIsWrittenInPlace) {
    PeFile pe;
    Attach(pe, LayoutImage(false, Overlay()));
    const ByteVector before = Image(pe);
    ResourcePlacement placement{};
    {
        // While it lives, the step groups every write into one undo entry named "Add Resource". It
        // closes at the brace, before the checks and the single Undo.
        const EditStep step(pe, "Add Resource");
        // A 0x40-byte resource plus the existing tree still fits within the 0x200 raw bytes of
        // .rsrc, so the layout stays InPlace and the file keeps its size.
        ASSERT_TRUE(WriteResourceList(pe, WithData(pe, 0x40), {}, &placement));
    }
    EXPECT_EQ(placement, ResourcePlacement::InPlace);
    const ByteVector after = Image(pe);
    ASSERT_EQ(after.size(), before.size());
    // Only the resource section's bytes, its virtual size and the directory's
    // size changed.
    const size_t sizeField = GetDataDirectories(pe) + 2 * 8 + 4;
    // Section headers are 40 bytes each, so .rsrc's header starts at offset 40. Its VirtualSize
    // follows the 8-byte name.
    const size_t virtualSize = GetSectionTable(pe) + 40 + 8;
    for (size_t i = 0; i < after.size(); ++i) {
        const bool resources = i >= 0x600 && i < 0x800;
        const bool fields =
            (i >= sizeField && i < sizeField + 4) || (i >= virtualSize && i < virtualSize + 4);
        if (!resources && !fields) {
            EXPECT_EQ(after[i], before[i]) << std::hex << i;
        }
    }
    // The section's VirtualSize must still cover the directory's new size, or the tail of the tree
    // would lie outside the mapped section.
    EXPECT_GE(SectionField(pe, 1, "VirtualSize"), U32(after, sizeField));
    EXPECT_EQ(ReadList(pe).entries.size(), 2u);
    // One undo step takes it all back.
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(Image(pe), before);
}

TEST(ResourceLayout, LastSectionGrowsAndTheOverlayFollows) {
    PeFile pe;
    Attach(pe, LayoutImage(true, Overlay(), true));
    const ByteVector before = Image(pe);
    ResourcePlacement placement{};
    {
        const EditStep step(pe, "Add Resource");
        // 0x900 bytes cannot fit in 0x200, and .rsrc is the last section. Its raw data can
        // therefore grow in place while the overlay moves behind it.
        ASSERT_TRUE(WriteResourceList(pe, WithData(pe, 0x900), {}, &placement));
    }
    EXPECT_EQ(placement, ResourcePlacement::Grown);
    const ByteVector after = Image(pe);
    const uint64_t raw = SectionField(pe, 1, "SizeOfRawData");
    EXPECT_EQ(raw % kFileAlignment, 0u);
    EXPECT_GT(raw, 0x200u);
    EXPECT_EQ(SectionField(pe, 1, "PointerToRawData"), 0x600u);
    EXPECT_GE(SectionField(pe, 1, "VirtualSize"), 0x900u);
    // The section at 0x2000 keeps its address, and the image ends at its VirtualSize rounded up to
    // a 0x1000 page. A VirtualSize of 0x9A0, for example, gives 0x2000 + 0x1000 = 0x3000.
    EXPECT_EQ(Optional(pe, "SizeOfImage"),
              0x2000 + AlignUp(uint32_t(SectionField(pe, 1, "VirtualSize")), 0x1000));
    // Initialized data grows by exactly what the raw size grew. With a raw size of 0xC00 that is
    // 0x200 + 0xC00 - 0x200 = 0xC00.
    EXPECT_EQ(Optional(pe, "SizeOfInitializedData"), 0x200 + raw - 0x200);
    // The old checksum was valid, so after the growth it must equal a fresh computation over the
    // changed image.
    EXPECT_EQ(Optional(pe, "CheckSum"), ComputeChecksum(pe));
    // The headers' other bytes, .text and the overlay are unchanged.
    EXPECT_TRUE(std::equal(before.begin() + 0x400, before.begin() + 0x600, after.begin() + 0x400));
    const ByteVector overlay = Overlay();
    // The file is laid out as headers and .text up to 0x600, then the grown raw data, then the
    // 0x300 overlay bytes moved behind it.
    ASSERT_EQ(after.size(), 0x600 + raw + overlay.size());
    EXPECT_TRUE(std::equal(overlay.begin(), overlay.end(), after.end() - ptrdiff_t(overlay.size())));
    // The overlay start follows the new raw end of .rsrc and is no longer 0x800.
    EXPECT_EQ(GetOverlayStart(pe), 0x600 + raw);
    EXPECT_EQ(ReadList(pe).entries.size(), 2u);
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(Image(pe), before);
}

TEST(ResourceLayout, SectionThatIsNotLastMovesToANewOne) {
    PeFile pe;
    Attach(pe, LayoutImage(false, Overlay()));
    const ByteVector before = Image(pe);
    ResourcePlacement placement{};
    // The data does not fit, and .data follows .rsrc, so growing in place would move .data. A new
    // section is appended instead; no EditStep is opened here because no undo is checked.
    ASSERT_TRUE(WriteResourceList(pe, WithData(pe, 0x900), {}, &placement));
    EXPECT_EQ(placement, ResourcePlacement::NewSection);
    const ByteVector after = Image(pe);
    ASSERT_EQ(GetNumberOfSections(pe), 4);
    // The old section keeps its bytes and address under another name; the new
    // one holds the directory after .data, and the overlay follows it.
    EXPECT_EQ(SectionName(pe, 1), ".rsrc~");
    EXPECT_EQ(SectionName(pe, 3), ".rsrc");
    // The new section follows .data (at 0x3000) at the next page, 0x4000. Its raw data starts at
    // 0xA00, where .data's ended, and directory 2 is repointed to it.
    EXPECT_EQ(SectionField(pe, 3, "VirtualAddress"), 0x4000u);
    EXPECT_EQ(SectionField(pe, 3, "PointerToRawData"), 0xA00u);
    EXPECT_EQ(GetDataDirectoryRva(pe, 2), 0x4000u);
    // Everything from .text through .data is untouched. The old resource section is only renamed
    // in its header and keeps its bytes.
    EXPECT_TRUE(std::equal(before.begin() + 0x400, before.begin() + 0xA00, after.begin() + 0x400));
    const uint64_t raw = SectionField(pe, 3, "SizeOfRawData");
    EXPECT_EQ(Optional(pe, "SizeOfImage"),
              0x4000 + AlignUp(uint32_t(SectionField(pe, 3, "VirtualSize")), 0x1000));
    // The old 0x400 stays, because the renamed section still holds its data, and the new section's
    // raw size is added to it.
    EXPECT_EQ(Optional(pe, "SizeOfInitializedData"), 0x400 + raw);
    const ByteVector overlay = Overlay();
    ASSERT_EQ(after.size(), 0xA00 + raw + overlay.size());
    EXPECT_TRUE(std::equal(overlay.begin(), overlay.end(), after.end() - ptrdiff_t(overlay.size())));
    EXPECT_EQ(ReadList(pe).entries.size(), 2u);
}

TEST(ResourceLayout, ImageWithoutResourcesGetsASection) {
    PeFile pe;
    AttachFixture(pe, "hello64.exe");
    // The count is read before the edit, so the check below can expect exactly one more section.
    const uint16_t sections = *GetNumberOfSections(pe);
    ResourcePlacement placement{};
    // EditResources reads the list, applies the change and writes it back in one call. This image
    // has no resource section to grow or reuse.
    ASSERT_TRUE(EditResources(
        pe,
        [](ResourceList& l) {
            return AddResource(l, ResourceName::Id(10), ResourceName::Id(1), 0x409, Text("x"));
        },
        {}, &placement));
    EXPECT_EQ(placement, ResourcePlacement::NewSection);
    EXPECT_EQ(*GetNumberOfSections(pe), sections + 1);
    EXPECT_EQ(ReadList(pe).entries.size(), 1u);
}

TEST(ResourceLayout, NoRoomForASectionHeaderIsRefusedUnchanged) {
    ImageBuilder b;
    const ResourceSection s = BuildResourceSection({{uint16_t(10), uint16_t(1), 0x409, Text("x")}}, 0x1000);
    b.addSection(".rsrc", 0x1000, uint32_t(s.bytes.size()), 0x400, 0x200, 0x40000040, s.bytes);
    b.addSection(".data", 0x2000, 0x10, 0x600, 0x200);
    b.setDirectory(2, 0x1000, uint32_t(s.bytes.size()));
    // The section table ends where SizeOfHeaders says the headers end.
    b.optional("SizeOfHeaders", b.headersEnd());
    PeFile pe;
    Attach(pe, b.build());
    const ByteVector before = Image(pe);
    // 0x400 bytes exceed .rsrc's 0x200 raw bytes, and .data follows it, so the only way out is a
    // new section. That needs a header, for which there is no room.
    const Status st = WriteResourceList(pe, WithData(pe, 0x400));
    ASSERT_FALSE(st);
    EXPECT_NE(st.message().find("no room"), std::string::npos) << st.message();
    // A refusal must leave the image exactly as it was, with no half-written tree or header.
    EXPECT_EQ(Image(pe), before);
}

TEST(ResourceLayout, SignedImageIsRefusedUnlessTheSignatureGoes) {
    ByteVector image = LayoutImage(true);
    // A certificate table of 0x100 bytes at the end of the file.
    const uint32_t certAt = uint32_t(image.size());
    image.resize(image.size() + 0x100, 0x5A);
    WriteU32At(image, certAt, 0x100);
    PeFile pe;
    // This copy is attached only to learn where the data directories lie. The vector is then
    // patched and attached again as the signed image.
    Attach(pe, image);
    // Data directory 4 is the certificate table, whose first field is a file offset and not an
    // RVA. It is set to certAt and given the table's size.
    const uint64_t slot4 = GetDataDirectories(pe) + 4 * 8;
    WriteU32At(image, slot4, certAt);
    WriteU32At(image, slot4 + 4, 0x100);
    PeFile signedPe;
    Attach(signedPe, image);
    ASSERT_TRUE(HasSignature(signedPe));
    // Without stripSignature, a change to a signed image is refused with the fixed message, and
    // not a byte is written.
    const Status refused = WriteResourceList(signedPe, WithData(signedPe, 0x10));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), kSignedImageRefusal);
    EXPECT_EQ(Image(signedPe), image);
    ResourceWriteOptions strip;
    strip.stripSignature = true;
    ASSERT_TRUE(WriteResourceList(signedPe, WithData(signedPe, 0x10), strip));
    EXPECT_FALSE(HasSignature(signedPe));
    // The table was the last thing in the file, so removing it truncates the image back to certAt.
    EXPECT_EQ(signedPe.GetSize(), certAt); // the table is gone with its signature
    EXPECT_EQ(ReadList(signedPe).entries.size(), 2u);
}

TEST(ResourceLayout, FileOffsetsBehindTheSectionsMoveWithTheOverlay) {
    // A symbol table in the overlay, as unstripped programs have one.
    ByteVector image = LayoutImage(true, Overlay());
    PeFile pe;
    Attach(pe, image);
    // In this layout the sections end at 0x800, so the symbol table lies 0x40 bytes into the
    // overlay.
    WriteValue(pe, GetFileHeader(pe), FileHeaderDesc, "PointerToSymbolTable", 0x800 + 0x40);
    ASSERT_TRUE(WriteResourceList(pe, WithData(pe, 0x900)));
    uint64_t symbols = 0;
    ASSERT_TRUE(ReadValue(pe, GetFileHeader(pe), FileHeaderDesc, "PointerToSymbolTable", symbols));
    // The pointer moves by the same amount as the overlay, keeping it 0x40 bytes past the new end
    // of .rsrc's raw data.
    EXPECT_EQ(symbols, 0x600 + SectionField(pe, 1, "SizeOfRawData") + 0x40);
}

// --- the edits ----------------------------------------------------------------------

namespace {

// Reads version resource ID 1 in the given language. A missing or undecodable resource is recorded
// and an empty VersionInfo is returned.
VersionInfo VersionOf(const ResourceList& list, uint16_t lang = 0x409) {
    VersionInfo v;
    const ResourceEntry* e = list.find(ResourceName::Id(kRtVersionId), ResourceName::Id(1), lang);
    EXPECT_TRUE(e);
    if (e) {
        EXPECT_TRUE(DecodeVersionInfo(e->data, v));
    }
    return v;
}

// The two markers tell a missing table apart from a key missing in an existing table, so a failing
// check shows which one it was.
std::u16string StringOf(const VersionInfo& v, size_t table, const std::u16string& key) {
    const VersionBlock* sfi = v.stringFileInfo();
    if (!sfi || table >= sfi->children.size()) return u"<no table>";
    for (const VersionBlock& s : sfi->children[table].children)
        if (s.key == key) return s.text();
    return u"<none>";
}

// The list owns its data vectors, so it stays usable after the image it was read from goes away on
// return.
ResourceList FixtureList(const char* name) {
    PeFile pe;
    AttachFixture(pe, name);
    return ReadList(pe);
}

} // namespace

TEST(ResourceEdits, VersionKeysChangeWhereTheyAreHeld) {
    // ProductVersion is only in the English table: only it changes. Comments
    // is in none: every table gets it. --lang 407 limits to German.
    ResourceList list = FixtureList("resedit64.exe");
    VersionEdit edit;
    edit.strings = {{u"ProductVersion", u"2.0"}, {u"Comments", u"new"}};
    edit.fileVersion = std::pair{0x00050006u, 0x00070008u};
    ASSERT_TRUE(SetVersion(list, edit, false));
    VersionInfo v = VersionOf(list);
    EXPECT_EQ(StringOf(v, 0, u"ProductVersion"), u"2.0");
    EXPECT_EQ(StringOf(v, 1, u"ProductVersion"), u"<none>");
    EXPECT_EQ(StringOf(v, 0, u"Comments"), u"new");
    EXPECT_EQ(StringOf(v, 1, u"Comments"), u"new");
    EXPECT_EQ(StringOf(v, 0, u"CompanyName"), u"Vorlith fixtures");
    VersionFixedInfo f;
    ASSERT_TRUE(v.fixed(f));
    // Each 32-bit half holds two 16-bit parts: 0x00050006 and 0x00070008 give 5.6.7.8.
    EXPECT_EQ(FormatVersionNumber(f.fileVersionMS, f.fileVersionLS), "5.6.7.8");
    // Only the file version was given, so the product version in the fixed info keeps the
    // fixture's value.
    EXPECT_EQ(FormatVersionNumber(f.productVersionMS, f.productVersionLS), "1.2.0.0");

    VersionEdit german;
    german.strings = {{u"CompanyName", u"Firma"}};
    german.language = 0x407;
    // With language 0x407, only the German table (index 1) changes, and the English one keeps its
    // company name.
    ASSERT_TRUE(SetVersion(list, german, false));
    v = VersionOf(list);
    EXPECT_EQ(StringOf(v, 0, u"CompanyName"), u"Vorlith fixtures");
    EXPECT_EQ(StringOf(v, 1, u"CompanyName"), u"Firma");

    // A language without a table gets one, and its translation.
    VersionEdit french;
    french.strings = {{u"ProductName", u"Produit"}};
    french.language = 0x40C;
    ASSERT_TRUE(SetVersion(list, french, false));
    v = VersionOf(list);
    EXPECT_EQ(StringOf(v, 2, u"ProductName"), u"Produit");
    // The new table's key pairs language 040C with code page 04B0, and the matching translation,
    // code page high and language low, is appended to the list.
    EXPECT_EQ(v.stringFileInfo()->children[2].key, u"040C04B0");
    EXPECT_EQ(v.translations().back(), 0x04B0040Cu);
}

TEST(ResourceEdits, VersionResourceIsMadeWhenThereIsNone) {
    ResourceList list;
    VersionEdit edit;
    edit.strings = {{u"ProductName", u"New"}};
    edit.productVersion = std::pair{0x00030000u, 0u};
    // No version resource exists, so one is made. Passing true gives it fileType 2, and the single
    // translation is 0x409 with code page 0x04B0.
    ASSERT_TRUE(SetVersion(list, edit, true));
    const VersionInfo v = VersionOf(list);
    EXPECT_EQ(StringOf(v, 0, u"ProductName"), u"New");
    VersionFixedInfo f;
    ASSERT_TRUE(v.fixed(f));
    EXPECT_EQ(f.fileType, 2u); // a DLL
    EXPECT_EQ(f.productVersionMS, 0x00030000u);
    EXPECT_EQ(v.translations(), std::vector<uint32_t>{0x04B00409});
}

TEST(ResourceEdits, StringsChangeInEveryLanguageThatHoldsThem) {
    ResourceList list = FixtureList("resedit64.exe");
    const auto text = [&](uint16_t id, uint16_t lang) -> std::u16string {
        // A string lives in block StringBlockOf(id) at position id % 16 within it. String 17, for
        // example, is entry 1 of the second block.
        const ResourceEntry* e =
            list.find(ResourceName::Id(kRtStringId), ResourceName::Id(uint16_t(StringBlockOf(id))), lang);
        StringBlock b;
        if (!e || !DecodeStringTable(e->data, b)) return u"<none>";
        return b[id % 16];
    };
    ASSERT_TRUE(SetString(list, 1, u"One", std::nullopt)); // held by both languages
    EXPECT_EQ(text(1, 0x409), u"One");
    EXPECT_EQ(text(1, 0x407), u"One");
    ASSERT_TRUE(SetString(list, 17, u"Only English", std::nullopt)); // held by English alone
    EXPECT_EQ(text(17, 0x409), u"Only English");
    EXPECT_EQ(text(17, 0x407), u"<none>");
    ASSERT_TRUE(SetString(list, 2, u"Zwei", 0x407));
    EXPECT_EQ(text(2, 0x407), u"Zwei");
    EXPECT_EQ(text(2, 0x409), u"Second string");
    // String 500 falls in block 32 (500 / 16 + 1). Neither language holds that block, so each of
    // them gets a new one.
    ASSERT_TRUE(SetString(list, 500, u"New block", std::nullopt)); // held by none: every language
    EXPECT_EQ(text(500, 0x409), u"New block");
    EXPECT_EQ(text(500, 0x407), u"New block");
    // Emptying the only string of a block removes the block.
    ASSERT_TRUE(SetString(list, 100, u"", std::nullopt));
    // String 100 lies in block 7 (100 / 16 + 1), which is why ID 7 is looked up after emptying it.
    EXPECT_FALSE(list.find(ResourceName::Id(kRtStringId), ResourceName::Id(7), 0x409));
}

TEST(ResourceEdits, IconGroupTakesEveryImageAndUnusedMembersGo) {
    ResourceList list = FixtureList("resedit64.exe");
    Result<ImageBuffer> loaded = LoadFile(std::string(VORLITH_FIXTURES) + "/bin/replacement.ico");
    ASSERT_TRUE(loaded) << loaded.message();
    const ImageBuffer& ico = *loaded;
    std::vector<IcoImage> images;
    ASSERT_TRUE(ReadIcoFile(ByteView(ico.data(), ico.size()), images));
    ResourceName group;
    // With no group named, the edit picks the group itself and reports ID 1 through the last
    // argument.
    ASSERT_TRUE(SetIconGroup(list, ByteView(ico.data(), ico.size()), std::nullopt, &group));
    EXPECT_EQ(group, ResourceName::Id(1));
    IconGroup g;
    ASSERT_TRUE(DecodeIconGroup(list.find(ResourceName::Id(kRtGroupIconId), group, 0x409)->data, g));
    ASSERT_EQ(g.entries.size(), images.size());
    size_t icons = 0;
    for (const ResourceEntry& e : list.entries)
        icons += e.type == ResourceName::Id(kRtIconId);
    EXPECT_EQ(icons, images.size()); // the four old images went
    for (size_t i = 0; i < images.size(); ++i) {
        const ResourceEntry* icon =
            list.find(ResourceName::Id(kRtIconId), ResourceName::Id(g.entries[i].id), 0x409);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->data, images[i].data); // PNG stays PNG
        // Each group entry's bytesInRes must match the size of the image data actually stored
        // under its icon ID.
        EXPECT_EQ(g.entries[i].bytesInRes, images[i].data.size());
    }
    EXPECT_FALSE(SetIconGroup(list, ByteView(ico.data(), ico.size()), ResourceName::Id(9)));
    // Deleting the group deletes its images.
    ASSERT_TRUE(DeleteResource(list, ResourceName::Id(kRtGroupIconId), group, std::nullopt));
    for (const ResourceEntry& e : list.entries)
        EXPECT_FALSE(e.type == ResourceName::Id(kRtIconId));
}

TEST(ResourceEdits, ManifestAndExecutionLevel) {
    const auto manifest = [](const ResourceList& l, uint16_t id) {
        const ResourceEntry* e = l.find(ResourceName::Id(kRtManifestId), ResourceName::Id(id), 0x409);
        return e ? std::string(e->data.begin(), e->data.end()) : std::string();
    };
    ResourceList list = FixtureList("resedit64.exe");
    // Passing false works on the manifest with ID 1. The level attribute is rewritten, so the
    // fixture's asInvoker must vanish.
    ASSERT_TRUE(SetExecutionLevel(list, "requireAdministrator", false));
    EXPECT_NE(manifest(list, 1).find("level=\"requireAdministrator\""), std::string::npos);
    EXPECT_EQ(manifest(list, 1).find("asInvoker"), std::string::npos);
    // A library's manifest has ID 2; one without a trustInfo gets it.
    ResourceList dll;
    const std::string plain = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"></assembly>";
    ASSERT_TRUE(
        SetManifest(dll, ByteView(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), true));
    EXPECT_EQ(manifest(dll, 2), plain);
    ASSERT_TRUE(SetExecutionLevel(dll, "highestAvailable", true));
    EXPECT_NE(manifest(dll, 2).find("level=\"highestAvailable\""), std::string::npos);
    // "root" is none of asInvoker, highestAvailable or requireAdministrator, so it is refused.
    EXPECT_FALSE(SetExecutionLevel(dll, "root", true));
}

TEST(ResourceEdits, AddReplaceAndDelete) {
    ResourceList list = FixtureList("resedit64.exe");
    const ResourceName rcdata = ResourceName::Id(kRtRcDataId);
    EXPECT_FALSE(AddResource(list, rcdata, ResourceName::Id(5), 0x409, Text("again"))); // there already
    ASSERT_TRUE(AddResource(list, rcdata, ResourceName::Named(u"NEW"), 0x407, Text("neu")));
    // With no language given, the resource is found by type and name alone; the check reads the
    // 0x409 copy.
    ASSERT_TRUE(ReplaceResource(list, rcdata, ResourceName::Id(5), std::nullopt, Text("replaced")));
    EXPECT_EQ(list.find(rcdata, ResourceName::Id(5), 0x409)->data, Text("replaced"));
    EXPECT_FALSE(ReplaceResource(list, rcdata, ResourceName::Id(99), std::nullopt, Text("x")));
    // Deleting one language leaves the same type and name in other languages in place, as the next
    // two checks show.
    ASSERT_TRUE(DeleteResource(list, ResourceName::Id(kRtStringId), ResourceName::Id(1), 0x407));
    EXPECT_FALSE(list.find(ResourceName::Id(kRtStringId), ResourceName::Id(1), 0x407));
    EXPECT_TRUE(list.find(ResourceName::Id(kRtStringId), ResourceName::Id(1), 0x409));
    EXPECT_FALSE(DeleteResource(list, rcdata, ResourceName::Id(99), std::nullopt));
}

TEST(ResourceEdits, TypesNamesAndLanguagesAsTyped) {
    struct Case {
        const char* text;
        ResourceName type;
    };
    // Types parse as decimal or 0x-hex numbers, as known names with or without spaces, an RT_
    // prefix and any case, or otherwise as a named type in upper case.
    for (const Case& c : {Case{"10", ResourceName::Id(10)}, Case{"0x18", ResourceName::Id(24)},
                          Case{"Version Info", ResourceName::Id(16)}, Case{"RCDATA", ResourceName::Id(10)},
                          Case{"rt_manifest", ResourceName::Id(24)}, Case{"GROUP_ICON", ResourceName::Id(14)},
                          Case{"myType", ResourceName::Named(u"MYTYPE")}}) {
        ResourceName t;
        ASSERT_TRUE(ParseResourceType(c.text, t)) << c.text;
        EXPECT_EQ(t, c.type) << c.text;
    }
    ResourceName n;
    // 70000 does not fit a 16-bit resource ID, so it is refused instead of being cut.
    EXPECT_FALSE(ParseResourceType("70000", n));
    EXPECT_FALSE(ParseResourceName("", n));
    ASSERT_TRUE(ParseResourceName("logo", n));
    EXPECT_EQ(n, ResourceName::Named(u"LOGO"));
    uint16_t lang = 0;
    // Language IDs are hex with or without 0x. "10409" would be 0x10409, wider than 16 bits, and
    // "en" is not hex.
    ASSERT_TRUE(ParseLanguageId("0409", lang));
    EXPECT_EQ(lang, 0x409);
    ASSERT_TRUE(ParseLanguageId("0x407", lang));
    EXPECT_EQ(lang, 0x407);
    EXPECT_FALSE(ParseLanguageId("10409", lang));
    EXPECT_FALSE(ParseLanguageId("en", lang));
    // A near miss of a standard version key returns the standard spelling. An exact match, or an
    // unrelated key, gives nullptr.
    EXPECT_STREQ(NearStandardVersionKey("productname"), "ProductName");
    EXPECT_EQ(NearStandardVersionKey("ProductName"), nullptr);
    EXPECT_EQ(NearStandardVersionKey("MyKey"), nullptr);
}

// --- decompiling ------------------------------------------------------------------------

TEST(ResourceScriptTest, DataFilesHaveSafeNamesWhateverTheResourceIsCalled) {
    ResourceList list;
    // Names with path separators, dot and dot-dot, and characters outside ASCII are all given, so
    // every kind of unusable file name is covered.
    list.entries = {
        {ResourceName::Named(u"../../EVIL"), ResourceName::Named(u"..\\X/Y"), 0x409, 0, Text("a")},
        {ResourceName::Named(u"T"), ResourceName::Named(u"\u00e9\u4e2d"), 0x409, 0, Text("b")},
        {ResourceName::Id(10), ResourceName::Named(u"."), 0x409, 0, Text("c")},
        {ResourceName::Id(10), ResourceName::Named(u".."), 0x409, 0, Text("d")}};
    const ResourceScript script = DecompileResources(list);
    ASSERT_FALSE(script.files.empty());
    std::set<std::string> names;
    for (const ScriptFile& f : script.files) {
        EXPECT_EQ(f.name.find('/'), std::string::npos) << f.name;
        EXPECT_EQ(f.name.find('\\'), std::string::npos) << f.name;
        EXPECT_NE(f.name[0], '.') << f.name;
        // The set catches two resources whose cleaned names would collide in the same file name.
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        for (char c : f.name) {
            EXPECT_TRUE(std::isalnum(uint8_t(c)) || c == '_' || c == '-' || c == '.' || c == '~') << f.name;
        }
    }
    // Names the compiler cannot give back exactly are said.
    EXPECT_FALSE(script.notes.empty());
}
