// The image buffer: signature check, guarded access, string readers, loading.
#include "engine/PeFile.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "support/HostileImages.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vorlith;
using vorlith::test::ImageBuilder;
using vorlith::test::WriteU16At;
using vorlith::test::WriteU32At;

namespace {

bool AttachBytes(PeFile& pe, const std::vector<uint8_t>& bytes) {
    return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
}

// A DOS header whose e_lfanew is 0x40, with the PE signature right behind it.
std::vector<uint8_t> DosOnly() {
    std::vector<uint8_t> b(0x44, 0);
    WriteU16At(b, 0, 0x5A4D);
    WriteU32At(b, 0x3C, 0x40);
    WriteU32At(b, 0x40, 0x4550);
    return b;
}

// A temporary folder removed with its files at the end of the test.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/vorlith-test-XXXXXX";
        m_path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

// --- Attach -------------------------------------------------------------------

struct AttachCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // Empty: the image attaches; else a piece of the reason it does not.
    const char* why;
};

class AttachTest : public ::testing::TestWithParam<AttachCase> {};

TEST_P(AttachTest, ChecksOnlyTheTwoSignaturesAndSaysWhy) {
    const AttachCase& c = GetParam();
    const bool attaches = *c.why == 0;
    PeFile pe;
    EXPECT_EQ(AttachBytes(pe, c.bytes), attaches);
    EXPECT_EQ(pe.IsAttached(), attaches);
    EXPECT_EQ(pe.GetSize(), attaches ? c.bytes.size() : 0u);
    const std::string why = WhyNotAnImage(c.bytes.data(), c.bytes.size());
    if (attaches)
        EXPECT_EQ(why, "");
    else
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
}

std::vector<AttachCase> AttachCases() {
    std::vector<AttachCase> cases;
    cases.push_back({"DosHeaderAndSignatureOnly", DosOnly(), ""});
    cases.push_back({"Empty", {}, "does not start with the DOS signature"});
    std::vector<uint8_t> b = DosOnly();
    b.resize(0x3F); // e_lfanew cut: 0x40 read with a zero byte, past the end
    cases.push_back(
        {"ShorterThanDosHeader", b, "e_lfanew points to offset 64, past the end of the file (63 bytes)"});
    b.resize(0x3C);
    cases.push_back({"EndsBeforeLfanew", b, "60 bytes long, too short to hold e_lfanew"});
    b = DosOnly();
    b[1] = 'Y';
    cases.push_back({"NoMz", b, "does not start with the DOS signature \"MZ\""});
    b = DosOnly();
    WriteU32At(b, 0x40, 0x4551);
    cases.push_back({"NoPe", b, "no \"PE\" signature at offset 64"});
    b = DosOnly();
    WriteU32At(b, 0x3C, 0x41); // signature would end one byte past the end
    cases.push_back({"SignatureCutByEnd", b, "past the end of the file"});
    b = DosOnly();
    WriteU32At(b, 0x3C, 0xFFFFFFFF);
    cases.push_back({"LfanewHuge", b, "offset 4294967295"});
    cases.push_back({"LfanewPastEnd", ImageBuilder::LfanewPastEnd(), "past the end of the file"});
    cases.push_back({"TruncatedHeaders", ImageBuilder::TruncatedHeaders(), ""});
    cases.push_back({"ZeroSections", ImageBuilder::ZeroSections(), ""});
    cases.push_back({"SectionTableCutOff", ImageBuilder::SectionTableCutOff(true), ""});
    cases.push_back(
        {"NoPeSignature", ImageBuilder::Minimal().breakPeSignature().build(), "no \"PE\" signature"});
    // Files some loaders take: DOS's other signature, a file that ends one
    // byte into e_lfanew (the rest reads as zeros), a DOS program turned
    // into a PE image.
    cases.push_back({"ZmSignature", test::hostile::ZmSignature(), ""});
    cases.push_back({"TinyOverlappingHeaders", test::hostile::TinyOverlappingHeaders(), ""});
    cases.push_back({"ConvertedDosProgram", test::hostile::ConvertedDosProgram(), ""});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Images, AttachTest, ::testing::ValuesIn(AttachCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeFile, HeadersOfAFileEndingInsideTheDosHeader) {
    // 61 bytes: the NT headers at 4, on top of the DOS header; e_lfanew's
    // last three bytes lie past the end and read as zeros.
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, test::hostile::TinyOverlappingHeaders()));
    EXPECT_EQ(pe.GetLfanew(), 4u);
    EXPECT_EQ(GetNtHeaders(pe), 4u);
    uint16_t magic = 0;
    EXPECT_TRUE(pe.ReadU16(GetOptionalHeader(pe), magic));
    EXPECT_EQ(magic, 0x10B);
    uint32_t lfanew = 0;
    EXPECT_FALSE(pe.ReadU32(0x3C, lfanew)); // the field itself is not in the file
    // A move over the signatures' bytes is refused: "MZ", e_lfanew, "PE".
    EXPECT_TRUE(pe.TouchesSignatures(0x3E, 1));
    EXPECT_TRUE(pe.TouchesSignatures(6, 2));
    EXPECT_FALSE(pe.TouchesSignatures(8, 8));
}

