// The engine benchmark: corpus and signature generation, and the table of figures.
//
//   engine_bench corpus  --dir D [--mb 512]      random executable-named files with planted
//                                                 signatures, and sign_100.dat, sign_10000.dat,
//                                                 sign_100000.dat (random, 8 to 64 bytes)
//   engine_bench cut     --dir D --from LIST      signatures cut from the files named in LIST,
//                                                 kept only where absent from D's files
//   engine_bench run     --dir D                  the table: one child process per signature file
//   engine_bench one     --dir D --signatures F   one row (what `run` starts)
//   engine_bench explain --signatures F           the matcher's plan for the list: which path
//                                                 serves which records, gram, stride, kernel
//   engine_bench gains   --dir D                  each strategy's marginal gain: the engine with
//                                                 all strategies and with each one turned off,
//                                                 interleaved, best of N, in one process
//   --explain (before the subcommand)             `one` and `run` print the plan too
//   --without anchor,shared                       `one`, `run` and `explain` compile without them
//   engine_bench long    --dir D [--mb 100]      one large file scanned with lists of 100,
//                                                 10,000 and 100,000 random signatures (8 to 51
//                                                 bytes), each also with one
//                                                 absent long record in front (52 and 99,999
//                                                 bytes): the time of each as a ratio to the
//                                                 list without it, all in one run
//
// Every figure of a row is measured in the same process, single-threaded, warm cache: the
// plain chunked read of all files (100,000-byte chunks, the scanner's reads), the plain
// method on a sample of the files, and our engine (ScanFile with the compiled matcher).
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/DriveTable.h"
#include "scan/ChunkReader.h"
#include "scan/FileScan.h"
#include "scan/Matcher.h"
#include "signatures/SignatureList.h"
#include "tests/support/Signatures.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// --- generation -------------------------------------------------------------------------

using Sig = support::Signature;

void WriteSignatureFile(const fs::path& path, const std::vector<Sig>& sigs, std::size_t count) {
    support::WriteSignatureFile(path, {sigs.begin(), sigs.begin() + static_cast<std::ptrdiff_t>(count)});
}

const char* const kCategories[] = {"COM", "Companion", "Overwrite1", "Overwrite2", "Parasitic", "Windows_9x"};

std::string SigName(std::size_t i) {
    return std::string(kCategories[i % 6]).substr(0, 10) + "_" + std::to_string(i);
}

int MakeCorpus(const fs::path& dir, std::size_t megabytes) {
    fs::create_directories(dir / "files");
    std::mt19937_64 rng(20261222);
    std::vector<Sig> sigs(100000);
    std::uniform_int_distribution<std::size_t> len(8, 64);
    for (std::size_t i = 0; i < sigs.size(); ++i) {
        sigs[i].name = SigName(i);
        sigs[i].bytes.resize(len(rng));
        for (auto& b : sigs[i].bytes) b = static_cast<unsigned char>(rng());
    }
    for (std::size_t count : {100, 10000, 100000})
        WriteSignatureFile(dir / ("sign_" + std::to_string(count) + ".dat"), sigs, count);

    // Files of 16 KiB to 4 MiB (log-uniform); one in 50 holds one of the first 100 signatures
    // (found with every signature file), somewhere in it.
    const uint64_t total = uint64_t{megabytes} << 20;
    std::uniform_real_distribution<double> logSize(std::log(16384.0), std::log(4194304.0));
    std::vector<unsigned char> buf;
    uint64_t written = 0;
    int planted = 0;
    const char* const ext[] = {".exe", ".com", ".EXE", ".COM"};
    for (int n = 0; written < total; ++n) {
        std::size_t size = static_cast<std::size_t>(std::exp(logSize(rng)));
        size = static_cast<std::size_t>(std::min<uint64_t>(size, total - written));
        buf.resize(size);
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            const uint64_t v = rng();
            std::memcpy(&buf[i], &v, 8);
        }
        for (std::size_t i = size & ~std::size_t{7}; i < size; ++i)
            buf[i] = static_cast<unsigned char>(rng());
        if (n % 50 == 7 && size > 64) {
            const Sig& s = sigs[rng() % 100];
            const std::size_t at = rng() % (size - s.bytes.size());
            std::copy(s.bytes.begin(), s.bytes.end(), buf.begin() + static_cast<std::ptrdiff_t>(at));
            ++planted;
        }
        char name[32];
        std::snprintf(name, sizeof name, "f%05d%s", n, ext[n % 4]);
        std::ofstream(dir / "files" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(size));
        written += size;
    }
    std::printf("corpus: %" PRIu64 " MB in %s/files, %d signatures planted\n", written >> 20, dir.c_str(),
                planted);
    return 0;
}

