// Micro-benchmarks of SignatureMatcher::FindLast on one 100,000-byte chunk (the scanner's
// chunk) of random bytes with 100, 10,000 and 100,000 random signatures of 8 to 64 bytes,
// and of the plain method at 100; plus the compile of each list. The chunk time is the
// figure the dialog's per-chunk stop check and progress step are compared with.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scan/Matcher.h"
#include "tests/support/Signatures.h"

namespace {

struct RandomList {
    explicit RandomList(std::size_t n) {
        std::mt19937_64 rng(99);
        std::uniform_int_distribution<int32_t> len(8, 64);
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<unsigned char> bytes(static_cast<std::size_t>(len(rng)));
            for (auto& b : bytes) b = static_cast<unsigned char>(rng());
            // At most 100,000 records: the name is "S" and up to 6 digits.
            set.Add(bytes, "S" + std::to_string(i % 1000000));
        }
        pointers = set.Records();
    }
    support::SignatureSet set;
    std::vector<const SignatureRecord*> pointers;
};

const RandomList& List(std::size_t n) {
    static RandomList l100(100), l10k(10000), l100k(100000);
    return n == 100 ? l100 : n == 10000 ? l10k : l100k;
}

std::vector<unsigned char> Chunk() {
    std::vector<unsigned char> v(100000);
    std::mt19937_64 rng(5);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

void BM_FindLast(benchmark::State& state) {
    const RandomList& l = List(static_cast<std::size_t>(state.range(0)));
    SignatureMatcher m(l.set.First(), l.set.Count());
    const auto chunk = Chunk();
    for (auto _ : state) benchmark::DoNotOptimize(m.FindLast(chunk.data(), chunk.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_FindLast)->Arg(100)->Arg(10000)->Arg(100000);

void BM_FindLastPlain(benchmark::State& state) {
    const RandomList& l = List(100);
    const auto chunk = Chunk();
    for (auto _ : state) benchmark::DoNotOptimize(FindLastPlain(l.pointers, chunk.data(), chunk.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_FindLastPlain);

void BM_Compile(benchmark::State& state) {
    const RandomList& l = List(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        SignatureMatcher m(l.set.First(), l.set.Count());
        benchmark::DoNotOptimize(m.MemoryUsed());
    }
}
BENCHMARK(BM_Compile)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
