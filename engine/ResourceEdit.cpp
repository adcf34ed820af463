/*
 * Reads the resource tree of a PE image into a flat list of type, name and language entries, lets
 * callers edit that list, and writes it back as a freshly laid-out resource directory. TreeReader
 * walks the tree, records every directory, name, data entry and data block as a byte range,
 * refuses loops, duplicates and overlaps, and copies the data only after all checks pass.
 * BuildResourceData turns a list into directory bytes, and WriteResourceList uses ImageLayout and
 * Plan to decide, before any write, whether the bytes go in place, into the grown last section or
 * into a new section. The edit functions only change a ResourceList; EditResources runs read,
 * signature refusal, change and write in that order. The parsers at the end turn typed text into
 * resource types, names and language IDs.
 */
#include "engine/ResourceEdit.h"

#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "engine/Layout.h"
#include "engine/PeFormat.h"
#include "engine/Resources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <tuple>
#include <unordered_set>

namespace vorlith {

// --- names and the list ---------------------------------------------------------------

std::string ResourceName::text() const {
    // A named entry yields its UTF-16 name as UTF-8, an ID its decimal digits, so ID 16 prints as
    // "16"; error messages and "type/name/language" paths are built from this.
    return named ? Utf8FromUtf16(name) : std::to_string(id);
}

// Named names sort before IDs, names by UTF-16 code units and IDs by number; BuildResourceData
// relies on this order to write every directory's named entries before its ID entries, matching
// the named and ID counts it puts in each header.
bool ResourceNameLess(const ResourceName& a, const ResourceName& b) {
    if (a.named != b.named) return a.named;
    return a.named ? a.name < b.name : a.id < b.id;
}

// Orders by type, then name, then language; the grouping in BuildResourceData needs entries of one
// type and one name to be adjacent, and put calls this after each insertion to keep the list in
// that order.
void ResourceList::sort() {
    std::stable_sort(entries.begin(), entries.end(), [](const ResourceEntry& a, const ResourceEntry& b) {
        if (!(a.type == b.type)) return ResourceNameLess(a.type, b.type);
        if (!(a.name == b.name)) return ResourceNameLess(a.name, b.name);
        return a.language < b.language;
    });
}

// A linear search over the whole list; the returned pointer points into the vector and stops being
// valid after put, remove or sort changes it.
ResourceEntry* ResourceList::find(const ResourceName& type, const ResourceName& name, uint16_t language) {
    for (ResourceEntry& e : entries)
        if (e.type == type && e.name == name && e.language == language) return &e;
    return nullptr;
}

// The const overload reuses the non-const search through const_cast; the search itself changes
// nothing, so the cast does not modify a const list.
const ResourceEntry* ResourceList::find(const ResourceName& type, const ResourceName& name,
                                        uint16_t language) const {
    return const_cast<ResourceList*>(this)->find(type, name, language);
}

// Collects every language of one type and name in list order; an empty result means the pair is
// absent, which SetManifest, SetExecutionLevel and SetIconGroup use to choose between creating and
// editing.
std::vector<ResourceEntry*> ResourceList::languages(const ResourceName& type, const ResourceName& name) {
    std::vector<ResourceEntry*> out;
    for (ResourceEntry& e : entries)
        if (e.type == type && e.name == name) out.push_back(&e);
    return out;
}

// An existing type, name and language triple only has its data replaced, keeping its code page; a
// new triple is appended and the list re-sorted, so put never creates a duplicate triple.
void ResourceList::put(ResourceEntry entry) {
    if (ResourceEntry* e = find(entry.type, entry.name, entry.language)) {
        e->data = std::move(entry.data);
        return;
    }
    entries.push_back(std::move(entry));
    sort();
}

// With no language every language of the type and name goes; the return value is how many entries
// were dropped, and DeleteResource treats 0 as "no such resource".
size_t ResourceList::remove(const ResourceName& type, const ResourceName& name,
                            std::optional<uint16_t> language) {
    const size_t before = entries.size();
    std::erase_if(entries, [&](const ResourceEntry& e) {
        return e.type == type && e.name == name && (!language || e.language == *language);
    });
    return before - entries.size();
}

// The language of the first entry in sorted order, so new resources follow the image's existing
// language; an empty list falls back to kEnglishUs.
uint16_t ResourceList::defaultLanguage() const {
    return entries.empty() ? kEnglishUs : entries.front().language;
}

// True only when the Characteristics field can be read and has the kFileIsDll bit; a header that
// cannot be read counts as not a DLL.
bool IsDllImage(const PeFile& pe) {
    uint64_t c = 0;
    return ReadValue(pe, GetFileHeader(pe), FileHeaderDesc, "Characteristics", c) && (c & kFileIsDll);
}

// Slot 4 is kDirSecurity; any nonzero value there counts as a signature, whether or not a
// certificate really lies at it.
bool HasSignature(const PeFile& pe) {
    return GetDataDirectoryRva(pe, 4) != 0;
}

// --- reading ------------------------------------------------------------------------------

namespace {

// Every reading error starts with kDamagedResources, followed by the specific reason.
Status Damaged(const std::string& what) {
    return Status::Failed(std::string(kDamagedResources) + what);
}

// Prints at least eight uppercase hex digits, zero-padded, so 0x1A2B becomes "00001A2B"; larger
// values print wider, and the 24-byte buffer holds the sixteen digits of any 64-bit value.
std::string Hex8(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%08llX", static_cast<unsigned long long>(v));
    return b;
}

// A half-open file range [start, end) with a label for messages; checkOverlaps compares all of
// them after the walk.
struct Extent {
    Pos start, end;
    const char* what;
};

// Walks the three levels of the tree (types, names, languages) from one root, validating as it
// goes and remembering every structure's extent; an instance is meant for one run, since its sets,
// extents and budget are not reset.
class TreeReader {
  public:
    // The budget caps the total number of directory entries read across the whole tree at one per
    // eight file bytes plus 16, so a 4096-byte file allows 528 entries in all.
    TreeReader(const PeFile& pe, Pos root) : m_pe(pe), m_root(root), m_entryBudget(pe.GetSize() / 8 + 16) {}

    // Fills out from the root header and collects every leaf as PendingData holding a position and
    // size; no resource bytes are copied until the overlap check has passed.
    Status run(ResourceList& out) {
        DirectoryHeader rootHeader;
        std::vector<RawEntry> types;
        // Only the root's header fields reach the list; BuildResourceData later writes these same
        // values into every directory it lays out.
        if (Status st = directory(m_root, "the root directory", rootHeader, types); !st) return st;
        out.characteristics = rootHeader.characteristics;
        out.timeDateStamp = rootHeader.timeDateStamp;
        out.majorVersion = rootHeader.major;
        out.minorVersion = rootHeader.minor;
        std::vector<PendingData> pending;
        for (const RawEntry& t : types) {
            ResourceName type;
            if (Status st = entryName(t.name, type); !st) return st;
            const std::string typeText = "type " + type.text();
            // At the type and name levels the high bit of the offset field must be set, marking a
            // subdirectory; a cleared bit would make this level a data entry.
            if (!(t.offset & 0x80000000u)) return Damaged(typeText + " points at data, not at a directory");
            DirectoryHeader h;
            std::vector<RawEntry> names;
            // The headers of the type and name directories are read into h and overwritten, since
            // the list keeps only the root's header.
            if (Status st = directory(sub(t.offset), "the directory of " + typeText, h, names); !st)
                return st;
            for (const RawEntry& n : names) {
                ResourceName name;
                if (Status st = entryName(n.name, name); !st) return st;
                const std::string nameText = type.text() + "/" + name.text();
                if (!(n.offset & 0x80000000u))
                    return Damaged(nameText + " points at data, not at a directory");
                std::vector<RawEntry> languages;
                if (Status st = directory(sub(n.offset), "the directory of " + nameText, h, languages); !st)
                    return st;
                for (const RawEntry& l : languages) {
                    // Language entries must be plain 16-bit IDs: a high bit (a name) or any other
                    // bit above the low 16 fails.
                    if ((l.name & 0xFFFF0000u) != 0)
                        return Damaged("a language of " + nameText + " is not a language ID");
                    const std::string langText = nameText + "/" + Hex4(l.name);
                    // At the language level the offset must lead to a data entry, so a set high
                    // bit is refused.
                    if (l.offset & 0x80000000u)
                        return Damaged(langText + " points at a directory, not at data");
                    PendingData d;
                    d.entry.type = type;
                    d.entry.name = name;
                    d.entry.language = uint16_t(l.name);
                    // With the high bit clear the offset is used as it stands, relative to the
                    // root, so no masking is needed.
                    if (Status st = dataEntry(m_root + l.offset, langText, d); !st) return st;
                    pending.push_back(std::move(d));
                }
            }
        }
        // Each directory, recorded name, data entry and nonempty data block must occupy its own
        // bytes; since they then fit in the file together, the copy below cannot exceed the file's
        // size in total.
        if (Status st = checkOverlaps(); !st) return st;
        // Only now, with no two data blocks overlapping, is the data copied:
        // it adds up to no more than the file.
        for (PendingData& d : pending) {
            // A zero size leaves the data empty and skips the read; otherwise the range was
            // already checked by dataEntry, so the read stays in the file.
            d.entry.data.resize(d.size);
            if (d.size) m_pe.ReadBuffer(d.pos, d.entry.data.data(), d.size);
            out.entries.push_back(std::move(d.entry));
        }
        // The tree's own order need not match ResourceNameLess, so the collected entries are
        // sorted before returning.
        out.sort();
        return Status::Ok();
    }

