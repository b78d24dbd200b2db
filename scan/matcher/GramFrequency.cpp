// Gram shares from the shipped table of real-executable frequencies.
#include "scan/matcher/GramFrequency.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vomarel::matcher {
namespace {

struct CommonGram {
    uint32_t gram;
    uint32_t count;
};

#include "scan/matcher/gram_freq.inc"

constexpr int kCommonCount = static_cast<int>(sizeof kCommonGrams / sizeof kCommonGrams[0]);

// Built once, on first use, then only read (a function-local static: thread-safe start).
struct Tables {
    // Open-addressed set of the common grams: 4 slots per gram, a free slot marked by share 0
    // (every measured gram has a share above 0); key and share side by side, one cache line
    // a probe.
    struct Entry {
        uint32_t key;
        float share;
    };
    std::vector<Entry> table;
    uint32_t mask = 0;
    // Whether some common gram has this hash (Hash): most grams are not common, and this
    // answers them from 8 KiB instead of a probe into the table.
    std::vector<uint64_t> commonBits;
    // Share of a pair (index: first byte | second byte << 8) and of a byte.
    std::vector<float> pair;
    // The cost (-8 log2 share) of a pair given its first byte, rounded and at most 255: the
    // estimate of an uncommon gram adds three costs from small tables and looks the share up.
    std::vector<uint8_t> afterCost;
    float costShare[3 * 255 + 1] = {};
    float byte[256] = {};
    float floor = 0;  // the least common measured gram's share
    std::vector<CommonGramShare> list;

    Tables() {
        const uint32_t slots = 4u * 8192u;
        uint32_t size = 1;
        while (size < 4u * static_cast<uint32_t>(kCommonCount) || size < slots) size <<= 1;
        mask = size - 1;
        table.assign(size, Entry{0, 0.f});
        const double positions = static_cast<double>(kGramPositions);
        for (int i = 0; i < kCommonCount; ++i) {
            const float s = static_cast<float>(kCommonGrams[i].count / positions);
            list.push_back({kCommonGrams[i].gram, s});
            uint32_t h = Slot(kCommonGrams[i].gram);
            while (table[h].share != 0.f) h = (h + 1) & mask;
            table[h] = Entry{kCommonGrams[i].gram, std::max(s, 1e-30f)};
        }
        commonBits.assign(65536 / 64, 0);
        for (int i = 0; i < kCommonCount; ++i) {
            const uint32_t b = Hash(kCommonGrams[i].gram);
            commonBits[b >> 6] |= uint64_t{1} << (b & 63);
        }
        floor = kCommonCount > 0 ? list.back().share : 1e-6f;
        pair.resize(65536);
        for (int i = 0; i < 65536; ++i) {
            pair[i] = static_cast<float>(std::exp2(-kPairCost[i] / 8.0));
            byte[i & 0xFF] += pair[i];
        }
        afterCost.resize(65536);
        for (int i = 0; i < 65536; ++i) {
            const double after = pair[i] / std::max(byte[i & 0xFF], 1e-9f);
            afterCost[i] = static_cast<uint8_t>(
                std::clamp(std::lround(-8.0 * std::log2(std::max(after, 1e-30))), 0l, 255l));
        }
        for (int c = 0; c <= 3 * 255; ++c) costShare[c] = static_cast<float>(std::exp2(-c / 8.0));
    }
    uint32_t Slot(uint32_t g) const { return (g * 0x9E3779B1u) >> 7 & mask; }
    static uint32_t Hash(uint32_t g) { return (g * 0x85EBCA77u) >> 16; }
    bool MaybeCommon(uint32_t g) const {
        const uint32_t b = Hash(g);
        return commonBits[b >> 6] >> (b & 63) & 1;
    }
};

const Tables& TheTables() {
    static const Tables t;
    return t;
}

}  // namespace

namespace {

inline float ShareOf(const Tables& t, uint32_t gram) {
    if (t.MaybeCommon(gram)) {
        for (uint32_t h = t.Slot(gram); t.table[h].share != 0.f; h = (h + 1) & t.mask) {
            if (t.table[h].key == gram) return t.table[h].share;
        }
    }
    // Not among the measured common grams: a chain of pairs, ab then bc then cd.
    const unsigned cost =
        kPairCost[gram & 0xFFFF] + unsigned{t.afterCost[gram >> 8 & 0xFFFF]} + t.afterCost[gram >> 16];
    return std::clamp(t.costShare[cost], 1e-10f, t.floor);
}

}  // namespace

float GramShare(uint32_t gram) { return ShareOf(TheTables(), gram); }

void GramShares(const unsigned char* p, std::size_t n, float* share) {
    const Tables& t = TheTables();
    for (std::size_t i = 0; i < n; ++i) share[i] = ShareOf(t, GramAt(p + i));
}

float PairShare(unsigned a, unsigned b) { return TheTables().pair[(a & 0xFF) | (b & 0xFF) << 8]; }

float ByteShare(unsigned a) { return TheTables().byte[a & 0xFF]; }

const CommonGramShare* CommonGrams(int* count) {
    const Tables& t = TheTables();
    *count = static_cast<int>(t.list.size());
    return t.list.data();
}

}  // namespace vomarel::matcher
