// Builds small synthetic .NET images for tests and benchmarks: a PE32 (from
// ImageBuilder) with one section holding the CLI header, the metadata root,
// its stream headers and the streams, laid out field by field so that tests
// can also break them.
#pragma once

#include "support/ImageBuilder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vorlith::test {

struct DotNetStream {
    std::string name;
    std::vector<uint8_t> data;
};

struct DotNetImagePlan {
    std::string version = "v4.0.30319"; // VersionLength is its length + 1 rounded up to 4
    uint8_t heapOffsetSizes = 0;
    std::string tablesStreamName = "#~";
    std::map<int, uint32_t> rowCounts;          // table number -> rows ("MaskValid" follows)
    std::vector<uint8_t> rows;                  // the rows, table after table
    std::string strings = std::string(1, '\0'); // "#Strings" heap
    std::vector<DotNetStream> extraStreams;     // after "#Strings" (e.g. "#GUID", "#Blob")
    bool withTablesStream = true;
    bool tablesStreamLast = false; // behind every other stream header
    bool withStrings = true;
    // The managed resources ("Resources RVA"): each a dword length and its
    // bytes, placed behind the metadata; none when empty.
    std::vector<uint8_t> managedResources;
};

struct DotNetImage {
    std::vector<uint8_t> bytes;
    uint32_t cliHeader = 0; // file offsets
    uint32_t root = 0;
    uint32_t streamHeaders = 0;
    uint32_t tablesHeader = 0; // 0 without a tables stream
    uint32_t tablesData = 0;   // behind the row counts
    uint32_t strings = 0;
    uint32_t managedResources = 0; // 0 without managed resources
};

namespace detail {

inline void Append16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Append32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void Pad4(std::vector<uint8_t>& b) {
    while (b.size() % 4)
        b.push_back(0);
}

} // namespace detail

// Section ".text": file offset 0x400, RVA 0x2000; the CLI header is its first
// byte, the metadata root follows at +0x48.
constexpr uint32_t kSectionOffset = 0x400;
constexpr uint32_t kSectionRva = 0x2000;