  private:
    // The two dwords of a directory entry as stored: the name or ID field and the offset field,
    // each possibly carrying the high bit.
    struct RawEntry {
        uint32_t name, offset;
    };
    // The 16-byte directory header minus the two entry counts, which directory() reads separately.
    struct DirectoryHeader {
        uint32_t characteristics = 0, timeDateStamp = 0;
        uint16_t major = 0, minor = 0;
    };
    // A leaf whose type, name, language and code page are known, with the file position and size
    // of its data still to be copied.
    struct PendingData {
        ResourceEntry entry;
        Pos pos = 0;
        uint32_t size = 0;
    };

    // Four uppercase hex digits for language IDs in messages, so 0x1F prints as "001F".
    static std::string Hex4(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%04X", v);
        return b;
    }

    // Clears the subdirectory bit and adds the rest to the root: an offset of 0x80000030 gives
    // m_root + 0x30.
    Pos sub(uint32_t offset) const { return m_root + (offset & 0x7FFFFFFF); }

    // Reads the 16-byte header and all entries of one directory, refusing it when it lies outside
    // the file, was visited before, exceeds the entry budget, or lists a name or ID twice; entries
    // is cleared first because callers reuse their vectors.
    Status directory(Pos dir, const std::string& what, DirectoryHeader& h, std::vector<RawEntry>& entries) {
        entries.clear();
        uint16_t named = 0, ids = 0;
        if (!m_pe.ReadU32(dir, h.characteristics) || !m_pe.ReadU32(dir + 4, h.timeDateStamp) ||
            !m_pe.ReadU16(dir + 8, h.major) || !m_pe.ReadU16(dir + 10, h.minor) ||
            !m_pe.ReadU16(dir + 12, named) || !m_pe.ReadU16(dir + 14, ids))
            return Damaged(what + " does not lie in the file");
        // Remembering each directory's position catches both a loop back to an ancestor and two
        // entries sharing one subdirectory, either of which would otherwise read the same entries
        // again.
        if (!m_directories.insert(dir).second)
            return Damaged(what + " is reached twice: the tree loops or shares a directory");
        // Named and ID counts are each 16 bits, so the sum reaches at most 131070; it is computed
        // in 64 bits so the end position below cannot wrap.
        const uint64_t count = uint64_t(named) + ids;
        // Three entries, for example, end the directory at dir + 16 + 3 * 8 = dir + 40.
        const uint64_t end = dir + kResourceDirectorySize + count * kResourceEntrySize;
        if (!m_pe.IsInBuffer(dir, end - dir)) return Damaged(what + " runs past the end of the file");
        // Entries that do not overlap take eight bytes each; more than the
        // file holds means they do, and reading them all could take long.
        if (count > m_entryBudget) return Damaged("its directories overlap");
        // The budget shrinks by every directory's count, so the sum across all directories stays
        // bounded by the file size even when the tree is wide.
        m_entryBudget -= count;
        // The header and its entries form one extent; a name, data entry or other directory inside
        // it fails the overlap check.
        m_extents.push_back({dir, end, "directory"});
        std::set<std::pair<bool, std::u16string>> namesSeen;
        std::set<uint32_t> idsSeen;
        // The return values of these reads are not checked because the whole range was found
        // inside the file above.
        for (uint64_t i = 0; i < count; ++i) {
            RawEntry e{};
            const Pos at = dir + kResourceDirectorySize + i * kResourceEntrySize;
            m_pe.ReadU32(at, e.name);
            m_pe.ReadU32(at + 4, e.offset);
            entries.push_back(e);
        }
        // A name or ID listed twice leaves no way to tell which one is meant.
        for (const RawEntry& e : entries) {
            // Names are read with record set to false so this pass does not add their extents; run
            // records them when it resolves the same entries, keeping one extent per string.
            if (e.name & 0x80000000u) {
                ResourceName n;
                if (Status st = entryName(e.name, n, false); !st) return st;
                if (!namesSeen.insert({true, n.name}).second)
                    return Damaged(what + " lists the name \"" + n.text() + "\" twice");
            } else if (!idsSeen.insert(e.name).second) {
                return Damaged(what + " lists the ID " + std::to_string(e.name) + " twice");
            }
        }
        return Status::Ok();
    }

    // An ID field yields ResourceName::Id; a named field is an offset from the root to a 16-bit
    // length in UTF-16 units followed by that many units, with no terminator, so a length of 4
    // spans 2 + 8 = 10 bytes.
    Status entryName(uint32_t field, ResourceName& out, bool record = true) {
        if (!(field & 0x80000000u)) {
            if (field > 0xFFFF) return Damaged("the ID " + std::to_string(field) + " is wider than 16 bits");
            out = ResourceName::Id(uint16_t(field));
            return Status::Ok();
        }
        const Pos p = m_root + (field & 0x7FFFFFFF);
        uint16_t count = 0;
        // Both the length and the 2 * count bytes after it must lie in the file; a length of 0
        // gives an empty name and a two-byte extent.
        if (!m_pe.ReadU16(p, count) || !m_pe.IsInBuffer(p + 2, 2ull * count))
            return Damaged("a name at " + Hex8(p) + " does not lie in the file");
        std::u16string name(count, u'\0');
        for (uint16_t i = 0; i < count; ++i) {
            uint16_t u = 0;
            m_pe.ReadU16(p + 2 + 2ull * i, u);
            name[i] = char16_t(u);
        }
        out = ResourceName::Named(std::move(name));
        // Each string position is recorded once, so two entries pointing at one string do not
        // register as overlapping each other, while a string inside any other structure still
        // does.
        if (record && m_names.insert(p).second) m_extents.push_back({p, p + 2 + 2ull * count, "name"});
        return Status::Ok();
    }

    // A data entry is 16 bytes: RVA, size, code page and a fourth dword that is not read; the
    // whole 16 must lie in the file, checked after the three reads.
    Status dataEntry(Pos entry, const std::string& what, PendingData& d) {
        uint32_t rva = 0, size = 0, codePage = 0;
        if (!m_pe.ReadU32(entry, rva) || !m_pe.ReadU32(entry + 4, size) ||
            !m_pe.ReadU32(entry + 8, codePage) || !m_pe.IsInBuffer(entry, 16))
            return Damaged("the data entry of " + what + " does not lie in the file");
        m_extents.push_back({entry, entry + 16, "data entry"});
        // A zero-sized resource skips RVA translation and gets position 0 and no extent, so its
        // RVA is never checked.
        const Pos data = size == 0 ? 0 : RvaToPos(m_pe, rva);
        if (size != 0 && (data == kNowhere || !m_pe.IsInBuffer(data, size)))
            return Damaged("the data of " + what + " (" + std::to_string(size) + " bytes at RVA " +
                           Hex8(rva) + ") does not lie in the file");
        // Only nonempty data becomes an extent, so empty resources cannot collide with anything.
        if (size != 0) m_extents.push_back({data, data + size, "data"});
        d.entry.codePage = codePage;
        d.pos = data;
        d.size = size;
        return Status::Ok();
    }

    // Sorts extents by start and sweeps, keeping the one reaching furthest; any extent starting
    // before that end overlaps it. [0,40) then [40,56) passes because 40 is not below 40, while
    // [30,50) after [0,40) fails.
    Status checkOverlaps() {
        std::sort(m_extents.begin(), m_extents.end(),
                  [](const Extent& a, const Extent& b) { return a.start < b.start; });
        const Extent* widest = nullptr;
        for (const Extent& e : m_extents) {
            if (widest && e.start < widest->end)
                return Damaged(std::string("its ") + widest->what + " at " + Hex8(widest->start) + " and " +
                               e.what + " at " + Hex8(e.start) + " overlap");
            // The pointer stays valid because the vector is not changed during the sweep.
            if (!widest || e.end > widest->end) widest = &e;
        }
        return Status::Ok();
    }

