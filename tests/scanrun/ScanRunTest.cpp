// Whole scan runs on real folders through the real dialog: mark, Go, wait for the run to
// end, then read the results list, the progress range, the captions and the scan log back.
// Stops and selection changes are made while the worker is held at a known point (a read of
// a file, or a row of a pass), never by timing.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QRegularExpression>
#include <QtTest>

#include <condition_variable>
#include <map>
#include <mutex>

#include "app/CaptionTicker.h"
#include "platform/FaultInjection.h"
#include "platform/qt/QtAccess.h"
#include "platform/ui/UiThread.h"
#include "scan/dialog/ResultCount.h"
#include "scan/dialog/ResultRows.h"
#include "scan/dialog/ScanRun.h"
#include "tests/selection/DialogHarness.h"
#include "tests/support/Bytes.h"

using namespace harness;
using Names = std::vector<std::string>;

namespace {

// Three signatures: "VIRU" is a COM infection, "PARA" a parasitic one, "OVER" an
// overwriting one (incurable: Kill deletes it).
const char* const kSignatures =
    "3\nCOM 4 56 49 52 55 /n\nParasitic 4 50 41 52 41 /n\nOverwrite1 4 4F 56 45 52 /n\n";

std::string Filled(std::size_t size, const std::string& planted = {}) {
    return support::Centred(size, planted);
}

// A gate the worker waits at until the test lets it go on.
class Gate {
public:
    void Wait() {
        std::unique_lock lock(m_);
        ++arrivals_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
    }
    bool Reached() const {
        std::lock_guard lock(m_);
        return arrivals_ > 0;
    }
    int Arrivals() const {
        std::lock_guard lock(m_);
        return arrivals_;
    }
    void Open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    int arrivals_ = 0;
    bool open_ = false;
};

// Counts the reads of every file and holds the worker at the first read of one file.
class ReadWatch : public FileFaultHook {
public:
    explicit ReadWatch(std::string holdAt = {}) : holdAt_(std::move(holdAt)) { SetFileFaultHook(this); }
    ~ReadWatch() override {
        gate.Open();
        SetFileFaultHook(nullptr);
    }
    int OnRead(std::string_view path, std::uint64_t, std::uint32_t, std::uint32_t&) override {
        bool hold = false;
        {
            std::lock_guard lock(m_);
            hold = ++reads_[std::string(path)] == 1 && path == holdAt_;
        }
        if (hold) gate.Wait();
        return 0;
    }
    int Reads(const std::string& path) const {
        std::lock_guard lock(m_);
        auto it = reads_.find(path);
        return it == reads_.end() ? 0 : it->second;
    }
    int AllReads() const {
        std::lock_guard lock(m_);
        int n = 0;
        for (const auto& [path, count] : reads_) n += count;
        return n;
    }
    Gate gate;

private:
    mutable std::mutex m_;
    std::map<std::string, int> reads_;
    std::string holdAt_;
};

// Holds the worker before row `row` of pass `pass`; counts the runs that started.
class RowWatch {
public:
    RowWatch(int pass, int row) : pass_(pass), row_(row) {
        SetScanRunRowHook([this](int p, int r) {
            if (p == 1 && r == 0) ++runs_;
            if (p == pass_ && r == row_) gate.Wait();
        });
    }
    ~RowWatch() {
        gate.Open();
        SetScanRunRowHook({});
    }
    int Runs() const { return runs_.load(); }
    Gate gate;

private:
    int pass_;
    int row_;
    std::atomic<int> runs_{0};
};

struct Fixture {
    TempDir root;
    TempDir work;
    CurrentDir cwd{work.path()};
    Fixture() {
        const fs::path c = root.path() / "c";
        WriteBytes(c / "S" / "a.exe", Filled(200));
        WriteBytes(c / "S" / "b.com", Filled(300));
        WriteBytes(c / "S" / "note.txt", Filled(1000));
        WriteBytes(c / "V" / "clean.exe", Filled(100));
        WriteBytes(c / "V" / "m" / "q.com", Filled(400, "PARA"));
        WriteBytes(c / "V" / "z.exe", Filled(500, "VIRU"));
        // Stop cases: an infected file, a file of three chunks, a file after it.
        WriteBytes(c / "T" / "a_inf.exe", Filled(100, "VIRU"));
        WriteBytes(c / "T" / "b_big.exe", Filled(250000));
        WriteBytes(c / "T" / "c_after.exe", Filled(100, "VIRU"));
        WriteBytes(c / "W" / "w.exe", Filled(60, "PARA"));
        WriteBytes(c / "O" / "P" / "o.exe", Filled(80, "OVER"));
        WriteBytes(work.path() / "sign.dat", kSignatures);
    }
    std::vector<Drive> Drives() const {
        return {{'c', (root.path() / "c").string()}, {'d', (root.path() / "d").string()}};
    }
    std::string Log(const char* name = "scan.txt") const { return ReadBytes(work.path() / name); }
};

// The dialog on drive c: with the log options set through their widgets.
struct RunDialog : Dialog {
    explicit RunDialog(const Fixture& fx) : Dialog(fx.Drives()) { ChooseDrive(0); }

