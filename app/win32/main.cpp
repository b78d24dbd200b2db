// The program's entry on Windows: the application object's start, which runs the main
// dialog modally. A Windows program (no console): built with the GUI subsystem.
#include "app/ScannerApp.h"
#include "platform/ui/UiThread.h"

int main() {
    theApp.InitInstance();
    // Whatever a worker still asks of the user-interface thread from here on is not run.
    EndUiThreadCalls();
    // A scan still running ends the process here; exit-time destructors are for an idle one.
    EndProcessIfScanRunning();
    return 0;
}