    const PeFile& m_pe;
    Pos m_root;
    uint64_t m_entryBudget;
    std::unordered_set<Pos> m_directories;
    std::unordered_set<Pos> m_names;
    std::vector<Extent> m_extents;
};

} // namespace

// out is reset first, and a zero resource RVA means the image has no resources, which is success
// with an empty list; on failure out may still hold the root header fields.
Status ReadResourceList(const PeFile& pe, ResourceList& out) {
    out = ResourceList{};
    if (GetDataDirectoryRva(pe, 2) == 0) return Status::Ok();
    const Pos root = GetResourceRoot(pe);
    // GetResourceRoot returns kNowhere when the RVA maps to no section, which is reported as
    // damage rather than as an absent directory.
    if (root == kNowhere) return Damaged("its address lies in no section");
    return TreeReader(pe, root).run(out);
}

// --- laying the directory out --------------------------------------------------------------

namespace {

// Little-endian writers over a preallocated buffer; Put16 stores only the low 16 bits of v, and
// neither checks bounds.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Rounds up to a multiple of a, which must be nonzero: Align(41, 8) is 48 and Align(48, 8) stays
// 48.
size_t Align(size_t v, size_t a) {
    return (v + a - 1) / a * a;
}

} // namespace

// Lays out, in order, the root directory, the type directories, the name directories, one 16-byte
// data entry per resource, the name strings, then each resource's data on an 8-byte boundary; all
// offsets are relative to the start, and base, the RVA the bytes will sit at, appears only in the
// data entries, so the size does not depend on it.
Bytes BuildResourceData(const ResourceList& input, uint32_t base) {
    // A sorted copy is used so the input may be in any order; the grouping below needs entries of
    // one type and one name to be adjacent.
    ResourceList list = input;
    list.sort();
    const std::vector<ResourceEntry>& e = list.entries;
    // Types and, per type, names: index ranges into the sorted entries.
    struct Name {
        size_t first, last; // entries [first, last)
    };
    struct Type {
        std::vector<Name> names;
    };
    std::vector<Type> types;
    // Entries (3,1,a), (3,1,b), (3,2,a), (14,1,a) give two types: the first with name ranges [0,2)
    // and [2,3), the second with [3,4); when i is 0 the empty names vector short-circuits before
    // e[i - 1] is touched.
    for (size_t i = 0; i < e.size(); ++i) {
        if (i == 0 || !(e[i].type == e[i - 1].type)) types.push_back({});
        std::vector<Name>& names = types.back().names;
        // A new name range also starts when the type changes, so equal names under two types stay
        // separate.
        if (names.empty() || !(e[i].name == e[i - 1].name) || !(e[i].type == e[i - 1].type))
            names.push_back({i, i + 1});
        else
            names.back().last = i + 1;
    }
    // A directory takes its 16-byte header plus 8 bytes per entry, so two entries need 32 bytes.
    const auto dirSize = [](size_t n) { return kResourceDirectorySize + kResourceEntrySize * n; };
    // The root comes first at offset 0; each type directory follows in type order, and all name
    // directories come after all type directories.
    size_t at = dirSize(types.size());
    std::vector<size_t> typeDir, nameDir;
    for (const Type& t : types) {
        typeDir.push_back(at);
        at += dirSize(t.names.size());
    }
    for (const Type& t : types)
        for (const Name& n : t.names) {
            nameDir.push_back(at);
            at += dirSize(n.last - n.first);
        }
    // Data entry i sits at entriesAt + 16 * i, indexed by the sorted entry, so language entries
    // can find it without a separate table.
    const size_t entriesAt = at;
    at += 16 * e.size();
    // Name strings: each type's name, then its resources' names.
    std::map<const std::u16string*, size_t> stringAt;
    const auto placeString = [&](const ResourceName& n) {
        if (!n.named) return;
        stringAt[&n.name] = at;
        // A string takes a 2-byte length plus 2 bytes per UTF-16 unit, with no terminator and no
        // padding, so strings may end on any even offset.
        at += 2 + 2 * n.name.size();
    };
    for (const Type& t : types) {
        placeString(e[t.names.front().first].type);
        for (const Name& n : t.names)
            placeString(e[n.first].name);
    }
    std::vector<size_t> dataAt(e.size());
    for (size_t i = 0; i < e.size(); ++i) {
        // Each data block starts 8-aligned; strings ending at 0x13A put the first block at 0x140.
        at = Align(at, 8);
        dataAt[i] = at;
        at += e[i].data.size();
    }
    // The buffer is zero-filled and its size rounded up to 8, so padding and the data entries'
    // fourth dword stay zero.
    Bytes out(Align(at, 8), 0);

    // Every directory gets the list's characteristics, time stamp and version; only the named and
    // ID counts differ.
    const auto header = [&](size_t dir, size_t named, size_t ids) {
        Put32(out, dir, list.characteristics);
        Put32(out, dir + 4, list.timeDateStamp);
        Put16(out, dir + 8, list.majorVersion);
        Put16(out, dir + 10, list.minorVersion);
        Put16(out, dir + 12, uint32_t(named));
        Put16(out, dir + 14, uint32_t(ids));
    };
    // A named entry stores its string offset with the high bit set; an ID entry stores the bare
    // ID.
    const auto nameField = [&](const ResourceName& n) -> uint32_t {
        return n.named ? 0x80000000u | uint32_t(stringAt[&n.name]) : n.id;
    };
    const auto namedCount = [](const std::vector<const ResourceName*>& names) {
        return size_t(
            std::count_if(names.begin(), names.end(), [](const ResourceName* n) { return n->named; }));
    };
    std::vector<const ResourceName*> typeNames;
    for (const Type& t : types)
        typeNames.push_back(&e[t.names.front().first].type);
    // With named types sorted first, the first named-count entries of the root are exactly the
    // named ones the header announces.
    header(0, namedCount(typeNames), types.size() - namedCount(typeNames));
    size_t nameIndex = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        const ResourceName& type = e[types[t].names.front().first].type;
        Put32(out, kResourceDirectorySize + kResourceEntrySize * t, nameField(type));
        // The high bit marks the type's entry as pointing to a subdirectory, as the reader
        // requires at this level.
        Put32(out, kResourceDirectorySize + kResourceEntrySize * t + 4, 0x80000000u | uint32_t(typeDir[t]));
        const std::vector<Name>& names = types[t].names;
        std::vector<const ResourceName*> resourceNames;
        for (const Name& n : names)
            resourceNames.push_back(&e[n.first].name);
        header(typeDir[t], namedCount(resourceNames), names.size() - namedCount(resourceNames));
        // nameIndex runs across all types in the same order the name directories were placed, so
        // it stays in step with nameDir.
        for (size_t n = 0; n < names.size(); ++n, ++nameIndex) {
            const size_t entry = typeDir[t] + kResourceDirectorySize + kResourceEntrySize * n;
            Put32(out, entry, nameField(e[names[n].first].name));
            Put32(out, entry + 4, 0x80000000u | uint32_t(nameDir[nameIndex]));
            // Name directories hold only language IDs, so their named count is always 0.
            header(nameDir[nameIndex], 0, names[n].last - names[n].first);
            for (size_t i = names[n].first; i < names[n].last; ++i) {
                const size_t l =
                    nameDir[nameIndex] + kResourceDirectorySize + kResourceEntrySize * (i - names[n].first);
                const size_t dataEntry = entriesAt + 16 * i;
                // Language entries point at data entries without the high bit, which marks them as
                // leaves.
                Put32(out, l, e[i].language);
                Put32(out, l + 4, uint32_t(dataEntry));
                // The data RVA is base plus the block's offset; the offset of the data entry
                // itself is not shifted by base.
                Put32(out, dataEntry, base + uint32_t(dataAt[i]));
                Put32(out, dataEntry + 4, uint32_t(e[i].data.size()));
                Put32(out, dataEntry + 8, e[i].codePage);
            }
        }
    }
    // Each placed string is written at its own position, so the map's pointer order does not
    // affect the result.
    for (const auto& [name, pos] : stringAt) {
        Put16(out, pos, uint32_t(name->size()));
        for (size_t k = 0; k < name->size(); ++k)
            Put16(out, pos + 2 + 2 * k, (*name)[k]);
    }
    for (size_t i = 0; i < e.size(); ++i)
        if (!e[i].data.empty()) std::memcpy(out.data() + dataAt[i], e[i].data.data(), e[i].data.size());
    return out;
}

// --- the layout operation ------------------------------------------------------------------

namespace {

// The six section header fields this code reads and writes, at offsets 0, 8, 12, 16, 20 and 36 of
// the 40-byte header; other header fields are never read.
struct Section {
    uint8_t name[kSectionNameSize];
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
};

// The section characteristics bit checked when a grown section should also raise
// SizeOfInitializedData.
constexpr uint32_t kInitializedData = 0x00000040;
constexpr uint32_t kNewSectionFlags = 0x40000040; // initialised data, readable

// Rounds v up to a multiple of a, leaving v as it is when a is 0: AlignUp64(0x1234, 0x200) is
// 0x1400.
uint64_t AlignUp64(uint64_t v, uint32_t a) {
    return a == 0 ? v : (v + a - 1) / a * a;
}

// Everything the operation reads from the headers, read once and checked.
struct ImageLayout {
    std::vector<Section> sections;
    // The file position of the first section header.
    Pos table = 0;
    uint32_t fileAlignment = 0, sectionAlignment = 0, sizeOfImage = 0, sizeOfHeaders = 0;
    uint32_t sizeOfInitializedData = 0, checksum = 0, entryPoint = 0, rvaCount = 0;
    Pos dataDirectories = 0;
    // Starts at the end of the section table, so it is never before the headers even when no
    // section has raw data.
    uint64_t sectionsEnd = 0; // the end of the last section's raw data

