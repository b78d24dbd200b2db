// The AVX2 kernel of the byte-anchored filter (built for x86-64 only, chosen at run time by
// lanes::UseAvx2): 32 positions tested a round by byte shuffles.
#include <immintrin.h>

#include <algorithm>

#include "scan/matcher/AnchorScan.h"
#include "scan/matcher/ScanLanes.h"
#include "scan/matcher/x86/Avx2Lanes.h"

namespace vomarel::matcher::lanes {
namespace {

// Bytes whose candidates are collected before they are probed.
constexpr std::size_t kStretch = 2048;

}  // namespace

__attribute__((target("avx2,bmi,popcnt"))) int32_t AnchorScanAvx2(const AnchorTables& t,
                                                                  const unsigned char* data, std::size_t size,
                                                                  int32_t best, int32_t top) {
    const AnchorTest test = MakeAnchorTest(t);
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
        for (; p < end; p += 32) AddCandidates(p, AnchorHits(test, data + p), cand, found);
        if (ProbeCandidates(t, data, size, cand, found, pos, n, best, top)) return best;
    }
    return AnchorTail(t, data, size, p, pos, n, best, top);
}

}  // namespace vomarel::matcher::lanes
