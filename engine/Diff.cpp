/*
 * Finds where two byte images differ and names which part of a PE image a byte range falls in.
 * CompareBytes and CompareFiles pass bytes to CompareBlock, which reports each differing offset to
 * a RangeCollector. The collector joins nearby differences into DiffRanges and caps how many are
 * kept. ImageMap lays out the header fields, section headers and section raw data of an image as
 * regions sorted by start, numbering each structure so its name can be rebuilt later. ForEachPart
 * walks a range over those regions, handing out whole fields and merged stretches of data in
 * order.
 */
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
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlith {

namespace {

// Bytes checked with a single memcmp before any byte-level search, so an equal block costs only
// that call.
constexpr uint64_t kBlock = 64 * 1024;
// Bytes read from each file per step in CompareFiles; both buffers are allocated once at this
// size.
constexpr size_t kFileBlock = 1 << 20;
// How far back DescribeRange looks for a region that reaches a position;
// regions overlap only in damaged images.
constexpr size_t kOverlapLookBack = 64;

// Builds ranges from differing offsets, which must arrive in increasing order: the gap test
// subtracts the open range's end from the new offset without checking for wrap.
class RangeCollector {
  public:
    RangeCollector(ByteDiff& out, size_t maxRanges) : m_out(out), m_max(maxRanges) {}
    void differs(uint64_t at) {
        // Joins when fewer than kDiffJoinGap equal bytes separate the new difference from the open
        // range. E.g. open {10,1}, then 12: gap 12 - 11 = 1, so the range becomes {10,3}; then 30:
        // gap 30 - 13 = 17, so {10,3} is flushed and {30,1} opened.
        if (m_open && at - (m_cur.at + m_cur.length) < kDiffJoinGap) {
            m_cur.length = at + 1 - m_cur.at;
            return;
        }
        flush();
        m_cur = {at, 1};
        m_open = true;
    }
    // Must be called once after the last difference, or the open range is lost.
    void flush() {
        if (!m_open) return;
        // Past maxRanges only the count grows, so memory stays bounded while the total number of
        // ranges is still known.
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
    // Inside a block that differs, equal 8-byte words are skipped and other bytes are tested one
    // by one; memcpy keeps the unaligned loads well defined.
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
            // After any byte of a differing word the scan moves on by one byte, so the next word
            // compare starts mid-word and every byte of that word is still tested.
            if (a[off + i] != b[off + i]) ranges.differs(base + off + i);
            ++i;
        }
    }
}

class File {
  public:
    // O_NONBLOCK keeps open from waiting on a FIFO, and size() then refuses anything that is not a
    // regular file. A failed open leaves m_fd negative, which size() reports as false.
    explicit File(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~File() {
        if (m_fd >= 0) ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Must succeed before read(). It also advises the kernel that the file will be read
    // sequentially.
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
            // A signal before any data is retried. End of file before n bytes, for example a file
            // that shrank since fstat, gives false.
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            done += static_cast<size_t>(r);
        }
        return true;
    }

  private:
    int m_fd;
};

// The structures named before the sections.
const char* const kStructures[] = {"Dos Header", "Nt Headers", "File Header", "Optional Header",
                                   "Data Directories"};
// Structure number of the first section header. Section k takes kFirstSection + 2k for its header
// and the number after it for its raw data.
constexpr uint32_t kFirstSection = 5;

// Adds one region per field of the structure at p, skipping fields of size zero or fields reaching
// past the buffer. The whole structure is dropped when its first byte lies outside.
void AddFields(const PeFile& pe, std::vector<ImageRegion>& out, uint32_t structure, Pos p, StructDesc d) {
    if (!pe.IsInBuffer(p, 1)) return;
    for (int i = 0; d[i].type != FT_END; ++i) {
        const Pos at = p + GetFieldOffset(pe, p, d, i);
        const uint32_t size = GetFieldSize(pe, at, d[i].type);
        if (size == 0 || !pe.IsInBuffer(at, size)) continue;
        // A field without a name (a reserved word) is named as data.
        out.push_back({at, size, structure, *d[i].name ? d[i].name : nullptr, nullptr});
    }
}

// Builds a printable name: it stops at the first NUL and replaces bytes outside printable ASCII
// with '?'. When nothing remains it falls back to "#" and the index, e.g. "#3" for the fourth
// section.
std::string SectionName(const PeFile& pe, Pos header, uint64_t k) {
    char raw[kSectionNameSize] = {};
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

// Where each field of a section header lies in it, in descriptor order.
struct HeaderField {
    uint32_t at, size;
    const char* name;
};

// Offsets are relative to the header start, computed once with an empty PeFile at position 0. This
// relies on the section header layout not depending on the image. The static local is initialized
// only once, even under concurrent first calls.
const std::vector<HeaderField>& SectionHeaderFields() {
    static const std::vector<HeaderField> fields = [] {
        std::vector<HeaderField> f;
        PeFile none;
        for (int i = 0; SectionHeaderDesc[i].type != FT_END; ++i)
            f.push_back({uint32_t(GetFieldOffset(none, 0, SectionHeaderDesc, i)),
                         GetFieldSize(none, 0, SectionHeaderDesc[i].type), SectionHeaderDesc[i].name});
        return f;
    }();
    return fields;
}

} // namespace

ByteDiff CompareBytes(const uint8_t* a, uint64_t na, const uint8_t* b, uint64_t nb, size_t maxRanges) {
    ByteDiff out;
    RangeCollector ranges(out, maxRanges);
    // Bytes past the shorter length are never reported as ranges; a difference in size is left to
    // the caller.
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
    // out is reset only after both files are sized and both buffers exist, so those earlier
    // failures leave it untouched.
    out = ByteDiff();
    RangeCollector ranges(out, maxRanges);
    const uint64_t n = std::min(sizeA, sizeB);
    for (uint64_t off = 0; off < n; off += kFileBlock) {
        const size_t len = static_cast<size_t>(std::min<uint64_t>(kFileBlock, n - off));
        // Both files advance by the same len per step, so offset off of one is always compared
        // with offset off of the other.
        if (!fa.read(ba.get(), len) || !fb.read(bb.get(), len)) return false;
        CompareBlock(ba.get(), bb.get(), len, off, ranges);
    }
    ranges.flush();
    return true;
}

ImageMap::ImageMap(const PeFile& pe) {
    if (!pe.IsAttached()) return;
    std::vector<ImageRegion>& map = m_regions;
    AddFields(pe, map, 0, 0, DosHeaderDesc);
    AddFields(pe, map, 1, GetNtHeaders(pe), NtSignatureDesc);
    AddFields(pe, map, 2, GetFileHeader(pe), FileHeaderDesc);
    AddFields(pe, map, 3, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe));
    AddFields(pe, map, 4, GetDataDirectories(pe), DataDirectoriesDesc);
    const Pos table = GetSectionTable(pe);
    const uint64_t count = GetNumberOfSections(pe).value_or(0);
    // Bounds the header count by the whole headers between the table and the end of file, so a
    // huge NumberOfSections cannot drive the loop past the image.
    const uint64_t fit = table < pe.GetSize() ? (pe.GetSize() - table) / kSectionHeaderSize : 0;
    for (uint64_t k = 0; k < std::min(count, fit); ++k) {
        const Pos header = table + k * kSectionHeaderSize;
        // One name is pushed per header in index order, so m_sectionNames[k] serves structure
        // numbers kFirstSection + 2k and the one after it.
        m_sectionNames.push_back(SectionName(pe, header, k));
        const uint32_t structure = kFirstSection + 2 * uint32_t(k);
        map.push_back({header, kSectionHeaderSize, structure, nullptr, SectionHeaderDesc});
        uint64_t raw = 0, rawSize = 0;
        // Raw data gets a region only when both fields read, its size is non-zero and it starts
        // inside the file. Its length is clipped at the file end.
        if (!ReadArrayValue(pe, table, k, SectionHeaderDesc, "PointerToRawData", raw) ||
            !ReadArrayValue(pe, table, k, SectionHeaderDesc, "SizeOfRawData", rawSize) || rawSize == 0 ||
            raw >= pe.GetSize())
            continue;
        map.push_back(
            {raw, std::min<uint64_t>(rawSize, pe.GetSize() - raw), structure + 1, nullptr, nullptr});
    }
    // The stable sort keeps regions that start at the same position in the order they were added.
    std::stable_sort(map.begin(), map.end(),
                     [](const ImageRegion& x, const ImageRegion& y) { return x.at < y.at; });
}

