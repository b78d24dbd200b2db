// The window filter, for a few records whose every choice of anchors at fixed data positions
// is common: each record registers its rarest window of kWindowBytes consecutive bytes, and
// every data position is tested against all windows at once.
//
// The windows are spread over kWindowBuckets buckets. A data byte passes a bucket at window
// byte k when its low nibble is the low nibble of the k-th byte of some window in the
// bucket, and its high nibble the high nibble of such a byte (of the same window or
// another); a position is a candidate when its kWindowBytes bytes all pass one bucket. The
// test of 32 positions takes two byte shuffles per window byte and half of the buckets
// (AVX2, chosen at run time); the portable kernel tests one position at a time. At a
// candidate, the windows of its buckets are compared, then their records in full.
//
// Buckets are filled so that their nibble sets stay small in real files, which is what
// keeps candidates rare; with many records every bucket's sets fill up, so the matcher
// takes this filter only where its estimated cost (Cost()) is below the other ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "signatures/SignatureList.h"

namespace vomarel::matcher {

constexpr std::size_t kWindowBytes = 4;
constexpr std::size_t kWindowBuckets = 16;
constexpr std::size_t kMaxWindowRecords = 1024;  // beyond this the buckets are too full to pay
// Measured cost of the scan, in cycles per data position: the test, and each candidate the
// estimate gives (real files hold about twice as many, their bytes not being independent).
constexpr float kWindowTestCost = 0.55f;
constexpr float kWindowCandidateCost = 50.f;

// A record's window: the record's bytes start `offset` bytes before it.
struct WindowEntry {
    int32_t index;    // the record's index in list order
    uint32_t offset;
    uint32_t window;  // the window's bytes, as a little-endian value
    uint32_t length;  // the record's byte count
};

struct WindowTables {
    // Indexed [k][half][nibble]: bit j set when the k-th byte of some window in bucket
    // 8 * half + j has that low (high) nibble.
    uint8_t low[kWindowBytes][2][16] = {};
    uint8_t high[kWindowBytes][2][16] = {};
    // The same, per byte value: the buckets a byte passes at window byte k.
    uint16_t buckets[kWindowBytes][256] = {};
    uint32_t bucketStart[kWindowBuckets + 1] = {};
    std::vector<WindowEntry> entries;  // by bucket, then by descending index
    const SignatureRecord* const* records = nullptr;
    float candidateShare = 0;  // estimated share of data positions that are candidates

    bool Empty() const { return entries.empty(); }
    float Cost() const { return Empty() ? 0.f : kWindowTestCost + kWindowCandidateCost * candidateShare; }
    std::size_t MemoryUsed() const { return entries.capacity() * sizeof(WindowEntry); }  // the tables stand inline
    // The buckets that the bytes at p[0, kWindowBytes) all pass.
    unsigned BucketsAt(const unsigned char* p) const {
        return static_cast<unsigned>(buckets[0][p[0]] & buckets[1][p[1]] & buckets[2][p[2]] & buckets[3][p[3]]);
    }
};

// Builds the filter for the records of the given indices (each at least kWindowBytes bytes
// long, with distinct byte strings). It stays empty when there are none or more than
// kMaxWindowRecords, or when its estimated cost would not be below `maxCost`, in cycles per
// data position.
void BuildWindowTables(WindowTables& t, const std::vector<const SignatureRecord*>& records,
                       const std::vector<int32_t>& indices, float maxCost);

// The highest record index above `best` whose bytes stand inside data[0, size), or `best`
// when there is none; stops early once `top` is found.
int32_t WindowScan(const WindowTables& t, const unsigned char* data, std::size_t size, int32_t best, int32_t top);

}  // namespace vomarel::matcher
