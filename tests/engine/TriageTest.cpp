// The analyst's first look: the file map and entropy, the strings and where
// they lie, the anomaly checks and the Rich header's products. Strings are
// proved against GNU strings, entropy against a count made here.
#include "engine/Anomalies.h"
#include "engine/FileMap.h"
#include "engine/Journal.h"
#include "engine/PeFormat.h"
#include "engine/RichProducts.h"
#include "engine/Strings.h"
#include "support/DotNetImageBuilder.h"
#include "support/OtherDirectoryImages.h"
#include "support/SignatureImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

using namespace vorlith;
using namespace vorlith::test;
namespace signed_images = vorlith::test::signed_images;

namespace {

bool Attach(PeFile& pe, const std::vector<uint8_t>& bytes) {
    return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
}

// Reference entropy in bits per byte: count each byte value over [at, at + length) clipped to the
// vector, then sum −p·log2 p. For example, "aabb" gives p = 0.5 twice, which is 1 bit.
double ReferenceEntropy(const std::vector<uint8_t>& b, uint64_t at, uint64_t length) {
    const uint64_t end = std::min<uint64_t>(b.size(), at + length);
    // An empty range, or one starting at or past the end, gives 0. This covers the cases
    // {image.size(), 10} and {3*chunk + 5, 0}.
    if (at >= end) return 0;
    uint64_t counts[256] = {};
    for (uint64_t i = at; i < end; ++i)
        ++counts[b[i]];
    double h = 0;
    for (uint64_t c : counts)
        if (c) {
            const double p = double(c) / double(end - at);
            h -= p * std::log2(p);
        }
    return h;
}

// A clean image: code, data, an entry point in the code, a timestamp, no
// overlay. Each anomaly case changes one thing.
ImageBuilder CleanImage() {
    ImageBuilder b;
    // .text sits at VA 0x1000 and file offset 0x400 and is filled with 0xC3. .data sits at VA
    // 0x2000 and file offset 0x600. SizeOfImage 0x3000 ends right after .data.
    b.addSection(".text", 0x1000, 0x180, 0x400, 0x200, 0x60000020, std::vector<uint8_t>(0x180, 0xC3));
    b.addSection(".data", 0x2000, 0x100, 0x600, 0x200, 0xC0000040);
    b.optional("SizeOfImage", 0x3000);
    b.fileHeader("TimeDateStamp", 0x5F000000);
    return b;
}

// Passed to FindAnomalies as the current time, so the timestamp checks do not depend on the clock.
constexpr int64_t kNow = 0x65000000; // late 2023

// Returns the set of check keys that fired, so a case can ask for its own key while others also
// fire. gtest's ASSERT macros need a void function, so EXPECT_TRUE is used here.
std::set<std::string> AnomalyKeys(const std::vector<uint8_t>& bytes) {
    PeFile pe;
    EXPECT_TRUE(Attach(pe, bytes));
    std::set<std::string> keys;
    for (const Anomaly& a : FindAnomalies(pe, kNow))
        keys.insert(GetAnomalyCheck(a.check).key);
    return keys;
}

} // namespace

// --- file map -------------------------------------------------------------------------------

TEST(FileMap, NamesTheBandAndTheDirectoriesInIt) {
    // A 0x18-byte certificate table is followed by 0x30 appended bytes. Expected in file order:
    // headers 0..0x400, .text 0x400..0x600, the certificate 0x600..0x618 and the overlay
    // 0x618..0x648.
    std::vector<uint8_t> image = signed_images::WithTable(std::vector<uint8_t>(0x18, 0));
    image.insert(image.end(), 0x30, 0xAA); // an overlay behind the certificate table
    PeFile pe;
    ASSERT_TRUE(Attach(pe, image));
    const std::vector<MapRegion> map = MapFileLayout(pe);
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[0].name, "Headers");
    EXPECT_EQ(map[0].at, 0u);
    EXPECT_EQ(map[0].length, 0x400u);
    EXPECT_EQ(map[1].name, ".text");
    EXPECT_EQ(map[1].kind, MapRegionKind::Section);
    EXPECT_EQ(map[1].at, 0x400u);
    EXPECT_EQ(map[1].length, 0x200u);
    EXPECT_EQ(map[2].kind, MapRegionKind::Certificate);
    EXPECT_EQ(map[2].at, 0x600u);
    EXPECT_EQ(map[2].length, 0x18u);
    EXPECT_EQ(map[3].kind, MapRegionKind::Overlay);
    EXPECT_EQ(map[3].at, 0x618u);
    EXPECT_EQ(map[3].length, 0x30u);
}

