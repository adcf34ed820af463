// The .NET metadata model: CLI header, metadata root, streams, tables header,
// index widths, row counts, table positions and coded indexes. Nothing is
// cached: every width and position is recomputed from the current bytes.
#pragma once

#include "engine/Descriptors.h"
#include "engine/PeFile.h"

namespace vorlith {

// Heap index widths: 2 or 4, or 0 when the tables header cannot be read.
uint32_t GetStringIndexSize(const PeFile& pe);
uint32_t GetGuidIndexSize(const PeFile& pe);
uint32_t GetBlobIndexSize(const PeFile& pe);
// Width of a simple index into table t (0..41): 2 up to 0xFFFF rows, else 4.
uint32_t GetSimpleIndexSize(const PeFile& pe, int table);
// Width of a coded index of kind `code` (FT_RESOLUTIONSCOPE..FT_IMPLEMENTATION).
uint32_t GetCodedIndexSize(const PeFile& pe, int code);

} // namespace vorlith
