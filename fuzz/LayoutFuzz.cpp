// Each layout operation applied to the input: the last byte but four picks
// the operation and the four after it its argument, the rest is the image. An
// operation completes or changes nothing; what it makes opens and walks.
#include "FuzzSupport.h"
#include "app/NodeTree.h"
#include "editors/SectionHeaderPage.h"
#include "imports/ImportDirPage.h"
#include "kit/Format.h"
#include "tools/RebuilderPage.h"

using namespace vorlith;

namespace {

bool RunOperation(PeFile& pe, uint8_t op, uint32_t arg) {
    SectionHeaderPage sections(pe);
    const int k = sections.model()->sectionCount() ? int(arg % uint32_t(sections.model()->sectionCount())) : 0;
    QString why;
    // Leave to drop a signature, so that signed inputs reach the operations.
    sections.layoutRun().allowSignatureDrop(true);
    switch (op % 14) {
    case 0:
        return sections.addSectionHeader(&why);
    case 1:
        return sections.addSection(Hex8(arg & 0xFFFFF), &why);
    case 2:
        sections.setCurrentCell(SectionGridModel::rowOfSection(k), 0);
        return sections.deleteSectionHeader(&why);
    case 3:
        sections.setCurrentCell(SectionGridModel::rowOfSection(k), 0);
        return sections.deleteSection(&why);
    case 4:
        return sections.rebuildImageSize(&why);
    case 5:
        return sections.rebuildPeHeader(&why);
    case 6:
    case 7:
    case 8: {
        // One rebuilder step at a time: each is a layout operation.
        RebuilderPage rebuilder(pe);
        rebuilder.removeReloc = op % 14 == 6;
        rebuilder.realign = op % 14 == 7;
        rebuilder.alignmentIndex = int(arg % uint32_t(RebuilderPage::alignmentItems().size()));
        rebuilder.rebuildHeader = op % 14 == 8;
        rebuilder.rebuild();
        return rebuilder.allSucceeded();
    }
    case 9:
        return ImportDirPage(pe).deleteDescriptor(int(arg & 0xFFFF), &why);
    case 10:
        return ImportDirPage(pe).moveUp(int(arg & 0xFFFF), &why);
    case 12:
        sections.setCurrentCell(SectionGridModel::rowOfSection(k), 0);
        return sections.resizeSection(Hex8((arg >> 8) & 0xFFFFF), arg & 1 ? Hex8(arg & 0xFFFF) : QString(), &why);
    case 13: {
        ImportDirPage imports(pe);
        imports.layoutRun().allowSignatureDrop(true);
        return imports.addImport(QStringLiteral("probe.dll"), {QStringLiteral("f"), QStringLiteral("#1")}, &why);
    }
    default:
        return ImportDirPage(pe).moveDown(int(arg & 0xFFFF), &why);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Steered in = fuzz::Split(data, size, 5);
    PeFile pe;
    if (!fuzz::AttachInput(pe, in.image, in.imageSize)) return 0;
    const std::vector<uint8_t> before(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
    const bool ok = RunOperation(pe, in.steer[0], fuzz::U32(in.steer, 1));
    fuzz::Check(pe.IsAttached());
    if (!ok) {
        // Nothing changed.
        fuzz::Check(pe.GetSize() == before.size() && std::equal(before.begin(), before.end(), pe.GetBuffer()));
        return 0;
    }
    PeFile again;
    fuzz::Check(fuzz::AttachInput(again, pe.GetBuffer(), pe.GetSize()));
    BuildNodeTree(again, QStringLiteral("fuzz.exe"));
    return 0;
}
