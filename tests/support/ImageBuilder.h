// Test-side builder of synthetic PE images, PE32 and PE32+, including broken
// ones. Standard C++ only and written field by field from the PE format, so
// tests never depend on the engine's own descriptors to build their inputs.
//
//   ImageBuilder b(/*pe64=*/true);
//   b.addSection(".text", 0x1000, 0x200, 0x400, 0x200, 0x60000020);
//   b.setDirectory(1, 0x1010, 0x28);
//   b.optional("ImageBase", 0x140000000);
//   std::vector<uint8_t> image = b.build();
//   WriteU32At(image, b.rvaToOffset(0x1010), 0x1234);   // patch afterwards
//
// Layout: DOS header at 0, NT headers at e_lfanew (default 0x80), 16 data
// directory slots, the section table, and each section's raw bytes at its
// PointerToRawData. The file is as long as the furthest raw range (at least
// the end of the headers), unless fileSize() fixes it or truncate() cuts it.
// Bytes are laid down in this order, later ones on top: background(), the
// sections' raw data, the headers, the raw patches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlith::test {

inline void WriteBytesAt(std::vector<uint8_t>& image, uint64_t offset, const void* data, size_t size) {
    if (offset + size > image.size()) image.resize(offset + size);
    std::memcpy(image.data() + offset, data, size);
}

inline void WriteU16At(std::vector<uint8_t>& image, uint64_t offset, uint16_t value) {
    uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    WriteBytesAt(image, offset, b, 2);
}

inline void WriteU32At(std::vector<uint8_t>& image, uint64_t offset, uint32_t value) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(value >> (8 * i));
    WriteBytesAt(image, offset, b, 4);
}

inline void WriteU64At(std::vector<uint8_t>& image, uint64_t offset, uint64_t value) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(value >> (8 * i));
    WriteBytesAt(image, offset, b, 8);
}

inline uint32_t ReadU32At(const std::vector<uint8_t>& image, uint64_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(image.at(offset + i)) << (8 * i);
    return v;
}

struct SectionPlan {
    std::string name; // at most 8 bytes are stored
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t pointerToRawData = 0;
    uint32_t sizeOfRawData = 0;
    uint32_t characteristics = 0;
    std::vector<uint8_t> data; // placed at pointerToRawData, padded to sizeOfRawData
};

class ImageBuilder {
  public:
    // Offsets inside the optional header and inside the file header.
    struct OptionalField {
        const char* name;
        uint32_t offset32, size32, offset64, size64; // size 0: absent in that layout
    };

    static constexpr uint32_t kFileHeaderSize = 20;
    static constexpr uint32_t kSectionHeaderSize = 40;
    static constexpr uint32_t kDirectorySlots = 16;

    explicit ImageBuilder(bool pe64 = false) : m_pe64(pe64) {
        optional("Magic", pe64 ? 0x20B : 0x10B);
        optional("MajorLinkerVersion", 2);
        optional("AddressOfEntryPoint", 0x1000);
        optional("BaseOfCode", 0x1000);
        optional("ImageBase", pe64 ? 0x140000000ull : 0x400000);
        optional("SectionAlignment", 0x1000);
        optional("FileAlignment", 0x200);
        optional("MajorOperatingSystemVersion", 4);
        optional("MajorSubsystemVersion", 4);
        optional("SizeOfImage", 0x1000);
        optional("SizeOfHeaders", 0x400);
        optional("Subsystem", 3);
        optional("SizeOfStackReserve", 0x200000);
        optional("SizeOfStackCommit", 0x1000);
        optional("SizeOfHeapReserve", 0x100000);
        optional("SizeOfHeapCommit", 0x1000);
        optional("NumberOfRvaAndSizes", kDirectorySlots);
        fileHeader("Machine", pe64 ? 0x8664 : 0x14C);
        fileHeader("SizeOfOptionalHeader", optionalHeaderSize());
        fileHeader("Characteristics", pe64 ? 0x22 : 0x102);
    }