TEST(FileMap, SectionsKeepTheirMemoryOnlyPartAndDirectoriesTheirSlot) {
    ImageBuilder b = CleanImage();
    // .bss has no raw bytes, so its file length is 0 and all 0x4000 bytes of its virtual size
    // count as memory-only.
    b.addSection(".bss", 0x3000, 0x4000, 0, 0, 0xC0000080);
    // Raised to cover .bss, which ends at 0x3000 + 0x4000.
    b.optional("SizeOfImage", 0x7000);
    // RVA 0x2010 lies in .data (VA 0x2000, raw 0x600), so the directory's file offset is 0x600 +
    // 0x10 = 0x610.
    b.setDirectory(kDirImport, 0x2010, 0x28);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    const std::vector<MapRegion> map = MapFileLayout(pe);
    auto find = [&](const std::string& name) {
        for (const MapRegion& r : map)
            if (r.name == name) return r;
        ADD_FAILURE() << name;
        return MapRegion();
    };
    EXPECT_EQ(find(".bss").length, 0u);
    EXPECT_EQ(find(".bss").memoryOnly, 0x4000u);
    EXPECT_EQ(find(".text").memoryOnly, 0u); // VirtualSize below the raw size
    const MapRegion imports = find("Import Directory");
    EXPECT_EQ(imports.kind, MapRegionKind::Directory);
    EXPECT_EQ(imports.index, kDirImport);
    EXPECT_EQ(imports.at, 0x610u);
    EXPECT_EQ(imports.length, 0x28u);
}

TEST(FileMap, SectionCountBoundedByTheFile) {
    ImageBuilder b = CleanImage();
    // Claims 65535 headers while the file holds two, so the map must stay bounded by the file's
    // bytes.
    b.fileHeader("NumberOfSections", 0xFFFF);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    EXPECT_LT(MapFileLayout(pe).size(), 200u);
}

// --- entropy --------------------------------------------------------------------------------

TEST(Entropy, AgreesWithACountOverAnyRange) {
    // Runs of one byte, text-like bytes and random bytes, across several chunks.
    std::vector<uint8_t> image = CleanImage().build();
    std::mt19937 random(3);
    // Five whole chunks plus 1234 bytes, so the last chunk is partial.
    image.resize(5 * EntropyIndex::kChunk + 1234);
    // From 0x800 on, bytes below 0x30000 change value only every 4096 bytes, giving long runs. Up
    // to 0x50000 they are random lowercase letters, and the rest are random bytes.
    for (size_t i = 0x800; i < image.size(); ++i)
        image[i] = i < 0x30000   ? uint8_t(i / 4096)
                   : i < 0x50000 ? uint8_t('a' + random() % 26)
                                 : uint8_t(random());
    PeFile pe;
    ASSERT_TRUE(Attach(pe, image));
    const auto index = GetEntropyIndex(pe);
    ASSERT_TRUE(index);
    const uint64_t chunk = EntropyIndex::kChunk;
    // Ranges start and end on, inside and one byte off chunk boundaries. Some run past the image's
    // end, some start at the end, and one is empty.
    const std::pair<uint64_t, uint64_t> ranges[] = {
        {0, image.size()},  {0, 1},
        {0x400, 0x200},     {chunk - 3, 7},
        {chunk, chunk},     {chunk - 1, 2 * chunk + 2},
        {1, 5 * chunk},     {image.size() - 10, 100},
        {image.size(), 10}, {3 * chunk + 5, 0},
    };
    for (const auto& [at, length] : ranges)
        EXPECT_NEAR(index->entropy(pe, at, length), ReferenceEntropy(image, at, length), 1e-9)
            << "at " << at << " length " << length;
    for (int k = 0; k < 200; ++k) {
        // 200 random ranges up to three chunks long. ASSERT stops at the first mismatch.
        const uint64_t at = random() % image.size(), length = random() % (3 * chunk);
        ASSERT_NEAR(index->entropy(pe, at, length), ReferenceEntropy(image, at, length), 1e-9);
    }
}

