// Building the sampled gram filter: anchors chosen by rarity, entries grouped by gram,
// the gram table and the Bloom filter (of its own, or shared by the long and the mid table).
#include <algorithm>
#include <cassert>
#include <cstring>
#include <set>
#include <string_view>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "scan/matcher/GramFrequency.h"
#include "scan/matcher/GramFilter.h"
#include "scan/matcher/LargePages.h"
#include "scan/matcher/Workers.h"

namespace vomarel::matcher {
namespace {

constexpr std::size_t kMaxAnchorOffset = 1024;  // where the anchor window may start, at most

uint32_t CeilPow2Bits(std::size_t n) {
    uint32_t bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    return bits;
}

uint64_t Load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Bytes that the ranges [from, to) have in common.
struct Range {
    std::size_t from, to;
};
std::size_t Common(Range a, Range b) {
    const std::size_t from = std::max(a.from, b.from), to = std::min(a.to, b.to);
    return to > from ? to - from : 0;
}

// How many of the record's grams, from offset 0 on, may serve as anchors.
std::size_t ConsideredGrams(const SignatureRecord& r, uint32_t gramBytes, std::size_t stride) {
    return std::min(static_cast<std::size_t>(r.byteCount) - (gramBytes - 1), kMaxAnchorOffset + stride);
}

uint64_t KeyAt(const unsigned char* p, uint32_t gramBytes) {
    uint64_t v = 0;
    std::memcpy(&v, p, gramBytes);
    return v;
}

// An entry as the builder makes it, before the entries are grouped by gram.
struct Raw {
    uint64_t key;
    GramEntry entry;
    uint16_t secondOff;  // where its second check's 8 bytes start (read when the entry is placed)
};

// What the entries are sorted by: the gram, then the highest index first inside a gram, then
// where the entry was made (unique): a total order, so that any sort, on any number of
// threads, puts the entries in the same order.
struct SortKey {
    uint64_t key;
    uint32_t order;  // 0x7FFFFFFF - index
    uint32_t at;     // the entry's place before the sort
    // (order, at) as one number: two compares, which the sort need not branch on.
    uint64_t Tie() const { return uint64_t{order} << 32 | at; }
    bool operator<(const SortKey& o) const { return key < o.key || (key == o.key && Tie() < o.Tie()); }
};

// Shares of the record's 4-byte grams from offset 0 on, enough for anchors up to `considered`.
void FillShares(std::vector<float>& share4, const SignatureRecord& r, std::size_t considered,
                std::size_t subGrams) {
    const std::size_t length = static_cast<std::size_t>(r.byteCount);
    share4.resize(std::max(considered + subGrams - 1, std::min(length - 3, kMaxAnchorOffset * 2)));
    GramShares(r.bytes, share4.size(), share4.data());
}

// While record k of `indices` is worked on, the records ahead are fetched (a record's bytes
// and its entry in the list lie apart from the others'): the bytes of the record two on (their
// first two lines: most records are shorter), the entry of the one three on.
inline void PrefetchAhead(const std::vector<const SignatureRecord*>& records,
                          const std::vector<int32_t>& indices, std::size_t k, std::size_t to) {
    if (k + 3 < to) __builtin_prefetch(records[indices[k + 3]]);
    if (k + 2 < to) {
        const unsigned char* bytes = records[indices[k + 2]]->bytes;
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + 63);
    }
}

// How many times each gram stands among the records' own grams: signatures are cut from
// real files, so a gram that many of them hold (zero runs around one byte, padding, common
// instruction sequences) is common in real files too, beyond what the 4-byte shares tell.
// Counted in a sketch of saturating byte counters: two counters per gram in one cache line,
// raised only where they are least (so that a collision seldom adds), the lesser read back.
//
// A counter's value depends on the order in which its grams are counted, so the grams are
// counted in the records' order, record by record, whatever the threads. They are taken in
// batches of up to kCountBatch grams: each gram's two counters are located (on the threads,
// by blocks of records), the batch is partitioned by the counters' region (a stable
// partition: inside a region the grams keep their order), and each region is then raised on
// its own, on the threads, in a range of counters that stays in the cache. The batch bounds
// the scratch (two arrays of 4 bytes a gram).
class GramCounts {
public:
    GramCounts(const std::vector<const SignatureRecord*>& records, const std::vector<int32_t>& indices,
               uint32_t gramBytes, std::size_t stride, const Workers& workers)
        : gramBytes_(gramBytes), stride_(stride) {
        assert(gramBytes == 8);
        const std::size_t n = indices.size();
        // Where each record's grams start among all of them.
        std::vector<std::size_t> first(n + 1, 0);
        workers.For(n, 8192, [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k) first[k + 1] = Considered(*records[indices[k]]);
        });
        for (std::size_t k = 0; k < n; ++k) first[k + 1] += first[k];
        const std::size_t total = first[n];
        bits_ = std::clamp<uint32_t>(CeilPow2Bits(total), 12, kMaxBits);
        // The counters zeroed on the threads, so that their pages are first touched there too.
        // Aligned to a large page, so that all of them may lie in large pages.
        counts_.reset(static_cast<uint8_t*>(::operator new (std::size_t{1} << bits_, kCountsAlign)));
        PreferLargePages(counts_.get(), std::size_t{1} << bits_);
        workers.For(std::size_t{1} << (bits_ - 12), 64, [&](std::size_t from, std::size_t to) {
            std::memset(counts_.get() + (from << 12), 0, (to - from) << 12);
        });
        const uint32_t lineBits = bits_ - 6;
        const uint32_t regionShift = lineBits > kRegionBits ? lineBits - kRegionBits : 0;
        const std::size_t regions = std::size_t{1} << (lineBits - regionShift);
        // Not value-initialised: each batch writes what it reads.
        const std::size_t batch = std::min(total, kCountBatch);
        const std::unique_ptr<uint32_t[]> code(new uint32_t[batch]), part(new uint32_t[batch]);
        PreferLargePages(code.get(), batch * sizeof(uint32_t));
        PreferLargePages(part.get(), batch * sizeof(uint32_t));
        // Blocks of records located (and scattered) at a time; the counts of their grams by region.
        const std::size_t blockCap = std::max<std::size_t>(1, workers.Count() * 4);
        std::vector<std::size_t> blockBegin(blockCap + 1), hist(blockCap * regions);
        std::vector<std::size_t> regionStart(regions + 1);
        for (std::size_t k0 = 0; k0 < n;) {
            // The batch: records [k0, k1), at least one, at most kCountBatch grams unless one
            // record alone has more (it cannot: a record has at most kMaxAnchorOffset + stride).
            std::size_t k1 = k0 + 1;
            while (k1 < n && first[k1 + 1] - first[k0] <= batch) ++k1;
            const std::size_t base = first[k0], grams = first[k1] - base;
            std::size_t blocks = std::min(blockCap, k1 - k0);
            if (grams < 16384) blocks = 1;
            for (std::size_t b = 0; b <= blocks; ++b) {
                // By grams, so that the blocks take about the same work.
                const std::size_t want = base + grams * b / blocks;
                blockBegin[b] = static_cast<std::size_t>(
                    std::lower_bound(first.begin() + static_cast<std::ptrdiff_t>(k0),
                                     first.begin() + static_cast<std::ptrdiff_t>(k1), want) -
                    first.begin());
            }
            blockBegin[blocks] = k1;
            workers.For(blocks, 1, [&](std::size_t from, std::size_t to) {
                for (std::size_t b = from; b < to; ++b) {
                    std::size_t* h = &hist[b * regions];
                    std::fill(h, h + regions, 0);
                    const std::size_t end = blockBegin[b + 1];
                    for (std::size_t k = blockBegin[b]; k < end; ++k) {
                        PrefetchAhead(records, indices, k, end);
                        const SignatureRecord& r = *records[indices[k]];
                        uint32_t* c = &code[first[k] - base];
                        const std::size_t m = first[k + 1] - first[k];
                        for (std::size_t i = 0; i < m; ++i) {
                            c[i] = Code(r, i);
                            ++h[c[i] >> (12 + regionShift)];
                        }
                    }
                }
            });
            // Region by region, block by block in order: the partition is stable.
            StablePartitionStarts(hist.data(), blocks, regions, regionStart.data());
            workers.For(blocks, 1, [&](std::size_t from, std::size_t to) {
                for (std::size_t b = from; b < to; ++b) {
                    std::size_t* next = &hist[b * regions];
                    for (std::size_t i = first[blockBegin[b]] - base; i < first[blockBegin[b + 1]] - base;
                         ++i)
                        part[next[code[i] >> (12 + regionShift)]++] = code[i];
                }
            });
            workers.For(regions, grams < 16384 ? regions : 8, [&](std::size_t from, std::size_t to) {
                // A region's lines come into the cache once a batch: each is prefetched a few
                // raises ahead of the first that needs it.
                uint8_t* const counts = counts_.get();
                const std::size_t end = regionStart[to];
                for (std::size_t i = regionStart[from]; i < end; ++i) {
                    if (i + kRaiseAhead < end)
                        __builtin_prefetch(counts + ((part[i + kRaiseAhead] >> 12) << 6), 1);
                    const uint32_t c = part[i];
                    const uint32_t line = (c >> 12) << 6;
                    Raise(counts, line + (c >> 6 & 63), line + (c & 63));
                }
            });
            k0 = k1;
        }
    }