std::vector<unsigned char> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Signatures cut from real executables at random places, 8 to 64 bytes, kept only where
// absent from every file of the corpus (real signatures are specific to their virus).
int CutSignatures(const fs::path& dir, const fs::path& fromList, std::size_t wanted) {
    std::vector<fs::path> sources;
    {
        std::ifstream in(fromList);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) sources.emplace_back(line);
    }
    if (sources.empty()) {
        std::fprintf(stderr, "no source files in %s\n", fromList.c_str());
        return 2;
    }
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::size_t> len(8, 64);
    // Twice what is wanted: part of the cuts stand in the corpus too (zeros, padding, common code).
    std::vector<std::vector<unsigned char>> cuts;
    const std::size_t perFile = wanted * 2 / sources.size() + 1;
    for (const auto& src : sources) {
        auto d = ReadAll(src);
        if (d.size() < 128) continue;
        for (std::size_t k = 0; k < perFile; ++k) {
            const std::size_t n = len(rng);
            const std::size_t at = rng() % (d.size() - n);
            cuts.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(at),
                              d.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
    }
    std::shuffle(cuts.begin(), cuts.end(), rng);
    // Which cuts stand in the corpus. Each cut is indexed by its 8-byte window with the most
    // distinct bytes (zero runs would make huge buckets); every corpus position's 8 bytes are
    // looked up, and a cut found present leaves its bucket.
    struct Key {
        uint32_t cut;
        uint32_t offset;
    };
    std::unordered_map<uint64_t, std::vector<Key>> byWindow;
    byWindow.reserve(cuts.size() * 2);
    std::vector<char> present(cuts.size(), 0);
    {
        std::unordered_map<std::string, uint32_t> unique;  // duplicate cuts are dropped too
        for (uint32_t i = 0; i < cuts.size(); ++i)
            if (!unique.emplace(std::string(cuts[i].begin(), cuts[i].end()), i).second) present[i] = 1;
    }
    for (uint32_t i = 0; i < cuts.size(); ++i) {
        if (present[i]) continue;
        std::size_t bestOff = 0, bestDistinct = 0;
        for (std::size_t o = 0; o + 8 <= cuts[i].size(); ++o) {
            std::vector<unsigned char> w(cuts[i].begin() + static_cast<std::ptrdiff_t>(o),
                                         cuts[i].begin() + static_cast<std::ptrdiff_t>(o + 8));
            std::sort(w.begin(), w.end());
            const std::size_t d = static_cast<std::size_t>(std::unique(w.begin(), w.end()) - w.begin());
            if (d > bestDistinct) bestDistinct = d, bestOff = o;
        }
        uint64_t k;
        std::memcpy(&k, cuts[i].data() + bestOff, 8);
        byWindow[k].push_back({i, static_cast<uint32_t>(bestOff)});
    }
    for (const auto& e : fs::directory_iterator(dir / "files")) {
        auto d = ReadAll(e.path());
        for (std::size_t p = 0; p + 8 <= d.size(); ++p) {
            uint64_t k;
            std::memcpy(&k, &d[p], 8);
            auto it = byWindow.find(k);
            if (it == byWindow.end()) continue;
            auto& bucket = it->second;
            for (std::size_t j = 0; j < bucket.size();) {
                const Key c = bucket[j];
                const auto& cut = cuts[c.cut];
                if (p >= c.offset && p - c.offset + cut.size() <= d.size() &&
                    std::memcmp(&d[p - c.offset], cut.data(), cut.size()) == 0) {
                    present[c.cut] = 1;
                    bucket[j] = bucket.back();
                    bucket.pop_back();
                } else {
                    ++j;
                }
            }
        }
    }
    std::vector<Sig> kept;
    for (uint32_t i = 0; i < cuts.size() && kept.size() < wanted; ++i)
        if (!present[i]) kept.push_back({SigName(kept.size()), cuts[i]});
    std::size_t absent = 0;
    for (char c : present) absent += !c;
    std::printf("cut %zu signatures, %zu absent from the corpus, %zu kept\n", cuts.size(), absent,
                kept.size());
    for (std::size_t count : {std::size_t{100}, std::size_t{10000}, std::size_t{100000}})
        if (count <= kept.size())
            WriteSignatureFile(dir / ("sign_" + std::to_string(count) + ".dat"), kept, count);
    return 0;
}