TEST(Entropy, IsKeptUntilTheImageChanges) {
    PeFile pe;
    ASSERT_TRUE(Attach(pe, CleanImage().build()));
    // FindEntropyIndex only returns an index already kept. GetEntropyIndex builds one when none is
    // kept and keeps it.
    EXPECT_FALSE(FindEntropyIndex(pe));
    const auto first = GetEntropyIndex(pe);
    EXPECT_EQ(FindEntropyIndex(pe), first);
    {
        EditStep step(pe, "Edit");
        ASSERT_TRUE(pe.FillBuffer(0x400, 0x90, 0x10));
    }
    // A fill inside an edit step must drop the kept index; the rebuilt one is a different object.
    EXPECT_FALSE(FindEntropyIndex(pe));
    const auto second = GetEntropyIndex(pe);
    EXPECT_NE(second, first);
    // Typing that joins the last step changes the bytes, not the journal's state.
    {
        EditStep step(pe, "Typing", 7);
        step.setNextMergeKey(7);
        pe.FillBuffer(0x410, 0x91, 1);
    }
    GetEntropyIndex(pe);
    const uint64_t state = pe.GetJournal().State();
    {
        EditStep step(pe, "Typing", 7);
        step.setNextMergeKey(7);
        pe.FillBuffer(0x411, 0x92, 1);
    }
    // The merged typing step leaves State() unchanged, yet the bytes changed, so the kept index
    // must still be gone.
    EXPECT_EQ(pe.GetJournal().State(), state);
    EXPECT_FALSE(FindEntropyIndex(pe));
    ASSERT_TRUE(pe.Undo());
    // Undo also drops the index.
    EXPECT_FALSE(FindEntropyIndex(pe));
    // Another image never takes this one's index, even at the same size.
    PeFile other;
    // Both images have identical bytes and size, so the kept index must belong to pe alone.
    ASSERT_TRUE(Attach(other, CleanImage().build()));
    GetEntropyIndex(pe);
    EXPECT_FALSE(FindEntropyIndex(other));
}

TEST(Entropy, StopsWhenAsked) {
    std::vector<uint8_t> image = CleanImage().build();
    // 40 << 20 = 41,943,040 bytes, enough for Build to report progress more than once.
    image.resize(40 << 20);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, image));
    int calls = 0;
    // The callback returns false on its second call. Build must then fail after exactly two calls,
    // with done never above total.
    EXPECT_FALSE(EntropyIndex::Build(pe, [&](uint64_t done, uint64_t total) {
        EXPECT_LE(done, total);
        return ++calls < 2;
    }));
    EXPECT_EQ(calls, 2);
}

TEST(Entropy, BlocksAreAFileCutIn256ButNoShorterThan4KiB) {
    const std::pair<uint64_t, uint64_t> cases[] = {
        {1000, 4096}, {4096 * 256, 4096}, {4096 * 256 + 1, 4097}, {1ull << 30, 4ull << 20}, {0, 4096},
    };
    // The file size split into 256 blocks, rounded up, but at least 4096 bytes. 4096*256 + 1 bytes
    // give 4097, 1 GiB gives 4 MiB, and sizes up to 1 MiB, including 0, give 4096.
    for (const auto& [size, block] : cases)
        EXPECT_EQ(EntropyBlockSize(size), block) << size;
    std::vector<uint8_t> image = CleanImage().build();
    image.resize(10000);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, image));
    const EntropyProfile profile = MakeEntropyProfile(pe, *GetEntropyIndex(pe));
    // 10000 bytes in 4096-byte blocks make three blocks. The last block covers 8192..9999, and the
    // reference clips the 4096-byte request to those 1808 bytes.
    ASSERT_EQ(profile.values.size(), 3u);
    EXPECT_NEAR(profile.values[2], ReferenceEntropy(image, 8192, 4096), 1e-12);
}

// --- strings --------------------------------------------------------------------------------

namespace {

using Listing = std::map<uint64_t, std::string>;

// GNU strings' findings, offset to text; nullopt when it cannot run.
std::optional<Listing> GnuStrings(const std::string& path, const char* encoding) {
    const std::string command =
        std::string("strings -a -n 4 -t d ") + encoding + " '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    Listing out;
    std::string line;
    // Each output line is a space-padded decimal offset, one space, then the text. The text is
    // kept whole, including its own tabs and spaces.
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c != '\n') {
            line.push_back(char(c));
            continue;
        }
        size_t p = line.find_first_not_of(' ');
        const size_t digits = line.find(' ', p);
        out[std::stoull(line.substr(p, digits - p))] = line.substr(digits + 1);
        line.clear();
    }
    // A nonzero exit status gives nullopt, which the caller turns into a skip.
    return pclose(pipe) == 0 ? std::optional<Listing>(out) : std::nullopt;
}

