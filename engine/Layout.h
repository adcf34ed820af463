// Layout operations: they change where things lie in the image rather than
// single fields. Each is all-or-nothing: it succeeds completely, or fails with
// the reason and leaves every byte of the image (and the modified flag) as it
// was. RealignFile and AddSection build the new image in a new buffer and
// hand it over only when it is complete; the others check everything they
// will write before the first write. Positions taken before a successful call
// are stale afterwards.
#pragma once

#include "engine/PeFile.h"
#include "engine/PeFormat.h"
#include "engine/Status.h"

#include <cstdint>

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

// Appends an empty, readable and writable section header placed after the
// last section. Fails when the header area has no room for one more header
// before "SizeOfHeaders" and the first section's data.
Status AddSectionHeader(PeFile& pe);

// AddSectionHeader, then gives the new section `size` bytes of zeroed file
// data (or a copy of `data`, which must hold `size` bytes) and grows the file.
// Fails when the new section's data would not follow the image's end (the
// last section's data already reaching past the file).
Status AddSection(PeFile& pe, uint32_t size, const uint8_t* data = nullptr);

// Removes header `index`; its raw data stays in the file.
Status DeleteSectionHeader(PeFile& pe, uint32_t index);

// Removes header `index` and its raw data; later sections' data moves down.
Status DeleteSection(PeFile& pe, uint32_t index);

// Deletes the section that starts at the relocation directory and clears the
// directory. Fails for a DLL and for an image with no such section.
Status RemoveRelocSection(PeFile& pe);

} // namespace vorlith
