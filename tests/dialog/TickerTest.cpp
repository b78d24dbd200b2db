// The caption ticker: the animation tick by tick (OnTimer driven directly), narrow and wide,
// the width test made once, a message replaced mid-animation, a fresh start after the end,
// the real timer, and a message raised on another thread.
#include <QApplication>
#include <QTest>
#include <QWindow>

#include <thread>
#include <vector>

#include "platform/qt/QtAccess.h"
#include "tests/dialog/DialogFixture.h"

namespace {

struct Run {
    std::vector<int> ticksPerPhase;  // phases 1..7
    int ticks = 0;
};

// Ticks until the ticker is at rest again, counting the ticks of each phase.
Run TickToRest(CScannerDialog& d, int limit = 1000) {
    Run run;
    run.ticksPerPhase.assign(8, 0);
    do {
        const int phase = GetTickerState().phase == 0 ? 1 : GetTickerState().phase;
        d.OnTimer(TICKER_TIMER_ID);
        ++run.ticksPerPhase[static_cast<std::size_t>(phase)];
        ++run.ticks;
    } while (GetTickerState().phase != 0 && run.ticks < limit);
    run.ticksPerPhase.erase(run.ticksPerPhase.begin());
    return run;
}

std::string Caption(CWnd& d) { return WidgetOf(d)->windowTitle().toStdString(); }

// The title as the window system gets it: the window's own title, for which Qt's platforms
// put the application's name when it is empty.
QString TitleShown(CWnd& d) {
    QWindow* window = WidgetOf(d)->windowHandle();
    if (window == nullptr) return QStringLiteral("(no window)");
    return window->title().isEmpty() ? QCoreApplication::applicationName() : window->title();
}

}  // namespace

class TickerTest : public QObject {
    Q_OBJECT
    DialogFixture fx;

private slots:
    void initTestCase() {
        fx.SetUpDrives();
        fx.EnterWorkFolder(true);
    }
    void cleanup() { fx.CloseDialog(); }

