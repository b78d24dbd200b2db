// The application object and its start.
#include "app/ScannerApp.h"

#include <unistd.h>

#include <cstdio>

#include "app/ScannerDialog.h"
#include "res/VersionInfo.h"
#include "scan/dialog/ScanRun.h"

CScannerApp theApp;

CScannerApp::CScannerApp() : CWinApp(kApplicationName) {}

bool CScannerApp::InitInstance() {
    Enable3dControlsStatic();
    // The dialog object outlives its modal run: a scan run's worker may still be using the
    // dialog's controls when OK or Cancel ends the run, and nothing waits for it. The window
    // itself is gone with the run; the object goes with the process, which ends right after.
    auto* dialog = new CScannerDialog();
    m_pMainWnd = dialog;
    dialog->DoModal();  // its result is not examined
    return false;
}

void EndProcessIfScanRunning() {
    if (!ScanRunActive()) return;
    std::fflush(nullptr);
    _exit(0);
}
