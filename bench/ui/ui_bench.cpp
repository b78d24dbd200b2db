// What a scan run's worker pays per call into the dialog's controls, measured on a worker
// thread while the user-interface thread runs its event loop (offscreen):
// - the stop check (reading the Go caption) and the progress step (DeltaPos), once per chunk;
// - one result row (insert, set the second column, bring into view);
// - our blocking call onto the user-interface thread;
// against the plain method, a blocking queued Qt call (empty, and setting a progress bar),
// and the scan of one 100,000-byte chunk with the bundled signatures.
// At the end: each per-chunk cost as a share of the chunk's scan time.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QListWidget>
#include <QMetaObject>
#include <QProgressBar>

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "platform/qt/QtAccess.h"
#include "platform/ui/Controls.h"
#include "scan/Matcher.h"
#include "signatures/SignatureList.h"

namespace {

constexpr int kGo = 10, kProgress = 11, kList = 12;
using K = ControlKind;
constexpr std::array<DialogItemTemplate, 3> kItems{{
    {K::PushButton, kGo, "Stop", 5, 5, 50, 14, ts::TabStop},
    {K::Progress, kProgress, "", 60, 5, 15, 130, ts::Vertical | ts::Smooth},
    {K::ListView, kList, "", 80, 5, 200, 130, ts::ReportView | ts::Border},
}};
const DialogTemplate kTemplate{901, "Bench", 300, 150, ws::Popup | ws::Caption, "MS Sans Serif", 8, kItems};

// main sets these four before it starts the worker thread, and the objects behind them live on
// main's stack until after the join, so the benchmarks read them without a lock.
CDialog* g_dialog = nullptr;
QProgressBar* g_bar = nullptr;
QAbstractItemView* g_view = nullptr;
QListWidget* g_plainList = nullptr;

void BM_StopCheckGoCaption(benchmark::State& state) {
    // The control is looked up once, outside the loop, so only the caption read and the compare
    // are timed. The button was created as "Stop", so the compare comes out false, as it does
    // while a run is going on.
    CWnd* go = g_dialog->GetDlgItem(kGo);
    for (auto _ : state) {
        std::string caption = go->GetWindowText();
        benchmark::DoNotOptimize(caption == "Go");
    }
}

void BM_ProgressDeltaPos(benchmark::State& state) {
    auto* progress = static_cast<CProgressCtrl*>(g_dialog->GetDlgItem(kProgress));
    // The range is wide enough that the position keeps moving: 2^50 divided by steps of 100,000
    // allows about 11 billion steps before the end is reached. The 64-bit literal is needed
    // because shifting an int by 50 would overflow.
    progress->SetRange64(0, std::int64_t{1} << 50);
    progress->SetPos(0);
    for (auto _ : state) benchmark::DoNotOptimize(progress->SendMessage(PBM_DELTAPOS, 100000, 0));
}

void BM_ResultRow(benchmark::State& state) {
    auto* list = static_cast<CListCtrl*>(g_dialog->GetDlgItem(kList));
    // Numbering restarts at row 0 on each call of this function, so rows from an earlier benchmark
    // must be gone first.
    list->DeleteAllItems();
    int row = 0;
    for (auto _ : state) {
        list->InsertItem(row, "c:\\GAMES\\SOME\\FOLDER\\RUN.EXE");
        list->SetItemText(row, 1, "Infected by Windows_9x");
        benchmark::DoNotOptimize(list->EnsureVisible(row, false));
        ++row;
    }
    state.counters["rows"] = row;
}

// 100,000 result rows from the worker until the view has them all: the rows go into the
// mirror, one refresh shows them.
void BM_HundredThousandRowsShown(benchmark::State& state) {
    auto* list = static_cast<CListCtrl*>(g_dialog->GetDlgItem(kList));
    for (auto _ : state) {
        // Clearing the previous pass is part of the measured time, and without it the row count
        // below would not come out at 100,000 again.
        list->DeleteAllItems();
        for (int row = 0; row < 100000; ++row) {
            list->InsertItem(row, "c:\\GAMES\\RUN.EXE");
            list->SetItemText(row, 1, "Infected by COM");
        }
        int shown = 0;
        // The flush and the count both run on the user-interface thread, which owns the view and
        // its model. The call blocks until the lambda is done, so it may write to the local by
        // reference.
        RunOnUiThread([&] {
            FlushWidgetRefresh();
            shown = g_view->model()->rowCount();
        });
        if (shown != 100000) state.SkipWithError("rows not shown");
    }
    // The rate is rows per second, and inverting it gives seconds per row. With 3 iterations that
    // is 300,000 rows; in 0.03 s they give 1e-7, which the console prints as 100n.
    state.counters["per_row_ns"] =
        benchmark::Counter(100000.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The plain method for a row: a blocking call that adds it to a shown list widget.
void BM_PlainRowPerBlockingCall(benchmark::State& state) {
    int row = 0;
    for (auto _ : state) {
        // A blocking queued call deadlocks when the receiver lives in the calling thread, so this
        // and the other plain benchmarks must run on the worker.
        QMetaObject::invokeMethod(
            g_plainList, [row] { g_plainList->addItem(QString::number(row)); }, Qt::BlockingQueuedConnection);
        ++row;
    }
}

void BM_RunOnUiThread(benchmark::State& state) {
    int n = 0;
    // Only the user-interface thread touches n while the worker waits, so a plain int is enough.
    for (auto _ : state) RunOnUiThread([&n] { ++n; });
    benchmark::DoNotOptimize(n);
}

void BM_PlainBlockingQueuedEmpty(benchmark::State& state) {
    int n = 0;
    for (auto _ : state)
        QMetaObject::invokeMethod(
            qApp, [&n] { ++n; }, Qt::BlockingQueuedConnection);
    benchmark::DoNotOptimize(n);
}

void BM_PlainBlockingQueuedSetValue(benchmark::State& state) {
    g_bar->setRange(0, 1 << 30);
    int v = 0;
    for (auto _ : state) {
        // The value has to change each time: QProgressBar ignores setValue with the value it
        // already has, and the call would then cost no repaint.
        ++v;
        QMetaObject::invokeMethod(
            g_bar, [v] { g_bar->setValue(v); }, Qt::BlockingQueuedConnection);
    }
}

void BM_ChunkScan100k(benchmark::State& state) {
    // The library may call this function several times while it looks for a suitable iteration
    // count. The statics load the signatures and build the matcher once, before the timed loop.
    static SignatureList list;
    static bool loaded = LoadSignatureFile(VOMAREL_SOURCE_DIR "/demo/sign.dat", list) == 0;
    if (!loaded) {
        state.SkipWithError("demo/sign.dat not loaded");
        return;
    }
    static SignatureMatcher matcher(list);
    std::vector<unsigned char> chunk(100000);
    // The fixed seed gives the same chunk in every run, so results can be compared.
    std::mt19937 rng(7);
    for (auto& b : chunk) b = static_cast<unsigned char>(rng());
    for (auto _ : state) benchmark::DoNotOptimize(matcher.FindLast(chunk.data(), chunk.size()));
}

BENCHMARK(BM_StopCheckGoCaption);
BENCHMARK(BM_ProgressDeltaPos);
// The fixed counts limit how far the lists grow, since the library would otherwise raise the
// iterations until enough time has passed. They also add a suffix such as "/iterations:100000" to
// the reported name.
BENCHMARK(BM_ResultRow)->Iterations(100000);
BENCHMARK(BM_HundredThousandRowsShown)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRowPerBlockingCall)->Iterations(5000);
BENCHMARK(BM_RunOnUiThread);
BENCHMARK(BM_PlainBlockingQueuedEmpty);
BENCHMARK(BM_PlainBlockingQueuedSetValue)->Iterations(2000);
BENCHMARK(BM_ChunkScan100k);

// Keeps each benchmark's time per iteration for the summary.
class Collecting : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    // Stores nanoseconds per iteration whatever unit a benchmark displays: 0.03 s over 3
    // iterations becomes 10,000,000. Wall time is used because the worker's CPU time would leave
    // out its waits for the other thread. The runs then go on to the usual console table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0)
                ns[r.benchmark_name()] = r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

// Matches by prefix because reported names can carry a suffix. A result of 0 means the benchmark
// did not run, for example because a filter left it out.
double Find(const std::map<std::string, double>& m, const std::string& prefix) {
    for (const auto& [name, v] : m)
        if (name.rfind(prefix, 0) == 0) return v;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the default must be in
    // place before that. A value the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    CDialog dialog(kTemplate);
    if (!dialog.Create()) return 1;
    g_dialog = &dialog;
    g_bar = qobject_cast<QProgressBar*>(WidgetOf(dialog.GetDlgItem(kProgress)));
    g_view = qobject_cast<QAbstractItemView*>(WidgetOf(dialog.GetDlgItem(kList)));
    QListWidget plainList;
    plainList.resize(300, 200);
    plainList.show();
    g_plainList = &plainList;
    // The row benchmarks write into column 1, so both columns must exist before the worker starts.
    static_cast<CListCtrl*>(dialog.GetDlgItem(kList))->InsertColumn(0, "FileName", 190);
    static_cast<CListCtrl*>(dialog.GetDlgItem(kList))->InsertColumn(1, "Event", 129);

    Collecting reporter;
    // The benchmarks run off the main thread because their blocking calls need its event loop to
    // answer them. The reporter is read only after the join.
    std::thread worker([&] {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // The quit is queued so that it still takes effect if the benchmarks finish before exec
        // has started; a direct quit at that point would be lost.
        QMetaObject::invokeMethod(
            qApp, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    worker.join();

    const double chunk = Find(reporter.ns, "BM_ChunkScan100k");
    const double stop = Find(reporter.ns, "BM_StopCheckGoCaption");
    const double step = Find(reporter.ns, "BM_ProgressDeltaPos");
    const double plain = Find(reporter.ns, "BM_PlainBlockingQueuedEmpty");
    const double plainBar = Find(reporter.ns, "BM_PlainBlockingQueuedSetValue");
    const double rows = Find(reporter.ns, "BM_HundredThousandRowsShown");
    const double plainRow = Find(reporter.ns, "BM_PlainRowPerBlockingCall");
    // Guards the divisions below. With a scan of 100,000 ns, a stop check of 50 ns and a step of
    // 150 ns the share is 0.2000%.
    if (chunk > 0 && stop > 0 && step > 0) {
        std::printf(
            "\nPer 100,000-byte chunk: scan %.0f ns; stop check %.1f ns + progress step %.1f ns = %.4f%% of "
            "it\n",
            chunk, stop, step, 100.0 * (stop + step) / chunk);
        if (plain > 0)
            std::printf(
                "The plain blocking queued call (%.0f ns) is %.0fx our stop check; with a progress bar "
                "repaint (%.0f ns) it would be %.2f%% of the chunk's scan per step\n",
                plain, plain / stop, plainBar, 100.0 * plainBar / chunk);
    }
    // One iteration shows 100,000 rows, so 10,000,000 ns prints as 10.0 ms and 100 ns a row; a
    // blocking call of 5,000 ns is then 50x.
    if (rows > 0 && plainRow > 0)
        std::printf(
            "100,000 rows shown in %.1f ms (%.0f ns a row); a blocking call per row costs %.0f ns "
            "(%.0fx) while the list is still short\n",
            rows / 1e6, rows / 100000, plainRow, plainRow / (rows / 100000));
    // The worker has been joined, so no benchmark can still be calling into the controls.
    dialog.DestroyWindow();
    EndUiThreadCalls();
    return 0;
}
