// The data directories beyond exports, imports, resources and .NET, and the
// parts of a file that no directory names: relocations, TLS, debug entries,
// load configuration, bound and delay-load imports, exception entries,
// certificates, the rich header, the checksum and the overlay.
//
// Every walk is bounded by what the file holds: a count or size read from the
// image never drives a loop past the buffer, and no walk follows a pointer
// back to where it has been.
#pragma once

#include "engine/Descriptors.h"
#include "engine/PeFile.h"
#include "engine/PeFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlith {

// A data directory's two fields and where its RVA lies in the file (kNowhere
// when it lies in no section). nullopt when the RVA is 0 or unreadable.
struct DirectoryRange {
    uint32_t rva = 0;
    uint32_t size = 0;
    Pos pos = 0;
    // The end of the directory in the file, cut at the end of the buffer.
    Pos end(const PeFile& pe) const;
};
std::optional<DirectoryRange> GetDirectoryRange(const PeFile& pe, int i);

// The RVA of a virtual address by the image's layout; 0 outside the image.
uint32_t VaToRvaAny(const PeFile& pe, uint64_t va);
// Name of section i ("" when unreadable), cut at its first zero.
std::string ReadSectionName(const PeFile& pe, uint16_t i);

// --- relocations -------------------------------------------------------------------

enum RelocationDamage : uint8_t {
    kBlockTooSmall = 1,      // SizeOfBlock below 8: the walk cannot go on
    kBlockOddSize = 2,       // not a multiple of 2
    kBlockPastDirectory = 4, // runs past the directory's end
    kBlockCutByFile = 8,     // runs past the end of the file
};

struct RelocationBlock {
    Pos pos = 0;
    uint32_t pageRva = 0;
    uint32_t sizeOfBlock = 0;
    uint32_t entryCount = 0; // the entries that lie inside the directory and the file
    uint8_t damage = 0;
};

// Positions of the relocation blocks, in order. A block that is too small
// ends the walk; so does one that runs past the directory or the file.
std::vector<Pos> IndexRelocationBlocks(const PeFile& pe);
bool ReadRelocationBlock(const PeFile& pe, Pos block, RelocationBlock& out);
// The same against bounds taken once (GetRelocationDirectoryBounds), for a
// page that reads many blocks.
bool ReadRelocationBlock(const PeFile& pe, Pos block, Pos dirStart, Pos dirEnd, RelocationBlock& out);
// The directory's start in the file and its end as its size says (not cut at
// the end of the file); false when it lies outside the file.
bool GetRelocationDirectoryBounds(const PeFile& pe, Pos& start, Pos& end);
// Where entry k of the block at `block` lies.
inline Pos RelocationEntryPos(Pos block, uint32_t k) {
    return block + kRelocationBlockHeaderSize + Pos(k) * kRelocationEntrySize;
}
// "ABSOLUTE", "HIGH", "LOW", "HIGHLOW", "HIGHADJ", "DIR64", ... or "" when unnamed.
const char* RelocationTypeName(unsigned type);
// Bytes a relocation of this type patches (0: none or unknown).
unsigned RelocationWidth(unsigned type);

// --- TLS -----------------------------------------------------------------------------

// The callback array's position (AddressOfCallBacks translated); kNowhere
// when the field is 0, unreadable or points into no section.
Pos GetTlsCallbackArray(const PeFile& pe);
// Callbacks before the terminating zero; without one the list ends where the
// section that holds it (or the file) ends. `terminated` tells which.
uint32_t CountTlsCallbacks(const PeFile& pe, Pos array, bool* terminated = nullptr);

// --- debug ---------------------------------------------------------------------------

// Entries that both the directory's size and the file hold.
uint32_t CountDebugEntries(const PeFile& pe);
const char* DebugTypeName(uint32_t type);
// The CodeView record of a debug entry: its position and descriptor
// (RSDS or NB10); nullopt for any other entry or signature.
struct CodeViewRecord {
    Pos pos;
    StructDesc desc;
};
std::optional<CodeViewRecord> GetCodeViewRecord(const PeFile& pe, uint32_t entry);

// --- load configuration ----------------------------------------------------------------

StructDesc GetLoadConfigDesc(const PeFile& pe);
// The fields that the structure's own Size holds (at least the Size field).
int LoadConfigFieldCount(const PeFile& pe);

// --- delay-load imports ----------------------------------------------------------------

// Descriptors before the first null one (or the first unreadable).
uint32_t CountDelayImportDescriptors(const PeFile& pe);
// The RVA a delay descriptor's address field stands for: the value itself when
// bit 0 of Attributes is set, else a virtual address of the old form.
uint32_t DelayAddressToRva(const PeFile& pe, uint32_t attributes, uint64_t value);

// --- bound imports ----------------------------------------------------------------------

struct BoundImportRow {
    Pos pos;
    bool forwarder; // a forwarder reference of the descriptor before it
};
// Descriptors and their forwarder references in file order, up to the null
// descriptor, the directory's end or the file's end.
std::vector<BoundImportRow> IndexBoundImports(const PeFile& pe);

// --- exceptions --------------------------------------------------------------------------

// x64 function table entries that the directory's size and the file hold.
uint32_t CountRuntimeFunctions(const PeFile& pe);

// --- certificates ------------------------------------------------------------------------

// The certificate table's range in the file (its "RVA" is a file offset);
// nullopt when the offset is 0.
std::optional<DirectoryRange> GetCertificateTable(const PeFile& pe);
struct CertificateEntry {
    Pos pos = 0;
    uint32_t length = 0;
    uint16_t revision = 0, type = 0;
    bool damaged = false; // length below 8 or past the table or the file
};
// Entries in order, each 8-byte aligned after the one before it; a damaged
// entry is the last.
std::vector<CertificateEntry> ListCertificates(const PeFile& pe);
const char* CertificateTypeName(uint16_t type);

// --- rich header -----------------------------------------------------------------------------

struct RichHeader {
    Pos start = 0; // the masked "DanS"
    Pos rich = 0;  // the "Rich" marker; the key follows it
    uint32_t key = 0;
    uint32_t entryCount = 0; // (comp.id, count) pairs between the padding and "Rich"
    uint32_t computedChecksum = 0;
};
std::optional<RichHeader> FindRichHeader(const PeFile& pe);
// Entry k's unmasked values.
bool ReadRichEntry(const PeFile& pe, const RichHeader& rich, uint32_t k, uint32_t& compId, uint32_t& count);
// Where entry k lies (masked).
inline Pos RichEntryPos(const RichHeader& rich, uint32_t k) {
    return rich.start + kRichHeadSize + Pos(k) * kRichEntrySize;
}

// --- checksum and overlay ---------------------------------------------------------------------

// Position of the optional header's CheckSum field.
Pos GetChecksumField(const PeFile& pe);
// The checksum the loader computes: the 16-bit one's-complement sum of the
// file with the CheckSum field taken as zero, plus the file's length.
uint32_t ComputeChecksum(const PeFile& pe);
// Where data past the headers, the sections' raw data and the certificate
// table begins; kNowhere when nothing lies there.
Pos GetOverlayStart(const PeFile& pe);

} // namespace vorlith