    // Where the counters of the record's grams from offset 0 on stand, Considered(r) of them,
    // in `at`; their lines are prefetched, to be read by Of once the record before is done.
    void Locate(const SignatureRecord& r, std::vector<std::pair<uint32_t, uint32_t>>& at) const {
        at.resize(Considered(r));
        for (std::size_t i = 0; i < at.size(); ++i) {
            at[i] = Locate(r, i);
            __builtin_prefetch(&counts_[at[i].first]);
        }
    }
    // The count (at least 1) of a gram located by Locate.
    float Of(std::pair<uint32_t, uint32_t> at) const {
        return std::max<float>(1, std::min(counts_[at.first], counts_[at.second]));
    }
    std::size_t Considered(const SignatureRecord& r) const { return ConsideredGrams(r, gramBytes_, stride_); }

private:
    static constexpr uint32_t kMaxBits = 22;  // 4 MiB of counters at most
    // Regions of the counters raised apart: 2^kRegionBits of them (16 KiB each at 4 MiB).
    static constexpr uint32_t kRegionBits = 8;
    static constexpr std::size_t kCountBatch = std::size_t{1} << 20;  // grams located at a time
    static constexpr std::size_t kRaiseAhead = 16;
    // Raises the lesser of a gram's two counters (both when equal), up to 255. Without
    // branches: which counter is the lesser is as good as random.
    static void Raise(uint8_t* counts, uint32_t a, uint32_t b) {
        const unsigned ca = counts[a], cb = counts[b];
        const unsigned least = std::min(ca, cb);
        const unsigned room = least != 255;
        counts[a] = static_cast<uint8_t>(ca + (room & (ca == least)));
        counts[b] = static_cast<uint8_t>(cb + (room & (cb == least)));
    }
    // The two counters of the record's gram at i, in one line.
    std::pair<uint32_t, uint32_t> Locate(const SignatureRecord& r, std::size_t i) const {
        const uint32_t c = Code(r, i);
        const uint32_t line = (c >> 12) << 6;
        return {line + (c >> 6 & 63), line + (c & 63)};
    }
    // The same as one word: the line's number above 12 bits, then the two counters' places in it.
    uint32_t Code(const SignatureRecord& r, std::size_t i) const {
        const uint64_t lineMask = (uint64_t{1} << bits_) - 64;
        const uint64_t h = Load64(r.bytes + i) * 0x9E3779B97F4A7C15ull;  // 8-byte grams only
        const auto line = static_cast<uint32_t>((h >> 20) & lineMask);
        return line << 6 | static_cast<uint32_t>(h >> 58) << 6 | static_cast<uint32_t>(h >> 52 & 63);
    }
    uint32_t gramBytes_;
    std::size_t stride_;
    uint32_t bits_ = 12;
    static constexpr std::align_val_t kCountsAlign{std::size_t{2} << 20};
    struct Free {
        void operator()(uint8_t* p) const { ::operator delete(p, kCountsAlign); }
    };
    std::unique_ptr<uint8_t[], Free> counts_;
};

