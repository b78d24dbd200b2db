// The stream of a matcher's tables read as untrusted input: one row per refusal (a header
// field changed, the stream cut short, a table field changed with the checksum fixed up so
// that the structural checks are what refuse it), a stream of another list or strategies
// refused as a miss, and changed bytes anywhere that never crash a read or a search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scan/Matcher.h"
#include "scan/MatcherTables.h"
#include "tests/support/Signatures.h"

namespace {

using namespace matcher_tables;
using Stream = std::vector<unsigned char>;

uint64_t GetLe(const Stream& s, std::size_t at, std::size_t n) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= uint64_t{s[at + i]} << (8 * i);
    return v;
}

void PutLe(Stream& s, std::size_t at, uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) s[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Where each field of the body stands: the body's layout, walked as the reader walks it.
// A vector's entry is at its elements (its size and capacity are the 16 bytes before).
struct Field {
    std::size_t at = 0;
    std::size_t count = 1;  // elements of a vector
    std::size_t bytes = 0;  // bytes of an element (of the value for a scalar)
};
using Layout = std::map<std::string, Field>;

class Walker {
public:
    Walker(const Stream& s, Layout& out) : s_(s), out_(out), at_(kHeaderBytes) {}

    void Scalar(const std::string& name, std::size_t bytes) {
        out_[name] = {at_, 1, bytes};
        at_ += bytes;
    }
    void Vector(const std::string& name, std::size_t bytes) {
        // A layout that runs past the stream stops the walk (and fails the test) there.
        if (at_ + 16 > s_.size() || GetLe(s_, at_, 8) > s_.size()) {
            at_ = s_.size() + 1;
            return;
        }
        const std::size_t count = static_cast<std::size_t>(GetLe(s_, at_, 8));
        out_[name] = {at_ + 16, count, bytes};
        at_ += 16 + count * bytes;
    }
    void Gram(const std::string& p) {
        for (const char* f : {"gramBytes", "stride", "bloomBits", "highMask"}) Scalar(p + f, 4);
        Vector(p + "bloom", 4);
        Scalar(p + "bloomShift", 4);
        Scalar(p + "rejectZero", 1);
        Scalar(p + "wordMul", 8);
        Scalar(p + "bitsMul", 8);
        Vector(p + "slots", 8);
        Scalar(p + "slotCount", 4);
        Vector(p + "groupKey", 8);
        Vector(p + "entries", 16);
        Vector(p + "second", 10);
        Scalar(p + "recordCount", 4);
    }
    void Matcher(const std::string& p) {
        Scalar(p + "minLength", 8);
        Scalar(p + "longest", 8);
        Scalar(p + "topIndex", 4);
        Scalar(p + "allLong", 1);
        Scalar(p + "longPathHasAll", 1);
        Vector(p + "oneByte", 5);
        Vector(p + "pairBits", 8);
        Vector(p + "pairStart", 4);
        Vector(p + "shortEntries", 16);
        Gram(p + "mid.");
        Gram(p + "long.");
        Vector(p + "shared.bloom", 4);
        Scalar(p + "shared.bloomShift", 4);
        Scalar(p + "shared.wordMask", 4);
        Scalar(p + "shared.wordMul", 8);
        Scalar(p + "shared.bitsMul", 16);
        Scalar(p + "shared.highMask", 8);
        Scalar(p + "anchor.before", 3 * 256);
        Scalar(p + "anchor.nibbles", 3 * 2 * 16);
        Gram(p + "anchor.");
        Scalar(p + "anchor.candidateShare", 4);
        Gram(p + "weak.");
        Gram(p + "every.");
    }
    void Body() {
        Matcher("");
        Scalar("hasLongOnly", 1);
        if (at_ <= s_.size() && s_[at_ - 1] != 0) Matcher("longOnly.");
        Scalar("hasLongPrefixes", 1);
        if (at_ <= s_.size() && s_[at_ - 1] != 0) Matcher("prefixes.");
        end_ = at_;
    }
    std::size_t End() const { return end_; }

private:
    const Stream& s_;
    Layout& out_;
    std::size_t at_;
    std::size_t end_ = 0;
};

void FixChecksum(Stream& s) {
    PutLe(s, kBodyBytesAt, s.size() - kHeaderBytes, 8);
    PutLe(s, kChecksumAt, BodyChecksum(s.data() + kHeaderBytes, s.size() - kHeaderBytes), 8);
}

// A number below n.
std::size_t Below(std::mt19937_64& rng, std::size_t n) { return static_cast<std::size_t>(rng() % n); }

std::vector<unsigned char> Random(std::mt19937_64& rng, std::size_t n) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

// A list that takes every kind of table: one-byte and pair records, mid and long ones in a
// shared filter, long records of their own matcher, records far longer than the prefixes.
support::SignatureSet MixedList() {
    std::mt19937_64 rng(2024);
    support::SignatureSet list;
    const std::size_t lengths[] = {1, 2, 3, 5, 7, 8, 9, 10, 11, 20, 51, 52, 60, 300, 2100, 2500, 4000};
    int i = 0;
    for (int round = 0; round < 6; ++round)
        for (std::size_t n : lengths) list.Add(Random(rng, n), "S" + std::to_string(i++));
    return list;
}

// Records of zeros around a few bytes: the weak records' tables (anchored or every position).
support::SignatureSet WeakList(int count) {
    std::mt19937_64 rng(99);
    support::SignatureSet list;
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned char> b(8 + Below(rng, 40), 0);
        b[Below(rng, b.size())] = static_cast<unsigned char>(1 + rng() % 255);
        list.Add(b, "W" + std::to_string(i));
    }
    return list;
}

