// The signature matcher and the plain method it must agree with (docs/matcher.md walks
// through the paths and the constants).
//
// Records of 11 bytes or more are found through a sampled filter of 8-byte grams, records
// of 8 to 10 bytes through one of 5-byte grams (scan/matcher/GramFilter.h; when there are
// few records, both in one pass over the data): only every 4th data position is tested. A
// record whose every choice of anchors is common in real files (long runs of zeros or
// padding around a few other bytes) is a weak record: it is anchored at one of its rarer
// bytes (scan/matcher/AnchorScan.h), or, where that would cost more or some weak record has
// no byte to anchor at, goes to a filter of 5-byte grams tested every 2nd position.
// When even that leaves some record with only common anchors and the anchored filter does
// not serve, a pass at every position is needed: then every record of 8 bytes or more goes
// to one filter of 8-byte grams tested at every position, and no other filter is built
// (signatures cut from real files, by the hundred thousand). Shorter records are looked up
// at every position by their first two bytes, one-byte records by a byte search.
//
// FindLastLong has a matcher of its own over just the long records, built the same way (none
// when every record is long: the whole matcher then serves).
//
// FindLast wants the last record in list order: records with the same bytes are kept
// once, under the highest index; candidates are tried highest index first, and one not
// above the best index found so far ends its group.
#include "scan/Matcher.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "scan/matcher/AnchorScan.h"
#include "scan/matcher/GramFilter.h"
#include "scan/matcher/TablesStream.h"

namespace vomarel::matcher {
namespace {

uint32_t Load16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

uint64_t HashBytes(const unsigned char* p, std::size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        h = (h ^ v) * 0xD6E8FEB86659FD93ull;
        h ^= h >> 32;
    }
    uint64_t v = 0;
    std::memcpy(&v, p + i, n - i);
    h = (h ^ v) * 0xD6E8FEB86659FD93ull;
    return h ^ h >> 29;
}

// FNV-1a over the bytes of the tables (TablesDigest).
struct Digest {
    uint64_t h = 0xCBF29CE484222325ull;
    void Add(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    }
    template <class T>
    void Value(const T& v) {
        Add(&v, sizeof v);
    }
    template <class T>
    void Vector(const std::vector<T>& v) {
        Value(v.size());
        Add(v.data(), v.size() * sizeof(T));
    }
    void Gram(const GramTables& t) {
        for (uint32_t v : {t.gramBytes, t.stride, t.bloomBits, t.highMask, t.bloomShift, t.wordMul[0],
                           t.wordMul[1], t.bitsMul[0], t.bitsMul[1], t.slotCount,
                           static_cast<uint32_t>(t.rejectZero), static_cast<uint32_t>(t.recordCount)})
            Value(v);
        Vector(t.bloom);
        Vector(t.slots);
        Vector(t.groupKey);
        Vector(t.entries);
        Vector(t.second);
    }
};

}  // namespace
}  // namespace vomarel::matcher

using namespace vomarel::matcher;

namespace {
// While a matcher's tables source runs (TakeTablesFrom), the record list of the matcher being
// built, on the thread that builds it: tables read for the same list on that thread refer to
// this list instead of a copy of their own, which would be one more pointer a record while
// both are held.
thread_local const std::vector<const SignatureRecord*>* tRecordsBeingBuilt = nullptr;
// And the threads its compile would have: such a read spreads its work over as many.
thread_local unsigned tThreadsOfBuild = 1;
}  // namespace

struct SignatureMatcher::Impl {
    // The list's records in list order: the matcher's own, or those of the matcher whose long
    // records this one serves.
    std::vector<const SignatureRecord*> ownRecords;
    const std::vector<const SignatureRecord*>& records;
    MatcherStrategies strategies;
    std::size_t minLength = 1;  // records shorter than this are never found
    std::size_t longest = 0;
    int32_t topIndex = -1;  // the highest index that can be found at all

    GramTables midPath;         // 8 to 10 bytes
    GramTables longPath;        // 11 bytes or more
    SharedFilter sharedFilter;  // of both, when there are few records; their own filters are then empty
    // 8 bytes or more, whose every choice of anchors is common in real files: anchored at one
    // of their bytes, or at stride 2.
    AnchorTables anchorPath;
    GramTables weakPath;
    // Or, when some of them are still weak at stride 2, all records of 8 bytes or more at
    // every position; the tables above are then empty.
    GramTables everyPath;

    // One-byte records: (index, byte), highest index first.
    std::vector<std::pair<int32_t, unsigned char>> oneByte;
    // Records of 2 to kMidMin - 1 bytes, grouped by their first two bytes.
    using ShortEntry = vomarel::matcher::ShortEntry;
    std::vector<uint64_t> pairBits;   // 65536 bits: some record starts with this pair
    std::vector<uint32_t> pairStart;  // 65537 group bounds into shortEntries
    std::vector<ShortEntry> shortEntries;

    // The long records alone, for FindLastLong; null when there is none or every record is long.
    std::unique_ptr<Impl> longOnly;
    bool allLong = false;  // every record that can be found is long: this matcher serves FindLastLong
    // The first kLongPrefixBytes of each long record, in list order, and their matcher, for
    // LongRecordMayStartBefore; empty and null unless some record is at least twice as long.
    std::vector<SignatureRecord> longPrefixRecords;
    std::unique_ptr<Impl> longPrefixes;
    // Every record of kLongMin bytes or more is in longPath (none is weak): the long records'
    // matcher takes its entries from there instead of being compiled again.
    bool longPathHasAll = false;