// --- strategies ---------------------------------------------------------------------

// The strategies turned off by a list such as "anchor,shared"; false on an unknown name.
bool ParseWithout(const std::string& list, MatcherStrategies& s) {
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(at, end - at);
        if (name == "anchor") {
            s.anchorFilter = false;
        } else if (name == "shared") {
            s.sharedFilter = false;
        } else if (!name.empty()) {
            std::fprintf(stderr, "unknown strategy '%s' (anchor, shared)\n", name.c_str());
            return false;
        }
        at = end + 1;
    }
    return true;
}

// --- measuring --------------------------------------------------------------------------

long PeakKilobytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Corpus {
    std::vector<std::string> windowsPaths;
    uint64_t bytes = 0;
};

Corpus ListCorpus(const fs::path& dir) {
    Corpus c;
    DriveTable::Get().Replace({Drive{'c', fs::absolute(dir / "files").lexically_normal().string()}});
    std::vector<std::pair<std::string, uint64_t>> files;
    for (const auto& e : fs::directory_iterator(dir / "files"))
        if (e.is_regular_file()) files.emplace_back(e.path().filename().string(), e.file_size());
    std::sort(files.begin(), files.end());
    for (auto& [name, size] : files) {
        c.windowsPaths.push_back("c:\\" + name);
        c.bytes += size;
    }
    return c;
}

// The scanner's reads without the search: a full chunk, the step back, the next chunk.
uint64_t PlainRead(const Corpus& c, int32_t stepBack) {
    uint64_t sum = 0;
    for (const auto& path : c.windowsPaths) {
        ChunkReader reader(kScanChunkSize, stepBack);
        if (!reader.Open(path)) continue;
        for (;;) {
            const auto status = reader.Read();
            if (status != ChunkReader::Status::chunk) break;
            sum += reader.Data()[reader.Count() / 2];  // touch the bytes read
            if (!reader.Full()) break;
            reader.StepBack();
        }
        reader.Close();
    }
    return sum;
}

// The plain method on the files of `paths`, through the same reads.
int PlainMethod(const std::vector<std::string>& paths, const std::vector<const SignatureRecord*>& records,
                int32_t stepBack) {
    int infected = 0;
    for (const auto& path : paths) {
        ChunkReader reader(kScanChunkSize, stepBack);
        if (!reader.Open(path)) continue;
        bool found = false;
        for (;;) {
            if (reader.Read() != ChunkReader::Status::chunk) break;
            if (!found) found = FindLastPlain(records, reader.Data(), reader.Count()) >= 0;
            if (!reader.Full()) break;
            if (!found) reader.StepBack();
        }
        infected += found;
    }
    return infected;
}

