// Where two byte images differ, and which structure of an image a range of
// bytes belongs to: the engine side of the "Changes" view and of
// `vorlith-cli diff`. Texts for display are made by the pages.
#pragma once

#include "engine/Descriptors.h"
#include "engine/PeFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorlith {

struct DiffRange {
    uint64_t at = 0;
    uint64_t length = 0;
};

struct ByteDiff {
    // Ranges of the common length (the shorter of the two) where the bytes
    // differ, in order; runs of fewer than kDiffJoinGap equal bytes between
    // two differences do not split a range.
    std::vector<DiffRange> ranges;
    // Ranges found beyond the maxRanges kept.
    uint64_t moreRanges = 0;
};

constexpr uint64_t kDiffJoinGap = 8;

// Compares [a, a + na) with [b, b + nb) over min(na, nb) bytes, block by
// block, reading nothing outside either.
ByteDiff CompareBytes(const uint8_t* a, uint64_t na, const uint8_t* b, uint64_t nb, size_t maxRanges);

// The same over two files, read block by block: memory stays small and no
// page of either file is mapped. False when either cannot be read; sizes
// receive the files' sizes.
bool CompareFiles(const std::string& a, const std::string& b, size_t maxRanges, ByteDiff& out,
                  uint64_t& sizeA, uint64_t& sizeB);

// A named region of an image: a field of a header (structure and field), a
// whole section header (whose fields DescribeRange names one by one), a
// section's raw data (structure only).
struct ImageRegion {
    uint64_t at = 0;
    uint64_t length = 0;
    uint32_t structure = 0;      // ImageMap::structureName
    const char* field = nullptr; // "NumberOfSections"; null for a section header or a block of data
    StructDesc fields = nullptr; // a section header: the descriptor of its fields
};

// The named regions of an image, sorted by position: the DOS header, NT
// signature, file header, optional header and data directories field by
// field, each section header, and each section's raw data. Only what lies
// inside the buffer; the section count is bounded by what the file can hold.
// A few dozen bytes a section, whatever the number of fields.
class ImageMap {
  public:
    ImageMap() = default;
    explicit ImageMap(const PeFile& pe);

    const std::vector<ImageRegion>& regions() const { return m_regions; }
    // "File Header", "Section Header .text", "Section .text raw data".
    std::string structureName(uint32_t structure) const;
    // Whether `structure` here and `other` of map `in` have the same name.
    bool sameName(uint32_t structure, const ImageMap& in, uint32_t other) const;

  private:
    std::vector<ImageRegion> m_regions;
    std::vector<std::string> m_sectionNames;
};

// A piece of a changed range: a whole field, or a stretch of data of a
// region or of no region at all (region null).
struct RangePart {
    uint64_t at = 0;
    uint64_t length = 0;
    const ImageRegion* region = nullptr;
    const char* field = nullptr; // the field's name; null for data
};

// Splits [at, at + length) over the regions of `map`, handing each part to
// `part` in order until it returns false. A field touched anywhere is given
// whole.
void ForEachPart(const ImageMap& map, uint64_t at, uint64_t length,
                 const std::function<bool(const RangePart&)>& part);
// The same, as a list.
std::vector<RangePart> DescribeRange(const ImageMap& map, uint64_t at, uint64_t length);

} // namespace vorlith
