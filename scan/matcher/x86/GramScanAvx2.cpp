// The AVX2 kernels of the gram filter and of the shared filter (built for x86-64 only, chosen
// at run time by lanes::UseAvx2): with kStride 4 the grams at eight tested positions are the
// 32-bit lanes of two loads 4 bytes apart (first and second word of each gram).
#include <immintrin.h>

#include <cstring>

#include "scan/matcher/GramFilter.h"
#include "scan/matcher/ScanLanes.h"
#include "scan/matcher/x86/Avx2Lanes.h"

namespace vomarel::matcher::lanes {
namespace {

static_assert(kStride == 4,
              "the AVX2 kernel takes the grams at eight positions 4 bytes apart as 32-bit lanes");

template <bool kThreeBits>
__attribute__((target("avx2"))) int32_t GramScanAvx2Of(const GramTables& t, const unsigned char* data,
                                                       std::size_t size, int32_t best, int32_t top) {
    const Avx2Filter f = lanes::MakeFilter(t);
    std::size_t pos[kBatch + 32];
    std::size_t n = 0;
    std::size_t p = 0;
    if (t.stride == 4) {
        // Two groups of eight lanes a round, 64 bytes; the second load of the second group
        // reads up to 68 bytes on.
        while (p + 68 <= size) {
            const unsigned a = PassingLanes<false, kThreeBits>(f, data + p);
            const unsigned b = PassingLanes<false, kThreeBits>(f, data + p + 32);
            if ((a | b) != 0) {
                Collect(p, a, pos, n);
                Collect(p + 32, b, pos, n);
                if (n + 16 > kBatch) {
                    best = Resolve(t, data, size, pos, n, best);
                    n = 0;
                    if (best == top) return best;
                }
            }
            p += 64;
        }
    } else {
        // Stride 2 or 1: 32 bytes a round, in 2 or 4 groups of eight lanes, `stride` bytes
        // apart; the last group's second load reads up to 39 bytes on. The round does not
        // branch on whether it collected anything: on real files a third of the rounds do,
        // in no pattern a branch predictor learns, while each group on its own seldom does
        // (measured: 3% less scan time at every position).
        const std::size_t s = t.stride;
        const bool skipZeroRuns = t.rejectZero;
        while (p + 39 <= size) {
            if (skipZeroRuns) {
                // Inside a zero run every gram of the round is all zeros: none can pass.
                const __m256i x =
                    _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p)),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + 7)));
                if (_mm256_testz_si256(x, x)) {
                    p += 32;
                    continue;
                }
            }
            const unsigned a = PassingLanes<true, kThreeBits>(f, data + p);
            const unsigned b = PassingLanes<true, kThreeBits>(f, data + p + s);
            unsigned c = 0, d = 0;
            if (s == 1) {
                c = PassingLanes<true, kThreeBits>(f, data + p + 2);
                d = PassingLanes<true, kThreeBits>(f, data + p + 3);
            }
            Collect(p, a, pos, n);
            Collect(p + s, b, pos, n);
            Collect(p + 2, c, pos, n);
            Collect(p + 3, d, pos, n);
            if (n + 32 > kBatch) {
                best = Resolve(t, data, size, pos, n, best);
                n = 0;
                if (best == top) return best;
            }
            p += 32;
        }
    }
    return lanes::GramTail(t, data, size, p, pos, n, best, top);
}

__attribute__((target("avx2"))) int32_t GramScanAvx2Any(const GramTables& t, const unsigned char* data,
                                                        std::size_t size, int32_t best, int32_t top) {
    return t.bloomBits == 3 ? GramScanAvx2Of<true>(t, data, size, best, top)
                            : GramScanAvx2Of<false>(t, data, size, best, top);
}

struct Avx2Shared {
    const int* bloom;
    __m256i w0, w1, wordMask, rotate, one, low5, midMask;
    __m256i mul0[2], mul1[2];
    __m128i shift;
};

__attribute__((target("avx2"))) inline __m256i SharedBits(const Avx2Shared& f, __m256i h) {
    return _mm256_or_si256(_mm256_sllv_epi32(f.one, _mm256_srli_epi32(h, 27)),
                           _mm256_sllv_epi32(f.one, _mm256_and_si256(_mm256_srli_epi32(h, 22), f.low5)));
}

__attribute__((target("avx2"))) inline unsigned SharedHits(__m256i w, __m256i m) {
    return static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(w, m), m))));
}