struct Compiled {
    support::SignatureSet list;
    Stream stream;
    Layout layout;
};

Compiled Compile(support::SignatureSet list) {
    Compiled c{std::move(list), {}, {}};
    const SignatureMatcher m(c.list.First(), c.list.Count());
    c.stream = WriteMatcherTables(m, TablesKeyOf(c.list.First(), c.list.Count(), MatcherStrategies{}));
    Walker w(c.stream, c.layout);
    w.Body();
    EXPECT_EQ(w.End(), c.stream.size()) << "the walk of the body is the body";
    if (w.End() != c.stream.size()) c.layout.clear();
    return c;
}

std::string Refusal(const Compiled& c, const Stream& s) {
    std::string why;
    const auto m =
        ReadMatcherTables(c.list.First(), c.list.Count(), MatcherStrategies{}, s.data(), s.size(), &why);
    return m ? std::string() : why.empty() ? "(refused without a reason)" : why;
}

TEST(MatcherTables, TheStreamReadsBackAndTheLayoutHoldsEveryTable) {
    Compiled lists[] = {Compile(MixedList()), Compile(WeakList(300)), Compile(WeakList(12000))};
    for (Compiled& c : lists) {
        EXPECT_EQ(Refusal(c, c.stream), "");
        EXPECT_EQ(GetLe(c.stream, c.layout["minLength"].at, 8), 1u);
    }
    // The header, field by field.
    Compiled mixed = Compile(MixedList());
    const Stream& s = mixed.stream;
    EXPECT_EQ(std::string(s.begin(), s.begin() + 8), "VOMTABLS");
    EXPECT_EQ(GetLe(s, kVersionAt, 4), 2u);
    EXPECT_EQ(s[kWordsAt], sizeof(void*));
    EXPECT_EQ(s[kWordsAt + 1], sizeof(std::size_t));
    EXPECT_EQ(s[kWordsAt + 2], 1u);
    EXPECT_EQ(s[kWordsAt + 3], 0u);
    const MatcherTablesKey key = TablesKeyOf(mixed.list.First(), mixed.list.Count(), MatcherStrategies{});
    EXPECT_TRUE(std::equal(key.begin(), key.end(), s.begin() + kKeyAt));
    EXPECT_EQ(GetLe(s, kBodyBytesAt, 8), s.size() - kHeaderBytes);
    EXPECT_EQ(GetLe(s, kChecksumAt, 8), BodyChecksum(s.data() + kHeaderBytes, s.size() - kHeaderBytes));
    // The lists hold what the rows below change.
    for (const char* f : {"oneByte", "shortEntries", "long.entries", "mid.entries", "longOnly.long.entries",
                          "prefixes.long.entries", "shared.bloom"})
        EXPECT_GT(mixed.layout[f].count, 0u) << f;
    EXPECT_GT(Compile(WeakList(300)).layout["anchor.entries"].count, 0u);
    EXPECT_GT(Compile(WeakList(12000)).layout["every.entries"].count, 0u);
}

