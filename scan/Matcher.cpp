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
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "scan/matcher/AnchorScan.h"
#include "scan/matcher/GramFilter.h"

namespace vomarel::matcher {
namespace {

uint32_t Load16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace
}  // namespace vomarel::matcher

using namespace vomarel::matcher;

struct SignatureMatcher::Impl {
    std::vector<const SignatureRecord*> records;
    MatcherStrategies strategies;
    std::size_t minLength = 1;  // records shorter than this are never found
    std::size_t longest = 0;
    int32_t topIndex = -1;  // the highest index that can be found at all

    GramTables midPath;   // 8 to 10 bytes
    GramTables longPath;  // 11 bytes or more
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
    struct ShortEntry {
        int32_t index;
        uint32_t length;
        unsigned char bytes[kMidMin];
    };
    std::vector<uint64_t> pairBits;    // 65536 bits: some record starts with this pair
    std::vector<uint32_t> pairStart;   // 65537 group bounds into shortEntries
    std::vector<ShortEntry> shortEntries;

    // The long records alone, for FindLastLong; null when there is none or every record is long.
    std::unique_ptr<Impl> longOnly;
    bool allLong = false;  // every record that can be found is long: this matcher serves FindLastLong
    // The first kLongPrefixBytes of each long record, in list order, and their matcher, for
    // LongRecordMayStartBefore; empty and null unless some record is at least twice as long.
    std::vector<SignatureRecord> longPrefixRecords;
    std::unique_ptr<Impl> longPrefixes;

