// Test-side builders for resources: a resource section laid out the way
// resource compilers do it (type, name and language directories, name
// strings, data entries, data), PE images around it, device-independent
// bitmap headers, and ".resources" sets with objects serialized in the .NET
// binary format. Written byte by byte from the formats, never through the
// engine.
#pragma once

#include "support/ImageBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorlith::test {

// An ID or a name, as a resource type or resource is called.
struct ResId {
    ResId(uint16_t i) : id(i) {}
    ResId(std::u16string n) : named(true), name(std::move(n)) {}
    ResId(const char16_t* n) : named(true), name(n) {}
    bool named = false;
    uint16_t id = 0;
    std::u16string name;
    bool operator==(const ResId& o) const { return named == o.named && id == o.id && name == o.name; }
    bool operator!=(const ResId& o) const { return !(*this == o); }
};

struct ResourcePlan {
    ResId type;
    ResId name;
    uint16_t language = 0x409;
    std::vector<uint8_t> data;
};

struct ResourceSection {
    std::vector<uint8_t> bytes;
    // Section offsets of every data entry, in the order of the plans after
    // sorting (types, then names, then languages, as stored).
    std::vector<uint32_t> dataEntries;
};

namespace resdetail {

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (at + 2 > b.size()) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (at + 4 > b.size()) b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline void Add16(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, b.size(), v);
}
inline void Add32(std::vector<uint8_t>& b, uint32_t v) {
    Put32(b, b.size(), v);
}

// Named entries first (in the order given), then IDs.
inline bool Before(const ResId& a, const ResId& b) {
    if (a.named != b.named) return a.named;
    return a.named ? a.name < b.name : a.id < b.id;
}

} // namespace resdetail

// Lays out a resource section that will live at `sectionRva`.
inline ResourceSection BuildResourceSection(std::vector<ResourcePlan> plans, uint32_t sectionRva) {
    using namespace resdetail;
    std::stable_sort(plans.begin(), plans.end(), [](const ResourcePlan& a, const ResourcePlan& b) {
        if (a.type != b.type) return Before(a.type, b.type);
        if (a.name != b.name) return Before(a.name, b.name);
        return a.language < b.language;
    });
    // Group: types -> names -> languages (indexes into plans).
    struct Name {
        ResId id;
        std::vector<size_t> langs;
    };
    struct Type {
        ResId id;
        std::vector<Name> names;
    };
    std::vector<Type> types;
    for (size_t i = 0; i < plans.size(); ++i) {
        if (types.empty() || types.back().id != plans[i].type) types.push_back({plans[i].type, {}});
        auto& names = types.back().names;
        if (names.empty() || names.back().id != plans[i].name) names.push_back({plans[i].name, {}});
        names.back().langs.push_back(i);
    }
    auto dirSize = [](size_t entries) { return 16 + 8 * uint32_t(entries); };
    // Directories first: root, types, names.
    uint32_t at = dirSize(types.size());
    std::vector<uint32_t> typeDir(types.size());
    std::vector<std::vector<uint32_t>> nameDir(types.size());
    for (size_t t = 0; t < types.size(); ++t) {
        typeDir[t] = at;
        at += dirSize(types[t].names.size());
    }
    for (size_t t = 0; t < types.size(); ++t)
        for (const Name& n : types[t].names) {
            nameDir[t].push_back(at);
            at += dirSize(n.langs.size());
        }
    // Then name strings, then data entries, then data.
    std::vector<uint8_t> strings;
    auto nameField = [&](const ResId& id, uint32_t stringsAt) -> uint32_t {
        if (!id.named) return id.id;
        const std::u16string& s = id.name;
        const uint32_t off = stringsAt + uint32_t(strings.size());
        Add16(strings, uint32_t(s.size()));
        for (char16_t c : s)
            Add16(strings, c);
        return 0x80000000u | off;
    };
    // Name fields need the strings' start, known once the directories are
    // laid out: `at` is it.
    const uint32_t stringsAt = at;
    std::vector<uint32_t> typeNames, resNames;
    for (const Type& t : types) {
        typeNames.push_back(nameField(t.id, stringsAt));
        for (const Name& n : t.names)
            resNames.push_back(nameField(n.id, stringsAt));
    }
    uint32_t entriesAt = (stringsAt + uint32_t(strings.size()) + 3) & ~3u;
    uint32_t dataAt = entriesAt + 16 * uint32_t(plans.size());

    ResourceSection out;
    std::vector<uint8_t>& b = out.bytes;
    b.assign(dataAt, 0);
    auto writeDir = [&](uint32_t pos, const std::vector<ResId>& ids) {
        uint32_t named = 0;
        for (const ResId& id : ids)
            named += id.named;
        Put16(b, pos + 12, named);
        Put16(b, pos + 14, uint32_t(ids.size()) - named);
    };
    std::vector<ResId> ids;
    for (const Type& t : types)
        ids.push_back(t.id);
    writeDir(0, ids);
    size_t resName = 0;
    size_t plan = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        Put32(b, 16 + 8 * t, typeNames[t]);
        Put32(b, 16 + 8 * t + 4, 0x80000000u | typeDir[t]);
        ids.clear();
        for (const Name& n : types[t].names)
            ids.push_back(n.id);
        writeDir(typeDir[t], ids);
        for (size_t n = 0; n < types[t].names.size(); ++n) {
            Put32(b, typeDir[t] + 16 + 8 * n, resNames[resName++]);
            Put32(b, typeDir[t] + 16 + 8 * n + 4, 0x80000000u | nameDir[t][n]);
            const Name& name = types[t].names[n];
            ids.clear();
            for (size_t l : name.langs)
                ids.push_back(plans[l].language);
            writeDir(nameDir[t][n], ids);
            for (size_t l = 0; l < name.langs.size(); ++l) {
                const ResourcePlan& p = plans[name.langs[l]];
                const uint32_t entry = entriesAt + 16 * uint32_t(plan++);
                Put32(b, nameDir[t][n] + 16 + 8 * l, p.language);
                Put32(b, nameDir[t][n] + 16 + 8 * l + 4, entry);
                Put32(b, entry, sectionRva + dataAt);
                Put32(b, entry + 4, uint32_t(p.data.size()));
                out.dataEntries.push_back(entry);
                b.resize(dataAt);
                b.insert(b.end(), p.data.begin(), p.data.end());
                dataAt = (uint32_t(b.size()) + 3) & ~3u;
            }
        }
    }
    std::copy(strings.begin(), strings.end(), b.begin() + stringsAt);
    b.resize((b.size() + 3) & ~size_t(3));
    return out;
}

