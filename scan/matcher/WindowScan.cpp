// The scan of the window filter: candidate positions are found (32 at a time with AVX2), a
// stretch of them is collected, then each is checked against the windows of its buckets.
#include "scan/matcher/WindowScan.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "scan/matcher/GramFrequency.h"
#include "scan/matcher/ScanLanes.h"

namespace vomarel::matcher {
namespace {

constexpr std::size_t kStretch = 2048;  // candidates collected before they are checked

// The records of the buckets that the window at p passes, compared; returns the new best.
// p + kWindowBytes <= size.
inline int32_t TryWindow(const WindowTables& t, const unsigned char* data, std::size_t size, std::size_t p,
                         int32_t best) {
    const uint32_t window = GramAt(data + p);
    for (unsigned mask = t.BucketsAt(data + p); mask != 0; mask &= mask - 1) {
        const unsigned b = static_cast<unsigned>(__builtin_ctz(mask));
        for (uint32_t e = t.bucketStart[b]; e < t.bucketStart[b + 1]; ++e) {
            const WindowEntry& c = t.entries[e];
            if (c.index <= best) break;
            if (c.window != window || p < c.offset) continue;
            const std::size_t start = p - c.offset;
            if (start + c.length <= size && std::memcmp(data + start, t.records[c.index]->bytes, c.length) == 0) {
                best = c.index;
                break;
            }
        }
    }
    return best;
}

// Positions from p on, one at a time, to the end.
int32_t WindowTail(const WindowTables& t, const unsigned char* data, std::size_t size, std::size_t p, int32_t best,
                   int32_t top) {
    for (; p + kWindowBytes <= size && best != top; ++p) {
        if (t.BucketsAt(data + p) != 0) best = TryWindow(t, data, size, p, best);
    }
    return best;
}

// Each round tests the 32 positions from p on, reading from p to p + 35.
__attribute__((target("avx2,bmi,popcnt"))) int32_t WindowScanAvx2(const WindowTables& t, const unsigned char* data,
                                                                  std::size_t size, int32_t best, int32_t top) {
    // Each table in both lanes; a ShuffleSet's two tables are here the two halves of the buckets.
    lanes::ShuffleSet low[kWindowBytes], high[kWindowBytes];
    for (std::size_t k = 0; k < kWindowBytes; ++k) {
        low[k] = lanes::ToShuffle(t.low[k]);
        high[k] = lanes::ToShuffle(t.high[k]);
    }
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    std::size_t cand[kStretch + 64];
    std::size_t p = 0;
    while (p + 32 + kWindowBytes - 1 <= size) {
        std::size_t found = 0;
        for (; p + 32 + kWindowBytes - 1 <= size && found < kStretch; p += 32) {
            __m256i in0 = _mm256_set1_epi8(-1), in1 = in0;
            for (std::size_t k = 0; k < kWindowBytes; ++k) {
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + k));
                const __m256i lo = _mm256_and_si256(x, nibble);
                const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
                in0 = _mm256_and_si256(in0, _mm256_and_si256(_mm256_shuffle_epi8(low[k].low, lo),
                                                             _mm256_shuffle_epi8(high[k].low, hi)));
                in1 = _mm256_and_si256(in1, _mm256_and_si256(_mm256_shuffle_epi8(low[k].high, lo),
                                                             _mm256_shuffle_epi8(high[k].high, hi)));
            }
            const __m256i none = _mm256_cmpeq_epi8(_mm256_or_si256(in0, in1), _mm256_setzero_si256());
            const uint64_t hits = ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
            lanes::AddCandidates(p, hits, cand, found);
        }
        for (std::size_t i = 0; i < found; ++i) {
            best = TryWindow(t, data, size, cand[i], best);
            if (best == top) return best;
        }
    }
    return WindowTail(t, data, size, p, best, top);
}

}  // namespace

int32_t WindowScan(const WindowTables& t, const unsigned char* data, std::size_t size, int32_t best, int32_t top) {
    if (t.Empty() || size < kWindowBytes || best == top) return best;
    return lanes::UseAvx2() ? WindowScanAvx2(t, data, size, best, top) : WindowTail(t, data, size, 0, best, top);
}

}  // namespace vomarel::matcher