    // Reads the needed optional header fields through the descriptor of the image's own optional
    // header kind, checks the alignments and the resource slot, then reads and range-checks every
    // section header.
    Status read(const PeFile& pe) {
        const Pos opt = GetOptionalHeader(pe);
        const OptionalHeaderChoice d = GetOptionalHeaderDesc(pe);
        uint64_t v[8] = {};
        if (!ReadValue(pe, opt, d, "FileAlignment", v[0]) ||
            !ReadValue(pe, opt, d, "SectionAlignment", v[1]) || !ReadValue(pe, opt, d, "SizeOfImage", v[2]) ||
            !ReadValue(pe, opt, d, "SizeOfHeaders", v[3]) ||
            !ReadValue(pe, opt, d, "SizeOfInitializedData", v[4]) ||
            !ReadValue(pe, opt, d, "CheckSum", v[5]) || !ReadValue(pe, opt, d, "AddressOfEntryPoint", v[6]) ||
            !ReadValue(pe, opt, d, "NumberOfRvaAndSizes", v[7]))
            return Status::Failed("the optional header does not lie in the file");
        fileAlignment = uint32_t(v[0]);
        sectionAlignment = uint32_t(v[1]);
        sizeOfImage = uint32_t(v[2]);
        sizeOfHeaders = uint32_t(v[3]);
        sizeOfInitializedData = uint32_t(v[4]);
        checksum = uint32_t(v[5]);
        entryPoint = uint32_t(v[6]);
        rvaCount = uint32_t(v[7]);
        // Both alignments must be nonzero powers of two; AlignUp64 and the size arithmetic in Plan
        // rely on this.
        for (uint32_t a : {fileAlignment, sectionAlignment})
            if (a == 0 || (a & (a - 1)) != 0)
                return Status::Failed("the file or section alignment is not a power of two");
        dataDirectories = GetDataDirectories(pe);
        table = GetSectionTable(pe);
        // The resource slot must lie in the optional header, before the
        // section table.
        if (rvaCount <= kDirResource || dataDirectories + kDataDirectorySize * (kDirResource + 1) > table)
            return Status::Failed("the optional header has no slot for a resource directory");
        const auto n = GetNumberOfSections(pe);
        // An unreadable count or a table running past the file stops the operation; the reads
        // below are unchecked because of this.
        if (!n || !pe.IsInBuffer(table, uint64_t(*n) * kSectionHeaderSize))
            return Status::Failed("the section table runs past the end of the file");
        sectionsEnd = table + uint64_t(*n) * kSectionHeaderSize;
        for (uint32_t k = 0; k < *n; ++k) {
            Section s{};
            const Pos h = table + uint64_t(k) * kSectionHeaderSize;
            pe.ReadBuffer(h, s.name, kSectionNameSize);
            pe.ReadU32(h + 8, s.virtualSize);
            pe.ReadU32(h + 12, s.virtualAddress);
            pe.ReadU32(h + 16, s.rawSize);
            pe.ReadU32(h + 20, s.rawPointer);
            pe.ReadU32(h + 36, s.characteristics);
            // Sections with raw data must lie in the file, and sectionsEnd becomes the furthest
            // raw end; a section with zero raw size has no file bytes and is skipped.
            if (s.rawSize != 0) {
                if (uint64_t(s.rawPointer) + s.rawSize > pe.GetSize())
                    return Status::Failed("the data of section " + std::to_string(k) +
                                          " runs past the end of the file");
                sectionsEnd = std::max<uint64_t>(sectionsEnd, uint64_t(s.rawPointer) + s.rawSize);
            }
            sections.push_back(s);
        }
        return Status::Ok();
    }

    // A section covers the larger of its virtual and raw sizes from its virtual address; the first
    // match in table order wins and -1 means none. The subtraction is done only after rva >=
    // virtualAddress, so it cannot wrap.
    int sectionOfRva(uint32_t rva) const {
        for (size_t k = 0; k < sections.size(); ++k) {
            const Section& s = sections[k];
            const uint32_t extent = std::max(s.virtualSize, s.rawSize);
            if (rva >= s.virtualAddress && rva - s.virtualAddress < extent) return int(k);
        }
        return -1;
    }
    // A section at 0x3000 with virtual size 0x1800, raw size 0x1A00 and alignment 0x1000 ends at
    // 0x3000 + 0x2000 = 0x5000.
    uint64_t virtualEnd(const Section& s) const {
        return s.virtualAddress + AlignUp64(std::max(s.virtualSize, s.rawSize), sectionAlignment);
    }
};

// What the operation will write, worked out before anything is.
struct WritePlan {
    // Which of the three ways the resources will be written; Plan sets it together with the fields
    // each way uses.
    ResourcePlacement placement = ResourcePlacement::InPlace;
    int section = -1;     // the section that holds the new resources (-1: a new one)
    uint32_t rva = 0;     // where the new resources start
    Bytes data;           // the new directory and data
    // A file position, not an RVA.
    uint64_t clearTo = 0; // InPlace: old resource bytes up to here are zeroed
    Section newHeader{};  // NewSection: its header
    Section grown{};      // Grown, InPlace: the section's header afterwards
    uint64_t newSectionsEnd = 0;
    // The bytes after the last section's raw data, copied behind the new sections when the image
    // is rebuilt; tailEnd stops before a dropped certificate table.
    uint64_t tailStart = 0, tailEnd = 0; // the bytes behind the sections that stay
    bool dropCertificate = false;
    // Set when the section holding the old resources is named ".rsrc", so that the new section is
    // the only one with that name.
    bool renameOld = false;
    int oldSection = -1;
};

// Both names are padded with zeros to the full 8 bytes, as the section header stores them.
const uint8_t kRsrcName[kSectionNameSize] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
const uint8_t kOldRsrcName[kSectionNameSize] = {'.', 'r', 's', 'r', 'c', '~', 0, 0};

// The first RVA after `from` inside section `k` at which something other
// than the resources is known to lie: another data directory, the entry point.
uint64_t OtherDataAfter(const PeFile& pe, const ImageLayout& l, int k, uint32_t from) {
    // The limit starts at the section's aligned virtual end and is lowered by every data directory
    // RVA and the entry point that fall after from inside the same section; a directory at 0x4800
    // in a section ending at 0x5000, with from at 0x4000, gives 0x4800.
    const Section& s = l.sections[size_t(k)];
    uint64_t limit = l.virtualEnd(s);
    const auto consider = [&](uint32_t rva) {
        if (rva > from && rva < limit && l.sectionOfRva(rva) == k) limit = rva;
    };
    // At most 16 slots are looked at, however large NumberOfRvaAndSizes claims to be.
    for (int slot = 0; slot < int(std::min<uint32_t>(l.rvaCount, 16)); ++slot) {
        if (slot == 2 || slot == 4) continue; // the resources; the certificates are a file offset
        uint32_t rva = 0, size = 0;
        if (!pe.ReadU32(l.dataDirectories + 8ull * slot, rva) ||
            !pe.ReadU32(l.dataDirectories + 8ull * slot + 4, size))
            continue;
        // An RVA of 0 marks an unused slot; a nonzero RVA bounds the resources even when its size
        // is 0.
        if (rva != 0) consider(rva);
    }
    consider(l.entryPoint);
    return limit;
}

// Chooses, in order, writing in place, growing the last section, or adding a section, and fills
// plan without touching the image; the needed size comes from building the data at base 0, which
// gives the same size as any base.
Status Plan(const PeFile& pe, const ImageLayout& l, const ResourceList& list,
            const ResourceWriteOptions& options, WritePlan& plan) {
    const uint64_t fileSize = pe.GetSize();
    plan.tailStart = l.sectionsEnd;
    plan.tailEnd = fileSize;
    // A signed image is refused unless the caller allows the signature to be stripped; the
    // security slot holds a file offset, not an RVA.
    if (HasSignature(pe)) {
        if (!options.stripSignature) return Status::Failed(kSignedImageRefusal);
        uint32_t offset = 0, size = 0;
        pe.ReadU32(l.dataDirectories + kDataDirectorySize * kDirSecurity, offset);
        pe.ReadU32(l.dataDirectories + kDataDirectorySize * kDirSecurity + 4, size);
        // The table goes with its signature when it ends the file (it is
        // padded to eight bytes); anywhere else its bytes stay.
        const uint64_t end = uint64_t(offset) + size;
        // A table at 0x5000 of 0x3FC bytes in a 0x5400-byte file ends at 0x53FC, which aligns to
        // 0x5400, so it is dropped and the tail stops at 0x5000; a table before the end of the
        // sections is never dropped.
        if (offset >= l.sectionsEnd && end <= fileSize && AlignUp64(end, 8) >= fileSize) {
            plan.dropCertificate = true;
            plan.tailEnd = offset;
        }
    }
    const uint32_t rootRva = GetDataDirectoryRva(pe, 2);
    // Only the length matters here; the real bytes are built again at the chosen RVA in
    // WriteResourceList.
    const size_t size = BuildResourceData(list, 0).size();
    if (rootRva != 0) {
        const int k = l.sectionOfRva(rootRva);
        if (k < 0) return Damaged("its address lies in no section");
        const Section& s = l.sections[size_t(k)];
        const uint64_t offsetInSection = rootRva - s.virtualAddress;
        const uint64_t other = OtherDataAfter(pe, l, k, rootRva);
        // The next section by address bounds how far this one may grow.
        uint64_t nextVa = UINT64_MAX;
        for (const Section& o : l.sections)
            if (o.virtualAddress > s.virtualAddress) nextVa = std::min<uint64_t>(nextVa, o.virtualAddress);
        // The end of the section's file-backed bytes as an RVA, or the root's own RVA when the
        // root lies past the raw data.
        const uint64_t fileBacked =
            uint64_t(s.virtualAddress) + (s.rawSize > offsetInSection ? s.rawSize : offsetInSection);
        // The new resources may extend up to the first of: the end of the raw data, other known
        // data in the section, or the next section.
        const uint64_t capacity = std::min({fileBacked, other, nextVa});
        // In place needs the root to lie inside the raw data and the new bytes to end by capacity;
        // a root at 0x4000 with 0x600 bytes and capacity 0x4800 qualifies, while 0x900 bytes would
        // not.
        if (s.rawSize > offsetInSection && uint64_t(rootRva) + size <= capacity) {
            plan.placement = ResourcePlacement::InPlace;
            plan.section = k;
            plan.rva = rootRva;
            plan.grown = s;
            const uint64_t needed = offsetInSection + size;
            // The virtual size only grows, never shrinks.
            if (needed > s.virtualSize) plan.grown.virtualSize = uint32_t(needed);
            // The old directory's bytes past the new one are cleared, up to
            // where the resources could have reached.
            plan.clearTo = std::min<uint64_t>(uint64_t(s.rawPointer) + s.rawSize,
                                              s.rawPointer + (capacity - s.virtualAddress));
            plan.newSectionsEnd = l.sectionsEnd;
            return Status::Ok();
        }
        // The last section, by file position and by address, with nothing
        // else behind the resources, grows.
        const bool lastInFile = s.rawSize != 0 && uint64_t(s.rawPointer) + s.rawSize == l.sectionsEnd;
        const bool lastInMemory = nextVa == UINT64_MAX;
        // Growing also needs nothing after the root in the section and the root inside the raw
        // data, so the new bytes overwrite only the old resources and empty space.
        if (lastInFile && lastInMemory && other >= l.virtualEnd(s) && s.rawSize > offsetInSection) {
            const uint64_t needed = offsetInSection + size;
            // A root 0x200 into the section with 0x1234 bytes of data needs 0x1434, which rounds
            // to a raw size of 0x1600 with a 0x200 file alignment.
            const uint64_t raw = AlignUp64(needed, l.fileAlignment);
            if (uint64_t(s.rawPointer) + raw > kMaxImageSize ||
                s.virtualAddress + AlignUp64(needed, l.sectionAlignment) > 0xFFFFFFFFull)
                return Status::Failed("the image would grow past 4 GiB");
            plan.placement = ResourcePlacement::Grown;
            plan.section = k;
            plan.rva = rootRva;
            plan.grown = s;
            // Neither raw nor virtual size ever becomes smaller than before.
            plan.grown.rawSize = uint32_t(std::max<uint64_t>(raw, s.rawSize));
            plan.grown.virtualSize = uint32_t(std::max<uint64_t>(needed, s.virtualSize));
            // Zeroing reaches the old raw end; bytes past it come from the zero-filled part of the
            // rebuilt buffer.
            plan.clearTo = uint64_t(s.rawPointer) + s.rawSize;
            plan.newSectionsEnd = uint64_t(s.rawPointer) + plan.grown.rawSize;
            return Status::Ok();
        }
        // The old section and its bytes stay; only the directory slot will point elsewhere.
        plan.oldSection = k;
        plan.renameOld = std::memcmp(s.name, kRsrcName, kSectionNameSize) == 0;
    }
    // A new section at the end of the image and of the file.
    const uint64_t headerEnd = l.table + (l.sections.size() + 1) * uint64_t(kSectionHeaderSize);
    // The section count must stay below 0xFFFF, and the new header must fit within SizeOfHeaders
    // and the file.
    if (l.sections.size() >= 0xFFFF || headerEnd > l.sizeOfHeaders || headerEnd > fileSize)
        return Status::Failed("the header area has no room for another section header");
    // A section whose raw data starts before the new header's end would be overwritten by it.
    for (const Section& s : l.sections)
        if (s.rawSize != 0 && s.rawPointer < headerEnd)
            return Status::Failed("another section header would overwrite a section's data");
    // The new section starts at the furthest of the aligned SizeOfImage and every section's
    // aligned virtual end.
    uint64_t va = AlignUp64(l.sizeOfImage, l.sectionAlignment);
    for (const Section& s : l.sections)
        va = std::max(va, l.virtualEnd(s));
    // The raw data goes after all existing raw data and the headers, rounded up to the file
    // alignment.
    const uint64_t ptr = AlignUp64(std::max<uint64_t>(l.sectionsEnd, l.sizeOfHeaders), l.fileAlignment);
    const uint64_t raw = AlignUp64(size, l.fileAlignment);
    if (va + AlignUp64(size, l.sectionAlignment) > 0xFFFFFFFFull || ptr + raw > kMaxImageSize)
        return Status::Failed("the image would grow past 4 GiB");
    plan.placement = ResourcePlacement::NewSection;
    plan.rva = uint32_t(va);
    std::memcpy(plan.newHeader.name, kRsrcName, kSectionNameSize);
    plan.newHeader.virtualAddress = uint32_t(va);
    // The virtual size is the exact data length; only the raw size is rounded up.
    plan.newHeader.virtualSize = uint32_t(size);
    plan.newHeader.rawPointer = uint32_t(ptr);
    plan.newHeader.rawSize = uint32_t(raw);
    plan.newHeader.characteristics = kNewSectionFlags;
    plan.newSectionsEnd = ptr + raw;
    return Status::Ok();
}

// Writes only the six fields Section holds; the other bytes at that header position keep what the
// file already had.
void WriteSectionHeader(PeFile& pe, Pos table, size_t k, const Section& s) {
    const Pos h = table + uint64_t(k) * kSectionHeaderSize;
    pe.WriteBuffer(h, s.name, kSectionNameSize);
    pe.WriteU32(h + 8, s.virtualSize);
    pe.WriteU32(h + 12, s.virtualAddress);
    pe.WriteU32(h + 16, s.rawSize);
    pe.WriteU32(h + 20, s.rawPointer);
    pe.WriteU32(h + 36, s.characteristics);
}

// Looks the field up in the descriptor of the image's own optional header kind on every call, so
// it works on scratch images as well.
void WriteOptional(PeFile& pe, FieldNameIn<OptionalHeaderChoice> name, uint64_t v) {
    WriteValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), name, v);
}