    // Headers that hold only what places the structures (Magic,
    // NumberOfRvaAndSizes, Machine, SizeOfOptionalHeader, Characteristics);
    // every other field is zero until set.
    static ImageBuilder Bare(bool pe64 = false) {
        ImageBuilder b(pe64, BareTag{});
        b.optional("Magic", pe64 ? 0x20B : 0x10B);
        b.optional("NumberOfRvaAndSizes", kDirectorySlots);
        b.fileHeader("Machine", pe64 ? 0x8664 : 0x14C);
        b.fileHeader("SizeOfOptionalHeader", b.optionalHeaderSize());
        b.fileHeader("Characteristics", 0x102);
        return b;
    }

    bool isPe64() const { return m_pe64; }
    // Fixed part (96 or 112 bytes) plus the 16 directory slots.
    uint32_t optionalHeaderSize() const { return (m_pe64 ? 112 : 96) + kDirectorySlots * 8; }

    uint32_t lfanew() const { return m_lfanew; }
    uint32_t fileHeaderOffset() const { return m_lfanew + 4; }
    uint32_t optionalHeaderOffset() const { return fileHeaderOffset() + kFileHeaderSize; }
    uint32_t dataDirectoriesOffset() const { return optionalHeaderOffset() + (m_pe64 ? 112 : 96); }
    // Where the section table goes: placed by SizeOfOptionalHeader, as a loader does.
    uint32_t sectionTableOffset() const { return optionalHeaderOffset() + uint32_t(m_fileFields[5]); }
    uint32_t headersEnd() const {
        return sectionTableOffset() + kSectionHeaderSize * uint32_t(m_sections.size());
    }

    // --- headers -----------------------------------------------------------------

    ImageBuilder& setLfanew(uint32_t value) {
        m_lfanew = value;
        return *this;
    }

    // Any field of the file header by its PE name: Machine, NumberOfSections,
    // TimeDateStamp, PointerToSymbolTable, NumberOfSymbols, SizeOfOptionalHeader,
    // Characteristics. NumberOfSections defaults to the number of sections added.
    ImageBuilder& fileHeader(const std::string& name, uint32_t value) {
        const int i = fileFieldIndex(name);
        m_fileFields[i] = value;
        m_fileFieldSet |= 1u << i;
        if (name == "NumberOfSections") m_sectionCountSet = true;
        return *this;
    }

    // Any field of the optional header by its PE name, written with the width
    // of the builder's layout (so "ImageBase" is 8 bytes in PE32+).
    ImageBuilder& optional(const std::string& name, uint64_t value) {
        const OptionalField& f = optionalField(name);
        if ((m_pe64 ? f.size64 : f.size32) == 0)
            throw std::invalid_argument("field not in this layout: " + name);
        m_optional.emplace_back(name, value);
        return *this;
    }

    ImageBuilder& setDirectory(unsigned index, uint32_t rva, uint32_t size) {
        if (index >= kDirectorySlots) throw std::out_of_range("directory index");
        m_directorySet |= 1u << index;
        m_directories[index][0] = rva;
        m_directories[index][1] = size;
        return *this;
    }

    // --- sections ----------------------------------------------------------------

    ImageBuilder& addSection(SectionPlan s) {
        m_sections.push_back(std::move(s));
        return *this;
    }

    ImageBuilder& addSection(const std::string& name, uint32_t virtualAddress, uint32_t virtualSize,
                             uint32_t pointerToRawData, uint32_t sizeOfRawData,
                             uint32_t characteristics = 0x60000020, std::vector<uint8_t> data = {}) {
        return addSection(SectionPlan{name, virtualAddress, virtualSize, pointerToRawData, sizeOfRawData,
                                      characteristics, std::move(data)});
    }

    const std::vector<SectionPlan>& sections() const { return m_sections; }

    // File offset of an RVA by the sections added (first match wins), for
    // writing test data that the image points to. Throws when unmapped.
    uint64_t rvaToOffset(uint32_t rva) const {
        for (const SectionPlan& s : m_sections) {
            uint32_t extent = s.sizeOfRawData ? s.sizeOfRawData : s.virtualSize;
            if (rva >= s.virtualAddress && rva - s.virtualAddress < extent)
                return uint64_t(s.pointerToRawData) + (rva - s.virtualAddress);
        }
        if (m_sections.empty() ||
            rva < std::min(m_sections[0].pointerToRawData, m_sections[0].virtualAddress))
            return rva;
        throw std::out_of_range("RVA in no section");
    }