// The entry of the record's gram at `delta`. Its first check is the rarest word of the record
// outside the gram (common runs pass the gram; the word then rejects them) with the 4 bytes
// next to it that lie least inside the gram: 8 bytes, so that a zero-heavy record whose
// rarest word is still common in real files seldom gets further. Its second check is the 8
// bytes that hold the most bytes outside the gram and the first check.
Raw EntryAt(const SignatureRecord& r, int32_t index, const std::vector<float>& share4, std::size_t delta,
            uint32_t gramBytes, std::vector<uint8_t>& covered) {
    const std::size_t length = static_cast<std::size_t>(r.byteCount);
    std::size_t word = 0;
    float wordShare = 2.f;
    // The words before the gram's and after it (those overlapping it are skipped); the
    // threshold kept beside the least share so far, and a branch that seldom turns, so that
    // the scan is not one chain of dependent float operations.
    float threshold = wordShare * 0.999f;
    const auto rarest = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (__builtin_expect(share4[i] < threshold, 0)) {
                wordShare = share4[i];
                threshold = wordShare * 0.999f;
                word = i;
            }
        }
    };
    const std::size_t words = share4.size();
    rarest(0, std::min(delta >= 3 ? delta - 3 : 0, words));
    rarest(std::min(delta + gramBytes, words), words);
    // (A record too short to have a word outside the gram takes the 8 bytes that hold the
    // most of its bytes outside the gram.)
    const bool outside = wordShare < 2.f;
    const Range gram{delta, delta + gramBytes};
    std::size_t checkOff = 0;
    std::size_t leastInside = 9;
    for (std::size_t s = outside && word >= 4 ? word - 4 : 0; s + 8 <= length && (!outside || s <= word);
         ++s) {
        const std::size_t inside = Common({s, s + 8}, gram);
        if (inside < leastInside) {
            leastInside = inside;
            checkOff = s;
        }
    }
    // The second 8 bytes: those that hold the most bytes outside the gram and the first check,
    // the rarer of two words on a tie. The windows [s, s + 8) looked at are those with s + 8 <=
    // length and s + 4 < share4.size().
    std::size_t secondOff = 0;
    float secondShare = 2.f;
    const std::size_t windows = std::min(length - 7, share4.size() - 4);
    // Where some window holds none of the gram's and the first check's bytes, those windows
    // alone compete (the first of them is taken, then a rarer one): the windows starting
    // outside (from - 8, to) of both ranges, in up to three runs.
    {
        Range a{delta + 1 > 8 ? delta - 7 : 0, delta + gramBytes};
        Range b{checkOff + 1 > 8 ? checkOff - 7 : 0, checkOff + 8};
        if (b.from < a.from) std::swap(a, b);
        const Range runs[3] = {{0, a.from}, {a.to, b.from}, {std::max(a.to, b.to), windows}};
        // (The threshold kept beside the least share, and a branch that seldom turns, as for
        // the first check.)
        bool any = false;
        float below = secondShare * 0.999f;
        for (const Range& run : runs) {
            const std::size_t end = std::min(run.to, windows);
            any |= run.from < end;
            for (std::size_t w = run.from; w < end; ++w) {
                const float sh = std::min(share4[w], share4[w + 4]);
                if (__builtin_expect(sh < below, 0)) {
                    secondShare = sh;
                    below = secondShare * 0.999f;
                    secondOff = w;
                }
            }
        }
        if (any) {
            const GramEntry e{index, static_cast<uint16_t>(delta), static_cast<uint16_t>(checkOff),
                              Load64(r.bytes + checkOff)};
            return {KeyAt(r.bytes + delta, gramBytes), e, static_cast<uint16_t>(secondOff)};
        }
    }
    // Otherwise the bytes outside are counted over a sliding window of the bytes covered.
    covered.assign(length, 0);
    for (std::size_t i = delta; i < delta + gramBytes && i < length; ++i) covered[i] = 1;
    for (std::size_t i = checkOff; i < checkOff + 8 && i < length; ++i) covered[i] = 1;
    std::size_t mostNew = 0;
    std::size_t inWindow = 0;  // covered bytes in [s, s + 8)
    for (std::size_t i = 0; i < 8 && i < length; ++i) inWindow += covered[i];
    for (std::size_t s = 0; s + 8 <= length && s + 4 < share4.size(); ++s) {
        if (s > 0) {
            inWindow += covered[s + 7];
            inWindow -= covered[s - 1];
        }
        const std::size_t fresh = 8 - inWindow;
        if (__builtin_expect(fresh < mostNew, 1)) continue;
        const float sh = std::min(share4[s], share4[s + 4]);
        if (fresh > mostNew || sh < secondShare * 0.999f) {
            mostNew = fresh;
            secondShare = sh;
            secondOff = s;
        }
    }
    const GramEntry e{index, static_cast<uint16_t>(delta), static_cast<uint16_t>(checkOff),
                      Load64(r.bytes + checkOff)};
    return {KeyAt(r.bytes + delta, gramBytes), e, static_cast<uint16_t>(secondOff)};
}

// Whether a table's grams may not start with a run: a 5-byte gram starting with a run cannot
// be found where the run chooses the shared word.
bool NoRunWord(bool shared, uint32_t gramBytes) { return shared && gramBytes < 8; }

// The anchors of a record: for each residue modulo the stride, the offset of its gram of
// least cost; and whether some residue has no gram rarer than kWeakShare.
struct Anchors {
    std::size_t at[kStride] = {};
    bool weak = false;
};

// Fills `share4` with the record's 4-byte gram shares and chooses its anchors. With
// `noRunWord`, no gram starting with a run serves (SharedFilter::RunWord).
Anchors ChooseAnchors(const SignatureRecord& r, std::vector<float>& share4, const GramCounts* counts,
                      const std::vector<std::pair<uint32_t, uint32_t>>& at, uint32_t gramBytes,
                      std::size_t stride, bool noRunWord) {
    const std::size_t considered = ConsideredGrams(r, gramBytes, stride);
    const std::size_t subGrams = gramBytes - 3;  // 4-byte grams inside one gram
    assert(subGrams == 2 || subGrams == 5);
    // A gram is as common as the rarest 4-byte gram inside it, at most.
    FillShares(share4, r, considered, subGrams);
    // An occurrence at data offset s meets a tested position at the record's offsets
    // congruent to -s modulo the stride: one anchor per residue covers every occurrence,
    // and each residue takes the gram of least cost, its share times the square of its
    // count among the records. A record is weak by the shares alone.
    Anchors a;
    float anchorCost[kStride], anchorShare[kStride];
    for (std::size_t j = 0; j < kStride; ++j) anchorCost[j] = anchorShare[j] = 3e38f;
    for (std::size_t i = 0, j = 0; i < considered; ++i, j = j + 1 == stride ? 0 : j + 1) {
        // (Pairs first: the least of five in three steps of two apart.)
        float sh = std::min(share4[i], share4[i + 1]);
        if (subGrams == 5) sh = std::min(std::min(sh, std::min(share4[i + 2], share4[i + 3])), share4[i + 4]);
        if (noRunWord && SharedFilter::RunWord(GramAt(r.bytes + i))) continue;
        anchorShare[j] = std::min(anchorShare[j], sh);
        // A count is at least 1, so a gram whose share alone does not beat the residue's
        // cost cannot: its count is read only where it may.
        const float bound = anchorCost[j] * 0.999f;
        if (!(sh < bound)) continue;
        const float c = counts != nullptr ? counts->Of(at[i]) : 1.f;
        if (sh * c * c < bound) {
            anchorCost[j] = sh * c * c;
            a.at[j] = i;
        }
    }
    a.weak = *std::max_element(anchorShare, anchorShare + stride) > kWeakShare;
    return a;
}

