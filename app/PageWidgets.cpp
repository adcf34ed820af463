#include "app/PageWidgets.h"

#include "code/DisassemblyPageWidget.h"
#include "code/MethodBodyPageWidget.h"
#include "directories/DirectoryPageDlg.h"
#include "dotnet/DotNetDlgs.h"
#include "editors/ExportDirDlg.h"
#include "editors/FileInfoView.h"
#include "editors/SectionHeaderDlg.h"
#include "imports/ImportDirDlg.h"
#include "kit/FieldPageDlg.h"
#include "resources/ResourceDirDlg.h"
#include "resources/ResourceViewerDlg.h"
#include "signatures/HashesPageWidget.h"
#include "tools/AddrConvDlg.h"
#include "tools/HexEditorDlg.h"
#include "tools/RebuildPEDlg.h"
#include "triage/TriagePageWidgets.h"

namespace vorlith {

namespace {

// Tries one widget class for the page's class.
template <typename P, typename W> PageWidget* Make(Page* page, QWidget* parent) {
    P* p = qobject_cast<P*>(page);
    return p ? new W(p, parent) : nullptr;
}

} // namespace

PageWidget* CreatePageWidget(Page* page, QWidget* parent) {
    if (!page) return nullptr;
    using Maker = PageWidget* (*)(Page*, QWidget*);
    static const Maker makers[] = {
        &Make<FieldPage, CFieldPageDlg>,
        &Make<FileInfoPage, CFileInfoView>,
        &Make<MDStreamsPage, CMDStreamsDlg>,
        &Make<MDTablesPage, CMDTablesDlg>,
        &Make<ExportDirPage, CExportDirDlg>,
        &Make<ImportDirPage, CImportDirDlg>,
        &Make<ResourceDirPage, CResourceDirDlg>,
        &Make<ResourceViewerPage, CResourceViewerDlg>,
        &Make<SectionHeaderPage, CSectionHeaderDlg>,
        &Make<RebuilderPage, CRebuildPEDlg>,
        &Make<AddressConverterPage, CAddrConvDlg>,
        &Make<HexEditorPage, CHexEditorDlg>,
        &Make<DirectoryPage, CDirectoryPageDlg>,
        &Make<DisassemblyPage, DisassemblyPageWidget>,
        &Make<MethodBodyPage, MethodBodyPageWidget>,
        &Make<HashesPage, HashesPageWidget>,
        &Make<FileMapPage, FileMapPageWidget>,
        &Make<StringsPage, StringsPageWidget>,
        &Make<AnomaliesPage, AnomaliesPageWidget>,
    };
    for (Maker make : makers)
        if (PageWidget* widget = make(page, parent)) return widget;
    delete page;
    return nullptr;
}

} // namespace vorlith
