// The signature matcher and the plain method it must agree with.
//
// Records of 8 bytes or more ("long") are found through a sampled gram filter: each long
// record registers the 4-byte grams at kStride consecutive offsets of its bytes, chosen
// where its grams are rarest in real executables. Any occurrence of the record then
// covers one data position that is a multiple of kStride with one of its registered
// grams, so only every kStride-th data position is tested: a small Bloom filter first
// (two bits in one 64-bit word), then an open-addressed table of the distinct grams,
// whose group lists the (record, offset) pairs; each candidate is compared in full.
// Shorter records ("short") are looked up at every position by their first two bytes,
// one-byte records by a byte search.
//
// FindLast wants the last record in list order: records with the same bytes are kept
// once, under the highest index; groups are sorted by descending index so that a
// candidate not above the best index found so far ends its group.
#include "scan/Matcher.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "scan/matcher/GramFrequency.h"
#include "scan/matcher/LongScan.h"

namespace vomarel::matcher {
namespace {

constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
constexpr std::size_t kMaxAnchorOffset = 1024;  // where the anchor window may start, at most

uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t Load16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

uint32_t CeilPow2Bits(std::size_t n) {
    uint32_t bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    return bits;
}

}  // namespace
}  // namespace vomarel::matcher

using namespace vomarel::matcher;

struct SignatureMatcher::Impl {
    std::vector<const SignatureRecord*> records;
    std::size_t longest = 0;
    int32_t topIndex = -1;  // the highest index that can be found at all

    LongTables longPath;

    // One-byte records: (index, byte), highest index first.
    std::vector<std::pair<int32_t, unsigned char>> oneByte;
    // Records of 2 to kLongMin - 1 bytes, grouped by their first two bytes.
    struct ShortEntry {
        int32_t index;
        uint32_t length;
        unsigned char bytes[kLongMin];
    };
    std::vector<uint64_t> pairBits;    // 65536 bits: some record starts with this pair
    std::vector<uint32_t> pairStart;   // 65537 group bounds into shortEntries
    std::vector<ShortEntry> shortEntries;

    void Compile();
    void CompileLong(const std::vector<int32_t>& longOnes);
    int32_t ShortScan(const unsigned char* data, std::size_t size, int32_t best) const;
};

void SignatureMatcher::Impl::Compile() {
    // Records with the same bytes: only the last in list order can ever be the answer.
    std::unordered_map<std::string_view, int32_t> seen;
    seen.reserve(records.size() * 2);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SignatureRecord* r = records[i];
        if (r->byteCount <= 0 || r->bytes == nullptr) continue;
        longest = std::max(longest, static_cast<std::size_t>(r->byteCount));
        seen[std::string_view(reinterpret_cast<const char*>(r->bytes), static_cast<std::size_t>(r->byteCount))] =
            static_cast<int32_t>(i);
    }
    std::vector<int32_t> longOnes;
    std::vector<int32_t> shortOnes;
    for (const auto& [bytes, index] : seen) {
        topIndex = std::max(topIndex, index);
        if (bytes.size() == 1) {
            oneByte.emplace_back(index, static_cast<unsigned char>(bytes[0]));
        } else if (bytes.size() < kLongMin) {
            shortOnes.push_back(index);
        } else {
            longOnes.push_back(index);
        }
    }
    std::sort(oneByte.begin(), oneByte.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::sort(longOnes.begin(), longOnes.end());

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
    CompileLong(longOnes);
}

