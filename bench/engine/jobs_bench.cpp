// jobs_bench: how the scan of a corpus scales from one core to two, layer by layer, in one run.
//
//   jobs_bench --dir D [--signatures F ...] [--rounds N]
//
// Run it pinned to two cores (taskset -c 11,12 jobs_bench ...): the first of the usable cores
// is the "one core", the first two are the "two cores". D is a corpus of `engine_bench corpus`
// (D/files); each F (default D/sign_100.dat, D/sign_10000.dat, D/sign_100000.dat) gives one
// block of figures. Each figure is the best of N rounds (default 7), the rounds of all
// figures interleaved, so that a busy moment of the machine touches all of them:
//   - the plain read: every file read in the scanner's chunks, no search, one thread on one
//     core against two threads on two;
//   - the engine alone: ScanFile over every file, one thread on one core against two threads
//     (taking the files in turn) on two: what the machine gives, the ceiling of the rest;
//     and its tail: how long the first of the two threads to run out of files waited for
//     the other (a file is never split between jobs; the tail shows what that costs);
//   - the command line's scan job in this process (RunScanJob, the matcher built
//     beforehand): -j 1 on one core against -j 2 on two: the walk, the jobs, the ordered
//     hand-over and the read-ahead, without the process's start and the compile;
//   - the whole vomarel-scan -j 1 on one core against -j 2 on two (start, load and compile
//     included).
// VOMAREL_BENCH_SCAN=PATH measures another build of vomarel-scan in the whole-process runs.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/BenchRuns.h"
#include "cli/ScanJob.h"
#include "cli/ScanRoots.h"
#include "platform/DriveTable.h"
#include "scan/ChunkReader.h"
#include "scan/FileScan.h"
#include "scan/Matcher.h"
#include "signatures/SignatureList.h"

namespace fs = std::filesystem;

namespace {

// Every file read in the scanner's chunks (no search) on `threads` threads that take the
// files in turn.
double PlainRead(const std::vector<std::string>& hostPaths, unsigned threads) {
    std::atomic<std::size_t> next{0};
    const auto start = Clock::now();
    const auto work = [&] {
        std::vector<char> buffer(kScanChunkSize);
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < hostPaths.size();) {
            const int fd = open(hostPaths[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            while (read(fd, buffer.data(), buffer.size()) > 0) {}
            close(fd);
        }
    };
    std::vector<std::thread> others;
    for (unsigned t = 1; t < threads; ++t) others.emplace_back(work);
    work();
    for (auto& t : others) t.join();
    return Since(start);
}

// ScanFile over every file on `threads` threads that take the files in turn; `tail`: how long
// the first thread to run out of files waited for the last one.
double EngineAlone(const std::vector<std::string>& paths, const SignatureMatcher& matcher, unsigned threads,
                   double& tail) {
    std::atomic<std::size_t> next{0};
    std::mutex doneMutex;
    std::vector<Clock::time_point> done;
    const auto start = Clock::now();
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();) {
            CountingControl control;
            ScanFile(paths[i], kScanChunkSize, matcher, control);
        }
        const std::lock_guard lock(doneMutex);
        done.push_back(Clock::now());
    };
    std::vector<std::thread> others;
    for (unsigned t = 1; t < threads; ++t) others.emplace_back(work);
    work();
    for (auto& t : others) t.join();
    const auto [first, last] = std::minmax_element(done.begin(), done.end());
    tail = std::chrono::duration<double>(*last - *first).count();
    return Since(start);
}

class NullSink : public ScanSink {
public:
    void FileInfected(const ScanRecord&) override { ++infected; }
    int infected = 0;
};

struct JobRun {
    double seconds = 0;
    int infected = 0;
};

