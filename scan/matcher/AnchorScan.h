// The filter for records whose every choice of anchors at fixed data positions is common
// (long runs of zeros or padding around a few other bytes): it anchors each record at one of
// its bytes instead, wherever that byte stands in the data.
//
// A position p is a candidate when its byte belongs to one of three sets: bytes rare enough
// by themselves, bytes after a zero byte, bytes before a zero byte. The sets are chosen so
// that every record has a candidate byte of its own and candidates are rare in real files;
// each record registers the rarest 8-byte gram around one of its candidate bytes, and the
// sets remember, per byte, where such grams start. At a candidate, those grams go through
// the Bloom filter and the gram table of GramFilter.h. The test of 32 positions takes a few
// byte shuffles (AVX2, chosen at run time), the portable kernel tests one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/matcher/GramFilter.h"
#include "signatures/SignatureList.h"

namespace vomarel::matcher {

constexpr std::size_t kAnchorGram = 8;    // gram bytes
constexpr float kMaxAnchorShare = 1e-2f;  // a candidate kind no more common than this
// Measured cost of the scan, in cycles per data position: the candidate test, and each
// candidate with its probes and lookups.
constexpr float kAnchorTestCost = 0.3f;
constexpr float kAnchorCandidateCost = 40.f;

// The kinds of candidate byte: by itself, after a zero byte, before a zero byte.
enum AnchorKind { kAlone = 0, kAfterZero = 1, kBeforeZero = 2, kAnchorKinds = 3 };

struct AnchorTables {
    // For each kind and byte value: bit j set when some record's gram starts j bytes before
    // such a candidate byte (j < kAnchorGram); 0 when the byte is no candidate of that kind.
    uint8_t before[kAnchorKinds][256] = {};
    // The same sets for byte shuffles: indexed by the low nibble, bit h of [kind][0] and of
    // [kind][1] for the high nibbles h and 8 + h.
    uint8_t nibbles[kAnchorKinds][2][16] = {};
    GramTables grams;          // kAnchorGram-byte grams
    float candidateShare = 0;  // estimated share of data positions that are candidates

    bool Empty() const { return grams.Empty(); }
    float Cost() const { return Empty() ? 0.f : kAnchorTestCost + kAnchorCandidateCost * candidateShare; }
    std::size_t MemoryUsed() const { return sizeof before + sizeof nibbles + grams.MemoryUsed(); }
    // The grams to probe for data position p, as bits of `before` (without branches: whether
    // a neighbour is zero is as good as random).
    unsigned ProbeBits(const unsigned char* data, std::size_t size, std::size_t p) const {
        const unsigned char b = data[p];
        const unsigned afterZero = p > 0 ? data[p - 1] : 1, beforeZero = p + 1 < size ? data[p + 1] : 1;
        return before[kAlone][b] | (before[kAfterZero][b] & (0u - (afterZero == 0))) |
               (before[kBeforeZero][b] & (0u - (beforeZero == 0)));
    }
};

// Builds the filter for the records of the given indices (each at least kAnchorGram bytes
// long, with distinct byte strings); a record without a byte that can serve (one whose bytes
// are all too common even next to its zeros) is appended to `left` instead. The filter stays
// empty when some record is left or when its estimated cost (Cost()) would not be below
// `maxCost`, in cycles per data position.
void BuildAnchorTables(AnchorTables& t, const std::vector<const SignatureRecord*>& records,
                       const std::vector<int32_t>& indices, std::vector<int32_t>& left, float maxCost,
                       const Workers& workers = Workers::One());

// The highest record index above `best` whose bytes stand inside data[0, size), or `best`
// when there is none; stops early once `top` is found.
int32_t AnchorScan(const AnchorTables& t, const unsigned char* data, std::size_t size, int32_t best,
                   int32_t top);

}  // namespace vomarel::matcher
