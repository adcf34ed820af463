/*
 * Builds the layout map and the entropy data behind the first-look view. MapFileLayout reads the
 * section table, SizeOfHeaders, the certificate table, the overlay start and each data directory,
 * and emits one region per item, each cut at the end of the file. EntropyIndex::Build makes one
 * pass over the buffer in kChunk steps and stores running byte counts at every chunk boundary.
 * entropy() then combines two of those rows with the bytes of the partial chunks at either end. A
 * small mutex-guarded list keeps the newest indexes by revision and size, and MakeEntropyProfile
 * samples one at fixed block steps.
 */
#include "engine/FileMap.h"

#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Fingerprints.h"
#include "engine/Headers.h"
#include "engine/PeFormat.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <new>

namespace vorlith {

namespace {

// "Export Directory RVA" -> "Export Directory".
std::string DirectoryName(int slot) {
    // The display name comes from the DataDirectoriesDesc row of the slot's RVA field; trailing
    // spaces go first so that a padded "Export Directory RVA  " still loses its suffix.
    std::string name = DataDirectoriesDesc[DataDirectoryRvaField(slot)].name;
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // The suffix is stripped only when something is left before it, so a name that is just " RVA"
    // stays as it is.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, " RVA") == 0) name.resize(name.size() - 4);
    return name;
}

// Reads the fixed-size name field and stops at the first NUL; bytes outside printable ASCII become
// '?'. A failed read or a leading NUL leaves the name empty, so section 3 then shows as "#3".
std::string PrintableSectionName(const PeFile& pe, Pos header, uint64_t k) {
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

// Shannon sum of -p log2 p over the nonzero counts; with 256 distinct byte values seen once each
// (total 256), every p is 1/256 and h is 8. A total of 0 returns before any division.
double EntropyOfCounts(const uint64_t counts[256], uint64_t total) {
    if (total == 0) return 0;
    double h = 0;
    for (int v = 0; v < 256; ++v)
        if (counts[v]) {
            const double p = double(counts[v]) / double(total);
            h -= p * std::log2(p);
        }
    return h;
}

} // namespace

std::vector<MapRegion> MapFileLayout(const PeFile& pe) {
    std::vector<MapRegion> out;
    if (!pe.IsAttached()) return out;
    const uint64_t size = pe.GetSize();
    // Clamps a range to the file: with size 1000, cut(900, 300) gives 100, and any start at or
    // past 1000 gives 0.
    auto cut = [size](uint64_t at, uint64_t length) { return at >= size ? 0 : std::min(length, size - at); };

    const Pos table = GetSectionTable(pe);
    const uint64_t declared = GetNumberOfSections(pe).value_or(0);
    // Only headers lying wholly inside the file are walked, whatever NumberOfSections claims:
    // `fit` is the number of whole kSectionHeaderSize records between the table and the end of the
    // file.
    const uint64_t fit = table < size ? (size - table) / kSectionHeaderSize : 0;
    const uint64_t count = std::min(declared, fit);
    uint64_t sizeOfHeaders = 0;
    // When the read fails, sizeOfHeaders stays 0 and the end of the section table alone sets the
    // headers region.
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "SizeOfHeaders", sizeOfHeaders);
    // The headers reach at least to the end of the section table.
    const uint64_t headersEnd = std::max<uint64_t>(sizeOfHeaders, table + count * kSectionHeaderSize);
    out.push_back({MapRegionKind::Headers, 0, cut(0, headersEnd), 0, "Headers", -1});

    for (uint64_t k = 0; k < count; ++k) {
        uint64_t raw = 0, rawSize = 0, virtualSize = 0;
        ReadArrayValue(pe, table, k, SectionHeaderDesc, "PointerToRawData", raw);
        ReadArrayValue(pe, table, k, SectionHeaderDesc, "SizeOfRawData", rawSize);
        ReadArrayValue(pe, table, k, SectionHeaderDesc, "VirtualSize", virtualSize);
        MapRegion r;
        r.kind = MapRegionKind::Section;
        // The start is clamped to the file so the region is always drawable; a raw size of 0 gives
        // an empty raw part whatever the pointer holds.
        r.at = std::min<uint64_t>(raw, size);
        r.length = rawSize ? cut(raw, rawSize) : 0;
        // Only a virtual size above the raw size counts: virtual 0x3000 over raw 0x1000 gives
        // 0x2000 in memory only.
        r.memoryOnly = virtualSize > rawSize ? virtualSize - rawSize : 0;
        r.name = PrintableSectionName(pe, table + k * kSectionHeaderSize, k);
        r.index = int(k);
        out.push_back(std::move(r));
    }
    // The certificate table is shown only when it starts inside the file, and is cut at its end.
    if (auto certs = GetCertificateTable(pe); certs && certs->pos < size)
        out.push_back({MapRegionKind::Certificate, certs->pos, cut(certs->pos, certs->size), 0,
                       "Certificate Table", kDirSecurity});
    if (const Pos overlay = GetOverlayStart(pe); overlay != kNowhere)
        out.push_back({MapRegionKind::Overlay, overlay, size - overlay, 0, "Overlay", -1});

