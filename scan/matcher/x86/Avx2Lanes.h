// The AVX2 pieces of the scans: the test of a gram filter at eight positions 4 bytes apart,
// the byte test of the anchored filter at 32 positions. Included only by the kernels in
// scan/matcher/x86/, which are built for x86-64 only.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "scan/matcher/ScanLanes.h"

namespace vomarel::matcher::lanes {

// The constants of a gram filter's test, for PassingLanes.
struct Avx2Filter {
    const int* bloom;
    __m256i w0, w1, b0, b1, highMask, low5;
    __m128i shift;
};

// The lanes of the eight tested positions at, at + 4, ..., at + 28 whose grams pass the
// filter, as a bit mask. The filter words are read by a gather, or with kScalarLoads by
// eight plain loads: measured faster for the small filters tested every 1st or 2nd
// position (their words stay in L1, where the gather's own cost dominates), slower for the
// large ones (where the gather overlaps the cache misses better).
// With kThreeBits, a gram has three bits in its word (GramTables::bloomBits).
template <bool kScalarLoads, bool kThreeBits = false>
__attribute__((target("avx2"))) inline unsigned PassingLanes(const Avx2Filter& f, const unsigned char* at) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i hi =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4)), f.highMask);
    const __m256i word = _mm256_srl_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(lo, f.w0), _mm256_mullo_epi32(hi, f.w1)), f.shift);
    const __m256i h = _mm256_add_epi32(_mm256_mullo_epi32(lo, f.b0), _mm256_mullo_epi32(hi, f.b1));
    __m256i w;
    if constexpr (kScalarLoads) {
        const __m128i a = _mm256_castsi256_si128(word), b = _mm256_extracti128_si256(word, 1);
        const int* bloom = f.bloom;
        w = _mm256_setr_epi32(bloom[_mm_cvtsi128_si32(a)], bloom[_mm_extract_epi32(a, 1)],
                              bloom[_mm_extract_epi32(a, 2)], bloom[_mm_extract_epi32(a, 3)],
                              bloom[_mm_cvtsi128_si32(b)], bloom[_mm_extract_epi32(b, 1)],
                              bloom[_mm_extract_epi32(b, 2)], bloom[_mm_extract_epi32(b, 3)]);
    } else {
        w = _mm256_i32gather_epi32(f.bloom, word, 4);
    }
    // Each of the gram's bits shifted into the sign bit: a lane passes where all are set.
    __m256i hit = _mm256_and_si256(_mm256_sllv_epi32(w, _mm256_srli_epi32(h, 27)),
                                   _mm256_sllv_epi32(w, _mm256_and_si256(_mm256_srli_epi32(h, 22), f.low5)));
    if constexpr (kThreeBits) {
        hit = _mm256_and_si256(hit, _mm256_sllv_epi32(w, _mm256_and_si256(_mm256_srli_epi32(h, 17), f.low5)));
    }
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
}

// The filter of the table, for PassingLanes.
__attribute__((target("avx2"))) inline Avx2Filter MakeFilter(const GramTables& t) {
    Avx2Filter f;
    f.bloom = reinterpret_cast<const int*>(t.bloom.data());
    f.w0 = _mm256_set1_epi32(static_cast<int>(t.wordMul[0]));
    f.w1 = _mm256_set1_epi32(static_cast<int>(t.wordMul[1]));
    f.b0 = _mm256_set1_epi32(static_cast<int>(t.bitsMul[0]));
    f.b1 = _mm256_set1_epi32(static_cast<int>(t.bitsMul[1]));
    f.highMask = _mm256_set1_epi32(static_cast<int>(t.highMask));
    f.shift = _mm_cvtsi32_si128(static_cast<int>(t.bloomShift));
    f.low5 = _mm256_set1_epi32(31);
    return f;
}

struct ShuffleSet {
    __m256i low, high;  // the kind's nibble tables, in both lanes
};

__attribute__((target("avx2"))) inline ShuffleSet ToShuffle(const uint8_t (&nibbles)[2][16]) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles[0]));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles[1]));
    return {_mm256_broadcastsi128_si256(low), _mm256_broadcastsi128_si256(high)};
}

// Non-zero in the bytes of x that belong to the set; lo holds their low nibbles, bit the bit
// of their high nibble.
__attribute__((target("avx2"))) inline __m256i Members(const ShuffleSet& s, __m256i x, __m256i lo,
                                                       __m256i bit) {
    const __m256i row =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(s.low, lo), _mm256_shuffle_epi8(s.high, lo), x);
    return _mm256_and_si256(row, bit);
}

// The anchored filter's three byte sets, for AnchorHits.
struct AnchorTest {
    ShuffleSet alone, after, before;
    __m256i nibble, bits;
};

__attribute__((target("avx2"))) inline AnchorTest MakeAnchorTest(const AnchorTables& t) {
    return {ToShuffle(t.nibbles[kAlone]), ToShuffle(t.nibbles[kAfterZero]), ToShuffle(t.nibbles[kBeforeZero]),
            _mm256_set1_epi8(0x0F),
            _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32,
                             64, -128, 1, 2, 4, 8, 16, 32, 64, -128)};
}

// The candidates among the 32 positions at, at + 1, ..., at + 31, as a bit mask; reads from
// at - 1 to at + 32.
__attribute__((target("avx2"))) inline unsigned AnchorHits(const AnchorTest& a, const unsigned char* at) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i lo = _mm256_and_si256(x, a.nibble);
    const __m256i bit = _mm256_shuffle_epi8(a.bits, _mm256_and_si256(_mm256_srli_epi16(x, 4), a.nibble));
    const __m256i any = _mm256_or_si256(
        Members(a.alone, x, lo, bit),
        _mm256_or_si256(_mm256_and_si256(Members(a.after, x, lo, bit), _mm256_cmpeq_epi8(prev, zero)),
                        _mm256_and_si256(Members(a.before, x, lo, bit), _mm256_cmpeq_epi8(next, zero))));
    return ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(any, zero)));
}

// Appends at + i for each bit i of `bits` to cand[found...]; the first two without a branch
// (most rounds have none or one), the others in a loop.
__attribute__((target("avx2,bmi,popcnt"))) inline void AddCandidates(std::size_t at, uint64_t bits,
                                                                     std::size_t* cand, std::size_t& found) {
    const std::size_t count = static_cast<std::size_t>(_mm_popcnt_u64(bits));
    cand[found] = at + _tzcnt_u64(bits);
    bits = _blsr_u64(bits);
    cand[found + 1] = at + _tzcnt_u64(bits);
    if (count > 2) {
        std::size_t k = found + 2;
        for (bits = _blsr_u64(bits); bits != 0; bits = _blsr_u64(bits)) cand[k++] = at + _tzcnt_u64(bits);
    }
    found += count;
}

}  // namespace vomarel::matcher::lanes
