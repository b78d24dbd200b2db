// The cost of the dialog's per-chunk work (the Go caption's stop check and the progress
// bar's PBM_DELTAPOS step, made from the scan thread as a run makes them) against the time to
// search one 100,000-byte chunk, with the user-interface thread running its event loop.
// Also a whole file scanned through MatchFile against the same scan with a control that only
// counts, so the dialog's share shows end to end. Prints one table; the target is a share of
// less than 5%.
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/DriveTable.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"
#include "res/Resource.h"
#include "scan/ChunkReader.h"
#include "scan/FileScan.h"
#include "scan/TheSignatureMatcher.h"
#include "scan/dialog/DialogScanControl.h"
#include "scan/dialog/MatchFile.h"
#include "tests/support/DriveTree.h"
#include "tests/support/Signatures.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const DialogItemTemplate kItems[] = {
    {ControlKind::PushButton, IDC_GO, "Stop", 10, 10, 50, 14, ts::TabStop},
    {ControlKind::Progress, IDC_PROGRESS, "", 70, 10, 10, 100, ts::Vertical | ts::Smooth},
    {ControlKind::ListView, IDC_RESULTS, "", 90, 10, 200, 60, ts::ReportView},
};
const DialogTemplate kTemplate{IDD_MAIN,        "Vomarel", 300,   120, ws::Caption | ws::Popup,
                               "MS Sans Serif", 8,         kItems};

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    CWinApp app("Vomarel");
    CDialog dialog(kTemplate);
    if (!dialog.Create()) return 1;
    app.m_pMainWnd = &dialog;
    auto* progress = dynamic_cast<CProgressCtrl*>(dialog.GetDlgItem(IDC_PROGRESS));
    progress->SetRange64(0, int64_t{1} << 50);

    // 100 random signatures of 8 to 64 bytes, the matcher's fastest case, so the dialog's
    // share is the largest it gets.
    const support::DriveTree tree;  // drive c:, removed at the end
    const std::string root = tree.Root();
    std::mt19937 rng(12345);
    std::vector<support::Signature> signatures;
    for (int i = 0; i < 100; ++i) {
        support::Bytes bytes(8 + rng() % 57);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() & 0xFF);
        signatures.push_back({"S" + std::to_string(i), bytes});
    }
    support::WriteSignatureFile(root + "/sign.dat", signatures, support::Layout::bare);
    if (LoadSignatureFile((root + "/sign.dat").c_str(), TheSignatureList()) != 0) return 1;
    CompileTheSignatureMatcher();
    const SignatureMatcher& matcher = TheSignatureMatcher();

    std::vector<unsigned char> chunk(kScanChunkSize);
    for (auto& c : chunk) c = static_cast<unsigned char>(rng());
    const std::size_t fileSize = 64u << 20;
    {
        std::ofstream f(root + "/big.exe", std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t done = 0; done < fileSize; done += block.size()) {
            for (auto& c : block) c = static_cast<char>(rng());
            f.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }

    std::thread worker([&] {
        // One chunk's search.
        const int chunks = 2000;
        int32_t sink = 0;
        auto t0 = Clock::now();
        for (int i = 0; i < chunks; ++i) sink += matcher.FindLast(chunk.data(), chunk.size());
        const double perChunk = Seconds(Clock::now() - t0) / chunks;

        // The dialog's per-chunk work, as MatchFile does it from the scan thread.
        const int calls = 200000;
        DialogScanControl control(progress);
        bool stop = false;
        t0 = Clock::now();
        for (int i = 0; i < calls; ++i) {
            stop = stop || control.StopRequested();
            control.Advance(static_cast<uint32_t>(kScanChunkSize));
        }
        const double perCall = Seconds(Clock::now() - t0) / calls;

        // A whole file: MatchFile against ScanFile with a counting control (warm cache).
        CountingControl counting;
        ScanFile("c:\\big.exe", kScanChunkSize, matcher, counting);
        t0 = Clock::now();
        ScanFile("c:\\big.exe", kScanChunkSize, matcher, counting);
        const double plain = Seconds(Clock::now() - t0);
        std::string category;
        t0 = Clock::now();
        MatchFile("c:\\big.exe", kScanChunkSize, category, progress);
        const double dialogScan = Seconds(Clock::now() - t0);

        std::printf("dialog per-chunk work against a chunk's scan (100 signatures, chunk %d bytes)\n",
                    kScanChunkSize);
        std::printf("| measure | value |\n| --- | --- |\n");
        std::printf("| search of one chunk | %.1f us |\n", perChunk * 1e6);
        std::printf("| stop check + progress step | %.3f us |\n", perCall * 1e6);
        std::printf("| share of the chunk's search | %.3f %% |\n", 100.0 * perCall / perChunk);
        std::printf("| %zu MB file, counting control | %.1f ms (%.0f MB/s) |\n", fileSize >> 20, plain * 1e3,
                    static_cast<double>(fileSize) / plain / 1e6);
        std::printf("| %zu MB file, MatchFile | %.1f ms (%.0f MB/s) |\n", fileSize >> 20, dialogScan * 1e3,
                    static_cast<double>(fileSize) / dialogScan / 1e6);
        std::printf("| MatchFile over counting | %.3f |\n", dialogScan / plain);
        std::printf("(stop seen: %d, sink %d)\n", stop ? 1 : 0, sink);
        QMetaObject::invokeMethod(
            &qapp, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    const int rc = QApplication::exec();
    worker.join();
    app.m_pMainWnd = nullptr;
    dialog.DestroyWindow();
    return rc;
}
