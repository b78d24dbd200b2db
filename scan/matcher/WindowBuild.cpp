// Building the window filter: each record's window, the rarest 4-byte gram in its bytes; then
// the buckets, filled greedily so that the estimated share of candidates stays least.
#include <algorithm>
#include <array>

#include "scan/matcher/GramFrequency.h"
#include "scan/matcher/WindowScan.h"

namespace vomarel::matcher {
namespace {

constexpr std::size_t kMaxWindowAt = 1024;  // where in a record the window may start, at most

// A bucket's nibble sets, as 16-bit masks: low[k] holds the low nibbles of its windows' k-th
// bytes, high[k] the high nibbles.
struct Sets {
    std::array<uint16_t, kWindowBytes> low{}, high{};
};

// Estimated share of data positions whose bytes all pass the sets; bytes taken as independent.
float PassShare(const Sets& s, const std::array<float, 256>& byteShare) {
    float share = 1.f;
    for (std::size_t k = 0; k < kWindowBytes; ++k) {
        float passing = 0.f;
        for (unsigned hi = 0; hi < 16; ++hi) {
            if (!(s.high[k] >> hi & 1)) continue;
            for (unsigned lo = 0; lo < 16; ++lo) {
                if (s.low[k] >> lo & 1) passing += byteShare[hi << 4 | lo];
            }
        }
        share *= passing;
    }
    return share;
}

Sets With(Sets s, uint32_t window) {
    for (std::size_t k = 0; k < kWindowBytes; ++k) {
        const unsigned b = window >> (8 * k) & 0xFF;
        s.low[k] = static_cast<uint16_t>(s.low[k] | 1u << (b & 15));
        s.high[k] = static_cast<uint16_t>(s.high[k] | 1u << (b >> 4));
    }
    return s;
}

}  // namespace

void BuildWindowTables(WindowTables& t, const std::vector<const SignatureRecord*>& records,
                       const std::vector<int32_t>& indices, float maxCost) {
    t = WindowTables{};
    if (indices.empty() || indices.size() > kMaxWindowRecords) return;
    std::array<float, 256> byteShare{};
    for (unsigned b = 0; b < 256; ++b) byteShare[b] = ByteShare(b);

    struct Chosen {
        WindowEntry entry;
        float crowding;  // how much of real files its bytes cover: placed first while there is choice
        uint32_t bucket;
    };
    std::vector<Chosen> chosen;
    for (int32_t index : indices) {
        const SignatureRecord& r = *records[static_cast<std::size_t>(index)];
        const std::size_t length = static_cast<std::size_t>(r.byteCount);
        std::size_t best = 0;
        float bestShare = 2.f;
        for (std::size_t o = 0; o + kWindowBytes <= length && o < kMaxWindowAt; ++o) {
            const float share = GramShare(GramAt(r.bytes + o));
            if (share < bestShare) {
                bestShare = share;
                best = o;
            }
        }
        const uint32_t window = GramAt(r.bytes + best);
        float crowding = 1.f;
        for (std::size_t k = 0; k < kWindowBytes; ++k) crowding *= byteShare[window >> (8 * k) & 0xFF];
        chosen.push_back({{index, static_cast<uint32_t>(best), window, static_cast<uint32_t>(length)}, crowding, 0});
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) { return a.crowding > b.crowding; });

    // Each window goes to the bucket whose estimated share of candidates it raises least. A
    // bucket's share only grows as windows join it, so the estimate can stop the build early.
    const float maxShare = (maxCost - kWindowTestCost) / kWindowCandidateCost;
    std::array<Sets, kWindowBuckets> sets{};
    std::array<float, kWindowBuckets> share{};
    float total = 0.f;
    for (Chosen& c : chosen) {
        uint32_t pick = 0;
        float pickShare = 0.f, pickRise = 2.f;
        for (uint32_t b = 0; b < kWindowBuckets; ++b) {
            const float s = PassShare(With(sets[b], c.entry.window), byteShare);
            if (s - share[b] < pickRise) {
                pickRise = s - share[b];
                pickShare = s;
                pick = b;
            }
        }
        sets[pick] = With(sets[pick], c.entry.window);
        total += pickShare - share[pick];
        share[pick] = pickShare;
        c.bucket = pick;
        if (total >= maxShare) return;
    }
    t.candidateShare = total;

    for (std::size_t k = 0; k < kWindowBytes; ++k) {
        for (uint32_t b = 0; b < kWindowBuckets; ++b) {
            const unsigned half = b / 8, bit = 1u << (b % 8);
            for (unsigned n = 0; n < 16; ++n) {
                if (sets[b].low[k] >> n & 1) t.low[k][half][n] = static_cast<uint8_t>(t.low[k][half][n] | bit);
                if (sets[b].high[k] >> n & 1) t.high[k][half][n] = static_cast<uint8_t>(t.high[k][half][n] | bit);
            }
        }
        for (unsigned x = 0; x < 256; ++x) {
            const unsigned lo = x & 15, hi = x >> 4;
            const unsigned lowBuckets = t.low[k][0][lo] | unsigned{t.low[k][1][lo]} << 8;
            const unsigned highBuckets = t.high[k][0][hi] | unsigned{t.high[k][1][hi]} << 8;
            t.buckets[k][x] = static_cast<uint16_t>(lowBuckets & highBuckets);
        }
    }
    std::sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) {
        return a.bucket != b.bucket ? a.bucket < b.bucket : a.entry.index > b.entry.index;
    });
    t.entries.reserve(chosen.size());
    for (const Chosen& c : chosen) {
        t.entries.push_back(c.entry);
        ++t.bucketStart[c.bucket + 1];
    }
    for (std::size_t b = 1; b <= kWindowBuckets; ++b) t.bucketStart[b] += t.bucketStart[b - 1];
    t.records = records.data();
}

}  // namespace vomarel::matcher