// Read in pieces from a source, whatever their sizes: the same matcher; a source that ends
// early is a refusal.
TEST(MatcherTables, ASourceOfAnyPieceSizeReadsTheSameTables) {
    const Compiled c = Compile(MixedList());
    const SignatureMatcher compiled(c.list.First(), c.list.Count());
    const MatcherTablesKey key = TablesKeyOf(c.list.First(), c.list.Count(), MatcherStrategies{});
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{100000}}) {
        std::size_t at = 0;
        const TablesSource source = [&](unsigned char* to, std::size_t n) {
            const std::size_t take = std::min({n, piece, c.stream.size() - at});
            std::memcpy(to, c.stream.data() + at, take);
            at += take;
            return take;
        };
        std::string why;
        const auto read = ReadMatcherTables(c.list.First(), c.list.Count(), MatcherStrategies{}, key, source,
                                            c.stream.size(), &why);
        ASSERT_NE(read, nullptr) << piece << ": " << why;
        EXPECT_EQ(read->TablesDigest(), compiled.TablesDigest()) << piece;
        EXPECT_EQ(at, c.stream.size()) << piece;
    }
    // A source that gives out before the size it was announced with.
    std::size_t at = 0;
    const std::size_t stop = c.stream.size() / 2;
    const TablesSource shortSource = [&](unsigned char* to, std::size_t n) {
        const std::size_t take = std::min(n, stop - at);
        std::memcpy(to, c.stream.data() + at, take);
        at += take;
        return take;
    };
    std::string why;
    EXPECT_EQ(ReadMatcherTables(c.list.First(), c.list.Count(), MatcherStrategies{}, key, shortSource,
                                c.stream.size(), &why),
              nullptr);
    EXPECT_EQ(why, "the stream ends before its body");
}

// One row a header field: each changed field is refused for what it is.
struct HeaderRow {
    const char* label;
    std::size_t at;
    std::size_t bytes;
    const char* refusal;
};
const HeaderRow kHeaderRows[] = {
    {"magic", kMagicAt, 8, "not a stream of matcher tables"},
    {"format version", kVersionAt, 4, "another format version"},
    {"build identity, first byte", kBuildAt, 1, "written by another build"},
    {"build identity, last byte", kBuildAt + 31, 1, "written by another build"},
    {"pointer bytes", kWordsAt, 1, "written with unknown word sizes"},
    {"size_t bytes", kWordsAt + 1, 1, "written with unknown word sizes"},
    {"byte order", kWordsAt + 2, 1, "written with unknown word sizes"},
    {"key, first byte", kKeyAt, 1, "compiled from another list or with other strategies"},
    {"key, last byte", kKeyAt + 31, 1, "compiled from another list or with other strategies"},
    {"body bytes, more", kBodyBytesAt, 1, "the stream is shorter than its body"},
    {"body bytes, high byte", kBodyBytesAt + 7, 1, "the stream is shorter than its body"},
    {"checksum", kChecksumAt, 8, "the body's checksum is wrong"},
};

TEST(MatcherTables, EachChangedHeaderFieldIsRefused) {
    const Compiled c = Compile(MixedList());
    for (const HeaderRow& row : kHeaderRows) {
        Stream s = c.stream;
        for (std::size_t i = 0; i < row.bytes; ++i)
            s[row.at + i] ^= static_cast<unsigned char>(0x01 << (i % 8));
        if (row.at == kBodyBytesAt) PutLe(s, kBodyBytesAt, GetLe(s, kBodyBytesAt, 8) | 1u << 20, 8);
        EXPECT_EQ(Refusal(c, s), row.refusal) << row.label;
    }
    Stream shorter = c.stream;
    PutLe(shorter, kBodyBytesAt, shorter.size() - kHeaderBytes - 1, 8);
    EXPECT_EQ(Refusal(c, shorter), "the stream is longer than its body");
}

