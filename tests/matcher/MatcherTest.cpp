// Differential test of SignatureMatcher::FindLast against FindLastPlain: generated
// signature lists (1 byte to thousands of bytes, repeats, overlaps, duplicates under
// other names, records of byte count 0 or less) and generated data (random, and built
// from the signatures' own bytes so that hits, near-misses and overlaps are common).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scan/Matcher.h"
#include "scan/MatcherTables.h"
#include "scan/matcher/AnchorScan.h"
#include "scan/matcher/GramFilter.h"
#include "tests/support/Signatures.h"

namespace {

// A signature list owned by the test: records chained through `next` like a loaded list.
using OwnedList = support::SignatureSet;

// Data in a heap block of exactly its size, so that a read past either end is caught
// by the address sanitizer.
struct ExactBlock {
    explicit ExactBlock(const std::vector<unsigned char>& v)
        : size(v.size()), bytes(new unsigned char[v.empty() ? 1 : v.size()]) {
        std::copy(v.begin(), v.end(), bytes.get());
    }
    std::size_t size;
    std::unique_ptr<unsigned char[]> bytes;
};

int32_t Plain(const OwnedList& list, const std::vector<unsigned char>& data) {
    ExactBlock block(data);
    return FindLastPlain(list.Records(), block.bytes.get(), block.size);
}

int32_t Fast(const SignatureMatcher& m, const std::vector<unsigned char>& data) {
    ExactBlock block(data);
    return m.FindLast(block.bytes.get(), block.size);
}

// FindLastLong's reference: the plain method over the list with its short records taken out.
int32_t PlainLong(const OwnedList& list, const std::vector<unsigned char>& data) {
    std::vector<const SignatureRecord*> records = list.Records();
    for (auto& r : records)
        if (r->byteCount < static_cast<int32_t>(kLongRecordMin)) r = nullptr;
    ExactBlock block(data);
    return FindLastPlain(records, block.bytes.get(), block.size);
}

int32_t FastLong(const SignatureMatcher& m, const std::vector<unsigned char>& data) {
    ExactBlock block(data);
    return m.FindLastLong(block.bytes.get(), block.size);
}

// The indices of all records of the list, for building a gram filter of them directly.
std::vector<int32_t> AllIndices(const OwnedList& list) {
    std::vector<int32_t> v(static_cast<std::size_t>(list.Count()));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int32_t>(i);
    return v;
}

std::vector<unsigned char> Random(std::mt19937_64& rng, std::size_t n, int alphabet) {
    std::vector<unsigned char> v(n);
    std::uniform_int_distribution<int> d(0, alphabet - 1);
    // A small alphabet is spread over distinct byte values (0x00, 0x90, 0xCC, ...).
    for (auto& b : v) b = static_cast<unsigned char>(alphabet >= 256 ? d(rng) : (d(rng) * 0x4B) & 0xFF);
    return v;
}

struct Case {
    const char* label;
    int signatures;
    std::size_t minLen, maxLen;
    int alphabet;          // distinct byte values in signatures and data
    int sameBytesPercent;  // records repeating an earlier record's bytes under another name
    int pieceOfPercent;    // records cut out of an earlier record (overlaps, prefixes)
    int emptyPercent;      // records of byte count 0 or negative
    std::size_t dataLen;   // upper bound of a data block's length
    int rounds;
    int runPercent = 0;  // records that are runs of 0x00 or 0xFF around a few other bytes (of the alphabet)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

OwnedList MakeList(const Case& c, std::mt19937_64& rng) {
    OwnedList list;
    std::uniform_int_distribution<std::size_t> len(c.minLen, c.maxLen);
    std::uniform_int_distribution<int> pct(0, 99);
    for (int i = 0; i < c.signatures; ++i) {
        const std::string name = "S" + std::to_string(i);
        const int roll = pct(rng);
        if (roll < c.emptyPercent) {
            // Byte count 0, or a negative count: never found.
            list.Add({}, name, (i % 2) ? 0 : -3);
            continue;
        }
        if (i > 0 && roll < c.emptyPercent + c.sameBytesPercent) {
            std::size_t j = std::uniform_int_distribution<std::size_t>(0, i - 1)(rng);
            auto b = list.Bytes(j);
            if (!b.empty()) {
                list.Add(b, name + "dup");
                continue;
            }
        }
        if (i > 0 && roll < c.emptyPercent + c.sameBytesPercent + c.pieceOfPercent) {
            std::size_t j = std::uniform_int_distribution<std::size_t>(0, i - 1)(rng);
            auto b = list.Bytes(j);
            if (b.size() >= 2) {
                std::size_t from = std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng);
                std::size_t to = std::uniform_int_distribution<std::size_t>(from + 1, b.size())(rng);
                list.Add({b.begin() + static_cast<std::ptrdiff_t>(from),
                          b.begin() + static_cast<std::ptrdiff_t>(to)},
                         name);
                continue;
            }
        }
        if (pct(rng) < c.runPercent) {
            // Zeros or padding around one to three other bytes: every anchor near is common.
            std::vector<unsigned char> b(len(rng), pct(rng) < 70 ? 0x00 : 0xFF);
            const int others = std::uniform_int_distribution<int>(1, 4)(rng);
            auto other = [&] {
                return c.alphabet >= 256 ? static_cast<unsigned char>(rng()) : Random(rng, 1, c.alphabet)[0];
            };
            if (pct(rng) < 50) {  // side by side
                std::size_t at = std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng);
                for (int k = 0; k < others && at < b.size(); ++k, ++at) b[at] = other();
            } else {
                for (int k = others; k > 0; --k)
                    b[std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng)] = other();
            }
            list.Add(b, name);
            continue;
        }
        if (pct(rng) < 5) {
            // A periodic record: one or two byte values repeated.
            std::vector<unsigned char> b(len(rng));
            auto two = Random(rng, 2, c.alphabet);
            for (std::size_t k = 0; k < b.size(); ++k) b[k] = two[(k % 2) * (pct(rng) < 50)];
            list.Add(b, name);
            continue;
        }
        list.Add(Random(rng, len(rng), c.alphabet), name);
    }
    return list;
}

