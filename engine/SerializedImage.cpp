// The walk of an object serialized in the .NET binary format to the byte
// array an icon or bitmap keeps its image in.
#include "engine/Resources.h"

#include "engine/StreamCursor.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vorlith {

namespace {

// The records of the .NET binary serialization format, as far as objects of
// the two image classes and whatever precedes their byte array need them.
namespace nrbf {
enum Record : uint8_t {
    kHeader = 0,
    kClassWithId = 1,
    kSystemClassWithMembersAndTypes = 4,
    kClassWithMembersAndTypes = 5,
    kBinaryObjectString = 6,
    kMemberPrimitiveTyped = 8,
    kMemberReference = 9,
    kObjectNull = 10,
    kMessageEnd = 11,
    kBinaryLibrary = 12,
    kObjectNullMultiple256 = 13,
    kObjectNullMultiple = 14,
    kArraySinglePrimitive = 15,
    kArraySingleObject = 16,
    kArraySingleString = 17,
};
enum BinaryType : uint8_t {
    kPrimitive = 0,
    kString = 1,
    kObject = 2,
    kSystemClass = 3,
    kClass = 4,
    kObjectArray = 5,
    kStringArray = 6,
    kPrimitiveArray = 7,
};
enum Primitive : uint8_t { kChar = 3, kDecimal = 5, kByte = 2, kNull = 17, kStringPrimitive = 18 };
constexpr int kMaxNesting = 32;
// Records, members and elements read for one object. The objects of the two
// image classes take a dozen; a set of a million entries that all lead to
// one object of a million empty records must still open promptly.
constexpr uint32_t kMaxSteps = 4096;
// Longest class or member name compared; longer ones match nothing.
constexpr size_t kMaxName = 512;

// Bytes of one value of a fixed-size primitive type; 0 for the variable ones
// and -1 for an unknown type.
int PrimitiveSize(uint8_t type) {
    switch (type) {
    case 1:  // Boolean
    case 2:  // Byte
    case 10: // SByte
        return 1;
    case 7:  // Int16
    case 14: // UInt16
        return 2;
    case 8:  // Int32
    case 11: // Single
    case 15: // UInt32
        return 4;
    case 6:  // Double
    case 9:  // Int64
    case 12: // TimeSpan
    case 13: // DateTime
    case 16: // UInt64
        return 8;
    case kChar:
    case kDecimal:
    case kNull:
    case kStringPrimitive:
        return 0;
    default:
        return -1;
    }
}
} // namespace nrbf

class ImageRecordWalker {
  public:
    ImageRecordWalker(const PeFile& pe, Pos begin, Pos end, SerializedImageKind kind)
        : m_c(pe, begin, end),
          m_className(kind == SerializedImageKind::Icon ? "System.Drawing.Icon" : "System.Drawing.Bitmap"),
          m_memberName(kind == SerializedImageKind::Icon ? "IconData" : "Data") {}

    Pos run(uint32_t* size) {
        uint8_t type = 0;
        // The stream header: record type, root id, header id, major and minor version.
        if (!m_c.u8(type) || type != nrbf::kHeader || !m_c.skip(16)) return kNowhere;
        while (!m_found && !m_ended)
            if (!record(0)) return kNowhere;
        if (!m_found) return kNowhere;
        if (size) *size = m_foundSize;
        return m_foundAt;
    }

  private:
    struct Member {
        uint8_t binaryType;
        uint8_t primitive;
    };
    struct ClassMeta {
        uint32_t id;
        std::vector<Member> members;
    };

    // Counts one record, member or element against the walk's budget.
    bool step() { return ++m_steps <= nrbf::kMaxSteps; }

    bool primitive(uint8_t type) {
        const int n = nrbf::PrimitiveSize(type);
        if (n > 0) return m_c.skip(uint64_t(n));
        switch (type) {
        case nrbf::kNull:
            return true;
        case nrbf::kDecimal:
        case nrbf::kStringPrimitive:
            return m_c.text(nullptr, 0);
        case nrbf::kChar: {
            uint8_t lead = 0;
            if (!m_c.u8(lead)) return false;
            const int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
            return m_c.skip(uint64_t(more));
        }
        default:
            return false;
        }
    }

    // A class record's name, members and member types; `names` receives the
    // member names when given.
    bool classInfo(uint8_t type, ClassMeta& meta, std::string& className, std::vector<std::string>* names) {
        uint32_t count = 0;
        if (!m_c.u32(meta.id) || !m_c.text(&className, nrbf::kMaxName) || !m_c.count(count) ||
            count > m_c.left())
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (!step() || !m_c.text(names ? &name : nullptr, nrbf::kMaxName)) return false;
            if (names) names->push_back(std::move(name));
        }
        meta.members.resize(count);
        for (Member& m : meta.members) {
            m.primitive = 0;
            if (!m_c.u8(m.binaryType) || m.binaryType > nrbf::kPrimitiveArray) return false;
        }
        for (Member& m : meta.members) {
            switch (m.binaryType) {
            case nrbf::kPrimitive:
            case nrbf::kPrimitiveArray:
                if (!m_c.u8(m.primitive)) return false;
                break;
            case nrbf::kSystemClass:
                if (!m_c.text(nullptr, 0)) return false;
                break;
            case nrbf::kClass:
                if (!m_c.text(nullptr, 0) || !m_c.skip(4)) return false;
                break;
            default:
                break;
            }
        }
        return type == nrbf::kSystemClassWithMembersAndTypes || m_c.skip(4); // the library id
    }

