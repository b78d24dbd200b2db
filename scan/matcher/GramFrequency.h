// How often a 4-byte gram stands in real executables: the share of positions of the
// machine's own ELF programs and libraries at which it was measured (gram_freq.inc,
// made by bench/engine/make_gram_freq.sh). The matcher anchors each signature where
// its grams are rarest, so that common runs (zeros, padding, frequent instruction
// sequences) do not flood the filter with candidates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vomarel::matcher {

// A gram is the little-endian value of 4 consecutive bytes.
inline uint32_t GramAt(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Estimated share of positions holding `gram` (0 < share <= 1): measured for the most
// common grams, estimated from byte-pair shares for the others and then never above the
// share of the least common measured gram.
float GramShare(uint32_t gram);
// The shares of the n grams starting at p[0], p[1], ... p[n - 1], into share[0, n): the same
// as GramShare of each, without a call a gram.
void GramShares(const unsigned char* p, std::size_t n, float* share);

// Estimated share of positions holding byte `a` followed by byte `b`, and holding byte `a`.
float PairShare(unsigned a, unsigned b);
float ByteShare(unsigned a);

// The measured common grams, most common first, with their shares.
struct CommonGramShare {
    uint32_t gram;
    float share;
};
const CommonGramShare* CommonGrams(int* count);

}  // namespace vomarel::matcher