TEST(MatcherTables, StreamsCutShortAreRefused) {
    const Compiled c = Compile(MixedList());
    std::vector<std::size_t> lengths = {0, 1, 8, kHeaderBytes - 1, kHeaderBytes, kHeaderBytes + 1};
    for (std::size_t n = kHeaderBytes + 7; n < c.stream.size(); n += c.stream.size() / 97 + 1)
        lengths.push_back(n);
    lengths.push_back(c.stream.size() - 1);
    for (std::size_t n : lengths) {
        const Stream cut(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(Refusal(c, cut), "") << n << " bytes";
        // With the header made to fit: the reader's own bounds refuse it.
        if (n < kHeaderBytes) continue;
        Stream fitted = cut;
        FixChecksum(fitted);
        EXPECT_NE(Refusal(c, fitted), "") << n << " bytes, header fitted";
    }
    Stream longer = c.stream;
    longer.push_back(0);
    EXPECT_EQ(Refusal(c, longer), "the stream is longer than its body");
    FixChecksum(longer);
    EXPECT_EQ(Refusal(c, longer), "the body holds more than its tables");
}

// One row a structural check: a field of one table changed, the checksum fixed up.
struct BodyRow {
    const char* label;
    int list;  // 0 the mixed list, 1 the anchored weak records, 2 the weak records at every position
    std::function<void(Stream&, Layout&, int32_t records)> change;
    const char* refusal;
};

void Set(Stream& s, const Field& f, std::size_t element, std::size_t offset, uint64_t v, std::size_t n) {
    PutLe(s, f.at + element * f.bytes + offset, v, n);
}

const BodyRow kBodyRows[] = {
    {"minimum length", 0, [](Stream& s, Layout& l, int32_t) { Set(s, l["minLength"], 0, 0, 8, 8); },
     "a matcher of another minimum length"},
    {"highest index past the list", 0,
     [](Stream& s, Layout& l, int32_t n) { Set(s, l["topIndex"], 0, 0, static_cast<uint32_t>(n), 4); },
     "the highest index is outside the list"},
    {"a flag neither 0 nor 1", 0, [](Stream& s, Layout& l, int32_t) { Set(s, l["allLong"], 0, 0, 2, 1); },
     "a flag is neither 0 nor 1"},
    {"longest record", 0, [](Stream& s, Layout& l, int32_t) { Set(s, l["longest"], 0, 0, 7, 8); },
     "the tables are of another list"},
    {"no long records' matcher", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["hasLongOnly"], 0, 0, 0, 1); },
     "the long records' matcher does not fit the list"},
    {"one-byte entry past the list", 0,
     [](Stream& s, Layout& l, int32_t n) { Set(s, l["oneByte"], 0, 0, static_cast<uint32_t>(n), 4); },
     "a one-byte entry is not its record"},
    {"one-byte entry of another byte", 0, [](Stream& s, Layout& l, int32_t) { s[l["oneByte"].at + 4] ^= 1; },
     "a one-byte entry is not its record"},
    {"pair groups past the entries", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["pairStart"], 65536, 0, 1u << 30, 4); },
     "the pair groups do not cover the entries"},
    {"pair group ending before it starts", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["pairStart"], 1, 0, 5000, 4); },
     "a pair group ends before it starts"},
    {"pair entry of 8 bytes", 0, [](Stream& s, Layout& l, int32_t) { Set(s, l["shortEntries"], 0, 4, 8, 4); },
     "a pair entry is not a short record"},
    {"pair entry past the list", 0,
     [](Stream& s, Layout& l, int32_t n) { Set(s, l["shortEntries"], 0, 0, static_cast<uint32_t>(n), 4); },
     "a pair entry is not a short record"},
    {"pair bits of another size", 0,
     [](Stream& s, Layout& l, int32_t) {
         const Field& bits = l["pairBits"];
         PutLe(s, bits.at - 16, bits.count - 1, 8);
         PutLe(s, bits.at - 8, bits.count - 1, 8);
         s.erase(s.begin() + static_cast<std::ptrdiff_t>(bits.at),
                 s.begin() + static_cast<std::ptrdiff_t>(bits.at + 8));
     },
     "the pair tables have another size"},
    {"gram entry past the list", 0,
     [](Stream& s, Layout& l, int32_t n) { Set(s, l["long.entries"], 0, 0, static_cast<uint32_t>(n), 4); },
     "an entry names a record outside the list"},
    {"gram entry of a negative index", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["mid.entries"], 0, 0, 0xFFFFFFF0u, 4); },
     "an entry names a record outside the list"},
    {"gram entry of a short record", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["long.entries"], 0, 0, 0, 4); },  // record 0 is of 1 byte
     "an entry names a record too short for it"},
    {"gram offset past its record", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["mid.entries"], 0, 4, 0x7000, 2); },
     "an entry's offsets are outside its record"},
    {"first check past its record", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["long.entries"], 0, 6, 0x7000, 2); },
     "an entry's offsets are outside its record"},
    {"second check past its record", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["long.second"], 0, 8, 0x7000, 2); },
     "an entry's offsets are outside its record"},
    {"slot's group past the entries", 0,
     [](Stream& s, Layout& l, int32_t) {
         const Field& slots = l["long.slots"];
         for (std::size_t i = 0; i < slots.count; ++i)
             if (GetLe(s, slots.at + i * 8 + 4, 4) != 0xFFFFFFFFu) return Set(s, slots, i, 4, 1u << 24, 4);
     },
     "a slot's group starts outside the entries"},
    {"no free slot", 0,
     [](Stream& s, Layout& l, int32_t) {
         const Field& slots = l["mid.slots"];
         for (std::size_t i = 0; i < slots.count; ++i) Set(s, slots, i, 4, 0, 4);
     },
     "a gram table has no free slot"},
    {"last group without its end", 0,
     [](Stream& s, Layout& l, int32_t) {
         const Field& e = l["long.entries"];
         Set(s, e, e.count - 1, 4, GetLe(s, e.at + (e.count - 1) * 16 + 4, 2) & 0x7FFF, 2);
     },
     "the last group of a gram table has no end"},
    {"slot count not the slots'", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["long.slotCount"], 0, 0, l["long.slots"].count + 1, 4); },
     "a gram table's slot count is not its slots'"},
    {"grams of 6 bytes", 0, [](Stream& s, Layout& l, int32_t) { Set(s, l["long.gramBytes"], 0, 0, 6, 4); },
     "a gram table has grams of another length"},
    {"mask of another gram length", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["mid.highMask"], 0, 0, 0xFFFF, 4); },
     "a gram table's mask does not go with its gram length"},
    {"stride 3", 0, [](Stream& s, Layout& l, int32_t) { Set(s, l["long.stride"], 0, 0, 3, 4); },
     "a gram table has another stride"},
    {"4 filter bits", 0, [](Stream& s, Layout& l, int32_t) { Set(s, l["long.bloomBits"], 0, 0, 4, 4); },
     "a gram table sets another number of filter bits"},
    {"more records served than listed", 0,
     [](Stream& s, Layout& l, int32_t n) {
         Set(s, l["long.recordCount"], 0, 0, static_cast<uint32_t>(n) + 1, 4);
     },
     "a gram table serves more records than the list holds"},
    {"Bloom shift of a larger filter", 0,
     [](Stream& s, Layout& l, int32_t) {
         Set(s, l["longOnly.long.bloomShift"], 0, 0, GetLe(s, l["longOnly.long.bloomShift"].at, 4) - 1, 4);
     },
     "a Bloom filter's size does not go with its shift"},
    {"Bloom shift of 32", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["prefixes.long.bloomShift"], 0, 0, 32, 4); },
     "a Bloom filter's size does not go with its shift"},
    {"shared Bloom shift", 0,
     [](Stream& s, Layout& l, int32_t) {
         Set(s, l["shared.bloomShift"], 0, 0, GetLe(s, l["shared.bloomShift"].at, 4) + 1, 4);
     },
     "a Bloom filter's size does not go with its shift"},
    {"shared filter's mid table of stride 2", 0,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["mid.stride"], 0, 0, 2, 4); },
     "a shared filter's tables are not of its grams"},
    {"table longer than the stream", 0,
     [](Stream& s, Layout& l, int32_t) { PutLe(s, l["long.entries"].at - 16, uint64_t{1} << 40, 8); },
     "a table is longer than the stream"},
    {"capacity far beyond the size", 0,
     [](Stream& s, Layout& l, int32_t) { PutLe(s, l["long.entries"].at - 8, uint64_t{1} << 40, 8); },
     "a table's capacity does not fit its size"},
    {"capacity below the size", 0,
     [](Stream& s, Layout& l, int32_t) { PutLe(s, l["long.entries"].at - 8, 0, 8); },
     "a table's capacity does not fit its size"},
    {"anchored gram entry past its record", 1,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["anchor.entries"], 0, 4, 0x0100, 2); },
     "an entry's offsets are outside its record"},
    {"anchored grams' Bloom shift", 1,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["anchor.bloomShift"], 0, 0, 9, 4); },
     "a Bloom filter's size does not go with its shift"},
    {"every position's entry past the list", 2,
     [](Stream& s, Layout& l, int32_t n) {
         Set(s, l["every.entries"], 3, 0, static_cast<uint32_t>(n) + 7, 4);
     },
     "an entry names a record outside the list"},
    {"every position's slots cut", 2,
     [](Stream& s, Layout& l, int32_t) { Set(s, l["every.slotCount"], 0, 0, 0, 4); },
     "a gram table's slot count is not its slots'"},
};