// Data built from the list's own bytes: whole records, pieces of records, records with
// one byte changed, glued together with random runs.
std::vector<unsigned char> MakeData(const Case& c, const OwnedList& list, std::mt19937_64& rng) {
    std::uniform_int_distribution<std::size_t> total(0, c.dataLen);
    const std::size_t target = total(rng);
    std::uniform_int_distribution<int> pct(0, 99);
    const int mode = pct(rng);
    if (mode < 20 || list.Count() == 0) return Random(rng, target, c.alphabet);
    std::vector<unsigned char> data;
    while (data.size() < target) {
        const int what = pct(rng);
        if (what < 30) {
            if (c.runPercent > 0 && what < 15) {
                data.insert(data.end(), std::uniform_int_distribution<std::size_t>(1, 200)(rng),
                            what < 10 ? 0x00 : 0xFF);
                continue;
            }
            auto r = Random(rng, std::uniform_int_distribution<std::size_t>(0, 64)(rng), c.alphabet);
            data.insert(data.end(), r.begin(), r.end());
            continue;
        }
        auto b = list.Bytes(std::uniform_int_distribution<std::size_t>(0, list.Count() - 1)(rng));
        if (b.empty()) continue;
        if (what < 55) {
            // A piece: drops a byte at one end or both.
            std::size_t from = pct(rng) < 50 ? 1 : 0;
            std::size_t to = b.size() - (pct(rng) < 50 && b.size() > from + 1 ? 1 : 0);
            if (from >= to) continue;
            data.insert(data.end(), b.begin() + static_cast<std::ptrdiff_t>(from),
                        b.begin() + static_cast<std::ptrdiff_t>(to));
        } else if (what < 70) {
            // The whole record with one byte changed.
            b[std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng)] ^= 0x01;
            data.insert(data.end(), b.begin(), b.end());
        } else if (what < 80 && !data.empty()) {
            // Overlapping the bytes already there.
            std::size_t back =
                std::min(data.size(), std::uniform_int_distribution<std::size_t>(1, b.size())(rng));
            data.resize(data.size() - back);
            data.insert(data.end(), b.begin(), b.end());
        } else {
            data.insert(data.end(), b.begin(), b.end());
        }
    }
    // Cut to the target length, often through the middle of a record at either end.
    if (data.size() > target) {
        std::size_t drop = data.size() - target;
        std::size_t front = pct(rng) < 30 ? std::uniform_int_distribution<std::size_t>(0, drop)(rng) : 0;
        data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(front));
        data.resize(target);
    }
    return data;
}

// clang-format off
const Case kCases[] = {
    // label                      sigs   min   max alpha same piece empty  data  rounds
    {"one byte records",             6,    1,    1,   8,  10,   0,  10,    40,  300},
    {"short records",               40,    1,    7,   4,  10,  20,  10,   300,  300},
    {"short, full alphabet",       200,    1,    7, 256,  10,  20,   5,  2000,  100},
    {"around the sampled lengths",  60,    4,   24,   3,  10,  30,   5,   500,  300},
    {"mixed lengths",              120,    1,   80,   6,  15,  25,   5,  3000,  150},
    {"random 8 to 64",             500,    8,   64, 256,   5,  10,   2, 20000,   40},
    {"two byte values",             80,    8,   40,   2,  10,  20,   5,  1000,  200},
    {"long records",                20,  200, 3000,   3,  10,  30,   5, 12000,   60},
    {"long, full alphabet",         30, 1000, 5000, 256,  10,  40,   0, 30000,   30},
    {"many records",              3000,    5,   48,  16,  10,  10,   2,  8000,   10},
    {"all byte counts 0",           10,    1,    4,   4,   0,   0, 100,   100,   20},
    {"zero runs, few signatures",    6,    8,   40, 256,  10,  20,   0,  3000,  200, 80},
    {"one zero run",                 1,   10,   40, 256,   0,   0,   0,  2000,   40, 100},
    {"two zero runs",                2,    8,   64, 256,   0,   0,   0,  2000,   40, 100},
    {"zero runs around few bytes",  60,    8,   64, 256,  10,  20,   2,  6000,  100, 60},
    {"many zero runs",             400,    8,   64, 256,   5,  10,   0,  8000,   30, 90},
    {"zero runs, few byte values", 200,    8,   64,   8,   5,  10,   0,  8000,   40, 90},
    {"zero runs among many",      1500,    8,   64, 256,   5,  10,   0,  8000,   60,  3},
    {"too many to share a pass", 21000,    8,   64, 256,   2,   5,   0,  4000,    8,  1},
    {"zero runs, thousands",       8000, 8, 64, 256,   2,   5,   0,  4000,    4, 100},
    // Enough zero-run records that only a pass at every position serves them: every record
    // of 8 bytes or more then goes to it, the random ones too.
    {"zero runs, all at every position", 12000, 8, 64, 256, 2, 5,   0,  4000,    6,  12},
    // Few long and mid records share one filter pass; runs of one byte start many mid grams.
    {"8 to 12, few byte values",   300,    8,   12,   3,   5,  10,   0,  4000,   60},
};
// clang-format on

// Each strategy turned off in turn, and all of them: the answers must not change.
struct StrategyOff {
    const char* label;
    MatcherStrategies strategies;
};
const StrategyOff kStrategiesOff[] = {
    {"without anchor filter", {false, true}},
    {"without shared filter", {true, false}},
    {"without either", {false, false}},
};

// The path names of a plan.
std::string PathNames(const std::vector<MatcherPath>& paths) {
    std::string names;
    for (const MatcherPath& p : paths) names += (names.empty() ? "" : " ") + p.name;
    return names;
}

// The distinct byte strings of the list that can be found, of length in [from, to].
int32_t DistinctOfLength(const OwnedList& list, std::size_t from, std::size_t to) {
    std::set<std::vector<unsigned char>> seen;
    for (int32_t i = 0; i < list.Count(); ++i) {
        auto b = list.Bytes(static_cast<std::size_t>(i));
        if (!b.empty() && b.size() >= from && b.size() <= to) seen.insert(b);
    }
    return static_cast<int32_t>(seen.size());
}

