// The translations look addresses up in the section table sorted once per
// state of the headers. They must answer exactly what a walk over the table
// in order answers (first match wins, extents that pass 4 GiB hold nothing,
// the walk stops at the first header not in the file), on the fixtures, the
// hostile shapes and random tables, and follow every edit, undo and redo.
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "engine/Layout.h"
#include "support/HostileImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// The walk the lookup replaced, over the table as it lies in the file. The
// headers are read once up front (the walk stopped at the first one not in
// the file), so that asking thousands of addresses of 65,535 sections
// stays quick.
class Walk {
  public:
    explicit Walk(const PeFile& pe) {
        const Pos table = GetSectionTable(pe);
        m_first = pe.ReadU32(table + 20, m_p0) && pe.ReadU32(table + 12, m_v0);
        m_count = GetNumberOfSections(pe);
        for (uint32_t i = 0; i < m_count.value_or(0); ++i) {
            Extent e;
            if (!ReadExtent(pe, table, i, e)) break;
            m_extents.push_back(e);
        }
    }
    struct Extent {
        uint32_t va = 0, raw = 0, size = 0;
    };
    static bool ReadExtent(const PeFile& pe, Pos table, uint32_t i, Extent& e) {
        uint32_t rawSize = 0, vsize = 0;
        const Pos h = table + uint64_t(i) * 40;
        if (!pe.ReadU32(h + 16, rawSize) || !pe.ReadU32(h + 20, e.raw) || !pe.ReadU32(h + 8, vsize) ||
            !pe.ReadU32(h + 12, e.va))
            return false;
        e.size = rawSize ? rawSize : vsize;
        return true;
    }
    static bool In(uint32_t x, uint32_t start, uint32_t size) {
        return start <= x && x < static_cast<uint32_t>(start + size);
    }
    uint32_t rvaToOffset(uint32_t rva) const {
        if (!m_first || rva < std::min(m_p0, m_v0)) return rva;
        if (!m_count || *m_count == 0) return INVALID_OFFSET;
        for (const Extent& e : m_extents)
            if (In(rva, e.va, e.size)) return e.raw == 0 ? rva : rva - e.va + e.raw;
        return INVALID_OFFSET;
    }
    uint32_t offsetToRva(uint32_t offset) const {
        if (!m_first) return INVALID_OFFSET;
        if (offset < std::min(m_p0, m_v0)) return offset;
        if (!m_count || *m_count == 0) return INVALID_OFFSET;
        for (const Extent& e : m_extents)
            if (In(offset, e.raw, e.size)) return e.raw == 0 ? offset : offset - e.raw + e.va;
        return INVALID_OFFSET;
    }
    uint16_t sectionOfRva(uint32_t rva) const {
        if (!m_first || rva < m_p0 || !m_count) return kNoSection;
        for (size_t i = 0; i < m_extents.size(); ++i)
            if (In(rva, m_extents[i].va, m_extents[i].size)) return static_cast<uint16_t>(i);
        return kNoSection;
    }
    const std::vector<Extent>& extents() const { return m_extents; }

  private:
    bool m_first = false;
    uint32_t m_p0 = 0, m_v0 = 0;
    std::optional<uint16_t> m_count;
    std::vector<Extent> m_extents;
};

// Addresses worth asking about: both ends of every extent and their
// neighbours, the ends of the range, and random ones.
std::vector<uint32_t> Probes(const PeFile& pe, const Walk& walk, std::mt19937& rng) {
    std::vector<uint32_t> probes = {0, 1, 0x3F, 0x40, 0x1000, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
    std::vector<Walk::Extent> extents = walk.extents();
    Walk::Extent first;
    if (Walk::ReadExtent(pe, GetSectionTable(pe), 0, first)) extents.push_back(first);
    // Of a large table: its first and last 64 sections and 64 between.
    const size_t n = extents.size();
    for (size_t i = 0; i < n; i += (i < 64 || i + 64 >= n) ? 1 : std::max<size_t>(1, n / 64)) {
        const Walk::Extent& e = extents[i];
        for (uint32_t base : {e.va, e.raw, e.va + e.size, e.raw + e.size})
            for (uint32_t d : {0u, 1u, 0xFFFFFFFFu})
                probes.push_back(base + d);
    }
    for (int k = 0; k < 200; ++k)
        probes.push_back(rng());
    return probes;
}

void ExpectSameAsWalk(const PeFile& pe, std::mt19937& rng, const std::string& what) {
    SCOPED_TRACE(what);
    const Walk walk(pe);
    int failures = 0;
    for (uint32_t x : Probes(pe, walk, rng)) {
        const bool same = RvaToOffset(pe, x) == walk.rvaToOffset(x) &&
                          OffsetToRva(pe, x) == walk.offsetToRva(x) &&
                          GetSectionOfRva(pe, x) == walk.sectionOfRva(x);
        EXPECT_TRUE(same) << std::hex << "at 0x" << x << ": RvaToOffset " << RvaToOffset(pe, x) << " / "
                          << walk.rvaToOffset(x) << ", OffsetToRva " << OffsetToRva(pe, x) << " / "
                          << walk.offsetToRva(x) << ", GetSectionOfRva " << GetSectionOfRva(pe, x) << " / "
                          << walk.sectionOfRva(x);
        if (!same && ++failures == 5) return;
    }
}

bool AttachBytes(PeFile& pe, const std::vector<uint8_t>& bytes) {
    return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
}

// A table of `count` sections whose fields are drawn from a few values
// that make extents meet, overlap, repeat, wrap past 4 GiB and be empty;
// some tables run past the end of the file or claim more headers than
// they hold.
std::vector<uint8_t> RandomTable(std::mt19937& rng) {
    const uint32_t count = 1 + rng() % 40;
    auto pick = [&](std::initializer_list<uint32_t> values) {
        return *(values.begin() + rng() % values.size());
    };
    ImageBuilder b;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t va = pick({0, 0x200, 0x1000, 0x1800, 0x2000, 0x3000, 0xFFFFF000u, uint32_t(rng())});
        const uint32_t vs = pick({0, 0x100, 0x1000, 0x2000, 0x80000000u, uint32_t(rng() % 0x4000)});
        const uint32_t raw = pick({0, 0x400, 0x600, 0x1000, 0xFFFFFE00u, uint32_t(rng() % 0x8000)});
        const uint32_t rs = pick({0, 0x200, 0x400, 0x1000, 0xFFFFFFFFu, uint32_t(rng() % 0x4000)});
        b.addSection(".r", va, vs, raw, rs);
    }
    // Raw sizes never lengthen the file.
    switch (rng() % 4) {
    case 0:
        b.fileHeader("NumberOfSections", count + rng() % 5); // more than there are
        b.fileSize(b.headersEnd() + 0x100);
        break;
    case 1:
        b.fileSize(b.sectionTableOffset() + 40 * (rng() % count) + rng() % 40); // the file ends in the table
        break;
    default:
        b.fileSize(std::max<uint32_t>(b.headersEnd(), 0x400));
        break;
    }
    return b.build();
}