TEST(MatcherTables, EachStructuralFaultIsRefused) {
    Compiled lists[] = {Compile(MixedList()), Compile(WeakList(300)), Compile(WeakList(12000))};
    for (const BodyRow& row : kBodyRows) {
        Compiled& c = lists[row.list];
        Stream s = c.stream;
        row.change(s, c.layout, c.list.Count());
        ASSERT_NE(s, c.stream) << row.label << ": the row changes nothing";
        FixChecksum(s);
        EXPECT_EQ(Refusal(c, s), row.refusal) << row.label;
    }
}

// Records of 20 to 60 random bytes: a stream of several MiB, whose body is hashed in several
// blocks and whose large tables are read in several pieces.
support::SignatureSet LargeList(int count) {
    std::mt19937_64 rng(7);
    support::SignatureSet list;
    for (int i = 0; i < count; ++i) list.Add(Random(rng, 20 + Below(rng, 41)), "L" + std::to_string(i));
    return list;
}

// The read spread over threads (the large tables read into place and the body hashed block by
// block, the checks' loops in blocks) is the read on one thread and the one-piece reader's:
// the same tables, and for each fault the same refusal.
TEST(MatcherTables, AReadOnManyThreadsIsTheReadOnOne) {
    Compiled lists[] = {Compile(MixedList()), Compile(WeakList(300)), Compile(WeakList(12000)),
                        Compile(LargeList(40000))};
    ASSERT_GT(lists[3].stream.size(), std::size_t{2} << 20) << "a stream of several blocks";
    // The key, of groups of records hashed on several threads, is the key of one.
    for (unsigned threads : {2u, 3u, 8u})
        EXPECT_EQ(TablesKeyOf(lists[3].list.First(), lists[3].list.Count(), MatcherStrategies{}, threads),
                  TablesKeyOf(lists[3].list.First(), lists[3].list.Count(), MatcherStrategies{}))
            << threads;
    // Each reader's refusal ("" when it reads), and the digest it reads.
    auto reads = [](const Compiled& c, const Stream& s, std::size_t stop) {
        std::vector<std::string> out;
        const MatcherTablesKey key = TablesKeyOf(c.list.First(), c.list.Count(), MatcherStrategies{});
        auto record = [&](const std::unique_ptr<SignatureMatcher>& m, const std::string& why) {
            out.push_back(m ? "read " + std::to_string(m->TablesDigest()) : why);
        };
        {
            std::size_t at = 0;
            const TablesSource source = [&](unsigned char* to, std::size_t n) {
                const std::size_t take = std::min(n, std::min(stop, s.size()) - std::min(at, stop));
                std::memcpy(to, s.data() + at, take);
                at += take;
                return take;
            };
            std::string why;
            record(ReadMatcherTables(c.list.First(), c.list.Count(), MatcherStrategies{}, key, source,
                                     s.size(), &why),
                   why);
        }
        for (unsigned threads : {1u, 3u}) {
            const TablesAt at = [&](unsigned char* to, std::size_t n, std::uint64_t from) -> std::size_t {
                const std::size_t end = std::min(stop, s.size());
                if (from >= end) return 0;
                const std::size_t take = std::min<std::size_t>(n, end - static_cast<std::size_t>(from));
                std::memcpy(to, s.data() + from, take);
                return take;
            };
            std::string why;
            record(ReadMatcherTables(c.list.First(), c.list.Count(), MatcherStrategies{}, key, at, s.size(),
                                     threads, &why),
                   why);
        }
        return out;
    };
    auto expectSame = [&](const Compiled& c, const Stream& s, const std::string& label,
                          std::size_t stop = SIZE_MAX) {
        const std::vector<std::string> got = reads(c, s, stop);
        for (std::size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], got[0]) << label << ", reader " << i;
        return got[0];
    };
    for (std::size_t l = 0; l < std::size(lists); ++l) {
        const Compiled& c = lists[l];
        const SignatureMatcher compiled(c.list.First(), c.list.Count());
        EXPECT_EQ(expectSame(c, c.stream, "whole"), "read " + std::to_string(compiled.TablesDigest()));
#if defined(__SANITIZE_THREAD__)
        // Under the thread sanitizer a read of the large list takes about half a second: its
        // threads are watched on its whole read, its faults are the release build's.
        if (l == 3) continue;
#endif
        std::string largest;
        for (const auto& [name, field] : c.layout)
            if (largest.empty() ||
                field.count * field.bytes > c.layout.at(largest).count * c.layout.at(largest).bytes)
                largest = name;
        // A byte changed in each table: the checksum refuses it, and with the checksum fixed
        // up the checks do (or it reads), alike on every reader.
        for (const auto& [name, field] : c.layout) {
            // The vectors (the scalars are the rows below); of the large list, its largest only.
            if (field.count < 2 || (l == 3 && name != largest)) continue;
            Stream s = c.stream;
            s[field.at + field.count * field.bytes / 2] ^= 0x5A;
            expectSame(c, s, name);
            FixChecksum(s);
            expectSame(c, s, name + ", checksum fixed");
        }
        // Cut short, with the header made to fit; a source that gives out early.
        for (std::size_t n = kHeaderBytes + 3; n < c.stream.size();
             n += c.stream.size() / (l == 3 ? 2 : 13) + 1) {
            Stream cut(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_NE(expectSame(c, cut, "cut at " + std::to_string(n)), "");
            FixChecksum(cut);
            EXPECT_NE(expectSame(c, cut, "cut at " + std::to_string(n) + ", fitted"), "");
            EXPECT_EQ(expectSame(c, c.stream, "source ends at " + std::to_string(n), n),
                      "the stream ends before its body");
        }
    }
    // The structural faults, each on every reader.
    for (const BodyRow& row : kBodyRows) {
        const Compiled& c = lists[row.list];
        Stream s = c.stream;
        Layout layout = c.layout;
        row.change(s, layout, c.list.Count());
        FixChecksum(s);
        EXPECT_EQ(expectSame(c, s, row.label), row.refusal) << row.label;
    }
}