    void SetLog(bool on, const std::string& name, bool append) {
        if (Caption(IDC_MAKE_LOG).empty()) {}
        if (dlg.IsDlgButtonChecked(IDC_MAKE_LOG) != on) ClickButton(IDC_MAKE_LOG);
        if (!on) return;
        auto* edit = qobject_cast<QLineEdit*>(WidgetOf(dlg.GetDlgItem(IDC_LOG_NAME)));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(name));
        ClickButton(append ? IDC_APPEND : IDC_OVERWRITE);
    }

    // Presses Go and waits until the worker has finished with the dialog.
    void RunToEnd() {
        ClickButton(IDC_GO);
        WaitForEnd();
    }
    static bool WaitForEnd() {
        QElapsedTimer t;
        t.start();
        while (ScanRunActive() && t.elapsed() < 60000) QTest::qWait(5);
        FlushWidgetRefresh();
        return !ScanRunActive();
    }
    static bool WaitFor(const Gate& gate) {
        QElapsedTimer t;
        t.start();
        while (!gate.Reached() && t.elapsed() < 60000) QTest::qWait(5);
        return gate.Reached();
    }

    std::vector<std::pair<std::string, std::string>> Rows() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (int row = 0; row < dlg.m_results.GetItemCount(); ++row)
            out.emplace_back(dlg.m_results.GetItemText(row, 0), dlg.m_results.GetItemText(row, 1));
        return out;
    }
    std::pair<std::int64_t, std::int64_t> Range() const {
        std::int64_t lo = -1, hi = -1;
        dlg.m_progress.GetRange(lo, hi);
        return {lo, hi};
    }
};

const QString kTime = "(?:[01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]";

bool MatchesLog(const std::string& log, const QString& pattern) {
    const QRegularExpression re("\\A" + pattern + "\\z");
    return re.match(QString::fromStdString(log)).hasMatch();
}

QString Line(const QString& text) { return QRegularExpression::escape(text) + "\\r\\n"; }
QString Started() { return "Skan started on " + kTime + "\\r\\n"; }
QString Finished() { return "Skan finished on " + kTime + "\\r\\n"; }

}  // namespace

class ScanRunTest : public QObject {
    Q_OBJECT

private slots:
    void cleanRunsInEachLogMode();
    void logThatCannotBeOpened_data();
    void logThatCannotBeOpened();
    void twoInfectedFiles();
    void stopDuringTheSecondPass_data();
    void stopDuringTheSecondPass();
    void stopDuringTheFirstPass();
    void selectionChangedDuringARun();
    void rowAddedDuringAPassIsReached_data();
    void rowAddedDuringAPassIsReached();
    void secondGoWhileStopping();
    void nestedEntriesListAFileTwiceAndHealTreatsItOnce();
    void foldersThatCannotBeReadAreToldOncePerRun();
    void noDialog();
};

