// The ".resources" reader over any stream: the input is the set (its length
// dword is added), placed behind a small image's headers. Every resource's
// name, type, data position and serialized image is read, and the
// serialization walk runs over the whole stream for both image kinds.
#include "FuzzSupport.h"
#include "engine/Resources.h"

#include <string>

using namespace vorlith;

namespace {

// DOS header, "PE\0\0" and a zero file header: enough for Attach.
std::vector<uint8_t> Headers() {
    std::vector<uint8_t> b(0x100, 0);
    b[0] = 'M';
    b[1] = 'Z';
    b[0x3C] = 0x40;
    b[0x40] = 'P';
    b[0x41] = 'E';
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image = Headers();
    const Pos at = image.size();
    for (int i = 0; i < 4; ++i)
        image.push_back(uint8_t(size >> (8 * i)));
    image.insert(image.end(), data, data + size);
    PeFile pe;
    fuzz::Check(pe.Attach(ImageBuffer::Copy(image.data(), image.size())));

    FindSerializedImage(pe, at + 4, pe.GetSize(), SerializedImageKind::Icon);
    FindSerializedImage(pe, at + 4, pe.GetSize(), SerializedImageKind::Bitmap);
    ResourceSet set;
    if (!set.OpenResourceSet(pe, at)) return 0;
    for (uint32_t t = 0; t < set.GetTypeCount() + 2; ++t)
        set.GetImageTypeKind(t);
    // Counts come from the stream, which the reader has checked against its
    // length; a few thousand are plenty to cover every path.
    const uint32_t n = std::min<uint32_t>(set.GetResourceCount(), 4096);
    for (uint32_t i = 0; i < n; ++i) {
        std::u16string name;
        set.GetResourceName(i, name);
        if (auto type = set.GetResourceTypeIndex(i)) set.GetImageTypeKind(*type);
        uint32_t imageSize = 0;
        SerializedImageKind kind;
        const Pos p = set.GetResourceImage(i, &imageSize, &kind);
        if (p != kNowhere) fuzz::Check(pe.IsInBuffer(p, imageSize));
        const Pos d = set.GetResourceDataPosition(i);
        if (d != kNowhere) fuzz::Check(d < pe.GetSize());
    }
    return 0;
}
