// The scan of the sampled gram filter: positions 0, kStride, 2 kStride, ... go through the
// Bloom filter; the ones that pass are collected and looked up in the gram table in
// batches, with the table slots prefetched, so that the cache misses of a batch overlap.
// With kStride 4 the grams of 32 bytes are the eight 32-bit lanes of one AVX2 load; the
// AVX2 kernel is chosen at run time, the portable one serves every other x86-64.
#include "scan/matcher/LongScan.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>

namespace vomarel::matcher {
namespace {

static_assert(kStride == 4, "the AVX2 kernel takes the grams of 32 bytes as its eight lanes");

constexpr std::size_t kBatch = 64;

inline uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Looks the collected positions up; returns the new best.
inline int32_t Resolve(const LongTables& t, const unsigned char* data, std::size_t size, const std::size_t* pos,
                       std::size_t n, int32_t best) {
    uint32_t slot[kBatch];
    for (std::size_t i = 0; i < n; ++i) {
        slot[i] = t.SlotOf(Load32(data + pos[i]));
        __builtin_prefetch(&t.slots[slot[i]]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t p = pos[i];
        const uint32_t gram = Load32(data + p);
        uint32_t group = 0xFFFFFFFFu;
        for (uint32_t h = slot[i];; h = (h + 1) & t.slotMask) {
            const Slot& s = t.slots[h];
            if (s.group == 0xFFFFFFFFu) break;
            if (s.key == gram) {
                group = s.group;
                break;
            }
        }
        if (group == 0xFFFFFFFFu) continue;
        for (uint32_t e = t.groupStart[group], end = t.groupStart[group + 1]; e < end; ++e) {
            const LongEntry& c = t.entries[e];
            if (c.index <= best) break;
            if (p < c.delta) continue;
            const std::size_t start = p - c.delta;
            if (start + c.length > size) continue;
            if (Load32(data + start + c.checkOff) != c.check) continue;
            if (std::memcmp(data + start, t.records[c.index]->bytes, c.length) == 0) {
                best = c.index;
                break;
            }
        }
    }
    return best;
}

// Positions from `p` on, one at a time, to the end; then the last batch.
inline int32_t Tail(const LongTables& t, const unsigned char* data, std::size_t size, std::size_t p,
                    std::size_t* pos, std::size_t n, int32_t best, int32_t top) {
    const std::size_t end = size - (kGram - 1);  // positions p < end hold a whole gram
    for (; p < end; p += kStride) {
        pos[n] = p;
        n += t.BloomHas(Load32(data + p));
        if (n == kBatch) {
            best = Resolve(t, data, size, pos, n, best);
            n = 0;
            if (best == top) return best;
        }
    }
    if (n > 0) best = Resolve(t, data, size, pos, n, best);
    return best;
}

int32_t LongScanPortable(const LongTables& t, const unsigned char* data, std::size_t size, int32_t best,
                         int32_t top) {
    const uint32_t* bloom = t.bloom.data();
    const uint32_t mw = t.bloomMulWord, mb = t.bloomMulBits, shift = t.bloomShift;
    std::size_t pos[kBatch + 4];
    std::size_t n = 0;
    auto test = [&](std::size_t p) {
        const uint32_t g = Load32(data + p);
        const uint32_t h = g * mb;
        const uint32_t m = uint32_t{1} << (h >> 27) | uint32_t{1} << (h >> 22 & 31);
        pos[n] = p;
        n += (bloom[(g * mw) >> shift] & m) == m;
    };
    std::size_t p = 0;
    while (p + 4 * kStride + kGram <= size) {
        test(p);
        test(p + kStride);
        test(p + 2 * kStride);
        test(p + 3 * kStride);
        p += 4 * kStride;
        if (n + 4 > kBatch) {
            best = Resolve(t, data, size, pos, n, best);
            n = 0;
            if (best == top) return best;
        }
    }
    return Tail(t, data, size, p, pos, n, best, top);
}

// The lanes of the 32 bytes at `at` whose grams pass the filter, as a bit mask.
struct Avx2Filter {
    const int* bloom;
    __m256i mw, mb, one, low5;
    __m128i shift;
};

__attribute__((target("avx2"))) inline unsigned PassingLanes(const Avx2Filter& f, const unsigned char* at) {
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i word = _mm256_srl_epi32(_mm256_mullo_epi32(g, f.mw), f.shift);
    const __m256i h = _mm256_mullo_epi32(g, f.mb);
    const __m256i m = _mm256_or_si256(_mm256_sllv_epi32(f.one, _mm256_srli_epi32(h, 27)),
                                      _mm256_sllv_epi32(f.one, _mm256_and_si256(_mm256_srli_epi32(h, 22), f.low5)));
    const __m256i w = _mm256_i32gather_epi32(f.bloom, word, 4);
    const __m256i hit = _mm256_cmpeq_epi32(_mm256_and_si256(w, m), m);
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
}

inline void Collect(std::size_t p, unsigned bits, std::size_t* pos, std::size_t& n) {
    while (bits != 0) {
        pos[n++] = p + kStride * static_cast<std::size_t>(__builtin_ctz(bits));
        bits &= bits - 1;
    }
}

__attribute__((target("avx2"))) int32_t LongScanAvx2(const LongTables& t, const unsigned char* data,
                                                     std::size_t size, int32_t best, int32_t top) {
    Avx2Filter f;
    f.bloom = reinterpret_cast<const int*>(t.bloom.data());
    f.mw = _mm256_set1_epi32(static_cast<int>(t.bloomMulWord));
    f.mb = _mm256_set1_epi32(static_cast<int>(t.bloomMulBits));
    f.shift = _mm_cvtsi32_si128(static_cast<int>(t.bloomShift));
    f.one = _mm256_set1_epi32(1);
    f.low5 = _mm256_set1_epi32(31);
    std::size_t pos[kBatch + 16];
    std::size_t n = 0;
    std::size_t p = 0;
    while (p + 64 <= size) {
        const unsigned a = PassingLanes(f, data + p), b = PassingLanes(f, data + p + 32);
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
    return Tail(t, data, size, p, pos, n, best, top);
}

using Kernel = int32_t (*)(const LongTables&, const unsigned char*, std::size_t, int32_t, int32_t);

// AVX2 where the processor has it, unless VOMAREL_NO_AVX2 is set (the tests run both).
Kernel ChooseKernel() {
    __builtin_cpu_init();
    const char* off = std::getenv("VOMAREL_NO_AVX2");
    if (off != nullptr && *off != '\0' && *off != '0') return LongScanPortable;
    return __builtin_cpu_supports("avx2") ? LongScanAvx2 : LongScanPortable;
}

}  // namespace

int32_t LongScan(const LongTables& t, const unsigned char* data, std::size_t size, int32_t best, int32_t top) {
    static const Kernel kernel = ChooseKernel();
    return kernel(t, data, size, best, top);
}

}  // namespace vomarel::matcher