int Engine(const Corpus& c, const SignatureMatcher& m, uint64_t* read) {
    int infected = 0;
    *read = 0;
    for (const auto& path : c.windowsPaths) {
        CountingControl control;
        const FileScanResult r = ScanFile(path, kScanChunkSize, m, control);
        infected += r.Infected();
        *read += r.bytesRead;
    }
    return infected;
}

int One(const fs::path& dir, const fs::path& signatures, double plainBudget,
        const MatcherStrategies& strategies, bool explain) {
    const Corpus corpus = ListCorpus(dir);
    SignatureList list;
    LoadReport report;
    const auto t0 = Clock::now();
    LoadSignatureFile(signatures.c_str(), list, &report);
    const auto t1 = Clock::now();
    SignatureMatcher matcher(list.first, list.count, strategies);
    const auto t2 = Clock::now();
    if (explain) std::printf("%s", DescribePlan(matcher.Plan()).c_str());
    const int32_t stepBack = kStepBack;

    // Warm the cache, then the best of three runs of each.
    volatile uint64_t sink = PlainRead(corpus, stepBack);
    double readSec = 1e30, engineSec = 1e30;
    int infected = 0;
    uint64_t engineRead = 0;
    for (int round = 0; round < 3; ++round) {
        auto a = Clock::now();
        sink = sink + PlainRead(corpus, stepBack);
        auto b = Clock::now();
        infected = Engine(corpus, matcher, &engineRead);
        auto e = Clock::now();
        readSec = std::min(readSec, Seconds(a, b));
        engineSec = std::min(engineSec, Seconds(b, e));
    }
    // The plain method on the first files, about `plainBudget` signature-megabytes of work.
    const auto records = list.Records();
    const double sampleBytes =
        std::max(200000.0, plainBudget * 1e6 / static_cast<double>(std::max<std::size_t>(records.size(), 1)));
    std::vector<std::string> sample;
    uint64_t sampleSize = 0;
    for (const auto& path : corpus.windowsPaths) {
        if (static_cast<double>(sampleSize) >= sampleBytes) break;
        sample.push_back(path);
        sampleSize += fs::file_size(DriveTable::Get().ToHost(path).value());
    }
    auto a = Clock::now();
    PlainMethod(sample, records, stepBack);
    const double plainSec = Seconds(a, Clock::now());

    const double mb = static_cast<double>(corpus.bytes) / 1e6;
    std::printf(
        "row signatures=%d corpus_mb=%.1f read_mbs=%.1f plain_mbs=%.2f plain_sample_mb=%.2f engine_mbs=%.1f "
        "load_s=%.4f compile_s=%.4f peak_mb=%.1f matcher_mb=%.1f infected=%d engine_read_mb=%.1f\n",
        list.count, mb, mb / readSec, static_cast<double>(sampleSize) / 1e6 / plainSec,
        static_cast<double>(sampleSize) / 1e6, mb / engineSec, Seconds(t0, t1), Seconds(t1, t2),
        static_cast<double>(PeakKilobytes()) / 1024.0, static_cast<double>(matcher.MemoryUsed()) / 1048576.0,
        infected, static_cast<double>(engineRead) / 1e6);
    return 0;
}

