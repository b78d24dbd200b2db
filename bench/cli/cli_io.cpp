// cli_io: what the command line costs per file and per byte read from the disk, against a
// plain reader of the same files, all measured in one run.
//
//   cli_io [--mb N] [--signatures N] [--small-files N] [--rounds N] [--keep DIR] [--no-cold]
//
// Builds a corpus of real executables (the machine's ELF programs and libraries under .exe
// names, about N MB, default 512) and a signature file (default 100 signatures: random byte
// strings, plus a few cut from corpus files), then cuts the same bytes into N files of
// 10,240 bytes (default 50,000) in one folder, and measures:
//   - small files, warm page cache: vomarel-scan -j 1 on the folder against a plain reader
//     (readdir, then open, read in 100,000-byte chunks, close, one file after another), each
//     round one plain pass then one scan, the best of each and the median of the rounds'
//     ratios;
//   - peak memory of a walk of that folder (in a child process, the walk alone and the whole
//     vomarel-scan run) against the same on an empty folder;
//   - cold page cache (root only; --no-cold leaves it out): before each run the page cache is
//     dropped (echo 3 > /proc/sys/vm/drop_caches); the plain reader on one thread and
//     vomarel-scan -j 1 on the corpus of real executables take turns, and each round's ratio
//     is printed with the median, lowest and highest, as the disk may be shared
//     (VOMAREL_BENCH_BEFORE=OLDER-BUILD adds that build's turn to each round, warm and cold).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BenchCorpus.h"
#include "platform/DriveTable.h"
#include "scan/ChunkReader.h"
#include "scan/Walk.h"
#include "tests/support/TempTree.h"

using namespace bench_cli;
using Clock = std::chrono::steady_clock;

namespace {

double Time(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a plain reader does with a folder tree: list it, then open, read to the end in
// 100,000-byte chunks and close each regular file, one after another.
void PlainReadTree(const std::string& folder, std::vector<char>& buffer) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    std::vector<std::string> folders;
    while (const dirent* d = readdir(dir)) {
        if (d->d_name[0] == '.' && (d->d_name[1] == '\0' || (d->d_name[1] == '.' && d->d_name[2] == '\0')))
            continue;
        if (d->d_type == DT_DIR)
            folders.push_back(folder + "/" + d->d_name);
        else if (d->d_type == DT_REG)
            names.push_back(folder + "/" + d->d_name);
    }
    closedir(dir);
    volatile char sink = 0;
    for (const std::string& name : names) {
        const int fd = open(name.c_str(), O_RDONLY);
        if (fd < 0) continue;
        ssize_t n;
        while ((n = read(fd, buffer.data(), buffer.size())) > 0) sink = sink ^ buffer[0];
        close(fd);
    }
    (void)sink;
    for (const std::string& sub : folders) PlainReadTree(sub, buffer);
}

double PlainRead(const std::string& folder) {
    std::vector<char> buffer(kScanChunkSize);
    return Time([&] { PlainReadTree(folder, buffer); });
}

// The walk the command line uses over `folder`, in a process of its own (cli_io --walk DIR).
int WalkOnly(const std::string& folder) {
    const auto root = DriveTable::Get().ToWindows(folder);
    if (!root) return 1;
    std::size_t files = 0;
    Walk(*root + "\\", [&](const WalkFile&) {
        ++files;
        return WalkStep::next;
    });
    std::printf("%zu\n", files);
    return 0;
}

// cli_io --rss PROGRAM ARGS...: runs PROGRAM (its output thrown away) and prints its peak
// memory in KB. The peak of a child counts the memory of the process it was forked from, so
// the program is started from this small, freshly started process, not from the benchmark.
int PeakOf(char** command) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execv(command[0], command);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

// Peak memory (KB) of `command` run in `cwd`, through cli_io --rss.
long PeakKb(std::vector<std::string> command, const std::string& cwd) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    command.insert(command.begin(), {self, "--rss"});
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], 1);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (auto& a : command) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    char text[64] = {};
    const ssize_t n = read(out[0], text, sizeof text - 1);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n > 0 ? std::atol(text) : -1;
}

