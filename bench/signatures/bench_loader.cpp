// Load time of a signature file of 100,000 signatures of 8 to 64 bytes each.
//   BM_Load       our loader (buffered reads, each usual record in one piece, blocks carved
//                 from slabs)
//   BM_LoadTokenByToken  the same loader taking every record token by token (LoadPath)
//   BM_PlainScanf the plain method: formatted stream reads, one heap block per record
//   BM_PlainRead  reading the same file and nothing else
// The ratios between them are printed at the end of the run. Then the memory of a load of a
// file of one signature followed by 1 GiB that is never parsed (sparse, so cheap to make):
// the peak resident size of our loader against that of a load that reads the file whole
// first, each measured in a child process of its own.
//
// bench_loader --file PATH [--rounds N] [--path usual|token]: instead, the load of the given
// file by both paths in turn (or by one alone, for a profiler), N rounds (default 21), from
// the file and from its text in memory (the parse alone), with a plain read of the file;
// prints the best and the median of each and the ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "signatures/LoaderPaths.h"
#include "signatures/SignatureList.h"
#include "tests/support/Signatures.h"
#include "tests/support/TempTree.h"

namespace {

constexpr int kSignatures = 100000;

// The benchmark's own folder, removed at the end.
const support::TempTree& Folder() {
    static const support::TempTree folder;
    return folder;
}

const std::string& SignatureFile() {
    static const std::string path = [] {
        std::mt19937 random(7);
        const char* names[] = {"COM", "Companion", "Overwrite1", "Overwrite2", "Parasitic", "Windows_9x"};
        std::vector<support::Signature> list;
        for (int i = 0; i < kSignatures; ++i) {
            support::Bytes bytes(8 + random() % 57);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random() & 0xFF);
            list.push_back({names[i % 6], bytes});
        }
        return Folder().Write("sign.dat", support::SignatureFileText(list, support::Layout::bare));
    }();
    return path;
}

// The plain method, as a stream-format loader does it (field widths added so that it cannot
// overrun its buffers).
struct PlainRecord {
    char name[20];
    int32_t byteCount;
    std::unique_ptr<unsigned char[]> bytes;
};

std::size_t PlainScanfLoad(const char* path, std::vector<PlainRecord>& out) {
    out.clear();
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return 0;
    int count = 0;
    if (std::fscanf(f, "%d/n", &count) != 1) count = 0;
    for (int i = 0; i < count; ++i) {
        PlainRecord r{};
        if (std::fscanf(f, "%19s %d ", r.name, &r.byteCount) != 2 || r.byteCount < 0) break;
        r.bytes = std::make_unique<unsigned char[]>(static_cast<std::size_t>(r.byteCount) + 1);
        for (int k = 0; k < r.byteCount; ++k) {
            char token[3] = {};
            if (std::fscanf(f, "%2s ", token) != 1) break;
            const int c1 = static_cast<signed char>(token[0]);
            const int c2 = static_cast<signed char>(token[1]);
            const int h = c1 >= 65 ? c1 + 9 : c1;
            const int l = c2 >= 65 ? c2 - 55 : c2 - 48;
            r.bytes[k] = static_cast<unsigned char>((h * 16 + l) & 0xFF);
        }
        const int marker = std::fscanf(f, "/n");
        (void)marker;
        out.push_back(std::move(r));
    }
    std::fclose(f);
    return out.size();
}

std::size_t PlainRead(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    std::vector<char> buf(1 << 16);
    std::size_t total = 0, n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += n;
    std::fclose(f);
    return total;
}

double g_ours = 0, g_tokens = 0, g_plain = 0, g_read = 0;

void LoadBy(benchmark::State& state, LoadPath loadPath, double& last) {
    const std::string& path = SignatureFile();
    for (auto _ : state) {
        SignatureList list;
        LoadReport report;
        const auto start = std::chrono::steady_clock::now();
        if (LoadSignatureFile(path.c_str(), list, &report, loadPath) != 0 || list.count != kSignatures) {
            state.SkipWithError("load failed");
            return;
        }
        last = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(list.first);
    }
    state.counters["signatures"] = kSignatures;
}

void BM_Load(benchmark::State& state) { LoadBy(state, LoadPath::usual, g_ours); }
void BM_LoadTokenByToken(benchmark::State& state) { LoadBy(state, LoadPath::tokenByToken, g_tokens); }

void BM_PlainScanf(benchmark::State& state) {
    const std::string& path = SignatureFile();
    std::vector<PlainRecord> records;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (PlainScanfLoad(path.c_str(), records) != kSignatures) {
            state.SkipWithError("plain load failed");
            return;
        }
        g_plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(records.data());
    }
}

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = SignatureFile();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainRead(path.c_str()));
        g_read = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTokenByToken)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// The peak resident size, in KiB, of a child process that runs `work`.
long PeakKiBOf(void (*work)(const char*), const char* path) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        work(path);
        ::_exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

void LoadWithOurLoader(const char* path) {
    SignatureList list;
    if (LoadSignatureFile(path, list, nullptr) != 0 || list.count != 1) ::_exit(1);
}

// The whole file in memory first, as a loader that reads before it parses does.
void LoadAfterReadingWhole(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) ::_exit(1);
    std::string text;
    std::vector<char> buf(1 << 20);
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) text.append(buf.data(), n);
    std::fclose(f);
    SignatureList list;
    LoadSignatureText(text, list, nullptr);
    if (list.count != 1) ::_exit(1);
}