// Only one encoding is scanned at a time and .NET heap decoding is off, so the output compares one
// to one with the tool's. Results are keyed by file offset.
Listing Ours(const PeFile& pe, bool utf16) {
    StringScanOptions options;
    options.ascii = !utf16;
    options.utf16 = utf16;
    options.dotnet = false;
    Listing out;
    for (const FoundString& s : ScanStrings(pe, options))
        out[s.at] = StringText(pe, s);
    return out;
}

// For each encoding the counts must match, and every finding of the tool must appear at the same
// offset with the same text. A missing finding is reported and the loop goes on.
void ExpectSameAsGnu(const std::string& path) {
    PeFile pe;
    ASSERT_TRUE(pe.Attach(*LoadFile(path))) << path;
    for (bool utf16 : {false, true}) {
        const auto gnu = GnuStrings(path, utf16 ? "-e l" : "");
        if (!gnu) GTEST_SKIP() << "GNU strings (binutils) is not installed";
        const Listing ours = Ours(pe, utf16);
        EXPECT_EQ(ours.size(), gnu->size()) << path << (utf16 ? " UTF-16LE" : " ASCII");
        for (const auto& [at, text] : *gnu) {
            auto it = ours.find(at);
            if (it == ours.end()) {
                ADD_FAILURE() << path << ": GNU strings finds \"" << text << "\" at " << at;
                continue;
            }
            EXPECT_EQ(it->second, text) << path << " at " << at;
        }
    }
}

} // namespace

TEST(Strings, AgreeWithGnuStringsOnTheFixtures) {
    // Only .exe and .dll files are compared.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VORLITH_FIXTURES) + "/bin"))
        if (const auto kind = entry.path().extension(); kind == ".exe" || kind == ".dll")
            ExpectSameAsGnu(entry.path().string());
}

TEST(Strings, AgreeWithGnuStringsOnOddAlignmentsAndEdges) {
    // UTF-16 at even and odd offsets, back to back, a string that ends one
    // byte into the next, tabs, a run of exactly the minimum, and the last
    // bytes of the file an unfinished character.
    std::vector<uint8_t> data;
    auto wide = [&](const std::string& s) {
        for (char c : s)
            data.push_back(uint8_t(c)), data.push_back(0);
    };
    wide("even");
    // The 0xFF ends "even" and puts "odd one" at an odd offset, 9 bytes into the data.
    data.push_back(0xFF);
    wide("odd one");
    // The 'x' at offset 23 puts "joined\tby" back at an even offset, 24.
    data.push_back('x');
    wide("joined\tby");
    // Four wide characters, exactly the minimum, between the non-printing bytes 0x01 and 0x7F.
    data.insert(data.end(), {0x01, 'A', 0, 'B', 0, 'C', 0, 'D', 0, 0x7F});
    wide("abc");
    data.push_back(0xC3);
    // The ASCII runs hold a tab inside "tab\there", "abcd" at exactly four, "abc" one short, and
    // "last". The 't' of the wide "tail" that follows continues that last run.
    const char ascii[] = "tab\there\x01"
                         "abcd\x80"
                         "abc\x02"
                         "last";
    data.insert(data.end(), ascii, ascii + sizeof ascii - 1);
    wide("tail");
    data.push_back('Z');
    ImageBuilder b;
    b.addSection(".rdata", 0x1000, 0x200, 0x400, 0x200, 0x40000040, data);
    std::vector<uint8_t> image = b.build();
    image.resize(0x400 + data.size()); // ends inside the section's raw data
    // Written to a temporary file because the external tool reads from disk.
    const std::string path = testing::TempDir() + "strings-edges.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    ExpectSameAsGnu(path);
    std::filesystem::remove(path);
}

TEST(Strings, MinimumLengthCountsCharacters) {
    ImageBuilder b = CleanImage();
    // "abcdef" (6 characters) at 0x600, a NUL, then "ab" at 0x607. With minimum 2 both are found,
    // with 6 only the first, with 7 neither.
    b.writeString(0x600, std::string("abcdef\0ab", 9));
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    for (uint32_t min : {2u, 6u, 7u}) {
        StringScanOptions o;
        o.minLength = min;
        o.utf16 = false;
        bool six = false, two = false;
        for (const FoundString& s : ScanStrings(pe, o)) {
            six |= s.at == 0x600;
            two |= s.at == 0x607;
        }
        EXPECT_EQ(six, min <= 6) << min;
        EXPECT_EQ(two, min <= 2) << min;
    }
}