// What long records cost: each is searched across every chunk boundary as well, so a list
// holding one scans each boundary's window (up to twice its length around the boundary)
// once more, with a matcher of the long records only.
int LongRecords(const fs::path& dir, std::size_t megabytes) {
    fs::create_directories(dir);
    const fs::path file = dir / "big.exe";
    const uint64_t size = uint64_t{megabytes} * 1000000;
    std::mt19937_64 rng(99999);
    if (!fs::exists(file) || fs::file_size(file) != size) {
        std::vector<unsigned char> buf(1 << 20);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (uint64_t written = 0; written < size;) {
            for (std::size_t i = 0; i < buf.size(); i += 8) {
                const uint64_t v = rng();
                std::memcpy(&buf[i], &v, 8);
            }
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(buf.size(), size - written));
            out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n));
            written += n;
        }
    }
    DriveTable::Get().Replace({Drive{'c', fs::absolute(dir).lexically_normal().string()}});
    const std::string path = "c:\\big.exe";

    auto randomSig = [&](std::size_t n) {
        std::vector<unsigned char> b(n);
        for (auto& x : b) x = static_cast<unsigned char>(rng());
        return b;
    };
    // The lists are kept as records chained like a loaded list.
    auto chained = [](const std::vector<std::vector<unsigned char>>& bytes) {
        support::SignatureSet set;
        for (std::size_t i = 0; i < bytes.size(); ++i) set.Add(bytes[i], "S" + std::to_string(i));
        return set;
    };
    auto scan = [&](const SignatureMatcher& m) {
        CountingControl control;
        const auto a = Clock::now();
        const FileScanResult r = ScanFile(path, kScanChunkSize, m, control);
        const double sec = Seconds(a, Clock::now());
        if (r.Infected()) std::fprintf(stderr, "unexpected find: %s\n", r.category.c_str());
        return sec;
    };
    std::printf("file: %.0f MB; best of 5 scans each, warm cache, one thread\n",
                static_cast<double>(size) / 1e6);
    std::printf("%11s %13s | %12s | %12s %7s\n", "signatures", "long record", "without MB/s", "with MB/s",
                "ratio");
    for (const std::size_t count : {std::size_t{100}, std::size_t{10000}, std::size_t{100000}}) {
        std::vector<std::vector<unsigned char>> baseBytes;
        std::uniform_int_distribution<std::size_t> len(8, 51);
        for (std::size_t i = 0; i < count; ++i) baseBytes.push_back(randomSig(len(rng)));
        const support::SignatureSet base = chained(baseBytes);
        const SignatureMatcher without(base.First(), base.Count());
        for (const std::size_t longLength : {std::size_t{52}, std::size_t{99999}}) {
            std::vector<std::vector<unsigned char>> withBytes{randomSig(longLength)};
            withBytes.insert(withBytes.end(), baseBytes.begin(), baseBytes.end());
            const support::SignatureSet with = chained(withBytes);
            const SignatureMatcher withLong(with.First(), with.Count());
            double a = 1e30, b = 1e30;
            scan(without);  // warm the cache
            for (int round = 0; round < 5; ++round) {
                a = std::min(a, scan(without));
                b = std::min(b, scan(withLong));
            }
            const double mb = static_cast<double>(size) / 1e6;
            std::printf("%11zu %13zu | %12.1f | %12.1f %7.3f\n", count, longLength, mb / a, mb / b, b / a);
            std::fflush(stdout);
        }
    }
    return 0;
}

double Field(const std::string& row, const std::string& key) {
    const auto at = row.find(" " + key + "=");
    return at == std::string::npos ? 0.0 : std::stod(row.substr(at + key.size() + 2));
}

int Explain(const fs::path& signatures, const MatcherStrategies& strategies) {
    SignatureList list;
    LoadReport report;
    if (LoadSignatureFile(signatures.c_str(), list, &report) != 0) {
        std::fprintf(stderr, "cannot load %s\n", signatures.c_str());
        return 2;
    }
    const SignatureMatcher matcher(list.first, list.count, strategies);
    std::printf("%s: %d records\n%s", signatures.c_str(), list.count, DescribePlan(matcher.Plan()).c_str());
    return 0;
}

