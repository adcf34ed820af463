// Hostile images: small files whose counts, pointers and trees claim far more
// than the file holds (arrays that never end and overlap, loops, counts of
// billions). Every reader that walks a whole structure must stay bounded by
// the file on each of them. Standard C++ only, written from the formats.
#pragma once

#include "support/DotNetImageBuilder.h"
#include "support/ImageBuilder.h"
#include "support/SignatureImages.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vorlith::test {

struct HostileImage {
    const char* name;
    std::function<std::vector<uint8_t>()> build;
};

// How test runners name a shape.
inline void PrintTo(const HostileImage& image, std::ostream* os) {
    *os << image.name;
}

namespace hostile {

// One data section at RVA 0x1000, file offset 0x400, holding `data`.
inline ImageBuilder OneSection(const std::vector<uint8_t>& data, bool pe64 = false) {
    const uint32_t size = (uint32_t(data.size()) + 0x1FF) & ~0x1FFu;
    ImageBuilder b(pe64);
    b.addSection(".data", 0x1000, size, 0x400, size, 0xC0000040, data);
    b.optional("SizeOfImage", 0x1000 + ((size + 0xFFF) & ~0xFFFu));
    return b;
}

// Tens of thousands of import descriptors whose thunk arrays start a few
// entries apart in one run of non-zero entries that never ends; every third
// shares the first array.
inline std::vector<uint8_t> OverlappingImports() {
    const uint32_t count = 30000, spread = 8192, runEntries = 16384;
    const uint32_t nameAt = (count + 1) * 20, thunksAt = nameAt + 16;
    std::vector<uint8_t> d(thunksAt + runEntries * 4, 0);
    for (uint32_t i = 0; i < count; ++i) {
        WriteU32At(d, i * 20 + 12, 0x1000 + nameAt);
        WriteU32At(d, i * 20 + 16, 0x1000 + thunksAt + (i % 3 == 0 ? 0 : 4 * (i % spread)));
    }
    WriteBytesAt(d, nameAt, "a.dll", 6);
    for (uint32_t k = 0; k < runEntries; ++k)
        WriteU32At(d, thunksAt + 4 * k, 0x80000000u | (k + 1));
    return OneSection(d).setDirectory(1, 0x1000, 20).build();
}

// The same for delay-load imports: 20,000 descriptors (RVA form) whose
// name and address tables overlap in one endless run.
inline std::vector<uint8_t> OverlappingDelayImports() {
    const uint32_t count = 20000, spread = 8192, runEntries = 16384;
    const uint32_t nameAt = (count + 1) * 32, thunksAt = nameAt + 16;
    std::vector<uint8_t> d(thunksAt + runEntries * 4, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t thunks = 0x1000 + thunksAt + 4 * (i % spread);
        WriteU32At(d, i * 32, 1);                    // Attributes: RVAs
        WriteU32At(d, i * 32 + 4, 0x1000 + nameAt); // DllNameRVA
        WriteU32At(d, i * 32 + 12, thunks);          // ImportAddressTableRVA
        WriteU32At(d, i * 32 + 16, thunks);          // ImportNameTableRVA
    }
    WriteBytesAt(d, nameAt, "d.dll", 6);
    for (uint32_t k = 0; k < runEntries; ++k)
        WriteU32At(d, thunksAt + 4 * k, 0x80000000u | (k + 1));
    return OneSection(d).setDirectory(13, 0x1000, 32).build();
}

// Data in which every dword reads as an RVA inside the section, with the
// import directory pointing a few bytes into it: descriptors and thunks
// are whatever the data says.
inline std::vector<uint8_t> ImportsInOtherData() {
    const uint32_t size = 0x40000;
    std::vector<uint8_t> d(size);
    for (uint32_t i = 0; i < size / 4; ++i)
        WriteU32At(d, 4 * i, 0x1000 + ((i * 2654435761u) % size & ~3u) + 4);
    return OneSection(d).setDirectory(1, 0x1000 + 3, 0x28).build();
}

// 65,535 section headers, all in the file, and an entry point in none of them.
inline std::vector<uint8_t> ManySections() {
    ImageBuilder b;
    for (uint32_t i = 0; i < 0xFFFF; ++i)
        b.addSection(".s", 0x1000 * (i + 1), 0x1000, 0, 0, 0x40000040);
    b.optional("SizeOfHeaders", (b.headersEnd() + 0x1FF) & ~0x1FFu);
    b.optional("SizeOfImage", 0x1000 * 0x10000u);
    b.optional("AddressOfEntryPoint", 0xFFFFFFF0u);
    return b.build();
}

// A 640-byte file that declares 65,535 sections.
inline std::vector<uint8_t> DeclaredSections() {
    ImageBuilder b;
    b.fileHeader("NumberOfSections", 0xFFFF);
    return b.fileSize(640).build();
}

// Resource directories that point at each other: each of 64 directories
// has 64 entries naming the next 64 directories (wrapping round), so the
// tree shares, loops and nests as deep as it is let.
inline std::vector<uint8_t> ResourceTangle() {
    const uint32_t dirs = 64, entries = 64, dirSize = 16 + entries * 8;
    std::vector<uint8_t> d(dirs * dirSize + 16, 0);
    const uint32_t leaf = dirs * dirSize; // one data entry, 16 bytes
    for (uint32_t k = 0; k < dirs; ++k) {
        const uint32_t at = k * dirSize;
        WriteU16At(d, at + 14, uint16_t(entries));
        for (uint32_t e = 0; e < entries; ++e) {
            WriteU32At(d, at + 16 + e * 8, e + 1);
            const uint32_t target = (k + e + 1) % dirs;
            WriteU32At(d, at + 20 + e * 8, e == entries - 1 ? leaf : (0x80000000u | (target * dirSize)));
        }
    }
    WriteU32At(d, leaf, 0x1000);
    WriteU32At(d, leaf + 4, 0x100);
    return OneSection(d).setDirectory(2, 0x1000, uint32_t(d.size())).build();
}

// An export directory claiming 0xFFFFFFFF functions and names.
inline std::vector<uint8_t> EndlessExports() {
    std::vector<uint8_t> d(0x2000, 0);
    WriteU32At(d, 12, 0x1000 + 0x40); // Name
    WriteU32At(d, 16, 1);             // Base
    WriteU32At(d, 20, 0xFFFFFFFFu);   // NumberOfFunctions
    WriteU32At(d, 24, 0xFFFFFFFFu);   // NumberOfNames
    WriteU32At(d, 28, 0x1000 + 0x100);
    WriteU32At(d, 32, 0x1000 + 0x100);
    WriteU32At(d, 36, 0x1000 + 0x100);
    WriteBytesAt(d, 0x40, "x.dll", 6);
    for (uint32_t i = 0x100; i + 4 <= d.size(); i += 4)
        WriteU32At(d, i, 0x1000 + 0x40);
    return OneSection(d).setDirectory(0, 0x1000, 0x28).build();
}

// Relocation blocks whose sizes say 8 bytes (no entries) or nothing at all,
// under a directory size of 4 GiB.
inline std::vector<uint8_t> EndlessRelocations() {
    std::vector<uint8_t> d(0x10000, 0);
    for (uint32_t at = 0; at + 8 <= d.size() / 2; at += 8) {
        WriteU32At(d, at, 0x1000);
        WriteU32At(d, at + 4, 8);
    }
    WriteU32At(d, d.size() / 2, 0x2000); // a block of size 0 repeats itself
    return OneSection(d).setDirectory(5, 0x1000, 0xFFFFFFF0u).build();
}

// One metadata table claiming 0xFFFFFFFF rows.
inline std::vector<uint8_t> EndlessMetadataRows() {
    DotNetImagePlan plan;
    plan.rowCounts = {{0, 1}, {2, 0xFFFFFFFFu}};
    plan.rows.assign(0x4000, 0x11);
    return BuildDotNetImage(plan).bytes;
}

// 65,535 stream headers, every one in the file.
inline std::vector<uint8_t> ManyStreamHeaders() {
    DotNetImagePlan plan;
    plan.withTablesStream = false;
    for (int i = 0; i < 0xFFFF - 1; ++i)
        plan.extraStreams.push_back({"#S", {}});
    return BuildDotNetImage(plan).bytes;
}

// Streams and heaps whose sizes and offsets run past the end of the file.
inline std::vector<uint8_t> StreamsPastEnd() {
    DotNetImagePlan plan;
    plan.rowCounts = {{0, 1}, {1, 3}};
    plan.rows.assign(64, 0x22);
    plan.extraStreams = {{"#GUID", std::vector<uint8_t>(16, 1)}, {"#Blob", std::vector<uint8_t>(8, 2)},
                         {"#US", std::vector<uint8_t>(8, 3)}};
    DotNetImage img = BuildDotNetImage(plan);
    // Every stream header: offset kept, size 0xFFFFFFF0; the last one's
    // offset past the end as well.
    uint32_t at = img.streamHeaders;
    for (int s = 0; s < 5; ++s) {
        WriteU32At(img.bytes, at + 4, 0xFFFFFFF0u);
        if (s == 4) WriteU32At(img.bytes, at, 0x7FFFFFF0u);
        at += 8;
        while (img.bytes[at] != 0)
            ++at;
        at = (at + 4) & ~3u;
    }
    return img.bytes;
}

} // namespace hostile

// Every shape, by a name usable as a file name.
inline const std::vector<HostileImage>& HostileImages() {
    static const std::vector<HostileImage> images = {
        {"imports-overlapping", hostile::OverlappingImports},
        {"imports-in-other-data", hostile::ImportsInOtherData},
        {"delay-imports-overlapping", hostile::OverlappingDelayImports},
        {"sections-65535", hostile::ManySections},
        {"sections-declared", hostile::DeclaredSections},
        {"resources-tangle", hostile::ResourceTangle},
        {"exports-endless", hostile::EndlessExports},
        {"relocations-endless", hostile::EndlessRelocations},
        {"metadata-rows", hostile::EndlessMetadataRows},
        {"metadata-streams", hostile::ManyStreamHeaders},
        {"metadata-past-end", hostile::StreamsPastEnd},
        {"certificates-empty", signed_images::EmptyTable},
        {"certificates-7-bytes", signed_images::SevenByteTable},
        {"certificates-past-end", signed_images::TablePastTheEnd},
        {"pkcs7-unparsable", signed_images::UnparsablePkcs7},
        {"chain-loop", signed_images::ChainLoop},
        {"chain-1000", signed_images::ChainOfAThousand},
    };
    return images;
}

} // namespace vorlith::test
