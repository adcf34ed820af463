// How a file is laid out, for the analyst's first look: the headers, each
// section (its raw data, and what it has only in memory), the data
// directories inside them, the certificate table and the overlay; and how
// random its bytes are, block by block and region by region.
#pragma once

#include "engine/PeFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlith {

enum class MapRegionKind : uint8_t { Headers, Section, Directory, Certificate, Overlay };

struct MapRegion {
    MapRegionKind kind = MapRegionKind::Headers;
    // The range in the file, cut at the end of the file.
    uint64_t at = 0;
    uint64_t length = 0;
    // Sections: the bytes it has in memory beyond its raw data (a virtual
    // size above the raw size), drawn beside the raw part in proportion.
    uint64_t memoryOnly = 0;
    // "Headers", the section's name (".text", "#3" when it has none),
    // "Import Directory", "Certificate Table", "Overlay".
    std::string name;
    // Sections: the section's number; directories: the directory slot.
    int index = -1;
};

// The regions of the image: first the headers, the sections in table order,
// the certificate table and the overlay (the band); then the data
// directories that lie in the file, each inside the band. Sections are
// taken as far as the section table fits in the file.
std::vector<MapRegion> MapFileLayout(const PeFile& pe);

// Byte counts of the image at every chunk boundary, made in one pass over its
// bytes: the entropy of any range is then worked out from two rows and the
// bytes of its two partial chunks, so a file with thousands of overlapping
// sections costs no more than one with three.
class EntropyIndex {
  public:
    static constexpr uint64_t kChunk = 64 << 10;

    // Reads the image once. `progress`, when given, is told the bytes done
    // and the total now and then; returning false stops the work, and the
    // result is null.
    using Progress = std::function<bool(uint64_t done, uint64_t total)>;
    static std::shared_ptr<const EntropyIndex> Build(const PeFile& pe, const Progress& progress = {});

    // The revision of the image the index was made from (PeFile::Revision).
    uint64_t revision() const { return m_revision; }
    uint64_t size() const { return m_size; }
    // Shannon entropy of [at, at + length) in bits per byte, 0 to 8; the
    // range is cut at the end of the image, and an empty one gives 0. `pe`
    // must be at the revision the index was made from.
    double entropy(const PeFile& pe, uint64_t at, uint64_t length) const;

  private:
    EntropyIndex() = default;
    uint64_t m_revision = 0;
    uint64_t m_size = 0;
    // (chunks + 1) rows of 256 counts: row k counts the bytes before chunk k.
    std::vector<uint32_t> m_prefix;
};

// The index of the image at its current revision, if one was made and is
// still kept; null otherwise.
std::shared_ptr<const EntropyIndex> FindEntropyIndex(const PeFile& pe);
// The kept index, or a new one (then kept: the last few are). Null only when
// `progress` stopped the work.
std::shared_ptr<const EntropyIndex> GetEntropyIndex(const PeFile& pe,
                                                    const EntropyIndex::Progress& progress = {});

// The entropy curve: blocks of a fixed size from the start of the file, the
// last one shorter. The blocks are the file cut into 256, but never shorter
// than 4 KiB, below which the measure says little.
struct EntropyProfile {
    uint64_t blockSize = 0;
    std::vector<double> values;
};
constexpr uint64_t kEntropyBlocks = 256;
constexpr uint64_t kMinEntropyBlock = 4096;
// Above this many bits per byte data is most likely compressed or encrypted.
constexpr double kPackedEntropy = 7.2;
uint64_t EntropyBlockSize(uint64_t fileSize);
EntropyProfile MakeEntropyProfile(const PeFile& pe, const EntropyIndex& index);

} // namespace vorlith
