// The dialog-scan benchmark: a scan run of the real dialog (offscreen) over the engine
// benchmark's corpus with 100,000 signatures, one marked folder, against the engine alone
// on the same files in the same process, single-threaded, warm cache. Also the listing and
// marking of a folder of 100,000 entries in the dialog's tree.
//
//   dialog_bench scan --dir D [--signatures sign_100000.dat] [--rounds 5]
//       D holds the corpus that `engine_bench corpus --dir D` writes (D/files, D/sign_*.dat)
//   dialog_bench tree [--entries 100000]
//
// Every figure is printed as seconds, MB/s and as a ratio measured in the same run.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ScannerDialog.h"
#include "platform/DriveTable.h"
#include "platform/qt/QtAccess.h"
#include "platform/ui/UiThread.h"
#include "res/Resource.h"
#include "scan/ChunkReader.h"
#include "scan/FileScan.h"
#include "scan/TheSignatureMatcher.h"
#include "scan/dialog/ScanRun.h"
#include "tests/support/Signatures.h"
#include "tests/support/TempTree.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The main dialog, offscreen, over drive c: = `root`, with sign.dat in the current folder.
struct BenchDialog {
    CWinApp app{"Vomarel"};
    CScannerDialog dlg;
    explicit BenchDialog(const fs::path& root) {
        DriveTable::Get().Replace({Drive{'c', fs::absolute(root).lexically_normal().string()}});
        app.m_pMainWnd = &dlg;
        dlg.Create();
        QApplication::processEvents();
    }
    ~BenchDialog() {
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
    }
    QTreeWidget* Tree() { return qobject_cast<QTreeWidget*>(WidgetOf(dlg.m_tree)); }
    QTreeWidgetItem* TopItem(const std::string& name) {
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
            if (Tree()->topLevelItem(i)->text(0) == QString::fromStdString(name))
                return Tree()->topLevelItem(i);
        return nullptr;
    }
    // The user's click on an item, then a key or a double-click on it.
    void Click(QTreeWidgetItem* item) {
        Tree()->scrollToItem(item);
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(item).center());
    }
    void DoubleClick(QTreeWidgetItem* item) {
        Click(item);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(item).center());
    }
    void Space() { QTest::keyClick(Tree(), Qt::Key_Space); }
    void ClickGo() { QTest::mouseClick(WidgetOf(dlg.m_go), Qt::LeftButton); }
};

struct Corpus {
    std::vector<std::string> windowsPaths;  // in the order of the directory search
    std::uint64_t bytes = 0;
};

Corpus ListCorpus(const fs::path& files) {
    Corpus c;
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    for (const auto& e : fs::directory_iterator(files))
        if (e.is_regular_file()) entries.emplace_back(e.path().filename().string(), e.file_size());
    std::sort(entries.begin(), entries.end());
    for (auto& [name, size] : entries) {
        c.windowsPaths.push_back("c:\\files\\" + name);
        c.bytes += size;
    }
    return c;
}

// The engine alone: every file scanned with the process-wide matcher, one thread.
int EngineAlone(const Corpus& c) {
    int infected = 0;
    for (const auto& path : c.windowsPaths) {
        CountingControl control;
        infected += ScanFile(path, kScanChunkSize, TheSignatureMatcher(), control).Infected();
    }
    return infected;
}

// The scanner's reads without the search, for scale.
void PlainRead(const Corpus& c) {
    const int32_t stepBack = kStepBack;
    volatile unsigned sink = 0;
    for (const auto& path : c.windowsPaths) {
        ChunkReader reader(kScanChunkSize, stepBack);
        if (!reader.Open(path)) continue;
        while (reader.Read() == ChunkReader::Status::chunk) {
            sink = sink + reader.Data()[reader.Count() / 2];
            if (!reader.Full()) break;
            reader.StepBack();
        }
        reader.Close();
    }
}

