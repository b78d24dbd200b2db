// The commands of the dialog's buttons on the real dialog: Options widening and narrowing by
// the current width, Make log file enabling its controls, Go with nothing selected, Reset
// keeping the marks, and Exit ending the process at once (in a child process, idle and with a
// scan's worker in the middle of a file); the same end when OK, Cancel or the window's close
// ends the application's dialog while a worker runs, a normal return when none does.
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <mutex>

#include "app/CaptionTicker.h"
#include "app/ScannerApp.h"
#include "platform/FaultInjection.h"
#include "platform/qt/QtAccess.h"
#include "platform/ui/UiThread.h"
#include "scan/dialog/ResultCount.h"
#include "scan/dialog/ScanRun.h"
#include "tests/selection/DialogHarness.h"
#include "tests/support/Bytes.h"

using namespace harness;
using Entries = std::vector<std::string>;

namespace {

const char* const kSignatures = "2\nCOM 4 56 49 52 55 /n\nParasitic 4 50 41 52 41 /n\n";

std::string Filled(std::size_t size, const std::string& planted = {}) {
    return support::Centred(size, planted);
}

// c: holds V with two infected files and a clean one; the work folder holds sign.dat.
void MakeTree(const fs::path& base) {
    WriteBytes(base / "c" / "V" / "clean.exe", Filled(100));
    WriteBytes(base / "c" / "V" / "m" / "q.com", Filled(400, "PARA"));
    WriteBytes(base / "c" / "V" / "z.exe", Filled(500, "VIRU"));
    WriteBytes(base / "work" / "sign.dat", kSignatures);
}

std::vector<Drive> DrivesOf(const fs::path& base) { return {{'c', (base / "c").string()}}; }

// This test program run again in base/work with `args`, offscreen as this process is (also
// when it was started with "-platform offscreen"): its exit code, or -1 when it did not end
// normally within two minutes.
int RunChild(const fs::path& base, const QStringList& args) {
    QProcess child;
    child.setWorkingDirectory(QString::fromStdString((base / "work").string()));
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// The scan log of a run ended while its worker was inside the tree's files: the opening
// lines and the find so far, no closing line.
bool EndedInsideTheScan(const std::string& log) {
    static const QRegularExpression expected(
        "\\ASkan started on (?:[01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\\r\\n"
        "Summary size 1000\\r\\n"
        "c:\\\\V\\\\m\\\\q\\.com --- Infected by Parasitic\\r\\n\\z");
    return expected.match(QString::fromStdString(log)).hasMatch();
}

void WaitForRunEnd() {
    QElapsedTimer t;
    t.start();
    while (ScanRunActive() && t.elapsed() < 60000) QTest::qWait(5);
    FlushWidgetRefresh();
}

void SetLogName(Dialog& d, const std::string& name) {
    auto* edit = qobject_cast<QLineEdit*>(WidgetOf(d.dlg.GetDlgItem(IDC_LOG_NAME)));
    edit->setFocus();
    QTest::keyClicks(edit, QString::fromStdString(name));
}

// Holds the worker at the first read of one file, for as long as the process lives; with
// `callUi`, the worker first waits in a call to the user-interface thread.
class HoldForever : public FileFaultHook {
public:
    HoldForever(std::string path, bool callUi) : path_(std::move(path)), callUi_(callUi) {
        SetFileFaultHook(this);
    }
    int OnRead(std::string_view path, std::uint64_t, std::uint32_t, std::uint32_t&) override {
        if (path != path_) return 0;
        {
            std::lock_guard lock(m_);
            reached_ = true;
        }
        if (callUi_) RunOnUiThread([] {});
        std::unique_lock lock(m_);
        cv_.wait(lock, [] { return false; });
        return 0;
    }
    bool Reached() {
        std::lock_guard lock(m_);
        return reached_;
    }

private:
    std::string path_;
    bool callUi_;
    std::mutex m_;
    std::condition_variable cv_;
    bool reached_ = false;
};

// The child process: the dialog over <base>/c, V marked, the log on; with `running`, a run
// is started and held inside a file (with `callUi`, waiting in a call to this thread). Then
// Exit is clicked, which must end the process.
int RunExitChild(const fs::path& base, bool running, bool callUi) {
    Dialog d(DrivesOf(base));
    d.ChooseDrive(0);
    d.SpaceOn({"V"});
    d.ClickButton(IDC_MAKE_LOG);
    SetLogName(d, (base / "scan.txt").string());
    HoldForever hold("c:\\V\\z.exe", callUi);
    if (running) {
        d.ClickButton(IDC_GO);
        QElapsedTimer t;
        t.start();
        while (!hold.Reached() && t.elapsed() < 60000) QTest::qWait(5);
        if (!hold.Reached()) return 4;
        // Without handling events, so that the worker's call waits for this thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    d.ClickButton(IDC_EXIT);
    return 3;  // Exit returned: the process did not end
}

// The child process: the application's own run of the main dialog over <base>/c, with V
// marked and the log on; with `running`, a run is started and held inside a file (with
// `callUi`, waiting in a call to this thread). Then the run of the dialog is ended `how`
// (Enter, Escape or the window's close) and the program goes on as main() does. 5 when that
// returned, so that the program would have ended normally.
int RunEndChild(const fs::path& base, const std::string& how, bool running, bool callUi) {
    DriveTable::Get().Replace(DrivesOf(base));
    HoldForever hold("c:\\V\\z.exe", callUi);
    int step = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = static_cast<CScannerDialog*>(AfxGetMainWnd());
        if (d == nullptr || WidgetOf(d) == nullptr || !WidgetOf(d)->isVisible()) return;
        auto* tree = qobject_cast<QTreeWidget*>(WidgetOf(d->m_tree));
        if (step == 0) {
            ++step;
            QTreeWidgetItem* v = tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
            if (v == nullptr || v->text(0) != "V") std::_Exit(6);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(v).center());
            QTest::keyClick(tree, Qt::Key_Space);
            QTest::mouseClick(WidgetOf(d->GetDlgItem(IDC_MAKE_LOG)), Qt::LeftButton);
            auto* edit = qobject_cast<QLineEdit*>(WidgetOf(d->GetDlgItem(IDC_LOG_NAME)));
            edit->setFocus();
            QTest::keyClicks(edit, QString::fromStdString((base / "scan.txt").string()));
            if (running) QTest::mouseClick(WidgetOf(d->m_go), Qt::LeftButton);
            return;
        }
        if (step != 1 || (running && !hold.Reached())) return;
        ++step;
        poll.stop();
        if (running)  // without handling events, so that a worker's call waits for this thread
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tree->setFocus();
        if (how == "enter")
            QTest::keyClick(tree, Qt::Key_Return);
        else if (how == "escape")
            QTest::keyClick(tree, Qt::Key_Escape);
        else
            WidgetOf(d)->close();
    });
    poll.start(5);
    theApp.InitInstance();
    EndUiThreadCalls();
    EndProcessIfScanRunning();
    return 5;
}

}  // namespace

