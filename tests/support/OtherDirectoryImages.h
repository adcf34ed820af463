// Synthetic images with the other data directories (relocations, bound
// imports) and a rich header, written field by field from the PE format so
// that the tests never lean on the engine's own descriptors.
#pragma once

#include "support/DirectoryImages.h"

#include <string>
#include <vector>

namespace vorlith::test {

// One section of `size` bytes at RVA 0x1000 / file offset 0x400 holding
// everything a test writes there.
inline ImageBuilder DataImage(bool pe64 = false, uint32_t size = 0x2000) {
    ImageBuilder b(pe64);
    b.addSection(".data", kDataRva, size, kDataOffset, size, 0xC0000040);
    b.optional("SizeOfImage", kDataRva + size);
    return b;
}

// --- relocations ------------------------------------------------------------------

struct RelocBlockPlan {
    uint32_t pageRva;
    std::vector<uint16_t> entries;
    int64_t sizeOfBlock = -1; // -1: 8 + 2 per entry
};

// Blocks laid end to end at RVA 0x1000; the directory's size is the sum of
// the sizes written unless `directorySize` is given.
inline std::vector<uint8_t> BuildRelocations(const std::vector<RelocBlockPlan>& blocks, bool pe64 = false,
                                             int64_t directorySize = -1) {
    ImageBuilder b = DataImage(pe64);
    std::vector<uint8_t> bytes;
    for (const RelocBlockPlan& p : blocks) {
        const uint32_t size =
            p.sizeOfBlock >= 0 ? uint32_t(p.sizeOfBlock) : 8 + 2 * uint32_t(p.entries.size());
        const size_t at = bytes.size();
        bytes.resize(at + 8);
        WriteU32At(bytes, at, p.pageRva);
        WriteU32At(bytes, at + 4, size);
        for (uint16_t e : p.entries) {
            bytes.push_back(uint8_t(e));
            bytes.push_back(uint8_t(e >> 8));
        }
    }
    b.setDirectory(5, kDataRva, directorySize >= 0 ? uint32_t(directorySize) : uint32_t(bytes.size()));
    b.writeBytes(kDataOffset, bytes);
    return b.build();
}

// --- bound imports -----------------------------------------------------------------

constexpr uint32_t kBoundImportOffset = 0x300;

struct BoundPlan {
    std::string module;
    uint32_t timeDateStamp;
    std::vector<std::pair<std::string, uint32_t>> forwarders;
};

// The records closed by a null record, then the names (the name offsets count
// from the directory's start), in the headers behind the section table, where
// linkers put them and where an RVA is a file offset.
inline std::vector<uint8_t> BuildBoundImports(const std::vector<BoundPlan>& plan, bool closed = true) {
    ImageBuilder b = DataImage();
    size_t records = 0;
    for (const BoundPlan& p : plan)
        records += 1 + p.forwarders.size();
    std::vector<uint8_t> dir((records + 1) * 8, 0);
    size_t at = 0;
    auto addName = [&dir](const std::string& name) {
        const size_t offset = dir.size();
        dir.insert(dir.end(), name.begin(), name.end());
        dir.push_back(0);
        return uint16_t(offset);
    };
    for (const BoundPlan& p : plan) {
        WriteU32At(dir, at, p.timeDateStamp);
        const uint16_t name = addName(p.module);
        WriteU16At(dir, at + 4, name);
        WriteU16At(dir, at + 6, uint16_t(p.forwarders.size()));
        at += 8;
        for (const auto& [module, stamp] : p.forwarders) {
            WriteU32At(dir, at, stamp);
            const uint16_t n = addName(module);
            WriteU16At(dir, at + 4, n);
            at += 8;
        }
    }
    if (!closed) // the null record and the names become one more odd record
        WriteU32At(dir, at, 0xFFFFFFFF);
    b.setDirectory(11, kBoundImportOffset, uint32_t(dir.size()));
    b.writeBytes(kBoundImportOffset, dir);
    return b.build();
}

// --- rich header ---------------------------------------------------------------------

inline uint32_t Rotl32(uint32_t v, unsigned n) {
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}

// Writes a rich header at `start` of a built image whose e_lfanew leaves room
// for it (ImageBuilder::setLfanew), with the key the linker would compute;
// `keyDelta` makes the stored key differ from it.
inline void AddRichHeader(std::vector<uint8_t>& image,
                          const std::vector<std::pair<uint32_t, uint32_t>>& entries, uint32_t start = 0x80,
                          uint32_t keyDelta = 0) {
    uint32_t key = start;
    for (uint32_t i = 0; i < start; ++i)
        if (i < 0x3C || i >= 0x40) key += Rotl32(image.at(i), i);
    for (const auto& [compId, count] : entries)
        key += Rotl32(compId, count);
    key += keyDelta;
    uint64_t at = start;
    WriteU32At(image, at, 0x536E6144 ^ key); // "DanS"
    for (int i = 0; i < 3; ++i)
        WriteU32At(image, at += 4, key);
    at += 4;
    for (const auto& [compId, count] : entries) {
        WriteU32At(image, at, compId ^ key);
        WriteU32At(image, at + 4, count ^ key);
        at += 8;
    }
    WriteU32At(image, at, 0x68636952); // "Rich"
    WriteU32At(image, at + 4, key);
}

} // namespace vorlith::test