// Whether ChooseAnchors would call the record weak, found with the shares it needs only:
// it stops once every residue has a gram rare enough (most records, after a few grams).
bool IsWeak(const SignatureRecord& r, std::vector<float>& share4, uint32_t gramBytes, std::size_t stride,
            bool noRunWord) {
    const std::size_t considered = ConsideredGrams(r, gramBytes, stride);
    const std::size_t subGrams = gramBytes - 3;
    share4.resize(considered + subGrams - 1);
    std::size_t filled = 0;
    bool rare[kStride] = {};
    std::size_t rareResidues = 0;
    for (std::size_t i = 0, j = 0; i < considered; ++i, j = j + 1 == stride ? 0 : j + 1) {
        for (; filled < i + subGrams; ++filled) share4[filled] = GramShare(GramAt(r.bytes + filled));
        if (rare[j]) continue;
        if (noRunWord && SharedFilter::RunWord(GramAt(r.bytes + i))) continue;
        const float sh = *std::min_element(share4.begin() + static_cast<std::ptrdiff_t>(i),
                                           share4.begin() + static_cast<std::ptrdiff_t>(i + subGrams));
        if (!(sh > kWeakShare)) {
            rare[j] = true;
            if (++rareResidues == stride) return false;
        }
    }
    return true;
}

// Long grams at stride 4 or 1 are rated by how many records hold them too.
bool CountsRate(uint32_t gramBytes, std::size_t stride) {
    return gramBytes == kLongGram && (stride == kStride || stride == 1);
}

void Start(GramTables& t, const std::vector<const SignatureRecord*>& records, uint32_t gramBytes,
           uint32_t stride) {
    t = GramTables{};
    t.gramBytes = gramBytes;
    t.stride = stride;
    t.highMask = gramBytes >= 8 ? 0xFFFFFFFFu : (uint32_t{1} << (8 * (gramBytes - 4))) - 1;
    t.records = records.data();
}

// The entries as made, before they are sorted: in t.entries, with their sort keys and where
// their second checks start alongside (the checks themselves are read when the entries are
// placed: 2 bytes an entry while the entries are sorted rather than 12).
struct Made {
    std::vector<SortKey> keys;
    std::vector<uint16_t> secondOff;
};

// Groups the entries made by gram, then builds the gram table and, unless `shared`, the Bloom
// filter (below).
void Fill(GramTables& t, Made& made, const Workers& workers, bool shared = false);
void BuildSlots(GramTables& t);
void ChooseBloom(GramTables& t);
void SlotsAndBloom(GramTables& t, const Workers& workers, Made* made);
void ReadSecondChecks(GramTables& t, Made& made, const Workers& workers);
void ReadSecondChecksOf(GramTables& t, const Made& made, std::size_t from, std::size_t to);

// Makes room for `count` entries.
void Reserve(GramTables& t, Made& made, std::size_t count) {
    ReserveLarge(t.entries, count);
    ReserveLarge(made.keys, count);
    ReserveLarge(made.secondOff, count);
    t.entries.resize(count);
    made.keys.resize(count);
    made.secondOff.resize(count);
}

void Put(GramTables& t, Made& made, std::size_t at, const Raw& raw) {
    t.entries[at] = raw.entry;
    made.secondOff[at] = raw.secondOff;
    made.keys[at] =
        SortKey{raw.key, 0x7FFFFFFFu - static_cast<uint32_t>(raw.entry.index), static_cast<uint32_t>(at)};
}

// Records of a block of indices at a time: enough work to be worth a thread's turn.
constexpr std::size_t kRecordGrain = 1024;

#ifndef NDEBUG
// The builders' preconditions, checked in debug builds: each record at least `least` bytes
// long, each index in the list once, no two with the same byte string.
bool RecordsFit(const std::vector<const SignatureRecord*>& records, const std::vector<int32_t>& indices,
                std::size_t least) {
    std::set<int32_t> seenIndex;
    std::set<std::string_view> seenBytes;
    for (int32_t index : indices) {
        if (index < 0 || static_cast<std::size_t>(index) >= records.size() || records[index] == nullptr)
            return false;
        const SignatureRecord& r = *records[index];
        if (r.bytes == nullptr || r.byteCount < 0 || static_cast<std::size_t>(r.byteCount) < least)
            return false;
        if (!seenIndex.insert(index).second) return false;
        if (!seenBytes.emplace(reinterpret_cast<const char*>(r.bytes), static_cast<std::size_t>(r.byteCount))
                 .second)
            return false;
    }
    return true;
}
#endif

}  // namespace

bool GramTables::Registered(uint64_t key) const {
    return std::binary_search(groupKey.begin(), groupKey.end(), key);
}

std::size_t GramTables::MemoryUsed() const {
    return bloom.capacity() * sizeof(uint32_t) + slots.capacity() * sizeof(Slot) +
           groupKey.capacity() * sizeof(uint64_t) + entries.capacity() * sizeof(GramEntry) +
           second.capacity() * sizeof(GramSecond);
}

