// The signature matcher: compiled once from a signature list, it sees only bytes.
// For a block of bytes it answers which record, last in list order, stands wholly
// inside the block: the answer of comparing every record against every position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "signatures/SignatureList.h"

// Records of at least this many bytes are the long records: the only ones that can stand
// across the boundary of two chunks that share 50 bytes, and the only ones FindLastLong
// looks for.
inline constexpr std::size_t kLongRecordMin = 52;
// The leading bytes of a long record that LongRecordMayStartBefore looks for: a record's
// grams are chosen among its first 1024 + 4 offsets, so these hold every gram its own filter
// could take.
inline constexpr std::size_t kLongPrefixBytes = 1040;

// The strategies the compiler may choose from where its estimates say they pay (see
// docs/matcher.md). All are on in the product; the engine benchmark turns each off in turn
// to show what it gains. Turning one off never changes an answer, only the speed.
struct MatcherStrategies {
    bool anchorFilter = true;  // weak records anchored at one of their rarer bytes
    bool sharedFilter = true;  // few records of 8 to 10 and of 11 bytes or more in one filter pass
};

class SignatureMatcher;

// How a matcher is compiled. No setting changes the tables: they come out the same, byte
// for byte, on any number of threads, in the background or not, compiled or taken.
struct MatcherBuild {
    unsigned threads = 1;  // threads the compile spreads its work over (at least 1)
    // The constructor returns at once and the compile runs on threads of its own: the first
    // FindLast, FindLastLong, Plan, MemoryUsed or TablesDigest waits until it is done (or
    // call WaitReady). The list, RecordCount, Record and LongestSignature serve at once.
    bool background = false;
    // Called first where the compile would run (on its thread in the background): a matcher
    // of the same list and strategies whose tables are taken instead of compiling them (the
    // command line's cache, cli/MatcherCache.h), or null to compile. One of another list or
    // strategies, or a call that throws, counts as null. A matcher ReadMatcherTables reads
    // in it for the same list shares the record list of the one being built: return it, keep
    // none.
    std::function<std::unique_ptr<SignatureMatcher>()> tables = nullptr;
};

// One path of a compiled matcher, in the order FindLast takes them (MatcherPlan).
struct MatcherPath {
    std::string name;  // "one-byte", "pair", "long", "mid", "shared", "anchor", "weak", "every"
    std::string
        serves;  // which records, by byte count: "1", "2-7", "8-10", "11+", "8+" (weak ones: "weak 8+")
    int32_t records = 0;     // distinct byte strings it looks for
    uint32_t gramBytes = 0;  // bytes of the gram (or window) a tested position is filtered by; 0 for none
    uint32_t stride = 1;     // every stride-th data position is tested
    std::string kernel;      // "AVX2", "portable", "memchr"
    std::size_t bytes = 0;   // memory of its tables
    std::string note;        // what the figures do not say
};

struct MatcherPlan {
    int32_t distinct = 0;            // distinct byte strings that can be found
    std::vector<MatcherPath> paths;  // FindLast's, in the order taken
    std::vector<MatcherPath>
        longPaths;               // FindLastLong's (empty when it serves from `paths` or finds nothing)
    bool longUsesWhole = false;  // every record is long: FindLastLong takes `paths`
};

struct MatcherTablesAccess;

// The plan as text, one path a line (engine_bench --explain, vomarel-scan --explain-matcher).
std::string DescribePlan(const MatcherPlan& plan);

// The matcher keeps pointers to the records and their bytes, and reads them while it
// searches: the signature list must outlive the matcher and stay unchanged.
class SignatureMatcher {
public:
    // Compiles the first `count` records from `first` (none when count <= 0).
    SignatureMatcher(const SignatureRecord* first, int32_t count);
    SignatureMatcher(const SignatureRecord* first, int32_t count, const MatcherStrategies& strategies);
    explicit SignatureMatcher(const SignatureList& list);
    SignatureMatcher(const SignatureList& list, const MatcherBuild& build);
    SignatureMatcher(const SignatureRecord* first, int32_t count, const MatcherStrategies& strategies,
                     const MatcherBuild& build);
    ~SignatureMatcher();
    SignatureMatcher(SignatureMatcher&&) noexcept;
    SignatureMatcher& operator=(SignatureMatcher&&) noexcept;

    // Index, in list order (0-based), of the last record whose whole byte string stands
    // inside data[0, size); -1 when none does. Records of byte count 0 or less never match.
    int32_t FindLast(const unsigned char* data, std::size_t size) const;
    // As FindLast, over the long records only (kLongRecordMin bytes or more); the shorter
    // ones are never found. Its cost follows the long records, not the whole list.
    int32_t FindLastLong(const unsigned char* data, std::size_t size) const;
    // Whether a long record may stand wholly inside data[0, size) at a position before `end`:
    // false only when none does. Where the records are far longer than kLongPrefixBytes, it
    // looks for their first kLongPrefixBytes bytes in data[0, end + kLongPrefixBytes - 1)
    // alone, so that its cost follows `end`, not `size`; otherwise it answers true.
    bool LongRecordMayStartBefore(const unsigned char* data, std::size_t size, std::size_t end) const;

    int32_t RecordCount() const;
    const SignatureRecord* Record(int32_t index) const;
    // Byte count of the longest record (0 when there is none).
    std::size_t LongestSignature() const;
    // Bytes of memory the compiled tables hold.
    std::size_t MemoryUsed() const;
    // The paths the compiler chose, as FindLast and FindLastLong take them.
    MatcherPlan Plan() const;
    // A hash of every compiled table: two builds with equal digests built identical tables.
    uint64_t TablesDigest() const;

    // Blocks until the compile is done (at once when it was not built in the background).
    // A compile that failed (memory exhausted) throws its exception here, and from every
    // call that waits. Any number of threads may wait at once.
    void WaitReady() const;
    bool Ready() const;

private:
    struct Impl;
    friend struct ::MatcherTablesAccess;  // scan/MatcherTables.h: the tables as a byte stream
    explicit SignatureMatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The plain method: every record compared against every position, in list order.
// The reference the matcher must agree with on every input.
int32_t FindLastPlain(const std::vector<const SignatureRecord*>& records, const unsigned char* data,
                      std::size_t size);
