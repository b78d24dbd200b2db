// The stream of a compiled matcher's tables: the header, the key, the checksum, the gram
// tables' fields and their checks (scan/MatcherTables.h, scan/matcher/TablesStream.h).
#include "scan/matcher/TablesStream.h"

#include <algorithm>
#include <cstring>

#include "scan/KeyDigest.h"
#include "scan/MatcherTables.h"
#include "scan/matcher/MatcherBuildId.h"

namespace vomarel::matcher {

void StreamWriter::Gram(const GramTables& t) {
    Value(t.gramBytes);
    Value(t.stride);
    Value(t.bloomBits);
    Value(t.highMask);
    Vector(t.bloom);
    Value(t.bloomShift);
    Value(t.rejectZero);
    for (uint32_t v : t.wordMul) Value(v);
    for (uint32_t v : t.bitsMul) Value(v);
    Vector(t.slots);
    Value(t.slotCount);
    Vector(t.groupKey);
    Vector(t.entries);
    Vector(t.second);
    Value(t.recordCount);
}

void StreamReader::Gram(GramTables& t) {
    Value(t.gramBytes);
    Value(t.stride);
    Value(t.bloomBits);
    Value(t.highMask);
    Vector(t.bloom);
    Value(t.bloomShift);
    Value(t.rejectZero);
    for (uint32_t& v : t.wordMul) Value(v);
    for (uint32_t& v : t.bitsMul) Value(v);
    Vector(t.slots);
    Value(t.slotCount);
    Vector(t.groupKey);
    Vector(t.entries);
    Vector(t.second);
    Value(t.recordCount);
}

void StreamWriter::Shared(const SharedFilter& f) {
    Vector(f.bloom);
    Value(f.bloomShift);
    Value(f.wordMask);
    for (uint32_t v : f.wordMul) Value(v);
    for (const auto& set : f.bitsMul)
        for (uint32_t v : set) Value(v);
    for (uint32_t v : f.highMask) Value(v);
}

void StreamReader::Shared(SharedFilter& f) {
    Vector(f.bloom);
    Value(f.bloomShift);
    Value(f.wordMask);
    for (uint32_t& v : f.wordMul) Value(v);
    for (auto& set : f.bitsMul)
        for (uint32_t& v : set) Value(v);
    for (uint32_t& v : f.highMask) Value(v);
}

void StreamWriter::Anchor(const AnchorTables& t) {
    Bytes(t.before, sizeof t.before);
    Bytes(t.nibbles, sizeof t.nibbles);
    Gram(t.grams);
    Value(t.candidateShare);
}

void StreamReader::Anchor(AnchorTables& t) {
    if (const unsigned char* b = Take(sizeof t.before)) std::memcpy(t.before, b, sizeof t.before);
    if (const unsigned char* b = Take(sizeof t.nibbles)) std::memcpy(t.nibbles, b, sizeof t.nibbles);
    Gram(t.grams);
    Value(t.candidateShare);
}

namespace {

// Whether a Bloom filter of `words` words goes with a word index taken as the top 32 - shift
// bits of a 32-bit product: its size is exactly 2 to the power of those bits.
bool BloomFits(std::size_t words, uint32_t shift) {
    if (shift < 32 - kMaxBloomWordBits || shift > 31) return false;
    return words == std::size_t{1} << (32 - shift);
}

}  // namespace

std::string CheckGramTables(GramTables& t, const std::vector<const SignatureRecord*>& records, bool scanned,
                            std::size_t minBytes) {
    t.records = records.data();
    if (t.recordCount < 0 || static_cast<std::size_t>(t.recordCount) > records.size())
        return "a gram table serves more records than the list holds";
    if (t.Empty()) return {};  // never scanned
    if (t.gramBytes != kMidGram && t.gramBytes != kLongGram)
        return "a gram table has grams of another length";
    const uint32_t highMask = t.gramBytes >= 8 ? 0xFFFFFFFFu : (uint32_t{1} << (8 * (t.gramBytes - 4))) - 1;
    if (t.highMask != highMask) return "a gram table's mask does not go with its gram length";
    if (t.stride != 1 && t.stride != kWeakStride && t.stride != kStride)
        return "a gram table has another stride";
    if (t.bloomBits != 2 && t.bloomBits != 3) return "a gram table sets another number of filter bits";
    if (scanned && !BloomFits(t.bloom.size(), t.bloomShift))
        return "a Bloom filter's size does not go with its shift";
    if (t.slotCount == 0 || t.slots.size() != t.slotCount)
        return "a gram table's slot count is not its slots'";
    bool freeSlot = false;
    for (const Slot& s : t.slots) {
        if (s.first == kNoGroup) {
            freeSlot = true;
        } else if (s.first >= t.entries.size()) {
            return "a slot's group starts outside the entries";
        }
    }
    if (!freeSlot) return "a gram table has no free slot";
    if (!(t.entries.back().delta & kLastEntry)) return "the last group of a gram table has no end";
    if (t.second.size() != t.entries.size()) return "a gram table's second checks are not one an entry";
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
        const GramEntry& e = t.entries[i];
        if (e.index < 0 || static_cast<std::size_t>(e.index) >= records.size())
            return "an entry names a record outside the list";
        const SignatureRecord* r = records[static_cast<std::size_t>(e.index)];
        if (r == nullptr || r->bytes == nullptr || r->byteCount <= 0) return "an entry names an empty record";
        const std::size_t n = static_cast<std::size_t>(r->byteCount);
        if (n < std::max<std::size_t>(minBytes, kMidMin)) return "an entry names a record too short for it";
        const std::size_t delta = e.delta & ~kLastEntry;
        if (delta + t.gramBytes > n || std::size_t{e.checkOff} + 8 > n ||
            std::size_t{t.second[i].checkOff} + 8 > n)
            return "an entry's offsets are outside its record";
    }
    return {};
}