    // Of a compile in the background: set once the tables are complete (or the compile failed).
    // Waiters sleep on a condition variable rather than on the atomic itself: in the Windows
    // build the atomics' wait goes through the C++ library's fallback (no futex beneath), under
    // which a read-ahead test once hung; a condition variable is the plain portable form.
    std::atomic<bool> ready{false};
    mutable std::mutex readyMutex;
    mutable std::condition_variable readyChanged;
    void SetReady() {
        {
            std::lock_guard lock(readyMutex);
            ready.store(true, std::memory_order_release);
        }
        readyChanged.notify_all();
    }
    std::exception_ptr failure;
    std::thread builder;

    explicit Impl(const std::vector<const SignatureRecord*>* of = nullptr)
        : records(of != nullptr ? *of : ownRecords) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (builder.joinable()) builder.join();
    }

    // The records of the list, and what serves before the compile is done.
    void TakeList(const SignatureRecord* first, int32_t count, const MatcherStrategies& with);
    // The records of longPrefixes, and its matcher still to be compiled or read.
    void CutLongPrefixes();
    // The fields of the tables, in the order of their stream (scan/matcher/TablesStream.h).
    template <class Io, class Self>
    static void Stream(Io& io, Self& m);
    // Empty when the tables read into this matcher are fit for its scans; else the fault.
    // `lengths`: the byte count of each record (0 for one without bytes); the gram tables'
    // long loops run on `workers`.
    std::string CheckRead(std::size_t expectedMin, const std::vector<uint32_t>& lengths,
                          const Workers& workers);
    // Compiles the records of at least minLength bytes; the others are never found. With
    // `whole`, the matcher of the whole list compiled before it (the long records' matcher):
    // which records are distinct and which long ones are weak are taken from its compile, the
    // same answers for the same records.
    void Compile(const Workers& workers, std::size_t minBytes = 1, const Impl* whole = nullptr);
    // Kept by Compile for the long records' matcher, then dropped: which records are
    // distinct (1) by index, and the weak ones among those of kLongMin bytes or more.
    std::vector<uint8_t> distinctScratch;
    std::vector<int32_t> weakLongScratch;
    // This matcher as the long records' one of `whole`, whose longPathHasAll is set.
    void TakeLongRecordsOf(const Impl& whole, const Workers& workers);
    // Compiles this matcher and the one of its long records, then sets `ready`.
    void CompileAll(const Workers& workers);
    // The tables of the matcher `source` gives, taken instead of compiled; false when it gave
    // none, or one of another list or strategies.
    bool TakeTablesFrom(const std::function<std::unique_ptr<SignatureMatcher>()>& source, unsigned threads);
    // Moves the tables of `from`, a matcher of the same list, into `to`: the fields of Stream
    // but those TakeList set (which the scan may be reading meanwhile).
    static void MoveTables(Impl& to, Impl& from);
    void Wait() const;
    void AddTo(Digest& d) const;
    int32_t Find(const unsigned char* data, std::size_t size) const;
    std::size_t MemoryUsed() const;
    int32_t ShortScan(const unsigned char* data, std::size_t size, int32_t best) const;
    std::vector<MatcherPath> Paths() const;
};

