// startup_bench: what a scan pays before and around its search, all measured in one run.
//
//   startup_bench --dir D [--signatures F] [--rounds N]
//   startup_bench --compile-only F... [--rounds N] [--threads T]
//
// D is a corpus of `engine_bench corpus` (D/files, D/sign_100000.dat); F defaults to
// D/sign_100000.dat. Each figure is the best of N rounds (default 5), the rounds of the
// different figures interleaved, so that a busy moment of the machine touches all of them:
//   - the load of the signature file, and the compile of the matcher on 1, 2 and all
//     usable cores (the tables of every compile compared with those of 1 thread);
//   - vomarel-scan on one small file, pinned to 1 core and to all: start, load, compile;
//   - the engine alone (the walk and ScanFile of every file, one thread, the matcher built
//     beforehand) against vomarel-scan -j 1 on the whole corpus (all cores, so that the
//     compile runs beside the walk), as a ratio;
//   - vomarel-scan -j 1 pinned to one core against -j 2 pinned to two, as a ratio;
//   - the peak memory (maximum resident set) of those runs.
// All of these cold, with vomarel-scan's matcher cache off (VOMAREL_CACHE_DIR empty), and again
// warm, with the cache in a folder of the benchmark's own holding the list's entry:
//   - the load of the signature file, its key and the read of its cached tables (in-process,
//     on all usable cores, as vomarel-scan's builder thread does them);
//   - vomarel-scan on one small file on 1 core and on all, -j 1 against the engine alone, and
//     -j 1 on 1 core against -j 2 on 2 cores, each with its peak memory.
// VOMAREL_BENCH_SCAN=PATH measures another build of vomarel-scan in the runs (an older one).
//
// --compile-only runs none of the scans: for each signature file F, the load and the compile
// on 1, 2 and all usable cores (or on T threads only), best of N interleaved rounds, with the
// tables' digest of each compile (TablesDigest), so that a change to the compiler can be
// checked to give the same tables and timed on its own (and profiled: `perf record`).
// Its large blocks are mapped from the system and unmapped when freed, as in vomarel-scan
// (ReturnLargeBlocksToTheSystem): each compile's new memory then costs the page faults it costs
// in a fresh vomarel-scan, rather than being taken again from the heap of the round before.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/engine/BenchRuns.h"
#include "platform/DriveTable.h"
#include "scan/ChunkReader.h"
#include "scan/FileScan.h"
#include "scan/Matcher.h"
#include "scan/MatcherTables.h"
#include "signatures/SignatureList.h"

namespace fs = std::filesystem;

