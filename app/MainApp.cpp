/*
 * Names the program and its settings store, sets the version and window icon, and installs the
 * long-work dialog before any window exists.
 */
#include "app/MainApp.h"

#include "app/Icons.h"
#include "app/MainDlg.h"
#include "kit/AppInfo.h"
#include "kit/LongWorkDialog.h"

namespace vorlith {

CMainApp::CMainApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(SettingsOrganization());
    setApplicationName(SettingsApplication());
    setApplicationVersion(AppVersion());
    setWindowIcon(AppIcon());
    InstallLongWorkDialog();
}

int CMainApp::run() {
    CMainDlg dlg;
    dlg.show();
    dlg.processCommandLine(arguments());
    return exec();
}

} // namespace vorlith
