/*
 * Reads the data directories and other auxiliary structures of a PE image held by a PeFile. These
 * cover relocation blocks, TLS callbacks, debug entries, load configuration, delay and bound
 * imports, runtime functions, certificates, the Rich header, the image checksum and the overlay
 * start. Most functions find a table through GetDirectoryRange or GetDataDirectory and read it
 * record by record with the descriptor-based readers, clipping each walk at the directory's end
 * and the file's end. Counting functions count whole records only, and walkers stop at a zero,
 * unreadable or damaged record. Relocation blocks are indexed by position first, then measured one
 * at a time on demand.
 */
#include "engine/Directories.h"

#include "engine/Fields.h"
#include "engine/Headers.h"

#include <algorithm>
#include <cstring>

namespace vorlith {

namespace {

uint64_t Min(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}

// The raw extent of section i in the file, cut at the end of the file.
std::optional<std::pair<Pos, Pos>> SectionRawRange(const PeFile& pe, uint16_t i) {
    uint64_t raw = 0, size = 0;
    const Pos table = GetSectionTable(pe);
    if (!ReadArrayValue(pe, table, i, SectionHeaderDesc, "PointerToRawData", raw) ||
        !ReadArrayValue(pe, table, i, SectionHeaderDesc, "SizeOfRawData", size))
        return std::nullopt;
    return std::make_pair(Pos(raw), Min(raw + size, pe.GetSize()));
}

} // namespace

Pos DirectoryRange::end(const PeFile& pe) const {
    // A directory starting at or past the end of file gets an empty extent at pos, never one that
    // ends before it starts.
    if (pos >= pe.GetSize()) return pos;
    return Min(pos + size, pe.GetSize());
}

std::optional<DirectoryRange> GetDirectoryRange(const PeFile& pe, int i) {
    if (i < 0 || i >= kDataDirectoryCount) return std::nullopt;
    const Pos dirs = GetDataDirectories(pe);
    uint32_t rva = 0, size = 0;
    // An RVA of zero marks the directory absent. A size that cannot be read stays zero.
    if (!ReadField(pe, dirs, &rva, DataDirectoriesDesc, DataDirectoryRvaField(i)) || rva == 0)
        return std::nullopt;
    ReadField(pe, dirs, &size, DataDirectoriesDesc, DataDirectorySizeField(i));
    DirectoryRange r;
    r.rva = rva;
    r.size = size;
    r.pos = RvaToPos(pe, rva);
    return r;
}

uint32_t VaToRvaAny(const PeFile& pe, uint64_t va) {
    // A 32-bit image uses only the low 32 bits of va.
    return IsPe64(pe) ? VaToRva64(pe, va) : VaToRva(pe, uint32_t(va));
}

std::string ReadSectionName(const PeFile& pe, uint16_t i) {
    char name[kSectionNameSize] = {};
    const Pos table = GetSectionTable(pe);
    if (!ReadField(pe, table + GetRecordOffset(pe, table, i, SectionHeaderDesc, 0), name, SectionHeaderDesc,
                   0))
        return std::string();
    // strnlen is used because a name that fills all kSectionNameSize bytes has no terminator.
    return std::string(name, strnlen(name, sizeof name));
}

// --- relocations -------------------------------------------------------------------

namespace {

// Where a block's two fields lie in it: the descriptor's offsets, taken once
// per walk since the record has a fixed layout.
struct BlockLayout {
    uint64_t va, size;
    explicit BlockLayout(const PeFile& pe)
        : va(GetFieldOffset(pe, 0, BaseRelocationDesc, GetFieldIndex(BaseRelocationDesc, "VirtualAddress"))),
          size(GetFieldOffset(pe, 0, BaseRelocationDesc, GetFieldIndex(BaseRelocationDesc, "SizeOfBlock"))) {}
};

// The block at p measured against the directory [.., dirEnd) and the file.
bool MeasureBlock(const PeFile& pe, const BlockLayout& layout, Pos p, Pos dirEnd, RelocationBlock& b) {
    uint32_t va = 0, size = 0;
    if (p + kRelocationBlockHeaderSize > dirEnd || !pe.ReadU32(p + layout.va, va) ||
        !pe.ReadU32(p + layout.size, size))
        return false;
    b = RelocationBlock();
    b.pos = p;
    b.pageRva = va;
    b.sizeOfBlock = size;
    // A block smaller than its header is kept with no entries, since its extent cannot be
    // measured.
    if (size < kRelocationBlockHeaderSize) {
        b.damage |= kBlockTooSmall;
        return true;
    }
    if (size % kRelocationEntrySize) b.damage |= kBlockOddSize;
    // The entry count uses the end clipped to both the directory and the file, so entries past
    // either are never counted. An odd size rounds the count down.
    Pos end = p + size;
    if (end > dirEnd) {
        b.damage |= kBlockPastDirectory;
        end = dirEnd;
    }
    if (end > pe.GetSize()) {
        b.damage |= kBlockCutByFile;
        end = pe.GetSize();
    }
    b.entryCount = uint32_t((end - (p + kRelocationBlockHeaderSize)) / kRelocationEntrySize);
    return true;
}

// Returns the unclipped end pos + size and stores the start. It returns 0 when there is no
// relocation directory or it starts outside the file, and then leaves *start as it was.
Pos RelocationDirectoryEnd(const PeFile& pe, Pos* start) {
    auto dir = GetDirectoryRange(pe, kDirRelocation);
    if (!dir || dir->pos >= pe.GetSize()) return 0;
    *start = dir->pos;
    return dir->pos + dir->size;
}

} // namespace

std::vector<Pos> IndexRelocationBlocks(const PeFile& pe) {
    std::vector<Pos> blocks;
    Pos p = 0;
    // With no directory, end is 0, so the first MeasureBlock fails and the list is empty.
    const Pos end = RelocationDirectoryEnd(pe, &p);
    const BlockLayout layout(pe);
    RelocationBlock b;
    // Every block moves the walk forward by at least its header, inside the
    // directory and the file.
    while (MeasureBlock(pe, layout, p, end, b)) {
        blocks.push_back(p);
        // A damaged block is listed but ends the walk, since its size cannot locate the next
        // block. kBlockOddSize alone does not stop it.
        if (b.damage & (kBlockTooSmall | kBlockPastDirectory | kBlockCutByFile)) break;
        p += b.sizeOfBlock;
    }
    return blocks;
}

bool ReadRelocationBlock(const PeFile& pe, Pos block, RelocationBlock& out) {
    Pos start = 0;
    const Pos end = RelocationDirectoryEnd(pe, &start);
    // Rejects positions before the directory. The directory is looked up again on each call.
    return block >= start && MeasureBlock(pe, BlockLayout(pe), block, end, out);
}

// Takes bounds from GetRelocationDirectoryBounds, so a caller reading many blocks looks up the
// directory only once.
bool ReadRelocationBlock(const PeFile& pe, Pos block, Pos dirStart, Pos dirEnd, RelocationBlock& out) {
    return block >= dirStart && MeasureBlock(pe, BlockLayout(pe), block, dirEnd, out);
}

bool GetRelocationDirectoryBounds(const PeFile& pe, Pos& start, Pos& end) {
    end = RelocationDirectoryEnd(pe, &start);
    return end != 0;
}

const char* RelocationTypeName(unsigned type) {
    static const char* const names[16] = {"ABSOLUTE",
                                          "HIGH",
                                          "LOW",
                                          "HIGHLOW",
                                          "HIGHADJ",
                                          "MACHINE_SPECIFIC_5",
                                          "RESERVED",
                                          "MACHINE_SPECIFIC_7",
                                          "MACHINE_SPECIFIC_8",
                                          "MACHINE_SPECIFIC_9",
                                          "DIR64",
                                          "",
                                          "",
                                          "",
                                          "",
                                          ""};
    // Relocation types are 4-bit. Unnamed or larger values give an empty string.
    return type < 16 ? names[type] : "";
}

// Bytes a relocation of this type covers. It is 0 for every other type, including ABSOLUTE.
unsigned RelocationWidth(unsigned type) {
    switch (type) {
    case 1:
    case 2:
        return 2;
    case 3:
        return 4;
    case 10:
        return 8;
    default:
        return 0;
    }
}

// --- TLS -----------------------------------------------------------------------------

Pos GetTlsCallbackArray(const PeFile& pe) {
    uint64_t va = 0;
    // AddressOfCallBacks holds a virtual address. A zero value or a failed read means no callback
    // array.
    if (!ReadValue(pe, GetDataDirectory(pe, kDirTls), TlsDirectoryDesc, "AddressOfCallBacks", va) || va == 0)
        return kNowhere;
    const uint32_t rva = VaToRvaAny(pe, va);
    // An RVA of 0 gives kNowhere.
    return rva ? RvaToPos(pe, rva) : kNowhere;
}

uint32_t CountTlsCallbacks(const PeFile& pe, Pos array, bool* terminated) {
    // The list cannot run past the raw data of the section that holds it:
    // the first whose file data holds the array. (Not through the array's
    // RVA: a section without file data, as uninitialized data before the
    // callbacks' section in a mingw program, would claim it.)
    Pos end = pe.GetSize();
    const uint16_t sections = GetNumberOfSections(pe).value_or(0);
    for (uint16_t i = 0; i < sections; ++i) {
        const auto range = SectionRawRange(pe, i);
        // A section header that cannot be read ends the search and leaves the limit at the end of
        // file.
        if (!range) break;
        if (range->first <= array && array < range->second) {
            end = range->second;
            break;
        }
    }
    const uint32_t w = PointerSize(IsPe64(pe));
    uint32_t n = 0;
    if (terminated) *terminated = false;
    // Counts pointer-sized slots up to the first zero. E.g. slots A, B, 0 give 2 with *terminated
    // true, while reaching the limit or an unreadable slot leaves it false.
    for (Pos p = array; p + w <= end; p += w, ++n) {
        uint64_t v = 0;
        if (!pe.ReadBuffer(p, &v, w)) break;
        if (v == 0) {
            if (terminated) *terminated = true;
            break;
        }
    }
    return n;
}

// --- debug ---------------------------------------------------------------------------

uint32_t CountDebugEntries(const PeFile& pe) {
    auto dir = GetDirectoryRange(pe, kDirDebug);
    if (!dir || dir->pos >= pe.GetSize()) return 0;
    // Counts whole entries in the extent clipped to the file; a remainder shorter than
    // kDebugEntrySize is dropped.
    return uint32_t((dir->end(pe) - dir->pos) / kDebugEntrySize);
}

const char* DebugTypeName(uint32_t type) {
    static const char* const names[] = {"UNKNOWN",
                                        "COFF",
                                        "CODEVIEW",
                                        "FPO",
                                        "MISC",
                                        "EXCEPTION",
                                        "FIXUP",
                                        "OMAP_TO_SRC",
                                        "OMAP_FROM_SRC",
                                        "BORLAND",
                                        "RESERVED10",
                                        "CLSID",
                                        "VC_FEATURE",
                                        "POGO",
                                        "ILTCG",
                                        "MPX",
                                        "REPRO",
                                        "",
                                        "",
                                        "",
                                        "EX_DLLCHARACTERISTICS"};
    // Indexed by the debug type value; types beyond the table give an empty string.
    return type < sizeof names / sizeof *names ? names[type] : "";
}

std::optional<CodeViewRecord> GetCodeViewRecord(const PeFile& pe, uint32_t entry) {
    auto dir = GetDirectoryRange(pe, kDirDebug);
    // The entry index is checked against the clipped count, so e lies inside the file.
    if (!dir || entry >= CountDebugEntries(pe)) return std::nullopt;
    const Pos e = dir->pos + Pos(entry) * kDebugEntrySize;
    uint64_t type = 0, pointer = 0, address = 0;
    // Only type 2, CODEVIEW in DebugTypeName's table, yields a record.
    if (!ReadValue(pe, e, DebugDirectoryDesc, "Type", type) || type != 2) return std::nullopt;
    ReadValue(pe, e, DebugDirectoryDesc, "PointerToRawData", pointer);
    ReadValue(pe, e, DebugDirectoryDesc, "AddressOfRawData", address);
    Pos p = pointer;
    // The file pointer is preferred; the RVA is used only when the pointer is zero.
    if (p == 0 && address != 0) p = RvaToPos(pe, uint32_t(address));
    uint32_t signature = 0;
    if (p == 0 || !pe.ReadU32(p, signature)) return std::nullopt;
    if (signature == 0x53445352) return CodeViewRecord{p, CodeViewRsdsDesc}; // "RSDS"
    if (signature == 0x3031424E) return CodeViewRecord{p, CodeViewNb10Desc}; // "NB10"
    return std::nullopt;
}

// --- load configuration ----------------------------------------------------------------

StructDesc GetLoadConfigDesc(const PeFile& pe) {
    return IsPe64(pe) ? LoadConfig64Desc : LoadConfig32Desc;
}

// Counts the fields whose end lies within the structure's own Size, so a shorter load
// configuration shows fewer fields. E.g. fields of 4, 4 and 4 bytes with Size 10: ends 4 and 8
// fit, 12 does not, giving 2. The result is never below 1 and is 1 when Size cannot be read.
int LoadConfigFieldCount(const PeFile& pe) {
    const Pos dir = GetDataDirectory(pe, kDirLoadConfig);
    if (dir == kNowhere) return 0;
    const StructDesc d = GetLoadConfigDesc(pe);
    uint64_t size = 0;
    if (!ReadValue(pe, dir, d, "Size", size)) return 1;
    int n = 0;
    uint64_t offset = 0;
    for (; d[n].type != FT_END; ++n) {
        offset += GetFieldSize(pe, dir + offset, d[n].type);
        if (offset > size) break;
    }
    return n < 1 ? 1 : n;
}

// --- delay-load imports ----------------------------------------------------------------

uint32_t CountDelayImportDescriptors(const PeFile& pe) {
    const Pos dir = GetDataDirectory(pe, kDirDelayImport);
    uint32_t n = 0;
    uint64_t name = 0;
    // Each record is 32 bytes further on; reads fail at the end of the buffer
    // and through kNowhere.
    while (
        ReadValue(pe, dir + Pos(n) * kDelayDescriptorSize, DelayImportDescriptorDesc, "DllNameRVA", name) &&
        name != 0)
        ++n;
    return n;
}

uint32_t DelayAddressToRva(const PeFile& pe, uint32_t attributes, uint64_t value) {
    // Bit 0 of the attributes marks values that are already RVAs. Otherwise they are VAs, and a
    // zero stays zero.
    if (attributes & 1) return uint32_t(value);
    return value ? VaToRvaAny(pe, value) : 0;
}

// --- bound imports ----------------------------------------------------------------------

std::vector<BoundImportRow> IndexBoundImports(const PeFile& pe) {
    std::vector<BoundImportRow> rows;
    auto dir = GetDirectoryRange(pe, kDirBoundImport);
    if (!dir || dir->pos >= pe.GetSize()) return rows;
    // A size of zero bounds the table only by the end of file; an all-zero record still ends it.
    const Pos end = dir->size ? dir->end(pe) : Pos(pe.GetSize());
    for (Pos p = dir->pos; p + kBoundImportRecordSize <= end;) {
        uint8_t record[kBoundImportRecordSize];
        if (!pe.ReadBuffer(p, record, sizeof record) ||
            std::all_of(record, record + sizeof record, [](uint8_t b) { return b == 0; }))
            break;
        // Each descriptor row is followed by its NumberOfModuleForwarderRefs forwarder rows,
        // marked true, which the walk steps over before the next descriptor. The refs stop early
        // at end.
        rows.push_back({p, false});
        uint64_t refs = 0;
        ReadValue(pe, p, BoundImportDescriptorDesc, "NumberOfModuleForwarderRefs", refs);
        p += kBoundImportRecordSize;
        for (uint64_t j = 0; j < refs && p + kBoundImportRecordSize <= end; ++j, p += kBoundImportRecordSize)
            rows.push_back({p, true});
    }
    return rows;
}

// --- exceptions --------------------------------------------------------------------------

uint32_t CountRuntimeFunctions(const PeFile& pe) {
    auto dir = GetDirectoryRange(pe, kDirException);
    if (!dir || dir->pos >= pe.GetSize()) return 0;
    return uint32_t((dir->end(pe) - dir->pos) / kRuntimeFunctionSize);
}

// --- certificates ------------------------------------------------------------------------

std::optional<DirectoryRange> GetCertificateTable(const PeFile& pe) {
    const Pos dirs = GetDataDirectories(pe);
    uint32_t offset = 0, size = 0;
    // Unlike the other directories, this entry's value is used as a file position with no
    // RvaToPos.
    if (!ReadField(pe, dirs, &offset, DataDirectoriesDesc, DataDirectoryRvaField(kDirSecurity)) ||
        offset == 0)
        return std::nullopt;
    ReadField(pe, dirs, &size, DataDirectoriesDesc, DataDirectorySizeField(kDirSecurity));
    return DirectoryRange{offset, size, offset};
}

std::vector<CertificateEntry> ListCertificates(const PeFile& pe) {
    std::vector<CertificateEntry> list;
    auto table = GetCertificateTable(pe);
    if (!table) return list;
    // The walk is bounded by both the table's end and the file's end.
    const Pos tableEnd = table->pos + table->size;
    const Pos end = Min(tableEnd, pe.GetSize());
    for (Pos p = table->pos; p + kCertificateHeaderSize <= end;) {
        CertificateEntry e;
        uint64_t length = 0, revision = 0, type = 0;
        ReadValue(pe, p, WinCertificateDesc, "dwLength", length);
        ReadValue(pe, p, WinCertificateDesc, "wRevision", revision);
        ReadValue(pe, p, WinCertificateDesc, "wCertificateType", type);
        e.pos = p;
        e.length = uint32_t(length);
        e.revision = uint16_t(revision);
        e.type = uint16_t(type);
        // An entry shorter than its header or running past end is listed as damaged and ends the
        // walk, since the next entry's position depends on its length.
        e.damaged = length < kCertificateHeaderSize || p + length > end;
        list.push_back(e);
        if (e.damaged) break;
        // Rounds the length up to a multiple of kCertificateAlignment, which must be a power of
        // two for the mask. E.g. with an alignment of 8, a length of 0x51D moves p by 0x520.
        p += (length + kCertificateAlignment - 1) & ~uint64_t(kCertificateAlignment - 1);
    }
    return list;
}

const char* CertificateTypeName(uint16_t type) {
    switch (type) {
    case 1:
        return "X509";
    case 2:
        return "PKCS_SIGNED_DATA";
    case 3:
        return "RESERVED_1";
    case 4:
        return "TS_STACK_SIGNED";
    default:
        return "";
    }
}

// --- rich header -----------------------------------------------------------------------------

namespace {
constexpr uint32_t kRich = 0x68636952; // "Rich"
constexpr uint32_t kDanS = 0x536E6144; // "DanS"

uint32_t Rotl(uint32_t v, unsigned n) {
    // Masks the count, and n == 0 is handled apart because shifting a 32-bit value by 32 is
    // undefined.
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}
} // namespace

std::optional<RichHeader> FindRichHeader(const PeFile& pe) {
    // The header lies in the DOS stub, between the DOS header and the NT headers.
    const Pos limit = Min(GetNtHeaders(pe), pe.GetSize());
    RichHeader h;
    bool found = false;
    for (Pos p = kDosHeaderSize; p + kRichTrailerSize <= limit; p += 4) {
        uint32_t v = 0;
        // A failed read leaves v at 0.
        pe.ReadU32(p, v);
        if (v == kRich) {
            h.rich = p;
            // The dword after the end marker is the XOR key for the entries and the start marker.
            pe.ReadU32(p + 4, h.key);
            found = true;
            break;
        }
    }
    if (!found) return std::nullopt;
    found = false;
    // Searches backward from the end marker, one dword at a time, for the value that XORed with
    // the key gives the start marker.
    for (Pos p = h.rich; p >= kDosHeaderSize + 4;) {
        p -= 4;
        uint32_t v = 0;
        pe.ReadU32(p, v);
        if ((v ^ h.key) == kDanS) {
            h.start = p;
            found = true;
            break;
        }
    }
    // The space between the head and the end marker must hold whole entries; otherwise no header
    // is reported.
    if (!found || h.rich < h.start + kRichHeadSize || (h.rich - h.start - kRichHeadSize) % kRichEntrySize)
        return std::nullopt;
    h.entryCount = uint32_t((h.rich - h.start - kRichHeadSize) / kRichEntrySize);

    // The linker's checksum: the stub's bytes (e_lfanew taken out) rotated by
    // their offsets, plus each entry's comp.id rotated by its count.
    uint32_t sum = uint32_t(h.start);
    const uint8_t* bytes = pe.GetBuffer();
    // h.start lies below both the NT headers and the file end, so indexing the buffer directly
    // stays inside it.
    for (uint32_t i = 0; i < h.start; ++i)
        if (i < kLfanewOffset || i >= kLfanewOffset + 4) sum += Rotl(bytes[i], i);
    for (uint32_t k = 0; k < h.entryCount; ++k) {
        uint32_t id = 0, count = 0;
        ReadRichEntry(pe, h, k, id, count);
        // Rotl masks the count to 0..31.
        sum += Rotl(id, count);
    }
    h.computedChecksum = sum;
    return h;
}

bool ReadRichEntry(const PeFile& pe, const RichHeader& rich, uint32_t k, uint32_t& compId, uint32_t& count) {
    // Returns false when k is past entryCount or a read fails; the key is applied only after both
    // reads succeed.
    if (k >= rich.entryCount) return false;
    const Pos p = RichEntryPos(rich, k);
    if (!pe.ReadU32(p, compId) || !pe.ReadU32(p + 4, count)) return false;
    compId ^= rich.key;
    count ^= rich.key;
    return true;
}

// --- checksum and overlay ---------------------------------------------------------------------

Pos GetChecksumField(const PeFile& pe) {
    const StructDesc d = GetOptionalHeaderDesc(pe);
    const Pos oh = GetOptionalHeader(pe);
    // File position of CheckSum, found through the optional header descriptor chosen for this
    // image.
    return oh + GetFieldOffset(pe, oh, d, GetFieldIndex(d, "CheckSum"));
}

uint32_t ComputeChecksum(const PeFile& pe) {
    const uint8_t* b = pe.GetBuffer();
    const uint64_t n = pe.GetSize();
    // Summed as little-endian dwords: folding the sum to 16 bits gives the
    // one's-complement sum of the 16-bit words (2^16 is 1 modulo 0xFFFF).
    // The fold depends only on the sum modulo 0xFFFF (and on its being
    // non-zero), so a sum about to pass 2^64 (a file of tens of GiB) is
    // reduced modulo 0xFFFF and kept above any CheckSum field it loses below.
    uint64_t sum = 0;
    uint64_t i = 0;
    constexpr uint64_t kFoldEvery = uint64_t(1) << 30;
    while (i + 32 <= n) {
        // Four sums side by side, 32 bytes a step: the bulk of a large file.
        uint64_t lanes[4] = {};
        // A pass covers at most kFoldEvery bytes in whole 32-byte steps. Each lane gains under
        // 2^33 per step over at most 2^25 steps, so it stays below 2^58.
        const uint64_t end = i + std::min<uint64_t>(kFoldEvery, (n - i) / 32 * 32);
        for (; i < end; i += 32)
            for (int k = 0; k < 4; ++k) {
                uint64_t v;
                std::memcpy(&v, b + i + 8 * k, 8);
                lanes[k] += (v & 0xFFFFFFFF) + (v >> 32);
            }
        sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
        // The reduced value keeps the same remainder modulo 0xFFFF. It is at least 0xFFFF << 20,
        // about 2^36, so removing the CheckSum bytes, under 2^32, cannot wrap it.
        if (sum >> 60) sum = sum % 0xFFFF + (uint64_t(0xFFFF) << 20);
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, b + i, 8);
        sum += (v & 0xFFFFFFFF) + (v >> 32);
    }
    // Trailing bytes are shifted to their place in a little-endian dword, e.g. the byte at offset
    // 6 adds b << 16, as if the file were padded with zeros.
    for (; i < n; ++i)
        sum += uint64_t(b[i]) << (8 * (i & 3));
    // The CheckSum field counts as zero, wherever it lies.
    const Pos field = GetChecksumField(pe);
    // Field bytes are subtracted with the same shifts used to add them. Bytes past the end of file
    // were never added, so they are skipped.
    for (Pos o = field; o < field + 4 && o < n; ++o)
        sum -= uint64_t(b[o]) << (8 * (o & 3));
    // Folds the carries back in, e.g. 0x12345 becomes 0x2345 + 0x1 = 0x2346.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    // The file size is added to the folded 16-bit sum.
    return uint32_t(sum + n);
}

Pos GetOverlayStart(const PeFile& pe) {
    const uint64_t size = pe.GetSize();
    const uint16_t n = GetNumberOfSections(pe).value_or(0);
    const Pos table = GetSectionTable(pe);
    // Starts just past the section table, so the headers always count as part of the image.
    Pos start = table + Pos(n) * kSectionHeaderSize;
    for (uint16_t i = 0; i < n; ++i) {
        uint64_t raw = 0, rawSize = 0;
        if (!ReadArrayValue(pe, table, i, SectionHeaderDesc, "PointerToRawData", raw) ||
            !ReadArrayValue(pe, table, i, SectionHeaderDesc, "SizeOfRawData", rawSize))
            break;
        // Sections without raw data do not move the start; an unreadable header stops the scan.
        if (rawSize) start = std::max<Pos>(start, raw + rawSize);
    }
    // A certificate table at or past that point also counts as part of the image, so the overlay
    // begins after it.
    if (auto certs = GetCertificateTable(pe); certs && certs->pos >= start) start = certs->pos + certs->size;
    // kNowhere when nothing lies past the image.
    if (start >= size) return kNowhere;
    return start;
}

} // namespace vorlith
