// Building the byte-anchored filter: the candidate kinds (a byte value alone, after a zero or
// before a zero), chosen greedily so that every record has a candidate byte and candidates
// stay rare in real files; then each record's gram, the rarest around its candidate bytes.
#include <algorithm>
#include <cassert>
#include <set>
#include <string_view>

#include "scan/matcher/AnchorScan.h"
#include "scan/matcher/GramFrequency.h"

namespace vomarel::matcher {
namespace {

constexpr std::size_t kMaxAnchorAt = 1024;  // where in a record the anchor byte may stand, at most
// Costs in units of one candidate (the test that finds it and its first probe): a further
// Bloom probe, and a gram that passes and is looked up in the table.
constexpr float kProbeCost = 3.f;
constexpr float kLookUpCost = 0.5f;
constexpr int kItems = kAnchorKinds * 256;  // a candidate kind of one byte value: kind * 256 + byte

float ItemShare(int item) {
    const unsigned b = static_cast<unsigned>(item & 0xFF);
    switch (item >> 8) {
        case kAlone:
            return ByteShare(b);
        case kAfterZero:
            return PairShare(0, b);
        default:
            return PairShare(b, 0);
    }
}

// Calls f with each item the record's byte at k is a candidate of, wherever the record stands.
template <typename F>
void ItemsAt(const unsigned char* r, std::size_t length, std::size_t k, F&& f) {
    f(kAlone * 256 + r[k]);
    if (r[k] == 0) return;
    if (k > 0 && r[k - 1] == 0) f(kAfterZero * 256 + r[k]);
    if (k + 1 < length && r[k + 1] == 0) f(kBeforeZero * 256 + r[k]);
}

// At most: a gram is as common as the rarest 4-byte gram inside it.
float GramRarity(const unsigned char* p) {
    float share = 2.f;
    for (std::size_t i = 0; i + 4 <= kAnchorGram; ++i) share = std::min(share, GramShare(GramAt(p + i)));
    return share;
}

}  // namespace

void BuildAnchorTables(AnchorTables& t, const std::vector<const SignatureRecord*>& records,
                       const std::vector<int32_t>& indices, std::vector<int32_t>& left, float maxCost,
                       const Workers& workers) {
#ifndef NDEBUG
    // Each record at least kAnchorGram bytes long, each index once, no two of the same bytes.
    {
        std::set<std::string_view> seen;
        for (int32_t index : indices) {
            assert(index >= 0 && static_cast<std::size_t>(index) < records.size());
            const SignatureRecord& r = *records[index];
            assert(r.bytes != nullptr && r.byteCount >= static_cast<int32_t>(kAnchorGram));
            const bool fresh =
                seen.emplace(reinterpret_cast<const char*>(r.bytes), static_cast<std::size_t>(r.byteCount))
                    .second;
            assert(fresh);
            (void)fresh;
        }
    }
#endif
    t = AnchorTables{};
    std::vector<float> share(kItems);
    for (int i = 0; i < kItems; ++i) share[static_cast<std::size_t>(i)] = ItemShare(i);
    // Each record's usable items, with the share of the rarest gram around a byte of each.
    struct Usable {
        int item;
        float gram;
    };
    std::vector<std::vector<Usable>> usable(indices.size());
    std::vector<int> count(kItems, 0);
    std::vector<float> gramSum(kItems, 0.f);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const SignatureRecord& r = *records[indices[i]];
        const std::size_t length = static_cast<std::size_t>(r.byteCount);
        auto& mine = usable[i];
        for (std::size_t k = 0; k < length && k < kMaxAnchorAt; ++k) {
            float gram = 2.f;
            for (std::size_t before = 0; before < kAnchorGram && before <= k; ++before) {
                if (k - before + kAnchorGram <= length)
                    gram = std::min(gram, GramRarity(r.bytes + k - before));
            }
            ItemsAt(r.bytes, length, k, [&](int item) {
                if (share[static_cast<std::size_t>(item)] <= kMaxAnchorShare) mine.push_back({item, gram});
            });
        }
        std::sort(mine.begin(), mine.end(), [](const Usable& x, const Usable& y) {
            return x.item != y.item ? x.item < y.item : x.gram < y.gram;
        });
        mine.erase(std::unique(mine.begin(), mine.end(),
                               [](const Usable& x, const Usable& y) { return x.item == y.item; }),
                   mine.end());
        if (mine.empty()) {
            left.push_back(indices[i]);
            continue;
        }
        for (const Usable& u : mine) {
            ++count[static_cast<std::size_t>(u.item)];
            gramSum[static_cast<std::size_t>(u.item)] += u.gram;
        }
        open.push_back(i);
    }
    // Greedy cover: each round takes the item of least cost per record it newly covers, the
    // cost being its candidates plus the lookups of those records' grams around it.
    std::vector<bool> chosen(kItems, false), covered(indices.size(), false);
    auto cost = [&](std::size_t u) { return share[u] + kLookUpCost * gramSum[u]; };
    for (std::size_t remaining = open.size(); remaining > 0;) {
        std::size_t pick = 0;
        bool any = false;
        for (std::size_t u = 0; u < static_cast<std::size_t>(kItems); ++u) {
            if (count[u] == 0) continue;
            if (!any || cost(u) * static_cast<float>(count[pick]) < cost(pick) * static_cast<float>(count[u]))
                pick = u;
            any = true;
        }
        chosen[pick] = true;
        t.candidateShare += share[pick];
        for (std::size_t i : open) {
            if (covered[i]) continue;
            const auto& mine = usable[i];
            if (!std::any_of(mine.begin(), mine.end(),
                             [&](const Usable& u) { return static_cast<std::size_t>(u.item) == pick; }))
                continue;
            covered[i] = true;
            --remaining;
            for (const Usable& u : mine) {
                --count[static_cast<std::size_t>(u.item)];
                gramSum[static_cast<std::size_t>(u.item)] -= u.gram;
            }
        }
    }

