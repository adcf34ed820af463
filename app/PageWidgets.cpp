#include "app/PageWidgets.h"

#include "dotnet/DotNetDlgs.h"
#include "editors/ExportDirDlg.h"
#include "editors/HeaderDlgs.h"
#include "editors/SectionHeaderDlg.h"
#include "engine/Metadata.h"
#include "imports/ImportDirDlg.h"
#include "tools/AddrConvDlg.h"
#include "tools/HexEditorDlg.h"
#include "tools/RebuildPEDlg.h"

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
    case PageKind::SectionHeaders:
        return new CSectionHeaderDlg(pe, parent);
    case PageKind::Rebuilder:
        return new CRebuildPEDlg(pe, parent);
    case PageKind::NetDirectory:
        return new CNETDirectoryDlg(pe, parent);
    case PageKind::MetaDataHeader:
        return new CMDHeaderDlg(pe, parent);
    case PageKind::MetaDataStreams:
        return new CMDStreamsDlg(pe, parent);
    case PageKind::MetaDataTablesHeader:
        return new CMDTablesHeaderDlg(pe, parent);
    case PageKind::MetaDataTables:
        return new CMDTablesDlg(pe, parent);
    case PageKind::ExportDirectory:
        return new CExportDirDlg(pe, parent);
    case PageKind::ImportDirectory:
        return new CImportDirDlg(pe, parent);
    case PageKind::AddressConverter:
        return new CAddrConvDlg(pe, parent);
    case PageKind::HexEditor:
        return new CHexEditorDlg(pe, 0, pe.GetSize(), parent);
    case PageKind::StreamHexEditor: {
        Pos start = 0;
        uint32_t size = 0;
        if (!GetStreamRange(pe, node.streamName.toStdString(), start, size)) return nullptr;
        return new CHexEditorDlg(pe, start, size, parent);
    }
    default:
        return nullptr;
    }
}

} // namespace vorlith