// Two clean files of 200 and 300 bytes: without a log, with a log overwritten, and with the
// same log appended to.
void ScanRunTest::cleanRunsInEachLogMode() {
    Fixture fx;
    RunDialog d(fx);
    d.SpaceOn({"S"});
    struct Case {
        bool log;
        bool append;
        int lines;
    };
    const QString run = Started() + Line("Summary size 500") + Finished();
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 3}, Case{true, true, 6}}) {
        d.SetLog(c.log, "scan.txt", c.append);
        d.RunToEnd();
        QCOMPARE(d.Range(), (std::pair<std::int64_t, std::int64_t>{0, 500}));
        QCOMPARE(d.dlg.m_progress.GetPos(), std::int64_t{500});
        QCOMPARE(d.dlg.m_results.GetItemCount(), 0);
        QCOMPARE(TheResultCount().load(), 0);
        QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
        QCOMPARE(d.Caption(IDC_EXIT), std::string("Exit"));
        QVERIFY(d.Button(IDC_GO)->isEnabled());
        if (c.lines == 0)
            QVERIFY(!fs::exists(fx.work.path() / "scan.txt"));
        else
            QVERIFY2(MatchesLog(fx.Log(), c.lines == 3 ? run : run + run), fx.Log().c_str());
    }
    // The marks and the selection list stay for the next run.
    QCOMPARE(d.SelectionEntries(), std::vector<std::string>{"c:\\S\\"});
}

void ScanRunTest::logThatCannotBeOpened_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("name empty") << ""
                                << "Log file name missing";
    QTest::newRow("folder missing") << "no-such-folder/scan.txt"
                                    << "Can't open log file";
}

void ScanRunTest::logThatCannotBeOpened() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    Fixture fx;
    RunDialog d(fx);
    d.SpaceOn({"S"});
    d.RunToEnd();  // a clean run first: it leaves the progress bar at 500 of 500
    ResetTickerState();
    ReadWatch reads;
    d.SetLog(true, name.toStdString(), false);
    d.RunToEnd();
    QTRY_COMPARE(QString::fromStdString(GetTickerState().message).trimmed(), message);
    QCOMPARE(reads.AllReads(), 0);
    QCOMPARE(d.Range(), (std::pair<std::int64_t, std::int64_t>{0, 500}));
    QCOMPARE(d.dlg.m_progress.GetPos(), std::int64_t{500});
    QCOMPARE(d.dlg.m_results.GetItemCount(), 0);
    QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
    QCOMPARE(d.Caption(IDC_EXIT), std::string("Exit"));
    QVERIFY(d.Button(IDC_GO)->isEnabled());
    QVERIFY(!fs::exists(fx.work.path() / "no-such-folder"));
}

void ScanRunTest::twoInfectedFiles() {
    Fixture fx;
    RunDialog d(fx);
    d.SpaceOn({"V"});
    d.SetLog(true, "scan.txt", false);
    d.RunToEnd();
    using Rows = std::vector<std::pair<std::string, std::string>>;
    QCOMPARE(d.Rows(),
             (Rows{{"c:\\V\\m\\q.com", "Infected by Parasitic"}, {"c:\\V\\z.exe", "Infected by COM"}}));
    QCOMPARE(TheResultCount().load(), 2);
    const QString expected = Started() + Line("Summary size 1000") +
                             Line("c:\\V\\m\\q.com --- Infected by Parasitic") +
                             Line("c:\\V\\z.exe --- Infected by COM") + Finished();
    QVERIFY2(MatchesLog(fx.Log(), expected), fx.Log().c_str());
    QCOMPARE(d.Caption(IDC_EXIT), std::string("Reset"));
    QCOMPARE(d.Caption(IDC_GO), std::string("Heal"));
}

void ScanRunTest::stopDuringTheSecondPass_data() {
    QTest::addColumn<bool>("foundBefore");
    QTest::newRow("a file found before the stop") << true;
    QTest::newRow("nothing found before the stop") << false;
}

