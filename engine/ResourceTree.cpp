// The resource tree as stored: type names, the root, entry names, the walk
// the resource directory page shows, and the data a data entry points at.
#include "engine/Resources.h"

#include "engine/Descriptors.h"
#include "engine/FieldName.h"
#include "engine/Fields.h"
#include "engine/Headers.h"

#include <algorithm>
#include <unordered_set>

namespace vorlith {

const char* const ResourceTypeNames[kResourceTypeNameCount] = {
    nullptr,   "Cursors",        "Bitmaps",        "Icons",      "Menus",
    "Dialogs", "String Tables",  "Font Directory", "Fonts",      "Accelerators",
    "RCData",  "Message Tables", "Cursor Groups",  nullptr,      "Icon Groups",
    nullptr,   "Version Info",   nullptr,          nullptr,      nullptr,
    nullptr,   nullptr,          nullptr,          "HTML Pages", "Configuration Files",
};

const char* GetResourceTypeName(uint32_t id) {
    return id < kResourceTypeNameCount ? ResourceTypeNames[id] : nullptr;
}

Pos GetResourceRoot(const PeFile& pe) {
    return GetDataDirectory(pe, kDirResource);
}

bool ReadResourceName(const PeFile& pe, Pos root, uint32_t nameField, std::u16string& name) {
    name.clear();
    const Pos p = root + (nameField & 0x7FFFFFFF);
    uint16_t count = 0;
    if (!pe.ReadU16(p, count) || !pe.IsInBuffer(p + 2, 2ull * count)) return false;
    const size_t units = std::min<size_t>(count, kMaxNameUnits);
    name.resize(units);
    for (size_t i = 0; i < units; ++i) {
        uint16_t u = 0;
        pe.ReadU16(p + 2 + 2 * i, u);
        name[i] = char16_t(u);
    }
    return true;
}

size_t ResourceNodeBudget(uint64_t imageSize) {
    // Every node stands for a structure of 8 bytes or more, so a tree whose
    // structures do not overlap has no more nodes than this; the fixed cap
    // keeps a crafted image from costing more than a few dozen megabytes.
    return size_t(std::min<uint64_t>(imageSize / kResourceEntrySize + 16, uint64_t(1) << 20));
}

namespace {

// Where the walk's fields lie in their structures, taken from the
// descriptors once per walk: the fields are fixed-size, and a tree of a
// million nodes reads them millions of times.
struct WalkFields {
    uint64_t named = Offset(ResourceDirectoryDesc, "NumberOfNamedEntries");
    uint64_t ids = Offset(ResourceDirectoryDesc, "NumberOfIdEntries");
    uint64_t name = Offset(ResourceDirectoryEntryDesc, "Name");
    uint64_t offsetToData = Offset(ResourceDirectoryEntryDesc, "OffsetToData");

    template <class D> static uint64_t Offset(const D& d, FieldNameFor<D> field) {
        PeFile none;
        return GetFieldOffset(none, 0, d, GetFieldIndex(d, field));
    }
    bool count(const PeFile& pe, Pos dir, uint32_t& n) const {
        uint16_t a = 0, b = 0;
        if (!pe.ReadU16(dir + named, a) || !pe.ReadU16(dir + ids, b)) return false;
        n = uint32_t(a) + b;
        return true;
    }
};

} // namespace

ResourceTree WalkResourceTree(const PeFile& pe) {
    ResourceTree tree;
    tree.root = GetResourceRoot(pe);
    if (tree.root == kNowhere) return tree;
    const Pos root = tree.root;
    std::vector<ResourceNode>& nodes = tree.nodes;
    nodes.push_back(ResourceNode{});
    const WalkFields fields;
    uint32_t rootCount = 0;
    if (!fields.count(pe, root, rootCount)) return tree;
    nodes[0].position = root;
    tree.complete = true;

    const size_t budget = ResourceNodeBudget(pe.GetSize());
    // The walk keeps its own stack: a deep tree costs heap, never the call stack.
    struct Frame {
        int32_t node;
        Pos dir;
        uint32_t count;
        uint32_t next;
        uint32_t level;
    };
    std::vector<Frame> stack{{0, root, rootCount, 0, 0}};
    std::unordered_set<Pos> listed{root};
    while (!stack.empty()) {
        const Frame f = stack.back();
        // An entry adds at most two nodes.
        if (f.next >= f.count || nodes.size() + 2 > budget) {
            stack.pop_back();
            continue;
        }
        stack.back().next++;
        const bool atRoot = f.level == 0;
        const Pos entry = f.dir + kResourceDirectorySize + uint64_t(kResourceEntrySize) * f.next;
        uint32_t name = 0, offset = 0;
        if (!pe.ReadU32(entry + fields.name, name)) {
            if (atRoot) {
                tree.complete = false;
                break;
            }
            stack.pop_back();
            continue;
        }
        ResourceNode e;
        e.kind = ResourceNodeKind::Entry;
        e.position = entry;
        e.parent = f.node;
        e.depth = uint16_t(nodes[f.node].depth + 1);
        e.index = f.next;
        e.name = name;
        const int32_t entryNode = int32_t(nodes.size());
        nodes.push_back(e);
        if (!pe.ReadU32(entry + fields.offsetToData, offset)) {
            if (atRoot) {
                tree.complete = false;
                break;
            }
            stack.pop_back();
            continue;
        }
        nodes[entryNode].offsetToData = offset;
        if (offset & 0x80000000u) {
            const Pos sub = root + (offset & 0x7FFFFFFF);
            if (f.level + 1 > kMaxResourceDepth || nodes.size() >= budget || !listed.insert(sub).second) {
                nodes[entryNode].cut = true;
                continue;
            }
            ResourceNode d;
            d.parent = entryNode;
            d.depth = uint16_t(e.depth + 1);
            uint32_t count = 0;
            const bool readable = fields.count(pe, sub, count);
            if (readable) d.position = sub;
            const int32_t dirNode = int32_t(nodes.size());
            nodes.push_back(d);
            if (readable && count > 0) stack.push_back({dirNode, sub, count, 0, f.level + 1});
        } else if (!atRoot) {
            ResourceNode d;
            d.kind = ResourceNodeKind::DataEntry;
            d.position = root + offset;
            d.parent = entryNode;
            d.depth = uint16_t(e.depth + 1);
            nodes.push_back(d);
        }
    }
    return tree;
}

// --- resource data --------------------------------------------------------------

Pos GetResourceData(const PeFile& pe, Pos dataEntry, uint32_t* size) {
    uint64_t rva = 0, n = 0;
    if (!ReadValue(pe, dataEntry, ResourceDataEntryDesc, "OffsetToData", rva) ||
        !ReadValue(pe, dataEntry, ResourceDataEntryDesc, "Size", n))
        return kNowhere;
    const Pos p = RvaToPos(pe, uint32_t(rva));
    if (!pe.IsInBuffer(p, n)) return kNowhere;
    if (size) *size = uint32_t(n);
    return p;
}

} // namespace vorlith