JobRun ScanJobIn(const std::vector<ScanRoot>& roots, const SignatureMatcher& matcher, unsigned jobs) {
    ScanJobSettings settings;
    settings.jobs = jobs;
    NullSink sink;
    const auto start = Clock::now();
    const ScanJobResult result = RunScanJob(roots, matcher, settings, sink);
    JobRun run;
    run.seconds = Since(start);
    run.infected = static_cast<int>(result.infected.size());
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir;
    std::vector<fs::path> lists;
    int rounds = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--dir")
            dir = argv[i + 1];
        else if (a == "--signatures")
            lists.emplace_back(argv[i + 1]);
        else if (a == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::vector<int> cpus = UsableCpus();
    if (dir.empty() || !fs::is_directory(dir / "files") || cpus.size() < 2) {
        std::fprintf(stderr,
                     "usage: taskset -c A,B jobs_bench --dir CORPUS [--signatures FILE ...] [--rounds N]\n"
                     "  (CORPUS made by: engine_bench corpus --dir CORPUS; two or more usable cores)\n");
        return 2;
    }
    dir = fs::absolute(dir).lexically_normal();
    if (lists.empty())
        for (const char* name : {"sign_100.dat", "sign_10000.dat", "sign_100000.dat"})
            lists.push_back(dir / name);
    const fs::path files = dir / "files";

    // The engine's paths over a drive of the corpus's folder; the scan job's roots as the
    // command line resolves the folder.
    std::vector<std::string> paths;
    std::vector<std::string> hostPaths;
    double mb = 0;
    DriveTable::Get().Replace({Drive{'c', files.string()}});
    for (const auto& e : fs::directory_iterator(files)) {
        if (!e.is_regular_file()) continue;
        paths.push_back("c:\\" + e.path().filename().string());
        hostPaths.push_back(e.path().string());
        mb += static_cast<double>(e.file_size()) / 1e6;
    }
    std::sort(paths.begin(), paths.end());
    std::sort(hostPaths.begin(), hostPaths.end());
    std::vector<RootProblem> problems;
    const std::vector<ScanRoot> roots = ResolveScanRoots({files.string()}, problems);
    std::printf("corpus: %zu files, %.1f MB in %s; one core: cpu %d, two cores: cpus %d,%d\n", paths.size(),
                mb, files.c_str(), cpus[0], cpus[0], cpus[1]);

    struct Block {
        fs::path list;
        SignatureList signatures;
        std::unique_ptr<SignatureMatcher> matcher;
        Best read[2], engine[2], job[2], whole[2];
        double tail = 0;  // the longest of the rounds' tails
        int infected[2] = {0, 0};
    };
    std::vector<Block> blocks(lists.size());
    for (std::size_t b = 0; b < lists.size(); ++b) {
        blocks[b].list = fs::absolute(lists[b]);
        LoadSignatureFile(blocks[b].list.c_str(), blocks[b].signatures, nullptr);
        blocks[b].matcher = std::make_unique<SignatureMatcher>(blocks[b].signatures, MatcherBuild{2, false});
    }
    for (int round = 0; round < rounds; ++round) {
        for (Block& b : blocks) {
            for (unsigned n = 1; n <= 2; ++n) {
                PinTo(cpus, n);
                b.read[n - 1].Add(PlainRead(hostPaths, n));
                double tail = 0;
                b.engine[n - 1].Add(EngineAlone(paths, *b.matcher, n, tail));
                if (n == 2) b.tail = std::max(b.tail, tail);
                const JobRun run = ScanJobIn(roots, *b.matcher, n);
                b.job[n - 1].Add(run.seconds);
                b.infected[n - 1] = run.infected;
                b.whole[n - 1].Add(RunScanIn(
                    {"-q", "--no-progress", "-d", b.list.string(), "-j", std::to_string(n), files.string()},
                    cpus, n, {}, std::nullopt));
            }
            PinTo(cpus, cpus.size());
        }
    }
    for (const Block& b : blocks) {
        std::printf("\n%d signatures (%s), infected files -j 1 / -j 2: %d / %d\n", b.signatures.count,
                    b.list.filename().c_str(), b.infected[0], b.infected[1]);
        const auto row = [&](const char* what, const Best(&best)[2]) {
            std::printf("  %-34s %7.1f ms  %7.1f ms  %5.2f\n", what, best[0].seconds * 1e3,
                        best[1].seconds * 1e3, best[0].seconds / best[1].seconds);
        };
        std::printf("  %-34s %10s  %10s  %5s\n", "", "1 core", "2 cores", "ratio");
        row("plain read (1 / 2 threads)", b.read);
        row("engine alone (1 / 2 threads)", b.engine);
        row("scan job in-process (-j 1 / -j 2)", b.job);
        row("vomarel-scan (-j 1 / -j 2)", b.whole);
        std::printf("  the tail of 2 threads: the first waited for the last at most %.2f ms\n", b.tail * 1e3);
    }
    return 0;
}