std::string CheckSharedFilter(const SharedFilter& f, const GramTables& longT, const GramTables& midT) {
    if (f.Empty()) return {};
    if (!BloomFits(f.bloom.size(), f.bloomShift)) return "a Bloom filter's size does not go with its shift";
    if (longT.Empty() || midT.Empty()) return "a shared filter lacks one of its tables";
    if (longT.gramBytes != kLongGram || midT.gramBytes != kMidGram || longT.stride != kStride ||
        midT.stride != kStride)
        return "a shared filter's tables are not of its grams";
    return {};
}

}  // namespace vomarel::matcher

using namespace vomarel::matcher;
using namespace matcher_tables;

namespace {

constexpr unsigned char kMagic[8] = {'V', 'O', 'M', 'T', 'A', 'B', 'L', 'S'};
constexpr uint32_t kFormatVersion = 1;

// The build's identity: the hash of the matcher's sources (made at build time), as 32 bytes.
std::array<unsigned char, 32> BuildIdentity() {
    std::array<unsigned char, 32> id{};
    const char* hex = kMatcherBuildId;
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < id.size() && hex[2 * i] != '\0' && hex[2 * i + 1] != '\0'; ++i)
        id[i] = static_cast<unsigned char>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
    return id;
}

inline uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v * 0x9E3779B97F4A7C15ull;
    h = (h << 31 | h >> 33) * 0xC2B2AE3D27D4EB4Full;
    return h;
}

bool AllZero(const MatcherTablesKey& key) {
    return std::all_of(key.begin(), key.end(), [](unsigned char b) { return b == 0; });
}

}  // namespace

namespace matcher_tables {

// Four lanes of 8-byte words, a multiply and a rotation each: a few GB/s, and any changed
// byte changes the result with overwhelming likelihood (the stream is not an adversary's: a
// forged one still has to pass the structural checks).
uint64_t BodyChecksum(const unsigned char* data, std::size_t size) {
    uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                        0x082EFA98EC4E6C89ull};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (std::size_t k = 0; k < 4; ++k) lane[k] = Mix(lane[k], stream::Get(data + i + 8 * k, 8));
    unsigned char tail[32] = {};
    if (size > i) std::memcpy(tail, data + i, size - i);
    for (std::size_t k = 0; k < 4; ++k) lane[k] = Mix(lane[k], stream::Get(tail + 8 * k, 8));
    uint64_t h = size;
    for (uint64_t v : lane) h = Mix(h, v);
    return h ^ h >> 29;
}

}  // namespace matcher_tables

MatcherTablesKey TablesKeyOf(const SignatureRecord* first, int32_t count,
                             const MatcherStrategies& strategies) {
    KeyDigest digest;
    // In pieces of up to 64 KiB: one call per record would cost more than the hashing.
    std::vector<unsigned char> piece;
    piece.reserve(1 << 16);
    auto flush = [&] {
        digest.Add(piece.data(), piece.size());
        piece.clear();
    };
    auto add = [&](const void* p, std::size_t n) {
        if (piece.size() + n > piece.capacity()) flush();
        if (n >= piece.capacity()) {
            digest.Add(p, n);
        } else {
            const auto* b = static_cast<const unsigned char*>(p);
            piece.insert(piece.end(), b, b + n);
        }
    };
    auto add32 = [&](uint32_t v) {
        unsigned char b[4];
        stream::Put(b, v, 4);
        add(b, 4);
    };
    add("vomarel matcher tables key", 26);
    const unsigned char flags[2] = {static_cast<unsigned char>(strategies.anchorFilter),
                                    static_cast<unsigned char>(strategies.sharedFilter)};
    add(flags, 2);
    int32_t n = 0;
    for (const SignatureRecord* r = first; n < count && r != nullptr; r = r->next) ++n;
    add32(static_cast<uint32_t>(n));
    const SignatureRecord* r = first;
    for (int32_t i = 0; i < n; ++i, r = r->next) {
        // The count as written, and whether bytes follow (a record without bytes is never found).
        add32(static_cast<uint32_t>(r->byteCount));
        const bool bytes = r->byteCount > 0 && r->bytes != nullptr;
        const unsigned char has = bytes ? 1 : 0;
        add(&has, 1);
        if (bytes) add(r->bytes, static_cast<std::size_t>(r->byteCount));
    }
    flush();
    return digest.Finish();
}