// Every findable record is served by exactly one path: the plan's counts add up to the
// distinct records of each length.
void ExpectPlanCoversList(const SignatureMatcher& m, const OwnedList& list, const char* label) {
    const MatcherPlan plan = m.Plan();
    int32_t oneByte = 0, pair = 0, rest = 0;
    for (const MatcherPath& p : plan.paths)
        (p.name == "one-byte" ? oneByte : p.name == "pair" ? pair : rest) += p.records;
    EXPECT_EQ(oneByte, DistinctOfLength(list, 1, 1)) << label;
    EXPECT_EQ(pair, DistinctOfLength(list, 2, 7)) << label;
    EXPECT_EQ(rest, DistinctOfLength(list, 8, SIZE_MAX)) << label;
    EXPECT_EQ(plan.distinct, oneByte + pair + rest) << label;
    const int32_t distinctLong = DistinctOfLength(list, kLongRecordMin, SIZE_MAX);
    if (plan.longUsesWhole) {
        EXPECT_EQ(distinctLong, plan.distinct) << label;
        EXPECT_TRUE(plan.longPaths.empty()) << label;
    } else {
        int32_t longRecords = 0;
        for (const MatcherPath& p : plan.longPaths) longRecords += p.records;
        EXPECT_EQ(longRecords, distinctLong) << label << ", FindLastLong";
    }
}

class Differential : public ::testing::TestWithParam<Case> {};

