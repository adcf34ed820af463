// Address translation with addresses the fuzzer picks: the last 16 bytes
// are an RVA, a file offset and a VA, the rest is the image. Each goes
// through the engine's translations and the address converter's rows.
#include "FuzzSupport.h"
#include "engine/Headers.h"
#include "kit/Format.h"
#include "tools/AddressConverterPage.h"

using namespace vorlith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Steered in = fuzz::Split(data, size, 16);
    PeFile pe;
    if (!fuzz::AttachInput(pe, in.image, in.imageSize)) return 0;
    const uint32_t rva = fuzz::U32(in.steer, 0), offset = fuzz::U32(in.steer, 4);
    const uint64_t va = uint64_t(fuzz::U32(in.steer, 12)) << 32 | fuzz::U32(in.steer, 8);

    const Pos p = RvaToPos(pe, rva);
    uint8_t byte;
    if (p != kNowhere) pe.ReadU8(p, byte);
    RvaToOffset(pe, rva);
    OffsetToRva(pe, offset);
    GetSectionOfRva(pe, rva);
    IsRvaInImage(pe, rva);
    VaToRva(pe, uint32_t(va));
    VaToRva64(pe, va);

    AddressConverterPage page(pe);
    page.commit(0, FormatValue(va, 8));
    page.commit(1, Hex8(rva));
    page.commit(2, Hex8(offset));
    fuzz::CountingSink sink;
    page.dumpTo(sink);
    return 0;
}