std::string KeyHex(const MatcherTablesKey& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : key) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::vector<unsigned char> WriteMatcherTables(const SignatureMatcher& matcher, const MatcherTablesKey& key) {
    StreamWriter w;
    w.out.resize(kHeaderBytes);
    MatcherTablesAccess::WriteBody(matcher, w);
    unsigned char* h = w.out.data();
    std::memcpy(h + kMagicAt, kMagic, sizeof kMagic);
    stream::Put(h + kVersionAt, kFormatVersion, 4);
    const auto id = BuildIdentity();
    std::memcpy(h + kBuildAt, id.data(), id.size());
    h[kWordsAt] = static_cast<unsigned char>(sizeof(void*));
    h[kWordsAt + 1] = static_cast<unsigned char>(sizeof(std::size_t));
    h[kWordsAt + 2] = 1;  // every field little-endian
    h[kWordsAt + 3] = 0;
    std::memcpy(h + kKeyAt, key.data(), key.size());
    const std::size_t body = w.out.size() - kHeaderBytes;
    stream::Put(h + kBodyBytesAt, body, 8);
    stream::Put(h + kChecksumAt, BodyChecksum(h + kHeaderBytes, body), 8);
    return std::move(w.out);
}

std::unique_ptr<SignatureMatcher> ReadMatcherTables(const SignatureRecord* first, int32_t count,
                                                    const MatcherStrategies& strategies,
                                                    const unsigned char* data, std::size_t size,
                                                    std::string* refusal) {
    return ReadMatcherTables(first, count, strategies, TablesKeyOf(first, count, strategies), data, size,
                             refusal);
}

std::unique_ptr<SignatureMatcher> ReadMatcherTables(const SignatureRecord* first, int32_t count,
                                                    const MatcherStrategies& strategies,
                                                    const MatcherTablesKey& key, const unsigned char* data,
                                                    std::size_t size, std::string* refusal) {
    std::string why;
    auto refuse = [&](std::string reason) -> std::unique_ptr<SignatureMatcher> {
        if (refusal != nullptr) *refusal = std::move(reason);
        return nullptr;
    };
    if (data == nullptr || size < kHeaderBytes) return refuse("the stream is shorter than its header");
    if (std::memcmp(data + kMagicAt, kMagic, sizeof kMagic) != 0)
        return refuse("not a stream of matcher tables");
    if (stream::Get(data + kVersionAt, 4) != kFormatVersion) return refuse("another format version");
    const auto id = BuildIdentity();
    if (std::memcmp(data + kBuildAt, id.data(), id.size()) != 0) return refuse("written by another build");
    // The fields are of fixed width: the writer's word sizes do not matter, as long as they
    // are ones a build can have.
    const unsigned char ptr = data[kWordsAt], sz = data[kWordsAt + 1];
    if ((ptr != 4 && ptr != 8) || (sz != 4 && sz != 8) || data[kWordsAt + 2] != 1 || data[kWordsAt + 3] != 0)
        return refuse("written with unknown word sizes");
    if (AllZero(key) || std::memcmp(data + kKeyAt, key.data(), key.size()) != 0)
        return refuse("compiled from another list or with other strategies");
    const uint64_t body = stream::Get(data + kBodyBytesAt, 8);
    if (body != size - kHeaderBytes)
        return refuse(body > size - kHeaderBytes ? "the stream is shorter than its body"
                                                 : "the stream is longer than its body");
    if (stream::Get(data + kChecksumAt, 8) != BodyChecksum(data + kHeaderBytes, size - kHeaderBytes))
        return refuse("the body's checksum is wrong");
    StreamReader r(data + kHeaderBytes, size - kHeaderBytes);
    std::unique_ptr<SignatureMatcher> m = MatcherTablesAccess::ReadBody(first, count, strategies, r, why);
    if (!m) return refuse(why);
    return m;
}