void SignatureMatcher::Impl::Compile(const Workers& workers, std::size_t minBytes, const Impl* whole) {
    minLength = minBytes;
    // Records with the same bytes: only the last in list order can ever be the answer. Each
    // record's bytes hashed on the threads; the records partitioned by the hash's top byte
    // (a stable partition: each part lists its records in list order, and records of the
    // same bytes share a part); then each part on its own, through an open-addressed table of
    // indices, twice its records, at most half full, where a later record of the same bytes
    // takes the earlier one's place.
    const std::size_t listSize = records.size();
    std::vector<uint8_t> kept(listSize, 0);
    if (whole != nullptr) {
        // Records of the same bytes have the same length: among those of minLength bytes or
        // more, the whole list's distinct ones are these.
        workers.For(listSize, 16384, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                kept[i] =
                    whole->distinctScratch[i] && static_cast<std::size_t>(records[i]->byteCount) >= minLength;
            }
        });
    } else {
        constexpr std::size_t kParts = 256, kGrain = 8192;
        const std::size_t blocks = (listSize + kGrain - 1) / kGrain;
        std::vector<uint64_t> hash(listSize);
        std::vector<uint8_t> usable(listSize, 0);
        std::vector<std::size_t> at(blocks * kParts, 0);
        const auto partOf = [&](std::size_t i) { return static_cast<std::size_t>(hash[i] >> 56); };
        workers.For(blocks, 1, [&](std::size_t from, std::size_t to) {
            for (std::size_t b = from; b < to; ++b) {
                const std::size_t end = std::min(listSize, (b + 1) * kGrain);
                for (std::size_t i = b * kGrain; i < end; ++i) {
                    // The records ahead fetched meanwhile: the bytes of the one two on, the
                    // entry of the one three on.
                    if (i + 3 < end) __builtin_prefetch(records[i + 3]);
                    if (i + 2 < end) __builtin_prefetch(records[i + 2]->bytes);
                    const SignatureRecord* r = records[i];
                    if (r->byteCount <= 0 || r->bytes == nullptr ||
                        static_cast<std::size_t>(r->byteCount) < minLength)
                        continue;
                    usable[i] = 1;
                    hash[i] = HashBytes(r->bytes, static_cast<std::size_t>(r->byteCount));
                    ++at[b * kParts + partOf(i)];
                }
            }
        });
        std::vector<std::size_t> partStart(kParts + 1, 0);
        StablePartitionStarts(at.data(), blocks, kParts, partStart.data());
        const std::size_t total = partStart[kParts];
        std::vector<int32_t> order(total);
        workers.For(blocks, 1, [&](std::size_t from, std::size_t to) {
            for (std::size_t b = from; b < to; ++b) {
                for (std::size_t i = b * kGrain; i < std::min(listSize, (b + 1) * kGrain); ++i) {
                    if (usable[i]) order[at[b * kParts + partOf(i)]++] = static_cast<int32_t>(i);
                }
            }
        });
        workers.For(kParts, 8, [&](std::size_t from, std::size_t to) {
            std::vector<int32_t> table;
            for (std::size_t p = from; p < to; ++p) {
                const std::size_t count = partStart[p + 1] - partStart[p];
                if (count == 0) continue;
                std::size_t size = 16;
                while (size < count * 2) size *= 2;
                table.assign(size, -1);
                for (std::size_t k = partStart[p]; k < partStart[p + 1]; ++k) {
                    const std::size_t i = static_cast<std::size_t>(order[k]);
                    const SignatureRecord* r = records[i];
                    const std::size_t len = static_cast<std::size_t>(r->byteCount);
                    for (std::size_t h = static_cast<std::size_t>(hash[i] & (size - 1));;
                         h = (h + 1) & (size - 1)) {
                        const int32_t other = table[h];
                        if (other < 0) {
                            table[h] = static_cast<int32_t>(i);
                            kept[i] = 1;
                            break;
                        }
                        const std::size_t o = static_cast<std::size_t>(other);
                        if (hash[o] == hash[i] && static_cast<std::size_t>(records[o]->byteCount) == len &&
                            std::memcmp(records[o]->bytes, r->bytes, len) == 0) {
                            kept[o] = 0;
                            table[h] = static_cast<int32_t>(i);
                            kept[i] = 1;
                            break;
                        }
                    }
                }
            }
        });
    }
    std::vector<int32_t> longOnes, midOnes, shortOnes;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!kept[i]) continue;
        const int32_t index = static_cast<int32_t>(i);
        const std::size_t n = static_cast<std::size_t>(records[i]->byteCount);
        topIndex = index;
        if (n == 1) {
            oneByte.emplace_back(index, records[i]->bytes[0]);
        } else if (n < kMidMin) {
            shortOnes.push_back(index);
        } else if (n < kLongMin) {
            midOnes.push_back(index);
        } else {
            longOnes.push_back(index);
        }
    }
    if (longOnly && whole == nullptr) {
        distinctScratch = kept;
    }
    std::vector<uint8_t>().swap(kept);
    std::reverse(oneByte.begin(), oneByte.end());

    if (!shortOnes.empty()) {
        // Highest index first inside each pair group.
        std::sort(shortOnes.begin(), shortOnes.end(), [&](int32_t a, int32_t b) {
            const uint32_t pa = Load16(records[a]->bytes), pb = Load16(records[b]->bytes);
            return pa != pb ? pa < pb : a > b;
        });
        pairBits.assign(65536 / 64, 0);
        pairStart.assign(65537, 0);
        shortEntries.reserve(shortOnes.size());
        for (int32_t i : shortOnes) {
            const SignatureRecord* r = records[i];
            ShortEntry e{i, static_cast<uint32_t>(r->byteCount), {}};
            std::memcpy(e.bytes, r->bytes, e.length);
            shortEntries.push_back(e);
            const uint32_t pair = Load16(r->bytes);
            pairBits[pair >> 6] |= uint64_t{1} << (pair & 63);
            ++pairStart[pair + 1];
        }
        for (std::size_t i = 1; i < pairStart.size(); ++i) pairStart[i] += pairStart[i - 1];
    }
    // Few records share one pass: one filter word per tested position for both sets. With
    // many, the five bytes that choose the shared word are too often alike in real files
    // (zero runs, common code) and crowd its word with grams: each set gets a pass of its own.
    const bool shared = strategies.sharedFilter && !longOnes.empty() && !midOnes.empty() &&
                        longOnes.size() + midOnes.size() <= kSharedPassMax;
    // Records whose every anchor choice of some residue is common in real files, and those of
    // them that are still weak at stride 2: decided first, because where a pass at every
    // position is needed for them, all records take it.
    std::vector<int32_t> weakOnes = WeakRecords(records, midOnes, kMidGram, kStride, shared, workers);
    // (Whether a record is weak for 8-byte grams at stride 4 does not depend on `shared`.)
    std::vector<int32_t> weakLong;
    if (whole != nullptr) {
        for (int32_t index : whole->weakLongScratch) {
            if (static_cast<std::size_t>(records[index]->byteCount) >= minLength) weakLong.push_back(index);
        }
    } else {
        weakLong = WeakRecords(records, longOnes, kLongGram, kStride, shared, workers);
        if (longOnly) weakLongScratch = weakLong;
    }
    longPathHasAll = weakLong.empty();
    weakOnes.insert(weakOnes.end(), weakLong.begin(), weakLong.end());
    if (!weakOnes.empty()) {
        // Weak records go to a filter tested every 2nd position; or, where that is estimated
        // to cost more and every one has a byte rare enough, they are anchored at one of
        // their bytes. When some of them are still weak at stride 2 and the anchored filter
        // does not serve, a pass at every position is needed: it then serves every record of
        // kMidMin bytes or more, and the filters tested every 4th position are not built.
        const bool needEvery =
            !WeakRecords(records, weakOnes, kWeakGram, kWeakStride, false, workers).empty();
        const float passCost = needEvery ? kEveryPassCost : kWeakPassCost;
        std::vector<int32_t> left;
        if (strategies.anchorFilter)
            BuildAnchorTables(anchorPath, records, weakOnes, left, passCost, workers);
        if (anchorPath.Empty()) {
            if (needEvery) {
                // Both lists ascend: merged, not sorted.
                std::vector<int32_t> all(midOnes.size() + longOnes.size());
                std::merge(midOnes.begin(), midOnes.end(), longOnes.begin(), longOnes.end(), all.begin());
                longPathHasAll = false;
                BuildGramTables(everyPath, records, all, kEveryGram, kEveryStride, nullptr, false, workers);
                return;
            }
            BuildGramTables(weakPath, records, weakOnes, kWeakGram, kWeakStride, nullptr, false, workers);
        }
    }
    std::vector<int32_t> weak;  // the same records as weakOnes, left out of the two filters
    BuildGramTables(midPath, records, midOnes, kMidGram, kStride, &weak, shared, workers);
    BuildGramTables(longPath, records, longOnes, kLongGram, kStride, &weak, shared, workers);
    if (shared) {
        if (!midPath.Empty() && !longPath.Empty()) {
            BuildSharedFilter(sharedFilter, longPath, midPath);
        } else {
            if (!midPath.Empty()) BuildBloom(midPath);
            if (!longPath.Empty()) BuildBloom(longPath);
        }
    }
}