TEST(PeFile, FailedAttachKeepsTheCallersBuffer) {
    std::vector<uint8_t> bad(0x80, 0);
    ImageBuffer buffer = ImageBuffer::Copy(bad.data(), bad.size());
    PeFile pe;
    EXPECT_FALSE(pe.Attach(std::move(buffer)));
    EXPECT_NE(buffer.data(), nullptr); // not taken
    EXPECT_FALSE(pe.IsAttached());
    uint8_t byte;
    EXPECT_FALSE(pe.ReadBuffer(0, &byte, 0));
}

TEST(PeFile, ReadsBeyondTheEndOfADosOnlyImageFail) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, DosOnly()));
    uint32_t v;
    EXPECT_TRUE(pe.ReadU32(0x40, v));
    EXPECT_EQ(v, 0x4550u);
    EXPECT_FALSE(pe.ReadU32(0x41, v));
    uint16_t w;
    EXPECT_FALSE(pe.ReadU16(0x44, w));
}

// --- range checks -------------------------------------------------------------

struct RangeCase {
    uint64_t pos;
    uint64_t length;
    bool inside;
};

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, AllPrimitivesUseTheSameCheck) {
    std::vector<uint8_t> bytes = DosOnly();
    bytes.resize(0x100, 0xAB);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, bytes));
    const RangeCase& c = GetParam();
    EXPECT_EQ(pe.IsInBuffer(c.pos, c.length), c.inside);

    std::vector<uint8_t> dst(c.length <= 0x200 ? c.length : 0, 0x11);
    if (c.length <= 0x200) {
        EXPECT_EQ(pe.ReadBuffer(c.pos, dst.data(), c.length), c.inside);
        EXPECT_FALSE(pe.IsModified());
        EXPECT_EQ(pe.WriteBuffer(c.pos, dst.data(), c.length), c.inside);
    } else {
        EXPECT_EQ(pe.ReadBuffer(c.pos, nullptr, c.length), c.inside);
        EXPECT_EQ(pe.WriteBuffer(c.pos, nullptr, c.length), c.inside);
    }
    EXPECT_EQ(pe.IsModified(), c.inside);
    pe.SetModified(false);
    EXPECT_EQ(pe.FillBuffer(c.pos, 0x22, c.length), c.inside);
    EXPECT_EQ(pe.IsModified(), c.inside);
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangeTest,
                         ::testing::Values(RangeCase{0xFC, 4, true},               // ends exactly at the end
                                           RangeCase{0xFD, 4, false},              // one byte further
                                           RangeCase{0, 0x100, true},              // the whole buffer
                                           RangeCase{0, 0x101, false},             //
                                           RangeCase{0x100, 0, true},              // empty range at the end
                                           RangeCase{0x101, 0, false},             // empty range past it
                                           RangeCase{0, 0xFFFFFFFF, false},        // huge length
                                           RangeCase{1, UINT64_MAX, false},        // length that wraps
                                           RangeCase{UINT64_MAX, 2, false},        // position that wraps
                                           RangeCase{UINT64_MAX - 1, 0x10, false}, //
                                           RangeCase{0xFFFFFFFFull + 1, 0, false})); // beyond 32 bits

