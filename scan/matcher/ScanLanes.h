// The pieces that the scans of the gram filters share, portable ones: the collection of the
// positions that pass, the steps that look collected positions up and finish a block one
// position at a time, and the entry points of the AVX2 kernels (scan/matcher/x86/, built for
// x86-64 only: VOMAREL_AVX2_KERNELS). Internal to the scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/matcher/AnchorScan.h"
#include "scan/matcher/GramFilter.h"

namespace vomarel::matcher::lanes {

constexpr std::size_t kBatch = kLookUpBatch;

// Whether the AVX2 kernels are taken: where the processor has AVX2 (with BMI1 and POPCNT, which
// every such processor has), unless VOMAREL_NO_AVX2 is set (the tests run both) or
// UsePortableKernels(true) was called (the fuzzer runs both).
bool UseAvx2();

// Looks the collected positions of the table up; returns the new best.
int32_t Resolve(const GramTables& t, const unsigned char* data, std::size_t size, const std::size_t* pos,
                std::size_t n, int32_t best);
// The table's positions from `p` on (a multiple of its stride), one at a time, to the end;
// then the n collected ones before them.
int32_t GramTail(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t p,
                 std::size_t* pos, std::size_t n, int32_t best, int32_t top);
// The anchored filter's positions from `p` on, one at a time; then its last batch.
int32_t AnchorTail(const AnchorTables& t, const unsigned char* data, std::size_t size, std::size_t p,
                   std::size_t* pos, std::size_t n, int32_t best, int32_t top);

// The grams of the candidate at p that stand inside the data through the Bloom filter.
inline void AnchorProbe(const AnchorTables& t, const unsigned char* data, std::size_t size, std::size_t p,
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

// Appends the positions of the lanes set in `bits` (eight positions 4 bytes apart from p).
inline void Collect(std::size_t p, unsigned bits, std::size_t* pos, std::size_t& n) {
    while (bits != 0) {
        pos[n++] = p + 4 * static_cast<std::size_t>(__builtin_ctz(bits));
        bits &= bits - 1;
    }
}

// The collected positions of each table of a shared filter.
struct Batches {
    std::size_t pos[2][kBatch + 32];
};

// Looks up the batch of a table once fewer than `room` places are left; true when `top` is found.
inline bool Flush(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t* pos,
                  std::size_t& n, std::size_t room, int32_t& best, int32_t top) {
    if (n + room <= kBatch) return false;
    best = Resolve(t, data, size, pos, n, best);
    n = 0;
    return best == top;
}

// The positions of both tables of a shared filter from `p` on, one at a time, to the end;
// then their last batches.
int32_t SharedTails(const SharedFilter& f, const GramTables& longT, const GramTables& midT,
                    const unsigned char* data, std::size_t size, std::size_t p, Batches& b, std::size_t n0,
                    std::size_t n1, int32_t best, int32_t top);

#if VOMAREL_AVX2_KERNELS
// The AVX2 kernels (scan/matcher/x86/), taken where UseAvx2(): as GramScan for a table of
// stride 4, 2 or 1; as SharedScan; as AnchorScan.
int32_t GramScanAvx2(const GramTables& t, const unsigned char* data, std::size_t size, int32_t best,
                     int32_t top);
int32_t SharedScanAvx2(const SharedFilter& f, const GramTables& longT, const GramTables& midT,
                       const unsigned char* data, std::size_t size, int32_t best, int32_t top);
int32_t AnchorScanAvx2(const AnchorTables& t, const unsigned char* data, std::size_t size, int32_t best,
                       int32_t top);
#endif

// Probes the collected candidates cand[0, found); true when `top` is found.
inline bool ProbeCandidates(const AnchorTables& t, const unsigned char* data, std::size_t size,
                            const std::size_t* cand, std::size_t found, std::size_t* pos, std::size_t& n,
                            int32_t& best, int32_t top) {
    for (std::size_t i = 0; i < found; ++i) {
        AnchorProbe(t, data, size, cand[i], pos, n);
        if (n + kAnchorGram > kLookUpBatch) {
            best = LookUpGrams(t.grams, data, size, pos, n, best);
            n = 0;
            if (best == top) return true;
        }
    }
    return false;
}

}  // namespace vomarel::matcher::lanes
