// The scan of the sampled gram filter: positions 0, kStride, 2 kStride, ... go through the
// Bloom filter; the ones that pass are collected and looked up in the gram table in
// batches, with the table slots prefetched, so that the cache misses of a batch overlap.
// With kStride 4 the grams at eight tested positions are the 32-bit lanes of two AVX2 loads
// 4 bytes apart (first and second word of each gram); the AVX2 kernel is chosen at run
// time, the portable one serves every other x86-64. A shared filter (few long and mid
// records) reads one filter word per position for both tables, from the same loads.
#include "scan/matcher/GramFilter.h"

#include <immintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "scan/matcher/ScanLanes.h"

namespace vomarel::matcher {
namespace {

using lanes::Avx2Filter;
using lanes::Collect;
using lanes::PassingLanes;
using lanes::Resolve;

static_assert(kStride == 4, "the AVX2 kernel takes the grams at eight positions 4 bytes apart as 32-bit lanes");

constexpr std::size_t kBatch = lanes::kBatch;

inline uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The key of the gram at p; p + gramBytes <= size.
inline uint64_t KeyAt(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t p) {
    uint64_t v = 0;
    if (p + 8 <= size) {
        std::memcpy(&v, data + p, 8);
    } else {
        std::memcpy(&v, data + p, size - p);
    }
    return v & (uint64_t{t.highMask} << 32 | 0xFFFFFFFFu);
}

// Walks the group starting at entries[first] for the gram at data position p.
inline int32_t TryGroup(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t p,
                        uint32_t first, int32_t best) {
    for (uint32_t e = first;; ++e) {
        const GramEntry& c = t.entries[e];
        if (c.index <= best) break;
        const std::size_t delta = c.delta & ~kLastEntry;
        if (p >= delta) {
            const std::size_t start = p - delta;
            if (start + c.checkOff + 8 <= size && Load64(data + start + c.checkOff) == c.check) {
                const GramSecond& v = t.second[e];
                if (start + v.length <= size && Load64(data + start + v.checkOff) == v.check &&
                    std::memcmp(data + start, t.records[c.index]->bytes, v.length) == 0) {
                    best = c.index;
                    break;
                }
            }
        }
        if (c.delta & kLastEntry) break;
    }
    return best;
}

// The table's positions from `p` on (every stride-th), one at a time, each collected where
// `passes` takes its gram's key, to the end; then the collected ones are looked up.
template <class Passes>
int32_t TailOf(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t p, std::size_t* pos,
               std::size_t n, int32_t best, int32_t top, Passes&& passes) {
    for (; p + t.gramBytes <= size; p += t.stride) {
        pos[n] = p;
        n += passes(KeyAt(t, data, size, p));
        if (n == kBatch) {
            best = Resolve(t, data, size, pos, n, best);
            n = 0;
            if (best == top) return best;
        }
    }
    if (n > 0) best = Resolve(t, data, size, pos, n, best);
    return best;
}

int32_t GramScanPortable(const GramTables& t, const unsigned char* data, std::size_t size, int32_t best,
                         int32_t top) {
    const uint32_t* bloom = t.bloom.data();
    const uint32_t highMask = t.highMask;
    const bool rejectZero = t.rejectZero;
    std::size_t pos[kBatch + 4];
    std::size_t n = 0;
    auto test = [&](std::size_t p) {
        const uint32_t lo = Load32(data + p), hi = Load32(data + p + 4) & highMask;
        const uint32_t m = t.BloomMask(lo, hi);
        pos[n] = p;
        n += ((bloom[t.BloomWord(lo, hi)] & m) == m) & (!rejectZero | ((lo | hi) != 0));
    };
    const std::size_t stride = t.stride;
    std::size_t p = 0;
    while (p + 4 * stride + 8 <= size) {
        test(p);
        test(p + stride);
        test(p + 2 * stride);
        test(p + 3 * stride);
        p += 4 * stride;
        if (n + 4 > kBatch) {
            best = Resolve(t, data, size, pos, n, best);
            n = 0;
            if (best == top) return best;
        }
    }
    return lanes::GramTail(t, data, size, p, pos, n, best, top);
}

template <bool kThreeBits>
__attribute__((target("avx2"))) int32_t GramScanAvx2(const GramTables& t, const unsigned char* data,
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
                const __m256i x = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p)),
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
    return t.bloomBits == 3 ? GramScanAvx2<true>(t, data, size, best, top) : GramScanAvx2<false>(t, data, size, best, top);
}

// Set by UsePortableKernels: the portable kernels even where AVX2 is there.
std::atomic<bool> gPortable{false};