    // --- raw patches, applied after the headers and sections -----------------------

    ImageBuilder& writeBytes(uint64_t offset, std::vector<uint8_t> bytes) {
        m_patches.push_back({offset, std::move(bytes)});
        return *this;
    }
    ImageBuilder& writeU16(uint64_t offset, uint16_t v) {
        return writeBytes(offset, {uint8_t(v), uint8_t(v >> 8)});
    }
    ImageBuilder& writeU32(uint64_t offset, uint32_t v) {
        std::vector<uint8_t> b(4);
        for (int i = 0; i < 4; ++i)
            b[i] = uint8_t(v >> (8 * i));
        return writeBytes(offset, std::move(b));
    }
    ImageBuilder& writeU64(uint64_t offset, uint64_t v) {
        std::vector<uint8_t> b(8);
        for (int i = 0; i < 8; ++i)
            b[i] = uint8_t(v >> (8 * i));
        return writeBytes(offset, std::move(b));
    }
    ImageBuilder& writeString(uint64_t offset, const std::string& s) {
        std::vector<uint8_t> b(s.begin(), s.end());
        b.push_back(0);
        return writeBytes(offset, std::move(b));
    }
    ImageBuilder& writeBytesAtRva(uint32_t rva, std::vector<uint8_t> bytes) {
        return writeBytes(rvaToOffset(rva), std::move(bytes));
    }
    ImageBuilder& writeU16AtRva(uint32_t rva, uint16_t v) { return writeU16(rvaToOffset(rva), v); }
    ImageBuilder& writeU32AtRva(uint32_t rva, uint32_t v) { return writeU32(rvaToOffset(rva), v); }
    ImageBuilder& writeU64AtRva(uint32_t rva, uint64_t v) { return writeU64(rvaToOffset(rva), v); }
    ImageBuilder& writeStringAtRva(uint32_t rva, const std::string& s) {
        return writeString(rvaToOffset(rva), s);
    }

    // --- damage ------------------------------------------------------------------

    // The file is exactly this long: raw sizes do not lengthen it, and what
    // would lie past it is left out. Applied before anything is written, so
    // that a raw size of gigabytes costs nothing.
    ImageBuilder& fileSize(uint64_t size) {
        m_fileSize = size;
        return *this;
    }
    // Bytes laid down first, under the sections and the headers (such as an
    // overlay that a short header must still cover).
    ImageBuilder& background(uint64_t offset, std::vector<uint8_t> bytes) {
        m_background.push_back({offset, std::move(bytes)});
        return *this;
    }
    // Cut the built file to this many bytes (applied last).
    ImageBuilder& truncate(uint64_t size) {
        m_truncate = size;
        return *this;
    }
    // Leave out the "PE\0\0" signature (zeros instead).
    ImageBuilder& breakPeSignature() {
        m_peSignature = false;
        return *this;
    }

    // --- output ------------------------------------------------------------------

