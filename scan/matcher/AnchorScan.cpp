// The scan of the byte-anchored filter: candidate positions are found (32 at a time with
// AVX2), the grams registered around each go through the Bloom filter, and the ones that pass
// are looked up in the gram table in batches.
#include "scan/matcher/AnchorScan.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vomarel::matcher {
namespace {

constexpr std::size_t kStretch = 2048;  // bytes whose candidates are collected before probing

// The grams of the candidate at p that stand inside the data through the Bloom filter.
inline void Probe(const AnchorTables& t, const unsigned char* data, std::size_t size, std::size_t p,
                  std::size_t* pos, std::size_t& n) {
    for (unsigned bits = t.ProbeBits(data, size, p); bits != 0; bits &= bits - 1) {
        const std::size_t before = static_cast<std::size_t>(__builtin_ctz(bits));
        if (p < before || p - before + kAnchorGram > size) continue;
        uint64_t key;
        std::memcpy(&key, data + p - before, kAnchorGram);
        pos[n] = p - before;
        n += t.grams.BloomHas(key);
    }
}

// Positions from `p` on, one at a time; then the last batch.
int32_t Tail(const AnchorTables& t, const unsigned char* data, std::size_t size, std::size_t p,
             std::size_t* pos, std::size_t n, int32_t best, int32_t top) {
    for (; p < size; ++p) {
        Probe(t, data, size, p, pos, n);
        if (n + kAnchorGram > kLookUpBatch) {
            best = LookUpGrams(t.grams, data, size, pos, n, best);
            n = 0;
            if (best == top) return best;
        }
    }
    if (n > 0) best = LookUpGrams(t.grams, data, size, pos, n, best);
    return best;
}

int32_t AnchorScanPortable(const AnchorTables& t, const unsigned char* data, std::size_t size, int32_t best,
                           int32_t top) {
    std::size_t pos[kLookUpBatch];
    return Tail(t, data, size, 0, pos, 0, best, top);
}

struct ShuffleSet {
    __m256i low, high;  // the kind's nibble tables, in both lanes
};

__attribute__((target("avx2"))) ShuffleSet ToShuffle(const uint8_t (&nibbles)[2][16]) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles[0]));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles[1]));
    return {_mm256_broadcastsi128_si256(low), _mm256_broadcastsi128_si256(high)};
}

// Non-zero in the bytes of x that belong to the set; lo holds their low nibbles, bit the bit
// of their high nibble.
__attribute__((target("avx2"))) inline __m256i Members(const ShuffleSet& s, __m256i x, __m256i lo, __m256i bit) {
    const __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(s.low, lo), _mm256_shuffle_epi8(s.high, lo), x);
    return _mm256_and_si256(row, bit);
}

__attribute__((target("avx2"))) int32_t AnchorScanAvx2(const AnchorTables& t, const unsigned char* data,
                                                       std::size_t size, int32_t best, int32_t top) {
    const ShuffleSet alone = ToShuffle(t.nibbles[kAlone]), after = ToShuffle(t.nibbles[kAfterZero]),
                     before = ToShuffle(t.nibbles[kBeforeZero]);
    const __m256i nibble = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
    const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                          1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    std::size_t pos[kLookUpBatch];
    std::size_t n = 0;
    // Position 0 has no byte before it; each round reads from p - 1 to p + 32. The candidates
    // of a stretch are collected first (the first two of each round without a branch: most
    // rounds have none or one), then probed.
    Probe(t, data, size, 0, pos, n);
    std::size_t p = 1;
    std::size_t cand[kStretch + 32];
    while (p + 33 <= size) {
        const std::size_t end = std::min(size - 32, p + kStretch);
        std::size_t found = 0;
        for (; p < end; p += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p));
            const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p - 1));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + 1));
            const __m256i lo = _mm256_and_si256(x, nibble);
            const __m256i bit = _mm256_shuffle_epi8(bits, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
            const __m256i any = _mm256_or_si256(
                Members(alone, x, lo, bit),
                _mm256_or_si256(_mm256_and_si256(Members(after, x, lo, bit), _mm256_cmpeq_epi8(prev, zero)),
                                _mm256_and_si256(Members(before, x, lo, bit), _mm256_cmpeq_epi8(next, zero))));
            unsigned hits = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(any, zero)));
            const unsigned count = static_cast<unsigned>(__builtin_popcount(hits));
            cand[found] = p + static_cast<std::size_t>(hits == 0 ? 0 : __builtin_ctz(hits));
            hits &= hits - 1;
            cand[found + 1] = p + static_cast<std::size_t>(hits == 0 ? 0 : __builtin_ctz(hits));
            if (count > 2) {
                std::size_t k = found + 2;
                for (hits &= hits - 1; hits != 0; hits &= hits - 1) cand[k++] = p + static_cast<std::size_t>(__builtin_ctz(hits));
            }
            found += count;
        }
        for (std::size_t i = 0; i < found; ++i) {
            Probe(t, data, size, cand[i], pos, n);
            if (n + kAnchorGram > kLookUpBatch) {
                best = LookUpGrams(t.grams, data, size, pos, n, best);
                n = 0;
                if (best == top) return best;
            }
        }
    }
    return Tail(t, data, size, p, pos, n, best, top);
}

using Kernel = int32_t (*)(const AnchorTables&, const unsigned char*, std::size_t, int32_t, int32_t);

// AVX2 where the processor has it, unless VOMAREL_NO_AVX2 is set (the tests run both).
Kernel ChooseKernel() {
    __builtin_cpu_init();
    const char* off = std::getenv("VOMAREL_NO_AVX2");
    if (off != nullptr && *off != '\0' && *off != '0') return AnchorScanPortable;
    return __builtin_cpu_supports("avx2") ? AnchorScanAvx2 : AnchorScanPortable;
}

}  // namespace

int32_t AnchorScan(const AnchorTables& t, const unsigned char* data, std::size_t size, int32_t best, int32_t top) {
    if (t.Empty() || size < kAnchorGram) return best;
    static const Kernel kernel = ChooseKernel();
    return kernel(t, data, size, best, top);
}

}  // namespace vomarel::matcher