int Scan(const fs::path& dir, const fs::path& signatures, int rounds) {
    const support::TempTree scratch;
    const fs::path work = scratch.Root();
    fs::copy_file(signatures, work / "sign.dat", fs::copy_options::overwrite_existing);
    fs::current_path(work);

    const auto t0 = Clock::now();
    BenchDialog d(dir);  // loads sign.dat and compiles the matcher
    const auto t1 = Clock::now();
    const Corpus corpus = ListCorpus(dir / "files");

    // One marked folder: the corpus's files.
    QTreeWidgetItem* files = d.TopItem("files");
    if (files == nullptr) {
        std::fprintf(stderr, "no folder 'files' under %s\n", dir.c_str());
        return 1;
    }
    d.Click(files);
    d.Space();
    if (d.dlg.m_selection.GetItemCount() != 1) {
        std::fprintf(stderr, "the folder is not marked\n");
        return 1;
    }

    PlainRead(corpus);  // warm the cache
    double plainSec = 1e30, engineSec = 1e30, dialogSec = 1e30;
    int engineInfected = 0;
    int dialogRows = 0;
    double longestStall = 0;
    for (int round = 0; round < rounds; ++round) {
        auto a = Clock::now();
        PlainRead(corpus);
        auto b = Clock::now();
        engineInfected = EngineAlone(corpus);
        auto e = Clock::now();
        d.ClickGo();
        // The dialog keeps handling events while the worker scans: the longest gap between
        // two turns of the event loop is the longest the user would wait for an answer.
        auto last = Clock::now();
        while (ScanRunActive()) {
            QTest::qWait(1);
            const auto now = Clock::now();
            longestStall = std::max(longestStall, Seconds(last, now));
            last = now;
        }
        auto f = Clock::now();
        FlushWidgetRefresh();
        dialogRows = d.dlg.m_results.GetItemCount();
        if (d.dlg.m_exit.GetWindowText() == "Reset")
            QTest::mouseClick(WidgetOf(d.dlg.m_exit), Qt::LeftButton);  // Reset for the next round
        plainSec = std::min(plainSec, Seconds(a, b));
        engineSec = std::min(engineSec, Seconds(b, e));
        dialogSec = std::min(dialogSec, Seconds(e, f));
    }
    const double mb = static_cast<double>(corpus.bytes) / 1e6;
    std::printf("dialog scan benchmark: %zu files, %.1f MB, %d signatures (load and compile %.2f s)\n",
                corpus.windowsPaths.size(), mb, TheSignatureMatcher().RecordCount(), Seconds(t0, t1));
    std::printf("  %-34s %8s %10s %12s\n", "", "seconds", "MB/s", "ratio");
    std::printf("  %-34s %8.3f %10.1f %12s\n", "plain chunked read", plainSec, mb / plainSec, "");
    std::printf("  %-34s %8.3f %10.1f %12.3f\n", "engine alone (1 thread)", engineSec, mb / engineSec,
                plainSec / engineSec);
    std::printf("  %-34s %8.3f %10.1f %12.3f\n", "dialog scan run (Go to end)", dialogSec, mb / dialogSec,
                plainSec / dialogSec);
    std::printf("  infected: engine %d, dialog rows %d\n", engineInfected, dialogRows);
    std::printf("  longest turn of the dialog's event loop during the runs: %.1f ms\n", longestStall * 1e3);
    std::printf("dialog / engine throughput ratio: %.3f (required: at least 0.9)\n", engineSec / dialogSec);
    return engineInfected == dialogRows && engineSec / dialogSec >= 0.9 ? 0 : 2;
}

// A folder of `entries` executable files listed, marked and unmarked in the tree.
int Tree(int entries) {
    const support::TempTree scratch;
    const fs::path root = scratch.Root();
    const fs::path big = root / "big";
    fs::create_directories(big);
    for (int i = 0; i < entries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d.exe", i);
        std::ofstream(big / name);
    }
    const fs::path work = root / "work";
    fs::create_directories(work);
    support::WriteSignatureFile(work / "sign.dat",
                                {{"Trojan", {0xDE, 0xAD, 0xBE, 0xEF}}},  // one signature: no ticker message
                                support::Layout::bare);
    fs::current_path(work);

    BenchDialog d(root);
    QTreeWidgetItem* item = d.TopItem("big");
    auto a = Clock::now();
    d.DoubleClick(item);
    QApplication::processEvents();
    auto b = Clock::now();
    d.Click(item);
    d.Space();
    QApplication::processEvents();
    auto c = Clock::now();
    d.Space();
    QApplication::processEvents();
    auto e = Clock::now();
    // A marked folder opened for the first time: listed, and every new item marked.
    d.dlg.m_tree.DeleteAllItems();
    d.dlg.m_selection.DeleteAllItems();
    d.dlg.OnSelchangeDrive();
    QApplication::processEvents();
    item = d.TopItem("big");
    d.Click(item);
    d.Space();
    auto f = Clock::now();
    d.DoubleClick(item);
    QApplication::processEvents();
    auto g = Clock::now();
    std::printf("tree benchmark: a folder of %d executable files\n", entries);
    std::printf("  listed by a double-click (both passes, %d items): %.3f s\n", item->childCount(),
                Seconds(a, b));
    std::printf("  marked by Space (every item):                      %.3f s\n", Seconds(b, c));
    std::printf("  unmarked by Space:                                 %.3f s\n", Seconds(c, e));
    std::printf("  a marked folder opened (listed and marked):        %.3f s\n", Seconds(f, g));
    fs::current_path(fs::temp_directory_path());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    CLI::App app("dialog benchmarks");
    app.require_subcommand(1);
    std::string dir, signatures;
    int rounds = 5;
    int entries = 100000;
    auto* scan = app.add_subcommand("scan", "a dialog scan run against the engine alone");
    scan->add_option("--dir", dir, "corpus folder written by engine_bench corpus")->required();
    scan->add_option("--signatures", signatures, "signature file (default: DIR/sign_100000.dat)");
    scan->add_option("--rounds", rounds);
    auto* tree = app.add_subcommand("tree", "listing and marking a folder of many entries");
    tree->add_option("--entries", entries);
    CLI11_PARSE(app, argc, argv);
    if (*scan)
        return Scan(fs::absolute(dir),
                    signatures.empty() ? fs::absolute(dir) / "sign_100000.dat" : fs::absolute(signatures),
                    rounds);
    return Tree(entries);
}