void BuildGramTables(GramTables& t, const std::vector<const SignatureRecord*>& records,
                     const std::vector<int32_t>& indices, uint32_t gramBytes, uint32_t stride,
                     std::vector<int32_t>* weak, bool shared, const Workers& workers) {
    assert((gramBytes == 5 || gramBytes == 8) && stride >= 1 && stride <= kStride);
    assert(RecordsFit(records, indices, std::max<std::size_t>(kMidMin, gramBytes + stride - 1)));
    Start(t, records, gramBytes, stride);
    t.bloomBits = stride == 1 ? 3 : 2;
    if (indices.empty()) return;
    const bool noRunWord = NoRunWord(shared, gramBytes);

    // Long grams at stride 4 or 1 are rated by their shares and by how many records hold
    // them (measured on real files: a quarter fewer candidates walked at stride 4, a third
    // fewer at stride 1); the shorter grams have too few choices for it to matter.
    std::optional<GramCounts> counts;
    if (CountsRate(gramBytes, stride)) counts.emplace(records, indices, gramBytes, stride, workers);
    // Record k of `indices` makes its entries at k * stride on; a weak one left out makes
    // none, and the places are closed up after.
    Made made;
    Reserve(t, made, indices.size() * stride);
    std::vector<uint8_t> left(indices.size(), 0);
    workers.For(indices.size(), kRecordGrain, [&](std::size_t from, std::size_t to) {
        std::vector<float> share4;
        std::vector<std::pair<uint32_t, uint32_t>> at, atNext;
        std::vector<uint8_t> covered;
        // The counters of the next record are located and prefetched while this one is done.
        if (counts) counts->Locate(*records[indices[from]], atNext);
        for (std::size_t k = from; k < to; ++k) {
            const int32_t index = indices[k];
            const SignatureRecord* r = records[index];
            PrefetchAhead(records, indices, k, to);
            if (counts) {
                at.swap(atNext);
                if (k + 1 < to) counts->Locate(*records[indices[k + 1]], atNext);
            }
            const Anchors a =
                ChooseAnchors(*r, share4, counts ? &*counts : nullptr, at, gramBytes, stride, noRunWord);
            if (weak != nullptr && a.weak) {
                left[k] = 1;
                continue;
            }
            for (std::size_t j = 0; j < stride; ++j) {
                Put(t, made, k * stride + j, EntryAt(*r, index, share4, a.at[j], gramBytes, covered));
            }
        }
    });
    counts.reset();
    std::size_t count = 0;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (left[k]) {
            weak->push_back(indices[k]);
            continue;
        }
        ++t.recordCount;
        for (std::size_t j = 0; j < stride; ++j, ++count) {
            const std::size_t from = k * stride + j;
            if (from == count) continue;
            t.entries[count] = t.entries[from];
            made.secondOff[count] = made.secondOff[from];
            made.keys[count] = made.keys[from];
            made.keys[count].at = static_cast<uint32_t>(count);
        }
    }
    t.entries.resize(count);
    made.secondOff.resize(count);
    made.keys.resize(count);
    Fill(t, made, workers, shared);
}

std::vector<int32_t> WeakRecords(const std::vector<const SignatureRecord*>& records,
                                 const std::vector<int32_t>& indices, uint32_t gramBytes, uint32_t stride,
                                 bool shared, const Workers& workers) {
    assert((gramBytes == 5 || gramBytes == 8) && stride >= 1 && stride <= kStride);
    assert(RecordsFit(records, indices, std::max<std::size_t>(kMidMin, gramBytes + stride - 1)));
    const bool noRunWord = NoRunWord(shared, gramBytes);
    std::vector<uint8_t> isWeak(indices.size(), 0);
    workers.For(indices.size(), kRecordGrain, [&](std::size_t from, std::size_t to) {
        std::vector<float> share4;
        for (std::size_t k = from; k < to; ++k) {
            PrefetchAhead(records, indices, k, to);
            isWeak[k] = IsWeak(*records[indices[k]], share4, gramBytes, stride, noRunWord);
        }
    });
    std::vector<int32_t> weak;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (isWeak[k]) weak.push_back(indices[k]);
    }
    return weak;
}

void BuildGramTablesAt(GramTables& t, const std::vector<const SignatureRecord*>& records,
                       const std::vector<GramAnchor>& anchors, uint32_t gramBytes, const Workers& workers) {
    assert(gramBytes == 5 || gramBytes == 8);
#ifndef NDEBUG
    for (const GramAnchor& a : anchors) {
        assert(a.index >= 0 && static_cast<std::size_t>(a.index) < records.size());
        assert(records[a.index]->byteCount >= static_cast<int32_t>(kMidMin) &&
               a.delta + gramBytes <= static_cast<std::size_t>(records[a.index]->byteCount));
    }
#endif
    Start(t, records, gramBytes, 1);
    if (anchors.empty()) return;
    t.recordCount = static_cast<int32_t>(anchors.size());
    Made made;
    Reserve(t, made, anchors.size());
    workers.For(anchors.size(), kRecordGrain, [&](std::size_t from, std::size_t to) {
        std::vector<float> share4;
        std::vector<uint8_t> covered;
        for (std::size_t k = from; k < to; ++k) {
            const GramAnchor& a = anchors[k];
            const SignatureRecord& r = *records[a.index];
            const std::size_t grams = static_cast<std::size_t>(r.byteCount) - (gramBytes - 1);
            FillShares(share4, r, std::min<std::size_t>(grams, a.delta + 1), gramBytes - 3);
            Put(t, made, k, EntryAt(r, a.index, share4, a.delta, gramBytes, covered));
        }
    });
    Fill(t, made, workers);
}

void BuildGramTablesOf(GramTables& t, const GramTables& whole, std::size_t minBytes, std::size_t listSize,
                       const Workers& workers) {
    t = GramTables{};
    t.gramBytes = whole.gramBytes;
    t.stride = whole.stride;
    t.bloomBits = whole.bloomBits;
    t.highMask = whole.highMask;
    t.records = whole.records;
    // Which records are kept, by index: read once each, in list order, rather than through
    // each entry's record.
    std::vector<uint8_t> longEnough(listSize, 0);
    workers.For(listSize, 16384, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            longEnough[i] =
                t.records[i] != nullptr && static_cast<std::size_t>(t.records[i]->byteCount) >= minBytes;
    });
    const auto keep = [&](const GramEntry& e) { return longEnough[static_cast<std::size_t>(e.index)] != 0; };
    // On the threads, by blocks of entries: the kept entries of each block counted, then
    // copied to where the blocks before leave off; the entries keep their order (by gram,
    // then by descending index).
    constexpr std::size_t kGrain = 16384;
    const std::size_t n = whole.entries.size();
    const std::size_t blocks = (n + kGrain - 1) / kGrain;
    std::vector<std::size_t> at(blocks + 1, 0);
    workers.For(blocks, 1, [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            std::size_t c = 0;
            for (std::size_t i = b * kGrain; i < std::min(n, (b + 1) * kGrain); ++i)
                c += keep(whole.entries[i]);
            at[b + 1] = c;
        }
    });
    for (std::size_t b = 0; b < blocks; ++b) at[b + 1] += at[b];
    const std::size_t kept = at[blocks];
    if (kept == 0) return;
    ReserveLarge(t.entries, kept);
    ReserveLarge(t.second, kept);
    t.entries.resize(kept);
    t.second.resize(kept);
    std::vector<uint64_t> key;
    ReserveLarge(key, kept);
    key.resize(kept);
    workers.For(blocks, 1, [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            std::size_t o = at[b];
            for (std::size_t i = b * kGrain; i < std::min(n, (b + 1) * kGrain); ++i) {
                if (!keep(whole.entries[i])) continue;
                GramEntry e = whole.entries[i];
                e.delta = static_cast<uint16_t>(e.delta & ~kLastEntry);
                t.entries[o] = e;
                t.second[o] = whole.second[i];
                key[o] = KeyAt(t.records[e.index]->bytes + e.delta, t.gramBytes);
                ++o;
            }
        }
    });
    t.recordCount = static_cast<int32_t>(kept / t.stride);  // each record has one entry per residue
    // The distinct grams, and the last entry of each: counted by blocks, then written where
    // the blocks before leave off.
    const auto firstOfGram = [&](std::size_t i) { return i == 0 || key[i] != key[i - 1]; };
    const std::size_t keptBlocks = (kept + kGrain - 1) / kGrain;
    const std::vector<std::size_t> groupAt = BlockStartsOf(kept, kGrain, workers, firstOfGram);
    ReserveLarge(t.groupKey, groupAt[keptBlocks]);
    t.groupKey.resize(groupAt[keptBlocks]);
    workers.For(keptBlocks, 1, [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            std::size_t g = groupAt[b];
            for (std::size_t i = b * kGrain; i < std::min(kept, (b + 1) * kGrain); ++i) {
                if (firstOfGram(i)) t.groupKey[g++] = key[i];
                if (i + 1 == kept || key[i + 1] != key[i]) t.entries[i].delta |= kLastEntry;
            }
        }
    });
    std::vector<uint64_t>().swap(key);
    SlotsAndBloom(t, workers, nullptr);
}

