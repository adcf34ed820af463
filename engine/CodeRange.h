// Where code can be read: the run of bytes from an RVA to the end of the
// section that holds it. Decoders read within that run only, so that an
// instruction or a method body never runs on into another section's bytes.
#pragma once

#include "engine/PeFile.h"

#include <cstdint>

namespace vorlith {

// The bytes from `rva` to the end of the section holding it (or of the
// headers, for an RVA below the first section), cut at the end of the file;
// 0 when `rva` lies in no section or its bytes are not in the file.
// `pos` receives the file offset of `rva`.
uint64_t ReadableBytesAt(const PeFile& pe, uint32_t rva, Pos& pos);

} // namespace vorlith