TEST(PeFile, FailedWriteChangesNothing) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, DosOnly()));
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(pe.WriteBuffer(0x40, src, 8));
    EXPECT_FALSE(pe.FillBuffer(0x40, 0, 5));
    EXPECT_FALSE(pe.IsModified());
    uint32_t v;
    ASSERT_TRUE(pe.ReadU32(0x40, v));
    EXPECT_EQ(v, 0x4550u);
    pe.SetModified(true);
    EXPECT_FALSE(pe.WriteBuffer(0x44, src, 1));
    EXPECT_TRUE(pe.IsModified()); // a failed write leaves the flag as it was
}

TEST(PeFile, WriteOntoItselfTowardLowerAddresses) {
    std::vector<uint8_t> bytes = DosOnly();
    for (int i = 0; i < 16; ++i)
        bytes.push_back(uint8_t(i));
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, bytes));
    // Move 16 bytes down by 4 over themselves.
    ASSERT_TRUE(pe.WriteBuffer(0x40, pe.GetBuffer() + 0x44, 16));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pe.GetBuffer()[0x40 + i], i);
}

// --- strings ------------------------------------------------------------------

PeFile& StringImage(PeFile& pe, const std::string& tail) {
    std::vector<uint8_t> bytes = DosOnly();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    EXPECT_TRUE(AttachBytes(pe, bytes));
    return pe;
}

TEST(PeFile, ReadStringLimit) {
    PeFile pe;
    StringImage(pe, std::string(300, 'x') + '\0');
    std::string s;
    EXPECT_TRUE(pe.ReadString(0x44, s, 260));
    EXPECT_EQ(s, std::string(259, 'x'));
    EXPECT_TRUE(pe.ReadString(0x44, s));
    EXPECT_EQ(s.size(), 300u);
    EXPECT_TRUE(pe.ReadString(0x44 + 299, s, 260));
    EXPECT_EQ(s, "x");
    EXPECT_TRUE(pe.ReadString(0x44, s, 1));
    EXPECT_EQ(s, "");
}

TEST(PeFile, ReadStringWithoutTerminatorFails) {
    PeFile pe;
    StringImage(pe, "abc");
    std::string s;
    EXPECT_FALSE(pe.ReadString(0x44, s));
    EXPECT_EQ(s, "abc"); // what was read stays, unterminated
    EXPECT_TRUE(pe.ReadString(0x44, s, 3));
    EXPECT_EQ(s, "ab");
    EXPECT_FALSE(pe.ReadString(0x47, s));
    EXPECT_FALSE(pe.ReadString(0x1000, s));
}

TEST(PeFile, ReadHintNameAndUnicodeString) {
    PeFile pe;
    StringImage(pe, std::string("\x34\x12Sleep\0\x02\0h\0i\0\x05\0a", 17));
    uint16_t hint = 0;
    std::string name;
    ASSERT_TRUE(pe.ReadHintName(0x44, hint, name));
    EXPECT_EQ(hint, 0x1234);
    EXPECT_EQ(name, "Sleep");
    std::u16string u;
    ASSERT_TRUE(pe.ReadUnicodeString(0x44 + 8, u));
    EXPECT_EQ(u, u"hi");
    EXPECT_FALSE(pe.ReadUnicodeString(0x44 + 14, u)); // count 5, one unit left
    EXPECT_FALSE(pe.ReadHintName(pe.GetSize() - 1, hint, name));
}

struct RoomCase {
    std::string tail; // bytes behind the DOS header; the string starts at 0x44
    uint32_t room;
};

class StringRoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(StringRoomTest, NameAndTheZerosBehindItLessOne) {
    PeFile pe;
    StringImage(pe, GetParam().tail);
    EXPECT_EQ(pe.GetStringRoom(0x44), GetParam().room);
}