void SignatureMatcher::Impl::CompileLong(const std::vector<int32_t>& longOnes) {
    if (longOnes.empty()) return;
    struct Raw {
        uint64_t key;  // gram in the high half, then the index descending
        LongEntry entry;
    };
    std::vector<Raw> raw;
    raw.reserve(longOnes.size() * kStride);
    std::vector<float> share;
    for (int32_t index : longOnes) {
        const SignatureRecord* r = records[index];
        const std::size_t length = static_cast<std::size_t>(r->byteCount);
        const std::size_t grams = length - (kGram - 1);
        // The window of kStride consecutive grams with the smallest summed share.
        const std::size_t lastStart = std::min(grams - kStride, kMaxAnchorOffset);
        const std::size_t considered = lastStart + kStride;
        share.resize(considered);
        for (std::size_t i = 0; i < considered; ++i) share[i] = GramShare(GramAt(r->bytes + i));
        float sum = 0;
        for (std::size_t i = 0; i < kStride; ++i) sum += share[i];
        float bestSum = sum;
        std::size_t bestStart = 0;
        for (std::size_t o = 1; o <= lastStart; ++o) {
            sum += share[o + kStride - 1] - share[o - 1];
            if (sum < bestSum * 0.999f) {
                bestSum = sum;
                bestStart = o;
            }
        }
        for (std::size_t j = 0; j < kStride; ++j) {
            const std::size_t delta = bestStart + j;
            // A second word of the record, checked before the full comparison.
            const std::size_t checkOff = delta + 8 <= length ? delta + 4 : (delta >= 4 ? delta - 4 : length - 4);
            LongEntry e{index, static_cast<uint16_t>(delta), static_cast<uint16_t>(checkOff),
                        Load32(r->bytes + checkOff), static_cast<uint32_t>(length)};
            const uint32_t gram = GramAt(r->bytes + delta);
            raw.push_back({uint64_t{gram} << 32 | (0x7FFFFFFFu - static_cast<uint32_t>(index)), e});
        }
    }
    std::sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) { return a.key < b.key; });

    LongTables& t = longPath;
    t.entries.reserve(raw.size());
    std::vector<uint32_t> distinct;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const uint32_t gram = static_cast<uint32_t>(raw[i].key >> 32);
        if (i == 0 || gram != static_cast<uint32_t>(raw[i - 1].key >> 32)) {
            distinct.push_back(gram);
            t.groupStart.push_back(static_cast<uint32_t>(t.entries.size()));
        }
        t.entries.push_back(raw[i].entry);
    }
    t.groupStart.push_back(static_cast<uint32_t>(t.entries.size()));
    t.records = records.data();

    // Gram table: at most half full.
    const uint32_t slotBits = std::max<uint32_t>(4, CeilPow2Bits(distinct.size() * 2));
    t.slotShift = 64 - slotBits;
    t.slotMask = (uint32_t{1} << slotBits) - 1;
    t.slots.assign(std::size_t{1} << slotBits, Slot{0, kEmptySlot});
    for (uint32_t g = 0; g < distinct.size(); ++g) {
        uint32_t h = t.SlotOf(distinct[g]);
        while (t.slots[h].group != kEmptySlot) h = (h + 1) & t.slotMask;
        t.slots[h] = Slot{distinct[g], g};
    }

    // Bloom filter: about 16 bits per gram, small enough to stay in the nearer caches.
    const uint32_t wordBits = std::clamp<uint32_t>(CeilPow2Bits(distinct.size() / 2 + 1), 12, kMaxBloomWordBits);
    t.bloomShift = 32 - wordBits;
    // Of a few pairs of multipliers, take the one under which the common grams of real files
    // that are no anchor collide least with the anchors (each such collision would be a false
    // hit at every position where that common gram stands).
    static constexpr uint32_t kMultipliers[][2] = {{0x9E3779B1u, 0x85EBCA77u}, {0xC2B2AE3Du, 0x27D4EB2Fu},
                                                   {0x165667B1u, 0xD3A2646Du}, {0xFD7046C5u, 0xB55A4F09u},
                                                   {0x8DA6B343u, 0xD8163841u}, {0xCB1AB31Fu, 0x2C1B3C6Du}};
    int commonCount = 0;
    const CommonGramShare* common = CommonGrams(&commonCount);
    double bestMass = -1;
    LongTables probe;
    probe.bloomShift = t.bloomShift;
    for (const auto& mul : kMultipliers) {
        probe.bloomMulWord = mul[0];
        probe.bloomMulBits = mul[1];
        probe.bloom.assign(std::size_t{1} << wordBits, 0);
        for (uint32_t g : distinct) probe.bloom[probe.BloomWord(g)] |= probe.BloomMask(g);
        double mass = 0;
        for (int i = 0; i < commonCount; ++i) {
            const uint32_t g = common[i].gram;
            if (probe.BloomHas(g) && t.Group(g) == kEmptySlot) mass += common[i].share;
        }
        if (bestMass < 0 || mass < bestMass) {
            bestMass = mass;
            t.bloomMulWord = mul[0];
            t.bloomMulBits = mul[1];
            t.bloom.swap(probe.bloom);
        }
        if (mass == 0) break;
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
    : impl_(std::make_unique<Impl>()) {
    const SignatureRecord* r = first;
    for (int32_t i = 0; i < count && r != nullptr; ++i, r = r->next) impl_->records.push_back(r);
    impl_->Compile();
}

SignatureMatcher::SignatureMatcher(const SignatureList& list)
    : SignatureMatcher(list.first, list.count) {}

SignatureMatcher::~SignatureMatcher() = default;
SignatureMatcher::SignatureMatcher(SignatureMatcher&&) noexcept = default;
SignatureMatcher& SignatureMatcher::operator=(SignatureMatcher&&) noexcept = default;

int32_t SignatureMatcher::FindLast(const unsigned char* data, std::size_t size) const {
    const Impl& m = *impl_;
    if (size == 0 || data == nullptr || m.topIndex < 0) return -1;
    int32_t best = m.ShortScan(data, size, -1);
    if (best == m.topIndex) return best;
    if (size >= kLongMin && !m.longPath.entries.empty()) best = LongScan(m.longPath, data, size, best, m.topIndex);
    return best;
}

int32_t SignatureMatcher::RecordCount() const { return static_cast<int32_t>(impl_->records.size()); }

const SignatureRecord* SignatureMatcher::Record(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= impl_->records.size()) return nullptr;
    return impl_->records[static_cast<std::size_t>(index)];
}

std::size_t SignatureMatcher::LongestSignature() const { return impl_->longest; }

std::size_t SignatureMatcher::MemoryUsed() const {
    const Impl& m = *impl_;
    const LongTables& t = m.longPath;
    return sizeof(Impl) + m.records.capacity() * sizeof(const SignatureRecord*) +
           m.oneByte.capacity() * sizeof(m.oneByte[0]) + m.pairBits.capacity() * sizeof(uint64_t) +
           m.pairStart.capacity() * sizeof(uint32_t) + m.shortEntries.capacity() * sizeof(Impl::ShortEntry) +
           t.bloom.capacity() * sizeof(uint32_t) + t.slots.capacity() * sizeof(Slot) +
           t.groupStart.capacity() * sizeof(uint32_t) + t.entries.capacity() * sizeof(LongEntry);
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