int32_t SignatureMatcher::Impl::ShortScan(const unsigned char* data, std::size_t size, int32_t best) const {
    for (const auto& [index, value] : oneByte) {
        if (index <= best) break;
        if (std::memchr(data, value, size) != nullptr) {
            best = index;
            break;
        }
    }
    if (shortEntries.empty() || size < 2) return best;
    const uint64_t* bits = pairBits.data();
    for (std::size_t p = 0; p + 1 < size; ++p) {
        const uint32_t pair = Load16(data + p);
        if (!(bits[pair >> 6] >> (pair & 63) & 1)) continue;
        for (uint32_t i = pairStart[pair], e = pairStart[pair + 1]; i < e; ++i) {
            const ShortEntry& s = shortEntries[i];
            if (s.index <= best) break;
            if (p + s.length <= size && std::memcmp(data + p, s.bytes, s.length) == 0) {
                best = s.index;
                break;
            }
        }
        if (best == topIndex) break;
    }
    return best;
}

SignatureMatcher::SignatureMatcher(const SignatureRecord* first, int32_t count)
    : SignatureMatcher(first, count, MatcherStrategies{}, MatcherBuild{}) {}

SignatureMatcher::SignatureMatcher(const SignatureRecord* first, int32_t count,
                                   const MatcherStrategies& strategies)
    : SignatureMatcher(first, count, strategies, MatcherBuild{}) {}

SignatureMatcher::SignatureMatcher(const SignatureList& list) : SignatureMatcher(list.first, list.count) {}

SignatureMatcher::SignatureMatcher(const SignatureList& list, const MatcherBuild& build)
    : SignatureMatcher(list.first, list.count, MatcherStrategies{}, build) {}

SignatureMatcher::SignatureMatcher(const SignatureRecord* first, int32_t count,
                                   const MatcherStrategies& strategies, const MatcherBuild& build)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.TakeList(first, count, strategies);
    const unsigned threads = std::max(1u, build.threads);
    if (build.background) {
        try {
            m.builder = std::thread([&m, threads, source = build.tables] {
                try {
                    if (!m.TakeTablesFrom(source, threads)) m.CompileAll(Workers(threads));
                } catch (...) {
                    m.failure = std::current_exception();
                }
                m.SetReady();
            });
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the tables come here.
        }
    }
    if (!m.TakeTablesFrom(build.tables, threads)) m.CompileAll(Workers(threads));
    m.ready.store(true, std::memory_order_release);
}

bool SignatureMatcher::Impl::TakeTablesFrom(const std::function<std::unique_ptr<SignatureMatcher>()>& source,
                                            unsigned threads) {
    if (!source) return false;
    std::unique_ptr<SignatureMatcher> got;
    const auto* const outer = std::exchange(tRecordsBeingBuilt, &records);
    const unsigned outerThreads = std::exchange(tThreadsOfBuild, threads);
    try {
        got = source();
        if (got) got->WaitReady();
    } catch (...) {
        got.reset();  // a source that fails is one that has nothing: the compile follows
    }
    tRecordsBeingBuilt = outer;
    tThreadsOfBuild = outerThreads;
    if (!got) return false;
    Impl& from = *got->impl_;
    if (from.records != records || from.strategies.anchorFilter != strategies.anchorFilter ||
        from.strategies.sharedFilter != strategies.sharedFilter || from.longest != longest ||
        from.allLong != allLong || (from.longOnly == nullptr) != (longOnly == nullptr))
        return false;
    MoveTables(*this, from);
    if (longOnly) MoveTables(*longOnly, *from.longOnly);
    // The prefixes' matcher points into longPrefixRecords' buffer, which the move keeps.
    longPrefixRecords = std::move(from.longPrefixRecords);
    longPrefixes = std::move(from.longPrefixes);
    return true;
}

void SignatureMatcher::Impl::MoveTables(Impl& to, Impl& from) {
    to.minLength = from.minLength;
    to.topIndex = from.topIndex;
    to.longPathHasAll = from.longPathHasAll;
    to.oneByte = std::move(from.oneByte);
    to.pairBits = std::move(from.pairBits);
    to.pairStart = std::move(from.pairStart);
    to.shortEntries = std::move(from.shortEntries);
    to.midPath = std::move(from.midPath);
    to.longPath = std::move(from.longPath);
    to.sharedFilter = std::move(from.sharedFilter);
    to.anchorPath = std::move(from.anchorPath);
    to.weakPath = std::move(from.weakPath);
    to.everyPath = std::move(from.everyPath);
    // The gram tables point into the record list they were built over, which goes with `from`:
    // they are pointed into this one's, of the same records.
    for (GramTables* t : {&to.midPath, &to.longPath, &to.anchorPath.grams, &to.weakPath, &to.everyPath}) {
        assert(t->records == nullptr || t->records == from.records.data());
        if (t->records == from.records.data()) t->records = to.records.data();
    }
}