// TagString returns a bit set, so one text can carry several tags; 0 means none.
TEST(Strings, Tags) {
    const struct {
        const char* text;
        uint8_t tags;
    } cases[] = {
        {"http://example.com/x", kTagUrl},
        {"see https://a.b", kTagUrl},
        {"www.example.org", kTagUrl},
        {"a://b", kTagPath}, // a one-letter scheme is a drive
        {"10.0.0.1", kTagIpAddress},
        {"host 192.168.1.254:80", kTagIpAddress},
        {"1.2.3.256", 0},
        {"1.2.3.4.5", 0},
        {"C:\\Windows\\system32\\kernel32.dll", kTagPath},
        {"\\\\server\\share", kTagPath},
        {"%SystemRoot%\\notepad.exe", kTagPath},
        {"lib\\msvcrt.lib", kTagPath},
        {"HKEY_LOCAL_MACHINE\\Software\\Run", kTagRegistryKey},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Run", kTagRegistryKey},
        {"HKLM\\System", kTagRegistryKey},
        {"mail me: someone@example.com", kTagEmail},
        {"@example.com", 0},
        {"a@b", 0},
        {"{6B29FC40-CA47-1067-B31D-00DD010662DA}", kTagGuid},
        {"6b29fc40-ca47-1067-b31d-00dd010662da", kTagGuid},
        {"6B29FC40-CA47-1067-B31D-00DD010662D", 0},
        {"http://10.1.2.3/x", kTagUrl | kTagIpAddress},
        {"GetProcAddress", 0},
        {"!This program cannot be run in DOS mode.", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagString(c.text), c.tags) << c.text;
}

TEST(Strings, DotNetHeapsGiveTheirEntriesInsteadOfRawRuns) {
    DotNetImagePlan plan;
    // The #Strings heap entries are separated by NULs. "ab" does not appear in the expected list.
    plan.strings = std::string("\0<Module>\0Main\0ab\0", 18);
    // "#US": the empty entry, then "héllo wörld" (11 units + the final byte),
    // then "hi" (too short).
    std::vector<uint8_t> us = {0};
    const char16_t text[] = u"h\u00e9llo w\u00f6rld";
    // The length byte 2*11 + 1 = 23 covers the 22 bytes of the 11 units plus the final byte pushed
    // after them.
    us.push_back(uint8_t(2 * 11 + 1));
    for (int i = 0; i < 11; ++i)
        us.push_back(uint8_t(text[i])), us.push_back(uint8_t(text[i] >> 8));
    us.push_back(1);
    // Length 5: two units of "hi" plus the final byte.
    us.insert(us.end(), {5, 'h', 0, 'i', 0, 0});
    // Pads the stream to a multiple of four bytes.
    while (us.size() % 4)
        us.push_back(0);
    plan.extraStreams.push_back({"#US", us});
    const DotNetImage image = BuildDotNetImage(plan);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, image.bytes));
    std::vector<std::pair<StringEncoding, std::string>> heap;
    bool rawInHeap = false;
    const StructureLocator where(pe);
    for (const FoundString& s : ScanStrings(pe, StringScanOptions())) {
        // StructureLocator names the structure holding a file offset. Any non-heap finding inside
        // a heap means raw runs leaked through.
        const std::string& structure = where.at(s.at);
        if (s.encoding == StringEncoding::UserString || s.encoding == StringEncoding::MetadataName)
            heap.emplace_back(s.encoding, StringText(pe, s) + " in " + structure);
        else if (structure == ".NET #Strings" || structure == ".NET #US")
            rawInHeap = true;
    }
    // StringText returns UTF-8, so each of the two accented letters comes back as a two-byte
    // sequence.
    const std::vector<std::pair<StringEncoding, std::string>> expected = {
        {StringEncoding::MetadataName, "<Module> in .NET #Strings"},
        {StringEncoding::MetadataName, "Main in .NET #Strings"},
        {StringEncoding::UserString, "h\xC3\xA9llo w\xC3\xB6rld in .NET #US"},
    };
    EXPECT_EQ(heap, expected);
    EXPECT_FALSE(rawInHeap);
}