// The worker is held in the first read of a file of three chunks; Stop is pressed there.
void ScanRunTest::stopDuringTheSecondPass() {
    QFETCH(bool, foundBefore);
    Fixture fx;
    RunDialog d(fx);
    d.DoubleClick({"T"});
    if (foundBefore) d.SpaceOn({"T", "a_inf.exe"});
    d.SpaceOn({"T", "b_big.exe"});
    d.SpaceOn({"T", "c_after.exe"});
    d.SetLog(true, "scan.txt", false);
    ReadWatch reads("c:\\T\\b_big.exe");
    d.ClickButton(IDC_GO);
    QVERIFY(RunDialog::WaitFor(reads.gate));
    QCOMPARE(d.Caption(IDC_GO), std::string("Stop"));
    if (foundBefore) {
        // The bar has moved by the file already read, and shows it while the run goes on.
        QCOMPARE(d.dlg.m_progress.GetPos(), std::int64_t{100});
        auto* bar = qobject_cast<QProgressBar*>(WidgetOf(d.dlg.m_progress));
        QTRY_VERIFY(bar->value() > bar->minimum());
    }
    d.ClickButton(IDC_GO);
    QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
    reads.gate.Open();
    QVERIFY(RunDialog::WaitForEnd());

    // No further chunk of the file and no later file was read.
    QCOMPARE(reads.Reads("c:\\T\\b_big.exe"), 1);
    QCOMPARE(reads.Reads("c:\\T\\c_after.exe"), 0);
    const QString size = foundBefore ? "250200" : "250100";
    if (foundBefore) {
        QCOMPARE(d.dlg.m_results.GetItemCount(), 1);
        QCOMPARE(d.dlg.m_results.GetItemText(0, 0), std::string("c:\\T\\a_inf.exe"));
        QCOMPARE(d.Caption(IDC_GO), std::string("Heal"));
        QCOMPARE(d.Caption(IDC_EXIT), std::string("Reset"));
        QVERIFY2(MatchesLog(fx.Log(), Started() + Line("Summary size " + size) +
                                          Line("c:\\T\\a_inf.exe --- Infected by COM") + Finished()),
                 fx.Log().c_str());
    } else {
        QCOMPARE(d.dlg.m_results.GetItemCount(), 0);
        QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
        QCOMPARE(d.Caption(IDC_EXIT), std::string("Exit"));
        QVERIFY2(MatchesLog(fx.Log(), Started() + Line("Summary size " + size) + Finished()),
                 fx.Log().c_str());
    }
    QVERIFY(d.Button(IDC_GO)->isEnabled());
}

// Stop pressed while the first pass totals the sizes: the pass runs to its end (a sparse
// file of 5 GiB counts in full), the range and "Summary size" are set, and the run ends at
// the first file of the second pass without reading it.
void ScanRunTest::stopDuringTheFirstPass() {
    Fixture fx;
    const std::int64_t huge = std::int64_t{5} << 30;
    {
        std::ofstream(fx.root.path() / "c" / "T" / "d_huge.exe", std::ios::binary);
        fs::resize_file(fx.root.path() / "c" / "T" / "d_huge.exe", static_cast<std::uintmax_t>(huge));
    }
    RunDialog d(fx);
    d.SpaceOn({"T"});
    d.SetLog(true, "scan.txt", false);
    ReadWatch reads;
    RowWatch rows(1, 0);
    d.ClickButton(IDC_GO);
    QVERIFY(RunDialog::WaitFor(rows.gate));
    d.ClickButton(IDC_GO);
    QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
    rows.gate.Open();
    QVERIFY(RunDialog::WaitForEnd());

    const std::int64_t total = 100 + 250000 + 100 + huge;
    QCOMPARE(d.Range(), (std::pair<std::int64_t, std::int64_t>{0, total}));
    QCOMPARE(d.dlg.m_progress.GetPos(), std::int64_t{0});
    QCOMPARE(reads.AllReads(), 0);
    QCOMPARE(d.dlg.m_results.GetItemCount(), 0);
    QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
    QCOMPARE(d.Caption(IDC_EXIT), std::string("Exit"));
    QVERIFY2(MatchesLog(fx.Log(), Started() + Line("Summary size " + QString::number(total)) + Finished()),
             fx.Log().c_str());
}

// The second pass reads each row when it reaches it: an entry removed before it is not
// scanned, one added is, while the total was taken over the rows of the first pass.
void ScanRunTest::selectionChangedDuringARun() {
    Fixture fx;
    RunDialog d(fx);
    d.SpaceOn({"S"});
    d.SpaceOn({"V"});
    d.SetLog(true, "scan.txt", false);
    RowWatch rows(2, 1);  // held after S is scanned, before the second row is read
    d.ClickButton(IDC_GO);
    QVERIFY(RunDialog::WaitFor(rows.gate));
    // The dialog stays usable: marks change, a folder opens, Options widens the window.
    d.SpaceOn({"V"});
    d.SpaceOn({"W"});
    d.DoubleClick({"W"});
    QCOMPARE(d.Children({"W"}), Names{"w.exe"});
    d.ClickButton(IDC_OPTIONS);
    QCOMPARE(d.dlg.GetWindowRect().Width(), 556);
    d.ClickButton(IDC_OPTIONS);
    QCOMPARE(d.SelectionEntries(), (std::vector<std::string>{"c:\\S\\", "c:\\W\\"}));
    rows.gate.Open();
    QVERIFY(RunDialog::WaitForEnd());
    using Rows = std::vector<std::pair<std::string, std::string>>;
    QCOMPARE(d.Rows(), (Rows{{"c:\\W\\w.exe", "Infected by Parasitic"}}));
    QVERIFY2(MatchesLog(fx.Log(), Started() + Line("Summary size 1500") +
                                      Line("c:\\W\\w.exe --- Infected by Parasitic") + Finished()),
             fx.Log().c_str());

    // A drive change empties the list: the pass in progress ends at its next row.
    RowWatch again(2, 1);
    d.ClickButton(IDC_EXIT);  // Reset
    d.ClickButton(IDC_GO);
    QVERIFY(RunDialog::WaitFor(again.gate));
    d.ChooseDrive(1);
    again.gate.Open();
    QVERIFY(RunDialog::WaitForEnd());
    QCOMPARE(d.dlg.m_results.GetItemCount(), 0);
    QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
}