// Another list, or other strategies: the key differs, and the stream is a miss.
TEST(MatcherTables, AnotherListOrStrategiesIsAMiss) {
    const Compiled c = Compile(MixedList());
    const char* miss = "compiled from another list or with other strategies";
    {
        support::SignatureSet changed = MixedList();
        // One byte of one record: the records are the loader's, writable through the list.
        const_cast<SignatureRecord*>(changed.Records()[40])->bytes[3] ^= 0x40;
        std::string why;
        EXPECT_EQ(ReadMatcherTables(changed.First(), changed.Count(), MatcherStrategies{}, c.stream.data(),
                                    c.stream.size(), &why),
                  nullptr);
        EXPECT_EQ(why, miss);
    }
    {
        support::SignatureSet more = MixedList();
        more.Add({1, 2, 3, 4, 5, 6, 7, 8, 9}, "added");
        std::string why;
        EXPECT_EQ(ReadMatcherTables(more.First(), more.Count(), MatcherStrategies{}, c.stream.data(),
                                    c.stream.size(), &why),
                  nullptr);
        EXPECT_EQ(why, miss);
        // The first records alone are another list too.
        EXPECT_EQ(ReadMatcherTables(c.list.First(), c.list.Count() - 1, MatcherStrategies{}, c.stream.data(),
                                    c.stream.size(), &why),
                  nullptr);
        EXPECT_EQ(why, miss);
    }
    std::string why;
    EXPECT_EQ(ReadMatcherTables(c.list.First(), c.list.Count(), MatcherStrategies{true, false},
                                c.stream.data(), c.stream.size(), &why),
              nullptr);
    EXPECT_EQ(why, miss);
    // Byte counts and bytes go into the key apart: moving a byte from one record to the next
    // is another key.
    support::SignatureSet a, b;
    a.Add({1, 2, 3}, "a");
    a.Add({4}, "b");
    b.Add({1, 2}, "a");
    b.Add({3, 4}, "b");
    EXPECT_NE(TablesKeyOf(a.First(), a.Count(), {}), TablesKeyOf(b.First(), b.Count(), {}));
}