namespace {

// Sorts a small run of keys in place: by insertion while it is short, std::sort beyond.
void SortFew(SortKey* first, SortKey* last) {
    if (last - first > 32) {
        std::sort(first, last);
        return;
    }
    for (SortKey* i = first + 1; i < last; ++i) {
        const SortKey k = *i;
        SortKey* j = i;
        for (; j > first && k < j[-1]; --j) *j = j[-1];
        *j = k;
    }
}

// Sorts the keys of one bucket, all of whose keys agree above bit `shift` + 8, from `in` into
// `out`: moved by the 8 bits below those (a counting sort: each part's keys are all below the
// next part's), then each part sorted on its own, most of them a few keys long.
void SortBucket(const SortKey* in, std::size_t count, int shift, SortKey* out) {
    if (count <= 32 || shift == 0) {
        std::copy(in, in + count, out);
        SortFew(out, out + count);
        return;
    }
    const int low = std::max(0, shift - 8);
    std::size_t at[257] = {};
    for (std::size_t i = 0; i < count; ++i) ++at[(in[i].key >> low & 0xFF) + 1];
    for (std::size_t g = 0; g < 256; ++g) at[g + 1] += at[g];
    std::size_t next[256];
    std::copy(at, at + 256, next);
    for (std::size_t i = 0; i < count; ++i) out[next[in[i].key >> low & 0xFF]++] = in[i];
    for (std::size_t g = 0; g < 256; ++g) SortFew(out + at[g], out + at[g + 1]);
}

// Sorts the keys. First partitioned by the top 8 of the bits the grams use (a bucket's keys
// are all below the next bucket's) into a second array, block by block on the threads (each
// block's keys counted by bucket, then moved to where the blocks before leave off), then
// each bucket sorted on its own back into place (threads, buckets), by the 8 bits below
// (SortBucket). The order is total, so the result is that of a single sort.
void SortKeys(std::vector<SortKey>& keys, const Workers& workers) {
    if (keys.size() < 8192) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    const std::size_t n = keys.size();
    constexpr std::size_t kGrain = 16384;
    const std::size_t blocks = (n + kGrain - 1) / kGrain;
    std::vector<uint64_t> usedOf(blocks, 0);
    workers.For(blocks, 1, [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            uint64_t u = 0;
            for (std::size_t i = b * kGrain; i < std::min(n, (b + 1) * kGrain); ++i) u |= keys[i].key;
            usedOf[b] = u;
        }
    });
    uint64_t used = 0;
    for (uint64_t u : usedOf) used |= u;
    const int top = used == 0 ? 0 : 63 - __builtin_clzll(used);
    const int shift = std::max(0, top - 7);
    auto bucketOf = [&](const SortKey& k) { return static_cast<std::size_t>(k.key >> shift & 0xFF); };
    std::vector<std::size_t> at(blocks * 256, 0);
    workers.For(blocks, 1, [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            std::size_t* h = &at[b * 256];
            for (std::size_t i = b * kGrain; i < std::min(n, (b + 1) * kGrain); ++i) ++h[bucketOf(keys[i])];
        }
    });
    std::size_t start[257];
    std::size_t total = 0;
    for (std::size_t g = 0; g < 256; ++g) {
        start[g] = total;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t c = at[b * 256 + g];
            at[b * 256 + g] = total;
            total += c;
        }
    }
    start[256] = total;
    // Not value-initialised: every place is written by the move below.
    const std::unique_ptr<SortKey[]> parted(new SortKey[n]);
    PreferLargePages(parted.get(), n * sizeof(SortKey));
    workers.For(blocks, 1, [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            std::size_t* next = &at[b * 256];
            for (std::size_t i = b * kGrain; i < std::min(n, (b + 1) * kGrain); ++i)
                parted[next[bucketOf(keys[i])]++] = keys[i];
        }
    });
    workers.For(256, 1, [&](std::size_t from, std::size_t to) {
        for (std::size_t g = from; g < to; ++g)
            SortBucket(parted.get() + start[g], start[g + 1] - start[g], shift, keys.data() + start[g]);
    });
}

// Puts the entries, and where their second checks start, in the order of the sorted keys:
// gathered on the threads into new arrays, from the places in `from` (with kLastOfGroup on
// the last entry of each gram).
constexpr uint32_t kLastOfGroup = 0x80000000u;
template <class T>
void Gather(std::vector<T>& v, const std::vector<uint32_t>& from, const Workers& workers) {
    std::vector<T> sorted;
    ReserveLarge(sorted, from.size());
    sorted.resize(from.size());
    workers.For(from.size(), 16384, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) sorted[i] = v[from[i] & ~kLastOfGroup];
    });
    v.swap(sorted);
}

