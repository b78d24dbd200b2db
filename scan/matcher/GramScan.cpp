// The scan of the sampled gram filter: positions 0, kStride, 2 kStride, ... go through the
// Bloom filter; the ones that pass are collected and looked up in the gram table in
// batches, with the table slots prefetched, so that the cache misses of a batch overlap.
// With kStride 4 the grams at eight tested positions are the 32-bit lanes of two AVX2 loads
// 4 bytes apart (first and second word of each gram): the AVX2 kernels (scan/matcher/x86/
// GramScanAvx2.cpp, built for x86-64 only) are chosen at run time, the portable ones here
// serve every other processor. A shared filter (few long and mid records) reads one filter
// word per position for both tables.
#include "scan/matcher/GramFilter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "scan/matcher/ScanLanes.h"

namespace vomarel::matcher {
namespace {

using lanes::Batches;
using lanes::Flush;
using lanes::Resolve;
using lanes::SharedTails;

constexpr std::size_t kBatch = lanes::kBatch;

inline uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The key of the gram at p; p + gramBytes <= size.
inline uint64_t KeyAt(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t p) {
    uint64_t v = 0;
    if (p + 8 <= size) {
        std::memcpy(&v, data + p, 8);
    } else {
        std::memcpy(&v, data + p, size - p);
    }
    return v & (uint64_t{t.highMask} << 32 | 0xFFFFFFFFu);
}

// Walks the group starting at entries[first] for the gram at data position p.
inline int32_t TryGroup(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t p,
                        uint32_t first, int32_t best) {
    for (uint32_t e = first;; ++e) {
        const GramEntry& c = t.entries[e];
        if (c.index <= best) break;
        const std::size_t delta = c.delta & ~kLastEntry;
        if (p >= delta) {
            const std::size_t start = p - delta;
            if (start + c.checkOff + 8 <= size && Load64(data + start + c.checkOff) == c.check) {
                const GramSecond& v = t.second[e];
                if (start + v.checkOff + 8 <= size && Load64(data + start + v.checkOff) == v.Check()) {
                    const SignatureRecord& r = *t.records[c.index];
                    const std::size_t length = static_cast<std::size_t>(r.byteCount);
                    if (start + length <= size && std::memcmp(data + start, r.bytes, length) == 0) {
                        best = c.index;
                        break;
                    }
                }
            }
        }
        if (c.delta & kLastEntry) break;
    }
    return best;
}

// The table's positions from `p` on (every stride-th), one at a time, each collected where
// `passes` takes its gram's key, to the end; then the collected ones are looked up.
template <class Passes>
int32_t TailOf(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t p,
               std::size_t* pos, std::size_t n, int32_t best, int32_t top, Passes&& passes) {
    for (; p + t.gramBytes <= size; p += t.stride) {
        pos[n] = p;
        n += passes(KeyAt(t, data, size, p));
        if (n == kBatch) {
            best = Resolve(t, data, size, pos, n, best);
            n = 0;
            if (best == top) return best;
        }
    }
    if (n > 0) best = Resolve(t, data, size, pos, n, best);
    return best;
}

int32_t GramScanPortable(const GramTables& t, const unsigned char* data, std::size_t size, int32_t best,
                         int32_t top) {
    const uint32_t* bloom = t.bloom.data();
    const uint32_t highMask = t.highMask;
    const bool rejectZero = t.rejectZero;
    std::size_t pos[kBatch + 4];
    std::size_t n = 0;
    auto test = [&](std::size_t p) {
        const uint32_t lo = Load32(data + p), hi = Load32(data + p + 4) & highMask;
        const uint32_t m = t.BloomMask(lo, hi);
        pos[n] = p;
        n += ((bloom[t.BloomWord(lo, hi)] & m) == m) & (!rejectZero | ((lo | hi) != 0));
    };
    const std::size_t stride = t.stride;
    std::size_t p = 0;
    while (p + 4 * stride + 8 <= size) {
        test(p);
        test(p + stride);
        test(p + 2 * stride);
        test(p + 3 * stride);
        p += 4 * stride;
        if (n + 4 > kBatch) {
            best = Resolve(t, data, size, pos, n, best);
            n = 0;
            if (best == top) return best;
        }
    }
    return lanes::GramTail(t, data, size, p, pos, n, best, top);
}

// Set by UsePortableKernels: the portable kernels even where AVX2 is there.
std::atomic<bool> gPortable{false};

// Positions of table k from `p` on, one at a time, to the end; then its last batch.
inline int32_t SharedTail(const SharedFilter& f, int k, const GramTables& t, const unsigned char* data,
                          std::size_t size, std::size_t p, std::size_t* pos, std::size_t n, int32_t best,
                          int32_t top) {
    return TailOf(t, data, size, p, pos, n, best, top, [&](uint64_t key) { return f.BloomHas(k, key); });
}

int32_t SharedPortable(const SharedFilter& f, const GramTables& longT, const GramTables& midT,
                       const unsigned char* data, std::size_t size, int32_t best, int32_t top) {
    const uint32_t* bloom = f.bloom.data();
    const uint32_t w0 = f.wordMul[0], w1 = f.wordMul[1], shift = f.bloomShift, wordMask = f.wordMask;
    Batches b;
    std::size_t n0 = 0, n1 = 0;
    auto test = [&](std::size_t p) {
        const uint32_t lo = Load32(data + p), hi = Load32(data + p + 4);
        const bool run = SharedFilter::RunWord(lo);
        const uint32_t w = bloom[(lo * w0 + (hi & (run ? 0xFFFFFFFFu : wordMask)) * w1) >> shift];
        const uint32_t m0 = f.BloomMask(0, lo, hi), m1 = f.BloomMask(1, lo, hi);
        b.pos[0][n0] = p;
        n0 += (w & m0) == m0;
        b.pos[1][n1] = p;
        n1 += ((w & m1) == m1) & !run;  // no mid gram starts with a run
    };
    std::size_t p = 0;
    while (p + 4 * kStride + 8 <= size) {
        test(p);
        test(p + kStride);
        test(p + 2 * kStride);
        test(p + 3 * kStride);
        p += 4 * kStride;
        if (Flush(longT, data, size, b.pos[0], n0, 4, best, top)) return best;
        if (Flush(midT, data, size, b.pos[1], n1, 4, best, top)) return best;
    }
    return SharedTails(f, longT, midT, data, size, p, b, n0, n1, best, top);
}

}  // namespace

namespace lanes {

bool UseAvx2() {
#if VOMAREL_AVX2_KERNELS
    static const bool use = [] {
        __builtin_cpu_init();
        const char* off = std::getenv("VOMAREL_NO_AVX2");
        if (off != nullptr && *off != '\0' && *off != '0') return false;
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("popcnt");
    }();
    return use && !gPortable.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// Looks the collected positions up; returns the new best. Three rounds, each prefetching
// what the next one reads: the slots, then the first entry of each group found. Out of
// line: inlined, it made the filter loops around it slower.
__attribute__((noinline)) int32_t Resolve(const GramTables& t, const unsigned char* data, std::size_t size,
                                          const std::size_t* pos, std::size_t n, int32_t best) {
    uint32_t slot[kBatch];
    uint32_t tag[kBatch];
    for (std::size_t i = 0; i < n; ++i) {
        const uint64_t key = KeyAt(t, data, size, pos[i]);
        slot[i] = t.SlotOf(key);
        tag[i] = GramTables::Tag(key);
        __builtin_prefetch(&t.slots[slot[i]]);
    }
    // The first slot of each probe sequence whose tag matches.
    std::size_t found = 0;
    uint32_t hitSlot[kBatch];
    std::size_t hitPos[kBatch];
    uint32_t hitTag[kBatch];
    for (std::size_t i = 0; i < n; ++i) {
        for (uint32_t h = slot[i];; h = t.NextSlot(h)) {
            const Slot& s = t.slots[h];
            if (s.first == kNoGroup) break;
            if (s.tag == tag[i]) {
                __builtin_prefetch(&t.entries[s.first]);
                hitSlot[found] = h;
                hitPos[found] = pos[i];
                hitTag[found] = tag[i];
                ++found;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < found; ++i) {
        // Every later slot of the sequence with the same tag too (another gram of that tag).
        for (uint32_t h = hitSlot[i];; h = t.NextSlot(h)) {
            const Slot& s = t.slots[h];
            if (s.first == kNoGroup) break;
            if (s.tag == hitTag[i]) best = TryGroup(t, data, size, hitPos[i], s.first, best);
        }
    }
    return best;
}

int32_t SharedTails(const SharedFilter& f, const GramTables& longT, const GramTables& midT,
                    const unsigned char* data, std::size_t size, std::size_t p, Batches& b, std::size_t n0,
                    std::size_t n1, int32_t best, int32_t top) {
    best = SharedTail(f, 0, longT, data, size, p, b.pos[0], n0, best, top);
    if (best == top) return best;
    return SharedTail(f, 1, midT, data, size, p, b.pos[1], n1, best, top);
}

int32_t GramTail(const GramTables& t, const unsigned char* data, std::size_t size, std::size_t p,
                 std::size_t* pos, std::size_t n, int32_t best, int32_t top) {
    return TailOf(t, data, size, p, pos, n, best, top,
                  [&](uint64_t key) { return (key != 0 || !t.rejectZero) && t.BloomHas(key); });
}

}  // namespace lanes

int32_t SharedScan(const SharedFilter& f, const GramTables& longT, const GramTables& midT,
                   const unsigned char* data, std::size_t size, int32_t best, int32_t top) {
    if (f.Empty() || size < kMidMin) return best;
#if VOMAREL_AVX2_KERNELS
    if (lanes::UseAvx2()) return lanes::SharedScanAvx2(f, longT, midT, data, size, best, top);
#endif
    return SharedPortable(f, longT, midT, data, size, best, top);
}

bool Avx2Kernels() { return lanes::UseAvx2(); }

int32_t LookUpGrams(const GramTables& t, const unsigned char* data, std::size_t size, const std::size_t* pos,
                    std::size_t n, int32_t best) {
    return Resolve(t, data, size, pos, n, best);
}

int32_t GramScan(const GramTables& t, const unsigned char* data, std::size_t size, int32_t best,
                 int32_t top) {
    if (t.Empty() || size < t.gramBytes + t.stride - 1) return best;
    if (t.stride != 4 && t.stride != 2 && t.stride != 1) return GramScanPortable(t, data, size, best, top);
#if VOMAREL_AVX2_KERNELS
    if (lanes::UseAvx2()) return lanes::GramScanAvx2(t, data, size, best, top);
#endif
    return GramScanPortable(t, data, size, best, top);
}

void UsePortableKernels(bool portable) { gPortable.store(portable, std::memory_order_relaxed); }

}  // namespace vomarel::matcher