INSTANTIATE_TEST_SUITE_P(Rooms, StringRoomTest,
                         ::testing::Values(RoomCase{std::string("abc\0X", 5), 3},
                                           RoomCase{std::string("abc\0\0\0X", 7), 5},
                                           RoomCase{std::string("\0X", 2), 0},
                                           // At the end of the buffer one zero must
                                           // still fit behind the replacement.
                                           RoomCase{std::string("abc\0", 4), 3},
                                           RoomCase{std::string("abc\0\0", 5), 4},
                                           RoomCase{std::string("abc", 3), 2}, RoomCase{std::string(), 0}));

// --- AlignUp ------------------------------------------------------------------

TEST(AlignUp, Table) {
    struct {
        uint32_t v, a, result;
    } cases[] = {
        {0x1001, 0x200, 0x1200}, {0x1000, 0x200, 0x1000}, {5, 0, 5}, {0, 0x1000, 0}, {1, 1, 1}, {7, 3, 9},
        {0x1FF, 0x200, 0x200}};
    for (const auto& c : cases)
        EXPECT_EQ(AlignUp(c.v, c.a), c.result) << std::hex << c.v << " " << c.a;
}

// --- buffers, loading and saving -------------------------------------------------

TEST(ImageBuffer, LargeBlocksAreZeroedAndUsable) {
    const size_t size = (16u << 20) + 3; // takes the page-mapped path
    ImageBuffer b = ImageBuffer::Allocate(size, true);
    ASSERT_NE(b.data(), nullptr);
    EXPECT_EQ(b.size(), size);
    EXPECT_EQ(b.data()[0], 0);
    EXPECT_EQ(b.data()[size - 1], 0);
    b.data()[size - 1] = 7;
    ImageBuffer moved = std::move(b);
    EXPECT_EQ(moved.data()[size - 1], 7);
    EXPECT_EQ(ImageBuffer::Allocate(0, false).size(), 0u);
    EXPECT_NE(ImageBuffer::Allocate(0, false).data(), nullptr);
}

// Both ways of taking a file in: reading it, and mapping it.
using Loader = Result<ImageBuffer> (*)(const std::string&);
const Loader kLoaders[] = {LoadFile, MapFile};

TEST(LoadFile, ReadsTheWholeFile) {
    TempDir dir;
    std::vector<uint8_t> image = ImageBuilder::Minimal(true).build();
    WriteFile(dir.file("a.exe"), image);
    WriteFile(dir.file("empty"), {});
    for (Loader load : kLoaders) {
        Result<ImageBuffer> loaded = load(dir.file("a.exe"));
        ASSERT_TRUE(loaded) << loaded.message();
        ASSERT_EQ(loaded->size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), loaded->data()));
        Result<ImageBuffer> empty = load(dir.file("empty"));
        ASSERT_TRUE(empty) << empty.message();
        EXPECT_EQ(empty->size(), 0u);
        PeFile pe;
        EXPECT_FALSE(pe.Attach(std::move(*empty)));
    }
}

TEST(LoadFile, Failures) {
    TempDir dir;
    ::mkdir(dir.file("folder.exe").c_str(), 0755);
    // A FIFO without a writer neither blocks the open nor counts as a file.
    ASSERT_EQ(::mkfifo(dir.file("fifo.exe").c_str(), 0644), 0);
    for (const char* name : {"missing.exe", "folder.exe", "fifo.exe"})
        for (Loader load : kLoaders) {
            const Result<ImageBuffer> loaded = load(dir.file(name));
            EXPECT_FALSE(loaded) << name;
            EXPECT_EQ(loaded.message(), "Cannot open the file") << name;
            EXPECT_EQ(loaded.status().message(), loaded.message()) << name;
        }
}