void ScanRunTest::rowAddedDuringAPassIsReached_data() {
    QTest::addColumn<int>("pass");
    QTest::addColumn<QString>("size");
    QTest::newRow("added during the first pass") << 1 << "560";
    QTest::newRow("added during the second pass") << 2 << "500";
}

// Each pass asks for the row count again after every row: an entry added while the pass is
// at its first row is reached by that pass (the total counts it when the first pass gets it).
void ScanRunTest::rowAddedDuringAPassIsReached() {
    QFETCH(int, pass);
    QFETCH(QString, size);
    Fixture fx;
    RunDialog d(fx);
    d.SpaceOn({"S"});
    d.SetLog(true, "scan.txt", false);
    RowWatch rows(pass, 0);
    d.ClickButton(IDC_GO);
    QVERIFY(RunDialog::WaitFor(rows.gate));
    d.SpaceOn({"W"});
    QCOMPARE(d.SelectionEntries(), (std::vector<std::string>{"c:\\S\\", "c:\\W\\"}));
    rows.gate.Open();
    QVERIFY(RunDialog::WaitForEnd());
    using Rows = std::vector<std::pair<std::string, std::string>>;
    QCOMPARE(d.Rows(), (Rows{{"c:\\W\\w.exe", "Infected by Parasitic"}}));
    QVERIFY2(MatchesLog(fx.Log(), Started() + Line("Summary size " + size) +
                                      Line("c:\\W\\w.exe --- Infected by Parasitic") + Finished()),
             fx.Log().c_str());
    QCOMPARE(d.Caption(IDC_GO), std::string("Heal"));
}

// A press of Go while the stop is pending (the caption reads "Go" but the worker has not
// ended) starts no second run; once the worker has ended, Go starts the next one.
void ScanRunTest::secondGoWhileStopping() {
    Fixture fx;
    RunDialog d(fx);
    d.SpaceOn({"T"});
    auto reads = std::make_unique<ReadWatch>("c:\\T\\b_big.exe");
    RowWatch rows(0, 0);
    d.ClickButton(IDC_GO);
    QVERIFY(RunDialog::WaitFor(reads->gate));
    d.ClickButton(IDC_GO);  // Stop
    QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
    QVERIFY(!d.Button(IDC_GO)->isEnabled());
    d.ClickButton(IDC_GO);  // the user's press on the disabled button
    d.dlg.OnGo();           // and a press that reaches the handler
    QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
    QCOMPARE(rows.Runs(), 1);
    QVERIFY(ScanRunActive());
    reads->gate.Open();
    QVERIFY(RunDialog::WaitForEnd());
    QCOMPARE(rows.Runs(), 1);
    QCOMPARE(d.dlg.m_results.GetItemCount(), 1);  // a_inf.exe, found before the stop
    QCOMPARE(d.Caption(IDC_GO), std::string("Heal"));
    QVERIFY(d.Button(IDC_GO)->isEnabled());

    // After Reset the next Go starts a full run of the same selection.
    reads.reset();
    d.ClickButton(IDC_EXIT);
    d.RunToEnd();
    QCOMPARE(rows.Runs(), 2);
    QCOMPARE(d.dlg.m_results.GetItemCount(), 2);
    QCOMPARE(d.Caption(IDC_GO), std::string("Heal"));
}