TEST(Strings, LocatedInResourcesSectionsAndTheOverlay) {
    PeFile pe;
    ASSERT_TRUE(pe.Attach(*LoadFile(std::string(VORLITH_FIXTURES) + "/bin/resources32.exe")));
    const StructureLocator where(pe);
    std::set<std::string> seen;
    for (const FoundString& s : ScanStrings(pe, StringScanOptions())) {
        const std::string text = StringText(pe, s);
        if (text == "FileVersion" || text == "e&Open" || text == "!This program cannot be run in DOS mode.")
            seen.insert(text + " in " + where.at(s.at));
    }
    EXPECT_TRUE(seen.count("FileVersion in Resource Version Info/1")) << ::testing::PrintToString(seen);
    EXPECT_TRUE(seen.count("!This program cannot be run in DOS mode. in Headers"));
    EXPECT_TRUE(seen.count("e&Open in Resource Menus/1"));
    std::vector<uint8_t> bytes = CleanImage().build();
    // Seven bytes after the last section form an overlay. size − 3 lands inside it, and 0x500 lies
    // in .text's raw bytes 0x400..0x600.
    bytes.insert(bytes.end(), {'t', 'r', 'a', 'i', 'l', 'e', 'r'});
    PeFile overlay;
    ASSERT_TRUE(Attach(overlay, bytes));
    EXPECT_EQ(StructureLocator(overlay).at(bytes.size() - 3), "Overlay");
    EXPECT_EQ(StructureLocator(overlay).at(0x500), ".text");
}

// --- anomalies ------------------------------------------------------------------------------

TEST(Anomalies, CleanImageHasNone) {
    // The baseline: no check fires on the unchanged image, so each case below owes its finding to
    // its one change.
    const std::set<std::string> keys = AnomalyKeys(CleanImage().build());
    EXPECT_TRUE(keys.empty()) << ::testing::PrintToString(keys);
}