// File offsets that point behind the sections move with the bytes there.
void MoveTailPointers(PeFile& pe, uint64_t oldEnd, int64_t delta) {
    // A zero shift changes nothing; otherwise the symbol table pointer and each debug entry's raw
    // data pointer move by delta when they are nonzero and at or after oldEnd. Sections ending at
    // 0x8000 that now end at 0x9000 move a pointer at 0x8400 to 0x9400.
    if (delta == 0) return;
    uint64_t symbols = 0;
    if (ReadValue(pe, GetFileHeader(pe), FileHeaderDesc, "PointerToSymbolTable", symbols) &&
        symbols >= oldEnd && symbols != 0)
        WriteValue(pe, GetFileHeader(pe), FileHeaderDesc, "PointerToSymbolTable",
                   uint64_t(int64_t(symbols) + delta));
    const Pos debug = GetDataDirectory(pe, kDirDebug);
    uint32_t debugSize = 0;
    pe.ReadU32(GetDataDirectories(pe) + kDataDirectorySize * kDirDebug + 4, debugSize);
    // Without a debug directory only the symbol table pointer was adjusted.
    if (debug == kNowhere) return;
    for (uint64_t i = 0; i < debugSize / kDebugEntrySize; ++i) {
        const Pos entry = debug + i * kDebugEntrySize;
        uint64_t raw = 0;
        // The walk stops at the first entry that cannot be read.
        if (!ReadValue(pe, entry, DebugDirectoryDesc, "PointerToRawData", raw)) break;
        if (raw >= oldEnd && raw != 0)
            WriteValue(pe, entry, DebugDirectoryDesc, "PointerToRawData", uint64_t(int64_t(raw) + delta));
    }
}

} // namespace