// A file marked on its own and again through its folder is scanned for each entry and listed
// twice, both rows naming the same file; Heal then treats it once.
void ScanRunTest::nestedEntriesListAFileTwiceAndHealTreatsItOnce() {
    Fixture fx;
    RunDialog d(fx);
    d.DoubleClick({"O"});
    d.DoubleClick({"O", "P"});
    d.SpaceOn({"O", "P", "o.exe"});
    d.SpaceOn({"O"});
    QCOMPARE(d.SelectionEntries(), (std::vector<std::string>{"c:\\O\\P\\o.exe", "c:\\O\\"}));
    d.RunToEnd();
    using Rows = std::vector<std::pair<std::string, std::string>>;
    QCOMPARE(d.Rows(), (Rows{{"c:\\O\\P\\o.exe", "Infected by Overwrite1"},
                             {"c:\\O\\P\\o.exe", "Infected by Overwrite1"}}));
    const auto facts = ResultRowsSnapshot();
    QCOMPARE(facts.size(), std::size_t{2});
    QVERIFY(facts[0].id == facts[1].id);
    QCOMPARE(d.Caption(IDC_GO), std::string("Heal"));

    // "Kill" is checked for incurable files at start. A second delete of the same file would
    // fail and show a message box: none may appear.
    bool boxShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxShown = true;
            for (QLabel* label : box->findChildren<QLabel*>())
                qWarning("message box: %s", qPrintable(label->text()));
            box->close();
        }
    });
    closer.start(50);
    d.ClickButton(IDC_GO);
    closer.stop();
    QVERIFY(!boxShown);
    QVERIFY(!fs::exists(fx.root.path() / "c" / "O" / "P" / "o.exe"));
    QCOMPARE(d.dlg.m_results.GetItemCount(), 0);
    QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
    QCOMPARE(d.Caption(IDC_EXIT), std::string("Exit"));
}

// Folders that cannot be listed wholly, one in each of two entries: the caption ticker tells
// "Error while reading folder" at the first, not again in the same run, and again in the next.
void ScanRunTest::foldersThatCannotBeReadAreToldOncePerRun() {
    Fixture fx;
    const fs::path c = fx.root.path() / "c";
    WriteBytes(c / "F1" / "x.exe", Filled(100));
    WriteBytes(c / "F1" / "sub" / "y.exe", Filled(100));
    WriteBytes(c / "F2" / "sub" / "w.exe", Filled(100));
    WriteBytes(c / "F2" / "v.exe", Filled(100));
    class ListFault : public FileFaultHook {
    public:
        ListFault() { SetFileFaultHook(this); }
        ~ListFault() override { SetFileFaultHook(nullptr); }
        int OnListFolder(std::string_view folder, std::string_view name) override {
            if (folder == "c:\\F1\\sub\\" && name.empty()) return EIO;
            if (folder == "c:\\F2\\sub\\" && name == "w.exe") return EACCES;
            return 0;
        }
    };
    RunDialog d(fx);
    d.SpaceOn({"F1"});
    d.SpaceOn({"F2"});
    ListFault fault;
    for (int run = 0; run < 2; ++run) {
        ResetTickerState();
        RowWatch rows(2, 1);  // held after F1 is scanned, before F2
        d.ClickButton(IDC_GO);
        QVERIFY(RunDialog::WaitFor(rows.gate));
        QTRY_COMPARE(QString::fromStdString(GetTickerState().message).trimmed(),
                     QString("Error while reading folder"));
        ResetTickerState();
        rows.gate.Open();
        QVERIFY(RunDialog::WaitForEnd());
        // Whatever the worker handed over to the user-interface thread has reached the ticker.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(QString::fromStdString(GetTickerState().message).trimmed(), QString());
        // The files that could be listed were scanned; the run ends as a clean one.
        QCOMPARE(d.dlg.m_progress.GetPos(), std::int64_t{200});
        QCOMPARE(d.dlg.m_results.GetItemCount(), 0);
        QCOMPARE(d.Caption(IDC_GO), std::string("Go"));
    }
}

void ScanRunTest::noDialog() {
    QCOMPARE(ScanThreadProc(nullptr), 1u);
    QCOMPARE(StartScanRun(nullptr), ScanStart::NotStarted);
    QVERIFY(!ScanRunActive());
}

QTEST_MAIN(ScanRunTest)
#include "ScanRunTest.moc"