    // Compiles the records of at least minLength bytes; the others are never found.
    void Compile(std::size_t minBytes = 1);
    int32_t Find(const unsigned char* data, std::size_t size) const;
    std::size_t MemoryUsed() const;
    int32_t ShortScan(const unsigned char* data, std::size_t size, int32_t best) const;
    std::vector<MatcherPath> Paths() const;
};

void SignatureMatcher::Impl::Compile(std::size_t minBytes) {
    minLength = minBytes;
    // Records with the same bytes: only the last in list order can ever be the answer.
    std::unordered_map<std::string_view, int32_t> seen;
    seen.reserve(records.size() * 2);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SignatureRecord* r = records[i];
        if (r->byteCount <= 0 || r->bytes == nullptr || static_cast<std::size_t>(r->byteCount) < minLength) continue;
        longest = std::max(longest, static_cast<std::size_t>(r->byteCount));
        seen[std::string_view(reinterpret_cast<const char*>(r->bytes), static_cast<std::size_t>(r->byteCount))] =
            static_cast<int32_t>(i);
    }
    std::vector<int32_t> longOnes, midOnes, shortOnes;
    for (const auto& [bytes, index] : seen) {
        topIndex = std::max(topIndex, index);
        if (bytes.size() == 1) {
            oneByte.emplace_back(index, static_cast<unsigned char>(bytes[0]));
        } else if (bytes.size() < kMidMin) {
            shortOnes.push_back(index);
        } else if (bytes.size() < kLongMin) {
            midOnes.push_back(index);
        } else {
            longOnes.push_back(index);
        }
    }
    // Not needed beyond this point: its nodes would add to the building's peak memory.
    decltype(seen)().swap(seen);
    std::sort(oneByte.begin(), oneByte.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::sort(longOnes.begin(), longOnes.end());
    std::sort(midOnes.begin(), midOnes.end());

    if (!shortOnes.empty()) {
        // Highest index first inside each pair group.
        std::sort(shortOnes.begin(), shortOnes.end(), [&](int32_t a, int32_t b) {
            const uint32_t pa = Load16(records[a]->bytes), pb = Load16(records[b]->bytes);
            return pa != pb ? pa < pb : a > b;
        });
        pairBits.assign(65536 / 64, 0);
        pairStart.assign(65537, 0);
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
    std::vector<int32_t> weakOnes = WeakRecords(records, midOnes, kMidGram, kStride, shared);
    const std::vector<int32_t> weakLong = WeakRecords(records, longOnes, kLongGram, kStride, shared);
    weakOnes.insert(weakOnes.end(), weakLong.begin(), weakLong.end());
    if (!weakOnes.empty()) {
        // Weak records go to a filter tested every 2nd position; or, where that is estimated
        // to cost more and every one has a byte rare enough, they are anchored at one of
        // their bytes. When some of them are still weak at stride 2 and the anchored filter
        // does not serve, a pass at every position is needed: it then serves every record of
        // kMidMin bytes or more, and the filters tested every 4th position are not built.
        const bool needEvery = !WeakRecords(records, weakOnes, kWeakGram, kWeakStride).empty();
        const float passCost = needEvery ? kEveryPassCost : kWeakPassCost;
        std::vector<int32_t> left;
        if (strategies.anchorFilter) BuildAnchorTables(anchorPath, records, weakOnes, left, passCost);
        if (anchorPath.Empty()) {
            if (needEvery) {
                std::vector<int32_t> all = midOnes;
                all.insert(all.end(), longOnes.begin(), longOnes.end());
                std::sort(all.begin(), all.end());
                BuildGramTables(everyPath, records, all, kEveryGram, kEveryStride);
                return;
            }
            BuildGramTables(weakPath, records, weakOnes, kWeakGram, kWeakStride);
        }
    }
    std::vector<int32_t> weak;  // the same records as weakOnes, left out of the two filters
    BuildGramTables(midPath, records, midOnes, kMidGram, kStride, &weak, shared);
    BuildGramTables(longPath, records, longOnes, kLongGram, kStride, &weak, shared);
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
    : SignatureMatcher(first, count, MatcherStrategies{}) {}

SignatureMatcher::SignatureMatcher(const SignatureRecord* first, int32_t count, const MatcherStrategies& strategies)
    : impl_(std::make_unique<Impl>()) {
    impl_->strategies = strategies;
    const SignatureRecord* r = first;
    for (int32_t i = 0; i < count && r != nullptr; ++i, r = r->next) impl_->records.push_back(r);
    impl_->Compile();
    bool anyShort = false, anyLong = false;
    for (const SignatureRecord* rec : impl_->records) {
        if (rec->byteCount <= 0 || rec->bytes == nullptr) continue;
        (static_cast<std::size_t>(rec->byteCount) < kLongRecordMin ? anyShort : anyLong) = true;
    }
    impl_->allLong = anyLong && !anyShort;
    if (anyLong && anyShort) {
        impl_->longOnly = std::make_unique<Impl>();
        impl_->longOnly->records = impl_->records;
        impl_->longOnly->strategies = strategies;
        impl_->longOnly->Compile(kLongRecordMin);
    }
    if (impl_->longest >= 2 * kLongPrefixBytes) {
        // Same indices as the list: a shorter record keeps its count and is left out by the
        // compile's minimum, a long one is cut to its leading bytes.
        auto& prefixes = impl_->longPrefixRecords;
        prefixes.reserve(impl_->records.size());
        for (const SignatureRecord* rec : impl_->records) {
            SignatureRecord cut = *rec;
            cut.next = nullptr;
            if (static_cast<std::size_t>(cut.byteCount) > kLongPrefixBytes) cut.byteCount = static_cast<int32_t>(kLongPrefixBytes);
            prefixes.push_back(cut);
        }
        impl_->longPrefixes = std::make_unique<Impl>();
        for (const SignatureRecord& cut : prefixes) impl_->longPrefixes->records.push_back(&cut);
        impl_->longPrefixes->strategies = strategies;
        impl_->longPrefixes->Compile(kLongRecordMin);
    }
}

SignatureMatcher::SignatureMatcher(const SignatureList& list)
    : SignatureMatcher(list.first, list.count) {}

SignatureMatcher::~SignatureMatcher() = default;
SignatureMatcher::SignatureMatcher(SignatureMatcher&&) noexcept = default;
SignatureMatcher& SignatureMatcher::operator=(SignatureMatcher&&) noexcept = default;

int32_t SignatureMatcher::FindLast(const unsigned char* data, std::size_t size) const {
    return impl_->Find(data, size);
}

int32_t SignatureMatcher::FindLastLong(const unsigned char* data, std::size_t size) const {
    if (impl_->allLong) return impl_->Find(data, size);
    return impl_->longOnly ? impl_->longOnly->Find(data, size) : -1;
}

bool SignatureMatcher::LongRecordMayStartBefore(const unsigned char* data, std::size_t size, std::size_t end) const {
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

std::size_t SignatureMatcher::MemoryUsed() const { return impl_->MemoryUsed(); }

std::vector<MatcherPath> SignatureMatcher::Impl::Paths() const {
    std::vector<MatcherPath> v;
    const std::string kernel = Avx2Kernels() ? "AVX2" : "portable";
    // The matcher of FindLastLong serves the long records only.
    const std::string least = std::to_string(kLongRecordMin) + "+";
    const bool onlyLong = minLength > 1;
    if (!oneByte.empty()) {
        v.push_back({"one-byte", "1", static_cast<int32_t>(oneByte.size()), 1, 1, "memchr",
                     oneByte.capacity() * sizeof(oneByte[0]), "a byte search each, last in list order first"});
    }
    if (!shortEntries.empty()) {
        v.push_back({"pair", "2-7", static_cast<int32_t>(shortEntries.size()), 2, 1, "portable",
                     pairBits.capacity() * sizeof(uint64_t) + pairStart.capacity() * sizeof(uint32_t) +
                         shortEntries.capacity() * sizeof(ShortEntry),
                     "looked up by their first two bytes"});
    }
    auto gram = [&](const char* name, std::string serves, const GramTables& t, std::string note) {
        if (onlyLong) serves = serves.rfind("weak", 0) == 0 ? "weak " + least : least;
        v.push_back({name, serves, t.recordCount, t.gramBytes, t.stride, kernel, t.MemoryUsed(), std::move(note)});
    };
    if (!everyPath.Empty()) {
        gram("every", "8+", everyPath, "some weak record needs every position: it serves all records of 8 bytes or more");
        return v;
    }
    if (!sharedFilter.Empty()) {
        v.push_back({"shared", onlyLong ? least : "8+", longPath.recordCount + midPath.recordCount, kLongGram, kStride, kernel,
                     sharedFilter.MemoryUsed() + longPath.MemoryUsed() + midPath.MemoryUsed(),
                     "one Bloom word per position for " + std::to_string(longPath.recordCount) +
                         " records of 11+ bytes (8-byte grams) and " + std::to_string(midPath.recordCount) +
                         " of 8-10 (5-byte grams)"});
    } else {
        if (!longPath.Empty()) gram("long", "11+", longPath, "");
        if (!midPath.Empty()) gram("mid", "8-10", midPath, "");
    }
    if (!anchorPath.Empty()) {
        v.push_back({"anchor", onlyLong ? "weak " + least : "weak 8+", anchorPath.grams.recordCount, kAnchorGram, 1, kernel,
                     anchorPath.MemoryUsed(), "candidates: rare bytes, bytes next to a zero"});
    }
    if (!weakPath.Empty()) gram("weak", "weak 8+", weakPath, "");
    return v;
}

MatcherPlan SignatureMatcher::Plan() const {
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
                     (p.stride == 1 ? std::string("every position") : "every " + std::to_string(p.stride) + "th position");
        }
        std::snprintf(line, sizeof line, "  %-8s %-8s %7d records  %-46s %-8s %9.1f KiB%s%s\n", p.name.c_str(),
                      p.serves.c_str(), p.records, filter.c_str(), p.kernel.c_str(), static_cast<double>(p.bytes) / 1024.0,
                      p.note.empty() ? "" : "  ", p.note.c_str());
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
    return sizeof(Impl) + m.records.capacity() * sizeof(const SignatureRecord*) +
           m.oneByte.capacity() * sizeof(m.oneByte[0]) + m.pairBits.capacity() * sizeof(uint64_t) +
           m.pairStart.capacity() * sizeof(uint32_t) + m.shortEntries.capacity() * sizeof(Impl::ShortEntry) +
           m.midPath.MemoryUsed() + m.longPath.MemoryUsed() + m.sharedFilter.MemoryUsed() +
           m.anchorPath.MemoryUsed() + m.weakPath.MemoryUsed() + m.everyPath.MemoryUsed() +
           (m.longOnly ? m.longOnly->MemoryUsed() : 0) +
           (m.longPrefixes ? m.longPrefixes->MemoryUsed() + m.longPrefixRecords.capacity() * sizeof(SignatureRecord) : 0);
}

namespace {

bool StandsIn(const SignatureRecord& r, const unsigned char* data, std::size_t size) {
    if (r.byteCount <= 0 || r.bytes == nullptr) return false;
    const std::size_t n = static_cast<std::size_t>(r.byteCount);
    if (n > size) return false;
    // Every start position in turn; memchr only skips the positions whose first byte differs.
    const unsigned char* const last = data + (size - n);
    for (const unsigned char* p = data; p <= last; ++p) {
        p = static_cast<const unsigned char*>(std::memchr(p, r.bytes[0], static_cast<std::size_t>(last - p) + 1));
        if (p == nullptr) return false;
        if (std::memcmp(p + 1, r.bytes + 1, n - 1) == 0) return true;
    }
    return false;
}

}  // namespace

int32_t FindLastPlain(const std::vector<const SignatureRecord*>& records,
                      const unsigned char* data, std::size_t size) {
    int32_t found = -1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i] != nullptr && StandsIn(*records[i], data, size)) found = static_cast<int32_t>(i);
    }
    return found;
}
