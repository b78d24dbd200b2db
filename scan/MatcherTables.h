// A compiled matcher's tables as a byte stream, and a matcher built from such a stream and
// the same signature list instead of compiling it (the command line keeps these streams in
// its cache folder: cli/MatcherCache.h). docs/matcher.md describes the format.
//
// The stream starts with a header: a magic, the format version, the build's identity (a hash
// of the matcher's sources, so that a changed compiler or table layout never reads an old
// stream), the writer's word sizes, the key of the list and strategies it was compiled from,
// the body's length and a checksum of the body. The body holds every table, pointers into the
// list as record indices. A stream is read as untrusted input: anything short, long, of another
// build, list or strategies, with a bad checksum, or whose tables would let a scan read outside
// them, is refused with a reason, and the caller compiles as usual.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scan/Matcher.h"

// What a stream is valid for: a SHA-256 of the strategies, the record count and the SHA-256
// of each group of 4096 records (every record's byte count and bytes, in list order). The
// groups are hashed on up to `threads` threads (the calling one included; called while a
// matcher is built from a tables source, MatcherBuild::tables, at least its build's threads):
// the same key on any number of them.
using MatcherTablesKey = std::array<unsigned char, 32>;
MatcherTablesKey TablesKeyOf(const SignatureRecord* first, int32_t count, const MatcherStrategies& strategies,
                             unsigned threads = 1);
// The key as 64 lower-case hex digits.
std::string KeyHex(const MatcherTablesKey& key);

// The tables of `matcher` (waiting until its compile is done) for the list and strategies it
// was compiled from; `key` is their TablesKeyOf.
std::vector<unsigned char> WriteMatcherTables(const SignatureMatcher& matcher, const MatcherTablesKey& key);

// As above, to `sink` in pieces (so that the stream is never held whole): first kHeaderBytes
// zeros, then the body. Returns the header, which the caller puts over the zeros (its
// checksum is known once the body is out). A sink that throws ends the write.
using TablesSink = std::function<void(const unsigned char* bytes, std::size_t n)>;
std::array<unsigned char, 96> WriteMatcherTables(const SignatureMatcher& matcher, const MatcherTablesKey& key,
                                                 const TablesSink& sink);  // 96: kHeaderBytes

// A matcher of the first `count` records from `first` whose tables are read from data[0,
// size) instead of compiled: equal to the compiled one (TablesDigest, Plan, answers). Null
// when the stream is refused, with the reason in `refusal`. The list must outlive the matcher.
// The large tables are copied and the checks run on up to `threads` threads (the calling one
// included; for a matcher being built, MatcherBuild::tables, at least its build's threads):
// the same matcher or the same refusal on any number of them.
std::unique_ptr<SignatureMatcher> ReadMatcherTables(const SignatureRecord* first, int32_t count,
                                                    const MatcherStrategies& strategies,
                                                    const unsigned char* data, std::size_t size,
                                                    std::string* refusal = nullptr, unsigned threads = 1);
// As above, with the list's key already at hand.
std::unique_ptr<SignatureMatcher> ReadMatcherTables(const SignatureRecord* first, int32_t count,
                                                    const MatcherStrategies& strategies,
                                                    const MatcherTablesKey& key, const unsigned char* data,
                                                    std::size_t size, std::string* refusal = nullptr,
                                                    unsigned threads = 1);

// As above, the stream of `size` bytes read by `at` (which gives up to n bytes of the stream
// from offset `from` at `to`, fewer only at its end, and may be called from several threads at
// once): the fields are read in pieces, the large tables straight into their place, so that
// the stream is never held whole.
using TablesAt = std::function<std::size_t(unsigned char* to, std::size_t n, std::uint64_t from)>;
std::unique_ptr<SignatureMatcher> ReadMatcherTables(const SignatureRecord* first, int32_t count,
                                                    const MatcherStrategies& strategies,
                                                    const MatcherTablesKey& key, const TablesAt& at,
                                                    std::size_t size, unsigned threads,
                                                    std::string* refusal = nullptr);

// As above, the stream read in turn from `source` (which gives up to n bytes at `to`, fewer
// only at its end), on one thread: the tables are read, the checksum is checked once the last
// byte is in, then the structures.
using TablesSource = std::function<std::size_t(unsigned char* to, std::size_t n)>;
std::unique_ptr<SignatureMatcher> ReadMatcherTables(const SignatureRecord* first, int32_t count,
                                                    const MatcherStrategies& strategies,
                                                    const MatcherTablesKey& key, const TablesSource& source,
                                                    std::size_t size, std::string* refusal = nullptr);

// The layout of the header, for tests that change its fields one by one.
namespace matcher_tables {
inline constexpr std::size_t kMagicAt = 0;    // 8 bytes
inline constexpr std::size_t kVersionAt = 8;  // u32
inline constexpr std::size_t kBuildAt = 12;   // 32 bytes
inline constexpr std::size_t kWordsAt = 44;   // u8 pointer bytes, u8 size_t bytes, u8 1 (little-endian), u8 0
inline constexpr std::size_t kKeyAt = 48;     // 32 bytes
inline constexpr std::size_t kBodyBytesAt = 80;  // u64
inline constexpr std::size_t kChecksumAt = 88;   // u64, of the body
inline constexpr std::size_t kHeaderBytes = 96;
// The checksum of a body, for tests that change a body and fix the checksum up.
uint64_t BodyChecksum(const unsigned char* data, std::size_t size);
}  // namespace matcher_tables
