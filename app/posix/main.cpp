// The program's entry on Linux: the Qt application, then the application object's start.
#include <QApplication>

#include "app/ScannerApp.h"
#include "platform/ui/UiThread.h"
#include "res/VersionInfo.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    QApplication::setDesktopFileName(QStringLiteral("vomarel"));
    theApp.InitInstance();
    // Whatever a worker still asks of the user-interface thread from here on is not run.
    EndUiThreadCalls();
    // A scan still running ends the process here; exit-time destructors are for an idle one.
    EndProcessIfScanRunning();
    return 0;
}