class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    void optionsDecidesByTheCurrentWidth();
    void makeLogFileEnablesItsControls();
    void goWithNothingSelected();
    void resetKeepsTheMarks();
    void otherGoCaptionsDoNothing();
    void exitEndsTheProcess_data();
    void exitEndsTheProcess();
    void endingTheDialogWhileAWorkerRunsEndsTheProcess_data();
    void endingTheDialogWhileAWorkerRunsEndsTheProcess();
};

void CommandsTest::optionsDecidesByTheCurrentWidth() {
    TempDir base;
    MakeTree(base.path());
    CurrentDir cwd(base.path() / "work");
    Dialog d(DrivesOf(base.path()));
    const CRect start = d.dlg.GetWindowRect();
    QCOMPARE(start.Width(), 346);
    QCOMPARE(start.Height(), 400);

    struct Step {
        int handWidth;  // the width set by hand first, 0 for none
        int width;      // after the click
        const char* caption;
    };
    const std::vector<Step> steps{
        {0, 556, "<--  Done"},
        {0, 346, "Options  -->"},
        {500, 346, "Options  -->"},  // exactly 500 narrows
        {499, 556, "<--  Done"},     // below 500 widens
        {0, 346, "Options  -->"},
        {640, 346, "Options  -->"},  // widened by hand with the caption still "Options  -->"
    };
    int number = 0;
    for (const Step& s : steps) {
        ++number;
        if (s.handWidth != 0) {
            d.dlg.SetOuterSize(s.handWidth, 400);
            QApplication::processEvents();
            QCOMPARE(d.dlg.GetWindowRect().Width(), s.handWidth);
        }
        d.ClickButton(IDC_OPTIONS);
        const CRect r = d.dlg.GetWindowRect();
        QVERIFY2(r.Width() == s.width, qPrintable(QString("step %1 width %2").arg(number).arg(r.Width())));
        QCOMPARE(r.Height(), 400);
        QCOMPARE(r.left, start.left);
        QCOMPARE(r.top, start.top);
        QCOMPARE(d.Caption(IDC_OPTIONS), std::string(s.caption));
    }
}