// Each strategy's marginal gain on the corpus of `dir`: for each signature file, the engine
// with every strategy and with each one turned off, the runs interleaved round by round
// (the machine may be shared: each figure is the best of `rounds`), as the time without the
// strategy over the time with all. A strategy the compiler does not choose for a list shows
// "not chosen" (its plan is the same with it off).
int Gains(const fs::path& dir, const std::string& label, int rounds) {
    const Corpus corpus = ListCorpus(dir);
    struct Config {
        const char* name;
        MatcherStrategies s;
    };
    // Each strategy off alone, and both.
    std::vector<Config> configs = {
        {"all", {}}, {"-anchor", {false, true}}, {"-shared", {true, false}}, {"none", {false, false}}};
    std::printf(
        "%s corpus: %s, %.1f MB; engine MB/s, best of %d interleaved rounds, one thread, warm cache\n",
        label.c_str(), dir.c_str(), static_cast<double>(corpus.bytes) / 1e6, rounds);
    std::printf("%11s %8s | %9s %8s %10s %9s | %s\n", "signatures", "config", "MB/s", "time x", "matcher MB",
                "infected", "plan (FindLast | FindLastLong paths)");
    for (const char* count : {"100", "10000", "100000"}) {
        const fs::path sig = dir / (std::string("sign_") + count + ".dat");
        if (!fs::exists(sig)) continue;
        SignatureList list;
        LoadReport report;
        LoadSignatureFile(sig.c_str(), list, &report);
        std::vector<std::unique_ptr<SignatureMatcher>> matchers;
        std::vector<std::string> plans;
        for (const Config& c : configs) {
            matchers.push_back(std::make_unique<SignatureMatcher>(list.first, list.count, c.s));
            // FindLast's paths, then FindLastLong's (the seam search).
            const MatcherPlan plan = matchers.back()->Plan();
            std::string names;
            auto add = [&](const std::vector<MatcherPath>& paths) {
                for (const MatcherPath& p : paths)
                    names += (names.empty() || names.back() == ' ' ? "" : ",") + p.name;
            };
            add(plan.paths);
            names += " | ";
            add(plan.longPaths);
            plans.push_back(names);
        }
        std::vector<double> best(configs.size(), 1e30);
        std::vector<int> infected(configs.size(), 0);
        uint64_t read = 0;
        Engine(corpus, *matchers[0], &read);  // warm the cache
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < configs.size(); ++k) {
                // A plan equal to the full one is the same matcher: not measured again.
                if (k > 0 && plans[k] == plans[0]) continue;
                const auto a = Clock::now();
                infected[k] = Engine(corpus, *matchers[k], &read);
                best[k] = std::min(best[k], Seconds(a, Clock::now()));
            }
        }
        const double mb = static_cast<double>(corpus.bytes) / 1e6;
        for (std::size_t k = 0; k < configs.size(); ++k) {
            const bool same = k > 0 && plans[k] == plans[0];
            if (same) {
                std::printf("%11d %8s | %9s %8s %10.1f %9s | not chosen\n", list.count, configs[k].name, "-",
                            "-", static_cast<double>(matchers[k]->MemoryUsed()) / 1048576.0, "-");
                continue;
            }
            std::printf("%11d %8s | %9.1f %8.3f %10.1f %9d | %s\n", list.count, configs[k].name, mb / best[k],
                        best[k] / best[0], static_cast<double>(matchers[k]->MemoryUsed()) / 1048576.0,
                        infected[k], plans[k].c_str());
            if (infected[k] != infected[0])
                std::fprintf(stderr, "different finds under %s!\n", configs[k].name);
        }
        std::fflush(stdout);
    }
    return 0;
}