inline DotNetImage BuildDotNetImage(const DotNetImagePlan& plan) {
    using namespace detail;
    DotNetImage img;

    // Metadata first, relative to the root.
    std::vector<uint8_t> md;
    Append32(md, 0x424A5342); // "BSJB"
    Append16(md, 1);
    Append16(md, 1);
    Append32(md, 0);
    const uint32_t versionLength = uint32_t((plan.version.size() + 1 + 3) & ~size_t(3));
    Append32(md, versionLength);
    md.insert(md.end(), plan.version.begin(), plan.version.end());
    md.resize(md.size() + (versionLength - plan.version.size()), 0);
    Append16(md, 0);

    std::vector<DotNetStream> streams;
    if (plan.withTablesStream) {
        DotNetStream t{plan.tablesStreamName, {}};
        Append32(t.data, 0);
        t.data.push_back(2);
        t.data.push_back(0);
        t.data.push_back(plan.heapOffsetSizes);
        t.data.push_back(1);
        uint64_t mask = 0;
        for (auto& [table, count] : plan.rowCounts)
            mask |= 1ull << table;
        for (int i = 0; i < 8; ++i)
            t.data.push_back(uint8_t(mask >> (8 * i)));
        for (int i = 0; i < 8; ++i)
            t.data.push_back(0);
        for (auto& [table, count] : plan.rowCounts)
            Append32(t.data, count);
        t.data.insert(t.data.end(), plan.rows.begin(), plan.rows.end());
        Pad4(t.data);
        streams.push_back(std::move(t));
    }
    if (plan.withStrings) {
        DotNetStream s{"#Strings", std::vector<uint8_t>(plan.strings.begin(), plan.strings.end())};
        Pad4(s.data);
        streams.push_back(std::move(s));
    }
    for (const DotNetStream& s : plan.extraStreams)
        streams.push_back(s);
    const bool tablesLast = plan.withTablesStream && plan.tablesStreamLast;
    if (tablesLast) std::rotate(streams.begin(), streams.begin() + 1, streams.end());
    Append16(md, uint32_t(streams.size()));

    std::vector<size_t> offsetFields;
    for (const DotNetStream& s : streams) {
        offsetFields.push_back(md.size());
        Append32(md, 0);
        Append32(md, uint32_t(s.data.size()));
        md.insert(md.end(), s.name.begin(), s.name.end());
        md.push_back(0);
        Pad4(md);
    }
    const uint32_t headersEnd = uint32_t(md.size());
    const uint32_t headersStart = headersEnd - [&] {
        uint32_t n = 0;
        for (const DotNetStream& s : streams)
            n += 8 + uint32_t((s.name.size() + 1 + 3) & ~size_t(3));
        return n;
    }();
    std::vector<uint32_t> streamOffsets;
    for (size_t i = 0; i < streams.size(); ++i) {
        streamOffsets.push_back(uint32_t(md.size()));
        WriteU32At(md, offsetFields[i], uint32_t(md.size()));
        md.insert(md.end(), streams[i].data.begin(), streams[i].data.end());
    }

    // The PE around it: one section holding the CLI header and the metadata.
    const uint32_t cliSize = 0x48;
    const uint32_t resourcesAt = (cliSize + uint32_t(md.size()) + 7) & ~7u;
    const uint32_t sectionSize = (resourcesAt + uint32_t(plan.managedResources.size()) + 0x1FF) & ~0x1FFu;
    ImageBuilder pe;
    pe.addSection(".text", kSectionRva, sectionSize, kSectionOffset, sectionSize, 0x60000020);
    pe.setDirectory(14, kSectionRva, cliSize);
    pe.optional("SizeOfImage", kSectionRva + sectionSize);
    std::vector<uint8_t>& b = img.bytes;
    b = pe.build();
    b.resize(std::max<size_t>(b.size(), kSectionOffset + sectionSize), 0);

    img.cliHeader = kSectionOffset;
    WriteU32At(b, img.cliHeader, cliSize);
    WriteU16At(b, img.cliHeader + 4, 2);
    WriteU16At(b, img.cliHeader + 6, 5);
    WriteU32At(b, img.cliHeader + 8, kSectionRva + cliSize);
    WriteU32At(b, img.cliHeader + 12, uint32_t(md.size()));
    WriteU32At(b, img.cliHeader + 16, 1);
    img.root = kSectionOffset + cliSize;
    std::memcpy(&b[img.root], md.data(), md.size());
    if (!plan.managedResources.empty()) {
        img.managedResources = kSectionOffset + resourcesAt;
        WriteU32At(b, img.cliHeader + 24, kSectionRva + resourcesAt);
        WriteU32At(b, img.cliHeader + 28, uint32_t(plan.managedResources.size()));
        std::memcpy(&b[img.managedResources], plan.managedResources.data(), plan.managedResources.size());
    }
    img.streamHeaders = img.root + headersStart;
    if (plan.withTablesStream) {
        img.tablesHeader = img.root + streamOffsets[tablesLast ? streams.size() - 1 : 0];
        img.tablesData = img.tablesHeader + 24 + 4 * uint32_t(plan.rowCounts.size());
    }
    if (plan.withStrings)
        img.strings = img.root + streamOffsets[plan.withTablesStream && !tablesLast ? 1 : 0];
    return img;
}

// Rows whose sizes a test states itself, to hold the model's positions
// against: `count` rows of `rowSize` bytes per table.
struct StatedTable {
    int table;
    uint32_t count;
    uint32_t rowSize;
};