// A file of `size` bytes that starts with a minimal image; sparse beyond it.
void WriteSparseImage(const std::string& path, off_t size) {
    WriteFile(path, ImageBuilder::Minimal(true).build());
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

TEST(MapFile, OpensFilesPast4GiBWhole) {
    // Sparse: no disk space, and only the pages looked at are read.
    TempDir dir;
    const std::string path = dir.file("big.exe");
    const off_t size = off_t(0x100000000) + 0x1001;
    WriteSparseImage(path, size);
    for (Loader take : {MapFile, OpenFile}) {
        Result<ImageBuffer> mapped = take(path);
        ASSERT_TRUE(mapped) << mapped.message();
        PeFile pe;
        ASSERT_TRUE(pe.Attach(std::move(*mapped)));
        EXPECT_EQ(pe.GetSize(), uint64_t(size));
        uint8_t last = 1;
        EXPECT_TRUE(pe.ReadU8(uint64_t(size) - 1, last));
        EXPECT_EQ(last, 0);
        EXPECT_FALSE(pe.ReadU8(uint64_t(size), last));
        // The last byte takes an edit, and undo takes it back.
        EXPECT_TRUE(pe.WriteU16(uint64_t(size) - 2, 0xABCD));
        EXPECT_TRUE(pe.Undo());
        EXPECT_TRUE(pe.ReadU8(uint64_t(size) - 1, last));
        EXPECT_EQ(last, 0);
    }
}

TEST(LoadFile, RefusesFilesOfTheLimitOrMore) {
    TempDir dir;
    const std::string path = dir.file("huge.exe");
    WriteSparseImage(path, off_t(kMaxFileSize));
    for (Loader load : {LoadFile, MapFile, OpenFile}) {
        const Result<ImageBuffer> loaded = load(path);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(loaded.message(), "The file is too large: files of 512 GiB or more are not supported");
    }
}

TEST(OpenFile, ReadsSmallFilesAndMapsLargeOnes) {
    TempDir dir;
    const struct {
        uint64_t size;
        bool mapped;
    } cases[] = {{0x1000, false}, {kMapFromSize - 1, false}, {kMapFromSize, true}};
    for (const auto& c : cases) {
        const std::string path = dir.file("f.exe");
        WriteSparseImage(path, off_t(c.size));
        Result<ImageBuffer> opened = OpenFile(path);
        ASSERT_TRUE(opened) << opened.message();
        EXPECT_EQ(opened->IsMapped(), c.mapped) << c.size;
        EXPECT_EQ(opened->size(), c.size);
    }
}

// A mapped image of 64 KiB whose bytes past the headers are 0x5A.
std::string MappedFixture(TempDir& dir) {
    std::vector<uint8_t> image = ImageBuilder::Minimal(true).build();
    image.resize(0x10000, 0x5A);
    const std::string path = dir.file("mapped.exe");
    WriteFile(path, image);
    return path;
}

TEST(MapFile, EditsStayInTheImage) {
    TempDir dir;
    const std::string path = MappedFixture(dir);
    const std::vector<uint8_t> before = ReadFile(path);
    Result<ImageBuffer> mapped = MapFile(path);
    ASSERT_TRUE(mapped) << mapped.message();
    PeFile pe;
    ASSERT_TRUE(pe.Attach(std::move(*mapped)));
    ASSERT_TRUE(pe.IsMapped());
    ASSERT_TRUE(pe.FillBuffer(0x8000, 0x11, 0x2000));
    uint8_t b = 0;
    EXPECT_TRUE(pe.ReadU8(0x9FFF, b));
    EXPECT_EQ(b, 0x11);
    EXPECT_EQ(ReadFile(path), before); // private: the file never sees an edit
    EXPECT_FALSE(pe.ChangedOnDisk());
    EXPECT_TRUE(pe.Undo());
    EXPECT_TRUE(pe.ReadU8(0x9FFF, b));
    EXPECT_EQ(b, 0x5A);
}

TEST(MapFile, SavingOverTheMappedFileWorks) {
    TempDir dir;
    const std::string path = MappedFixture(dir);
    Result<ImageBuffer> mapped = MapFile(path);
    ASSERT_TRUE(mapped) << mapped.message();
    PeFile pe;
    ASSERT_TRUE(pe.Attach(std::move(*mapped)));
    ASSERT_TRUE(pe.FillBuffer(0xF000, 0x22, 0x1000));
    ASSERT_TRUE(WriteFileSafely(path, pe.GetBuffer(), pe.GetSize()));
    const std::vector<uint8_t> saved = ReadFile(path);
    ASSERT_EQ(saved.size(), 0x10000u);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), pe.GetBuffer()));
    EXPECT_EQ(saved[0xEFFF], 0x5A);
    EXPECT_EQ(saved[0xF000], 0x22);
    // The image maps the file it was opened from, which the save replaced
    // and nobody changed: it reads on, unchanged.
    EXPECT_FALSE(pe.ChangedOnDisk());
    EXPECT_TRUE(pe.Undo());
    uint8_t b = 0;
    EXPECT_TRUE(pe.ReadU8(0xF000, b));
    EXPECT_EQ(b, 0x5A);
}

