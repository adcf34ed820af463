// The managed ".resources" sets of .NET assemblies (versions 1 and 2): the
// header, the type table, names, data positions, and the images and strings inside.
#include "engine/Resources.h"

#include "engine/StreamCursor.h"

#include <algorithm>
#include <cstring>

namespace vorlith {

// Reads a 32-bit byte count followed by that many bytes, all of which must lie in the image.
// Returns the position after the count, and stores the count in *size when size is given.
Pos GetManagedResourceData(const PeFile& pe, Pos p, uint32_t* size) {
    uint32_t n = 0;
    if (!pe.ReadU32(p, n) || !pe.IsInBuffer(p + 4, n)) return kNowhere;
    if (size) *size = n;
    return p + 4;
}

namespace {

// Whether a type table's entry names `type`, with or without its assembly.
bool NamesType(const std::string& name, const char* type) {
    const size_t n = std::strlen(type);
    return name.compare(0, n, type) == 0 && (name.size() == n || name[n] == ',');
}

// Any type other than the two image classes gives None, so its entries are never searched for an
// image.
SerializedImageKind KindOfTypeName(const std::string& name) {
    if (NamesType(name, "System.Drawing.Icon")) return SerializedImageKind::Icon;
    if (NamesType(name, "System.Drawing.Bitmap")) return SerializedImageKind::Bitmap;
    return SerializedImageKind::None;
}

} // namespace

// Nothing is stored until every check has passed, so a failed open leaves the reset set closed.
// Example: with 10 resources, the hash array and the position array take 40 bytes each.
bool ResourceSet::OpenResourceSet(const PeFile& pe, Pos p) {
    *this = ResourceSet{};
    uint32_t length = 0;
    if (!pe.ReadU32(p, length) || !pe.IsInBuffer(p + 4, length)) return false;
    const Pos s = p + 4;
    StreamCursor c(pe, s, s + length);
    uint32_t magic = 0, headerVersion = 0, skip = 0, version = 0, count = 0, types = 0;
    if (!c.u32(magic) || magic != kMagic || !c.u32(headerVersion) || !c.u32(skip) || !c.skip(skip) ||
        !c.u32(version) || !c.count(count) || !c.count(types))
        return false;
    // Every type name takes a byte at least, every resource eight bytes of
    // hashes and positions: larger counts cannot be true.
    if (types > c.left() || count > c.left() / 8) return false;
    std::vector<SerializedImageKind> kinds;
    std::vector<bool> strings;
    for (uint32_t t = 0; t < types; ++t) {
        std::string name;
        if (!c.text(&name, kMaxNameUnits)) return false;
        kinds.push_back(KindOfTypeName(name));
        strings.push_back(NamesType(name, "System.String"));
    }
    // The padding is counted from s, the first byte after the length, not from the start of the
    // image.
    while ((c.pos() - s) % 8 != 0)
        if (!c.skip(1)) return false;
    uint32_t dataOffset = 0;
    if (!c.skip(4ull * count)) return false; // name hashes
    const Pos positions = c.pos();
    if (!c.skip(4ull * count) || !c.u32(dataOffset)) return false;
    const Pos names = c.pos();
    const Pos data = s + dataOffset;
    // The data section must begin at or after the end of the name positions and within the set;
    // every name read stops at it.
    if (data < names || data > s + length) return false;

    m_pe = &pe;
    m_end = s + length;
    m_version = version;
    m_count = count;
    m_namePositions = positions;
    m_nameSection = names;
    m_dataSection = data;
    m_typeKinds = std::move(kinds);
    m_stringTypes = std::move(strings);
    return true;
}

// Entry i is a 32-bit offset from the name section, and it must land before the data section.
Pos ResourceSet::namePosition(uint32_t i) const {
    uint32_t offset = 0;
    if (!IsOpen() || i >= m_count || !m_pe->ReadU32(m_namePositions + 4ull * i, offset)) return kNowhere;
    if (m_nameSection + offset >= m_dataSection) return kNowhere;
    return m_nameSection + offset;
}

bool ResourceSet::GetResourceName(uint32_t i, std::u16string& name) const {
    name.clear();
    const Pos p = namePosition(i);
    if (p == kNowhere) return false;
    StreamCursor c(*m_pe, p, m_dataSection);
    uint32_t bytes = 0;
    // The name and the data offset behind it lie in the name section.
    if (!c.bits7(bytes) || uint64_t(bytes) + 4 > c.left()) return false;
    // An odd last byte of the UTF-16 name is dropped, and names longer than kMaxNameUnits are cut.
    const size_t units = std::min<size_t>(bytes / 2, kMaxNameUnits);
    name.resize(units);
    for (size_t k = 0; k < units; ++k) {
        uint16_t u = 0;
        m_pe->ReadU16(c.pos() + 2 * k, u);
        name[k] = char16_t(u);
    }
    return true;
}

// The name is skipped, and the offset after it is relative to m_dataSection.
Pos ResourceSet::GetResourceDataPosition(uint32_t i) const {
    const Pos p = namePosition(i);
    if (p == kNowhere) return kNowhere;
    StreamCursor c(*m_pe, p, m_dataSection);
    uint32_t bytes = 0, offset = 0;
    if (!c.bits7(bytes) || !c.skip(bytes) || !c.u32(offset)) return kNowhere;
    const Pos data = m_dataSection + offset;
    if (data >= m_end) return kNowhere;
    return data;
}

std::optional<uint32_t> ResourceSet::GetResourceTypeIndex(uint32_t i) const {
    const Pos p = GetResourceDataPosition(i);
    if (p == kNowhere) return std::nullopt;
    StreamCursor c(*m_pe, p, m_end);
    uint32_t type = 0;
    if (!c.bits7(type)) return std::nullopt;
    return type;
}

// In version 2, a user type's code is kFirstUserTypeCode plus its table index; version 1 indexes
// the table directly. Example: in version 2, code kFirstUserTypeCode + 1 selects the second type
// name.
SerializedImageKind ResourceSet::GetImageTypeKind(uint32_t typeIndex) const {
    if (!IsOpen() || typeIndex == kNullType) return SerializedImageKind::None;
    uint32_t t = typeIndex;
    if (m_version == 2) {
        if (typeIndex < kFirstUserTypeCode) return SerializedImageKind::None; // a built-in type
        t = typeIndex - kFirstUserTypeCode;
    } else if (m_version != 1) {
        return SerializedImageKind::None;
    }
    return t < m_typeKinds.size() ? m_typeKinds[t] : SerializedImageKind::None;
}

Pos ResourceSet::GetResourceImage(uint32_t i, uint32_t* size, SerializedImageKind* kind) const {
    const Pos p = GetResourceDataPosition(i);
    if (p == kNowhere) return kNowhere;
    StreamCursor c(*m_pe, p, m_end);
    uint32_t type = 0;
    if (!c.bits7(type)) return kNowhere;
    const SerializedImageKind k = GetImageTypeKind(type);
    if (k == SerializedImageKind::None) return kNowhere;
    const Pos image = FindSerializedImage(*m_pe, c.pos(), m_end, k, size);
    // *kind is written only when an image is found.
    if (image != kNowhere && kind) *kind = k;
    return image;
}

bool ResourceSet::GetResourceString(uint32_t i, std::string& utf8, size_t limit) const {
    utf8.clear();
    const Pos p = GetResourceDataPosition(i);
    if (p == kNowhere) return false;
    StreamCursor c(*m_pe, p, m_end);
    uint32_t type = 0;
    if (!c.bits7(type)) return false;
    // Version 2 marks a string with a fixed code, while version 1 looks up whether the type's
    // table entry names System.String; any other version reads no strings.
    const bool string = m_version == 2   ? type == kStringTypeCode
                        : m_version == 1 ? type < m_stringTypes.size() && m_stringTypes[type]
                                         : false;
    return string && c.text(&utf8, limit);
}

} // namespace vorlith