    void animationPhaseByPhase_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("leadIn");
        QTest::addColumn<int>("step");
        QTest::addColumn<std::vector<int>>("phases");
        QTest::addColumn<int>("total");
        QTest::newRow("narrow 346") << 346 << 57 << 1 << std::vector<int>{57, 11, 3, 11, 4, 5, 4} << 95;
        QTest::newRow("wide 556") << 556 << 142 << 2 << std::vector<int>{71, 11, 3, 11, 4, 5, 4} << 109;
        QTest::newRow("exactly 500 is wide")
            << 500 << 142 << 2 << std::vector<int>{71, 11, 3, 11, 4, 5, 4} << 109;
    }
    void animationPhaseByPhase() {
        QFETCH(int, width);
        QFETCH(int, leadIn);
        QFETCH(int, step);
        QFETCH(std::vector<int>, phases);
        QFETCH(int, total);
        CScannerDialog* d = fx.OpenQuietDialog();
        QVERIFY(d != nullptr);
        d->SetOuterSize(width, 400);
        const std::string message = "Log file name missing";
        ShowTickerMessage(message);
        QVERIFY(d->IsTimerRunning(TICKER_TIMER_ID));
        QCOMPARE(GetTickerState().phase, 0);  // nothing moves before the first tick
        // The first tick: the lead-in in front, less one step.
        d->OnTimer(TICKER_TIMER_ID);
        const TickerState first = GetTickerState();
        QCOMPARE(first.phase, 1);
        QCOMPARE(first.step, step);
        QCOMPARE(first.limit, step == 2 ? 140 : 56);
        QCOMPARE(first.message, std::string(static_cast<std::size_t>(leadIn - step), ' ') + message);
        QCOMPARE(Caption(*d), first.message);
        const Run rest = TickToRest(*d);
        std::vector<int> all = rest.ticksPerPhase;
        all[0] += 1;
        QCOMPARE(all, phases);
        QCOMPARE(rest.ticks + 1, total);
        const TickerState end = GetTickerState();
        QCOMPARE(end.phase, 0);
        QCOMPARE(end.counter, 0);
        QCOMPARE(end.message, message);
        QCOMPARE(Caption(*d), message);
        QCOMPARE(d->GetWindowText(), message);
        QVERIFY(!d->IsTimerRunning(TICKER_TIMER_ID));
    }

    void bouncesRightAndBack() {
        CScannerDialog* d = fx.OpenQuietDialog();
        QVERIFY(d != nullptr);
        ShowTickerMessage("Nothing selected");
        for (int i = 0; i < 57; ++i) d->OnTimer(TICKER_TIMER_ID);
        QCOMPARE(Caption(*d), std::string("Nothing selected"));  // phase 1 ends at the left edge
        for (int i = 0; i < 11; ++i) d->OnTimer(TICKER_TIMER_ID);
        QCOMPARE(Caption(*d), std::string(11, ' ') + "Nothing selected");
        for (int i = 0; i < 3; ++i) d->OnTimer(TICKER_TIMER_ID);  // pause: no change
        QCOMPARE(Caption(*d), std::string(11, ' ') + "Nothing selected");
        for (int i = 0; i < 11; ++i) d->OnTimer(TICKER_TIMER_ID);
        QCOMPARE(Caption(*d), std::string("Nothing selected"));
        for (int i = 0; i < 4; ++i) d->OnTimer(TICKER_TIMER_ID);
        QCOMPARE(Caption(*d), std::string(4, ' ') + "Nothing selected");
    }

    void widthIsTestedOnceAtTheFirstTick() {
        CScannerDialog* d = fx.OpenQuietDialog();
        QVERIFY(d != nullptr);
        ShowTickerMessage("Nothing selected");
        for (int i = 0; i < 10; ++i) d->OnTimer(TICKER_TIMER_ID);
        d->SetOuterSize(556, 400);  // Options pressed during the animation
        const Run rest = TickToRest(*d);
        QCOMPARE(rest.ticks + 10, 95);
        QCOMPARE(GetTickerState().step, 1);
        QCOMPARE(Caption(*d), std::string("Nothing selected"));
    }

    void messageReplacedMidAnimationActsOnTheNewText() {
        CScannerDialog* d = fx.OpenQuietDialog();
        QVERIFY(d != nullptr);
        d->SetOuterSize(556, 400);
        ShowTickerMessage("Nothing selected");
        for (int i = 0; i < 51; ++i) d->OnTimer(TICKER_TIMER_ID);  // 20 ticks of phase 1 to go
        QCOMPARE(GetTickerState().phase, 1);
        ShowTickerMessage("Nothing selected");  // replaced at once; phase and counter go on
        QCOMPARE(GetTickerState().message, std::string("Nothing selected"));
        QCOMPARE(GetTickerState().phase, 1);
        for (int i = 0; i < 8; ++i) d->OnTimer(TICKER_TIMER_ID);
        QCOMPARE(Caption(*d), std::string());  // its 16 characters gone in 8 ticks
        TickToRest(*d);
        QCOMPARE(GetTickerState().message, std::string());
        QCOMPARE(Caption(*d), std::string());
        QVERIFY(!d->IsTimerRunning(TICKER_TIMER_ID));
    }

    // A message that the animation eats up leaves the caption empty: the title bar shows
    // nothing then, not the application's name. A message shows as it is.
    void emptyCaptionShowsNothingInTheTitleBar() {
        QCoreApplication::setApplicationName(QStringLiteral("Vomarel"));
        CScannerDialog* d = fx.OpenQuietDialog();
        QVERIFY(d != nullptr);
        QCOMPARE(TitleShown(*d), QString("Vomarel"));  // the dialog's own caption
        ShowTickerMessage("Nothing selected");
        TickToRest(*d);
        QCOMPARE(TitleShown(*d), QString("Nothing selected"));
        d->SetOuterSize(556, 400);
        ShowTickerMessage("Nothing selected");
        for (int i = 0; i < 51; ++i) d->OnTimer(TICKER_TIMER_ID);
        ShowTickerMessage("Nothing selected");  // 20 ticks of phase 1 left eat its 16 characters
        TickToRest(*d);
        QCOMPARE(d->GetWindowText(), std::string());
        QCOMPARE(Caption(*d), std::string());
        const QString shown = TitleShown(*d);
        QVERIFY2(shown.trimmed().isEmpty(), qPrintable("the title bar shows \"" + shown + "\""));
        // The next message shows again.
        ShowTickerMessage("Can't open log file");
        TickToRest(*d);
        QCOMPARE(TitleShown(*d), QString("Can't open log file"));
    }

    void sameMessageAfterTheEndStartsAFreshAnimation() {
        CScannerDialog* d = fx.OpenQuietDialog();
        QVERIFY(d != nullptr);
        ShowTickerMessage("Nothing selected");
        TickToRest(*d);
        ShowTickerMessage("Nothing selected");
        QVERIFY(d->IsTimerRunning(TICKER_TIMER_ID));
        d->OnTimer(TICKER_TIMER_ID);
        QCOMPARE(GetTickerState().message, std::string(56, ' ') + "Nothing selected");
        QCOMPARE(TickToRest(*d).ticks + 1, 95);
    }

    void runsOnTheRealTimer() {
        CScannerDialog* d = fx.OpenQuietDialog();
        QVERIFY(d != nullptr);
        ShowTickerMessage("Can't open log file");
        QTRY_VERIFY_WITH_TIMEOUT(GetTickerState().phase != 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(GetTickerState().phase == 0, 20000);
        QCOMPARE(Caption(*d), std::string("Can't open log file"));
        QVERIFY(!d->IsTimerRunning(TICKER_TIMER_ID));
    }

    void messageFromAnotherThreadIsHandedToTheUserInterfaceThread() {
        CScannerDialog* d = fx.OpenQuietDialog();
        QVERIFY(d != nullptr);
        std::thread worker([] { ShowTickerMessage("Error while reading from file"); });
        worker.join();
        // Nothing of the ticker changed on the worker; the message arrives with the event loop.
        QCOMPARE(GetTickerState().message, std::string());
        QVERIFY(!d->IsTimerRunning(TICKER_TIMER_ID));
        QTRY_COMPARE(GetTickerState().message.empty(), false);
        QVERIFY(GetTickerState().message.find("Error while reading from file") != std::string::npos);
        QTRY_VERIFY_WITH_TIMEOUT(
            GetTickerState().phase == 0 && Caption(*d) == "Error while reading from file", 20000);
        QVERIFY(!d->IsTimerRunning(TICKER_TIMER_ID));
    }
};

QTEST_MAIN(TickerTest)
#include "TickerTest.moc"