namespace {

// Load and compile only: for each file, the best of `rounds` interleaved rounds and the digests.
int CompileOnly(const std::vector<fs::path>& lists, int rounds, unsigned threads) {
    const std::vector<int> cpus = UsableCpus();
    const unsigned cores = static_cast<unsigned>(cpus.size());
    std::vector<unsigned> counts;
    if (threads > 0) {
        counts = {threads};
    } else {
        counts = {1u, std::min(2u, cores), cores};
    }
    struct Figures {
        Best load;
        std::vector<Best> compile;
        std::vector<uint64_t> digest;
        bool identical = true;
        int count = 0;
    };
    std::vector<Figures> figures(lists.size());
    std::vector<SignatureList> loaded(lists.size());
    for (std::size_t f = 0; f < lists.size(); ++f) {
        LoadSignatureFile(lists[f].c_str(), loaded[f], nullptr);
        figures[f].compile.resize(counts.size());
        figures[f].digest.assign(counts.size(), 0);
        figures[f].count = loaded[f].count;
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t f = 0; f < lists.size(); ++f) {
            Figures& fig = figures[f];
            {
                SignatureList l;
                const auto start = Clock::now();
                LoadSignatureFile(lists[f].c_str(), l, nullptr);
                fig.load.Add(Since(start));
            }
            for (std::size_t k = 0; k < counts.size(); ++k) {
                const auto start = Clock::now();
                const SignatureMatcher m(loaded[f], MatcherBuild{counts[k], false});
                fig.compile[k].Add(Since(start));
                const uint64_t d = m.TablesDigest();
                if (round == 0 && k == 0) fig.digest[0] = d;
                fig.digest[k] = d;
                fig.identical = fig.identical && d == fig.digest[0];
            }
        }
    }
    bool identical = true;
    for (std::size_t f = 0; f < lists.size(); ++f) {
        const Figures& fig = figures[f];
        std::printf("%s: %d signatures, load %.4f s\n", lists[f].c_str(), fig.count, fig.load.seconds);
        for (std::size_t k = 0; k < counts.size(); ++k) {
            std::printf("  compile on %2u threads %.4f s, load + compile %.4f s, tables %016llx\n", counts[k],
                        fig.compile[k].seconds, fig.load.seconds + fig.compile[k].seconds,
                        static_cast<unsigned long long>(fig.digest[k]));
        }
        if (!fig.identical) std::printf("  TABLES DIFFER BETWEEN COMPILES\n");
        identical = identical && fig.identical;
    }
    return identical ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir;
    fs::path signatures;
    int rounds = 5;
    std::vector<fs::path> compileOnly;
    unsigned threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--compile-only") {
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
                compileOnly.emplace_back(argv[++i]);
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc) {
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (i + 1 < argc) {
            ++i;
        }
    }
    if (!compileOnly.empty()) {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        return CompileOnly(compileOnly, rounds, threads);
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--dir")
            dir = argv[i + 1];
        else if (a == "--signatures")
            signatures = argv[i + 1];
        else if (a == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (dir.empty() || !fs::is_directory(dir / "files")) {
        std::fprintf(stderr,
                     "usage: startup_bench --dir CORPUS [--signatures FILE] [--rounds N]\n"
                     "  (CORPUS made by: engine_bench corpus --dir CORPUS)\n");
        return 2;
    }
    dir = fs::absolute(dir).lexically_normal();
    if (signatures.empty()) signatures = dir / "sign_100000.dat";
    signatures = fs::absolute(signatures);
    const fs::path files = dir / "files";
    const std::vector<int> cpus = UsableCpus();
    const unsigned cores = static_cast<unsigned>(cpus.size());

    std::vector<std::string> paths;
    double mb = 0;
    DriveTable::Get().Replace({Drive{'c', files.string()}});
    for (const auto& e : fs::directory_iterator(files)) {
        if (!e.is_regular_file()) continue;
        paths.push_back("c:\\" + e.path().filename().string());
        mb += static_cast<double>(e.file_size()) / 1e6;
    }
    std::sort(paths.begin(), paths.end());
    const std::string small = (files / fs::path(paths.front().substr(3))).string();

    SignatureList list;
    LoadSignatureFile(signatures.c_str(), list, nullptr);
    const SignatureMatcher matcher(list, MatcherBuild{cores, false});
    std::printf("corpus: %zu files, %.1f MB in %s; %d signatures in %s; %u usable cores\n", paths.size(), mb,
                files.c_str(), list.count, signatures.c_str(), cores);

    char peakPattern[] = "/tmp/startup-bench-peak-XXXXXX";
    const int peakFd = mkstemp(peakPattern);
    if (peakFd >= 0) close(peakFd);
    const fs::path peakFile = peakPattern;
    // The warm runs' cache: a folder of this run's own, removed at the end.
    char cachePattern[] = "/tmp/startup-bench-cache-XXXXXX";
    const char* cacheMade = mkdtemp(cachePattern);
    const std::string cacheDir = cacheMade != nullptr ? std::string(cacheMade) + "/cache" : std::string();
    auto RunScan = [&](const std::vector<std::string>& args, const std::vector<int>& on, std::size_t n) {
        return RunScanIn(args, on, n, peakFile, "");
    };
    auto RunWarm = [&](const std::vector<std::string>& args, const std::vector<int>& on, std::size_t n) {
        return RunScanIn(args, on, n, peakFile, cacheDir);
    };
    // The entry, written by a first run.
    RunWarm({"-q", "--no-progress", "-d", signatures.string(), small}, cpus, cores);
    std::string entry;
    for (const auto& e : fs::directory_iterator(cacheDir)) entry = e.path().string();
    const std::uintmax_t entryBytes = entry.empty() ? 0 : fs::file_size(entry);
    Best warmLoad, warmKey, warmRead, warmSmallOne, warmSmallAll, warmJ1, warmOneCore, warmTwoCores;
    int warmStatus = -1;
    bool warmIdentical = true;
    const unsigned threadCounts[3] = {1, std::min(2u, cores), cores};
    Best load, compile[3], smallOne, smallAll, engine, cliJ1, cliOneCore, cliTwoCores;
    bool identical = true;
    int infected = 0, cliStatus = -1;
    const uint64_t digest = SignatureMatcher(list, MatcherBuild{1, false}).TablesDigest();
    for (int round = 0; round < rounds; ++round) {
        {
            SignatureList l;
            const auto start = Clock::now();
            LoadSignatureFile(signatures.c_str(), l, nullptr);
            load.Add(Since(start));
        }
        for (int k = 0; k < 3; ++k) {
            const auto start = Clock::now();
            const SignatureMatcher m(list, MatcherBuild{threadCounts[k], false});
            compile[k].Add(Since(start));
            identical = identical && m.TablesDigest() == digest;
        }
        if (!entry.empty()) {
            SignatureList l;
            auto start = Clock::now();
            LoadSignatureFile(signatures.c_str(), l, nullptr);
            warmLoad.Add(Since(start));
            start = Clock::now();
            const MatcherTablesKey key = TablesKeyOf(l.first, l.count, MatcherStrategies{}, cores);
            warmKey.Add(Since(start));
            start = Clock::now();
            // As the command line reads it: by offset, on the threads the compile would have.
            const int fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
            const TablesAt at = [fd](unsigned char* to, std::size_t n, std::uint64_t from) -> std::size_t {
                const ssize_t r = fd >= 0 ? ::pread(fd, to, n, static_cast<off_t>(from)) : -1;
                return r > 0 ? static_cast<std::size_t>(r) : 0;
            };
            const auto read = ReadMatcherTables(l.first, l.count, MatcherStrategies{}, key, at,
                                                static_cast<std::size_t>(entryBytes), cores);
            if (fd >= 0) ::close(fd);
            warmRead.Add(Since(start));
            warmIdentical = warmIdentical && read && read->TablesDigest() == digest;
        }
        warmSmallOne.Add(RunWarm({"-q", "--no-progress", "-d", signatures.string(), small}, cpus, 1));
        warmSmallAll.Add(RunWarm({"-q", "--no-progress", "-d", signatures.string(), small}, cpus, cores));
        {
            const Run w = RunWarm(
                {"-q", "--no-progress", "-d", signatures.string(), "-j", "1", files.string()}, cpus, cores);
            warmJ1.Add(w);
            warmStatus = w.status;
        }
        warmOneCore.Add(
            RunWarm({"-q", "--no-progress", "-d", signatures.string(), "-j", "1", files.string()}, cpus, 1));
        if (cores >= 2) {
            warmTwoCores.Add(RunWarm(
                {"-q", "--no-progress", "-d", signatures.string(), "-j", "2", files.string()}, cpus, 2));
        }
        smallOne.Add(RunScan({"-q", "--no-progress", "-d", signatures.string(), small}, cpus, 1));
        smallAll.Add(RunScan({"-q", "--no-progress", "-d", signatures.string(), small}, cpus, cores));
        {
            const auto start = Clock::now();
            infected = 0;
            for (const std::string& path : paths) {
                CountingControl control;
                infected += ScanFile(path, kScanChunkSize, matcher, control).Infected();
            }
            engine.Add(Since(start));
        }
        const Run j1 = RunScan({"-q", "--no-progress", "-d", signatures.string(), "-j", "1", files.string()},
                               cpus, cores);
        cliJ1.Add(j1);
        cliStatus = j1.status;
        cliOneCore.Add(
            RunScan({"-q", "--no-progress", "-d", signatures.string(), "-j", "1", files.string()}, cpus, 1));
        if (cores >= 2) {
            cliTwoCores.Add(RunScan(
                {"-q", "--no-progress", "-d", signatures.string(), "-j", "2", files.string()}, cpus, 2));
        }
    }

    std::printf("infected files: %d (engine), vomarel-scan exit status %d\n", infected, cliStatus);
    std::printf("\ncold: vomarel-scan's matcher cache off\n");
    std::printf("load of the signature file:                 %.3f s\n", load.seconds);
    std::printf("compile on 1 / %u / %u threads:               %.3f / %.3f / %.3f s (tables %s)\n",
                threadCounts[1], threadCounts[2], compile[0].seconds, compile[1].seconds, compile[2].seconds,
                identical ? "identical to 1 thread's" : "DIFFERENT FROM 1 THREAD'S");
    std::printf("load + compile, 1 thread:                   %.3f s\n", load.seconds + compile[0].seconds);
    std::printf("load + compile, %u threads:                  %.3f s\n", threadCounts[1],
                load.seconds + compile[1].seconds);
    std::printf("load + compile, %u threads:                 %.3f s\n", threadCounts[2],
                load.seconds + compile[2].seconds);
    std::printf("vomarel-scan on one small file, 1 core:     %.3f s, peak %.1f MB\n", smallOne.seconds,
                static_cast<double>(smallOne.peakKb) / 1024.0);
    std::printf("vomarel-scan on one small file, %u cores:   %.3f s, peak %.1f MB\n", cores, smallAll.seconds,
                static_cast<double>(smallAll.peakKb) / 1024.0);
    std::printf("engine alone, 1 thread:                     %.0f MB/s (%.3f s)\n", mb / engine.seconds,
                engine.seconds);
    std::printf("vomarel-scan -j 1 (%u cores):               %.0f MB/s (%.3f s), peak %.1f MB\n", cores,
                mb / cliJ1.seconds, cliJ1.seconds, static_cast<double>(cliJ1.peakKb) / 1024.0);
    std::printf("vomarel-scan -j 1 / engine alone:           %.2f\n", engine.seconds / cliJ1.seconds);
    std::printf("vomarel-scan -j 1 on 1 core:                %.0f MB/s (%.3f s), peak %.1f MB\n",
                mb / cliOneCore.seconds, cliOneCore.seconds, static_cast<double>(cliOneCore.peakKb) / 1024.0);
    if (cores >= 2) {
        std::printf("vomarel-scan -j 2 on 2 cores:               %.0f MB/s (%.3f s), peak %.1f MB\n",
                    mb / cliTwoCores.seconds, cliTwoCores.seconds,
                    static_cast<double>(cliTwoCores.peakKb) / 1024.0);
        std::printf("1 core -> 2 cores, whole process:           %.2f\n",
                    cliOneCore.seconds / cliTwoCores.seconds);
    }
    std::printf("\nwarm: vomarel-scan's matcher cache holds the list's tables (%.1f MB, exit status %d)\n",
                static_cast<double>(entryBytes) / 1e6, warmStatus);
    std::printf("load + key + cached tables:                 %.3f s + %.3f s + %.3f s = %.3f s (tables %s)\n",
                warmLoad.seconds, warmKey.seconds, warmRead.seconds,
                warmLoad.seconds + warmKey.seconds + warmRead.seconds,
                warmIdentical ? "identical to the compile's" : "DIFFERENT FROM THE COMPILE'S");
    std::printf("vomarel-scan on one small file, 1 core:     %.3f s, peak %.1f MB\n", warmSmallOne.seconds,
                static_cast<double>(warmSmallOne.peakKb) / 1024.0);
    std::printf("vomarel-scan on one small file, %u cores:   %.3f s, peak %.1f MB\n", cores,
                warmSmallAll.seconds, static_cast<double>(warmSmallAll.peakKb) / 1024.0);
    std::printf("vomarel-scan -j 1 (%u cores):               %.0f MB/s (%.3f s), peak %.1f MB\n", cores,
                mb / warmJ1.seconds, warmJ1.seconds, static_cast<double>(warmJ1.peakKb) / 1024.0);
    std::printf("vomarel-scan -j 1 / engine alone:           %.2f\n", engine.seconds / warmJ1.seconds);
    std::printf("vomarel-scan -j 1 on 1 core:                %.0f MB/s (%.3f s), peak %.1f MB\n",
                mb / warmOneCore.seconds, warmOneCore.seconds,
                static_cast<double>(warmOneCore.peakKb) / 1024.0);
    if (cores >= 2) {
        std::printf("vomarel-scan -j 2 on 2 cores:               %.0f MB/s (%.3f s), peak %.1f MB\n",
                    mb / warmTwoCores.seconds, warmTwoCores.seconds,
                    static_cast<double>(warmTwoCores.peakKb) / 1024.0);
        std::printf("1 core -> 2 cores, whole process:           %.2f\n",
                    warmOneCore.seconds / warmTwoCores.seconds);
    }
    std::error_code ec;
    fs::remove(peakFile, ec);
    if (cacheMade != nullptr) fs::remove_all(cacheMade, ec);
    return identical && warmIdentical ? 0 : 1;
}