void MemoryOfAHugeTail() {
    const std::string path = Folder().Path("tail.dat");
    const char* pattern = path.c_str();
    const int fd = ::open(pattern, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string head = "1\nCOM 4 E9 12 34 56\n";
    const bool made = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                      ::ftruncate(fd, off_t{1} << 30) == 0;
    ::close(fd);
    if (made) {
        const long ours = PeakKiBOf(LoadWithOurLoader, pattern);
        const long whole = PeakKiBOf(LoadAfterReadingWhole, pattern);
        if (ours > 0 && whole > 0) {
            std::printf(
                "one signature + 1 GiB never parsed: peak memory ours %ld KiB, reading whole first %ld KiB\n",
                ours, whole);
            std::printf("ours / reading whole first = %.4f\n",
                        static_cast<double>(ours) / static_cast<double>(whole));
        }
    }
}

// The load of a given file by each path in turn, `rounds` times; 0 when every load succeeded.
int LoadGivenFile(const char* path, int rounds, const std::string& only) {
    const bool usual = only.empty() || only == "usual";
    const bool tokens = only.empty() || only == "token";
    if (!usual && !tokens) {
        std::fprintf(stderr, "bench_loader: --path is usual or token\n");
        return 2;
    }
    std::vector<double> times[2], reads, inMemory[2];
    std::string text;  // the file's text, for the loads from memory (the parse alone)
    if (FILE* f = std::fopen(path, "rb")) {
        std::vector<char> piece(1 << 16);
        for (std::size_t n = 0; (n = std::fread(piece.data(), 1, piece.size(), f)) > 0;)
            text.append(piece.data(), n);
        std::fclose(f);
    }
    LoadReport reports[2];
    std::int32_t counts[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        const auto readStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainRead(path));
        reads.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count());
        for (int which = 0; which < 2; ++which) {
            if (which == 0 ? !usual : !tokens) continue;
            SignatureList list;
            const auto start = std::chrono::steady_clock::now();
            const int result = LoadSignatureFile(path, list, &reports[which],
                                                 which == 0 ? LoadPath::usual : LoadPath::tokenByToken);
            times[which].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (result != 0) {
                std::fprintf(stderr, "bench_loader: %s: %s\n", path, reports[which].fault.c_str());
                return 1;
            }
            counts[which] = list.count;
            SignatureList fromMemory;
            LoadReport memoryReport;
            const auto memoryStart = std::chrono::steady_clock::now();
            LoadSignatureText(text, fromMemory, &memoryReport,
                              which == 0 ? LoadPath::usual : LoadPath::tokenByToken);
            inMemory[which].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - memoryStart).count());
        }
    }
    std::sort(reads.begin(), reads.end());
    std::printf("plain read of the file (64 KiB pieces): best %.2f ms, median %.2f ms of %d\n",
                reads.front() * 1e3, reads[reads.size() / 2] * 1e3, rounds);
    const char* names[2] = {"usual (records in one piece)", "token by token"};
    double best[2] = {0, 0};
    for (int which = 0; which < 2; ++which) {
        if (times[which].empty()) continue;
        std::sort(times[which].begin(), times[which].end());
        best[which] = times[which].front();
        std::printf("%s: %d signatures loaded of %d announced%s; best %.2f ms, median %.2f ms of %d\n",
                    names[which], counts[which], reports[which].announced,
                    reports[which].complete ? "" : " (incomplete)", best[which] * 1e3,
                    times[which][times[which].size() / 2] * 1e3, rounds);
    }
    for (int which = 0; which < 2; ++which) {
        if (inMemory[which].empty()) continue;
        std::sort(inMemory[which].begin(), inMemory[which].end());
        std::printf("%s, from memory (LoadSignatureText): best %.2f ms, median %.2f ms\n", names[which],
                    inMemory[which].front() * 1e3, inMemory[which][inMemory[which].size() / 2] * 1e3);
    }
    if (usual && tokens) {
        std::printf("usual / token by token = %.3f best, %.3f median; from memory %.3f best, %.3f median\n",
                    best[0] / best[1], times[0][times[0].size() / 2] / times[1][times[1].size() / 2],
                    inMemory[0].front() / inMemory[1].front(),
                    inMemory[0][inMemory[0].size() / 2] / inMemory[1][inMemory[1].size() / 2]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* givenFile = nullptr;
    int rounds = 21;
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--file")
            givenFile = argv[++i];
        else if (arg == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--path")
            only = argv[++i];
    }
    if (givenFile != nullptr) return LoadGivenFile(givenFile, rounds, only);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ours > 0 && g_plain > 0 && g_read > 0) {
        std::printf("last run: ours %.1f ms, plain formatted reads %.1f ms, plain read %.1f ms\n",
                    g_ours * 1e3, g_plain * 1e3, g_read * 1e3);
        std::printf("ours / plain formatted reads = %.2f, ours / plain read = %.2f\n", g_ours / g_plain,
                    g_ours / g_read);
    }
    if (g_ours > 0 && g_tokens > 0) {
        std::printf("last run: records in one piece %.1f ms, token by token %.1f ms: ratio %.3f\n",
                    g_ours * 1e3, g_tokens * 1e3, g_ours / g_tokens);
    }
    MemoryOfAHugeTail();
    return 0;
}
