#include "app/PageFactory.h"

#include "code/DisassemblyPage.h"
#include "code/MethodBodyPage.h"
#include "directories/DirectoryPages.h"
#include "dotnet/DotNetPages.h"
#include "dotnet/MetaTablesPage.h"
#include "editors/ExportDirPage.h"
#include "editors/HeaderPages.h"
#include "editors/SectionHeaderPage.h"
#include "engine/Metadata.h"
#include "imports/ImportDirPage.h"
#include "resources/ResourceDirPage.h"
#include "resources/ResourceViewerPage.h"
#include "signatures/HashesPage.h"
#include "tools/AddressConverterPage.h"
#include "tools/HexEditorPage.h"
#include "tools/RebuilderPage.h"
#include "triage/AnomaliesPage.h"
#include "triage/FileMapPage.h"
#include "triage/StringsPage.h"

namespace vorlith {

Page* CreatePage(const Node& node, PeFile& pe, const QString& filePath, QObject* parent) {
    switch (node.page) {
    case PageKind::FileInfo:
        return new FileInfoPage(pe, filePath, FileKindText(pe), parent);
    case PageKind::DosHeader:
        return CreateDosHeaderPage(pe, parent);
    case PageKind::NtHeaders:
        return CreateNtHeadersPage(pe, parent);
    case PageKind::FileHeader:
        return CreateFileHeaderPage(pe, parent);
    case PageKind::OptionalHeader:
        return CreateOptionalHeaderPage(pe, parent);
    case PageKind::DataDirectories:
        return CreateDataDirsPage(pe, parent);
    case PageKind::NetDirectory:
        return CreateNetDirectoryPage(pe, parent);
    case PageKind::MetaDataHeader:
        return new MDHeaderPage(pe, parent);
    case PageKind::MetaDataStreams:
        return new MDStreamsPage(pe, parent);
    case PageKind::MetaDataTablesHeader:
        return CreateMDTablesHeaderPage(pe, parent);
    case PageKind::MetaDataTables:
        return new MDTablesPage(pe, parent);
    case PageKind::MethodBodies:
        return new MethodBodyPage(pe, parent);
    case PageKind::Disassembly:
        return new DisassemblyPage(pe, parent);
    case PageKind::ExportDirectory:
        return new ExportDirPage(pe, parent);
    case PageKind::ImportDirectory:
        return new ImportDirPage(pe, parent);
    case PageKind::ResourceDirectory:
        return new ResourceDirPage(pe, parent);
    case PageKind::ResourceViewer:
        return new ResourceViewerPage(pe, parent);
    case PageKind::AddressConverter:
        return new AddressConverterPage(pe, parent);
    case PageKind::HexEditor:
        return new HexEditorPage(pe, 0, pe.GetSize(), parent);
    case PageKind::StreamHexEditor: {
        Pos start = 0;
        uint32_t size = 0;
        if (!GetStreamRange(pe, node.streamName.toStdString(), start, size)) return nullptr;
        return new HexEditorPage(pe, start, size, parent);
    }
    case PageKind::SectionHeaders:
        return new SectionHeaderPage(pe, parent);
    case PageKind::ExceptionDirectory:
        return new ExceptionPage(pe, parent);
    case PageKind::SecurityDirectory:
        return new CertificatePage(pe, parent);
    case PageKind::RelocationDirectory:
        return new RelocationPage(pe, parent);
    case PageKind::DebugDirectory:
        return new DebugPage(pe, parent);
    case PageKind::TlsDirectory:
        return new TlsPage(pe, parent);
    case PageKind::LoadConfigDirectory:
        return CreateLoadConfigPage(pe, parent);
    case PageKind::BoundImportDirectory:
        return new BoundImportPage(pe, parent);
    case PageKind::DelayImportDirectory:
        return new DelayImportPage(pe, parent);
    case PageKind::RichHeader:
        return new RichHeaderPage(pe, parent);
    case PageKind::Hashes:
        return new HashesPage(pe, parent);
    case PageKind::FileMap:
        return new FileMapPage(pe, parent);
    case PageKind::Strings:
        return new StringsPage(pe, parent);
    case PageKind::Anomalies:
        return new AnomaliesPage(pe, parent);
    case PageKind::Rebuilder:
        return new RebuilderPage(pe, parent);
    default:
        return nullptr;
    }
}

} // namespace vorlith