void SignatureMatcher::Impl::TakeList(const SignatureRecord* first, int32_t count,
                                      const MatcherStrategies& with) {
    Impl& m = *this;
    m.strategies = with;
    if (&m.records == &m.ownRecords) {  // else the list of the matcher these tables are for
        m.ownRecords.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
        const SignatureRecord* r = first;
        for (int32_t i = 0; i < count && r != nullptr; ++i, r = r->next) m.ownRecords.push_back(r);
    }
    // What serves before the compile is done: the records, the longest, which matcher
    // FindLastLong asks.
    bool anyShort = false, anyLong = false;
    for (const SignatureRecord* rec : m.records) {
        if (rec->byteCount <= 0 || rec->bytes == nullptr) continue;
        m.longest = std::max(m.longest, static_cast<std::size_t>(rec->byteCount));
        (static_cast<std::size_t>(rec->byteCount) < kLongRecordMin ? anyShort : anyLong) = true;
    }
    m.allLong = anyLong && !anyShort;
    if (anyLong && anyShort) {
        m.longOnly = std::make_unique<Impl>(&m.records);
        m.longOnly->strategies = with;
    }
    if (m.longOnly) m.longOnly->longest = m.longest;  // the longest record is a long one
}

void SignatureMatcher::Impl::CompileAll(const Workers& workers) {
    Compile(workers);
    if (longOnly) {
        if (longPathHasAll) {
            longOnly->TakeLongRecordsOf(*this, workers);
        } else {
            longOnly->Compile(workers, kLongRecordMin, this);
        }
    }
    std::vector<uint8_t>().swap(distinctScratch);
    std::vector<int32_t>().swap(weakLongScratch);
    if (longest >= 2 * kLongPrefixBytes) {
        CutLongPrefixes();
        longPrefixes->Compile(workers, kLongRecordMin);
    }
}

void SignatureMatcher::Impl::CutLongPrefixes() {
    // Same indices as the list: a shorter record keeps its count and is left out by the
    // compile's minimum, a long one is cut to its leading bytes.
    longPrefixRecords.reserve(records.size());
    for (const SignatureRecord* rec : records) {
        SignatureRecord cut = *rec;
        cut.next = nullptr;
        if (static_cast<std::size_t>(cut.byteCount) > kLongPrefixBytes)
            cut.byteCount = static_cast<int32_t>(kLongPrefixBytes);
        longPrefixRecords.push_back(cut);
    }
    longPrefixes = std::make_unique<Impl>();
    longPrefixes->ownRecords.reserve(longPrefixRecords.size());
    for (const SignatureRecord& cut : longPrefixRecords) longPrefixes->ownRecords.push_back(&cut);
    longPrefixes->strategies = strategies;
}

void SignatureMatcher::Impl::TakeLongRecordsOf(const Impl& whole, const Workers& workers) {
    // Its own compile would find the same distinct records, none of them weak, and give them a
    // long path alone: the same path, from the whole list's entries of those records (their
    // anchors chosen among all the long path's records rather than among these only).
    minLength = kLongRecordMin;
    BuildGramTablesOf(longPath, whole.longPath, kLongRecordMin, records.size(), workers);
    for (const GramEntry& e : longPath.entries) topIndex = std::max(topIndex, e.index);
}

void SignatureMatcher::Impl::Wait() const {
    if (!ready.load(std::memory_order_acquire)) {
        std::unique_lock lock(readyMutex);
        readyChanged.wait(lock, [this] { return ready.load(std::memory_order_acquire); });
    }
    if (failure) std::rethrow_exception(failure);
}

SignatureMatcher::~SignatureMatcher() = default;
SignatureMatcher::SignatureMatcher(SignatureMatcher&&) noexcept = default;
SignatureMatcher& SignatureMatcher::operator=(SignatureMatcher&&) noexcept = default;

void SignatureMatcher::WaitReady() const { impl_->Wait(); }

bool SignatureMatcher::Ready() const { return impl_->ready.load(std::memory_order_acquire); }

int32_t SignatureMatcher::FindLast(const unsigned char* data, std::size_t size) const {
    impl_->Wait();
    return impl_->Find(data, size);
}

int32_t SignatureMatcher::FindLastLong(const unsigned char* data, std::size_t size) const {
    impl_->Wait();
    if (impl_->allLong) return impl_->Find(data, size);
    return impl_->longOnly ? impl_->longOnly->Find(data, size) : -1;
}

bool SignatureMatcher::LongRecordMayStartBefore(const unsigned char* data, std::size_t size,
                                                std::size_t end) const {
    impl_->Wait();
    const Impl& m = *impl_;
    if (m.longest < kLongRecordMin || size < kLongRecordMin || end == 0) return false;
    // A long record standing at p < end holds its leading bytes (all of them when it is not
    // longer) at [p, p + kLongPrefixBytes), inside data[0, end + kLongPrefixBytes - 1).
    // Searched only where that block is well short of the whole.
    if (!m.longPrefixes) return true;
    const std::size_t block = std::min(size, end + kLongPrefixBytes - 1);
    if (block * 4 > size * 3) return true;
    return m.longPrefixes->Find(data, block) >= 0;
}

