// Attaching an image and walking every header: every field of the DOS, file
// and optional headers, the data directories, every section header the file
// holds, the structure each directory points to, and the node tree.
#include "FuzzSupport.h"
#include "app/NodeTree.h"
#include "engine/Descriptors.h"
#include "engine/Fields.h"
#include "engine/Headers.h"

using namespace vorlith;

namespace {

void ReadEveryField(const PeFile& pe, Pos p, StructDesc d) {
    uint64_t v = 0;
    for (int i = 0; i < GetFieldCount(d); ++i)
        ReadValueAt(pe, p, d, i, v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PeFile pe;
    if (!fuzz::AttachInput(pe, data, size)) return 0;
    ReadEveryField(pe, 0, DosHeaderDesc);
    ReadEveryField(pe, GetNtHeaders(pe), NtSignatureDesc);
    ReadEveryField(pe, GetFileHeader(pe), FileHeaderDesc);
    ReadEveryField(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe));
    ReadEveryField(pe, GetDataDirectories(pe), DataDirectoriesDesc);
    const Pos table = GetSectionTable(pe);
    const uint32_t n = GetNumberOfSections(pe).value_or(0);
    for (uint32_t k = 0; k < n && table + uint64_t(k) * kSectionHeaderSize < pe.GetSize(); ++k)
        ReadEveryField(pe, table + uint64_t(k) * kSectionHeaderSize, SectionHeaderDesc);
    for (int i = 0; i < kDataDirectoryCount; ++i)
        GetDataDirectory(pe, i);
    const NodeTree tree = BuildNodeTree(pe, QStringLiteral("fuzz.exe"));
    fuzz::Check(!tree.isEmpty());
    return 0;
}