TEST(SectionLookup, AnswersAsTheWalkOnFixturesAndHostileShapes) {
    std::mt19937 rng(7);
    namespace fs = std::filesystem;
    int images = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(VORLITH_FIXTURES) / "bin")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        PeFile pe;
        if (!AttachBytes(pe, bytes)) continue;
        ExpectSameAsWalk(pe, rng, entry.path().filename().string());
        ++images;
    }
    for (const HostileImage& image : HostileImages()) {
        PeFile pe;
        if (!AttachBytes(pe, image.build())) continue;
        ExpectSameAsWalk(pe, rng, image.name);
        ++images;
    }
    EXPECT_GT(images, 30);
}

TEST(SectionLookup, AnswersAsTheWalkOnRandomTables) {
    std::mt19937 rng(2024);
    for (int k = 0; k < 400; ++k) {
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, RandomTable(rng)));
        ExpectSameAsWalk(pe, rng, "random table " + std::to_string(k));
    }
}

TEST(SectionLookup, FollowsEditsUndoRedoAndNewBuffers) {
    std::mt19937 rng(11);
    ImageBuilder b;
    b.addSection(".a", 0x1000, 0x1000, 0x400, 0x200);
    b.addSection(".b", 0x2000, 0x1000, 0x600, 0x200);
    b.optional("SizeOfImage", 0x3000);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.fileSize(0x800).build()));
    const Pos table = GetSectionTable(pe);
    EXPECT_EQ(RvaToOffset(pe, 0x2010), 0x610u);

    // A field of the table, written through a step, undone and done again.
    {
        EditStep step(pe, "VirtualAddress");
        ASSERT_TRUE(pe.WriteU32(table + 40 + 12, 0x5000));
    }
    EXPECT_EQ(RvaToOffset(pe, 0x2010), INVALID_OFFSET);
    EXPECT_EQ(RvaToOffset(pe, 0x5010), 0x610u);
    ExpectSameAsWalk(pe, rng, "edited");
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(RvaToOffset(pe, 0x2010), 0x610u);
    ASSERT_TRUE(pe.Redo());
    EXPECT_EQ(RvaToOffset(pe, 0x5010), 0x610u);

    // The count, and e_lfanew moving the whole table out of reach.
    ASSERT_TRUE(pe.WriteU16(GetFileHeader(pe) + 2, 1));
    EXPECT_EQ(GetSectionOfRva(pe, 0x5010), kNoSection);
    ExpectSameAsWalk(pe, rng, "one section");
    ASSERT_TRUE(pe.WriteU16(GetFileHeader(pe) + 2, 2));
    const Pos nt = GetNtHeaders(pe);
    ASSERT_TRUE(pe.WriteU32(0x3C, 0x700));
    ExpectSameAsWalk(pe, rng, "headers elsewhere");
    ASSERT_TRUE(pe.WriteU32(0x3C, uint32_t(nt)));
    EXPECT_EQ(RvaToOffset(pe, 0x5010), 0x610u);

    // A write behind the table leaves the lookup as it was and right.
    ASSERT_TRUE(pe.WriteU32(0x700, 0xFFFFFFFF));
    EXPECT_EQ(RvaToOffset(pe, 0x1010), 0x410u);

    // Layout operations replace or shorten the buffer.
    ASSERT_TRUE(AddSection(pe, 0x300));
    ExpectSameAsWalk(pe, rng, "section added");
    uint32_t va = 0;
    ASSERT_TRUE(pe.ReadU32(GetSectionTable(pe) + 80 + 12, va));
    const uint32_t added = RvaToOffset(pe, va);
    EXPECT_NE(added, INVALID_OFFSET);
    {
        EditStep step(pe, "Delete Section");
        ASSERT_TRUE(DeleteSection(pe, 2));
    }
    EXPECT_EQ(RvaToOffset(pe, va), INVALID_OFFSET);
    ExpectSameAsWalk(pe, rng, "section deleted");
    ASSERT_TRUE(pe.Undo());
    ExpectSameAsWalk(pe, rng, "deletion undone");
    EXPECT_EQ(RvaToOffset(pe, va), added);
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(RvaToOffset(pe, va), INVALID_OFFSET);
    ExpectSameAsWalk(pe, rng, "both undone");
    ASSERT_TRUE(pe.Truncate(uint32_t(table + 40 + 20)));
    ExpectSameAsWalk(pe, rng, "table cut by the end");
}

} // namespace