// Every case must fire its own key. The final loop then requires a case for every check
// AnomalyChecks lists, so an added check without an image fails here.
TEST(Anomalies, EachCheckHasAnImageThatTriggersIt) {
    using Patch = std::function<std::vector<uint8_t>()>;
    // Wraps one edit of the builder into a factory; the image is built when the loop calls make().
    auto with = [](std::function<void(ImageBuilder&)> f) {
        return [f] {
            ImageBuilder b = CleanImage();
            f(b);
            return b.build();
        };
    };
    const std::pair<const char*, Patch> cases[] = {
        {"entry-point-outside-sections",
         with([](ImageBuilder& b) { b.optional("AddressOfEntryPoint", 0x200); })},
        {"entry-point-writable", with([](ImageBuilder& b) { b.optional("AddressOfEntryPoint", 0x2000); })},
        {"entry-point-not-executable",
         with([](ImageBuilder& b) { b.optional("AddressOfEntryPoint", 0x2010); })},
        {"writable-executable-section", with([](ImageBuilder& b) {
             b.addSection(".wx", 0x3000, 0x100, 0x800, 0x200, 0xE0000020);
             b.optional("SizeOfImage", 0x4000);
         })},
        {"sections-overlap-in-file", with([](ImageBuilder& b) {
             // .dup reuses .text's raw offset 0x400.
             b.addSection(".dup", 0x3000, 0x100, 0x400, 0x200, 0x40000040);
             b.optional("SizeOfImage", 0x4000);
         })},
        {"sections-overlap-in-memory",
         with([](ImageBuilder& b) { b.addSection(".dup", 0x2080, 0x100, 0x800, 0x200, 0x40000040); })},
        {"raw-pointer-unaligned", with([](ImageBuilder& b) {
             b.addSection(".odd", 0x3000, 0x100, 0x810, 0x200, 0x40000040);
             b.optional("SizeOfImage", 0x4000);
         })},
        {"raw-size-unaligned", with([](ImageBuilder& b) {
             b.addSection(".odd", 0x3000, 0x100, 0x800, 0x100, 0x40000040);
             b.optional("SizeOfImage", 0x4000);
         })},
        {"virtual-address-unaligned", with([](ImageBuilder& b) {
             b.addSection(".odd", 0x3100, 0x100, 0x800, 0x200, 0x40000040);
             b.optional("SizeOfImage", 0x4000);
         })},
        {"virtual-size-below-raw-size", with([](ImageBuilder& b) {
             b.addSection(".big", 0x3000, 0x10, 0x800, 0x800, 0x40000040);
             b.optional("SizeOfImage", 0x4000);
         })},
        {"size-of-image-mismatch", with([](ImageBuilder& b) { b.optional("SizeOfImage", 0x8000); })},
        {"size-of-headers-mismatch", with([](ImageBuilder& b) { b.optional("SizeOfHeaders", 0x100); })},
        {"directory-in-headers", with([](ImageBuilder& b) { b.setDirectory(kDirExport, 0x200, 0x28); })},
        {"directory-outside-image", with([](ImageBuilder& b) { b.setDirectory(kDirDebug, 0x2F00, 0x200); })},
        {"directory-at-file-offset", with([](ImageBuilder& b) {
             // 0x610 is .data's file offset for RVA 0x2010, stored where an RVA belongs.
             b.setDirectory(kDirImport, 0x610, 0x28);
             b.optional("SizeOfImage", 0x3000);
         })},
        {"checksum-wrong", with([](ImageBuilder& b) { b.optional("CheckSum", 0x1234); })},
        {"rich-checksum-invalid",
         [] {
             ImageBuilder b = CleanImage();
             // Moves the NT headers to 0x100 to leave room for the Rich header before them.
             b.setLfanew(0x100);
             std::vector<uint8_t> image = b.build();
             AddRichHeader(image, {{0x01040000 | 30133, 3}}, 0x80, 1);
             return image;
         }},
        {"timestamp-zero", with([](ImageBuilder& b) { b.fileHeader("TimeDateStamp", 0); })},
        {"timestamp-future",
         with([](ImageBuilder& b) { b.fileHeader("TimeDateStamp", uint32_t(kNow + 10 * 86400)); })},
        {"tls-callbacks",
         [] {
             ImageBuilder b = CleanImage();
             b.setDirectory(kDirTls, 0x2000, 24);
             // The callback pointer is a VA, 0x400000 + 0x2020. The slot it points to holds
             // 0x401000.
             b.writeU32AtRva(0x2000 + 12, 0x400000 + 0x2020); // AddressOfCallBacks
             b.writeU32AtRva(0x2020, 0x401000);
             return b.build();
         }},
        {"certificate-not-at-end",
         [] {
             std::vector<uint8_t> image = signed_images::WithTable(std::vector<uint8_t>(0x18, 0));
             // 0x20 bytes after the certificate table leave it short of the file's end.
             image.resize(image.size() + 0x20, 0xEE);
             return image;
         }},
        {"overlay",
         [] {
             std::vector<uint8_t> image = CleanImage().build();
             image.resize(image.size() + 0x20, 0xEE);
             return image;
         }},
        {"section-name-not-printable", with([](ImageBuilder& b) {
             b.addSection(std::string(".t\x01x", 4), 0x3000, 0x100, 0x800, 0x200, 0x40000040);
             b.optional("SizeOfImage", 0x4000);
         })},
        {"imports-by-ordinal-only",
         [] {
             BuiltImports built = BuildImports({{"ws2_32.dll", {{"", 0, 23}, {"", 0, 3}}, true},
                                                {"kernel32.dll", {{"ExitProcess", 0, 0}, {"", 0, 5}}, true}});
             return built.image;
         }},
        {"dotnet-native-entry-point",
         [] {
             DotNetImage image = BuildDotNetImage(DotNetImagePlan());
             // Writes the CLI header's Flags field at offset 16, including the 0x10 bit.
             WriteU32At(image.bytes, image.cliHeader + 16, 0x11);
             return image.bytes;
         }},
    };
    std::set<std::string> covered;
    for (const auto& [key, make] : cases) {
        covered.insert(key);
        const std::set<std::string> keys = AnomalyKeys(make());
        EXPECT_TRUE(keys.count(key)) << key << " not found; found " << ::testing::PrintToString(keys);
    }
    for (const AnomalyCheckInfo& c : AnomalyChecks())
        EXPECT_TRUE(covered.count(c.key)) << "no image triggers " << c.key;
}

TEST(Anomalies, FindingsNameStructureAndOffset) {
    ImageBuilder b = CleanImage();
    b.optional("AddressOfEntryPoint", 0x2010);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    // Entry point 0x2010 in .data fires both entry-point checks. The offset is 0x600 + (0x2010 −
    // 0x2000) = 0x610.
    const std::vector<Anomaly> found = FindAnomalies(pe, kNow);
    // .data is writable and not executable: two findings, in check order.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].check, AnomalyCheck::EntryPointInWritableSection);
    EXPECT_EQ(found[1].check, AnomalyCheck::EntryPointNotExecutable);
    EXPECT_EQ(found[1].structure, "Section .data");
    EXPECT_EQ(found[1].offset, 0x610u);
    EXPECT_NE(found[1].detail.find("0x2010"), std::string::npos);
}

