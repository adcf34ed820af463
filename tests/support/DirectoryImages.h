// Synthetic images with an export directory or an import directory, laid out
// from a short description, with the file offsets of every part so that tests
// can check them and damage them afterwards.
#pragma once

#include "support/ImageBuilder.h"

#include <string>
#include <vector>

namespace vorlith::test {

// One section that holds everything: RVA 0x1000 at file offset 0x400.
constexpr uint32_t kDataRva = 0x1000;
constexpr uint32_t kDataOffset = 0x400;

inline uint64_t DataOffset(uint32_t rva) {
    return kDataOffset + (rva - kDataRva);
}

// --- exports --------------------------------------------------------------------

struct ExportName {
    std::string name;
    uint16_t function; // index into the export address table
};

struct ExportPlan {
    uint32_t base = 1;
    std::vector<uint32_t> functions; // RVAs, one per export address table entry
    std::vector<ExportName> names;   // in name table order
};

struct BuiltExports {
    std::vector<uint8_t> image;
    uint64_t directory = 0, functions = 0, names = 0, ordinals = 0;
    std::vector<uint64_t> nameStrings; // file offset of each name string
    uint32_t rvaOf(uint64_t offset) const { return uint32_t(offset - kDataOffset + kDataRva); }
};

// Directory at 0x1000, then the three tables and the name strings, each
// string followed by exactly one zero byte.
inline BuiltExports BuildExports(const ExportPlan& plan, bool pe64 = false, uint32_t sectionSize = 0x2000) {
    BuiltExports out;
    ImageBuilder b(pe64);
    b.addSection(".edata", kDataRva, sectionSize, kDataOffset, sectionSize, 0x40000040);
    b.optional("SizeOfImage", kDataRva + sectionSize);
    b.setDirectory(0, kDataRva, 40);
    std::vector<uint8_t> image = b.build();

    uint32_t rva = kDataRva + 40;
    const uint32_t eat = rva;
    rva += 4 * uint32_t(plan.functions.size());
    const uint32_t names = rva;
    rva += 4 * uint32_t(plan.names.size());
    const uint32_t ordinals = rva;
    rva += 2 * uint32_t(plan.names.size());
    const uint32_t dllName = rva;
    WriteBytesAt(image, DataOffset(rva), "test.dll", 9);
    rva += 9;

    const uint64_t dir = DataOffset(kDataRva);
    WriteU32At(image, dir + 12, dllName);
    WriteU32At(image, dir + 16, plan.base);
    WriteU32At(image, dir + 20, uint32_t(plan.functions.size()));
    WriteU32At(image, dir + 24, uint32_t(plan.names.size()));
    WriteU32At(image, dir + 28, eat);
    WriteU32At(image, dir + 32, names);
    WriteU32At(image, dir + 36, ordinals);
    for (size_t m = 0; m < plan.functions.size(); ++m)
        WriteU32At(image, DataOffset(eat) + 4 * m, plan.functions[m]);
    for (size_t j = 0; j < plan.names.size(); ++j) {
        WriteU32At(image, DataOffset(names) + 4 * j, rva);
        WriteU16At(image, DataOffset(ordinals) + 2 * j, plan.names[j].function);
        out.nameStrings.push_back(DataOffset(rva));
        WriteBytesAt(image, DataOffset(rva), plan.names[j].name.c_str(), plan.names[j].name.size() + 1);
        rva += uint32_t(plan.names[j].name.size()) + 1;
    }
    out.image = std::move(image);
    out.directory = dir;
    out.functions = DataOffset(eat);
    out.names = DataOffset(names);
    out.ordinals = DataOffset(ordinals);
    return out;
}

// --- imports --------------------------------------------------------------------

struct ThunkPlan {
    std::string name; // imported by name when ordinal is 0
    uint16_t hint = 0;
    uint32_t ordinal = 0;
};

struct DescriptorPlan {
    std::string module;
    std::vector<ThunkPlan> thunks;
    bool withOft = true;
};

struct BuiltImports {
    std::vector<uint8_t> image;
    uint64_t directory = 0; // file offset of descriptor 0
    std::vector<uint64_t> moduleNames, ofts, fts;
    std::vector<std::vector<uint64_t>> hintNames; // per descriptor, per by-name entry (0 for ordinals)
};

// Descriptors at 0x1000 closed by a null one, then per descriptor its name,
// its hint/name entries and its OFT and FT arrays (each closed by a zero
// entry). Strings are followed by exactly one zero byte.
inline BuiltImports BuildImports(const std::vector<DescriptorPlan>& plan, bool pe64 = false,
                                 uint32_t sectionSize = 0x2000) {
    BuiltImports out;
    ImageBuilder b(pe64);
    b.addSection(".idata", kDataRva, sectionSize, kDataOffset, sectionSize, 0xC0000040);
    b.optional("SizeOfImage", kDataRva + sectionSize);
    b.setDirectory(1, kDataRva, 20 * uint32_t(plan.size() + 1));
    std::vector<uint8_t> image = b.build();
    const uint32_t w = pe64 ? 8 : 4;
    auto writeThunk = [&](uint64_t at, uint64_t v) {
        if (pe64)
            WriteU64At(image, at, v);
        else
            WriteU32At(image, at, uint32_t(v));
    };

    uint32_t rva = kDataRva + 20 * uint32_t(plan.size() + 1);
    out.directory = DataOffset(kDataRva);
    for (size_t i = 0; i < plan.size(); ++i) {
        const DescriptorPlan& d = plan[i];
        const uint32_t nameRva = rva;
        WriteBytesAt(image, DataOffset(rva), d.module.c_str(), d.module.size() + 1);
        rva += uint32_t(d.module.size()) + 1;
        out.moduleNames.push_back(DataOffset(nameRva));

        std::vector<uint64_t> values;
        std::vector<uint64_t> hintNames;
        for (const ThunkPlan& t : d.thunks) {
            if (t.ordinal) {
                values.push_back(pe64 ? (1ull << 63) | t.ordinal : 0x80000000u | t.ordinal);
                hintNames.push_back(0);
                continue;
            }
            values.push_back(rva);
            hintNames.push_back(DataOffset(rva));
            WriteU16At(image, DataOffset(rva), t.hint);
            WriteBytesAt(image, DataOffset(rva) + 2, t.name.c_str(), t.name.size() + 1);
            rva += 2 + uint32_t(t.name.size()) + 1;
        }
        out.hintNames.push_back(hintNames);
        rva = (rva + 7) & ~7u;
        const uint32_t oft = d.withOft ? rva : 0;
        if (d.withOft) rva += w * uint32_t(values.size() + 1);
        const uint32_t ft = rva;
        rva += w * uint32_t(values.size() + 1);
        for (size_t k = 0; k < values.size(); ++k) {
            if (d.withOft) writeThunk(DataOffset(oft) + w * k, values[k]);
            writeThunk(DataOffset(ft) + w * k, values[k]);
        }
        out.ofts.push_back(d.withOft ? DataOffset(oft) : 0);
        out.fts.push_back(DataOffset(ft));

        const uint64_t rec = out.directory + 20 * i;
        WriteU32At(image, rec + 0, oft);
        WriteU32At(image, rec + 12, nameRva);
        WriteU32At(image, rec + 16, ft);
    }
    out.image = std::move(image);
    return out;
}

} // namespace vorlith::test
