// Adding imports: a new import directory that lists the existing descriptors
// as they are and new ones behind them, built in a place of its own, so
// that nothing the program already uses moves.
#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"
#include "engine/Layout.h"
#include "engine/LayoutSupport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>

namespace vorlith {

using namespace layout;

namespace {

using DescriptorBytes = std::array<uint8_t, kImportDescriptorSize>;

constexpr uint32_t kOftAt = FixedFieldOffset(tables::ImportDescriptor, "OriginalFirstThunk");
constexpr uint32_t kStampAt = FixedFieldOffset(tables::ImportDescriptor, "TimeDateStamp");
constexpr uint32_t kNameAt = FixedFieldOffset(tables::ImportDescriptor, "Name");
constexpr uint32_t kFirstThunkAt = FixedFieldOffset(tables::ImportDescriptor, "FirstThunk");
// A section the loader may drop once the image is loaded.
constexpr uint32_t kSectionDiscardable = 0x02000000;
constexpr uint32_t kSectionReadWrite = 0xC0000000;
// The TimeDateStamp of a descriptor bound through the bound import directory.
constexpr uint32_t kBoundThroughDirectory = 0xFFFFFFFF;
// Where the data starts behind a section's own: thunk arrays are 8-byte
// aligned in PE32+.
constexpr uint32_t kTailAlignment = 8;
// Longest name taken: what a loader reads for a module or function name.
constexpr size_t kMaxImportName = 255;

uint32_t Get32(const DescriptorBytes& d, uint32_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

void Put(std::vector<uint8_t>& b, uint64_t at, uint64_t v, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

Status Damaged(const std::string& what) {
    return Failed("the import directory is damaged: " + what);
}

Status CheckName(const std::string& name, const std::string& what) {
    if (name.empty()) return Failed(what + " is empty");
    if (name.size() > kMaxImportName) return Failed(what + " is longer than 255 characters");
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7E) return Failed(what + " holds a character that is not printable ASCII");
    return Status::Ok();
}

Status CheckRequests(const std::vector<ImportRequest>& requests) {
    if (requests.empty()) return Failed("there is no import to add");
    for (const ImportRequest& r : requests) {
        if (Status st = CheckName(r.module, "the module name"); !st) return st;
        if (r.functions.empty()) return Failed("no function of " + r.module + " is named");
        for (const ImportedFunction& f : r.functions) {
            if (f.name.empty()) {
                if (f.ordinal == 0) return Failed("ordinal 0 of " + r.module + " is not an ordinal");
            } else if (Status st = CheckName(f.name, "a function name of " + r.module); !st) {
                return st;
            }
        }
    }
    return Status::Ok();
}

// Where the thunk arrays of one image end. Descriptors may share an array or
// start inside another's (a hostile file points thousands into one run), and
// every array starting inside a run ends at the run's terminator, so a run
// is walked once, not once per descriptor.
class ArrayEnds {
  public:
    ArrayEnds(const PeFile& pe, bool pe64) : m_pe(pe), m_pe64(pe64), m_width(ThunkSize(pe64)) {}

    // The array at `rva` ends, with its terminator, inside the image and
    // within kMaxThunkEntries; `end` gets the RVA past the terminator.
    bool operator()(uint32_t rva, uint64_t* end = nullptr) {
        const Pos p = RvaToPos(m_pe, rva);
        if (p == kNowhere) return false;
        const Pos zero = terminator(p);
        if (zero == kNowhere || (zero - p) / m_width >= kMaxThunkEntries) return false;
        if (end) *end = uint64_t(rva) + (zero - p) + m_width;
        return true;
    }

  private:
    // The position of the first zero thunk at or after `p`, in steps of a
    // thunk; kNowhere when a read fails or kMaxThunkEntries pass first.
    Pos terminator(Pos p) {
        auto next = m_zeros.upper_bound(p);
        if (next != m_zeros.begin()) {
            const auto& [start, zero] = *std::prev(next);
            if (zero != kNowhere && zero >= p && (p - start) % m_width == 0) return zero;
        }
        Pos zero = kNowhere;
        for (uint64_t n = 0; n < kMaxThunkEntries; ++n) {
            const Pos at = p + n * m_width;
            while (next != m_zeros.end() && next->first < at)
                ++next;
            // A run walked before, from a start this walk reaches.
            if (next != m_zeros.end() && next->first == at && next->second != kNowhere) {
                zero = next->second;
                break;
            }
            uint64_t value = 1;
            if (!ReadThunk(m_pe, p, n, m_pe64, value)) break;
            if (value == 0) {
                zero = at;
                break;
            }
        }
        m_zeros.emplace(p, zero);
        return zero;
    }

    const PeFile& m_pe;
    const bool m_pe64;
    const uint32_t m_width;
    // Each array start walked, and its terminator's position.
    std::map<Pos, Pos> m_zeros;
};

// The descriptors the loader reads, up to the first without a name or an
// import address table; each checked to point at what it needs.
Status ReadDescriptors(const PeFile& pe, bool pe64, std::vector<DescriptorBytes>& out) {
    const uint32_t rva = GetDataDirectoryRva(pe, kDirImport);
    if (rva == 0) return Status::Ok();
    if (RvaToPos(pe, rva) == kNowhere) return Damaged("its RVA lies in no section");
    ArrayEnds arrayEnds(pe, pe64);
    for (uint64_t i = 0;; ++i) {
        const uint64_t at = rva + i * kImportDescriptorSize;
        const Pos p = at <= 0xFFFFFFFFull ? RvaToPos(pe, uint32_t(at)) : kNowhere;
        DescriptorBytes d;
        if (p == kNowhere || !pe.ReadBuffer(p, d.data(), d.size()))
            return Damaged("it runs out of its section before the terminating descriptor");
        const uint32_t name = Get32(d, kNameAt), iat = Get32(d, kFirstThunkAt), oft = Get32(d, kOftAt);
        if (name == 0 || iat == 0) return Status::Ok();
        const std::string which = "descriptor " + std::to_string(i);
        std::string module;
        if (RvaToPos(pe, name) == kNowhere || !pe.ReadString(RvaToPos(pe, name), module))
            return Damaged(which + "'s module name lies outside the image");
        if (!arrayEnds(iat)) return Damaged(which + "'s import address table has no end in the image");
        if (oft != 0 && !arrayEnds(oft))
            return Damaged(which + "'s name table has no end in the image");
        out.push_back(d);
    }
}

// The new import data, laid out from `base`: the directory first, then per
// request its name table and import address table, then the hint/name
// entries and the module names.
struct ImportBlock {
    std::vector<uint8_t> bytes;
    uint32_t directorySize = 0;
};

uint64_t BlockSize(size_t existing, const std::vector<ImportRequest>& requests, bool pe64) {
    const uint32_t w = ThunkSize(pe64);
    uint64_t size = AlignUp64((existing + requests.size() + 1) * uint64_t(kImportDescriptorSize), w);
    for (const ImportRequest& r : requests) {
        size += 2 * (r.functions.size() + 1) * uint64_t(w);
        for (const ImportedFunction& f : r.functions)
            if (!f.name.empty()) size += AlignUp64(kHintSize + f.name.size() + 1, 2);
        size += r.module.size() + 1;
    }
    return size;
}

ImportBlock BuildBlock(uint32_t base, const std::vector<DescriptorBytes>& existing,
                       const std::vector<ImportRequest>& requests, bool pe64, bool unbind) {
    const uint32_t w = ThunkSize(pe64);
    ImportBlock b;
    b.bytes.assign(size_t(BlockSize(existing.size(), requests, pe64)), 0);
    b.directorySize = uint32_t((existing.size() + requests.size() + 1) * kImportDescriptorSize);
    uint64_t at = 0;
    for (DescriptorBytes d : existing) {
        // Bindings made through a bound import directory that is cleared
        // would be taken as still good; the name table lets the loader
        // resolve them anew.
        if (unbind && Get32(d, kStampAt) == kBoundThroughDirectory && Get32(d, kOftAt) != 0)
            std::fill(d.begin() + kStampAt, d.begin() + kStampAt + 4, uint8_t(0));
        std::copy(d.begin(), d.end(), b.bytes.begin() + at);
        at += kImportDescriptorSize;
    }
    const uint64_t newDescriptors = at;
    uint64_t tables = AlignUp64(b.directorySize, w);
    uint64_t strings = tables;
    for (const ImportRequest& r : requests)
        strings += 2 * (r.functions.size() + 1) * uint64_t(w);
    const uint64_t ordinalFlag = pe64 ? (1ull << 63) : 0x80000000ull;
    for (size_t i = 0; i < requests.size(); ++i) {
        const ImportRequest& r = requests[i];
        const uint64_t oft = tables, iat = tables + (r.functions.size() + 1) * w;
        tables = iat + (r.functions.size() + 1) * w;
        for (size_t k = 0; k < r.functions.size(); ++k) {
            const ImportedFunction& f = r.functions[k];
            uint64_t thunk = ordinalFlag | f.ordinal;
            if (!f.name.empty()) {
                thunk = base + strings;
                Put(b.bytes, strings, f.hint, kHintSize);
                std::memcpy(b.bytes.data() + strings + kHintSize, f.name.data(), f.name.size());
                strings += AlignUp64(kHintSize + f.name.size() + 1, 2);
            }
            // Before the loader binds them the two tables hold the same.
            Put(b.bytes, oft + k * w, thunk, w);
            Put(b.bytes, iat + k * w, thunk, w);
        }
        const uint64_t d = newDescriptors + i * kImportDescriptorSize;
        Put(b.bytes, d + kOftAt, base + oft, 4);
        Put(b.bytes, d + kNameAt, base + strings, 4);
        Put(b.bytes, d + kFirstThunkAt, base + iat, 4);
        std::memcpy(b.bytes.data() + strings, r.module.data(), r.module.size());
        strings += r.module.size() + 1;
    }
    return b;
}

// Where the new data can go in the last section without moving anything:
// behind its VirtualSize, in raw bytes that are all zeros, in a section the
// loader keeps and may write. Sets `rva` and the section; false when not.
bool FindFreeTail(const PeFile& pe, const FileLayout& l, uint64_t size, uint32_t& rva, uint32_t& section) {
    if (l.sections.empty()) return false;
    size_t last = 0;
    for (size_t k = 1; k < l.sections.size(); ++k)
        if (l.sections[k].virtualAddress > l.sections[last].virtualAddress) last = k;
    const SectionRecord& s = l.sections[last];
    if (!s.hasData() || s.virtualSize == 0 || s.rawEnd() > l.fileSize) return false;
    if ((s.characteristics & kSectionReadWrite) != kSectionReadWrite || (s.characteristics & kSectionDiscardable))
        return false;
    const uint64_t start = AlignUp64(s.virtualSize, kTailAlignment);
    if (start + size > s.rawSize) return false;
    const uint8_t* b = pe.GetBuffer() + s.rawPointer;
    if (!std::all_of(b + start, b + s.rawSize, [](uint8_t c) { return c == 0; })) return false;
    rva = uint32_t(s.virtualAddress + start);
    section = uint32_t(last);
    return true;
}

// An import address table directory that was never set: the loader would
// then make only the section of the (new) import directory writable while
// it binds, so it is set to cover the existing tables where one section
// holds them all.
void CoverExistingTables(PeFile& scratch, const std::vector<DescriptorBytes>& existing, bool pe64) {
    if (existing.empty() || GetDataDirectoryRva(scratch, kDirIat) != 0) return;
    uint64_t first = UINT64_MAX, end = 0;
    ArrayEnds arrayEnds(scratch, pe64);
    for (const DescriptorBytes& d : existing) {
        uint64_t arrayEnd = 0;
        const uint32_t iat = Get32(d, kFirstThunkAt);
        if (!arrayEnds(iat, &arrayEnd)) return;
        first = std::min<uint64_t>(first, iat);
        end = std::max(end, arrayEnd);
    }
    if (GetSectionOfRva(scratch, uint32_t(first)) != GetSectionOfRva(scratch, uint32_t(end - 1))) return;
    const Pos dirs = GetDataDirectories(scratch);
    const uint32_t rva = uint32_t(first), size = uint32_t(end - first);
    WriteField(scratch, dirs, &rva, DataDirectoriesDesc, DataDirectoryRvaField(kDirIat));
    WriteField(scratch, dirs, &size, DataDirectoriesDesc, DataDirectorySizeField(kDirIat));
}

} // namespace

Status AddImports(PeFile& pe, const std::vector<ImportRequest>& requests, const LayoutOptions& options,
                  LayoutReport* out) {
    if (Status st = CheckRequests(requests); !st) return st;
    if (HasDotNetDirectory(pe))
        return Failed("the image is a .NET assembly, whose imports the runtime expects as they are");
    const bool pe64 = IsPe64(pe);
    std::vector<DescriptorBytes> existing;
    if (Status st = ReadDescriptors(pe, pe64, existing); !st) return st;
    if (FindCertificateSlot(pe) && !options.dropSignature) return Failed(kSignedImageRefusal);
    uint32_t checksum = 0;
    pe.ReadU32(GetChecksumField(pe), checksum);

    LayoutReport report;
    PeFile scratch;
    if (Status st = CopyToScratch(pe, scratch); !st) return st;
    report.signatureDropped = FindCertificateSlot(scratch).has_value();
    if (Status st = DropSignature(scratch); !st) return st;

    const uint64_t size = BlockSize(existing.size(), requests, pe64);
    if (size > 0x7FFFFFFF) return Failed("the import data would be 2 GiB or larger");
    FileLayout l;
    if (Status st = l.read(scratch); !st) return st;
    uint32_t rva = 0, section = 0;
    if (FindFreeTail(scratch, l, size, rva, section)) {
        const SectionRecord& s = l.sections[section];
        const uint32_t virtualSize = uint32_t(rva - s.virtualAddress + size);
        WriteSection(scratch, section, "VirtualSize", virtualSize);
        const uint64_t end = s.virtualAddress + AlignUp64(virtualSize, l.sectionAlignment);
        if (end > l.sizeOfImage) WriteOptional(scratch, "SizeOfImage", uint32_t(end));
    } else {
        if (Status st = AddSectionTo(scratch, uint32_t(size), nullptr, report, section); !st) return st;
        uint64_t va = 0;
        ReadArrayValue(scratch, GetSectionTable(scratch), section, SectionHeaderDesc, "VirtualAddress", va);
        rva = uint32_t(va);
        WriteSection(scratch, section, "Characteristics", kImportSectionCharacteristics);
        char name[kSectionNameSize] = {};
        std::memcpy(name, kImportSectionName, std::min(sizeof name, std::strlen(kImportSectionName)));
        WriteArrayFieldByName(scratch, GetSectionTable(scratch), name, section, SectionHeaderDesc, "Name");
        report.addedSection = true;
    }
    report.importSection = int32_t(section);

    const bool bound = GetDataDirectoryRva(scratch, kDirBoundImport) != 0;
    const ImportBlock block = BuildBlock(rva, existing, requests, pe64, bound);
    if (!scratch.WriteBuffer(RvaToPos(scratch, rva), block.bytes.data(), block.bytes.size()))
        return Failed("the new import data does not fit in its section");
    const Pos dirs = GetDataDirectories(scratch);
    const uint32_t zero = 0;
    if (!WriteField(scratch, dirs, &rva, DataDirectoriesDesc, DataDirectoryRvaField(kDirImport)) ||
        !WriteField(scratch, dirs, &block.directorySize, DataDirectoriesDesc, DataDirectorySizeField(kDirImport)))
        return OutsideTheFile("Import Directory RVA");
    if (bound) {
        WriteField(scratch, dirs, &zero, DataDirectoriesDesc, DataDirectoryRvaField(kDirBoundImport));
        WriteField(scratch, dirs, &zero, DataDirectoriesDesc, DataDirectorySizeField(kDirBoundImport));
    }
    CoverExistingTables(scratch, existing, pe64);
    if (checksum != 0) scratch.WriteU32(GetChecksumField(scratch), ComputeChecksum(scratch));
    if (!pe.ReplaceBuffer(scratch.Detach())) return Failed("the new image is not valid");
    if (out) *out = report;
    return Status::Ok();
}

} // namespace vorlith
