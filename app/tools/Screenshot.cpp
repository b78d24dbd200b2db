// vomarel-screenshot NARROW.png [WIDE.png]: runs the main dialog as the program does, waits
// until the window manager has framed it, and saves the window, frame included, as it is
// at start (narrow) and, when a second file is named, after Options has widened it.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <cstdio>

#include "app/CaptionTicker.h"
#include "app/ScannerApp.h"
#include "app/ScannerDialog.h"
#include "platform/ui/UiThread.h"
#include "res/VersionInfo.h"

namespace {

void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool Grab(CWnd& dialog, const char* path) {
    FlushWidgetRefresh();
    Settle(300);
    const CRect r = dialog.GetWindowRect();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return false;
    const QPixmap shot = screen->grabWindow(0, r.left, r.top, r.Width(), r.Height());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "vomarel-screenshot: cannot write %s\n", path);
        return false;
    }
    std::printf("%s: %d x %d\n", path, shot.width(), shot.height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s NARROW.png [WIDE.png]\n", argv[0]);
        return 2;
    }
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    CScannerDialog dialog;
    theApp.m_pMainWnd = &dialog;
    if (!dialog.Create()) {
        std::fprintf(stderr, "vomarel-screenshot: the dialog could not be created\n");
        return 1;
    }
    // Long enough for the frame to arrive and a ticker message to come to rest.
    Settle(4500);
    bool ok = Grab(dialog, argv[1]);
    if (argc == 3) {
        dialog.m_options.Click();
        Settle(1000);
        ok = Grab(dialog, argv[2]) && ok;
    }
    dialog.DestroyWindow();
    EndUiThreadCalls();
    return ok ? 0 : 1;
}
