// cli_speed: how fast vomarel-scan scans, measured in one run against the engine alone and
// a plain read of the same files.
//
//   cli_speed [--mb N] [--signatures N] [--keep DIR]
//   cli_speed --engine-corpus DIR [--signature-file FILE]
//
// The second form measures on the engine benchmark's corpus (bench/engine: DIR/files and
// DIR/sign_100000.dat, made by `engine_bench corpus` or make_real_corpus.sh) instead.
//
// Builds a corpus of real executables (the machine's ELF programs and libraries, copied
// under .exe names and repeated, about N MB, default 1024) and a signature file of 100,000 signatures
// (8 to 40 random bytes each, plus a few cut from corpus files so that infections exist),
// then measures, each the best of five runs on a warm page cache:
//   - loading the signature file and compiling the matcher (in process), and a whole
//     vomarel-scan run on one small file (process start, load, scan);
//   - the engine alone: the walk and ScanFile of every file on one thread;
//   - a plain read of the same files in 100,000-byte chunks on 1, 2 and all threads;
//   - vomarel-scan -j 1, -j 2 and -j <all cores>, each run paired with a run on one small
//     file right before it: the scan without the fixed cost of a run is the median of the
//     pairs' differences, and is shown as noise where it is within the spread of the small runs.
// and prints MB/s and the ratios that matter: -j 1 against the engine, the speed-up from 1
// to 2 jobs, and -j all against what the plain parallel read allows.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/DriveTable.h"
#include "scan/ChunkReader.h"
#include "scan/ExecutableName.h"
#include "scan/FileScan.h"
#include "scan/Matcher.h"
#include "scan/Walk.h"
#include "signatures/SignatureList.h"
#include "BenchCorpus.h"
#include "tests/support/TempTree.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace bench_cli;