void CommandsTest::makeLogFileEnablesItsControls() {
    TempDir base;
    MakeTree(base.path());
    CurrentDir cwd(base.path() / "work");
    Dialog d(DrivesOf(base.path()));
    const std::vector<int> controls{IDC_LOG_NAME, IDC_APPEND, IDC_OVERWRITE};
    auto enabled = [&](int id) { return WidgetOf(d.dlg.GetDlgItem(id))->isEnabled(); };
    for (int id : controls) QVERIFY(!enabled(id));

    d.ClickButton(IDC_MAKE_LOG);
    QVERIFY(d.dlg.IsDlgButtonChecked(IDC_MAKE_LOG));
    for (int id : controls) QVERIFY(enabled(id));
    SetLogName(d, "scan.txt");
    d.ClickButton(IDC_APPEND);

    d.ClickButton(IDC_MAKE_LOG);
    QVERIFY(!d.dlg.IsDlgButtonChecked(IDC_MAKE_LOG));
    for (int id : controls) QVERIFY(!enabled(id));
    // Contents and checks stay as they were.
    QCOMPARE(d.dlg.GetDlgItemText(IDC_LOG_NAME), std::string("scan.txt"));
    QVERIFY(d.dlg.IsDlgButtonChecked(IDC_APPEND));
    QVERIFY(!d.dlg.IsDlgButtonChecked(IDC_OVERWRITE));

    d.ClickButton(IDC_MAKE_LOG);
    for (int id : controls) QVERIFY(enabled(id));
    QCOMPARE(d.dlg.GetDlgItemText(IDC_LOG_NAME), std::string("scan.txt"));
}

void CommandsTest::goWithNothingSelected() {
    TempDir base;
    MakeTree(base.path());
    CurrentDir cwd(base.path() / "work");
    Dialog d(DrivesOf(base.path()));
    d.ChooseDrive(0);
    ResetTickerState();
    d.ClickButton(IDC_GO);
    QVERIFY(!ScanRunActive());
    QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
    QCOMPARE(d.Caption(IDC_EXIT), std::string("Exit"));
    QVERIFY(d.dlg.IsTimerRunning(TICKER_TIMER_ID));
    QTRY_COMPARE_WITH_TIMEOUT(d.dlg.GetWindowText(), std::string("Nothing selected"), 60000);
}

void CommandsTest::resetKeepsTheMarks() {
    TempDir base;
    MakeTree(base.path());
    CurrentDir cwd(base.path() / "work");
    Dialog d(DrivesOf(base.path()));
    d.ChooseDrive(0);
    d.DoubleClick({"V"});
    d.SpaceOn({"V", "z.exe"});
    d.SpaceOn({"V", "m"});
    const Entries entries{"c:\\V\\z.exe", "c:\\V\\m\\"};
    QCOMPARE(d.SelectionEntries(), entries);

    d.ClickButton(IDC_GO);
    WaitForRunEnd();
    QCOMPARE(d.dlg.m_results.GetItemCount(), 2);
    QCOMPARE(d.Caption(IDC_GO), std::string("Heal"));
    QCOMPARE(d.Caption(IDC_EXIT), std::string("Reset"));
    const std::int64_t position = d.dlg.m_progress.GetPos();
    const std::string caption = d.dlg.GetWindowText();

    d.ClickButton(IDC_EXIT);
    QCOMPARE(d.dlg.m_results.GetItemCount(), 0);
    QCOMPARE(TheResultCount().load(), 0);
    QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
    QCOMPARE(d.Caption(IDC_EXIT), std::string("Exit"));
    QCOMPARE(d.SelectionEntries(), entries);
    QCOMPARE(d.State({"V", "z.exe"}), int{FileSelected});
    QCOMPARE(d.State({"V", "m"}), int{FolderClosedSelected});
    QCOMPARE(d.State({"V"}), int{FolderPartial});
    QCOMPARE(d.dlg.m_progress.GetPos(), position);
    QCOMPARE(d.dlg.GetWindowText(), caption);

    // Go scans the same targets again.
    d.ClickButton(IDC_GO);
    WaitForRunEnd();
    QCOMPARE(d.dlg.m_results.GetItemText(0, 0), std::string("c:\\V\\z.exe"));
    QCOMPARE(d.dlg.m_results.GetItemText(1, 0), std::string("c:\\V\\m\\q.com"));
    QCOMPARE(d.Caption(IDC_GO), std::string("Heal"));
}