TEST(Anomalies, ManyOverlappingSectionsStayCheap) {
    // Every header points at the same data: one finding per section, not per pair.
    ImageBuilder b;
    // 2000 headers with distinct VAs all point at raw 0x20000.
    for (int k = 0; k < 2000; ++k)
        b.addSection(".s", 0x100000 + 0x1000 * uint32_t(k), 0x1000, 0x20000, 0x200, 0x40000040);
    // Large enough for the 2000 × 40 = 80000-byte table.
    b.optional("SizeOfHeaders", 0x20000);
    b.optional("SizeOfImage", 0x100000 + 0x1000 * 2000);
    PeFile pe;
    ASSERT_TRUE(Attach(pe, b.build()));
    size_t overlaps = 0;
    for (const Anomaly& a : FindAnomalies(pe, kNow))
        overlaps += a.check == AnomalyCheck::SectionsOverlapInFile;
    // One finding per section after the first, 1999, rather than one for each of the 1999000
    // pairs.
    EXPECT_EQ(overlaps, 1999u);
}

// --- the Rich header's products -------------------------------------------------------------

TEST(RichProducts, NamesToolAndRelease) {
    const struct {
        uint16_t id, build;
        const char* name;
        const char* tool;
        const char* release;
    } cases[] = {
        {0x0105, 24215, "Utc1900_CPP", "C++ compiler", "Visual Studio 2015"},
        {0x0104, 26715, "Utc1900_C", "C compiler", "Visual Studio 2017"},
        {0x0109, 29913, "Utc1900_LTCG_CPP", "C++ compiler, LTCG", "Visual Studio 2019"},
        {0x0102, 33134, "Linker1400", "linker", "Visual Studio 2022"},
        {0x0103, 30133, "Masm1400", "assembler", "Visual Studio 2019"},
        {0x00ff, 27412, "Cvtres1400", "resource converter", "Visual Studio 2017"},
        {0x0101, 30795, "Implib1400", "import library", "Visual Studio 2022"},
        {0x0093, 30729, "Implib900", "import library", "Visual Studio 2008"},
        {0x0083, 30729, "Utc1500_C", "C compiler", "Visual Studio 2008"},
        {0x008e, 30729, "Utc1500_POGO_O_C", "C compiler, PGO optimized", "Visual Studio 2008"},
        {0x006d, 50727, "Utc1400_C", "C compiler", "Visual Studio 2005"},
        {0x00de, 21005, "Linker1200", "linker", "Visual Studio 2013"},
        {0x005a, 3077, "Linker710", "linker", "Visual Studio .NET 2003"},
        {0x0024, 9782, "Utc12_1_CPP", "C++ compiler", "Visual Studio 6.0"},
        {0x0001, 0, "Import0", "imported functions", ""},
        {0x0000, 0, "Unknown", "objects without a product id", ""},
        {0x010f, 1, "unknown", "unknown", ""},
        {0xFFFF, 1, "unknown", "unknown", ""},
    };
    // Unknown ids such as 0x010F and 0xFFFF must give "unknown" with an empty release.
    for (const auto& c : cases) {
        const RichProductInfo p = DescribeRichProduct(c.id, c.build);
        EXPECT_EQ(p.name, c.name) << c.id;
        EXPECT_EQ(p.tool, c.tool) << c.id;
        EXPECT_EQ(p.release, c.release) << c.id;
    }
}

TEST(RichProducts, BuiltWithSummarisesLinkerRichAndRuntime) {
    ImageBuilder b = CleanImage();
    b.setLfanew(0x100);
    b.optional("MajorLinkerVersion", 14);
    b.optional("MinorLinkerVersion", 29);
    std::vector<uint8_t> image = b.build();
    // Each entry packs the product id in the high 16 bits and the build in the low 16, e.g.
    // 0x01050000 | 30133.
    AddRichHeader(image, {{0x01050000 | 30133, 20},
                          {0x01090000 | 30133, 4},
                          {0x01020000 | 30133, 1},
                          {0x00010000, 50},
                          {0x00ff0000 | 27412, 1}});
    PeFile pe;
    ASSERT_TRUE(Attach(pe, image));
    // The linker version from the optional header comes first, then tools grouped by release. The
    // imported-functions entry is not listed.
    EXPECT_EQ(
        BuiltWithSummary(pe),
        "linker 14.29; Visual Studio 2019: C++ compiler, linker; Visual Studio 2017: resource converter");
    PeFile net;
    ASSERT_TRUE(Attach(net, BuildDotNetImage(DotNetImagePlan()).bytes));
    // A .NET image's summary also names its runtime version.
    EXPECT_NE(BuiltWithSummary(net).find("; .NET v4.0.30319"), std::string::npos) << BuiltWithSummary(net);
}