int32_t SignatureMatcher::Impl::Find(const unsigned char* data, std::size_t size) const {
    const Impl& m = *this;
    if (size == 0 || data == nullptr || m.topIndex < 0) return -1;
    int32_t best = m.ShortScan(data, size, -1);
    if (best == m.topIndex) return best;
    if (!m.everyPath.Empty()) return GramScan(m.everyPath, data, size, best, m.topIndex);
    if (!m.sharedFilter.Empty()) {
        best = SharedScan(m.sharedFilter, m.longPath, m.midPath, data, size, best, m.topIndex);
    } else {
        best = GramScan(m.longPath, data, size, best, m.topIndex);
        if (best == m.topIndex) return best;
        best = GramScan(m.midPath, data, size, best, m.topIndex);
    }
    if (best == m.topIndex) return best;
    best = AnchorScan(m.anchorPath, data, size, best, m.topIndex);
    if (best == m.topIndex) return best;
    return GramScan(m.weakPath, data, size, best, m.topIndex);
}

int32_t SignatureMatcher::RecordCount() const { return static_cast<int32_t>(impl_->records.size()); }

const SignatureRecord* SignatureMatcher::Record(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= impl_->records.size()) return nullptr;
    return impl_->records[static_cast<std::size_t>(index)];
}

std::size_t SignatureMatcher::LongestSignature() const { return impl_->longest; }

std::size_t SignatureMatcher::MemoryUsed() const {
    impl_->Wait();
    return impl_->MemoryUsed();
}

void SignatureMatcher::Impl::AddTo(Digest& d) const {
    d.Value(minLength);
    d.Value(longest);
    d.Value(topIndex);
    d.Value(allLong);
    for (const auto& [index, value] : oneByte) {  // field by field: a pair has padding
        d.Value(index);
        d.Value(value);
    }
    d.Vector(pairBits);
    d.Vector(pairStart);
    d.Vector(shortEntries);
    d.Gram(midPath);
    d.Gram(longPath);
    d.Vector(sharedFilter.bloom);
    for (uint32_t v :
         {sharedFilter.bloomShift, sharedFilter.wordMask, sharedFilter.wordMul[0], sharedFilter.wordMul[1],
          sharedFilter.bitsMul[0][0], sharedFilter.bitsMul[0][1], sharedFilter.bitsMul[1][0],
          sharedFilter.bitsMul[1][1], sharedFilter.highMask[0], sharedFilter.highMask[1]})
        d.Value(v);
    d.Value(anchorPath.before);
    d.Value(anchorPath.nibbles);
    d.Value(anchorPath.candidateShare);
    d.Gram(anchorPath.grams);
    d.Gram(weakPath);
    d.Gram(everyPath);
    d.Value(longOnly != nullptr);
    if (longOnly) longOnly->AddTo(d);
}

uint64_t SignatureMatcher::TablesDigest() const {
    impl_->Wait();
    Digest d;
    impl_->AddTo(d);
    return d.h;
}

std::vector<MatcherPath> SignatureMatcher::Impl::Paths() const {
    std::vector<MatcherPath> v;
    const std::string kernel = Avx2Kernels() ? "AVX2" : "portable";
    // The matcher of FindLastLong serves the long records only.
    const std::string least = std::to_string(kLongRecordMin) + "+";
    const bool onlyLong = minLength > 1;
    if (!oneByte.empty()) {
        v.push_back({"one-byte", "1", static_cast<int32_t>(oneByte.size()), 1, 1, "memchr",
                     oneByte.capacity() * sizeof(oneByte[0]),
                     "a byte search each, last in list order first"});
    }
    if (!shortEntries.empty()) {
        v.push_back({"pair", "2-7", static_cast<int32_t>(shortEntries.size()), 2, 1, "portable",
                     pairBits.capacity() * sizeof(uint64_t) + pairStart.capacity() * sizeof(uint32_t) +
                         shortEntries.capacity() * sizeof(ShortEntry),
                     "looked up by their first two bytes"});
    }
    auto gram = [&](const char* name, std::string serves, const GramTables& t, std::string note) {
        if (onlyLong) serves = serves.rfind("weak", 0) == 0 ? "weak " + least : least;
        v.push_back(
            {name, serves, t.recordCount, t.gramBytes, t.stride, kernel, t.MemoryUsed(), std::move(note)});
    };
    if (!everyPath.Empty()) {
        gram("every", "8+", everyPath,
             "some weak record needs every position: it serves all records of 8 bytes or more");
        return v;
    }
    if (!sharedFilter.Empty()) {
        v.push_back({"shared", onlyLong ? least : "8+", longPath.recordCount + midPath.recordCount, kLongGram,
                     kStride, kernel,
                     sharedFilter.MemoryUsed() + longPath.MemoryUsed() + midPath.MemoryUsed(),
                     "one Bloom word per position for " + std::to_string(longPath.recordCount) +
                         " records of 11+ bytes (8-byte grams) and " + std::to_string(midPath.recordCount) +
                         " of 8-10 (5-byte grams)"});
    } else {
        if (!longPath.Empty()) gram("long", "11+", longPath, "");
        if (!midPath.Empty()) gram("mid", "8-10", midPath, "");
    }
    if (!anchorPath.Empty()) {
        v.push_back({"anchor", onlyLong ? "weak " + least : "weak 8+", anchorPath.grams.recordCount,
                     kAnchorGram, 1, kernel, anchorPath.MemoryUsed(),
                     "candidates: rare bytes, bytes next to a zero"});
    }
    if (!weakPath.Empty()) gram("weak", "weak 8+", weakPath, "");
    return v;
}