    for (int slot = 0; slot < kDataDirectoryCount; ++slot) {
        if (slot == kDirSecurity) continue; // a file offset, in the band already
        const auto dir = GetDirectoryRange(pe, slot);
        // Directories whose resolved start lies at or past the end of the file are left off the
        // map.
        if (!dir || dir->pos >= size) continue;
        out.push_back(
            {MapRegionKind::Directory, dir->pos, dir->end(pe) - dir->pos, 0, DirectoryName(slot), slot});
    }
    return out;
}

// --- entropy -----------------------------------------------------------------------------------

std::shared_ptr<const EntropyIndex> EntropyIndex::Build(const PeFile& pe, const Progress& progress) {
    std::shared_ptr<EntropyIndex> index(new (std::nothrow) EntropyIndex);
    if (!index) return nullptr;
    index->m_revision = pe.Revision();
    index->m_size = pe.GetSize();
    // Only whole chunks enter the prefix table: a 150 KiB file has 2 chunks and 3 rows, and
    // entropy() reads the last 22 KiB directly.
    const uint64_t chunks = index->m_size / kChunk;
    index->m_prefix.assign((chunks + 1) * 256, 0);
    const uint8_t* data = pe.GetBuffer();
    for (uint64_t k = 0; k < chunks; ++k) {
        ByteHistogram h;
        h.add(data + k * kChunk, kChunk);
        const uint32_t* before = &index->m_prefix[k * 256];
        uint32_t* row = &index->m_prefix[(k + 1) * 256];
        // Row k + 1 is row k plus chunk k's counts, which keeps the rule that row k counts every
        // byte before chunk k.
        for (int v = 0; v < 256; ++v)
            row[v] = before[v] + uint32_t(h.counts[v]);
        // Asked every 16 MiB: often enough for a progress bar, rarely enough to cost nothing.
        if (progress && (k + 1) % 256 == 0 && !progress((k + 1) * kChunk, index->m_size)) return nullptr;
    }
    // The final report covers the tail even when the chunk count is not a multiple of 256; a false
    // answer there still discards the index.
    if (progress && !progress(index->m_size, index->m_size)) return nullptr;
    return index;
}

// Example with kChunk 65536: at 1000 and length 200000 give end 201000, first 1 and last 3. Bytes
// [1000, 65536) and [196608, 201000) are counted directly, and chunks 1 and 2 come from row 3
// minus row 1.
double EntropyIndex::entropy(const PeFile& pe, uint64_t at, uint64_t length) const {
    if (at >= m_size) return 0;
    const uint64_t end = at + std::min(length, m_size - at);
    const uint8_t* data = pe.GetBuffer();
    ByteHistogram h;
    const uint64_t first = (at + kChunk - 1) / kChunk; // the first whole chunk
    const uint64_t last = end / kChunk;                // one past the last whole chunk
    // No whole chunk lies inside the range (at 1000 and length 100 give first 1 and last 0), so
    // every byte is counted directly.
    if (first >= last) {
        h.add(data + at, size_t(end - at));
    } else {
        h.add(data + at, size_t(first * kChunk - at));
        h.add(data + last * kChunk, size_t(end - last * kChunk));
        const uint32_t* a = &m_prefix[first * 256];
        const uint32_t* b = &m_prefix[last * 256];
        for (int v = 0; v < 256; ++v)
            h.counts[v] += b[v] - a[v];
        // The prefix differences bypass add(), so total is set to the full range length rather
        // than just the partial bytes.
        h.total = end - at;
    }
    return EntropyOfCounts(h.counts, h.total);
}

namespace {

// The last few indexes made, newest first: a window, the command line and a
// benchmark each look at one or two images at a time.
constexpr size_t kKeptIndexes = 4;
std::mutex g_indexLock;
std::deque<std::shared_ptr<const EntropyIndex>> g_indexes;

} // namespace

// Scans the kept indexes under the lock. The size is compared too, and the returned shared_ptr
// keeps the index alive even if it is evicted later.
std::shared_ptr<const EntropyIndex> FindEntropyIndex(const PeFile& pe) {
    // Revisions are never shared by two images, so the revision alone names the bytes.
    const uint64_t revision = pe.Revision();
    std::lock_guard<std::mutex> lock(g_indexLock);
    for (const auto& index : g_indexes)
        if (index->revision() == revision && index->size() == pe.GetSize()) return index;
    return nullptr;
}

std::shared_ptr<const EntropyIndex> GetEntropyIndex(const PeFile& pe,
                                                    const EntropyIndex::Progress& progress) {
    // The build runs outside the lock, so a long pass over a large image does not block lookups
    // for other images.
    if (auto kept = FindEntropyIndex(pe)) return kept;
    auto index = EntropyIndex::Build(pe, progress);
    if (!index) return nullptr;
    std::lock_guard<std::mutex> lock(g_indexLock);
    // Newest first, so FindEntropyIndex meets the latest match first; beyond kKeptIndexes the
    // oldest is dropped.
    g_indexes.push_front(index);
    if (g_indexes.size() > kKeptIndexes) g_indexes.pop_back();
    return index;
}

// Ceiling of size / kEntropyBlocks, floored at kMinEntropyBlock: 10 MiB gives 40960, while 100 KiB
// gives 400 and is raised to 4096.
uint64_t EntropyBlockSize(uint64_t fileSize) {
    return std::max(kMinEntropyBlock, (fileSize + kEntropyBlocks - 1) / kEntropyBlocks);
}

EntropyProfile MakeEntropyProfile(const PeFile& pe, const EntropyIndex& index) {
    EntropyProfile profile;
    profile.blockSize = EntropyBlockSize(index.size());
    // Blocks step from 0, and entropy() cuts the last block at the end of the image; an empty
    // image gives no values.
    for (uint64_t at = 0; at < index.size(); at += profile.blockSize)
        profile.values.push_back(index.entropy(pe, at, profile.blockSize));
    return profile;
}

} // namespace vorlith