// The gram table of the grouped entries and their distinct grams. A group's first entry
// follows the previous group's last.
constexpr std::size_t kRoomySlotBytes = std::size_t{2} << 20;
void BuildSlots(GramTables& t) {
    const std::size_t distinct = t.groupKey.size();
    // A third full while that takes at most kRoomySlotBytes (a lookup that misses then probes
    // fewer slots: measured about 4% of scan time at 10,000 random signatures), half full beyond.
    const std::size_t roomy = distinct * 3;
    t.slotCount = static_cast<uint32_t>(
        std::max<std::size_t>(16, roomy * sizeof(Slot) <= kRoomySlotBytes ? roomy : distinct * 2));
    ReserveLarge(t.slots, t.slotCount);
    t.slots.assign(t.slotCount, Slot{0, kNoGroup});
    constexpr uint32_t kAhead = 16;  // slots prefetched ahead of their insertion
    uint32_t first = 0;
    for (uint32_t g = 0; g < distinct; ++g) {
        if (g + kAhead < distinct) __builtin_prefetch(&t.slots[t.SlotOf(t.groupKey[g + kAhead])]);
        uint32_t h = t.SlotOf(t.groupKey[g]);
        while (t.slots[h].first != kNoGroup) h = t.NextSlot(h);
        t.slots[h] = Slot{GramTables::Tag(t.groupKey[g]), first};
        while (!(t.entries[first].delta & kLastEntry)) ++first;
        ++first;
    }
}

// The gram table and the Bloom filter of a table that still holds its grams (dropped
// after), and, with `made`, each entry's second check read from its record. The three only
// read the grams and the entries, so on several threads they go side by side: the filter's
// choice and the slot insertion (each on one thread: see below) are the first two tasks
// handed out, the second checks by blocks of entries the rest, taken by whichever thread is
// free. On one thread, the second checks are read once the gram table and the filter are
// built (and the grams freed), so that they do not add to the compile's peak.
void SlotsAndBloom(GramTables& t, const Workers& workers, Made* made) {
    if (workers.Count() == 1) {
        BuildSlots(t);
        BuildBloom(t);
        if (made != nullptr) ReadSecondChecks(t, *made, workers);
        return;
    }
    constexpr std::size_t kCheckGrain = 16384;
    const std::size_t n = made != nullptr ? t.entries.size() : 0;
    if (made != nullptr) {
        ReserveLarge(t.second, n);
        t.second.resize(n);
    }
    workers.For(2 + (n + kCheckGrain - 1) / kCheckGrain, 1, [&](std::size_t from, std::size_t to) {
        for (std::size_t task = from; task < to; ++task) {
            if (task == 0) {
                ChooseBloom(t);
            } else if (task == 1) {
                BuildSlots(t);
            } else {
                const std::size_t begin = (task - 2) * kCheckGrain;
                ReadSecondChecksOf(t, *made, begin, std::min(n, begin + kCheckGrain));
            }
        }
    });
    std::vector<uint64_t>().swap(t.groupKey);
    if (made != nullptr) std::vector<uint16_t>().swap(made->secondOff);
}

// Reads the second checks of entries [from, to) from their records, into t.second (sized).
void ReadSecondChecksOf(GramTables& t, const Made& made, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const uint32_t off = made.secondOff[i];
        t.second[i] = GramSecond::Of(Load64(t.records[t.entries[i].index]->bytes + off), off);
    }
}

// Reads each entry's second check from its record.
void ReadSecondChecks(GramTables& t, Made& made, const Workers& workers) {
    ReserveLarge(t.second, t.entries.size());
    t.second.resize(t.entries.size());
    workers.For(t.entries.size(), 16384,
                [&](std::size_t from, std::size_t to) { ReadSecondChecksOf(t, made, from, to); });
    std::vector<uint16_t>().swap(made.secondOff);
}

void Fill(GramTables& t, Made& made, const Workers& workers, bool shared) {
    std::vector<SortKey>& keys = made.keys;
    SortKeys(keys, workers);
    // The distinct grams, ascending, and where each entry comes from; then the keys are
    // dropped before the entries are placed. On the threads, by blocks of keys: the first
    // keys of grams counted, then the grams written where the blocks before leave off.
    const std::size_t n = keys.size();
    constexpr std::size_t kGrain = 16384;
    const std::size_t blocks = (n + kGrain - 1) / kGrain;
    const auto firstOfGram = [&](std::size_t i) { return i == 0 || keys[i].key != keys[i - 1].key; };
    const std::vector<std::size_t> groupAt = BlockStartsOf(n, kGrain, workers, firstOfGram);
    ReserveLarge(t.groupKey, groupAt[blocks]);
    t.groupKey.resize(groupAt[blocks]);
    std::vector<uint32_t> from;
    ReserveLarge(from, n);
    from.resize(n);
    workers.For(blocks, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t b = begin; b < end; ++b) {
            std::size_t g = groupAt[b];
            for (std::size_t i = b * kGrain; i < std::min(n, (b + 1) * kGrain); ++i) {
                if (firstOfGram(i)) t.groupKey[g++] = keys[i].key;
                from[i] = keys[i].at | (i + 1 == n || keys[i + 1].key != keys[i].key ? kLastOfGroup : 0);
            }
        }
    });
    std::vector<SortKey>().swap(keys);
    Gather(t.entries, from, workers);
    Gather(made.secondOff, from, workers);
    workers.For(n, kGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (from[i] & kLastOfGroup) t.entries[i].delta |= kLastEntry;
        }
    });
    std::vector<uint32_t>().swap(from);

    if (shared) {
        BuildSlots(t);
        ReadSecondChecks(t, made, workers);
    } else {
        SlotsAndBloom(t, workers, &made);
    }
}

// Bits of the word index of a Bloom filter for `distinct` grams of `bloomBits` bits each:
// about 32 filter bits per gram with two bits a gram, 16 with three (at least 16 KiB, at
// most 2 MiB). Three bits a gram need half the words for about the same false hits:
// measured on real files at stride 1, where the smaller filter stays in L2 (about 8% less
// scan time).
uint32_t BloomWordBits(std::size_t distinct, uint32_t bloomBits = 2) {
    const uint32_t bits = CeilPow2Bits(distinct + 1);
    return std::clamp<uint32_t>(bloomBits == 3 && bits > 0 ? bits - 1 : bits, 12, kMaxBloomWordBits);
}

// Calls f(key, share) for the runs of common grams of real files, a common 4-byte gram followed
// by zeros or by itself, as keys of a table whose key bits are `mask`: under a filter's
// multipliers, each such run that collides with the registered grams is a false hit wherever
// it stands, in proportion to its share.
template <class F>
void ForCommonRuns(uint64_t mask, F&& f) {
    int commonCount = 0;
    const CommonGramShare* common = CommonGrams(&commonCount);
    for (int i = 0; i < commonCount && i < 2048; ++i) {
        const uint64_t g = common[i].gram;
        for (uint64_t key : {g & mask, (g | g << 32) & mask}) f(key, common[i].share);
    }
}

uint64_t KeyMask(const GramTables& t) { return uint64_t{t.highMask} << 32 | 0xFFFFFFFFu; }