// The collected positions of each table of a shared filter.
struct Batches {
    std::size_t pos[2][kBatch + 32];
};

// Looks up the batch of table k once fewer than `room` places are left; true when `top` is found.
inline bool Flush(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t* pos, std::size_t& n,
                  std::size_t room, int32_t& best, int32_t top) {
    if (n + room <= kBatch) return false;
    best = Resolve(t, data, size, pos, n, best);
    n = 0;
    return best == top;
}

// Positions of table k from `p` on, one at a time, to the end; then its last batch.
inline int32_t SharedTail(const SharedFilter& f, int k, const GramTables& t, const unsigned char* data,
                          std::size_t size, std::size_t p, std::size_t* pos, std::size_t n, int32_t best,
                          int32_t top) {
    return TailOf(t, data, size, p, pos, n, best, top, [&](uint64_t key) { return f.BloomHas(k, key); });
}

inline int32_t SharedTails(const SharedFilter& f, const GramTables& longT, const GramTables& midT,
                           const unsigned char* data, std::size_t size, std::size_t p, Batches& b, std::size_t n0,
                           std::size_t n1, int32_t best, int32_t top) {
    best = SharedTail(f, 0, longT, data, size, p, b.pos[0], n0, best, top);
    if (best == top) return best;
    return SharedTail(f, 1, midT, data, size, p, b.pos[1], n1, best, top);
}

int32_t SharedPortable(const SharedFilter& f, const GramTables& longT, const GramTables& midT,
                       const unsigned char* data, std::size_t size, int32_t best, int32_t top) {
    const uint32_t* bloom = f.bloom.data();
    const uint32_t w0 = f.wordMul[0], w1 = f.wordMul[1], shift = f.bloomShift, wordMask = f.wordMask;
    Batches b;
    std::size_t n0 = 0, n1 = 0;
    auto test = [&](std::size_t p) {
        const uint32_t lo = Load32(data + p), hi = Load32(data + p + 4);
        const bool run = SharedFilter::RunWord(lo);
        const uint32_t w = bloom[(lo * w0 + (hi & (run ? 0xFFFFFFFFu : wordMask)) * w1) >> shift];
        const uint32_t m0 = f.BloomMask(0, lo, hi), m1 = f.BloomMask(1, lo, hi);
        b.pos[0][n0] = p;
        n0 += (w & m0) == m0;
        b.pos[1][n1] = p;
        n1 += ((w & m1) == m1) & !run;  // no mid gram starts with a run
    };
    std::size_t p = 0;
    while (p + 4 * kStride + 8 <= size) {
        test(p);
        test(p + kStride);
        test(p + 2 * kStride);
        test(p + 3 * kStride);
        p += 4 * kStride;
        if (Flush(longT, data, size, b.pos[0], n0, 4, best, top)) return best;
        if (Flush(midT, data, size, b.pos[1], n1, 4, best, top)) return best;
    }
    return SharedTails(f, longT, midT, data, size, p, b, n0, n1, best, top);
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
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(w, m), m))));
}

// The lanes of the eight tested positions at, at + 4, ..., at + 28 whose grams pass the
// shared filter: bits 0..7 for the long table, 8..15 for the mid table. A lane whose first
// word is a run takes its word from all 8 bytes, and the mid table has no gram there.
__attribute__((target("avx2"))) inline unsigned SharedLanes(const Avx2Shared& f, const unsigned char* at) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4));
    const __m256i run = _mm256_cmpeq_epi32(lo, _mm256_shuffle_epi8(lo, f.rotate));
    const __m256i h4 = _mm256_and_si256(hi, _mm256_or_si256(f.wordMask, run));
    const __m256i word =
        _mm256_srl_epi32(_mm256_add_epi32(_mm256_mullo_epi32(lo, f.w0), _mm256_mullo_epi32(h4, f.w1)), f.shift);
    const __m256i seeded = _mm256_add_epi32(lo, f.one);
    const __m256i a =
        SharedBits(f, _mm256_add_epi32(_mm256_mullo_epi32(seeded, f.mul0[0]), _mm256_mullo_epi32(hi, f.mul1[0])));
    const __m256i c = SharedBits(f, _mm256_add_epi32(_mm256_mullo_epi32(seeded, f.mul0[1]),
                                                     _mm256_mullo_epi32(_mm256_and_si256(hi, f.midMask), f.mul1[1])));
    const __m256i w = _mm256_i32gather_epi32(f.bloom, word, 4);
    const unsigned notRun = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(run))) & 0xFFu;
    return SharedHits(w, a) | (SharedHits(w, c) & notRun) << 8;
}

