/*
 * Computes every hash of one image. Imphashes and the Rich hash come from parsed structures. A
 * budget then decides which section and resource ranges get digests. The byte work is split
 * between this thread and two workers that only read the shared buffer. Sections are moved into
 * the worker's sole keeping and moved back after the joins, so no list is touched by two threads
 * at once.
 */
#include "signatures/Hashes.h"

#include "engine/Authenticode.h"
#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Fingerprints.h"
#include "engine/Headers.h"
#include "engine/Resources.h"
#include "signatures/Crypto.h"

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace vorlith {

namespace {

// Bytes a worker hands to its digests at a time: large enough that the calls
// cost nothing, small enough to stay in the cache between the digests.
constexpr uint64_t kBlock = 256 * 1024;
// Section and resource data hashed in all: a few times the file, so that
// headers and data entries that name the same bytes again and again cannot
// make the work grow with their count.
uint64_t HashBudget(uint64_t fileSize) {
    // Example: a 10 MiB file allows 40 MiB + 64 MiB = 104 MiB of section and resource data.
    // Sections take their share first, in table order, and resources get what remains.
    return 4 * fileSize + (64u << 20);
}

QString Md5Of(crypto::Api& api, const std::string& text) {
    auto h = api.newHasher(crypto::kMd5);
    h->update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    h->finish();
    return QString::fromStdString(h->hex(crypto::kMd5));
}

QString EntryName(const PeFile& pe, const ResourceTree& tree, const ResourceNode& n) {
    // The high bit marks a named entry, whose string is read relative to the tree's root; an
    // unreadable name shows as "?".
    if (n.name & 0x80000000u) {
        std::u16string name;
        if (ReadResourceName(pe, tree.root, n.name, name)) return QString::fromStdU16String(name);
        return QStringLiteral("?");
    }
    // Only depth-1 entries, the types, are turned into type names; an id of 3 at depth 2 stays
    // "3".
    if (n.depth == 1)
        if (const char* type = GetResourceTypeName(n.name); type && *type) return QString::fromLatin1(type);
    return QString::number(n.name);
}

QList<ResourceHashes> ListResources(const PeFile& pe) {
    QList<ResourceHashes> list;
    const ResourceTree tree = WalkResourceTree(pe);
    for (const ResourceNode& n : tree.nodes) {
        if (n.kind != ResourceNodeKind::DataEntry) continue;
        QStringList path;
        // Walks up the parent indices and prepends each Entry ancestor, so the path reads from the
        // root down, as TYPE/NAME/LANGUAGE.
        for (int32_t p = n.parent; p >= 0; p = tree.nodes[size_t(p)].parent)
            if (tree.nodes[size_t(p)].kind == ResourceNodeKind::Entry)
                path.prepend(EntryName(pe, tree, tree.nodes[size_t(p)]));
        ResourceHashes r;
        r.path = path.join(QLatin1Char('/'));
        uint32_t size = 0;
        const Pos data = GetResourceData(pe, n.position, &size);
        if (data == kNowhere) {
            // Data that cannot be placed keeps size 0 and offset kNowhere, and the budget loop
            // never marks it hashed.
            r.offset = kNowhere;
        } else {
            r.offset = data;
            r.size = size;
        }
        list.append(r);
    }
    return list;
}

} // namespace

HashReport ComputeHashes(const PeFile& pe, const std::function<void(double)>& progress) {
    HashReport report;
    std::string why;
    crypto::Api* api = CryptoModule(&why);
    const uint8_t* data = pe.GetBuffer();
    const uint64_t size = pe.GetSize();

    // Format work first: it needs no digest.
    if (auto text = ImportHashText(pe, false); text && api) report.imphash = Md5Of(*api, *text);
    if (auto text = ImportHashText(pe, true); text && api) report.delayImphash = Md5Of(*api, *text);
    if (auto rich = RichHashData(pe); rich && api) {
        auto h = api->newHasher(crypto::kMd5);
        h->update(rich->data(), rich->size());
        h->finish();
        report.richHash = QString::fromStdString(h->hex(crypto::kMd5));
    }
    uint64_t budget = HashBudget(size);
    // An unreadable count reads as zero sections.
    const uint16_t sectionCount = GetNumberOfSections(pe).value_or(0);
    const Pos table = GetSectionTable(pe);
    for (uint16_t i = 0; i < sectionCount; ++i) {
        uint64_t raw = 0, rawSize = 0;
        // A header that cannot be read ends the list and keeps the sections before it.
        if (!ReadArrayValue(pe, table, i, SectionHeaderDesc, "PointerToRawData", raw) ||
            !ReadArrayValue(pe, table, i, SectionHeaderDesc, "SizeOfRawData", rawSize))
            break;
        SectionHashes s;
        s.name = QString::fromLatin1(ReadSectionName(pe, i).c_str());
        // Clamped to the file. Example: for a 0x1000-byte file, raw 0xE00 and size 0x400 give size
        // 0x200, and an offset past the end gives size 0.
        s.offset = std::min<uint64_t>(raw, size);
        s.size = std::min<uint64_t>(rawSize, size - s.offset);
        // Greedy: a section too large for what is left is skipped, but later smaller ones can
        // still fit.
        s.hashed = s.size <= budget;
        budget -= s.hashed ? s.size : 0;
        report.sections.append(s);
    }
    report.resources = ListResources(pe);
    for (ResourceHashes& r : report.resources) {
        r.hashed = r.offset != kNowhere && r.size <= budget;
        budget -= r.hashed ? r.size : 0;
    }
    // Without the module the report still carries sections and resources with their hashed flags,
    // but no digests; error says why.
    if (!api) {
        report.error = QString::fromStdString(why);
        return report;
    }

    const std::vector<ByteRange> signedRanges = GetSignedRanges(pe).ranges;
    // The worker fills the sections' digests; nobody reads them meanwhile.
    QList<SectionHashes> sections = std::move(report.sections);
    // Worker 1: ssdeep, the slowest.
    std::string fuzzy;
    // Captures by reference; fuzzy is read only after the join.
    std::thread fuzzyWorker([&] {
        auto f = api->newFuzzyHasher();
        for (uint64_t at = 0; at < size; at += kBlock)
            f->update(data + at, size_t(std::min(kBlock, size - at)));
        fuzzy = f->digest();
    });
    // Worker 2: the authentihashes, the sections and the file's entropy.
    // Sections whose raw data is the same range share their digests.
    std::map<std::pair<uint64_t, uint64_t>, qsizetype> firstOfRange;
    // One hasher gives both SHA-1 and SHA-256 in a single pass over the signed ranges.
    auto authentihash = api->newHasher(crypto::kSha1 | crypto::kSha256);
    ByteHistogram fileHistogram;
    std::thread rangeWorker([&] {
        for (const ByteRange& r : signedRanges)
            for (uint64_t at = r.pos; at < r.end(); at += kBlock)
                authentihash->update(data + at, size_t(std::min(kBlock, r.end() - at)));
        authentihash->finish();
        for (qsizetype i = 0; i < sections.size(); ++i) {
            SectionHashes& s = sections[i];
            if (!s.hashed) continue;
            // Keyed by (offset, size). A repeat copies from the first section of that range, which
            // is already filled because the loop runs in index order.
            const auto [it, fresh] = firstOfRange.try_emplace({s.offset, s.size}, i);
            if (!fresh) {
                const SectionHashes& same = sections[it->second];
                s.md5 = same.md5;
                s.sha256 = same.sha256;
                s.entropy = same.entropy;
                continue;
            }
            auto h = api->newHasher(crypto::kMd5 | crypto::kSha256);
            ByteHistogram histogram;
            for (uint64_t at = s.offset; at < s.offset + s.size; at += kBlock) {
                const size_t n = size_t(std::min<uint64_t>(kBlock, s.offset + s.size - at));
                h->update(data + at, n);
                histogram.add(data + at, n);
            }
            h->finish();
            s.md5 = QString::fromStdString(h->hex(crypto::kMd5));
            s.sha256 = QString::fromStdString(h->hex(crypto::kSha256));
            s.entropy = histogram.entropy();
        }
        for (uint64_t at = 0; at < size; at += kBlock)
            fileHistogram.add(data + at, size_t(std::min(kBlock, size - at)));
    });
    // This thread: the file's digests.
    auto file = api->newHasher(crypto::kMd5 | crypto::kSha1 | crypto::kSha256);
    for (uint64_t at = 0; at < size; at += kBlock) {
        file->update(data + at, size_t(std::min(kBlock, size - at)));
        // Progress comes only from this thread, every 64 blocks (16 MiB), so it tracks the file
        // digests, not the workers.
        if (progress && (at / kBlock) % 64 == 0) progress(double(at) / double(size));
    }
    file->finish();
    // Resource digests run here while the workers run, since all three only read data.
    for (ResourceHashes& r : report.resources) {
        if (!r.hashed) continue;
        auto h = api->newHasher(crypto::kSha256);
        h->update(data + r.offset, size_t(r.size));
        h->finish();
        r.sha256 = QString::fromStdString(h->hex(crypto::kSha256));
    }
    // Both joins must come before fuzzy, fileHistogram, authentihash and sections are read below.
    rangeWorker.join();
    fuzzyWorker.join();
    if (progress) progress(1.0);

    report.md5 = QString::fromStdString(file->hex(crypto::kMd5));
    report.sha1 = QString::fromStdString(file->hex(crypto::kSha1));
    report.sha256 = QString::fromStdString(file->hex(crypto::kSha256));
    report.ssdeep = QString::fromStdString(fuzzy);
    report.entropy = fileHistogram.entropy();
    report.authentihashSha1 = QString::fromStdString(authentihash->hex(crypto::kSha1));
    report.authentihashSha256 = QString::fromStdString(authentihash->hex(crypto::kSha256));
    report.sections = std::move(sections);
    return report;
}

} // namespace vorlith
