#include "app/PageWidgets.h"

#include "editors/HeaderDlgs.h"

namespace vorlith {

QWidget* CreatePageWidget(const Node& node, PeFile& pe, const QString& filePath, QWidget* parent) {
    switch (node.page) {
    case PageKind::FileInfo:
        return new CFileInfoView(pe, filePath, parent);
    case PageKind::DosHeader:
        return new CDosHeaderDlg(pe, parent);
    case PageKind::NtHeaders:
        return new CNtHeadersDlg(pe, parent);
    case PageKind::FileHeader:
        return new CFileHeaderDlg(pe, parent);
    case PageKind::OptionalHeader:
        return new COptionalHeaderDlg(pe, parent);
    case PageKind::DataDirectories:
        return new CDataDirsDlg(pe, parent);
    default:
        return nullptr;
    }
}

} // namespace vorlith