TEST_P(Differential, AgreesWithPlainMethod) {
    const Case& c = GetParam();
    std::mt19937_64 rng(0x5EED0000u + static_cast<unsigned>(c.signatures * 131 + c.maxLen));
    const int lists = c.signatures <= 2 ? 30 : 3;  // more lists where each is small
    int foundLong = 0;
    for (int list = 0; list < lists; ++list) {
        OwnedList sigs = MakeList(c, rng);
        SignatureMatcher m(sigs.First(), sigs.Count());
        ASSERT_EQ(m.RecordCount(), sigs.Count());
        ExpectPlanCoversList(m, sigs, c.label);
        // The same list without each strategy, where that changes the plan.
        const std::string plan = PathNames(m.Plan().paths) + " | " + PathNames(m.Plan().longPaths);
        std::vector<std::pair<const char*, std::unique_ptr<SignatureMatcher>>> others;
        for (const StrategyOff& off : kStrategiesOff) {
            auto other = std::make_unique<SignatureMatcher>(sigs.First(), sigs.Count(), off.strategies);
            if (PathNames(other->Plan().paths) + " | " + PathNames(other->Plan().longPaths) == plan) continue;
            ExpectPlanCoversList(*other, sigs, off.label);
            others.emplace_back(off.label, std::move(other));
        }
        int found = 0;
        for (int round = 0; round < c.rounds; ++round) {
            auto data = MakeData(c, sigs, rng);
            const int32_t want = Plain(sigs, data);
            const int32_t got = Fast(m, data);
            found += want >= 0;
            ASSERT_EQ(got, want) << c.label << ", list " << list << ", round " << round << ", data of "
                                 << data.size() << " bytes";
            const int32_t wantLong = PlainLong(sigs, data);
            foundLong += wantLong >= 0;
            ASSERT_EQ(FastLong(m, data), wantLong)
                << c.label << ", list " << list << ", round " << round << ", long records only";
            for (const auto& [label, other] : others) {
                ASSERT_EQ(Fast(*other, data), want)
                    << c.label << ", " << label << ", list " << list << ", round " << round;
                ASSERT_EQ(FastLong(*other, data), wantLong)
                    << c.label << ", " << label << ", long records only";
            }
        }
        // The generated data must actually hold signatures, or the test shows nothing.
        if (c.emptyPercent < 100) {
            EXPECT_GT(found, 0) << c.label;
        }
    }
    // And long records among them, for FindLastLong.
    if (c.emptyPercent < 100 && c.maxLen >= kLongRecordMin) {
        EXPECT_GT(foundLong, 0) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, Differential, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             std::string s = p.param.label;
                             for (auto& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

// The same lists compiled on several threads, and in the background: the tables must be
// those of the compile on one thread, byte for byte (TablesDigest), and the answers those
// of the plain method.
struct BuildWay {
    const char* label;
    MatcherBuild build;
};
const BuildWay kBuildWays[] = {
    {"2 threads", {2, false}},
    {"7 threads", {7, false}},
    {"3 threads in the background", {3, true}},
    {"1 thread in the background", {1, true}},
};

class ParallelBuild : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelBuild, SameTablesAndAnswersAsOneThread) {
    const Case& c = GetParam();
    std::mt19937_64 rng(0xB111D000u + static_cast<unsigned>(c.signatures * 7 + c.maxLen));
    OwnedList sigs = MakeList(c, rng);
    const SignatureMatcher one(sigs.First(), sigs.Count(), MatcherStrategies{}, MatcherBuild{1, false});
    const uint64_t digest = one.TablesDigest();
    const std::string plan = DescribePlan(one.Plan());
    const int rounds = std::max(1, c.rounds / 4);
    int found = 0;
    for (const BuildWay& way : kBuildWays) {
        const SignatureMatcher m(sigs.First(), sigs.Count(), MatcherStrategies{}, way.build);
        // Served before the compile is done.
        ASSERT_EQ(m.RecordCount(), sigs.Count()) << way.label;
        EXPECT_EQ(m.LongestSignature(), one.LongestSignature()) << way.label;
        EXPECT_EQ(m.TablesDigest(), digest) << c.label << ", " << way.label;
        EXPECT_TRUE(m.Ready());
        EXPECT_EQ(DescribePlan(m.Plan()), plan) << c.label << ", " << way.label;
        EXPECT_EQ(m.MemoryUsed(), one.MemoryUsed()) << c.label << ", " << way.label;
        for (int round = 0; round < rounds; ++round) {
            const auto data = MakeData(c, sigs, rng);
            const int32_t want = Plain(sigs, data);
            found += want >= 0;
            ASSERT_EQ(Fast(m, data), want) << c.label << ", " << way.label << ", round " << round;
            ASSERT_EQ(FastLong(m, data), PlainLong(sigs, data))
                << c.label << ", " << way.label << ", round " << round;
        }
    }
    if (c.emptyPercent < 100) {
        EXPECT_GT(found, 0) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, ParallelBuild, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             std::string s = p.param.label;
                             for (auto& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

// The same lists written as a stream of tables and read back (scan/MatcherTables.h), with
// each strategy setting: the read matcher must be the compiled one, table for table (digest,
// plan, memory, and the stream it writes again, which holds the long prefixes' matcher too),
// and give the plain method's answers.
class TablesRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(TablesRoundTrip, ReadMatcherIsTheCompiledOne) {
    const Case& c = GetParam();
    std::mt19937_64 rng(0x7AB1E000u + static_cast<unsigned>(c.signatures * 5 + c.maxLen));
    OwnedList sigs = MakeList(c, rng);
    std::vector<MatcherStrategies> settings = {MatcherStrategies{}};
    for (const StrategyOff& off : kStrategiesOff) settings.push_back(off.strategies);
    const int rounds = std::max(1, c.rounds / 4);
    int found = 0;
    for (const MatcherStrategies& with : settings) {
        const SignatureMatcher compiled(sigs.First(), sigs.Count(), with);
        const MatcherTablesKey key = TablesKeyOf(sigs.First(), sigs.Count(), with);
        const std::vector<unsigned char> stream = WriteMatcherTables(compiled, key);
        std::string refusal;
        const auto read =
            ReadMatcherTables(sigs.First(), sigs.Count(), with, stream.data(), stream.size(), &refusal);
        ASSERT_NE(read, nullptr) << c.label << ": " << refusal;
        EXPECT_TRUE(read->Ready());
        EXPECT_EQ(read->TablesDigest(), compiled.TablesDigest()) << c.label;
        EXPECT_EQ(DescribePlan(read->Plan()), DescribePlan(compiled.Plan())) << c.label;
        EXPECT_EQ(read->MemoryUsed(), compiled.MemoryUsed()) << c.label;
        EXPECT_EQ(read->LongestSignature(), compiled.LongestSignature()) << c.label;
        EXPECT_TRUE(WriteMatcherTables(*read, key) == stream) << c.label;
        // Written in pieces, the header put over its place last: the same stream.
        std::vector<unsigned char> pieces;
        const auto header = WriteMatcherTables(compiled, key, [&](const unsigned char* b, std::size_t n) {
            pieces.insert(pieces.end(), b, b + n);
        });
        std::copy(header.begin(), header.end(), pieces.begin());
        EXPECT_TRUE(pieces == stream) << c.label;
        for (int round = 0; round < rounds; ++round) {
            const auto data = MakeData(c, sigs, rng);
            const int32_t want = Plain(sigs, data);
            found += want >= 0;
            ASSERT_EQ(Fast(*read, data), want) << c.label << ", round " << round;
            ASSERT_EQ(FastLong(*read, data), PlainLong(sigs, data)) << c.label << ", round " << round;
            ExactBlock block(data);
            for (std::size_t end : {std::size_t{1}, data.size() / 8, data.size() / 2, data.size()}) {
                ASSERT_EQ(read->LongRecordMayStartBefore(block.bytes.get(), block.size, end),
                          compiled.LongRecordMayStartBefore(block.bytes.get(), block.size, end))
                    << c.label << ", round " << round << ", end " << end;
            }
        }
    }
    if (c.emptyPercent < 100) {
        EXPECT_GT(found, 0) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, TablesRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             std::string s = p.param.label;
                             for (auto& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

// The tables of two large lists, as digests taken before the compile was spread over threads
// in blocks and batches: how the tables are built may change, never what they hold (a file of
// them written by one build is read by another). The lists are large enough that each
// parallel step works in many blocks: records hashed in several blocks, gram counts in
// several batches, the entries' keys partitioned, the long records' table taken from the
// whole list's (the first list) or compiled apart beside the pass at every position (the
// second). The digest hashes sizes as size_t, and the anchors are chosen by float costs
// that a compiler for another processor may round otherwise (the zero-run list's tables
// differ on aarch64, before as now): the digests are held for x86-64 and aarch64.
TEST(ParallelBuild, TablesOfLargeListsAsBefore) {
#if defined(__x86_64__)
    const uint64_t zeroRunsDigest = 0xda9f4c3facc0b940ull;
#elif defined(__aarch64__)
    const uint64_t zeroRunsDigest = 0x65ea704b0d500299ull;
#else
    const uint64_t zeroRunsDigest = 0;
    GTEST_SKIP() << "the digests are those of x86-64 and aarch64 builds";
#endif
    struct Large {
        Case c;
        uint64_t digest;
    };
    const Large kLarge[] = {
        {{"random, 50000", 50000, 8, 64, 256, 2, 5, 1, 0, 0, 0}, 0x090eec7cc7fac2efull},
        {{"zero runs, 50000", 50000, 8, 64, 256, 2, 5, 1, 0, 0, 20}, zeroRunsDigest},
    };
    for (const Large& l : kLarge) {
        std::mt19937_64 rng(0x7AB1E5u);
        OwnedList sigs = MakeList(l.c, rng);
        for (unsigned threads : {1u, 3u}) {
            const SignatureMatcher m(sigs.First(), sigs.Count(), MatcherStrategies{},
                                     MatcherBuild{threads, false});
            EXPECT_EQ(m.TablesDigest(), l.digest)
                << l.c.label << ", " << threads << " threads: " << std::hex << m.TablesDigest() << "\n"
                << DescribePlan(m.Plan());
        }
    }
}

// A compile in the background: the first searches of several threads wait for it and get
// the plain method's answers; a matcher moved, or destroyed, before it is ready is sound.
TEST(ParallelBuild, SearchesWaitForTheBackgroundCompile) {
    std::mt19937_64 rng(77);
    const Case c{"background", 20000, 8, 64, 256, 2, 5, 0, 4000, 8};
    OwnedList sigs = MakeList(c, rng);
    std::vector<std::vector<unsigned char>> blocks;
    std::vector<int32_t> want;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(MakeData(c, sigs, rng));
        want.push_back(Plain(sigs, blocks.back()));
    }
    ASSERT_TRUE(std::any_of(want.begin(), want.end(), [](int32_t w) { return w >= 0; }));
    SignatureMatcher first(sigs.First(), sigs.Count(), MatcherStrategies{}, MatcherBuild{4, true});
    const SignatureMatcher m(std::move(first));
    std::vector<int32_t> got(blocks.size(), -2);
    std::vector<std::thread> searchers;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        searchers.emplace_back([&, i] { got[i] = Fast(m, blocks[i]); });
    }
    for (std::thread& t : searchers) t.join();
    EXPECT_EQ(got, want);
    {
        const SignatureMatcher dropped(sigs.First(), sigs.Count(), MatcherStrategies{},
                                       MatcherBuild{4, true});
    }
}

std::vector<unsigned char> V(std::initializer_list<int> b) {
    std::vector<unsigned char> v;
    for (int x : b) v.push_back(static_cast<unsigned char>(x));
    return v;
}

TEST(Matcher, NoRecordsFindsNothing) {
    OwnedList sigs;
    sigs.Add(V({1, 2, 3}), "A");
    for (int32_t count : {0, -1}) {
        SignatureMatcher m(sigs.First(), count);
        EXPECT_EQ(m.RecordCount(), 0);
        EXPECT_EQ(m.LongestSignature(), 0u);
        EXPECT_EQ(Fast(m, V({1, 2, 3})), -1);
    }
    SignatureMatcher none(nullptr, 0);
    EXPECT_EQ(Fast(none, {}), -1);
}

TEST(Matcher, EmptyAndShortData) {
    OwnedList sigs;
    sigs.Add(V({7}), "One");
    sigs.Add(V({1, 2, 3, 4, 5, 6, 7, 8, 9}), "Nine");
    SignatureMatcher m(sigs.First(), sigs.Count());
    EXPECT_EQ(Fast(m, {}), -1);
    EXPECT_EQ(m.FindLast(nullptr, 0), -1);
    EXPECT_EQ(Fast(m, V({1, 2, 3, 4, 5, 6, 7, 8})), 0);  // the nine bytes less one, holding 7
    EXPECT_EQ(Fast(m, V({2, 3, 4, 5, 6, 7, 8, 9})), 0);
    EXPECT_EQ(Fast(m, V({1, 2, 3, 4, 5, 6, 7, 8, 9})), 1);  // exactly the record
    EXPECT_EQ(Fast(m, V({1, 2, 3, 4, 6, 5, 7, 8, 9})), 0);  // all its bytes, not in order
    EXPECT_EQ(m.LongestSignature(), 9u);
}

TEST(Matcher, LastInListOrderWinsWhereverItStands) {
    OwnedList sigs;
    sigs.Add(V({0xE9, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE}), "COM");
    sigs.Add(V({0xB8, 0x00, 0x4C, 0xCD, 0x21, 0x90, 0x90, 0x90}), "Parasitic");
    sigs.Add(V({0xB8, 0x00, 0x4C, 0xCD, 0x21, 0x90, 0x90, 0x90}), "Parasitic2");  // same bytes
    SignatureMatcher m(sigs.First(), sigs.Count());
    std::vector<unsigned char> data(5000, 0x90);
    auto put = [&](std::size_t at, const std::vector<unsigned char>& b) {
        std::copy(b.begin(), b.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(4992, sigs.Bytes(0));  // the first record at the very end
    EXPECT_EQ(Fast(m, data), 0);
    put(0, sigs.Bytes(1));  // the later records at the very start
    EXPECT_EQ(Fast(m, data), 2);
    EXPECT_STREQ(m.Record(2)->name, "Parasitic2");
    EXPECT_EQ(m.Record(3), nullptr);
    EXPECT_EQ(m.Record(-1), nullptr);
}

TEST(Matcher, RecordsOfCountZeroOrLessAreNeverFound) {
    OwnedList sigs;
    sigs.Add(V({5, 5}), "Real");
    sigs.Add({}, "Zero", 0);
    sigs.Add({}, "Negative", -4);
    SignatureMatcher m(sigs.First(), sigs.Count());
    EXPECT_EQ(Fast(m, V({5, 5, 5})), 0);
    EXPECT_EQ(Fast(m, {}), -1);
    EXPECT_EQ(Fast(m, V({4})), -1);
}

TEST(Matcher, FindLastLongSeesOnlyTheRecordsOf52BytesOrMore) {
    // Lists of short records only, long records only, and both (the long ones then have a
    // matcher of their own); every record of each list stands in the data.
    std::mt19937_64 rng(52);
    const struct {
        const char* label;
        std::vector<std::size_t> lengths;
        int32_t last, lastLong;
        bool secondIsFirstLessItsLastByte = false;
    } cases[] = {
        {"short only", {8, 51, 20}, 2, -1},
        {"long only", {52, 300, 60}, 2, 2},
        {"a short one last", {52, 8, 400, 51}, 3, 2},
        {"a long one last", {51, 100, 2}, 2, 1},
        {"52 bytes and 51 bytes of it", {52, 51}, 1, 0, true},
    };
    for (const auto& c : cases) {
        OwnedList sigs;
        std::vector<unsigned char> data = Random(rng, 30, 256);
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            auto bytes = Random(rng, c.lengths[i], 256);
            if (c.secondIsFirstLessItsLastByte && i == 1) {
                bytes = sigs.Bytes(0);
                bytes.pop_back();
            }
            sigs.Add(bytes, "R" + std::to_string(i));
            data.insert(data.end(), bytes.begin(), bytes.end());
            auto gap = Random(rng, 7, 256);
            data.insert(data.end(), gap.begin(), gap.end());
        }
        SignatureMatcher m(sigs.First(), sigs.Count());
        EXPECT_EQ(Fast(m, data), c.last) << c.label;
        EXPECT_EQ(FastLong(m, data), c.lastLong) << c.label;
        EXPECT_EQ(FastLong(m, {}), -1) << c.label;
    }
}

TEST(Matcher, LongRecordAtEitherEndOfAChunkSizedBlock) {
    std::mt19937_64 rng(42);
    OwnedList sigs;
    sigs.Add(Random(rng, 4000, 256), "Long");
    sigs.Add(Random(rng, 12, 256), "Short");
    SignatureMatcher m(sigs.First(), sigs.Count());
    auto data = Random(rng, 100000, 256);
    const auto longBytes = sigs.Bytes(0);
    std::copy(longBytes.begin(), longBytes.end(), data.end() - 4000);
    EXPECT_EQ(Fast(m, data), 0);
    data.pop_back();  // one byte short of the record
    EXPECT_EQ(Fast(m, data), -1);
    std::copy(longBytes.begin(), longBytes.end(), data.begin());
    EXPECT_EQ(Fast(m, data), 0);
}

// A record of one 4-byte word repeated has the same two halves in every 8-byte gram, so the
// grams of all such records share one tag in the gram table: their lookups must still tell
// the grams apart (or compare each candidate in full) and find the right record.
TEST(Matcher, GramsOfTheSameTagAreToldApart) {
    std::mt19937_64 rng(77);
    for (int list = 0; list < 4; ++list) {
        OwnedList sigs;
        std::vector<std::vector<unsigned char>> words;
        for (int i = 0; i < 300; ++i) {
            words.push_back(Random(rng, 4, 256));
            std::vector<unsigned char> bytes;
            for (std::size_t k = 0, n = 3 + static_cast<std::size_t>(rng() % 3); k < n; ++k)
                bytes.insert(bytes.end(), words.back().begin(), words.back().end());
            sigs.Add(bytes, "W" + std::to_string(i));
        }
        SignatureMatcher m(sigs.First(), sigs.Count());
        for (int round = 0; round < 40; ++round) {
            // Runs of 2 to 5 copies of the records' words: whole records and ones a word short.
            std::vector<unsigned char> data;
            while (data.size() < 2000) {
                const auto& w = words[static_cast<std::size_t>(rng() % words.size())];
                for (std::size_t k = 0, n = 2 + rng() % 4; k < n; ++k)
                    data.insert(data.end(), w.begin(), w.end());
                data.push_back(static_cast<unsigned char>(rng()));
            }
            ASSERT_EQ(Fast(m, data), Plain(sigs, data)) << "list " << list << ", round " << round;
        }
    }
}

// The gram filter at each stride and gram length on its own (the matcher takes the strides
// 1 and 2 only for some lists of zero-run records): it must find what the plain method finds.
TEST(Matcher, GramFilterAtEveryStride) {
    std::mt19937_64 rng(91);
    for (uint32_t stride : {1u, 2u, 4u}) {
        for (uint32_t gram : {5u, 8u}) {
            // No pieces: all long enough for the filter and for the entries' 8-byte checks.
            const uint32_t shortest = std::max<uint32_t>(gram + stride - 1, vomarel::matcher::kMidMin);
            const Case c{"filter", 80, shortest, 40, 4, 0, 0, 0, 3000, 40};
            OwnedList sigs = MakeList(c, rng);
            const auto records = sigs.Records();
            std::vector<int32_t> indices;
            for (int32_t i = 0; i < sigs.Count(); ++i) {
                const auto b = sigs.Bytes(static_cast<std::size_t>(i));
                bool repeated = false;  // the filter takes distinct byte strings
                for (int32_t j : indices) repeated = repeated || sigs.Bytes(static_cast<std::size_t>(j)) == b;
                if (!repeated) indices.push_back(i);
            }
            std::vector<const SignatureRecord*> kept(records.size(), nullptr);
            for (int32_t i : indices)
                kept[static_cast<std::size_t>(i)] = records[static_cast<std::size_t>(i)];
            vomarel::matcher::GramTables t;
            vomarel::matcher::BuildGramTables(t, records, indices, gram, stride);
            int found = 0;
            for (int round = 0; round < c.rounds; ++round) {
                ExactBlock block(MakeData(c, sigs, rng));
                const int32_t want = FindLastPlain(kept, block.bytes.get(), block.size);
                found += want >= 0;
                ASSERT_EQ(vomarel::matcher::GramScan(t, block.bytes.get(), block.size, -1, indices.back()),
                          want)
                    << "stride " << stride << ", gram " << gram << ", round " << round;
            }
            EXPECT_GT(found, c.rounds / 2);
        }
    }
}

// 8 to 40 zeros, of which `others` at random places are set to other byte values.
std::vector<unsigned char> ZerosAround(std::mt19937_64& rng, int others) {
    std::vector<unsigned char> b(std::uniform_int_distribution<std::size_t>(8, 40)(rng), 0);
    for (int k = others; k > 0; --k) {
        b[std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng)] =
            static_cast<unsigned char>(1 + rng() % 255);
    }
    return b;
}

// The byte-anchored filter finds each of its records at every offset of a block (every
// place in the rounds of 32 positions and in the tail), in blocks of lengths around the
// round sizes, with records of other kinds in the list that it must not find.
TEST(Matcher, AnchoredRecordsAtEveryOffset) {
    std::mt19937_64 rng(17);
    OwnedList sigs;
    // Zeros around one to three other bytes: anchored at one of those.
    for (int i = 0; i < 24; ++i) sigs.Add(ZerosAround(rng, 1 + i % 3), "Z" + std::to_string(i));
    for (int i = 0; i < 40; ++i)
        sigs.Add(Random(rng, std::uniform_int_distribution<std::size_t>(11, 40)(rng), 256),
                 "L" + std::to_string(i));
    const auto records = sigs.Records();
    std::vector<int32_t> anchored, left;
    for (int32_t i = 0; i < 24; ++i) anchored.push_back(i);
    vomarel::matcher::AnchorTables at;
    vomarel::matcher::BuildAnchorTables(at, records, anchored, left, 1e9f);
    ASSERT_TRUE(left.empty());
    ASSERT_FALSE(at.Empty());
    std::vector<const SignatureRecord*> onlyAnchored(records.size(), nullptr);
    for (int32_t i : anchored)
        onlyAnchored[static_cast<std::size_t>(i)] = records[static_cast<std::size_t>(i)];
    const int32_t top = sigs.Count() - 1;
    for (std::size_t length : {40u, 67u, 68u, 100u, 131u, 132u, 200u}) {
        for (int32_t r = 0; r < static_cast<int32_t>(records.size()); r += 3) {
            const auto b = sigs.Bytes(static_cast<std::size_t>(r));
            for (std::size_t at0 = 0; at0 + b.size() <= length; ++at0) {
                auto v = Random(rng, length, 256);
                std::copy(b.begin(), b.end(), v.begin() + static_cast<std::ptrdiff_t>(at0));
                ExactBlock block(v);
                ASSERT_EQ(vomarel::matcher::AnchorScan(at, block.bytes.get(), block.size, -1, top),
                          FindLastPlain(onlyAnchored, block.bytes.get(), block.size))
                    << "record " << r << " at " << at0 << " of " << length;
            }
        }
    }
}

// The filter tested at every position skips the rounds that lie inside a zero run: each
// record of zeros and a few other bytes is found at every offset of a block of zeros (its
// other bytes at every place of a round and of the tail), with and without a record whose
// gram is all zeros (which no round may skip then).
TEST(Matcher, EveryPositionFilterInsideZeroRuns) {
    std::mt19937_64 rng(29);
    std::vector<std::vector<unsigned char>> runs;
    for (std::size_t zeros : {7u, 8u, 12u, 30u}) {
        std::vector<unsigned char> after(zeros + 1, 0), before(zeros + 1, 0), both(zeros + 2, 0);
        after.back() = 0x5A;
        before.front() = 0xA5;
        both.front() = 0x3C;
        both.back() = 0xC3;
        runs.insert(runs.end(), {after, before, both});
    }
    const int32_t runCount = static_cast<int32_t>(runs.size());
    for (int registeredZero = 0; registeredZero < 2; ++registeredZero) {
        OwnedList list;
        for (const auto& b : runs) list.Add(b, "Z" + std::to_string(list.Count()));
        if (registeredZero) list.Add(std::vector<unsigned char>(9, 0), "zeros");
        const auto recs = list.Records();
        vomarel::matcher::GramTables t;
        vomarel::matcher::BuildGramTables(t, recs, AllIndices(list), vomarel::matcher::kEveryGram,
                                          vomarel::matcher::kEveryStride);
        ASSERT_EQ(t.rejectZero, registeredZero == 0);
        const int32_t top = list.Count() - 1;
        for (std::size_t length : {39u, 40u, 64u, 71u, 100u, 131u}) {
            for (int32_t r = 0; r < runCount; ++r) {
                const auto& b = runs[static_cast<std::size_t>(r)];
                for (std::size_t at0 = 0; at0 + b.size() <= length; ++at0) {
                    std::vector<unsigned char> v(length, 0);
                    if (rng() % 4 == 0)
                        v[static_cast<std::size_t>(rng() % length)] =
                            0x11;  // now and then a byte that breaks the run
                    std::copy(b.begin(), b.end(), v.begin() + static_cast<std::ptrdiff_t>(at0));
                    ExactBlock block(v);
                    ASSERT_EQ(vomarel::matcher::GramScan(t, block.bytes.get(), block.size, -1, top),
                              FindLastPlain(recs, block.bytes.get(), block.size))
                        << "record " << r << " at " << at0 << " of " << length << ", zero gram "
                        << registeredZero;
                }
            }
        }
    }
}

// The all-zero gram always tests bit 31 of filter word 0. Records whose grams set that bit
// under each of the first sets of multipliers are added to a list: the filter must still
// reject the all-zero gram, which none of them registered, and must still find them, also
// beside and inside zero runs.
TEST(Matcher, ZeroGramFailsTheFilterWhereNotRegistered) {
    std::mt19937_64 rng(43);
    OwnedList list;
    for (int i = 0; i < 200; ++i) {
        list.Add(Random(rng, std::uniform_int_distribution<std::size_t>(8, 24)(rng), 256),
                 "R" + std::to_string(i));
    }
    using vomarel::matcher::kEveryGram;
    using vomarel::matcher::kEveryStride;
    vomarel::matcher::GramTables first;
    const auto firstRecords = list.Records();
    vomarel::matcher::BuildGramTables(first, firstRecords, AllIndices(list), kEveryGram, kEveryStride);
    ASSERT_TRUE(first.rejectZero);
    ASSERT_FALSE(first.BloomHas(0));
    std::vector<std::vector<unsigned char>> onZeroBit;
    for (std::size_t k = 0; k < vomarel::matcher::kBloomMultipliersFirst; ++k) {
        vomarel::matcher::GramTables probe = first;
        const auto& mul = vomarel::matcher::kBloomMultipliers[k];
        probe.wordMul[0] = mul[0];
        probe.wordMul[1] = mul[1];
        probe.bitsMul[0] = mul[2];
        probe.bitsMul[1] = mul[3];
        for (;;) {
            const uint64_t key = rng();
            const uint32_t lo = static_cast<uint32_t>(key), hi = static_cast<uint32_t>(key >> 32);
            if (probe.BloomWord(lo, hi) != 0 || (probe.BloomMask(lo, hi) & 0x80000000u) == 0) continue;
            std::vector<unsigned char> b(8);
            std::memcpy(b.data(), &key, 8);
            onZeroBit.push_back(b);  // 8 bytes: the record's only gram
            list.Add(b, "Z" + std::to_string(onZeroBit.size()));
            break;
        }
    }
    const auto recs = list.Records();  // the tables point into it
    vomarel::matcher::GramTables t;
    vomarel::matcher::BuildGramTables(t, recs, AllIndices(list), kEveryGram, kEveryStride);
    ASSERT_EQ(t.bloomShift, first.bloomShift);
    EXPECT_TRUE(t.rejectZero);
    EXPECT_FALSE(t.BloomHas(0));
    const int32_t top = list.Count() - 1;
    for (std::size_t z = 0; z < onZeroBit.size(); ++z) {
        for (std::size_t at : {0u, 1u, 31u, 40u, 57u}) {
            std::vector<unsigned char> v(at % 2 == 0 ? 100 : 72, 0);
            std::copy(onZeroBit[z].begin(), onZeroBit[z].end(), v.begin() + static_cast<std::ptrdiff_t>(at));
            ExactBlock block(v);
            ASSERT_EQ(vomarel::matcher::GramScan(t, block.bytes.get(), block.size, -1, top),
                      FindLastPlain(recs, block.bytes.get(), block.size))
                << "record Z" << z + 1 << " at " << at;
        }
    }
}

TEST(Matcher, MovedMatcherKeepsItsAnswers) {
    OwnedList sigs;
    sigs.Add(V({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), "A");
    SignatureMatcher a(sigs.First(), sigs.Count());
    SignatureMatcher b(std::move(a));
    EXPECT_EQ(Fast(b, V({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})), 0);
    SignatureMatcher c(nullptr, 0);
    c = std::move(b);
    EXPECT_EQ(Fast(c, V({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})), 0);
    EXPECT_EQ(c.RecordCount(), 1);
}

}  // namespace
// The plan names the paths the compiler chose for small lists, one row per path and
// strategy setting; each list's records are then found where they are planted, through
// that plan, as the plain method finds them.
TEST(MatcherPlan, NamesThePathsTaken) {
    auto run = [](std::size_t n, std::size_t at, std::initializer_list<int> b, int fill) {
        std::vector<unsigned char> v(n, static_cast<unsigned char>(fill));
        for (int x : b) v[at++] = static_cast<unsigned char>(x);
        return v;
    };
    std::mt19937_64 rng(16);
    auto random = [&](std::size_t n) { return Random(rng, n, 256); };
    using Lists = std::vector<std::vector<unsigned char>>;
    const Lists fewMixed = {random(9), random(20), random(10), random(64), random(1), random(5)};
    const Lists elevenUp = {random(11), random(30), random(200)};
    const Lists eightToTen = {random(8), random(9), random(10)};
    const Lists longOnes = {random(52), random(60), random(1000)};
    // Zeros around one byte: every fixed-position anchor is common; each has a byte of its own.
    const Lists zeroRuns = {run(12, 3, {0xE8}, 0), run(9, 4, {0x90}, 0)};
    // Nothing but zeros: no byte to anchor at, no rare gram at any stride.
    const Lists allZeros = {run(60, 0, {}, 0)};
    const MatcherStrategies all;
    const MatcherStrategies noAnchor{false, true}, noShared{true, false}, none{false, false};
    struct Row {
        const char* label;
        const Lists* records;
        MatcherStrategies strategies;
        const char* paths;      // FindLast's
        const char* longPaths;  // FindLastLong's own
    };
    const Row rows[] = {
        {"few of mixed lengths", &fewMixed, all, "one-byte pair shared", "long"},
        {"few of mixed lengths, no shared pass", &fewMixed, noShared, "one-byte pair long mid", "long"},
        {"11 bytes or more", &elevenUp, all, "long", "long"},
        {"8 to 10 bytes", &eightToTen, all, "mid", ""},
        {"all long", &longOnes, all, "long", ""},
        {"zero runs", &zeroRuns, all, "anchor", ""},
        {"zero runs, no anchor filter", &zeroRuns, noAnchor, "weak", ""},
        {"zero runs, neither", &zeroRuns, none, "weak", ""},
        {"all zeros", &allZeros, all, "every", ""},
    };
    // The AVX2 kernels are built for x86-64 only, and taken where the processor has AVX2
    // unless VOMAREL_NO_AVX2 is set.
#if VOMAREL_AVX2_KERNELS
    const char* off = std::getenv("VOMAREL_NO_AVX2");
    const bool portable = (off != nullptr && *off != '\0' && *off != '0') || !__builtin_cpu_supports("avx2");
#else
    const bool portable = true;
#endif
    for (const Row& row : rows) {
        OwnedList list;
        for (const auto& b : *row.records) list.Add(b, "R" + std::to_string(list.Count()));
        const SignatureMatcher m(list.First(), list.Count(), row.strategies);
        const MatcherPlan plan = m.Plan();
        EXPECT_EQ(PathNames(plan.paths), row.paths) << row.label;
        EXPECT_EQ(PathNames(plan.longPaths), row.longPaths) << row.label;
        EXPECT_EQ(plan.longUsesWhole, std::all_of(row.records->begin(), row.records->end(),
                                                  [](const auto& b) { return b.size() >= kLongRecordMin; }))
            << row.label;
        ExpectPlanCoversList(m, list, row.label);
        for (const MatcherPath& p : plan.paths) {
            if (p.name == "one-byte") continue;
            EXPECT_EQ(p.kernel, p.name == "pair" ? "portable"
                                : portable       ? "portable"
                                                 : "AVX2")
                << row.label << ", " << p.name;
        }
        // The text shows each path on a line of its own, in the order taken.
        const std::string text = DescribePlan(plan);
        std::size_t at = 0;
        for (const MatcherPath& p : plan.paths) {
            const std::size_t line = text.find("\n  " + p.name + " ", at);
            ASSERT_NE(line, std::string::npos) << row.label << ": " << p.name << " in\n" << text;
            at = line + 1;
        }
        // Each record planted in data that holds no other is found (the last one of equal bytes).
        for (int32_t i = 0; i < list.Count(); ++i) {
            const auto bytes = list.Bytes(static_cast<std::size_t>(i));
            std::vector<unsigned char> data = random(bytes.size() + 200);
            std::copy(bytes.begin(), bytes.end(), data.begin() + 100);
            EXPECT_EQ(Fast(m, data), Plain(list, data)) << row.label << ", record " << i;
            EXPECT_GE(Fast(m, data), i) << row.label << ", record " << i;
        }
    }
}

// Debug builds stop at a builder called against its preconditions (records too short for
// the gram and stride, two records of the same bytes, a second Bloom filter for one table),
// instead of building tables that would read past a record or lose a find.
TEST(MatcherBuilders, PreconditionsAreAssertedInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::mt19937_64 rng(41);
    OwnedList list;
    list.Add(Random(rng, 10, 256), "ten");
    list.Add(Random(rng, 40, 256), "forty");
    list.Add(list.Bytes(1), "forty again");
    list.Add(Random(rng, 7, 256), "seven");
    const auto records = list.Records();
    using vomarel::matcher::BuildGramTables;
    vomarel::matcher::GramTables t;
    EXPECT_DEATH(BuildGramTables(t, records, {0}, vomarel::matcher::kLongGram, vomarel::matcher::kStride),
                 "");
    EXPECT_DEATH(BuildGramTables(t, records, {1, 2}, vomarel::matcher::kLongGram, vomarel::matcher::kStride),
                 "");
    EXPECT_DEATH(BuildGramTables(t, records, {3}, vomarel::matcher::kMidGram, 1), "");
    EXPECT_DEATH(BuildGramTables(t, records, {1}, 6, vomarel::matcher::kStride), "");
    BuildGramTables(t, records, {0, 1}, vomarel::matcher::kMidGram, vomarel::matcher::kStride);
    EXPECT_DEATH(vomarel::matcher::BuildBloom(t), "");
    vomarel::matcher::AnchorTables a;
    std::vector<int32_t> left;
    EXPECT_DEATH(vomarel::matcher::BuildAnchorTables(a, records, {3}, left, 1e9f), "");
    EXPECT_DEATH(vomarel::matcher::BuildAnchorTables(a, records, {1, 2}, left, 1e9f), "");
#endif
}
