#include "engine/Diff.h"

#include "engine/Descriptors.h"
#include "engine/Fields.h"
#include "engine/Headers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlith {

namespace {

constexpr uint64_t kBlock = 64 * 1024;
constexpr size_t kFileBlock = 1 << 20;
constexpr uint64_t kSectionHeaderBytes = 40;
// How far back DescribeRange looks for a region that reaches a position;
// regions overlap only in damaged images.
constexpr size_t kOverlapLookBack = 64;

class RangeCollector {
  public:
    RangeCollector(ByteDiff& out, size_t maxRanges) : m_out(out), m_max(maxRanges) {}
    void differs(uint64_t at) {
        if (m_open && at - (m_cur.at + m_cur.length) < kDiffJoinGap) {
            m_cur.length = at + 1 - m_cur.at;
            return;
        }
        flush();
        m_cur = {at, 1};
        m_open = true;
    }
    void flush() {
        if (!m_open) return;
        if (m_out.ranges.size() < m_max)
            m_out.ranges.push_back(m_cur);
        else
            ++m_out.moreRanges;
        m_open = false;
    }

  private:
    ByteDiff& m_out;
    size_t m_max;
    DiffRange m_cur;
    bool m_open = false;
};

// Compares one block, reporting each differing byte at base + i.
void CompareBlock(const uint8_t* a, const uint8_t* b, uint64_t len, uint64_t base, RangeCollector& ranges) {
    for (uint64_t off = 0; off < len; off += kBlock) {
        const uint64_t n = std::min(kBlock, len - off);
        if (std::memcmp(a + off, b + off, n) == 0) continue;
        for (uint64_t i = 0; i < n;) {
            if (i + 8 <= n) {
                uint64_t x, y;
                std::memcpy(&x, a + off + i, 8);
                std::memcpy(&y, b + off + i, 8);
                if (x == y) {
                    i += 8;
                    continue;
                }
            }
            if (a[off + i] != b[off + i]) ranges.differs(base + off + i);
            ++i;
        }
    }
}

class File {
  public:
    explicit File(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~File() {
        if (m_fd >= 0) ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool size(uint64_t& out) const {
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        out = static_cast<uint64_t>(st.st_size);
#ifdef POSIX_FADV_SEQUENTIAL
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        return true;
    }
    // Exactly n bytes, or false.
    bool read(uint8_t* to, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t r = ::read(m_fd, to + done, n - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            done += static_cast<size_t>(r);
        }
        return true;
    }

  private:
    int m_fd;
};

void AddFields(const PeFile& pe, std::vector<ImageRegion>& out, const std::string& structure, Pos p,
               StructDesc d) {
    if (!pe.IsInBuffer(p, 1)) return;
    for (int i = 0; d[i].type != FT_END; ++i) {
        const Pos at = p + GetFieldOffset(pe, p, d, i);
        const uint32_t size = GetFieldSize(pe, at, d[i].type);
        if (size == 0 || !pe.IsInBuffer(at, size)) continue;
        out.push_back({at, size, structure, d[i].name});
    }
}

std::string SectionName(const PeFile& pe, Pos header, uint64_t k) {
    char raw[8] = {};
    std::string name;
    if (pe.ReadBuffer(header, raw, sizeof raw))
        for (char c : raw) {
            if (c == 0) break;
            name.push_back(c >= 0x20 && c < 0x7F ? c : '?');
        }
    // Appended rather than "#" + text: GCC 12 at -O3 takes that form for an
    // overlapping copy (-Wrestrict).
    return name.empty() ? std::string("#").append(std::to_string(k)) : name;
}

} // namespace

ByteDiff CompareBytes(const uint8_t* a, uint64_t na, const uint8_t* b, uint64_t nb, size_t maxRanges) {
    ByteDiff out;
    RangeCollector ranges(out, maxRanges);
    CompareBlock(a, b, std::min(na, nb), 0, ranges);
    ranges.flush();
    return out;
}

bool CompareFiles(const std::string& a, const std::string& b, size_t maxRanges, ByteDiff& out,
                  uint64_t& sizeA, uint64_t& sizeB) {
    File fa(a), fb(b);
    if (!fa.size(sizeA) || !fb.size(sizeB)) return false;
    std::unique_ptr<uint8_t[]> ba(new (std::nothrow) uint8_t[kFileBlock]);
    std::unique_ptr<uint8_t[]> bb(new (std::nothrow) uint8_t[kFileBlock]);
    if (!ba || !bb) return false;
    out = ByteDiff();
    RangeCollector ranges(out, maxRanges);
    const uint64_t n = std::min(sizeA, sizeB);
    for (uint64_t off = 0; off < n; off += kFileBlock) {
        const size_t len = static_cast<size_t>(std::min<uint64_t>(kFileBlock, n - off));
        if (!fa.read(ba.get(), len) || !fb.read(bb.get(), len)) return false;
        CompareBlock(ba.get(), bb.get(), len, off, ranges);
    }
    ranges.flush();
    return true;
}

std::vector<ImageRegion> MapImage(const PeFile& pe) {
    std::vector<ImageRegion> map;
    if (!pe.IsAttached()) return map;
    AddFields(pe, map, "Dos Header", 0, DosHeaderDesc);
    AddFields(pe, map, "Nt Headers", GetNtHeaders(pe), NtSignatureDesc);
    AddFields(pe, map, "File Header", GetFileHeader(pe), FileHeaderDesc);
    AddFields(pe, map, "Optional Header", GetOptionalHeader(pe), GetOptionalHeaderDesc(pe));
    AddFields(pe, map, "Data Directories", GetDataDirectories(pe), DataDirectoriesDesc);
    const Pos table = GetSectionTable(pe);
    const uint64_t count = GetNumberOfSections(pe).value_or(0);
    const uint64_t fit = table < pe.GetSize() ? (pe.GetSize() - table) / kSectionHeaderBytes : 0;
    for (uint64_t k = 0; k < std::min(count, fit); ++k) {
        const Pos header = table + k * kSectionHeaderBytes;
        const std::string name = SectionName(pe, header, k);
        AddFields(pe, map, "Section Header " + name, header, SectionHeaderDesc);
        uint64_t raw = 0, rawSize = 0;
        if (!ReadArrayValue(pe, table, k, SectionHeaderDesc, "PointerToRawData", raw) ||
            !ReadArrayValue(pe, table, k, SectionHeaderDesc, "SizeOfRawData", rawSize) || rawSize == 0 ||
            raw >= pe.GetSize())
            continue;
        map.push_back(
            {raw, std::min<uint64_t>(rawSize, pe.GetSize() - raw), "Section " + name + " raw data", {}});
    }
    std::stable_sort(map.begin(), map.end(),
                     [](const ImageRegion& x, const ImageRegion& y) { return x.at < y.at; });
    return map;
}

std::vector<RangePart> DescribeRange(const std::vector<ImageRegion>& map, uint64_t at, uint64_t length) {
    std::vector<RangePart> parts;
    const uint64_t end = at + length;
    uint64_t pos = at;
    while (pos < end) {
        const auto next = std::upper_bound(map.begin(), map.end(), pos,
                                           [](uint64_t p, const ImageRegion& r) { return p < r.at; });
        const ImageRegion* found = nullptr;
        // The region that starts last at or before pos and still reaches it;
        // a field wins over a block of data that encloses it.
        size_t looked = 0;
        for (auto r = next; r != map.begin() && looked < kOverlapLookBack; ++looked) {
            --r;
            if (pos < r->at + r->length && (!found || (found->field.empty() && !r->field.empty()))) {
                found = &*r;
                if (!found->field.empty()) break;
            }
        }
        if (found && !found->field.empty()) {
            if (parts.empty() || parts.back().region != found)
                parts.push_back({found->at, found->length, found});
            pos = found->at + found->length;
            continue;
        }
        // Data, of a region or of none, up to the next region's start.
        uint64_t stop = next != map.end() ? std::min(end, next->at) : end;
        if (found) stop = std::min(stop, found->at + found->length);
        if (!parts.empty() && parts.back().region == found && parts.back().at + parts.back().length == pos)
            parts.back().length += stop - pos;
        else
            parts.push_back({pos, stop - pos, found});
        pos = stop;
    }
    return parts;
}

} // namespace vorlith
