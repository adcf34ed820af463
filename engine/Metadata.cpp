#include "engine/Metadata.h"

namespace vorlith {

// Placeholder widths until the metadata model reads the tables header.
uint32_t GetStringIndexSize(const PeFile&) { return 2; }
uint32_t GetGuidIndexSize(const PeFile&) { return 2; }
uint32_t GetBlobIndexSize(const PeFile&) { return 2; }
uint32_t GetSimpleIndexSize(const PeFile&, int) { return 2; }
uint32_t GetCodedIndexSize(const PeFile&, int) { return 2; }

} // namespace vorlith
