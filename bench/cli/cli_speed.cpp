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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

bool IsElf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && std::memcmp(magic, "\x7F" "ELF", 4) == 0;
}

std::vector<std::string> BuildCorpus(const fs::path& dir, std::uint64_t wantBytes, std::uint64_t& total) {
    std::vector<fs::path> sources;
    for (const char* root : {"/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/libexec", "/usr/sbin"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
            const auto size = it->file_size(ec);
            if (ec || size < 16 * 1024 || size > 16 * 1024 * 1024) continue;
            sources.push_back(it->path());
        }
    }
    std::sort(sources.begin(), sources.end());
    std::vector<std::string> files;
    total = 0;
    std::size_t n = 0;
    std::vector<fs::path> elves;
    for (const auto& src : sources)
        if (IsElf(src)) elves.push_back(src);
    // The machine's executables over and over until the corpus has its size.
    for (std::size_t k = 0; total < wantBytes && !elves.empty(); ++k) {
        const fs::path& src = elves[k % elves.size()];
        char name[64];
        std::snprintf(name, sizeof name, "d%02zu/f%05zu.exe", n % 16, n);
        const fs::path target = dir / name;
        fs::create_directories(target.parent_path());
        std::error_code ec;
        fs::copy_file(src, target, fs::copy_options::overwrite_existing, ec);
        if (ec) continue;
        total += fs::file_size(target);
        files.push_back(target.string());
        ++n;
    }
    return files;
}

void WriteSignatures(const fs::path& file, int count, const std::vector<std::string>& corpus) {
    std::mt19937_64 random(20261222);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    int written = 0;
    auto put = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
        text += name + " " + std::to_string(bytes.size());
        for (unsigned char b : bytes) {
            text += ' ';
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
        text += " /n\n";
        ++written;
    };
    const char* categories[] = {"COM", "Companion", "Parasitic", "Windows_9x", "Overwrite1", "Overwrite2"};

    // A few signatures cut from the middle of corpus files: those files are "infected".
    const std::size_t cuts = std::min<std::size_t>(20, corpus.size());
    for (std::size_t i = 0; i < cuts; ++i) {
        std::ifstream in(corpus[i * corpus.size() / cuts], std::ios::binary);
        std::vector<unsigned char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // From the middle on, the first 24 bytes with at least 16 distinct values: a run of
        // padding would be found in nearly every file.
        std::size_t at = all.size() / 2;
        for (; at + 24 <= all.size(); ++at) {
            bool seen[256] = {};
            int distinct = 0;
            for (std::size_t k = at; k < at + 24; ++k) distinct += seen[all[k]] ? 0 : (seen[all[k]] = true, 1);
            if (distinct >= 16) break;
        }
        if (at + 24 > all.size()) continue;
        put(categories[i % 6], std::vector<unsigned char>(all.begin() + static_cast<long>(at),
                                                          all.begin() + static_cast<long>(at + 24)));
    }
    // The rest: random byte strings of 8 to 40 bytes, found nowhere.
    while (written < count) {
        std::vector<unsigned char> bytes(8 + random() % 33);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        put(categories[written % 6], bytes);
    }
    std::ofstream(file, std::ios::binary) << written << "/n\n" << text;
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
                while ((n = read(fd, buffer.data(), buffer.size())) > 0) sink = sink ^ static_cast<unsigned char>(buffer[0]);
                close(fd);
            }
            (void)sink;
        });
    }
    for (auto& t : pool) t.join();
}