TEST(MapFile, AFileShortenedUnderTheImageReadsAsZerosAndIsReported) {
    TempDir dir;
    const std::string path = MappedFixture(dir);
    Result<ImageBuffer> mapped = MapFile(path);
    ASSERT_TRUE(mapped) << mapped.message();
    PeFile pe;
    ASSERT_TRUE(pe.Attach(std::move(*mapped)));
    const uint64_t changes = MappedFileChanges();
    // An edit inside what is left of the file survives the cut. (The system
    // takes the pages past the new end from the image, copies of edited
    // pages included: they read as zeros like the rest.)
    ASSERT_TRUE(pe.WriteU32(0x800, 0x12345678));
    ASSERT_EQ(::truncate(path.c_str(), 0x1000), 0);
    std::vector<uint8_t> all(pe.GetSize());
    ASSERT_TRUE(pe.ReadBuffer(0, all.data(), all.size()));
    EXPECT_EQ(all[0], 'M');
    EXPECT_EQ(all[0x800], 0x78);
    EXPECT_EQ(all[0xFFF], 0x5A);
    EXPECT_EQ(all[0x1000], 0);
    EXPECT_EQ(all[0xFFFF], 0);
    // A lost page takes a write too.
    EXPECT_TRUE(pe.WriteU32(0xE000, 0xCAFEF00D));
    uint32_t v = 0;
    EXPECT_TRUE(pe.ReadU32(0xE000, v));
    EXPECT_EQ(v, 0xCAFEF00Du);
    EXPECT_TRUE(pe.ChangedOnDisk());
    EXPECT_GT(MappedFileChanges(), changes);
}

TEST(MapFile, AFileWrittenUnderTheImageIsReported) {
    TempDir dir;
    const std::string path = MappedFixture(dir);
    Result<ImageBuffer> mapped = MapFile(path);
    ASSERT_TRUE(mapped) << mapped.message();
    PeFile pe;
    ASSERT_TRUE(pe.Attach(std::move(*mapped)));
    EXPECT_FALSE(pe.ChangedOnDisk());
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "xy", 2, 0x8000), 2);
    // A time of its own, so that a coarse clock cannot hide the write.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    EXPECT_TRUE(pe.ChangedOnDisk());
}

TEST(PeFile, WriteToFileWritesARangeOnly) {
    TempDir dir;
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, DosOnly()));
    ASSERT_TRUE(pe.WriteToFile(dir.file("part"), 0x40, 4));
    EXPECT_EQ(ReadFile(dir.file("part")), (std::vector<uint8_t>{'P', 'E', 0, 0}));
    const Status outside = pe.WriteToFile(dir.file("bad"), 0x41, 4);
    EXPECT_FALSE(outside);
    EXPECT_EQ(outside.message(), "the range lies outside the image");
    EXPECT_NE(::access(dir.file("bad").c_str(), F_OK), 0); // nothing created
    const Status noFolder = pe.WriteToFile(dir.file("nofolder/x"), 0, 4);
    EXPECT_FALSE(noFolder);
    EXPECT_NE(noFolder.message().find(dir.file("nofolder")), std::string::npos) << noFolder.message();
    EXPECT_FALSE(pe.IsModified());
}