std::string ImageMap::structureName(uint32_t structure) const {
    if (structure < kFirstSection) return kStructures[structure];
    // Decodes the numbering. E.g. structure 8 gives k = (8 - 5) / 2 = 1 with remainder 1, so
    // "Section <name of section 1> raw data". An unknown number gives an empty name.
    const uint32_t k = (structure - kFirstSection) / 2;
    if (k >= m_sectionNames.size()) return {};
    return (structure - kFirstSection) % 2 == 0 ? "Section Header " + m_sectionNames[k]
                                                : "Section " + m_sectionNames[k] + " raw data";
}

bool ImageMap::sameName(uint32_t structure, const ImageMap& in, uint32_t other) const {
    // Fixed structures match by number. Sections match by kind and name rather than index, so a
    // section at another position in the other image still pairs up.
    if (structure < kFirstSection || other < kFirstSection) return structure == other;
    const uint32_t k = (structure - kFirstSection) / 2, j = (other - kFirstSection) / 2;
    // Numbers outside either name list fall back to comparing the built names.
    if (k >= m_sectionNames.size() || j >= in.m_sectionNames.size())
        return structureName(structure) == in.structureName(other);
    return (structure - kFirstSection) % 2 == (other - kFirstSection) % 2 &&
           m_sectionNames[k] == in.m_sectionNames[j];
}