int Run(const fs::path& dir, const std::string& label, double plainBudget, const std::string& without,
        bool explain) {
    std::printf("%s corpus: %s\n", label.c_str(), dir.c_str());
    std::printf("%11s %9s | %9s | %9s %7s | %9s %7s | %8s %9s | %8s %8s\n", "signatures", "corpus MB",
                "read MB/s", "plain MB/s", "ratio", "ours MB/s", "ratio", "load s", "compile s", "peak MB",
                "infected");
    for (const char* count : {"100", "10000", "100000"}) {
        const fs::path sig = dir / (std::string("sign_") + count + ".dat");
        if (!fs::exists(sig)) continue;
        std::string cmd = "'" + fs::read_symlink("/proc/self/exe").string() + "' one --dir '" + dir.string() +
                          "' --signatures '" + sig.string() + "' --plain-budget " +
                          std::to_string(plainBudget) +
                          (without.empty() ? std::string() : " --without '" + without + "'");
        if (explain)
            cmd = "'" + fs::read_symlink("/proc/self/exe").string() + "' --explain" +
                  cmd.substr(cmd.find("' one") + 1);
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr) return 2;
        std::string out;
        char buf[1024];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        if (pclose(p) != 0) {
            std::fprintf(stderr, "child failed: %s\n%s", cmd.c_str(), out.c_str());
            return 2;
        }
        if (explain) std::printf("%s", out.substr(0, out.find("row ")).c_str());
        const std::string row = " " + out.substr(out.find("row ") + 4);
        const double read = Field(row, "read_mbs");
        std::printf("%11.0f %9.1f | %9.1f | %10.2f %7.4f | %9.1f %7.3f | %8.4f %9.4f | %8.1f %8.0f\n",
                    Field(row, "signatures"), Field(row, "corpus_mb"), read, Field(row, "plain_mbs"),
                    Field(row, "plain_mbs") / read, Field(row, "engine_mbs"), Field(row, "engine_mbs") / read,
                    Field(row, "load_s"), Field(row, "compile_s"), Field(row, "peak_mb"),
                    Field(row, "infected"));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Vomarel engine benchmark"};
    app.require_subcommand(1);
    std::string dir;
    std::size_t megabytes = 512;
    auto* corpus = app.add_subcommand("corpus", "generate the random corpus and signature files");
    corpus->add_option("--dir", dir)->required();
    corpus->add_option("--mb", megabytes, "corpus size in MB");
    std::string from;
    std::size_t wanted = 100000;
    auto* cut = app.add_subcommand("cut", "cut signatures from real executables");
    cut->add_option("--dir", dir)->required();
    cut->add_option("--from", from, "file listing the source executables")->required();
    cut->add_option("--count", wanted);
    std::string label = "random";
    double plainBudget = 6400;  // signature-megabytes of plain-method work
    auto* run = app.add_subcommand("run", "print the table");
    run->add_option("--dir", dir)->required();
    run->add_option("--label", label);
    run->add_option("--plain-budget", plainBudget);
    std::string signatures;
    auto* one = app.add_subcommand("one", "one row");
    one->add_option("--dir", dir)->required();
    one->add_option("--signatures", signatures)->required();
    one->add_option("--plain-budget", plainBudget);
    std::size_t longMegabytes = 100;
    auto* longCmd = app.add_subcommand("long", "what one long record in the list costs, on one large file");
    longCmd->add_option("--dir", dir)->required();
    longCmd->add_option("--mb", longMegabytes, "file size in MB");
    bool explain = false;
    app.add_flag("--explain", explain, "print the matcher's plan for each signature list (one, run)");
    std::string without;
    run->add_option("--without", without, "strategies turned off: anchor, shared (comma-separated)");
    one->add_option("--without", without, "strategies turned off");
    auto* explainCmd = app.add_subcommand("explain", "print the matcher's plan for a signature list");
    explainCmd->add_option("--signatures", signatures)->required();
    explainCmd->add_option("--without", without, "strategies turned off");
    int rounds = 5;
    auto* gains = app.add_subcommand("gains", "each strategy's marginal gain on a corpus");
    gains->add_option("--dir", dir)->required();
    gains->add_option("--label", label);
    gains->add_option("--rounds", rounds);
    CLI11_PARSE(app, argc, argv);
    MatcherStrategies strategies;
    if (!ParseWithout(without, strategies)) return 2;
    if (*corpus) return MakeCorpus(dir, megabytes);
    if (*cut) return CutSignatures(dir, from, wanted);
    if (*run) return Run(dir, label, plainBudget, without, explain);
    if (*longCmd) return LongRecords(dir, longMegabytes);
    if (*explainCmd) return Explain(signatures, strategies);
    if (*gains) return Gains(dir, label, rounds);
    return One(dir, signatures, plainBudget, strategies, explain);
}
