// Layout operations: they change where things lie in the image rather than
// single fields. Each is all-or-nothing: it succeeds completely, or fails with
// the reason and leaves every byte of the image (and the modified flag) as it
// was. The operations that move file data build the new image in a new
// buffer and hand it over only when it is complete; the others check
// everything they will write before the first write. Positions taken before a successful call
// are stale afterwards.
#pragma once

#include "engine/PeFile.h"
#include "engine/PeFormat.h"
#include "engine/Status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlith {

// Characteristics of a section made by AddSectionHeader: readable and writable.
constexpr uint32_t kNewSectionCharacteristics = 0xC0000000;

// "SizeOfImage" from the last section header in the table (or "SizeOfHeaders"
// when there is no section).
Status RebuildImageSize(PeFile& pe);

// Virtual sizes from the distances between consecutive virtual addresses,
// empty raw pointers and sizes filled in from the virtual layout (only where
// that data lies inside the file and belongs to no other section), then the
// image size and "SizeOfHeaders".
Status RebuildPeHeader(PeFile& pe);

// Packs the DOS header, NT headers and section table at the start of a new
// image and places the sections, in table order, at multiples of `alignment`.
// The DOS stub, data between the headers and the first section, and anything
// behind the last section's data are not carried over.
Status RealignFile(PeFile& pe, uint32_t alignment);

// What an operation that moves file data may do to a signed image. Moving
// the data a signature covers leaves a signature that no longer verifies,
// so a signed image is refused unless the signature may be dropped: its
// certificate table entry is cleared, and the table cut off when it ends the
// file.
struct LayoutOptions {
    bool dropSignature = false;
};

// The refusal of a signed image without leave to drop its signature.
constexpr const char kSignedImageRefusal[] =
    "the file is signed: changing it would leave a signature that is no longer valid";

// What an operation did besides what was asked, for the caller to say.
struct LayoutReport {
    // "SizeOfHeaders" before and after; they differ when the header area
    // grew to make room for a section header.
    uint32_t oldSizeOfHeaders = 0, newSizeOfHeaders = 0;
    // Bytes behind the part that grew or shrank (for a new section: the
    // overlay), moved from one file offset to another.
    uint64_t movedSize = 0;
    Pos movedFrom = 0, movedTo = 0;
    bool signatureDropped = false;
    // AddImports: the section that holds the new import data, and whether
    // it was added for it (else its free tail took the data).
    int32_t importSection = -1;
    bool addedSection = false;
    bool madeRoom() const { return newSizeOfHeaders != oldSizeOfHeaders; }
};

// Moves every byte from file offset `from` on to `to`: the bytes between
// grow as zeros, or are removed. Every file offset that points at or behind
// `from` moves with its bytes: the sections' PointerToRawData, the debug
// entries' PointerToRawData, PointerToSymbolTable and the certificate
// table's entry. Refused when one of them points into removed bytes or
// would be split, and when the certificate table would lose its 8-byte
// alignment.
Status MoveFileData(PeFile& pe, Pos from, Pos to);

// Appends an empty, readable and writable section header placed after the
// sections' data. When the header area has no room for it, the header area
// grows by whole units of FileAlignment first and every section's data moves
// down with everything behind it (MoveFileData); that is refused when the
// first section's RVA leaves no room in memory for larger headers, or when
// section data lies inside the header area. A new header never overwrites a
// section's data or a directory that lies in the header area.
Status AddSectionHeader(PeFile& pe, const LayoutOptions& options = {}, LayoutReport* report = nullptr);

// AddSectionHeader, then gives the new section `size` bytes of zeroed file
// data (or a copy of `data`, which must hold `size` bytes) behind the last
// section's data; whatever lay behind it (an overlay, a COFF symbol table, a
// certificate table) moves behind the new data byte for byte, with the file
// offsets that point into it. A CheckSum that was set is computed anew.
// Fails when the last section's data reaches past the end of the file by
// more than its final block.
Status AddSection(PeFile& pe, uint32_t size, const uint8_t* data = nullptr, const LayoutOptions& options = {},
                  LayoutReport* report = nullptr);

// Gives section `index` `rawSize` bytes of file data, rounded up to
// FileAlignment (and, when given, a new VirtualSize): its own data is kept
// up to the new size and new bytes are zeros; the data of the sections
// behind it and whatever lies behind them move (MoveFileData). A CheckSum
// that was set is computed anew; SizeOfImage follows a change of the last
// section's extent in memory. Refused when the sections' data is not in
// table order in the file, overlaps, starts inside the header area or runs
// past the end of the file, and when the section would grow in memory, or
// its raw data grow, into the next section's RVA.
Status ResizeSection(PeFile& pe, uint32_t index, uint32_t rawSize, std::optional<uint32_t> virtualSize,
                     const LayoutOptions& options = {}, LayoutReport* report = nullptr);

// A function to import: by name (with the loader's first guess at its index
// in the export name table, 0 when unknown), or by ordinal when `name` is
// empty.
struct ImportedFunction {
    std::string name;
    uint16_t ordinal = 0;
    uint16_t hint = 0;
};
struct ImportRequest {
    std::string module;
    std::vector<ImportedFunction> functions;
};

// Characteristics of the section AddImports adds: initialised data,
// readable and writable (the loader writes the import address table).
constexpr uint32_t kImportSectionCharacteristics = 0xC0000040;
// Its name.
constexpr const char kImportSectionName[] = ".idata2";

// Adds one import descriptor for each request, even for a module imported
// already (loaders take two descriptors for one module), so that no existing
// import address table moves: every existing IAT slot keeps its RVA and the
// code that calls through them still works. The new directory (the existing
// descriptors, the new ones, the terminator) and the new descriptors' name
// tables, hint/name entries, import address tables and module names go into
// the free tail of the last section when it is writable and holds only zeros
// there, else into a new section (AddSection's rules, room for its header
// included). The import directory entry points at the new directory; an
// import address table directory that was not set is set to cover the
// existing tables when they lie in one section; a bound import directory is
// cleared (its bindings would be stale) and the descriptors bound through it
// are marked unbound; a CheckSum that was set is computed anew. Refused for
// a .NET image, for an import directory that is damaged, and for names that
// are empty or not printable ASCII.
Status AddImports(PeFile& pe, const std::vector<ImportRequest>& requests, const LayoutOptions& options = {},
                  LayoutReport* report = nullptr);

// Removes header `index`; its raw data stays in the file.
Status DeleteSectionHeader(PeFile& pe, uint32_t index);

// Removes header `index` and its raw data; later sections' data moves down.
Status DeleteSection(PeFile& pe, uint32_t index);

// Deletes the section that starts at the relocation directory and clears the
// directory. Fails for a DLL and for an image with no such section.
Status RemoveRelocSection(PeFile& pe);

} // namespace vorlith