    // The sets are known, and with them the cost: no gram tables for a filter that is not taken.
    if (!left.empty() || kAnchorTestCost + kAnchorCandidateCost * t.candidateShare >= maxCost) {
        t = AnchorTables{};
        return;
    }

    // Each record's gram: of those around a byte of a chosen item, the one of least lookups,
    // where a gram that starts where no gram of its item starts yet also adds a probe at
    // every candidate of the item.
    std::vector<GramAnchor> anchors;
    for (std::size_t i : open) {
        const SignatureRecord& r = *records[indices[i]];
        const std::size_t length = static_cast<std::size_t>(r.byteCount);
        std::size_t bestDelta = 0, bestBefore = 0;
        int bestItem = -1;
        float bestCost = 1e9f;
        for (std::size_t k = 0; k < length && k < kMaxAnchorAt; ++k) {
            ItemsAt(r.bytes, length, k, [&](int item) {
                if (!chosen[static_cast<std::size_t>(item)]) return;
                for (std::size_t before = 0; before < kAnchorGram && before <= k; ++before) {
                    const std::size_t delta = k - before;
                    if (delta + kAnchorGram > length) continue;
                    float c = kLookUpCost * GramRarity(r.bytes + delta);
                    if (!(t.before[item >> 8][item & 0xFF] >> before & 1))
                        c += share[static_cast<std::size_t>(item)] * kProbeCost;
                    if (c < bestCost * 0.999f) {
                        bestCost = c;
                        bestDelta = delta;
                        bestBefore = before;
                        bestItem = item;
                    }
                }
            });
        }
        t.before[bestItem >> 8][bestItem & 0xFF] |= static_cast<uint8_t>(1u << bestBefore);
        anchors.push_back({indices[i], static_cast<uint32_t>(bestDelta)});
    }
    for (int kind = 0; kind < kAnchorKinds; ++kind) {
        for (unsigned b = 0; b < 256; ++b) {
            if (t.before[kind][b] != 0)
                t.nibbles[kind][b >> 7][b & 15] |= static_cast<uint8_t>(1u << (b >> 4 & 7));
        }
    }
    BuildGramTablesAt(t.grams, records, anchors, kAnchorGram, workers);
}

}  // namespace vomarel::matcher
