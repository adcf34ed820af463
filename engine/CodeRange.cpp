#include "engine/CodeRange.h"

#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/PeFormat.h"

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
        const Pos h = table + uint64_t(section) * kSectionHeaderSize;
        uint64_t vsize = 0, va = 0, raw = 0;
        if (!ReadValue(pe, h, SectionHeaderDesc, "VirtualSize", vsize) ||
            !ReadValue(pe, h, SectionHeaderDesc, "VirtualAddress", va) ||
            !ReadValue(pe, h, SectionHeaderDesc, "SizeOfRawData", raw))
            return 0;
        const uint64_t extent = raw ? raw : vsize;
        end = std::min<uint64_t>(end, pos + (va + extent - rva));
    } else {
        // Below the first section: the headers, up to where the first section begins.
        uint64_t p0 = 0, v0 = 0;
        if (ReadValue(pe, table, SectionHeaderDesc, "PointerToRawData", p0) &&
            ReadValue(pe, table, SectionHeaderDesc, "VirtualAddress", v0))
            end = std::min<uint64_t>(end, std::min(p0, v0));
    }
    return end > pos ? end - pos : 0;
}

} // namespace vorlith
