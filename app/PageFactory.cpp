#include "app/PageFactory.h"

#include "editors/HeaderPages.h"

namespace vorlith {

Page* CreatePage(const Node& node, PeFile& pe, const QString& filePath, QObject* parent) {
    switch (node.page) {
    case PageKind::FileInfo: return new FileInfoPage(filePath, FileKindText(pe), parent);
    case PageKind::DosHeader: return CreateDosHeaderPage(pe, parent);
    case PageKind::NtHeaders: return CreateNtHeadersPage(pe, parent);
    case PageKind::FileHeader: return CreateFileHeaderPage(pe, parent);
    case PageKind::OptionalHeader: return CreateOptionalHeaderPage(pe, parent);
    case PageKind::DataDirectories: return CreateDataDirsPage(pe, parent);
    default: return nullptr;
    }
}

} // namespace vorlith
