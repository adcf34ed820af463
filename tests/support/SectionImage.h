// A small PE32/PE32+ image with a chosen section table, for the layout tests.
// Header fields are written at their format offsets; every section's raw data
// is filled with its own byte (section k: 0x11 * (k + 1)) so that moved data
// can be recognised.
#pragma once

#include "support/ImageBuilder.h"

#include <algorithm>
#include <cstdint>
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
    using vorlith::test::ImageBuilder;
    uint64_t end = im.sizeOfHeaders;
    for (const Section& s : im.sections)
        if (s.rawPointer && s.rawSize) end = std::max<uint64_t>(end, uint64_t(s.rawPointer) + s.rawSize);
    const uint64_t size = im.fileSize >= 0 ? uint64_t(im.fileSize) : end;

    ImageBuilder b = ImageBuilder::Bare(im.pe64);
    b.fileSize(size).setLfanew(im.lfanew);
    if (size > end) b.background(end, std::vector<uint8_t>(size - end, im.overlayByte));
    if (im.lfanew > 0x40) b.writeBytes(0x40, std::vector<uint8_t>(im.lfanew - 0x40, 0xCC)); // a stub to be dropped
    b.fileHeader("NumberOfSections",
                 im.numberOfSections >= 0 ? uint32_t(im.numberOfSections) : uint32_t(im.sections.size()));
    b.fileHeader("SizeOfOptionalHeader", OptionalHeaderSize(im));
    b.fileHeader("Characteristics", im.fileCharacteristics);
    b.optional("AddressOfEntryPoint", im.entryPoint);
    b.optional("BaseOfCode", im.sections.empty() ? 0 : im.sections[0].virtualAddress);
    if (!im.pe64) b.optional("BaseOfData", im.baseOfData);
    b.optional("SectionAlignment", im.sectionAlignment);
    b.optional("FileAlignment", im.fileAlignment);
    uint32_t sizeOfImage = im.sizeOfImage;
    if (sizeOfImage == 0) {
        sizeOfImage = im.sizeOfHeaders;
        for (const Section& s : im.sections) {
            uint32_t a = im.sectionAlignment ? im.sectionAlignment : 1;
            sizeOfImage = std::max(sizeOfImage, s.virtualAddress + (s.virtualSize + a - 1) / a * a);
        }
    }
    b.optional("SizeOfImage", sizeOfImage);
    b.optional("SizeOfHeaders", im.sizeOfHeaders);
    b.optional("Subsystem", 3);
    for (unsigned i = 0; i < 15; ++i)
        b.setDirectory(i, im.directoryRva[i], im.directorySize[i]);
    // Every section's raw bytes are laid down, but a section header that the
    // end of the file would cut is left out with all after it.
    for (size_t k = 0; k < im.sections.size(); ++k) {
        const Section& s = im.sections[k];
        if (s.rawPointer && s.rawPointer < size)
            b.background(s.rawPointer, std::vector<uint8_t>(std::min<uint64_t>(s.rawSize, size - s.rawPointer),
                                                            uint8_t(0x11 * (k + 1))));
    }
    for (size_t k = 0; k < im.sections.size(); ++k) {
        const Section& s = im.sections[k];
        if (SectionTableOffset(im) + 40 * (k + 1) > size) break;
        b.addSection(s.name, s.virtualAddress, s.virtualSize, s.rawPointer, s.rawSize, s.characteristics);
    }
    return b.build();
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