std::vector<RangePart> DescribeRange(const ImageMap& map, uint64_t at, uint64_t length) {
    std::vector<RangePart> parts;
    ForEachPart(map, at, length, [&](const RangePart& p) {
        parts.push_back(p);
        return true;
    });
    return parts;
}

void ForEachPart(const ImageMap& imageMap, uint64_t at, uint64_t length,
                 const std::function<bool(const RangePart&)>& give) {
    const std::vector<ImageRegion>& map = imageMap.regions();
    // A part of data is held back until the next part shows where it ends;
    // a field is given at once.
    std::optional<RangePart> held;
    // Gives the held data part, if any. It returns false when the receiver asked to stop, so each
    // caller returns at once.
    auto flush = [&]() {
        const bool more = !held || give(*held);
        held.reset();
        return more;
    };
    RangePart last; // the field given last
    const uint64_t end = at + length;
    uint64_t pos = at;
    while (pos < end) {
        // next is the first region starting after pos, so only regions before it can contain pos.
        const auto next = std::upper_bound(map.begin(), map.end(), pos,
                                           [](uint64_t p, const ImageRegion& r) { return p < r.at; });
        const ImageRegion* found = nullptr;
        // The region that starts last at or before pos and still reaches it;
        // a field (or a section header) wins over a block of data that
        // encloses it.
        auto named = [](const ImageRegion* r) { return r->field || r->fields; };
        size_t looked = 0;
        // Looks back at most kOverlapLookBack regions, keeping the latest one that reaches pos and
        // switching to a named one when one appears. It stops at the first named region found.
        for (auto r = next; r != map.begin() && looked < kOverlapLookBack; ++looked) {
            --r;
            if (pos < r->at + r->length && (!found || (!named(found) && named(&*r)))) {
                found = &*r;
                if (named(found)) break;
            }
        }
        if (found && named(found)) {
            RangePart part{found->at, found->length, found, found->field};
            // A section header is split into its fields: the part given is the first field, in
            // SectionHeaderFields order, that ends past pos.
            if (found->fields) {
                // The field of the section header that holds pos.
                for (const HeaderField& f : SectionHeaderFields())
                    if (pos < found->at + f.at + f.size) {
                        part = {found->at + f.at, f.size, found, f.name};
                        break;
                    }
            }
            // A part equal to the one just given, with no data between them, is not given again.
            if (held || last.region != found || last.at != part.at) {
                if (!flush() || !give(part)) return;
                last = part;
            }
            // pos jumps past the whole field, so a field that starts before at or ends after end
            // is still given whole.
            pos = part.at + part.length;
            continue;
        }
        // Data, of a region or of none, up to the next region's start.
        uint64_t stop = next != map.end() ? std::min(end, next->at) : end;
        if (found) stop = std::min(stop, found->at + found->length);
        // Data that continues the held part within the same region extends it instead of starting
        // a new part.
        if (held && held->region == found && held->at + held->length == pos) {
            held->length += stop - pos;
        } else {
            if (!flush()) return;
            held = RangePart{pos, stop - pos, found, nullptr};
            // last is cleared so that a field after this data is given even if it equals the field
            // given before.
            last = RangePart();
        }
        pos = stop;
    }
    // Gives any data still held when the range ends.
    flush();
}

} // namespace vorlith