// Reads and checks the layout, plans the placement, then builds the directory at the planned RVA;
// no byte of the image changes before both succeed.
Status WriteResourceList(PeFile& pe, const ResourceList& list, const ResourceWriteOptions& options,
                         ResourcePlacement* placement) {
    ImageLayout l;
    if (Status st = l.read(pe); !st) return st;
    WritePlan plan;
    if (Status st = Plan(pe, l, list, options, plan); !st) return st;
    plan.data = BuildResourceData(list, plan.rva);
    const uint32_t dataSize = uint32_t(plan.data.size());
    const Pos dirSlot = l.dataDirectories + kDataDirectorySize * kDirResource;
    // A checksum of 0 is left as 0; any other value is recomputed after all writes.
    const bool checksumSet = l.checksum != 0;

    if (plan.placement == ResourcePlacement::InPlace) {
        // Nothing moves: every write lands in the section and the headers
        // checked above, so none can fail.
        const Section& s = l.sections[size_t(plan.section)];
        // The file position of the root, found from its RVA within the section.
        const Pos at = uint64_t(s.rawPointer) + (plan.rva - s.virtualAddress);
        pe.WriteBuffer(at, plan.data.data(), dataSize);
        // Old resource bytes between the end of the new data and clearTo are zeroed.
        if (plan.clearTo > at + dataSize) pe.FillBuffer(at + dataSize, 0, plan.clearTo - (at + dataSize));
        // The header is rewritten only when the virtual size grew, and SizeOfImage is only ever
        // raised.
        if (plan.grown.virtualSize != s.virtualSize) {
            WriteSectionHeader(pe, l.table, size_t(plan.section), plan.grown);
            const uint64_t end =
                plan.grown.virtualAddress + AlignUp64(plan.grown.virtualSize, l.sectionAlignment);
            if (end > l.sizeOfImage) WriteOptional(pe, "SizeOfImage", end);
        }
        // The resource RVA is unchanged in place, so only the size slot is written.
        pe.WriteU32(dirSlot + 4, dataSize);
        // The security slot is zeroed when the certificate is dropped or still nonzero, so a
        // stripped signature never stays referenced.
        if (plan.dropCertificate || HasSignature(pe)) {
            pe.WriteU32(l.dataDirectories + kDataDirectorySize * kDirSecurity, 0);
            pe.WriteU32(l.dataDirectories + kDataDirectorySize * kDirSecurity + 4, 0);
        }
        // The file is cut at the certificate's offset once its table was found to end the file.
        if (plan.dropCertificate) pe.Truncate(uint32_t(plan.tailEnd));
        if (checksumSet) WriteOptional(pe, "CheckSum", ComputeChecksum(pe));
        if (placement) *placement = plan.placement;
        return Status::Ok();
    }

    // The image grows: it is built anew, the old one kept for undo.
    const uint64_t tailLength = plan.tailEnd - plan.tailStart;
    const uint64_t newSize = plan.newSectionsEnd + tailLength;
    // The rebuilt image must stay below kMaxImageSize.
    if (newSize > kMaxImageSize) return Status::Failed("the image would be 4 GiB or larger");
    ImageBuffer buffer;
    // A failed allocation, whether thrown or returned as an empty buffer, ends in the same memory
    // status.
    try {
        buffer = ImageBuffer::Allocate(size_t(newSize), false);
    } catch (const std::bad_alloc&) {
        buffer = ImageBuffer();
    }
    if (!buffer.data()) return Status::Failed("there is not enough memory for the new image");
    uint8_t* b = buffer.data();
    const uint8_t* old = pe.GetBuffer();
    // The bytes up to the end of the old sections are copied unchanged; sectionsEnd was checked
    // against the file when the layout was read.
    const uint64_t kept = std::min<uint64_t>(l.sectionsEnd, pe.GetSize());
    std::memcpy(b, old, kept);
    // The room for the new or grown section's raw data starts zeroed.
    std::memset(b + kept, 0, plan.newSectionsEnd - kept);
    // The tail follows the new sections at their new end.
    if (tailLength) std::memcpy(b + plan.newSectionsEnd, old + plan.tailStart, tailLength);

    // Journaling is disabled on scratch, so its many writes are not recorded one by one.
    PeFile scratch;
    scratch.GetJournal().Disable();
    // Attach must accept the rebuilt bytes before any field is written through scratch.
    if (!scratch.Attach(std::move(buffer))) return Status::Failed("the new image is not valid");
    if (plan.placement == ResourcePlacement::Grown) {
        const Section& s = l.sections[size_t(plan.section)];
        const Pos at = uint64_t(s.rawPointer) + (plan.rva - s.virtualAddress);
        // Clears from the root to the old raw end before writing; clearTo is never below at, since
        // the root lies inside the raw data.
        scratch.FillBuffer(at, 0, plan.clearTo - at);
        scratch.WriteBuffer(at, plan.data.data(), dataSize);
        WriteSectionHeader(scratch, l.table, size_t(plan.section), plan.grown);
        const uint64_t end =
            plan.grown.virtualAddress + AlignUp64(plan.grown.virtualSize, l.sectionAlignment);
        // SizeOfImage is never lowered.
        WriteOptional(scratch, "SizeOfImage", std::max<uint64_t>(end, l.sizeOfImage));
        // Only a section marked as initialized data adds its raw growth to SizeOfInitializedData,
        // capped at the largest 32-bit value.
        if (s.characteristics & kInitializedData)
            WriteOptional(scratch, "SizeOfInitializedData",
                          std::min<uint64_t>(0xFFFFFFFFull, uint64_t(l.sizeOfInitializedData) +
                                                                (plan.grown.rawSize - s.rawSize)));
    } else {
        // The new section's raw data starts at its raw pointer, which lies in the zeroed area.
        scratch.WriteBuffer(plan.newHeader.rawPointer, plan.data.data(), dataSize);
        WriteSectionHeader(scratch, l.table, l.sections.size(), plan.newHeader);
        // The new header goes after the last existing one, and the count grows by one.
        WriteValue(scratch, GetFileHeader(scratch), FileHeaderDesc, "NumberOfSections",
                   l.sections.size() + 1);
        if (plan.renameOld) {
            Section renamed = l.sections[size_t(plan.oldSection)];
            std::memcpy(renamed.name, kOldRsrcName, kSectionNameSize);
            WriteSectionHeader(scratch, l.table, size_t(plan.oldSection), renamed);
        }
        const uint64_t end =
            plan.newHeader.virtualAddress + AlignUp64(plan.newHeader.virtualSize, l.sectionAlignment);
        // The new section's end is always at least the old SizeOfImage, since its address started
        // from there.
        WriteOptional(scratch, "SizeOfImage", end);
        WriteOptional(
            scratch, "SizeOfInitializedData",
            std::min<uint64_t>(0xFFFFFFFFull, uint64_t(l.sizeOfInitializedData) + plan.newHeader.rawSize));
        // Only a new section changes the resource RVA.
        scratch.WriteU32(dirSlot, plan.rva);
    }
    scratch.WriteU32(dirSlot + 4, dataSize);
    if (plan.dropCertificate || HasSignature(scratch)) {
        scratch.WriteU32(l.dataDirectories + kDataDirectorySize * kDirSecurity, 0);
        scratch.WriteU32(l.dataDirectories + kDataDirectorySize * kDirSecurity + 4, 0);
    }
    // Growing shifts every file offset behind the sections by the difference between the new and
    // old section ends.
    MoveTailPointers(scratch, l.sectionsEnd, int64_t(plan.newSectionsEnd) - int64_t(l.sectionsEnd));
    if (checksumSet) WriteOptional(scratch, "CheckSum", ComputeChecksum(scratch));
    // The rebuilt image replaces the old buffer only now, after every write to scratch is done.
    if (!pe.ReplaceBuffer(scratch.Detach())) return Status::Failed("the new image is not valid");
    if (placement) *placement = plan.placement;
    return Status::Ok();
}

// --- the edits ---------------------------------------------------------------------

const char* const kStandardVersionKeys[12] = {"Comments",        "CompanyName",      "FileDescription",
                                              "FileVersion",     "InternalName",     "LegalCopyright",
                                              "LegalTrademarks", "OriginalFilename", "PrivateBuild",
                                              "ProductName",     "ProductVersion",   "SpecialBuild"};

// Returns the standard key that matches key ignoring ASCII case but not exactly, so "companyname"
// gives "CompanyName"; an exact match or no match gives nullptr.
const char* NearStandardVersionKey(const std::string& key) {
    for (const char* k : kStandardVersionKeys) {
        // Exact matches and keys of another length are skipped before the character comparison.
        if (key == k || key.size() != std::strlen(k)) continue;
        bool same = true;
        for (size_t i = 0; i < key.size() && same; ++i)
            same = std::tolower(uint8_t(key[i])) == std::tolower(uint8_t(k[i]));
        if (same) return k;
    }
    return nullptr;
}

namespace {

const ResourceName kVersionType = ResourceName::Id(kRtVersionId);

// With no language every string table of StringFileInfo is returned; with one, only tables whose
// key parses and carries that language.
std::vector<VersionBlock*> StringTablesOf(VersionInfo& info, std::optional<uint16_t> language) {
    std::vector<VersionBlock*> out;
    if (VersionBlock* sfi = info.stringFileInfo())
        for (VersionBlock& table : sfi->children) {
            uint16_t lang = 0, cp = 0;
            if (language && (!ParseVersionTableKey(table.key, lang, cp) || lang != *language)) continue;
            out.push_back(&table);
        }
    return out;
}

// Returns the first string of the table with exactly this key, or nullptr.
VersionBlock* FindString(VersionBlock& table, const std::u16string& key) {
    for (VersionBlock& s : table.children)
        if (s.key == key) return &s;
    return nullptr;
}

// Changes the first string with the key, or appends a new string when the table has none.
void SetTableString(VersionBlock& table, const std::u16string& key, const std::u16string& value) {
    if (VersionBlock* s = FindString(table, key)) {
        s->setText(value);
        return;
    }
    VersionBlock s;
    s.key = key;
    s.setText(value);
    table.children.push_back(std::move(s));
}

} // namespace

// Applies string and fixed-version changes to every version resource; when there is none, one is
// created with ID 1 and the call repeats, now with a resource to edit.
Status SetVersion(ResourceList& list, const VersionEdit& edit, bool isDll) {
    std::vector<ResourceEntry*> versions;
    for (ResourceEntry& e : list.entries)
        if (e.type == kVersionType) versions.push_back(&e);
    if (versions.empty()) {
        VersionFixedInfo fixed;
        fixed.fileType = isDll ? 2 : 1;
        ResourceEntry e;
        e.type = kVersionType;
        e.name = ResourceName::Id(1);
        // A new version resource takes the edit's language, else the list's default language.
        e.language = edit.language.value_or(list.defaultLanguage());
        e.data = EncodeVersionInfo(NewVersionInfo(fixed, e.language));
        list.put(std::move(e));
        return SetVersion(list, edit, isDll);
    }
    // Decode everything first: a block that does not decode stops the edit
    // before anything changed.
    std::vector<VersionInfo> infos(versions.size());
    for (size_t i = 0; i < versions.size(); ++i)
        if (Status st = DecodeVersionInfo(versions[i]->data, infos[i]); !st)
            return Status::Failed("version resource " + versions[i]->name.text() +
                                  " cannot be changed: " + st.message());
    // A key is written to the tables that already hold it; only when none does is it written to
    // all tables of the language.
    for (const auto& [key, value] : edit.strings) {
        // Tables that hold the key; all tables (of the language) when none does.
        std::vector<VersionBlock*> holding, all;
        for (VersionInfo& info : infos)
            for (VersionBlock* t : StringTablesOf(info, edit.language)) {
                all.push_back(t);
                if (FindString(*t, key)) holding.push_back(t);
            }
        // When no table exists, one is added to the version resource of the edit's language, else
        // to the first one.
        if (all.empty()) {
            // No table (of that language): one is made in the version
            // resource of that language, else in the first.
            const uint16_t lang = edit.language.value_or(versions.front()->language);
            size_t target = 0;
            // The last version resource in the given language wins; with none, target stays 0, the
            // first.
            for (size_t i = 0; i < versions.size(); ++i)
                if (versions[i]->language == lang) target = i;
            VersionInfo& info = infos[target];
            if (!info.stringFileInfo()) {
                VersionBlock sfi;
                sfi.key = u"StringFileInfo";
                // A missing StringFileInfo block is added at the front of the root's children.
                info.root.children.insert(info.root.children.begin(), std::move(sfi));
            }
            VersionBlock table;
            table.key = VersionTableKey(lang, 1200);
            info.stringFileInfo()->children.push_back(std::move(table));
            // The translation list gains the new table's language.
            info.addTranslation(lang, 1200);
            // The pointer is taken after the push_back, so it refers to the table just added.
            all.push_back(&info.stringFileInfo()->children.back());
        }
        // Every chosen table gets the value, so all languages holding a key stay alike.
        for (VersionBlock* t : holding.empty() ? all : holding)
            SetTableString(*t, key, value);
    }
    // The fixed versions: in the version resources of the language given
    // (all when it has none), or in all.
    std::vector<size_t> fixedTargets;
    // Fixed versions go to resources of the given language, or to all when no language was given.
    for (size_t i = 0; i < versions.size(); ++i)
        if (!edit.language || versions[i]->language == *edit.language) fixedTargets.push_back(i);
    // When no resource has the given language, all get the fixed versions.
    if (fixedTargets.empty())
        for (size_t i = 0; i < versions.size(); ++i)
            fixedTargets.push_back(i);
    if (edit.fileVersion || edit.productVersion)
        for (size_t i : fixedTargets) {
            VersionFixedInfo fixed;
            // A resource without a fixed block starts from default values.
            if (!infos[i].fixed(fixed)) fixed = VersionFixedInfo{};
            // Each version is a pair of the most and least significant dwords.
            if (edit.fileVersion) std::tie(fixed.fileVersionMS, fixed.fileVersionLS) = *edit.fileVersion;
            if (edit.productVersion)
                std::tie(fixed.productVersionMS, fixed.productVersionLS) = *edit.productVersion;
            infos[i].setFixed(fixed);
        }
    // Every resource is encoded again, including those no change reached.
    for (size_t i = 0; i < versions.size(); ++i)
        versions[i]->data = EncodeVersionInfo(infos[i]);
    return Status::Ok();
}