void CommandsTest::otherGoCaptionsDoNothing() {
    TempDir base;
    MakeTree(base.path());
    CurrentDir cwd(base.path() / "work");
    Dialog d(DrivesOf(base.path()));
    d.ChooseDrive(0);
    d.SpaceOn({"V"});
    // Captions are compared whole and case-sensitively.
    for (const char* caption : {"go", "Go ", "STOP", "heal"}) {
        d.dlg.m_go.SetWindowText(caption);
        d.ClickButton(IDC_GO);
        QVERIFY(!ScanRunActive());
        QCOMPARE(d.Caption(IDC_GO), std::string(caption));
        QCOMPARE(d.dlg.m_results.GetItemCount(), 0);
    }
}

void CommandsTest::exitEndsTheProcess_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("idle") << "idle";
    QTest::newRow("worker inside a file") << "running";
    QTest::newRow("worker waiting for the user-interface thread") << "calling";
}

// Exit ends the process at once with code 0, a running worker or not; the scan log holds
// every line written so far and no closing line.
void CommandsTest::exitEndsTheProcess() {
    QFETCH(QString, mode);
    const bool running = mode != "idle";
    TempDir base;
    MakeTree(base.path());
    QCOMPARE(RunChild(base.path(), {"--exit-child", QString::fromStdString(base.path().string()), mode}), 0);
    const std::string log = ReadBytes(base.path() / "scan.txt");
    if (!running) {
        QVERIFY(!fs::exists(base.path() / "scan.txt"));
        return;
    }
    QVERIFY2(EndedInsideTheScan(log), log.c_str());
}

void CommandsTest::endingTheDialogWhileAWorkerRunsEndsTheProcess_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("Enter, worker inside a file") << "enter"
                                                 << "running" << 0;
    QTest::newRow("Escape, worker inside a file") << "escape"
                                                  << "running" << 0;
    QTest::newRow("close, worker inside a file") << "close"
                                                 << "running" << 0;
    QTest::newRow("close, worker waiting for the user-interface thread") << "close"
                                                                         << "calling" << 0;
    QTest::newRow("Escape, idle: the program goes on to its normal end") << "escape"
                                                                         << "idle" << 5;
}

// With a worker at work, the end of the dialog's run ends the process at once with code 0,
// the scan log holding every line written so far; with none, the program goes on to its
// normal end.
void CommandsTest::endingTheDialogWhileAWorkerRunsEndsTheProcess() {
    QFETCH(QString, how);
    QFETCH(QString, mode);
    QFETCH(int, exitCode);
    TempDir base;
    MakeTree(base.path());
    QCOMPARE(RunChild(base.path(), {"--end-child", QString::fromStdString(base.path().string()), how, mode}),
             exitCode);
    if (mode == "idle") {
        QVERIFY(!fs::exists(base.path() / "scan.txt"));
        return;
    }
    const std::string log = ReadBytes(base.path() / "scan.txt");
    QVERIFY2(EndedInsideTheScan(log), log.c_str());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--exit-child") {
        CurrentDir cwd(fs::path(argv[2]) / "work");
        const std::string mode = argv[3];
        return RunExitChild(argv[2], mode != "idle", mode == "calling");
    }
    if (argc == 5 && std::string(argv[1]) == "--end-child") {
        CurrentDir cwd(fs::path(argv[2]) / "work");
        const std::string mode = argv[4];
        return RunEndChild(argv[2], argv[3], mode != "idle", mode == "calling");
    }
    CommandsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CommandsTest.moc"
