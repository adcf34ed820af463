// A small PE32/PE32+ image with a chosen section table, for the layout tests.
// Header fields are written at their format offsets; every section's raw data
// is filled with its own byte (section k: 0x11 * (k + 1)) so that moved data
// can be recognised.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sectiontest {

struct Section {
    std::string name;
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    uint32_t characteristics = 0x60000020;
};

struct Image {
    bool pe64 = false;
    uint32_t lfanew = 0x80;
    uint16_t fileCharacteristics = 0x0102; // executable, 32-bit machine
    uint32_t sectionAlignment = 0x1000;
    uint32_t fileAlignment = 0x200;
    uint32_t sizeOfHeaders = 0x400;
    uint32_t sizeOfImage = 0; // 0: from the sections
    uint32_t entryPoint = 0;
    uint32_t baseOfData = 0;
    uint32_t directoryRva[15] = {};
    uint32_t directorySize[15] = {};
    std::vector<Section> sections;
    int numberOfSections = -1;   // -1: sections.size()
    int optionalHeaderSize = -1; // -1: the full size for the kind
    int64_t fileSize = -1;       // -1: end of the last raw data (at least the headers)
    uint8_t overlayByte = 0xEE;  // bytes behind the last section's data, if fileSize asks for more
};

inline void Put16(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    if (at + 2 > b.size()) return;
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void Put32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    if (at + 4 > b.size()) return;
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

inline uint32_t Get32(const uint8_t* b, uint64_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline uint32_t OptionalHeaderSize(bool pe64) {
    return pe64 ? 240 : 224;
}
inline uint32_t OptionalHeaderSize(const Image& im) {
    return im.optionalHeaderSize >= 0 ? uint32_t(im.optionalHeaderSize) : OptionalHeaderSize(im.pe64);
}
inline uint64_t SectionTableOffset(const Image& im) {
    return im.lfanew + 24 + OptionalHeaderSize(im);
}

inline std::vector<uint8_t> Build(const Image& im) {
    uint64_t end = im.sizeOfHeaders;
    for (const Section& s : im.sections)
        if (s.rawPointer && s.rawSize) end = std::max<uint64_t>(end, uint64_t(s.rawPointer) + s.rawSize);
    const uint64_t size = im.fileSize >= 0 ? uint64_t(im.fileSize) : end;
    std::vector<uint8_t> b(size, 0);
    for (uint64_t i = end; i < size; ++i)
        b[i] = im.overlayByte;
    for (size_t k = 0; k < im.sections.size(); ++k) {
        const Section& s = im.sections[k];
        for (uint64_t i = 0; i < s.rawSize && uint64_t(s.rawPointer) + i < size; ++i)
            if (s.rawPointer) b[s.rawPointer + i] = uint8_t(0x11 * (k + 1));
    }
    Put16(b, 0, 0x5A4D);
    Put32(b, 0x3C, im.lfanew);
    for (uint32_t i = 0x40; i < im.lfanew && i < size; ++i)
        b[i] = 0xCC; // a stub to be dropped
    const uint64_t nt = im.lfanew;
    Put32(b, nt, 0x00004550);
    const uint64_t fh = nt + 4;
    Put16(b, fh, im.pe64 ? 0x8664 : 0x14C);
    const uint32_t count =
        im.numberOfSections >= 0 ? uint32_t(im.numberOfSections) : uint32_t(im.sections.size());
    Put16(b, fh + 2, count);
    Put16(b, fh + 16, OptionalHeaderSize(im));
    Put16(b, fh + 18, im.fileCharacteristics);
    const uint64_t oh = fh + 20;
    Put16(b, oh, im.pe64 ? 0x20B : 0x10B);
    Put32(b, oh + 16, im.entryPoint);
    Put32(b, oh + 20, im.sections.empty() ? 0 : im.sections[0].virtualAddress);
    if (!im.pe64) Put32(b, oh + 24, im.baseOfData);
    Put32(b, oh + 32, im.sectionAlignment);
    Put32(b, oh + 36, im.fileAlignment);
    uint32_t sizeOfImage = im.sizeOfImage;
    if (sizeOfImage == 0) {
        sizeOfImage = im.sizeOfHeaders;
        for (const Section& s : im.sections) {
            uint32_t a = im.sectionAlignment ? im.sectionAlignment : 1;
            sizeOfImage = std::max(sizeOfImage, s.virtualAddress + (s.virtualSize + a - 1) / a * a);
        }
    }
    Put32(b, oh + 56, sizeOfImage);
    Put32(b, oh + 60, im.sizeOfHeaders);
    Put16(b, oh + 68, 3);
    Put32(b, oh + (im.pe64 ? 108 : 92), 16);
    const uint64_t dirs = oh + (im.pe64 ? 112 : 96);
    for (int i = 0; i < 15; ++i) {
        Put32(b, dirs + 8 * i, im.directoryRva[i]);
        Put32(b, dirs + 8 * i + 4, im.directorySize[i]);
    }
    const uint64_t table = SectionTableOffset(im);
    for (size_t k = 0; k < im.sections.size(); ++k) {
        const Section& s = im.sections[k];
        const uint64_t h = table + 40 * k;
        if (h + 40 > size) break;
        std::memcpy(&b[h], s.name.c_str(), std::min<size_t>(8, s.name.size()));
        Put32(b, h + 8, s.virtualSize);
        Put32(b, h + 12, s.virtualAddress);
        Put32(b, h + 16, s.rawSize);
        Put32(b, h + 20, s.rawPointer);
        Put32(b, h + 36, s.characteristics);
    }
    return b;
}

// Three sections in file order: code, data, relocations.
inline Image ThreeSections(bool pe64 = false) {
    Image im;
    im.pe64 = pe64;
    im.sections = {
        {".text", 0x1234, 0x1000, 0x1400, 0x400, 0x60000020},
        {".data", 0x0100, 0x3000, 0x0200, 0x1800, 0xC0000040},
        {".reloc", 0x0050, 0x4000, 0x0200, 0x1A00, 0x42000040},
    };
    im.directoryRva[5] = 0x4000;
    im.directorySize[5] = 0x50;
    im.entryPoint = 0x1010;
    return im;
}

} // namespace sectiontest