    std::vector<uint8_t> build() const {
        std::vector<uint8_t> image(std::max<uint64_t>(headersEnd(), 0x40), 0);
        if (m_fileSize) image.assign(*m_fileSize, 0);
        else
            for (const SectionPlan& s : m_sections)
                if (s.sizeOfRawData || !s.data.empty())
                    image.resize(std::max<uint64_t>(
                        image.size(), uint64_t(s.pointerToRawData) +
                                          std::max<uint64_t>(s.sizeOfRawData, s.data.size())));
        // With a fixed size, whatever lies past the end is dropped.
        auto place = [&](uint64_t offset, const std::vector<uint8_t>& bytes) {
            size_t n = bytes.size();
            if (m_fileSize) n = offset >= image.size() ? 0 : size_t(std::min<uint64_t>(n, image.size() - offset));
            if (n) WriteBytesAt(image, offset, bytes.data(), n);
        };
        for (const auto& [offset, bytes] : m_background)
            place(offset, bytes);
        for (const SectionPlan& s : m_sections)
            place(s.pointerToRawData, s.data);

        WriteU16At(image, 0, 0x5A4D);
        WriteU32At(image, 0x3C, m_lfanew);
        if (m_peSignature) WriteU32At(image, m_lfanew, 0x00004550);

        uint32_t fh = fileHeaderOffset();
        uint32_t fields[7];
        std::copy(std::begin(m_fileFields), std::end(m_fileFields), fields);
        if (!m_sectionCountSet) fields[1] = uint32_t(m_sections.size());
        static const uint32_t fileOffsets[7] = {0, 2, 4, 8, 12, 16, 18};
        static const uint32_t fileSizes[7] = {2, 2, 4, 4, 4, 2, 2};
        for (int i = 0; i < 7; ++i) {
            if (i != 1 && !(m_fileFieldSet >> i & 1)) continue; // NumberOfSections is always written
            if (fileSizes[i] == 2)
                WriteU16At(image, fh + fileOffsets[i], uint16_t(fields[i]));
            else
                WriteU32At(image, fh + fileOffsets[i], fields[i]);
        }

        uint32_t oh = optionalHeaderOffset();
        for (const auto& [name, value] : m_optional) {
            const OptionalField& f = optionalField(name);
            uint32_t off = oh + (m_pe64 ? f.offset64 : f.offset32);
            switch (m_pe64 ? f.size64 : f.size32) {
            case 1:
                WriteBytesAt(image, off, &value, 1);
                break; // little-endian host
            case 2:
                WriteU16At(image, off, uint16_t(value));
                break;
            case 4:
                WriteU32At(image, off, uint32_t(value));
                break;
            case 8:
                WriteU64At(image, off, value);
                break;
            }
        }
        for (unsigned i = 0; i < kDirectorySlots; ++i) {
            if (!(m_directorySet >> i & 1)) continue;
            WriteU32At(image, dataDirectoriesOffset() + 8 * i, m_directories[i][0]);
            WriteU32At(image, dataDirectoriesOffset() + 8 * i + 4, m_directories[i][1]);
        }

        uint64_t st = sectionTableOffset();
        for (size_t i = 0; i < m_sections.size(); ++i) {
            const SectionPlan& s = m_sections[i];
            uint64_t h = st + i * kSectionHeaderSize;
            // Only the name's own bytes: the rest of the slot stays as laid down.
            WriteBytesAt(image, h, s.name.data(), std::min<size_t>(8, s.name.size()));
            WriteU32At(image, h + 8, s.virtualSize);
            WriteU32At(image, h + 12, s.virtualAddress);
            WriteU32At(image, h + 16, s.sizeOfRawData);
            WriteU32At(image, h + 20, s.pointerToRawData);
            WriteU32At(image, h + 36, s.characteristics);
        }

        for (const auto& [offset, bytes] : m_patches)
            place(offset, bytes);
        if (m_fileSize) image.resize(*m_fileSize);
        if (m_truncate && *m_truncate < image.size()) image.resize(*m_truncate);
        return image;
    }

    // --- ready-made broken images ---------------------------------------------------

    // A small sound image with one section, used as the base of the broken ones.
    static ImageBuilder Minimal(bool pe64 = false) {
        ImageBuilder b(pe64);
        b.addSection(".text", 0x1000, 0x100, 0x400, 0x200, 0x60000020);
        b.optional("SizeOfImage", 0x2000);
        return b;
    }
    // Cut inside the optional header: the file header is whole, the rest is not.
    static std::vector<uint8_t> TruncatedHeaders(bool pe64 = false) {
        ImageBuilder b = Minimal(pe64);
        return b.truncate(b.optionalHeaderOffset() + 0x20).build();
    }
    static std::vector<uint8_t> LfanewPastEnd() {
        ImageBuilder b = Minimal();
        std::vector<uint8_t> image = b.build();
        WriteU32At(image, 0x3C, uint32_t(image.size() + 0x100));
        return image;
    }
    static std::vector<uint8_t> ZeroSections(bool pe64 = false) { return ImageBuilder(pe64).build(); }
    // The file ends in the middle of the second section header.
    static std::vector<uint8_t> SectionTableCutOff(bool pe64 = false) {
        ImageBuilder b(pe64);
        b.addSection(".text", 0x1000, 0x100, 0, 0);
        b.addSection(".data", 0x2000, 0x100, 0, 0);
        return b.truncate(b.sectionTableOffset() + kSectionHeaderSize + 12).build();
    }
    // Two sections whose virtual and raw ranges overlap.
    static std::vector<uint8_t> OverlappingSections(bool pe64 = false) {
        ImageBuilder b(pe64);
        b.addSection(".one", 0x1000, 0x400, 0x400, 0x400);
        b.addSection(".two", 0x1200, 0x400, 0x600, 0x400);
        return b.optional("SizeOfImage", 0x3000).build();
    }