MatcherPlan SignatureMatcher::Plan() const {
    impl_->Wait();
    MatcherPlan plan;
    plan.paths = impl_->Paths();
    for (const MatcherPath& p : plan.paths) plan.distinct += p.records;
    plan.longUsesWhole = impl_->allLong;
    if (impl_->longOnly) plan.longPaths = impl_->longOnly->Paths();
    return plan;
}

namespace {

void DescribePaths(std::string& out, const std::vector<MatcherPath>& paths) {
    char line[512];
    for (const MatcherPath& p : paths) {
        std::string filter;
        if (p.name == "one-byte") {
            filter = "byte search";
        } else if (p.name == "pair") {
            filter = "first 2 bytes, every position";
        } else if (p.name == "anchor") {
            filter = "rarer bytes, every position, then 8-byte grams";
        } else {
            filter = std::to_string(p.gramBytes) + "-byte grams, " +
                     (p.stride == 1 ? std::string("every position")
                                    : "every " + std::to_string(p.stride) + "th position");
        }
        std::snprintf(line, sizeof line, "  %-8s %-8s %7d records  %-46s %-8s %9.1f KiB%s%s\n",
                      p.name.c_str(), p.serves.c_str(), p.records, filter.c_str(), p.kernel.c_str(),
                      static_cast<double>(p.bytes) / 1024.0, p.note.empty() ? "" : "  ", p.note.c_str());
        out += line;
    }
}

}  // namespace

std::string DescribePlan(const MatcherPlan& plan) {
    std::string out = "FindLast: " + std::to_string(plan.distinct) + " distinct records\n";
    if (plan.paths.empty()) out += "  (nothing can be found)\n";
    DescribePaths(out, plan.paths);
    out += "FindLastLong (records of " + std::to_string(kLongRecordMin) + " bytes or more): ";
    if (plan.longUsesWhole) {
        out += "every record is long: the paths above\n";
    } else if (plan.longPaths.empty()) {
        out += "no long record\n";
    } else {
        out += "a matcher of its own\n";
        DescribePaths(out, plan.longPaths);
    }
    return out;
}

std::size_t SignatureMatcher::Impl::MemoryUsed() const {
    const Impl& m = *this;
    return sizeof(Impl) + m.ownRecords.capacity() * sizeof(const SignatureRecord*) +
           m.oneByte.capacity() * sizeof(m.oneByte[0]) + m.pairBits.capacity() * sizeof(uint64_t) +
           m.pairStart.capacity() * sizeof(uint32_t) + m.shortEntries.capacity() * sizeof(Impl::ShortEntry) +
           m.midPath.MemoryUsed() + m.longPath.MemoryUsed() + m.sharedFilter.MemoryUsed() +
           m.anchorPath.MemoryUsed() + m.weakPath.MemoryUsed() + m.everyPath.MemoryUsed() +
           (m.longOnly ? m.longOnly->MemoryUsed() : 0) +
           (m.longPrefixes
                ? m.longPrefixes->MemoryUsed() + m.longPrefixRecords.capacity() * sizeof(SignatureRecord)
                : 0);
}

namespace {

bool StandsIn(const SignatureRecord& r, const unsigned char* data, std::size_t size) {
    if (r.byteCount <= 0 || r.bytes == nullptr) return false;
    const std::size_t n = static_cast<std::size_t>(r.byteCount);
    if (n > size) return false;
    // Every start position in turn; memchr only skips the positions whose first byte differs.
    const unsigned char* const last = data + (size - n);
    for (const unsigned char* p = data; p <= last; ++p) {
        p = static_cast<const unsigned char*>(
            std::memchr(p, r.bytes[0], static_cast<std::size_t>(last - p) + 1));
        if (p == nullptr) return false;
        if (std::memcmp(p + 1, r.bytes + 1, n - 1) == 0) return true;
    }
    return false;
}

}  // namespace

int32_t FindLastPlain(const std::vector<const SignatureRecord*>& records, const unsigned char* data,
                      std::size_t size) {
    int32_t found = -1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i] != nullptr && StandsIn(*records[i], data, size)) found = static_cast<int32_t>(i);
    }
    return found;
}

// The stream of the tables (scan/MatcherTables.h): the fields of each matcher in one order for
// the writer and the reader, the nested matchers after their own, and the checks of what was read.

// A field added here is also one for MoveTables.
template <class Io, class Self>
void SignatureMatcher::Impl::Stream(Io& io, Self& m) {
    io.Size(m.minLength);
    io.Size(m.longest);
    io.Value(m.topIndex);
    io.Value(m.allLong);
    io.Value(m.longPathHasAll);
    io.Vector(m.oneByte);
    io.Vector(m.pairBits);
    io.Vector(m.pairStart);
    io.Vector(m.shortEntries);
    io.Gram(m.midPath);
    io.Gram(m.longPath);
    io.Shared(m.sharedFilter);
    io.Anchor(m.anchorPath);
    io.Gram(m.weakPath);
    io.Gram(m.everyPath);
}

