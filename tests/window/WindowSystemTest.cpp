// The main dialog on a real X server with the openbox window manager: the title the window
// manager shows (an empty caption shows nothing, not the application's name), the hints the
// window gives (minimize, no maximize), and a maximise that the window manager offers all
// the same (a double-click on the title bar) leaving the window where it was.
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include "platform/qt/QtAccess.h"
#include "tests/dialog/DialogFixture.h"

namespace {

// Runs an X client program; its standard output, trimmed, goes to `out`. False when it fails.
bool Run(const QString& program, const QStringList& arguments, QString* out = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    if (out != nullptr) *out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return true;
}

// A property of the window as xprop prints it after the "=", empty when it is not set.
QString Property(QWidget* w, const char* name) {
    QString line;
    if (!Run("xprop", {"-id", QString::number(w->winId()), name}, &line)) return {};
    const qsizetype at = line.indexOf(" = ");
    return at < 0 ? QString() : line.mid(at + 3);
}

// The numbers of a property of cardinals, such as "0x3, 0x2e, 0x3e, 0x0, 0x0".
std::vector<unsigned> Numbers(const QString& text) {
    std::vector<unsigned> out;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts))
        out.push_back(part.trimmed().toUInt(nullptr, 0));
    return out;
}

// Counts the window's changes into the maximised state, as the window system reports them.
class MaximiseWatch : public QObject {
public:
    int maximised = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w != nullptr && (w->windowState() & Qt::WindowMaximized) != 0) ++maximised;
        }
        return false;
    }
};

}  // namespace

class WindowSystemTest : public QObject {
    Q_OBJECT
    DialogFixture fx;

    // The dialog shown, framed by the window manager and at its narrow size.
    CScannerDialog* OpenFramed() {
        CScannerDialog* d = fx.OpenQuietDialog();
        if (d == nullptr) return nullptr;
        QWidget* w = WidgetOf(d);
        const bool framed = QTest::qWaitFor(
            [&] {
                return !Property(w, "_NET_FRAME_EXTENTS").isEmpty() &&
                       w->windowHandle()->frameMargins().top() > 0 &&
                       w->frameGeometry().size() == QSize(346, 400);
            },
            10000);
        return framed ? d : nullptr;
    }

private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("Vomarel"));
        fx.SetUpDrives();
        fx.EnterWorkFolder(true);
    }
    void cleanup() { fx.CloseDialog(); }

    void titleBarShowsTheCaptionAndNothingForAnEmptyOne() {
        CScannerDialog* d = OpenFramed();
        QVERIFY(d != nullptr);
        QWidget* w = WidgetOf(d);
        QTRY_COMPARE_WITH_TIMEOUT(Property(w, "_NET_WM_VISIBLE_NAME"), QString("\"Vomarel\""), 10000);
        d->SetWindowText("Nothing selected");
        QTRY_COMPARE_WITH_TIMEOUT(Property(w, "_NET_WM_VISIBLE_NAME"), QString("\"Nothing selected\""),
                                  10000);
        d->SetWindowText("");  // as the ticker leaves it when a message is eaten up
        QTRY_VERIFY_WITH_TIMEOUT(Property(w, "_NET_WM_VISIBLE_NAME") != "\"Nothing selected\"", 10000);
        const QString shown = Property(w, "_NET_WM_VISIBLE_NAME");
        QVERIFY2(QRegularExpression("^\" *\"$").match(shown).hasMatch(),
                 qPrintable("the title bar shows " + shown));
    }

    void hintsAskForMinimizeAndNoMaximize() {
        CScannerDialog* d = OpenFramed();
        QVERIFY(d != nullptr);
        // Motif hints: flags, functions, decorations.
        const std::vector<unsigned> hints = Numbers(Property(WidgetOf(d), "_MOTIF_WM_HINTS"));
        QVERIFY(hints.size() >= 3);
        constexpr unsigned kFunctions = 1, kDecorations = 2;
        constexpr unsigned kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
        constexpr unsigned kDecorMenu = 16, kDecorMinimize = 32, kDecorMaximize = 64;
        QCOMPARE(hints[0] & (kFunctions | kDecorations), kFunctions | kDecorations);
        QCOMPARE(hints[1] & (kFuncMinimize | kFuncMaximize | kFuncClose), kFuncMinimize | kFuncClose);
        QCOMPARE(hints[2] & (kDecorMenu | kDecorMinimize | kDecorMaximize), kDecorMenu | kDecorMinimize);
    }

    // openbox offers Maximize for every window that can be resized, and maximises on a
    // double-click on the title bar: the window turns it down and stays as it was.
    void maximiseFromTheWindowManagerLeavesTheWindowAsItWas() {
        CScannerDialog* d = OpenFramed();
        QVERIFY(d != nullptr);
        QWidget* w = WidgetOf(d);
        // Put where the user drags it, away from where the dialog first stood (centred).
        const QRect centred = w->frameGeometry();
        QVERIFY(Run("xdotool", {"windowmove", QString::number(w->winId()), "100", "120"}));
        QTRY_VERIFY_WITH_TIMEOUT(w->frameGeometry().topLeft() != centred.topLeft(), 10000);
        const QRect before = w->frameGeometry();
        QCOMPARE(before.size(), QSize(346, 400));
        const QMargins margins = w->windowHandle()->frameMargins();
        MaximiseWatch watch;
        w->installEventFilter(&watch);
        const QPoint onTitle(before.center().x(), before.top() + margins.top() / 2);
        QVERIFY(Run("xdotool", {"mousemove", QString::number(onTitle.x()), QString::number(onTitle.y()),
                                "click", "--repeat", "2", "--delay", "100", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(watch.maximised > 0, 10000);  // the window manager did maximise
        QTRY_VERIFY_WITH_TIMEOUT(!Property(w, "_NET_WM_STATE").contains("MAXIMIZED"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w->windowHandle()->frameMargins(), margins, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry(), before, 10000);
        QCOMPARE(int(w->windowState() & Qt::WindowMaximized), 0);
        QCOMPARE(d->GetWindowRect().Width(), 346);
        w->removeEventFilter(&watch);
    }
};

QTEST_MAIN(WindowSystemTest)
#include "WindowSystemTest.moc"