// The resource section at RVA 0x2000, file offset 0x400.
constexpr uint32_t kRsrcRva = 0x2000;
constexpr uint32_t kRsrcOffset = 0x400;

// A PE32 image whose only section holds `section` as its resources.
inline std::vector<uint8_t> ImageWithResourceBytes(const std::vector<uint8_t>& section, bool pe64 = false) {
    const uint32_t size = (uint32_t(section.size()) + 0x1FF) & ~0x1FFu;
    ImageBuilder b(pe64);
    b.addSection(".rsrc", kRsrcRva, size ? size : 0x200, kRsrcOffset, size ? size : 0x200, 0x40000040,
                 section);
    b.setDirectory(2, kRsrcRva, uint32_t(section.size()));
    b.optional("SizeOfImage", kRsrcRva + (size ? size : 0x200));
    return b.build();
}

inline std::vector<uint8_t> ImageWithResources(const std::vector<ResourcePlan>& plans, bool pe64 = false) {
    return ImageWithResourceBytes(BuildResourceSection(plans, kRsrcRva).bytes, pe64);
}

// --- pictures ------------------------------------------------------------------

// A 40-byte (or longer) info header.
inline std::vector<uint8_t> InfoHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0,
                                       uint32_t coloursUsed = 0, uint32_t headerSize = 40) {
    using namespace resdetail;
    std::vector<uint8_t> h(headerSize, 0);
    Put32(h, 0, headerSize);
    Put32(h, 4, uint32_t(width));
    Put32(h, 8, uint32_t(height));
    Put16(h, 12, 1);
    Put16(h, 14, bits);
    Put32(h, 16, compression);
    Put32(h, 32, coloursUsed);
    return h;
}

inline std::vector<uint8_t> CoreHeader(uint16_t width, uint16_t height, uint16_t bits) {
    using namespace resdetail;
    std::vector<uint8_t> h(12, 0);
    Put32(h, 0, 12);
    Put16(h, 4, width);
    Put16(h, 6, height);
    Put16(h, 8, 1);
    Put16(h, 10, bits);
    return h;
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first bytes of a PNG file of the given size: signature and header chunk.
inline std::vector<uint8_t> PngHead(uint32_t width, uint32_t height) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i)
            b.push_back(uint8_t(v >> (8 * i)));
    for (uint8_t x : {8, 6, 0, 0, 0, 0, 0, 0, 0})
        b.push_back(x);
    return b;
}

// --- .resources sets -------------------------------------------------------------

struct SetEntry {
    std::u16string name;
    // The data: type index (version 1) or type code (version 2) as 7-bit
    // integer, then the value's bytes.
    uint32_t type;
    std::vector<uint8_t> value;
};