long WalkPeakKb(const std::string& folder) {
    return PeakKb({fs::read_symlink("/proc/self/exe").string(), "--walk", folder}, "/");
}

long ScanPeakKb(std::vector<std::string> args, const std::string& cwd) {
    const char* other = std::getenv("VOMAREL_BENCH_SCAN");
    args.insert(args.begin(), other != nullptr && *other != '\0' ? other : VOMAREL_SCAN_BINARY);
    return PeakKb(args, cwd);
}

bool DropCaches() {
    sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--walk") return WalkOnly(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--rss") return PeakOf(argv + 2);
    std::uint64_t wantMb = 512;
    int signatures = 100;
    std::size_t smallFiles = 50000;
    int rounds = 5;
    bool cold = true;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-cold") {
            cold = false;
            continue;
        }
        if (i + 1 >= argc) break;
        const char* v = argv[++i];
        if (a == "--mb")
            wantMb = std::stoull(v);
        else if (a == "--signatures")
            signatures = std::stoi(v);
        else if (a == "--small-files")
            smallFiles = std::stoull(v);
        else if (a == "--rounds")
            rounds = std::max(1, std::stoi(v));
        else if (a == "--keep")
            keep = v;
    }

    std::optional<support::TempTree> scratch;  // the work folder unless --keep names one
    if (keep.empty()) scratch.emplace();
    const fs::path work = keep.empty() ? fs::path(scratch->Root()) : fs::path(keep);
    const fs::path big = work / "corpus";
    const fs::path small = work / "small";
    const fs::path empty = work / "empty";
    fs::create_directories(big);
    fs::create_directories(small);
    fs::create_directories(empty);
    std::uint64_t total = 0;
    const std::vector<std::string> files = BuildCorpus(big, wantMb << 20, total);
    const std::string signFile = (work / "sign.dat").string();
    WriteSignatures(signFile, signatures, files);

    // The same bytes cut into files of 10,240 bytes.
    constexpr std::size_t kSmall = 10240;
    std::size_t made = 0;
    {
        std::vector<char> piece(kSmall);
        std::size_t fill = 0;
        for (const std::string& f : files) {
            std::ifstream in(f, std::ios::binary);
            while (made < smallFiles && in) {
                in.read(piece.data() + fill, static_cast<std::streamsize>(kSmall - fill));
                fill += static_cast<std::size_t>(in.gcount());
                if (fill < kSmall) break;
                char name[32];
                std::snprintf(name, sizeof name, "s%06zu.exe", made++);
                std::ofstream(small / name, std::ios::binary)
                    .write(piece.data(), static_cast<std::streamsize>(kSmall));
                fill = 0;
            }
            if (made == smallFiles) break;
        }
    }
    std::printf(
        "corpus: %zu files, %.1f MB; small-file folder: %zu files of %zu bytes (%.1f MB, the same bytes); "
        "%d signatures; in %s\n",
        files.size(), static_cast<double>(total) / 1e6, made, kSmall,
        static_cast<double>(made * kSmall) / 1e6, signatures, work.c_str());

    // Small files, warm.
    const auto scanArgs = [&](const fs::path& folder) {
        return std::vector<std::string>{"-q", "--no-progress", "-d", signFile, "-j", "1", folder.string()};
    };
    PlainRead(small.string());
    RunCli(scanArgs(small), work.string());
    // VOMAREL_BENCH_BEFORE names an older build of vomarel-scan that takes its turn in each
    // round too, so that before and after are measured in the same run.
    const char* beforeEnv = std::getenv("VOMAREL_BENCH_BEFORE");
    const std::string before = beforeEnv != nullptr ? beforeEnv : "";
    const char* scanEnv = std::getenv("VOMAREL_BENCH_SCAN");
    const std::string scanBinary = scanEnv != nullptr ? scanEnv : "";
    auto runBefore = [&](const std::vector<std::string>& args) {
        setenv("VOMAREL_BENCH_SCAN", before.c_str(), 1);
        const double t = Time([&] { RunCli(args, work.string()); });
        setenv("VOMAREL_BENCH_SCAN", scanBinary.c_str(), 1);
        return t;
    };
    std::vector<double> plainSmall, scanSmall, ratioSmall, ratioSmallBefore;
    for (int r = 0; r < rounds; ++r) {
        plainSmall.push_back(PlainRead(small.string()));
        scanSmall.push_back(Time([&] { RunCli(scanArgs(small), work.string()); }));
        ratioSmall.push_back(plainSmall.back() / scanSmall.back());
        if (!before.empty()) ratioSmallBefore.push_back(plainSmall.back() / runBefore(scanArgs(small)));
    }
    const double bestPlain = *std::min_element(plainSmall.begin(), plainSmall.end());
    const double bestScan = *std::min_element(scanSmall.begin(), scanSmall.end());
    const Spread rs = SpreadOf(ratioSmall);
    std::printf(
        "small files, warm: plain reader %.3f s (%.0f files/s), vomarel-scan -j 1 %.3f s (%.0f files/s)\n",
        bestPlain, static_cast<double>(made) / bestPlain, bestScan, static_cast<double>(made) / bestScan);
    std::printf(
        "small files, warm: vomarel-scan -j 1 / plain reader: %.2f best against best; rounds: median %.2f, "
        "%.2f to %.2f\n",
        bestPlain / bestScan, rs.median, rs.low, rs.high);
    if (!ratioSmallBefore.empty()) {
        const Spread rb = SpreadOf(ratioSmallBefore);
        std::printf("small files, warm: the older build / plain reader: rounds: median %.2f, %.2f to %.2f\n",
                    rb.median, rb.low, rb.high);
    }

    // Peak memory of a walk of the folder.
    const long scanPeakKb = ScanPeakKb(scanArgs(small), work.string());
    const long emptyScanKb = ScanPeakKb(scanArgs(empty), work.string());
    const long walkKb = WalkPeakKb(small.string());
    const long walkEmptyKb = WalkPeakKb(empty.string());
    std::printf(
        "peak memory, one folder of %zu files: the walk %ld KB (empty folder %ld KB: +%ld KB); "
        "vomarel-scan -j 1 %ld KB (empty folder %ld KB: +%ld KB)\n",
        made, walkKb, walkEmptyKb, walkKb - walkEmptyKb, scanPeakKb, emptyScanKb, scanPeakKb - emptyScanKb);

    // Cold page cache.
    if (cold) {
        if (geteuid() != 0 || !DropCaches()) {
            std::printf("cold cache: left out (dropping the page cache needs root)\n");
        } else {
            std::vector<double> plainCold, scanCold, ratioCold, ratioBefore;
            for (int r = 0; r < rounds; ++r) {
                DropCaches();
                plainCold.push_back(PlainRead(big.string()));
                DropCaches();
                scanCold.push_back(Time([&] { RunCli(scanArgs(big), work.string()); }));
                ratioCold.push_back(plainCold.back() / scanCold.back());
                std::printf(
                    "cold cache, round %d: plain reader %.0f MB/s, vomarel-scan -j 1 %.0f MB/s, ratio %.2f",
                    r + 1, static_cast<double>(total) / 1e6 / plainCold.back(),
                    static_cast<double>(total) / 1e6 / scanCold.back(), ratioCold.back());
                if (!before.empty()) {
                    DropCaches();
                    const double t = runBefore(scanArgs(big));
                    ratioBefore.push_back(plainCold.back() / t);
                    std::printf("; the older build %.0f MB/s, ratio %.2f",
                                static_cast<double>(total) / 1e6 / t, ratioBefore.back());
                }
                std::printf("\n");
            }
            if (!ratioBefore.empty()) {
                const Spread rb = SpreadOf(ratioBefore);
                std::printf("cold cache: the older build / plain reader: median %.2f, %.2f to %.2f\n",
                            rb.median, rb.low, rb.high);
            }
            const Spread rc = SpreadOf(ratioCold);
            const Spread pc = SpreadOf(plainCold);
            std::printf(
                "cold cache: vomarel-scan -j 1 / plain reader on one thread: median %.2f, %.2f to %.2f "
                "(plain reader %.0f to %.0f MB/s over the rounds)\n",
                rc.median, rc.low, rc.high, static_cast<double>(total) / 1e6 / pc.high,
                static_cast<double>(total) / 1e6 / pc.low);
        }
    }
    return 0;
}