TEST(PeFile, WriteToFileReplacesTheTargetThroughANewFile) {
    // Like saving: the data goes to a new file renamed over the target, so a
    // failed write can never leave the old file half overwritten. A second
    // name of the old file keeps the old bytes; the target keeps its mode.
    TempDir dir;
    const std::string path = dir.file("section.bin");
    WriteFile(path, {1, 2, 3, 4, 5});
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(::link(path.c_str(), dir.file("old").c_str()), 0);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, DosOnly()));
    ASSERT_TRUE(pe.WriteToFile(path, 0x40, 2));
    EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{'P', 'E'}));
    EXPECT_EQ(ReadFile(dir.file("old")), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WriteFileSafely, ReplacesTheTargetAndKeepsItsMode) {
    TempDir dir;
    std::string path = dir.file("out.exe");
    WriteFile(path, {1, 2, 3});
    ::chmod(path.c_str(), 0751);
    const uint8_t data[] = {9, 8};
    EXPECT_TRUE(WriteFileSafely(path, data, 2));
    EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{9, 8}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0751u);
    const Status noFolder = WriteFileSafely(dir.file("nofolder/x"), data, 2);
    EXPECT_FALSE(noFolder);
    EXPECT_EQ(noFolder.message().rfind("Cannot create a temporary file in " + dir.file("nofolder") + ": ", 0),
              0u)
        << noFolder.message();
}

// An edit of a mapped file written back by copying what did not change: the
// result is the edited image whatever the edit did, and the file it was read
// from is left as it was.
struct CopyCase {
    const char* name;
    std::function<bool(PeFile&)> edit;
};

class WriteImageCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(WriteImageCopyTest, WritesTheEditedImageAndLeavesTheSource) {
    TempDir dir;
    std::vector<uint8_t> original = DosOnly();
    original.resize(3 * 4096 + 100); // several pages, the last one partly
    for (size_t i = 0x44; i < original.size(); ++i)
        original[i] = uint8_t(i * 7);
    const std::string source = dir.file("in.exe"), target = dir.file("out.exe");
    WriteFile(source, original);
    const Result<FileStamp> stamp = StampFile(source);
    ASSERT_TRUE(stamp);
    PeFile pe;
    Result<ImageBuffer> buffer = MapFileForEditing(source);
    ASSERT_TRUE(buffer) << buffer.message();
    ASSERT_TRUE(pe.Attach(std::move(*buffer)));
    ASSERT_TRUE(GetParam().edit(pe));
    const std::vector<uint8_t> edited(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
    const Status written = WriteImageCopy(target, pe, source, *stamp);
    EXPECT_TRUE(written) << written.message();
    EXPECT_EQ(ReadFile(target), edited);
    EXPECT_EQ(ReadFile(source), original);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, WriteImageCopyTest,
    ::testing::Values(
        CopyCase{"Nothing", [](PeFile&) { return true; }},
        CopyCase{"BytesOnSeveralPages",
                 [](PeFile& pe) {
                     const uint8_t b[] = {1, 2, 3};
                     return pe.WriteBuffer(0x50, b, 3) && pe.FillBuffer(4090, 0xEE, 20) &&
                            pe.WriteBuffer(pe.GetSize() - 3, b, 3);
                 }},
        CopyCase{"EditUndone", [](PeFile& pe) { return pe.FillBuffer(0x100, 0xAA, 0x2000) && pe.Undo(); }},
        CopyCase{"Shortened", [](PeFile& pe) { return pe.FillBuffer(0x60, 0xAA, 4) && pe.Truncate(5000); }},
        CopyCase{"Replaced",
                 [](PeFile& pe) {
                     std::vector<uint8_t> grown(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
                     grown.resize(grown.size() + 9000, 0x5C);
                     return pe.ReplaceBuffer(ImageBuffer::Copy(grown.data(), grown.size()));
                 }},
        CopyCase{"HistoryDropped",
                 [](PeFile& pe) {
                     pe.GetJournal().SetLimit(64);
                     return pe.FillBuffer(0x200, 0x11, 100) && pe.FillBuffer(0x900, 0x22, 8);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteImageCopy, RefusesWhenTheSourceChangedMeanwhile) {
    TempDir dir;
    const std::string source = dir.file("in.exe"), target = dir.file("out.exe");
    std::vector<uint8_t> bytes = DosOnly();
    bytes.resize(8192, 0x33);
    WriteFile(source, bytes);
    const Result<FileStamp> stamp = StampFile(source);
    ASSERT_TRUE(stamp);
    PeFile pe;
    Result<ImageBuffer> buffer = MapFileForEditing(source);
    ASSERT_TRUE(buffer) << buffer.message();
    ASSERT_TRUE(pe.Attach(std::move(*buffer)));
    ASSERT_TRUE(pe.FillBuffer(0x100, 0, 4));
    // Another program rewrites the file (a new size is a change whatever the clock says).
    bytes.push_back(1);
    WriteFile(source, bytes);
    const Status written = WriteImageCopy(target, pe, source, *stamp);
    EXPECT_NE(written.message().find("changed while it was being edited"), std::string::npos)
        << written.message();
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

TEST(PeFile, TruncateOnlyShortens) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, DosOnly()));
    EXPECT_FALSE(pe.Truncate(0x45));
    EXPECT_TRUE(pe.Truncate(0x42));
    uint32_t v;
    EXPECT_FALSE(pe.ReadU32(0x40, v));
}

} // namespace

namespace {

std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> names;
    std::string command = "ls -A '" + dir + "'";
    FILE* ls = ::popen(command.c_str(), "r");
    char line[512];
    while (ls && std::fgets(line, sizeof line, ls))
        if (std::string(line).rfind(".vorlith-save-", 0) == 0) names.push_back(line);
    if (ls) ::pclose(ls);
    return names;
}

} // namespace

TEST(FileBatch, TargetsChangeOnlyAtCommitAndWhole) {
    TempDir dir;
    const std::string a = dir.file("a.bin"), b = dir.file("b.bin"), missing = dir.file("nofolder/c.bin");
    WriteFile(b, {7, 7, 7});
    ::chmod(b.c_str(), 0600);
    const uint8_t head[] = {1, 2}, body[] = {3, 4, 5};
    const std::string base = a.substr(0, a.rfind('/'));
    {
        FileBatch batch;
        EXPECT_TRUE(batch.Add(a, {{head, 2}, {body, 3}}));
        EXPECT_TRUE(batch.Add(b, {{body, 3}}));
        EXPECT_FALSE(batch.Add(missing, {{body, 3}})); // said at once, nothing kept
        // Before the commit: no target is touched, the temporaries wait.
        EXPECT_TRUE(ReadFile(a).empty());
        EXPECT_EQ(ReadFile(b), (std::vector<uint8_t>{7, 7, 7}));
        EXPECT_EQ(Leftovers(base).size(), 2u);
        const std::vector<Status> results = batch.Commit();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_TRUE(results[0]);
        EXPECT_TRUE(results[1]);
    }
    EXPECT_EQ(ReadFile(a), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ReadFile(b), (std::vector<uint8_t>{3, 4, 5}));
    struct stat st {};
    ASSERT_EQ(::stat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // the replaced file's permissions
    EXPECT_TRUE(Leftovers(base).empty());
}

TEST(FileBatch, AnUncommittedBatchLeavesNothing) {
    TempDir dir;
    const std::string a = dir.file("a.bin");
    const uint8_t body[] = {3, 4, 5};
    {
        FileBatch batch;
        EXPECT_TRUE(batch.Add(a, {{body, 3}}));
    }
    EXPECT_TRUE(ReadFile(a).empty());
    EXPECT_TRUE(Leftovers(a.substr(0, a.rfind('/'))).empty());
    // A target that cannot be replaced (a folder) fails alone; the others land.
    ::mkdir(dir.file("taken").c_str(), 0755);
    FileBatch batch;
    EXPECT_TRUE(batch.Add(dir.file("taken"), {{body, 3}}));
    EXPECT_TRUE(batch.Add(a, {{body, 3}}));
    const std::vector<Status> results = batch.Commit();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[0].message().find("Cannot replace"), std::string::npos) << results[0].message();
    EXPECT_TRUE(results[1]);
    EXPECT_EQ(ReadFile(a), (std::vector<uint8_t>{3, 4, 5}));
    EXPECT_TRUE(Leftovers(a.substr(0, a.rfind('/'))).empty());
}