namespace resdetail {
inline void Add7Bit(std::vector<uint8_t>& b, uint32_t v) {
    while (v >= 0x80) {
        b.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    b.push_back(uint8_t(v));
}
inline void AddText(std::vector<uint8_t>& b, const std::string& s) {
    Add7Bit(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
} // namespace resdetail

// A complete ".resources" stream (without the length dword in front).
inline std::vector<uint8_t> BuildResourceSet(uint32_t version, const std::vector<std::string>& types,
                                             const std::vector<SetEntry>& entries) {
    using namespace resdetail;
    std::vector<uint8_t> b;
    Add32(b, 0xBEEFCACE);
    Add32(b, 1);
    std::vector<uint8_t> readers;
    AddText(readers, "System.Resources.ResourceReader, mscorlib");
    AddText(readers, "System.Resources.RuntimeResourceSet");
    Add32(b, uint32_t(readers.size()));
    b.insert(b.end(), readers.begin(), readers.end());
    Add32(b, version);
    Add32(b, uint32_t(entries.size()));
    Add32(b, uint32_t(types.size()));
    for (const std::string& t : types)
        AddText(b, t);
    const char pad[] = "PAD";
    for (int k = 0; b.size() % 8; ++k)
        b.push_back(uint8_t(pad[k % 3]));
    for (size_t i = 0; i < entries.size(); ++i)
        Add32(b, uint32_t(0x1000 + i)); // hashes: not read
    // Names and data, in entry order.
    std::vector<uint8_t> names, data;
    std::vector<uint32_t> namePositions;
    for (const SetEntry& e : entries) {
        namePositions.push_back(uint32_t(names.size()));
        Add7Bit(names, uint32_t(2 * e.name.size()));
        for (char16_t c : e.name)
            Add16(names, c);
        Add32(names, uint32_t(data.size()));
        Add7Bit(data, e.type);
        data.insert(data.end(), e.value.begin(), e.value.end());
    }
    for (uint32_t p : namePositions)
        Add32(b, p);
    const uint32_t dataOffset = uint32_t(b.size() + 4 + names.size());
    Add32(b, dataOffset);
    b.insert(b.end(), names.begin(), names.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Objects as the version 1 framework serialized the two image classes: a
// library record of 90 bytes, the class record, a reference to the byte
// array (and, for the icon, its size inline), then the array. The image
// bytes begin at 258 (icon) or 164 (bitmap) from the first byte.
inline std::vector<uint8_t> FrameworkImageObject(bool icon, const std::vector<uint8_t>& image) {
    using namespace resdetail;
    std::vector<uint8_t> b;
    b.push_back(0); // header
    Add32(b, 1);
    Add32(b, uint32_t(-1));
    Add32(b, 1);
    Add32(b, 0);
    b.push_back(12); // library
    Add32(b, 2);
    AddText(b, "System.Drawing, Version=1.0.5000.0, Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a");
    b.push_back(5); // class with members and types
    Add32(b, 1);
    if (icon) {
        AddText(b, "System.Drawing.Icon");
        Add32(b, 2);
        AddText(b, "IconData");
        AddText(b, "IconSize");
        b.push_back(7); // primitive array
        b.push_back(4); // class
        b.push_back(2); // of bytes
        AddText(b, "System.Drawing.Size");
        Add32(b, 2);
    } else {
        AddText(b, "System.Drawing.Bitmap");
        Add32(b, 1);
        AddText(b, "Data");
        b.push_back(7);
        b.push_back(2);
    }
    Add32(b, 2);    // library id
    b.push_back(9); // member reference to the array
    Add32(b, 3);
    if (icon) {
        b.push_back(5); // the size, inline
        Add32(b, uint32_t(-4));
        AddText(b, "System.Drawing.Size");
        Add32(b, 2);
        AddText(b, "width");
        AddText(b, "height");
        b.push_back(0);
        b.push_back(0);
        b.push_back(8);
        b.push_back(8);
        Add32(b, 2);
        Add32(b, 32);
        Add32(b, 32);
    }
    b.push_back(15); // array of one primitive type
    Add32(b, 3);
    Add32(b, uint32_t(image.size()));
    b.push_back(2);
    b.insert(b.end(), image.begin(), image.end());
    b.push_back(11); // end
    return b;
}

inline std::vector<uint8_t> SerializedString(const std::string& s) {
    // Version 1 strings: the value follows its type index as a 7-bit-prefixed string.
    std::vector<uint8_t> b;
    resdetail::AddText(b, s);
    return b;
}

// A PE image holding `stream` behind a length dword at file offset 0x400 +
// `at`; returns the image and sets `lengthPos` to the length dword's offset.
inline std::vector<uint8_t> ImageWithStream(const std::vector<uint8_t>& stream, uint64_t& lengthPos) {
    std::vector<uint8_t> section;
    resdetail::Add32(section, uint32_t(stream.size()));
    section.insert(section.end(), stream.begin(), stream.end());
    const uint32_t size = (uint32_t(section.size()) + 0x1FF) & ~0x1FFu;
    ImageBuilder b;
    b.addSection(".data", 0x2000, size, 0x400, size, 0x40000040, section);
    b.optional("SizeOfImage", 0x2000 + size);
    lengthPos = 0x400;
    return b.build();
}

} // namespace vorlith::test