// Fills plan.rowCounts and plan.rows with the stated tables, table after
// table in table order, and returns the offset of every row from the tables
// data. A row begins with its table number and its index (a byte each) and
// goes on with bytes that differ from row to row, so that a row read from
// the wrong place shows other values.
inline std::map<int, std::vector<uint32_t>> LayStatedRows(DotNetImagePlan& plan,
                                                          std::vector<StatedTable> tables) {
    std::sort(tables.begin(), tables.end(),
              [](const StatedTable& a, const StatedTable& b) { return a.table < b.table; });
    std::map<int, std::vector<uint32_t>> offsets;
    for (const StatedTable& t : tables) {
        plan.rowCounts[t.table] = t.count;
        for (uint32_t r = 0; r < t.count; ++r) {
            offsets[t.table].push_back(uint32_t(plan.rows.size()));
            for (uint32_t k = 0; k < t.rowSize; ++k)
                plan.rows.push_back(k == 0   ? uint8_t(t.table)
                                    : k == 1 ? uint8_t(r)
                                             : uint8_t(plan.rows.size() * 13 + 7));
        }
    }
    return offsets;
}

// Uncompressed metadata with rows in every pointer and edit-and-continue
// table and in the tables around them. The row sizes are the published
// layouts worked out by hand for heap indexes of `strings`, `guids` and
// `blobs` bytes and table indexes of 2 bytes.
inline std::vector<StatedTable> PointerTablesLayout(uint32_t strings, uint32_t guids, uint32_t blobs) {
    const uint32_t s = strings, g = guids, b = blobs;
    return {
        {0, 1, 2 + s + 3 * g},         // Module
        {1, 2, 2 + 2 * s},             // TypeRef
        {2, 2, 4 + 2 * s + 6},         // TypeDef
        {3, 3, 2},                     // FieldPtr
        {4, 3, 2 + s + b},             // Field
        {5, 2, 2},                     // MethodPtr
        {6, 2, 4 + 2 + 2 + s + b + 2}, // Method
        {7, 2, 2},                     // ParamPtr
        {8, 2, 4 + s},                 // Param
        {18, 1, 4},                    // EventMap
        {19, 2, 2},                    // EventPtr
        {20, 2, 2 + s + 2},            // Event
        {21, 1, 4},                    // PropertyMap
        {22, 1, 2},                    // PropertyPtr
        {23, 1, 2 + s + b},            // Property
        {30, 3, 8},                    // ENCLog
        {31, 3, 4},                    // ENCMap
        {32, 1, 16 + b + 2 * s},       // Assembly
        {42, 2, 6 + s},                // GenericParam
        {43, 1, 2 + b},                // MethodSpec
        {44, 1, 4},                    // GenericParamConstraint
    };
}

// A .NET image of more than 2 GiB whose "MetaData RVA" and "Resources RVA"
// lie in no section, with a copy of its metadata root (streams and all) at
// INVALID_OFFSET: taken as a file offset, that value is inside the image.
// Only `head` and `decoy` hold bytes; the rest is zeros, a hole when the
// image is written as a sparse file.
struct LargeDotNetImage {
    std::vector<uint8_t> head; // at offset 0
    uint64_t decoyOffset = 0;
    std::vector<uint8_t> decoy;
    uint64_t size = 0;
};

constexpr uint32_t kRvaInNoSection = 0x00F00000;

inline LargeDotNetImage BuildLargeDotNetImageWithUnmappedMetadata() {
    DotNetImagePlan plan;
    plan.rowCounts = {{0, 1}}; // one Module row
    plan.rows = std::vector<uint8_t>(10, 1);
    plan.strings = std::string("\0Decoy\0", 7);
    DotNetImage img = BuildDotNetImage(plan);
    LargeDotNetImage big;
    big.decoyOffset = 0x7FFFFFFF; // INVALID_OFFSET
    big.decoy.assign(img.bytes.begin() + img.root, img.bytes.end());
    WriteU32At(img.bytes, img.cliHeader + 8, kRvaInNoSection);  // MetaData RVA
    WriteU32At(img.bytes, img.cliHeader + 24, kRvaInNoSection); // Resources RVA
    big.head = std::move(img.bytes);
    big.size = big.decoyOffset + big.decoy.size() + 0x1000;
    return big;
}

} // namespace vorlith::test
