#include "engine/CodeRange.h"

#include "engine/Headers.h"

#include <algorithm>

namespace vorlith {

uint64_t ReadableBytesAt(const PeFile& pe, uint32_t rva, Pos& pos) {
    pos = RvaToPos(pe, rva);
    if (pos == kNowhere || pos >= pe.GetSize()) return 0;
    uint64_t end = pe.GetSize();
    const uint16_t section = GetSectionOfRva(pe, rva);
    const Pos table = GetSectionTable(pe);
    if (section != kNoSection) {
        // The section's extent as the translation takes it: its raw size, or
        // its virtual size when that is 0.
        const Pos h = table + uint64_t(section) * 40;
        uint32_t vsize = 0, va = 0, raw = 0;
        if (!pe.ReadU32(h + 8, vsize) || !pe.ReadU32(h + 12, va) || !pe.ReadU32(h + 16, raw)) return 0;
        const uint32_t extent = raw ? raw : vsize;
        end = std::min<uint64_t>(end, pos + (uint64_t(va) + extent - rva));
    } else {
        // Below the first section: the headers, up to where the first section begins.
        uint32_t p0 = 0, v0 = 0;
        if (pe.ReadU32(table + 20, p0) && pe.ReadU32(table + 12, v0))
            end = std::min<uint64_t>(end, std::min(p0, v0));
    }
    return end > pos ? end - pos : 0;
}

} // namespace vorlith