namespace {

// IDs of member images that groups of this type refer to, per language.
std::set<std::pair<uint16_t, uint16_t>> UsedMembers(const ResourceList& list, uint16_t groupType) {
    // Collects language and member ID pairs from every decodable group of the given type; groups
    // that do not decode are skipped.
    std::set<std::pair<uint16_t, uint16_t>> used;
    for (const ResourceEntry& e : list.entries) {
        if (!(e.type == ResourceName::Id(groupType))) continue;
        IconGroup g;
        if (!DecodeIconGroup(e.data, g)) continue;
        for (const GroupEntry& m : g.entries)
            used.insert({e.language, m.id});
    }
    return used;
}

// Removes the member images of `groupType` that no group uses any more.
void RemoveUnusedMembers(ResourceList& list, uint16_t groupType,
                         const std::set<std::pair<uint16_t, uint16_t>>& candidates) {
    // Group icons own icon members; any other group type is taken as a cursor group.
    const uint16_t memberType = groupType == kRtGroupIconId ? kRtIconId : kRtCursorId;
    const auto used = UsedMembers(list, groupType);
    // Removes ID-named members that were candidates and are no longer used by any remaining group
    // of the same language; named members and other candidates stay.
    std::erase_if(list.entries, [&](const ResourceEntry& e) {
        if (!(e.type == ResourceName::Id(memberType)) || e.name.named) return false;
        const std::pair<uint16_t, uint16_t> key{e.language, e.name.id};
        return candidates.count(key) && !used.count(key);
    });
}

} // namespace

// Reads the .ico file, picks the group to replace, removes the group and its unused members, then
// adds the images under free IDs for each language of the group, followed by a new group entry
// pointing at them.
Status SetIconGroup(ResourceList& list, ByteView icoFile, const std::optional<ResourceName>& group,
                    ResourceName* groupName) {
    std::vector<IcoImage> images;
    if (Status st = ReadIcoFile(icoFile, images); !st) return st;
    const ResourceName groupType = ResourceName::Id(kRtGroupIconId);
    std::optional<ResourceName> target = group;
    // Without a given group the first group icon in sorted order is replaced.
    if (!target)
        for (const ResourceEntry& e : list.entries)
            if (e.type == groupType) {
                target = e.name;
                break;
            }
    std::vector<uint16_t> languages;
    if (target) {
        for (ResourceEntry* e : list.languages(groupType, *target))
            languages.push_back(e->language);
        // A named group that does not exist fails; a group found in the list always has at least
        // one language.
        if (languages.empty() && group) return Status::Failed("there is no icon group " + group->text());
    }
    // With no group icon at all, the new group gets ID 1 in the default language.
    if (!target) target = ResourceName::Id(1);
    if (languages.empty()) languages.push_back(list.defaultLanguage());
    if (groupName) *groupName = *target;
    // The old members of the group, freed unless another group uses them.
    std::set<std::pair<uint16_t, uint16_t>> old;
    for (uint16_t lang : languages)
        if (const ResourceEntry* e = list.find(groupType, *target, lang)) {
            IconGroup g;
            if (DecodeIconGroup(e->data, g))
                for (const GroupEntry& m : g.entries)
                    old.insert({lang, m.id});
        }
    // The group goes before its members are checked, so its own references no longer count as
    // uses.
    list.remove(groupType, *target);
    RemoveUnusedMembers(list, kRtGroupIconId, old);
    for (uint16_t lang : languages) {
        // IDs of icons already in this language, so new members never replace other icons.
        std::set<uint16_t> taken;
        for (const ResourceEntry& e : list.entries)
            if (e.type == ResourceName::Id(kRtIconId) && !e.name.named && e.language == lang)
                taken.insert(e.name.id);
        IconGroup g;
        g.type = 1;
        uint16_t next = 1;
        for (const IcoImage& image : images) {
            // With IDs 1, 2 and 4 taken, three images get 3, 5 and 6.
            while (taken.count(next))
                ++next;
            // Passing 65535 wraps next to 0, which means no free ID is left.
            if (next == 0) return Status::Failed("there is no free icon ID left");
            taken.insert(next);
            g.entries.push_back(GroupEntryOfIcoImage(image, next));
            ResourceEntry icon;
            icon.type = ResourceName::Id(kRtIconId);
            icon.name = ResourceName::Id(next);
            icon.language = lang;
            icon.data = image.data;
            // Each language gets its own copy of every image.
            list.put(std::move(icon));
        }
        ResourceEntry ge;
        ge.type = groupType;
        ge.name = *target;
        ge.language = lang;
        ge.data = EncodeIconGroup(g);
        list.put(std::move(ge));
    }
    return Status::Ok();
}

// The manifest's ID depends only on whether the image is a DLL; every language of it is replaced,
// or one is added in the default language when none exists.
Status SetManifest(ResourceList& list, ByteView xml, bool isDll) {
    const ResourceName type = ResourceName::Id(kRtManifestId);
    const ResourceName name = ResourceName::Id(isDll ? 2 : 1);
    std::vector<ResourceEntry*> existing = list.languages(type, name);
    if (existing.empty()) {
        ResourceEntry e;
        e.type = type;
        e.name = name;
        e.language = list.defaultLanguage();
        e.data.assign(xml.begin(), xml.end());
        list.put(std::move(e));
        return Status::Ok();
    }
    for (ResourceEntry* e : existing)
        e->data.assign(xml.begin(), xml.end());
    return Status::Ok();
}

namespace {

// A full manifest with @LEVEL@ to be replaced by the chosen level.
const char kManifestTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
    "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
    "    <security>\r\n"
    "      <requestedPrivileges>\r\n"
    "        <requestedExecutionLevel level=\"@LEVEL@\" uiAccess=\"false\"/>\r\n"
    "      </requestedPrivileges>\r\n"
    "    </security>\r\n"
    "  </trustInfo>\r\n"
    "</assembly>\r\n";

// The same trustInfo block alone, inserted into a manifest that has none.
const char kTrustInfo[] = "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
                          "    <security>\r\n"
                          "      <requestedPrivileges>\r\n"
                          "        <requestedExecutionLevel level=\"@LEVEL@\" uiAccess=\"false\"/>\r\n"
                          "      </requestedPrivileges>\r\n"
                          "    </security>\r\n"
                          "  </trustInfo>\r\n";

// Replaces the first "@LEVEL@", seven characters long, with the level.
std::string WithLevel(std::string text, const std::string& level) {
    const size_t at = text.find("@LEVEL@");
    return text.replace(at, 7, level);
}

// Changes the level attribute of the manifest's requestedExecutionLevel, or
// puts a trustInfo block in front of the closing assembly tag. False when
// the text has neither.
bool EditLevel(std::string& xml, const std::string& level) {
    // A requestedExecutionLevel without a level attribute before its '>' gives false, and no block
    // is inserted in that case.
    const size_t element = xml.find("requestedExecutionLevel");
    if (element != std::string::npos) {
        const size_t close = xml.find('>', element);
        const size_t attribute = xml.find("level=", element);
        if (attribute != std::string::npos && attribute < close) {
            // The value must be quoted with " or '; the matching quote must come before the tag
            // closes, and only the text between the quotes changes.
            const size_t quote = attribute + 6;
            if (quote >= xml.size() || (xml[quote] != '"' && xml[quote] != '\'')) return false;
            const size_t end = xml.find(xml[quote], quote + 1);
            if (end == std::string::npos || end > close) return false;
            xml.replace(quote + 1, end - quote - 1, level);
            return true;
        }
        return false;
    }
    // With no requestedExecutionLevel, the block goes before the last closing assembly tag.
    const size_t closing = xml.rfind("</assembly>");
    if (closing == std::string::npos) return false;
    xml.insert(closing, WithLevel(kTrustInfo, level));
    return true;
}

} // namespace

