// The scan of the byte-anchored filter: candidate positions are found (32 at a time with
// AVX2), the grams registered around each go through the Bloom filter, and the ones that pass
// are looked up in the gram table in batches.
#include "scan/matcher/AnchorScan.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "scan/matcher/ScanLanes.h"

namespace vomarel::matcher {
namespace {

using lanes::AnchorProbe;

// Bytes whose candidates are collected before they are probed.
constexpr std::size_t kStretch = 2048;

int32_t AnchorScanPortable(const AnchorTables& t, const unsigned char* data, std::size_t size, int32_t best,
                           int32_t top) {
    std::size_t pos[kLookUpBatch];
    return lanes::AnchorTail(t, data, size, 0, pos, 0, best, top);
}

__attribute__((target("avx2,bmi,popcnt"))) int32_t AnchorScanAvx2(const AnchorTables& t, const unsigned char* data,
                                                                  std::size_t size, int32_t best, int32_t top) {
    const lanes::AnchorTest test = lanes::MakeAnchorTest(t);
    std::size_t pos[kLookUpBatch];
    std::size_t n = 0;
    // Position 0 has no byte before it; each round reads from p - 1 to p + 32. The candidates
    // of a stretch are collected first, then probed.
    AnchorProbe(t, data, size, 0, pos, n);
    std::size_t p = 1;
    std::size_t cand[kStretch + 32];
    while (p + 33 <= size) {
        const std::size_t end = std::min(size - 32, p + kStretch);
        std::size_t found = 0;
        for (; p < end; p += 32) lanes::AddCandidates(p, lanes::AnchorHits(test, data + p), cand, found);
        if (lanes::ProbeCandidates(t, data, size, cand, found, pos, n, best, top)) return best;
    }
    return lanes::AnchorTail(t, data, size, p, pos, n, best, top);
}

}  // namespace

namespace lanes {

int32_t AnchorTail(const AnchorTables& t, const unsigned char* data, std::size_t size, std::size_t p,
                   std::size_t* pos, std::size_t n, int32_t best, int32_t top) {
    for (; p < size; ++p) {
        AnchorProbe(t, data, size, p, pos, n);
        if (n + kAnchorGram > kLookUpBatch) {
            best = LookUpGrams(t.grams, data, size, pos, n, best);
            n = 0;
            if (best == top) return best;
        }
    }
    if (n > 0) best = LookUpGrams(t.grams, data, size, pos, n, best);
    return best;
}

}  // namespace lanes

int32_t AnchorScan(const AnchorTables& t, const unsigned char* data, std::size_t size, int32_t best, int32_t top) {
    if (t.Empty() || size < kAnchorGram) return best;
    return lanes::UseAvx2() ? AnchorScanAvx2(t, data, size, best, top) : AnchorScanPortable(t, data, size, best, top);
}

}  // namespace vomarel::matcher
