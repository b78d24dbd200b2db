// The scan of the sampled gram filter: positions 0, kStride, 2 kStride, ... go through the
// Bloom filter; the ones that pass are collected and looked up in the gram table in
// batches, with the table slots prefetched, so that the cache misses of a batch overlap.
#include "scan/matcher/LongScan.h"

#include <cstring>

namespace vomarel::matcher {
namespace {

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

}  // namespace

int32_t LongScan(const LongTables& t, const unsigned char* data, std::size_t size, int32_t best, int32_t top) {
    const uint64_t* bloom = t.bloom.data();
    const uint64_t mul = t.bloomMul;
    const uint32_t shift = t.bloomShift;
    std::size_t pos[kBatch + 4];
    std::size_t n = 0;
    const std::size_t end = size - (kGram - 1);  // positions p < end hold a whole gram
    auto test = [&](std::size_t p) {
        const uint64_t h = uint64_t{Load32(data + p)} * mul;
        const uint64_t m = uint64_t{1} << (h >> 32 & 63) | uint64_t{1} << (h >> 38 & 63);
        pos[n] = p;
        n += (bloom[h >> shift] & m) == m;
    };
    std::size_t p = 0;
    for (; p < end;) {
        // Up to kBatch candidates, four positions a round.
        while (n + 4 <= kBatch && p + 3 * kStride < end) {
            test(p);
            test(p + kStride);
            test(p + 2 * kStride);
            test(p + 3 * kStride);
            p += 4 * kStride;
        }
        if (n + 4 > kBatch) {
            best = Resolve(t, data, size, pos, n, best);
            n = 0;
            if (best == top) return best;
            continue;
        }
        while (p < end) {  // the last few positions
            test(p);
            p += kStride;
        }
    }
    if (n > 0) best = Resolve(t, data, size, pos, n, best);
    return best;
}

}  // namespace vomarel::matcher