// Accepts only the three levels; without a manifest one is made from the template, otherwise every
// language's text is edited.
Status SetExecutionLevel(ResourceList& list, const std::string& level, bool isDll) {
    if (level != "asInvoker" && level != "highestAvailable" && level != "requireAdministrator")
        return Status::Failed(
            "the execution level must be asInvoker, highestAvailable or requireAdministrator");
    const ResourceName type = ResourceName::Id(kRtManifestId);
    const ResourceName name = ResourceName::Id(isDll ? 2 : 1);
    std::vector<ResourceEntry*> existing = list.languages(type, name);
    if (existing.empty()) {
        const std::string xml = WithLevel(kManifestTemplate, level);
        return SetManifest(list, ByteView(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), isDll);
    }
    // All languages are edited in copies first, so a failing one leaves every manifest unchanged.
    std::vector<std::string> texts;
    for (ResourceEntry* e : existing) {
        std::string xml(e->data.begin(), e->data.end());
        if (!EditLevel(xml, level))
            return Status::Failed(
                "the manifest has neither a requestedExecutionLevel nor an assembly element");
        texts.push_back(std::move(xml));
    }
    for (size_t i = 0; i < existing.size(); ++i)
        existing[i]->data.assign(texts[i].begin(), texts[i].end());
    return Status::Ok();
}

// Places the string in the block StringBlockOf gives for the ID, at position id %
// kStringsPerBlock, for each target language.
Status SetString(ResourceList& list, uint32_t id, const std::u16string& text,
                 std::optional<uint16_t> language) {
    if (id > 0xFFFF) return Status::Failed("a string ID has at most 16 bits");
    if (text.size() > 0xFFFF) return Status::Failed("a string holds at most 65535 characters");
    const ResourceName type = ResourceName::Id(kRtStringId);
    const ResourceName block = ResourceName::Id(uint16_t(StringBlockOf(id)));
    const uint32_t index = id % kStringsPerBlock;
    // The languages to change: the one given; else those that hold the
    // string; else every language with a string table.
    std::set<uint16_t> targets;
    if (language) {
        targets.insert(*language);
    } else {
        std::set<uint16_t> withTables;
        for (const ResourceEntry& e : list.entries) {
            if (!(e.type == type)) continue;
            withTables.insert(e.language);
            StringBlock strings;
            // A nonempty string in a decodable block marks its language; a block that does not
            // decode counts only toward withTables.
            if (e.name == block && DecodeStringTable(e.data, strings) && !strings[index].empty())
                targets.insert(e.language);
        }
        if (targets.empty()) targets = withTables;
        if (targets.empty()) targets.insert(list.defaultLanguage());
    }
    std::vector<std::pair<uint16_t, Bytes>> blocks;
    for (uint16_t lang : targets) {
        StringBlock strings;
        // A missing block starts empty; an existing one that does not decode stops the edit before
        // any block changes.
        if (const ResourceEntry* e = list.find(type, block, lang))
            if (Status st = DecodeStringTable(e->data, strings); !st)
                return Status::Failed("string table " + block.text() + " cannot be changed: " + st.message());
        // An empty text clears the string, which may leave the block empty.
        strings[index] = text;
        blocks.emplace_back(lang, EncodeStringTable(strings));
    }
    // All blocks were encoded before this loop, so the list changes only once every language
    // succeeded.
    for (auto& [lang, bytes] : blocks) {
        // A block left without strings goes.
        if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) {
            list.remove(type, block, lang);
            continue;
        }
        ResourceEntry e;
        e.type = type;
        e.name = block;
        e.language = lang;
        e.data = std::move(bytes);
        list.put(std::move(e));
    }
    return Status::Ok();
}

// Refuses an existing type, name and language triple instead of overwriting it.
Status AddResource(ResourceList& list, const ResourceName& type, const ResourceName& name, uint16_t language,
                   Bytes data) {
    if (list.find(type, name, language))
        return Status::Failed("the resource " + type.text() + "/" + name.text() + " is there already");
    ResourceEntry e;
    e.type = type;
    e.name = name;
    e.language = language;
    e.data = std::move(data);
    list.put(std::move(e));
    return Status::Ok();
}

// Replaces the data of every language, or of the given one, keeping each code page; nothing
// matching fails.
Status ReplaceResource(ResourceList& list, const ResourceName& type, const ResourceName& name,
                       std::optional<uint16_t> language, const Bytes& data) {
    bool replaced = false;
    for (ResourceEntry* e : list.languages(type, name))
        if (!language || e->language == *language) {
            e->data = data;
            replaced = true;
        }
    if (!replaced) return Status::Failed("there is no resource " + type.text() + "/" + name.text());
    return Status::Ok();
}

// For group types the member IDs are collected before the group goes, then members no remaining
// group uses are removed.
Status DeleteResource(ResourceList& list, const ResourceName& type, const ResourceName& name,
                      std::optional<uint16_t> language) {
    std::set<std::pair<uint16_t, uint16_t>> members;
    const bool group = type == ResourceName::Id(kRtGroupIconId) || type == ResourceName::Id(kRtGroupCursorId);
    if (group)
        for (ResourceEntry* e : list.languages(type, name))
            if (!language || e->language == *language) {
                IconGroup g;
                if (DecodeIconGroup(e->data, g))
                    for (const GroupEntry& m : g.entries)
                        members.insert({e->language, m.id});
            }
    // A missing resource fails before any member is removed.
    if (list.remove(type, name, language) == 0)
        return Status::Failed("there is no resource " + type.text() + "/" + name.text());
    if (group) RemoveUnusedMembers(list, type.id, members);
    return Status::Ok();
}

// Reads the list, refuses a signed image unless the signature may be stripped, applies change,
// then writes; a failure at any step leaves the image unchanged.
Status EditResources(PeFile& pe, const std::function<Status(ResourceList&)>& change,
                     const ResourceWriteOptions& options, ResourcePlacement* placement) {
    ResourceList list;
    if (Status st = ReadResourceList(pe, list); !st) return st;
    // Refused before the change is worked out, so that a signed file says
    // so first.
    if (HasSignature(pe) && !options.stripSignature) return Status::Failed(kSignedImageRefusal);
    if (Status st = change(list); !st) return st;
    return WriteResourceList(pe, list, options, placement);
}

// --- names as typed ----------------------------------------------------------------

namespace {

// Upper-cases ASCII letters byte by byte; other bytes, including UTF-8 sequences, pass through.
std::string Upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(uint8_t(c)));
    return s;
}

// Decimal, or hex after "0x" or "0X"; "0x10" gives 16 and "010" gives 10. "0x" alone is parsed as
// decimal and fails on 'x'; values above 32 bits fail.
bool ParseNumber(const std::string& text, uint32_t& out) {
    if (text.empty()) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    uint64_t v = 0;
    for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + uint64_t(d);
        if (v > 0xFFFFFFFFull) return false;
    }
    out = uint32_t(v);
    return true;
}

} // namespace

// Tries a number up to 0xFFFF, then an exact type name from GetResourceTypeName, then the word
// list ignoring case and an optional RT_ prefix; anything else becomes a named type.
bool ParseResourceType(const std::string& text, ResourceName& out) {
    if (text.empty()) return false;
    uint32_t number = 0;
    if (ParseNumber(text, number)) {
        // A number above 16 bits fails rather than falling back to a name.
        if (number > 0xFFFF) return false;
        out = ResourceName::Id(uint16_t(number));
        return true;
    }
    for (uint32_t id = 0; id < kResourceTypeNameCount; ++id)
        if (const char* name = GetResourceTypeName(id); name && text == name) {
            out = ResourceName::Id(uint16_t(id));
            return true;
        }
    static const std::pair<const char*, uint16_t> words[] = {
        {"CURSOR", 1},        {"BITMAP", 2},        {"ICON", 3},         {"MENU", 4},
        {"DIALOG", 5},        {"STRING", 6},        {"STRINGTABLE", 6},  {"FONTDIR", 7},
        {"FONT", 8},          {"ACCELERATOR", 9},   {"ACCELERATORS", 9}, {"RCDATA", 10},
        {"MESSAGETABLE", 11}, {"GROUP_CURSOR", 12}, {"GROUP_ICON", 14},  {"VERSION", 16},
        {"VERSIONINFO", 16},  {"DLGINCLUDE", 17},   {"PLUGPLAY", 19},    {"VXD", 20},
        {"ANICURSOR", 21},    {"ANIICON", 22},      {"HTML", 23},        {"MANIFEST", 24}};
    const std::string upper = Upper(text);
    // "rt_icon" upper-cases to "RT_ICON" and is matched as "ICON".
    std::string bare = upper.rfind("RT_", 0) == 0 ? upper.substr(3) : upper;
    for (const auto& [word, id] : words)
        if (bare == word) {
            out = ResourceName::Id(id);
            return true;
        }
    // The named type keeps the whole upper-cased text, including any RT_ prefix, so "rt_foo"
    // becomes "RT_FOO".
    out = ResourceName::Named(Utf16FromUtf8(upper));
    return true;
}

// Like ParseResourceType but with no type words: a number up to 0xFFFF is an ID, any other text an
// upper-cased name.
bool ParseResourceName(const std::string& text, ResourceName& out) {
    if (text.empty()) return false;
    uint32_t number = 0;
    if (ParseNumber(text, number)) {
        if (number > 0xFFFF) return false;
        out = ResourceName::Id(uint16_t(number));
        return true;
    }
    out = ResourceName::Named(Utf16FromUtf8(Upper(text)));
    return true;
}

// Always hex, with or without "0x", one to four digits: "409" and "0x409" both give 0x0409; "0x"
// alone is kept and fails on 'x'.
bool ParseLanguageId(const std::string& text, uint16_t& out) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 4) return false;
    uint32_t v = 0;
    for (char c : t) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    out = uint16_t(v);
    return true;
}

} // namespace vorlith