std::string SignatureMatcher::Impl::CheckRead(std::size_t expectedMin, const std::vector<uint32_t>& lengths,
                                              const Workers& workers) {
    const std::size_t n = records.size();
    if (minLength != expectedMin) return "a matcher of another minimum length";
    if (topIndex < -1 || (topIndex >= 0 && static_cast<std::size_t>(topIndex) >= n))
        return "the highest index is outside the list";
    auto inList = [&](int32_t i) {
        return i >= 0 && static_cast<std::size_t>(i) < n && records[i] != nullptr;
    };
    for (const auto& [index, value] : oneByte) {
        if (!inList(index) || records[index]->byteCount != 1 || records[index]->bytes == nullptr ||
            records[index]->bytes[0] != value)
            return "a one-byte entry is not its record";
    }
    if (!shortEntries.empty()) {
        if (pairBits.size() != 65536 / 64 || pairStart.size() != 65537)
            return "the pair tables have another size";
        if (pairStart.front() != 0 || pairStart.back() != shortEntries.size())
            return "the pair groups do not cover the entries";
        for (std::size_t i = 1; i < pairStart.size(); ++i)
            if (pairStart[i] < pairStart[i - 1]) return "a pair group ends before it starts";
        for (const ShortEntry& e : shortEntries)
            if (!inList(e.index) || e.length < 2 || e.length >= kMidMin)
                return "a pair entry is not a short record";
    }
    const bool shared = !sharedFilter.Empty();
    auto gram = [&](GramTables& t, bool scanned) {
        return CheckGramTables(t, records, lengths, scanned, minLength, workers);
    };
    for (std::string why :
         {gram(midPath, !shared), gram(longPath, !shared), CheckSharedFilter(sharedFilter, longPath, midPath),
          gram(anchorPath.grams, true), gram(weakPath, true), gram(everyPath, true)})
        if (!why.empty()) return why;
    return {};
}

BuildOnThisThread BuildOfThisThread() {
    if (tRecordsBeingBuilt == nullptr) return {};
    return {tRecordsBeingBuilt, tThreadsOfBuild};
}

SignatureMatcher::SignatureMatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

void MatcherTablesAccess::WriteBody(const SignatureMatcher& matcher, StreamWriter& w) {
    matcher.impl_->Wait();
    const SignatureMatcher::Impl& m = *matcher.impl_;
    SignatureMatcher::Impl::Stream(w, m);
    w.Value(m.longOnly != nullptr);
    if (m.longOnly) SignatureMatcher::Impl::Stream(w, *m.longOnly);
    w.Value(m.longPrefixes != nullptr);
    if (m.longPrefixes) SignatureMatcher::Impl::Stream(w, *m.longPrefixes);
}

std::unique_ptr<SignatureMatcher> MatcherTablesAccess::ReadBody(const SignatureRecord* first, int32_t count,
                                                                const MatcherStrategies& strategies,
                                                                StreamReader& r, uint64_t checksum,
                                                                unsigned threads, std::string& why) {
    using Impl = SignatureMatcher::Impl;
    // Read for a matcher being built on this thread from the same list: its record list serves.
    const auto* building = tRecordsBeingBuilt;
    const bool sameList = building != nullptr && count > 0 &&
                          building->size() == static_cast<std::size_t>(count) && building->front() == first;
    auto impl = std::make_unique<Impl>(sameList ? building : nullptr);
    Impl& m = *impl;
    m.TakeList(first, count, strategies);
    const std::size_t longest = m.longest;
    const bool allLong = m.allLong;
    Impl::Stream(r, m);
    bool hasLongOnly = false, hasLongPrefixes = false;
    r.Value(hasLongOnly);
    if (r.Ok() && hasLongOnly != (m.longOnly != nullptr))
        r.Fail("the long records' matcher does not fit the list");
    if (r.Ok() && m.longOnly) Impl::Stream(r, *m.longOnly);
    r.Value(hasLongPrefixes);
    if (r.Ok() && hasLongPrefixes != (longest >= 2 * kLongPrefixBytes))
        r.Fail("the long prefixes' matcher does not fit the list");
    if (r.Ok() && hasLongPrefixes) {
        m.CutLongPrefixes();
        Impl::Stream(r, *m.longPrefixes);
    }
    if (r.Ok() && r.Left() != 0) r.Fail("the body holds more than its tables");
    // A read for the matcher being built uses as many threads as its compile would.
    const Workers workers(sameList ? std::max(threads, tThreadsOfBuild) : threads);
    if (r.Ok()) r.Complete(workers);
    if (r.Ok() && r.Checksum() != checksum) r.Fail("the body's checksum is wrong");
    if (r.Ok() && (m.longest != longest || m.allLong != allLong)) r.Fail("the tables are of another list");
    if (r.Ok() && m.longOnly && m.longOnly->longest != longest) r.Fail("the tables are of another list");
    if (!r.Ok()) {
        why = r.Why();
        return nullptr;
    }
    // The records' byte counts for the checks: the long records' matcher has the list's
    // records, the prefixes' have their own, cut.
    auto lengthsOf = [&workers](const std::vector<const SignatureRecord*>& records) {
        std::vector<uint32_t> lengths(records.size(), 0);
        workers.For(records.size(), 8192, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i)
                if (records[i] != nullptr && records[i]->bytes != nullptr && records[i]->byteCount > 0)
                    lengths[i] = static_cast<uint32_t>(records[i]->byteCount);
        });
        return lengths;
    };
    const std::vector<uint32_t> lengths = lengthsOf(m.records);
    why = m.CheckRead(1, lengths, workers);
    if (why.empty() && m.longOnly) why = m.longOnly->CheckRead(kLongRecordMin, lengths, workers);
    if (why.empty() && m.longPrefixes)
        why = m.longPrefixes->CheckRead(kLongRecordMin, lengthsOf(m.longPrefixes->records), workers);
    if (!why.empty()) return nullptr;
    m.ready.store(true, std::memory_order_release);
    return std::unique_ptr<SignatureMatcher>(new SignatureMatcher(std::move(impl)));
}