// The lanes of the eight tested positions at, at + 4, ..., at + 28 whose grams pass the
// shared filter: bits 0..7 for the long table, 8..15 for the mid table. A lane whose first
// word is a run takes its word from all 8 bytes, and the mid table has no gram there.
__attribute__((target("avx2"))) inline unsigned SharedLanes(const Avx2Shared& f, const unsigned char* at) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4));
    const __m256i run = _mm256_cmpeq_epi32(lo, _mm256_shuffle_epi8(lo, f.rotate));
    const __m256i h4 = _mm256_and_si256(hi, _mm256_or_si256(f.wordMask, run));
    const __m256i word = _mm256_srl_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(lo, f.w0), _mm256_mullo_epi32(h4, f.w1)), f.shift);
    const __m256i seeded = _mm256_add_epi32(lo, f.one);
    const __m256i a = SharedBits(
        f, _mm256_add_epi32(_mm256_mullo_epi32(seeded, f.mul0[0]), _mm256_mullo_epi32(hi, f.mul1[0])));
    const __m256i c =
        SharedBits(f, _mm256_add_epi32(_mm256_mullo_epi32(seeded, f.mul0[1]),
                                       _mm256_mullo_epi32(_mm256_and_si256(hi, f.midMask), f.mul1[1])));
    const __m256i w = _mm256_i32gather_epi32(f.bloom, word, 4);
    const unsigned notRun = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(run))) & 0xFFu;
    return SharedHits(w, a) | (SharedHits(w, c) & notRun) << 8;
}

// Two groups of eight lanes a round, 64 bytes; the second load of the second group reads up
// to 68 bytes on.
__attribute__((target("avx2"))) int32_t SharedAvx2(const SharedFilter& sf, const GramTables& longT,
                                                   const GramTables& midT, const unsigned char* data,
                                                   std::size_t size, int32_t best, int32_t top) {
    Avx2Shared f;
    f.bloom = reinterpret_cast<const int*>(sf.bloom.data());
    f.w0 = _mm256_set1_epi32(static_cast<int>(sf.wordMul[0]));
    f.w1 = _mm256_set1_epi32(static_cast<int>(sf.wordMul[1]));
    f.wordMask = _mm256_set1_epi32(static_cast<int>(sf.wordMask));
    f.midMask = _mm256_set1_epi32(static_cast<int>(sf.highMask[1]));
    f.rotate = _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5, 6, 7, 4,
                                9, 10, 11, 8, 13, 14, 15, 12);
    for (int k = 0; k < 2; ++k) {
        f.mul0[k] = _mm256_set1_epi32(static_cast<int>(sf.bitsMul[k][0]));
        f.mul1[k] = _mm256_set1_epi32(static_cast<int>(sf.bitsMul[k][1]));
    }
    f.shift = _mm_cvtsi32_si128(static_cast<int>(sf.bloomShift));
    f.one = _mm256_set1_epi32(1);
    f.low5 = _mm256_set1_epi32(31);
    Batches b;
    std::size_t n0 = 0, n1 = 0;
    std::size_t p = 0;
    while (p + 68 <= size) {
        const unsigned x = SharedLanes(f, data + p), y = SharedLanes(f, data + p + 32);
        if ((x | y) != 0) {
            Collect(p, x & 0xFFu, b.pos[0], n0);
            Collect(p + 32, y & 0xFFu, b.pos[0], n0);
            if (Flush(longT, data, size, b.pos[0], n0, 16, best, top)) return best;
            Collect(p, x >> 8, b.pos[1], n1);
            Collect(p + 32, y >> 8, b.pos[1], n1);
            if (Flush(midT, data, size, b.pos[1], n1, 16, best, top)) return best;
        }
        p += 64;
    }
    return SharedTails(sf, longT, midT, data, size, p, b, n0, n1, best, top);
}

}  // namespace

int32_t GramScanAvx2(const GramTables& t, const unsigned char* data, std::size_t size, int32_t best,
                     int32_t top) {
    return GramScanAvx2Any(t, data, size, best, top);
}

int32_t SharedScanAvx2(const SharedFilter& f, const GramTables& longT, const GramTables& midT,
                       const unsigned char* data, std::size_t size, int32_t best, int32_t top) {
    return SharedAvx2(f, longT, midT, data, size, best, top);
}

}  // namespace vomarel::matcher::lanes