int RunCli(const std::vector<std::string>& args, const std::string& cwd) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        std::vector<char*> argv;
        std::vector<std::string> store = args;
        store.insert(store.begin(), VOMAREL_SCAN_BINARY);
        for (auto& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
        if (a == "--mb") wantMb = std::stoull(argv[i + 1]);
        else if (a == "--signatures") signatures = std::stoi(argv[i + 1]);
        else if (a == "--keep") keep = argv[i + 1];
        else if (a == "--engine-corpus") engineCorpus = argv[i + 1];
        else if (a == "--signature-file") givenSignatures = argv[i + 1];
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    char pattern[] = "/tmp/vomarel-cli-speed-XXXXXX";
    const fs::path work = keep.empty() ? fs::path(mkdtemp(pattern)) : fs::path(keep);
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
        signFile = givenSignatures.empty() ? (fs::path(engineCorpus) / "sign_100000.dat").string() : givenSignatures;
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
    const double smallRun = Seconds([&] { RunCli({"-q", "--no-progress", "-d", signFile, "small.exe"}, work.string()); });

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
            const double small = Seconds([&] { RunCli({"-q", "--no-progress", "-d", signFile, "small.exe"}, work.string()); }, 1);
            const double run = Seconds([&] {
                status = RunCli({"-q", "--no-progress", "-d", signFile, "-j", std::to_string(threadCounts[k]), corpusDir.string()},
                                work.string());
            }, 1);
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
    std::printf("load of %d signatures + matcher compile: %.3f s; whole vomarel-scan run on one small file: %.3f s\n",
                signatures, load, smallRun);
    std::printf("%-34s %10s %10s %10s\n", "MB/s", "1 thread", "2 threads", "all");
    std::printf("%-34s %10.0f %10.0f %10.0f\n", "plain read (100,000-byte chunks)", mb / read[0], mb / read[1], mb / read[2]);
    std::printf("walk alone (no file opened): %.3f s for %zu files\n", walkOnly, windowsFiles.size());
    std::printf("%-34s %10.0f %10s %10s\n", "engine alone (walk + ScanFile)", mb / engine, "", "");
    std::printf("%-34s %10.0f %10.0f %10.0f\n", "engine on N threads, unordered", mb / engineN[0], mb / engineN[1],
                mb / engineN[2]);
    std::printf("%-34s %10.0f %10.0f %10.0f\n", "vomarel-scan -j 1 / 2 / all", mb / cli[0], mb / cli[1], mb / cli[2]);
    auto speed = [&](int k) {
        char text[32];
        if (scanTold[k]) std::snprintf(text, sizeof text, "%.0f", mb / scanOnly[k]);
        else std::snprintf(text, sizeof text, "%s", "noise");
        return std::string(text);
    };
    auto ratio = [&](double over, int k) {
        char text[32];
        if (scanTold[k]) std::snprintf(text, sizeof text, "%.2f", over / scanOnly[k]);
        else std::snprintf(text, sizeof text, "%s", "n/a");
        return std::string(text);
    };
    auto speedUp = [&](int from, int to) {
        char text[32];
        if (scanTold[from] && scanTold[to]) std::snprintf(text, sizeof text, "%.2f", scanOnly[from] / scanOnly[to]);
        else std::snprintf(text, sizeof text, "%s", "n/a");
        return std::string(text);
    };
    std::printf("%-34s %10s %10s %10s\n", "  the same less start-up and load", speed(0).c_str(), speed(1).c_str(),
                speed(2).c_str());
    std::printf("  (start-up and load, the run on one small file: %.3f to %.3f s between the quartiles of the\n"
                "   pairs; a scan time within that spread is shown as noise)\n",
                smallLow, smallHigh);
    std::printf("vomarel-scan -j 1 / engine alone:             %.2f (less start-up and load: %s)\n", engine / cli[0],
                ratio(engine, 0).c_str());
    std::printf("speed-up -j 1 -> -j 2:                        %.2f (less start-up and load: %s)\n", cli[0] / cli[1],
                speedUp(0, 1).c_str());
    std::printf("speed-up -j 1 -> -j %u:                       %.2f (less start-up and load: %s; plain read 1 -> %u threads: %.2f)\n",
                cores, cli[0] / cli[2], speedUp(0, 2).c_str(), cores, read[0] / read[2]);
    std::printf("engine unordered speed-up 1 -> 2: %.2f, 1 -> %u: %.2f; vomarel-scan -j %u / engine unordered on %u: %s\n",
                engineN[0] / engineN[1], cores, engineN[0] / engineN[2], cores, cores,
                ratio(engineN[2], 2).c_str());

    if (keep.empty()) fs::remove_all(work);
    return 0;
}
