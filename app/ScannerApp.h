// CScannerApp: the application object. There is exactly one, `theApp`, built during static
// initialisation; main() makes the QApplication and calls its InitInstance, which runs the
// main dialog modally. The program ends when the dialog ends: main() returns, unless a scan
// run's worker is still at work (EndProcessIfScanRunning).
#pragma once

#include "platform/ui/Thread.h"

class CScannerApp : public CWinApp {
public:
    CScannerApp();
    bool InitInstance() override;
};

extern CScannerApp theApp;

// Called once the main dialog's run has ended (by OK, Cancel or the window's close). While a
// scan run's worker is still at work, the process ends here as Exit ends it: every C stream
// (the scan log among them) is flushed and the process exits with code 0 without running the
// exit-time destructors, which would tear down the controls and threads that worker still
// uses. Otherwise it returns, and the program ends normally.
void EndProcessIfScanRunning();
