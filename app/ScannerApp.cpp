// The application object and its start.
#include "app/ScannerApp.h"

#include "app/ScannerDialog.h"
#include "res/VersionInfo.h"

CScannerApp theApp;

CScannerApp::CScannerApp() : CWinApp(kApplicationName) {}

bool CScannerApp::InitInstance() {
    Enable3dControlsStatic();
    CScannerDialog dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();  // its result is not examined
    return false;
}