    static const std::vector<OptionalField>& OptionalFields() {
        static const std::vector<OptionalField> fields = {
            {"Magic", 0, 2, 0, 2},
            {"MajorLinkerVersion", 2, 1, 2, 1},
            {"MinorLinkerVersion", 3, 1, 3, 1},
            {"SizeOfCode", 4, 4, 4, 4},
            {"SizeOfInitializedData", 8, 4, 8, 4},
            {"SizeOfUninitializedData", 12, 4, 12, 4},
            {"AddressOfEntryPoint", 16, 4, 16, 4},
            {"BaseOfCode", 20, 4, 20, 4},
            {"BaseOfData", 24, 4, 0, 0},
            {"ImageBase", 28, 4, 24, 8},
            {"SectionAlignment", 32, 4, 32, 4},
            {"FileAlignment", 36, 4, 36, 4},
            {"MajorOperatingSystemVersion", 40, 2, 40, 2},
            {"MinorOperatingSystemVersion", 42, 2, 42, 2},
            {"MajorImageVersion", 44, 2, 44, 2},
            {"MinorImageVersion", 46, 2, 46, 2},
            {"MajorSubsystemVersion", 48, 2, 48, 2},
            {"MinorSubsystemVersion", 50, 2, 50, 2},
            {"Win32VersionValue", 52, 4, 52, 4},
            {"SizeOfImage", 56, 4, 56, 4},
            {"SizeOfHeaders", 60, 4, 60, 4},
            {"CheckSum", 64, 4, 64, 4},
            {"Subsystem", 68, 2, 68, 2},
            {"DllCharacteristics", 70, 2, 70, 2},
            {"SizeOfStackReserve", 72, 4, 72, 8},
            {"SizeOfStackCommit", 76, 4, 80, 8},
            {"SizeOfHeapReserve", 80, 4, 88, 8},
            {"SizeOfHeapCommit", 84, 4, 96, 8},
            {"LoaderFlags", 88, 4, 104, 4},
            {"NumberOfRvaAndSizes", 92, 4, 108, 4},
        };
        return fields;
    }

  private:
    struct BareTag {};
    ImageBuilder(bool pe64, BareTag) : m_pe64(pe64) {}

    static const OptionalField& optionalField(const std::string& name) {
        for (const OptionalField& f : OptionalFields())
            if (name == f.name) return f;
        throw std::invalid_argument("no optional header field " + name);
    }
    static int fileFieldIndex(const std::string& name) {
        static const char* names[7] = {
            "Machine",         "NumberOfSections",     "TimeDateStamp",  "PointerToSymbolTable",
            "NumberOfSymbols", "SizeOfOptionalHeader", "Characteristics"};
        for (int i = 0; i < 7; ++i)
            if (name == names[i]) return i;
        throw std::invalid_argument("no file header field " + name);
    }

    bool m_pe64;
    uint32_t m_lfanew = 0x80;
    uint32_t m_fileFields[7] = {};
    uint32_t m_fileFieldSet = 0; // fields written; the others stay as laid down
    bool m_sectionCountSet = false;
    std::vector<std::pair<std::string, uint64_t>> m_optional;
    uint32_t m_directories[kDirectorySlots][2] = {};
    uint32_t m_directorySet = 0; // slots written; the others stay as laid down
    std::vector<SectionPlan> m_sections;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> m_patches;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> m_background;
    std::optional<uint64_t> m_fileSize;
    std::optional<uint64_t> m_truncate;
    bool m_peSignature = true;
};

} // namespace vorlith::test
