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
    // Share of a pair (index: first byte | second byte << 8) and of a byte.
    std::vector<float> pair;
    // Share of a pair given its first byte: pair[i] over the share of byte i & 0xFF.
    std::vector<float> after;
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
        floor = kCommonCount > 0 ? list.back().share : 1e-6f;
        pair.resize(65536);
        for (int i = 0; i < 65536; ++i) {
            pair[i] = static_cast<float>(std::exp2(-kPairCost[i] / 8.0));
            byte[i & 0xFF] += pair[i];
        }
        after.resize(65536);
        for (int i = 0; i < 65536; ++i) after[i] = pair[i] / std::max(byte[i & 0xFF], 1e-9f);
    }
    uint32_t Slot(uint32_t g) const { return (g * 0x9E3779B1u) >> 7 & mask; }
};

const Tables& TheTables() {
    static const Tables t;
    return t;
}

}  // namespace

float GramShare(uint32_t gram) {
    const Tables& t = TheTables();
    for (uint32_t h = t.Slot(gram); t.table[h].share != 0.f; h = (h + 1) & t.mask) {
        if (t.table[h].key == gram) return t.table[h].share;
    }
    // Not among the measured common grams: a chain of pairs, ab then bc then cd.
    const float est = t.pair[gram & 0xFFFF] * t.after[gram >> 8 & 0xFFFF] * t.after[gram >> 16];
    return std::clamp(est, 1e-10f, t.floor);
}

float PairShare(unsigned a, unsigned b) { return TheTables().pair[(a & 0xFF) | (b & 0xFF) << 8]; }

float ByteShare(unsigned a) { return TheTables().byte[a & 0xFF]; }

const CommonGramShare* CommonGrams(int* count) {
    const Tables& t = TheTables();
    *count = static_cast<int>(t.list.size());
    return t.list.data();
}

}  // namespace vomarel::matcher