// Two groups of eight lanes a round, 64 bytes; the second load of the second group reads up
// to 68 bytes on.
__attribute__((target("avx2"))) int32_t SharedAvx2(const SharedFilter& sf, const GramTables& longT,
                                                   const GramTables& midT, const unsigned char* data, std::size_t size,
                                                   int32_t best, int32_t top) {
    Avx2Shared f;
    f.bloom = reinterpret_cast<const int*>(sf.bloom.data());
    f.w0 = _mm256_set1_epi32(static_cast<int>(sf.wordMul[0]));
    f.w1 = _mm256_set1_epi32(static_cast<int>(sf.wordMul[1]));
    f.wordMask = _mm256_set1_epi32(static_cast<int>(sf.wordMask));
    f.midMask = _mm256_set1_epi32(static_cast<int>(sf.highMask[1]));
    f.rotate = _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8,
                                13, 14, 15, 12);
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

namespace lanes {

bool UseAvx2() {
    static const bool use = [] {
        __builtin_cpu_init();
        const char* off = std::getenv("VOMAREL_NO_AVX2");
        if (off != nullptr && *off != '\0' && *off != '0') return false;
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    }();
    return use && !gPortable.load(std::memory_order_relaxed);
}

// Looks the collected positions up; returns the new best. Three rounds, each prefetching
// what the next one reads: the slots, then the first entry of each group found. Out of
// line: inlined, it made the filter loops around it slower.
__attribute__((noinline)) int32_t Resolve(const GramTables& t, const unsigned char* data, std::size_t size,
                                          const std::size_t* pos, std::size_t n, int32_t best) {
    uint32_t slot[kBatch];
    uint32_t tag[kBatch];
    for (std::size_t i = 0; i < n; ++i) {
        const uint64_t key = KeyAt(t, data, size, pos[i]);
        slot[i] = t.SlotOf(key);
        tag[i] = GramTables::Tag(key);
        __builtin_prefetch(&t.slots[slot[i]]);
    }
    // The first slot of each probe sequence whose tag matches.
    std::size_t found = 0;
    uint32_t hitSlot[kBatch];
    std::size_t hitPos[kBatch];
    uint32_t hitTag[kBatch];
    for (std::size_t i = 0; i < n; ++i) {
        for (uint32_t h = slot[i];; h = (h + 1) & t.slotMask) {
            const Slot& s = t.slots[h];
            if (s.first == kNoGroup) break;
            if (s.tag == tag[i]) {
                __builtin_prefetch(&t.entries[s.first]);
                hitSlot[found] = h;
                hitPos[found] = pos[i];
                hitTag[found] = tag[i];
                ++found;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < found; ++i) {
        // Every later slot of the sequence with the same tag too (another gram of that tag).
        for (uint32_t h = hitSlot[i];; h = (h + 1) & t.slotMask) {
            const Slot& s = t.slots[h];
            if (s.first == kNoGroup) break;
            if (s.tag == hitTag[i]) best = TryGroup(t, data, size, hitPos[i], s.first, best);
        }
    }
    return best;
}

int32_t GramTail(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t p, std::size_t* pos,
                 std::size_t n, int32_t best, int32_t top) {
    return TailOf(t, data, size, p, pos, n, best, top,
                  [&](uint64_t key) { return (key != 0 || !t.rejectZero) && t.BloomHas(key); });
}

}  // namespace lanes

int32_t SharedScan(const SharedFilter& f, const GramTables& longT, const GramTables& midT, const unsigned char* data,
                   std::size_t size, int32_t best, int32_t top) {
    if (f.Empty() || size < kMidMin) return best;
    return lanes::UseAvx2() ? SharedAvx2(f, longT, midT, data, size, best, top)
                            : SharedPortable(f, longT, midT, data, size, best, top);
}

bool Avx2Kernels() { return lanes::UseAvx2(); }

int32_t LookUpGrams(const GramTables& t, const unsigned char* data, std::size_t size, const std::size_t* pos,
                    std::size_t n, int32_t best) {
    return Resolve(t, data, size, pos, n, best);
}

int32_t GramScan(const GramTables& t, const unsigned char* data, std::size_t size, int32_t best, int32_t top) {
    if (t.Empty() || size < t.gramBytes + t.stride - 1) return best;
    if (t.stride != 4 && t.stride != 2 && t.stride != 1) return GramScanPortable(t, data, size, best, top);
    return lanes::UseAvx2() ? GramScanAvx2Any(t, data, size, best, top) : GramScanPortable(t, data, size, best, top);
}

void UsePortableKernels(bool portable) { gPortable.store(portable, std::memory_order_relaxed); }

}  // namespace vomarel::matcher