// Any byte of the body changed, with the checksum fixed up: the read refuses it or gives a
// matcher whose searches stay inside their tables (the address sanitizer watches).
TEST(MatcherTables, ChangedBytesNeverCrashAReadOrASearch) {
    std::mt19937_64 rng(7);
    Compiled lists[] = {Compile(MixedList()), Compile(WeakList(300))};
    std::vector<unsigned char> data = Random(rng, 20000);
    for (Compiled& c : lists) {
        const std::vector<const SignatureRecord*> records = c.list.Records();
        for (std::size_t k = 0; k < 40; ++k) {
            const std::size_t r = Below(rng, records.size());
            if (records[r]->byteCount <= 0) continue;
            const std::size_t at = Below(rng, data.size() - static_cast<std::size_t>(records[r]->byteCount));
            std::copy(records[r]->bytes, records[r]->bytes + records[r]->byteCount, data.begin() + at);
        }
        int accepted = 0;
        for (int round = 0; round < 600; ++round) {
            Stream s = c.stream;
            const int changes = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < changes; ++i)
                s[kHeaderBytes + Below(rng, s.size() - kHeaderBytes)] ^=
                    static_cast<unsigned char>(1 + rng() % 255);
            FixChecksum(s);
            const auto m =
                ReadMatcherTables(c.list.First(), c.list.Count(), MatcherStrategies{}, s.data(), s.size());
            if (!m) continue;
            ++accepted;
            m->FindLast(data.data(), data.size());
            m->FindLastLong(data.data(), data.size());
            m->LongRecordMayStartBefore(data.data(), data.size(), 100);
        }
        // Most single changes fall in check bytes, filter words or the like, which no check can see.
        EXPECT_GT(accepted, 0);
    }
}