    // The values of a class's members, in member order. `names` are given
    // for the root object, whose image member is looked for.
    bool values(const std::vector<Member>& members, const std::vector<std::string>* names, int depth) {
        for (size_t m = 0; m < members.size() && !m_found;) {
            if (!step()) return false;
            const bool target = names && (*names)[m] == m_memberName;
            if (members[m].binaryType == nrbf::kPrimitive) {
                if (target || !primitive(members[m].primitive)) return false;
                ++m;
                continue;
            }
            uint8_t type = 0;
            if (!m_c.peek(type)) return false;
            if (type == nrbf::kObjectNullMultiple256 || type == nrbf::kObjectNullMultiple) {
                uint32_t nulls = 0;
                if (!nullMultiple(nulls) || nulls == 0) return false;
                for (uint32_t k = 0; k < nulls && m + k < members.size(); ++k)
                    if (names && (*names)[m + k] == m_memberName) return false;
                m += nulls;
                continue;
            }
            if (target) {
                if (type == nrbf::kMemberReference) {
                    uint32_t id = 0;
                    if (!m_c.skip(1) || !m_c.u32(id)) return false;
                    m_wanted = id;
                    ++m;
                    continue;
                }
                if (type != nrbf::kArraySinglePrimitive) return false; // null, or no byte array
                m_takeInline = true;
            }
            if (!record(depth + 1)) return false;
            m_takeInline = false;
            ++m;
        }
        return true;
    }

    bool nullMultiple(uint32_t& n) {
        uint8_t type = 0, small = 0;
        if (!m_c.u8(type)) return false;
        if (type == nrbf::kObjectNullMultiple256) {
            if (!m_c.u8(small)) return false;
            n = small;
            return true;
        }
        return m_c.count(n);
    }

    // The elements of an array of objects or strings: one record each, a
    // run of nulls counting for several.
    bool elements(uint32_t length, int depth) {
        if (length > m_c.left()) return false;
        for (uint32_t k = 0; k < length && !m_found;) {
            if (!step()) return false;
            uint8_t type = 0;
            if (!m_c.peek(type)) return false;
            if (type == nrbf::kObjectNullMultiple256 || type == nrbf::kObjectNullMultiple) {
                uint32_t nulls = 0;
                if (!nullMultiple(nulls) || nulls == 0) return false;
                k += std::min(nulls, length - k);
                continue;
            }
            if (!record(depth + 1)) return false;
            ++k;
        }
        return true;
    }

    bool record(int depth) {
        if (depth > nrbf::kMaxNesting || !step()) return false;
        uint8_t type = 0;
        if (!m_c.u8(type)) return false;
        uint32_t id = 0, n = 0;
        switch (type) {
        case nrbf::kClassWithId: {
            uint32_t metadataId = 0;
            if (!m_c.u32(id) || !m_c.u32(metadataId)) return false;
            for (const ClassMeta& meta : m_classes)
                if (meta.id == metadataId) {
                    // A copy: reading the values may add classes.
                    const std::vector<Member> members = meta.members;
                    return values(members, nullptr, depth);
                }
            return false;
        }
        case nrbf::kSystemClassWithMembersAndTypes:
        case nrbf::kClassWithMembersAndTypes: {
            // The first class record is the serialized object itself.
            const bool root = !m_rootSeen;
            m_rootSeen = true;
            ClassMeta meta;
            std::string name;
            std::vector<std::string> names;
            if (!classInfo(type, meta, name, root ? &names : nullptr)) return false;
            if (root && name != m_className) return false;
            m_classes.push_back(meta);
            return values(meta.members, root ? &names : nullptr, depth);
        }
        case nrbf::kBinaryObjectString:
            return m_c.u32(id) && m_c.text(nullptr, 0);
        case nrbf::kMemberPrimitiveTyped: {
            uint8_t p = 0;
            return m_c.u8(p) && primitive(p);
        }
        case nrbf::kMemberReference:
            return m_c.u32(id);
        case nrbf::kObjectNull:
            return true;
        case nrbf::kMessageEnd:
            m_ended = true;
            return true;
        case nrbf::kBinaryLibrary:
            return m_c.u32(id) && m_c.text(nullptr, 0);
        case nrbf::kObjectNullMultiple256:
            return m_c.skip(1);
        case nrbf::kObjectNullMultiple:
            return m_c.count(n);
        case nrbf::kArraySinglePrimitive: {
            uint8_t p = 0;
            if (!m_c.u32(id) || !m_c.count(n) || !m_c.u8(p)) return false;
            const bool wanted = m_takeInline || (m_wanted && *m_wanted == id);
            m_takeInline = false;
            if (p == nrbf::kByte && wanted) {
                if (n > m_c.left()) return false;
                m_found = true;
                m_foundAt = m_c.pos();
                m_foundSize = n;
                return true;
            }
            const int size = nrbf::PrimitiveSize(p);
            if (size <= 0) return false; // no fixed size to skip
            return m_c.skip(uint64_t(n) * uint64_t(size));
        }
        case nrbf::kArraySingleObject:
        case nrbf::kArraySingleString:
            return m_c.u32(id) && m_c.count(n) && elements(n, depth);
        default:
            return false; // records that this walk does not read
        }
    }

    StreamCursor m_c;
    std::string m_className;
    std::string m_memberName;
    std::vector<ClassMeta> m_classes;
    uint32_t m_steps = 0;
    bool m_rootSeen = false;
    bool m_ended = false;
    bool m_takeInline = false;
    std::optional<uint32_t> m_wanted;
    bool m_found = false;
    Pos m_foundAt = 0;
    uint32_t m_foundSize = 0;
};

} // namespace

Pos FindSerializedImage(const PeFile& pe, Pos begin, Pos end, SerializedImageKind kind, uint32_t* size) {
    if (kind == SerializedImageKind::None || !pe.IsAttached() || end > pe.GetSize() || begin > end)
        return kNowhere;
    return ImageRecordWalker(pe, begin, end, kind).run(size);
}

} // namespace vorlith
