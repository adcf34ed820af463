// Where two byte images differ, and which structure of an image a range of
// bytes belongs to: the engine side of the "Changes" view and of
// `vorlith-cli diff`. Texts for display are made by the pages.
#pragma once

#include "engine/PeFile.h"

#include <cstdint>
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
// section's raw data (structure only).
struct ImageRegion {
    uint64_t at = 0;
    uint64_t length = 0;
    std::string structure; // "File Header", "Section Header .text", "Section .text raw data"
    std::string field;     // "NumberOfSections"; empty for a block of data
};

// The named regions of an image, sorted by position: the DOS header, NT
// signature, file header, optional header and data directories field by
// field, each section header field by field, and each section's raw data.
// Only what lies inside the buffer; the section count is bounded by what the
// file can hold.
std::vector<ImageRegion> MapImage(const PeFile& pe);

// A piece of a changed range: a whole field (its region), or a stretch of
// data of a region or of no region at all (structure empty).
struct RangePart {
    uint64_t at = 0;
    uint64_t length = 0;
    const ImageRegion* region = nullptr;
};

// Splits [at, at + length) over the regions of `map` (from MapImage). A
// field touched anywhere is given whole.
std::vector<RangePart> DescribeRange(const std::vector<ImageRegion>& map, uint64_t at, uint64_t length);

} // namespace vorlith