// Tables taken from a source where the compile would run (on the builder thread in the
// background, in the constructor otherwise) are the compiled ones, whatever the source does:
// gives the tables read in it or read before it (with a record list of their own), gives a
// refused stream's null, throws, or gives another list's matcher.
TEST(MatcherTables, TablesTakenFromASourceEqualTheCompiledOnes) {
    std::mt19937_64 rng(7);
    Compiled lists[] = {Compile(MixedList()), Compile(WeakList(300)), Compile(WeakList(12000))};
    const Compiled other = Compile(WeakList(40));
    std::vector<unsigned char> data = Random(rng, 300000);
    for (Compiled& c : lists) {
        const std::vector<const SignatureRecord*> records = c.list.Records();
        for (std::size_t k = 0; k < 20; ++k) {
            const std::size_t r = Below(rng, records.size());
            if (records[r]->byteCount <= 0) continue;
            const std::size_t at = Below(rng, data.size() - static_cast<std::size_t>(records[r]->byteCount));
            std::copy(records[r]->bytes, records[r]->bytes + records[r]->byteCount, data.begin() + at);
        }
        const SignatureMatcher compiled(c.list.First(), c.list.Count());
        ASSERT_GE(compiled.FindLast(data.data(), data.size()), 0) << "the data holds records";
        Stream corrupt = c.stream;
        corrupt[kHeaderBytes + corrupt.size() / 2] ^= 0x55;  // the checksum no longer holds
        enum class Gives { tables, readBefore, refused, throws, otherList };
        for (const Gives gives :
             {Gives::tables, Gives::readBefore, Gives::refused, Gives::throws, Gives::otherList}) {
            for (const bool background : {false, true}) {
                SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(gives) << ", background "
                                                << background << ", " << records.size() << " records");
                bool called = false, gave = false;
                std::thread::id on;
                std::unique_ptr<SignatureMatcher> before = ReadMatcherTables(
                    c.list.First(), c.list.Count(), MatcherStrategies{}, c.stream.data(), c.stream.size());
                ASSERT_NE(before, nullptr);
                MatcherBuild build{2, background};
                build.tables = [&]() -> std::unique_ptr<SignatureMatcher> {
                    called = true;
                    on = std::this_thread::get_id();
                    std::unique_ptr<SignatureMatcher> m;
                    switch (gives) {
                        case Gives::tables:
                            m = ReadMatcherTables(c.list.First(), c.list.Count(), MatcherStrategies{},
                                                  c.stream.data(), c.stream.size());
                            break;
                        case Gives::readBefore:
                            m = std::move(before);
                            break;
                        case Gives::refused:
                            m = ReadMatcherTables(c.list.First(), c.list.Count(), MatcherStrategies{},
                                                  corrupt.data(), corrupt.size());
                            break;
                        case Gives::throws:
                            throw std::runtime_error("no tables");
                        case Gives::otherList:
                            m = std::make_unique<SignatureMatcher>(other.list.First(), other.list.Count());
                            break;
                    }
                    gave = m != nullptr;
                    return m;
                };
                const SignatureMatcher m(c.list.First(), c.list.Count(), MatcherStrategies{}, build);
                EXPECT_EQ(m.TablesDigest(), compiled.TablesDigest());
                EXPECT_EQ(DescribePlan(m.Plan()), DescribePlan(compiled.Plan()));
                EXPECT_EQ(m.FindLast(data.data(), data.size()), compiled.FindLast(data.data(), data.size()));
                EXPECT_EQ(m.FindLastLong(data.data(), data.size()),
                          compiled.FindLastLong(data.data(), data.size()));
                EXPECT_EQ(m.LongRecordMayStartBefore(data.data(), data.size(), 5000),
                          compiled.LongRecordMayStartBefore(data.data(), data.size(), 5000));
                EXPECT_EQ(
                    WriteMatcherTables(m, TablesKeyOf(c.list.First(), c.list.Count(), MatcherStrategies{})),
                    c.stream);
                EXPECT_TRUE(called);
                EXPECT_EQ(gave, gives != Gives::refused && gives != Gives::throws);
                EXPECT_EQ(on != std::this_thread::get_id(), background);
            }
        }
    }
}

}  // namespace