// A Bloom filter of 2^wordBits words of the keys, under the multipliers of `f`.
void Register(GramTables& f, const std::vector<uint64_t>& keys, uint32_t wordBits) {
    ReserveLarge(f.bloom, std::size_t{1} << wordBits);
    f.bloom.assign(std::size_t{1} << wordBits, 0);
    for (uint64_t key : keys) {
        const uint32_t lo = static_cast<uint32_t>(key), hi = static_cast<uint32_t>(key >> 32);
        f.bloom[f.BloomWord(lo, hi)] |= f.BloomMask(lo, hi);
    }
}

}  // namespace

namespace {

// The Bloom filter of a table that still holds its grams (kept).
// The Bloom filter of a table that still holds its grams (kept).
void ChooseBloom(GramTables& t) {
    assert(t.bloom.empty() && (t.Empty() || !t.groupKey.empty()));
    const uint32_t wordBits = BloomWordBits(t.groupKey.size(), t.bloomBits);
    t.bloomShift = 32 - wordBits;
    // Of the sets of multipliers, take the one under which the runs of common grams collide
    // least with the registered grams, among those under which the all-zero gram does not
    // pass where nobody registered it (so that the scan need not test for it).
    // One filter is built at a time (2 MiB at most); the best one is built again at the end
    // unless it was the last one tried.
    const bool zeroRegistered = t.Registered(0);
    double bestMass = -1;
    bool bestZeroPasses = true;
    std::size_t best = 0;
    GramTables probe;
    probe.bloomShift = t.bloomShift;
    probe.bloomBits = t.bloomBits;
    for (std::size_t k = 0; k < std::size(kBloomMultipliers); ++k) {
        if (k == kBloomMultipliersFirst && !bestZeroPasses) break;
        const auto& mul = kBloomMultipliers[k];
        probe.wordMul[0] = mul[0];
        probe.wordMul[1] = mul[1];
        probe.bitsMul[0] = mul[2];
        probe.bitsMul[1] = mul[3];
        Register(probe, t.groupKey, wordBits);
        const bool zeroPasses = !zeroRegistered && probe.BloomHas(0);
        double mass = 0;
        ForCommonRuns(KeyMask(t), [&](uint64_t key, float share) {
            if (key != 0 && probe.BloomHas(key) && !t.Registered(key)) mass += share;
        });
        if (bestMass < 0 || zeroPasses < bestZeroPasses ||
            (zeroPasses == bestZeroPasses && mass < bestMass)) {
            bestMass = mass;
            bestZeroPasses = zeroPasses;
            best = k;
        }
        if (mass == 0 && !zeroPasses) break;
    }
    const auto& mul = kBloomMultipliers[best];
    if (probe.wordMul[0] != mul[0] || probe.bitsMul[0] != mul[2]) {
        probe.wordMul[0] = mul[0];
        probe.wordMul[1] = mul[1];
        probe.bitsMul[0] = mul[2];
        probe.bitsMul[1] = mul[3];
        Register(probe, t.groupKey, wordBits);
    }
    std::memcpy(t.wordMul, probe.wordMul, sizeof t.wordMul);
    std::memcpy(t.bitsMul, probe.bitsMul, sizeof t.bitsMul);
    t.bloom.swap(probe.bloom);
    t.rejectZero = !zeroRegistered;
}

}  // namespace

void BuildBloom(GramTables& t) {
    // Once per table, while it still holds its grams (dropped here and by BuildSharedFilter).
    ChooseBloom(t);
    std::vector<uint64_t>().swap(t.groupKey);
}

void BuildSharedFilter(SharedFilter& f, GramTables& longT, GramTables& midT) {
    // Both built with `shared` at stride kStride: grams kept, no filter of their own.
    assert(!longT.Empty() && !midT.Empty());
    assert(longT.gramBytes == kLongGram && midT.gramBytes == kMidGram && longT.stride == kStride &&
           midT.stride == kStride);
    assert(!longT.groupKey.empty() && !midT.groupKey.empty() && longT.bloom.empty() && midT.bloom.empty());
    GramTables* const tables[2] = {&longT, &midT};
    f = SharedFilter{};
    f.wordMask = midT.highMask;
    f.highMask[0] = longT.highMask;
    f.highMask[1] = midT.highMask;
    const uint32_t wordBits = BloomWordBits(longT.groupKey.size() + midT.groupKey.size());
    f.bloomShift = 32 - wordBits;
    // Of a few sets of multipliers (the word's, the long table's bits', the mid table's), take
    // the one under which the runs of common grams collide least with the registered grams.
    static constexpr uint32_t kMultipliers[][6] = {
        {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu, 0x52E6B439u, 0xF2A74DE5u},
        {0x165667B1u, 0xD3A2646Du, 0xFD7046C5u, 0xB55A4F09u, 0x269E0D37u, 0x6513270Fu},
        {0x8DA6B343u, 0xD8163841u, 0xCB1AB31Fu, 0x2C1B3C6Du, 0xA6A3A451u, 0x0C5C7FD1u},
        {0x297A2D39u, 0x68E31DA5u, 0x1B873593u, 0xCC9E2D51u, 0x128B2F33u, 0xD23F0825u}};
    double bestMass = -1;
    SharedFilter probe = f;
    for (const auto& mul : kMultipliers) {
        probe.wordMul[0] = mul[0];
        probe.wordMul[1] = mul[1];
        for (int k = 0; k < 2; ++k) {
            probe.bitsMul[k][0] = mul[2 + 2 * k];
            probe.bitsMul[k][1] = mul[3 + 2 * k];
        }
        probe.bloom.assign(std::size_t{1} << wordBits, 0);
        for (int k = 0; k < 2; ++k) {
            for (uint64_t key : tables[k]->groupKey) {
                const uint32_t lo = static_cast<uint32_t>(key), hi = static_cast<uint32_t>(key >> 32);
                probe.bloom[probe.BloomWord(lo, hi)] |= probe.BloomMask(k, lo, hi);
            }
        }
        double mass = 0;
        for (int k = 0; k < 2; ++k) {
            const GramTables& t = *tables[k];
            ForCommonRuns(KeyMask(t), [&](uint64_t key, float share) {
                if (probe.BloomHas(k, key) && !t.Registered(key)) mass += share;
            });
        }
        if (bestMass < 0 || mass < bestMass) {
            bestMass = mass;
            std::memcpy(f.wordMul, probe.wordMul, sizeof f.wordMul);
            std::memcpy(f.bitsMul, probe.bitsMul, sizeof f.bitsMul);
            f.bloom.swap(probe.bloom);
        }
        if (mass == 0) break;
    }
    for (GramTables* t : tables) std::vector<uint64_t>().swap(t->groupKey);
}

}  // namespace vomarel::matcher