namespace {

double Seconds(const std::function<void()>& run, int repeats = 5) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void PlainRead(const std::vector<std::string>& files, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            std::vector<char> buffer(kScanChunkSize);
            volatile unsigned char sink = 0;
            for (std::size_t i = next++; i < files.size(); i = next++) {
                const int fd = open(files[i].c_str(), O_RDONLY);
                if (fd < 0) continue;
                ssize_t n;
                while ((n = read(fd, buffer.data(), buffer.size())) > 0)
                    sink = sink ^ static_cast<unsigned char>(buffer[0]);
                close(fd);
            }
            (void)sink;
        });
    }
    for (auto& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t wantMb = 1024;
    int signatures = 100000;
    std::string keep;
    std::string engineCorpus;
    std::string givenSignatures;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--mb")
            wantMb = std::stoull(argv[i + 1]);
        else if (a == "--signatures")
            signatures = std::stoi(argv[i + 1]);
        else if (a == "--keep")
            keep = argv[i + 1];
        else if (a == "--engine-corpus")
            engineCorpus = argv[i + 1];
        else if (a == "--signature-file")
            givenSignatures = argv[i + 1];
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    std::optional<support::TempTree> scratch;  // the work folder unless --keep names one
    if (keep.empty()) scratch.emplace();
    const fs::path work = keep.empty() ? fs::path(scratch->Root()) : fs::path(keep);
    std::uint64_t total = 0;
    std::vector<std::string> files;
    fs::path corpusDir;
    std::string signFile;
    if (engineCorpus.empty()) {
        corpusDir = work / "corpus";
        fs::create_directories(corpusDir);
        files = BuildCorpus(corpusDir, wantMb << 20, total);
        signFile = (work / "sign.dat").string();
        WriteSignatures(signFile, signatures, files);
    } else {
        corpusDir = fs::canonical(fs::path(engineCorpus) / "files");
        signFile =
            givenSignatures.empty() ? (fs::path(engineCorpus) / "sign_100000.dat").string() : givenSignatures;
        signFile = fs::canonical(signFile).string();
        for (const auto& e : fs::recursive_directory_iterator(corpusDir)) {
            if (e.is_regular_file() && IsExecutableName(e.path().string())) {
                files.push_back(e.path().string());
                total += e.file_size();
            }
        }
    }
    std::ofstream(work / "small.exe", std::ios::binary) << "a small clean program";
    const double mb = static_cast<double>(total) / 1e6;
    {
        SignatureList counted;
        LoadSignatureFile(signFile.c_str(), counted, nullptr);
        signatures = counted.count;
    }
    std::printf("corpus: %zu files, %.1f MB in %s; %d signatures in %s; %u cores\n", files.size(), mb,
                corpusDir.c_str(), signatures, signFile.c_str(), cores);

    // Load and compile.
    const double load = Seconds([&] {
        SignatureList list;
        LoadSignatureFile(signFile.c_str(), list, nullptr);
        SignatureMatcher m(list);
    });
    const double smallRun = Seconds([&] {
        RunCli({"-q", "--no-progress", "-d", signFile, "small.exe"}, work.string());
    });

    SignatureList list;
    LoadSignatureFile(signFile.c_str(), list, nullptr);
    const SignatureMatcher matcher(list);

    PlainRead(files, cores);  // warm the page cache
    double read[3];
    const unsigned threadCounts[3] = {1, 2, cores};
    for (int k = 0; k < 3; ++k) read[k] = Seconds([&] { PlainRead(files, threadCounts[k]); });

    // The engine alone, one thread: the walk and ScanFile, nothing printed.
    const auto windowsRoot = DriveTable::Get().ToWindows(corpusDir.string());
    std::uint64_t infected = 0;
    const double engine = Seconds([&] {
        infected = 0;
        Walk(*windowsRoot + "\\", [&](const WalkFile& f) {
            if (!IsExecutableName(f.path)) return WalkStep::next;
            CountingControl control;
            if (ScanFile(f.path, kScanChunkSize, matcher, control).Infected()) ++infected;
            return WalkStep::next;
        });
    });

    // The engine on N threads, files handed out in walk order by an atomic counter, no
    // ordering and no output: what the command line's scheduler could reach at best.
    std::vector<std::string> windowsFiles;
    Walk(*windowsRoot + "\\", [&](const WalkFile& f) {
        if (IsExecutableName(f.path)) windowsFiles.push_back(f.path);
        return WalkStep::next;
    });
    const double walkOnly = Seconds([&] {
        std::size_t n = 0;
        Walk(*windowsRoot + "\\", [&](const WalkFile& f) {
            n += IsExecutableName(f.path) ? 1 : 0;
            return WalkStep::next;
        });
    });
    double engineN[3];
    for (int k = 0; k < 3; ++k) {
        engineN[k] = Seconds([&] {
            std::atomic<std::size_t> next{0};
            std::vector<std::thread> pool;
            for (unsigned t = 0; t < threadCounts[k]; ++t) {
                pool.emplace_back([&] {
                    for (std::size_t i = next++; i < windowsFiles.size(); i = next++) {
                        CountingControl control;
                        ScanFile(windowsFiles[i], kScanChunkSize, matcher, control);
                    }
                });
            }
            for (auto& t : pool) t.join();
        });
    }

    // Each whole run is paired with a run on one small file right before it, so that the
    // fixed cost of a run (process start, signature load, matcher compile) is taken from the
    // same moment of the machine; the scan alone is the median of the pairs' differences.
    double cli[3];
    double scanOnly[3];
    bool scanTold[3];
    std::vector<double> smalls;
    int status = 0;
    for (int k = 0; k < 3; ++k) {
        std::vector<double> whole;
        std::vector<double> differences;
        for (int r = 0; r < 5; ++r) {
            const double small = Seconds(
                [&] {
                    RunCli({"-q", "--no-progress", "-d", signFile, "small.exe"}, work.string());
                },
                1);
            const double run = Seconds(
                [&] {
                    status = RunCli({"-q", "--no-progress", "-d", signFile, "-j",
                                     std::to_string(threadCounts[k]), corpusDir.string()},
                                    work.string());
                },
                1);
            smalls.push_back(small);
            whole.push_back(run);
            differences.push_back(run - small);
        }
        cli[k] = *std::min_element(whole.begin(), whole.end());
        std::sort(differences.begin(), differences.end());
        scanOnly[k] = differences[differences.size() / 2];
    }
    // A difference within the spread of the small runs (between their first and third
    // quartiles) cannot be told from noise: no speed is printed for it rather than one
    // divided by almost nothing.
    std::sort(smalls.begin(), smalls.end());
    const double smallLow = smalls[smalls.size() / 4];
    const double smallHigh = smalls[smalls.size() * 3 / 4];
    const double startNoise = smallHigh - smallLow;
    for (int k = 0; k < 3; ++k) scanTold[k] = scanOnly[k] > startNoise && scanOnly[k] > 0;

    std::printf("infected files found: %llu (vomarel-scan exit status %d)\n",
                static_cast<unsigned long long>(infected), status);
    std::printf(
        "load of %d signatures + matcher compile: %.3f s; whole vomarel-scan run on one small file: %.3f s\n",
        signatures, load, smallRun);
    std::printf("%-34s %10s %10s %10s\n", "MB/s", "1 thread", "2 threads", "all");
    std::printf("%-34s %10.0f %10.0f %10.0f\n", "plain read (100,000-byte chunks)", mb / read[0],
                mb / read[1], mb / read[2]);
    std::printf("walk alone (no file opened): %.3f s for %zu files\n", walkOnly, windowsFiles.size());
    std::printf("%-34s %10.0f %10s %10s\n", "engine alone (walk + ScanFile)", mb / engine, "", "");
    std::printf("%-34s %10.0f %10.0f %10.0f\n", "engine on N threads, unordered", mb / engineN[0],
                mb / engineN[1], mb / engineN[2]);
    std::printf("%-34s %10.0f %10.0f %10.0f\n", "vomarel-scan -j 1 / 2 / all", mb / cli[0], mb / cli[1],
                mb / cli[2]);
    auto speed = [&](int k) {
        char text[32];
        if (scanTold[k])
            std::snprintf(text, sizeof text, "%.0f", mb / scanOnly[k]);
        else
            std::snprintf(text, sizeof text, "%s", "noise");
        return std::string(text);
    };
    auto ratio = [&](double over, int k) {
        char text[32];
        if (scanTold[k])
            std::snprintf(text, sizeof text, "%.2f", over / scanOnly[k]);
        else
            std::snprintf(text, sizeof text, "%s", "n/a");
        return std::string(text);
    };
    auto speedUp = [&](int from, int to) {
        char text[32];
        if (scanTold[from] && scanTold[to])
            std::snprintf(text, sizeof text, "%.2f", scanOnly[from] / scanOnly[to]);
        else
            std::snprintf(text, sizeof text, "%s", "n/a");
        return std::string(text);
    };
    std::printf("%-34s %10s %10s %10s\n", "  the same less start-up and load", speed(0).c_str(),
                speed(1).c_str(), speed(2).c_str());
    std::printf(
        "  (start-up and load, the run on one small file: %.3f to %.3f s between the quartiles of the\n"
        "   pairs; a scan time within that spread is shown as noise)\n",
        smallLow, smallHigh);
    std::printf("vomarel-scan -j 1 / engine alone:             %.2f (less start-up and load: %s)\n",
                engine / cli[0], ratio(engine, 0).c_str());
    std::printf("speed-up -j 1 -> -j 2:                        %.2f (less start-up and load: %s)\n",
                cli[0] / cli[1], speedUp(0, 1).c_str());
    std::printf(
        "speed-up -j 1 -> -j %u:                       %.2f (less start-up and load: %s; plain read 1 -> %u "
        "threads: %.2f)\n",
        cores, cli[0] / cli[2], speedUp(0, 2).c_str(), cores, read[0] / read[2]);
    std::printf(
        "engine unordered speed-up 1 -> 2: %.2f, 1 -> %u: %.2f; vomarel-scan -j %u / engine unordered on %u: "
        "%s\n",
        engineN[0] / engineN[1], cores, engineN[0] / engineN[2], cores, cores, ratio(engineN[2], 2).c_str());

    return 0;
}
