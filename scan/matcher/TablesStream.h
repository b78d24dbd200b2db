// The byte stream of a compiled matcher's tables (scan/MatcherTables.h): the writer and the
// reader of its fields, and the checks a read table must pass before a scan may use it.
// Internal to the matcher.
//
// Every field is little-endian and of fixed width, whatever the host: fixed-width integers as
// themselves, size_t as 64 bits (through Size: on a 32-bit host size_t is uint32_t), bool as one byte (0 or 1), float by its bits. A vector is its size and
// its capacity (64 bits each: the loaded matcher reserves what the compiled one held, so that
// its plan and memory figures are the same), then its elements field by field. On a
// little-endian host, arrays whose elements have no padding are copied as they are.
//
// The reader never trusts the stream: each size is checked against the bytes left before
// anything is allocated, a capacity may not exceed twice its size (plus a little), and the
// first fault ends the read with a reason. The Check functions then refuse every table a scan
// kernel would read outside its arrays with, or loop in: indices outside their arrays or the
// list, a probe sequence without a free slot, a group without its last entry, a Bloom filter
// whose size does not go with its shift, offsets outside their record.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "scan/Matcher.h"
#include "scan/matcher/AnchorScan.h"
#include "scan/matcher/GramFilter.h"
#include "scan/matcher/LargePages.h"
#include "signatures/SignatureList.h"

namespace vomarel::matcher {

// Records of 2 to kMidMin - 1 bytes as the pair path keeps them.
struct ShortEntry {
    int32_t index;
    uint32_t length;
    unsigned char bytes[kMidMin];
};
static_assert(sizeof(ShortEntry) == 16);

namespace stream {

inline void Put(unsigned char* p, uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint64_t Get(const unsigned char* p, std::size_t n) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
    return v;
}

// How an element of a vector goes into the stream: its bytes there, whether its in-memory
// form on a little-endian host is those bytes (no padding, little-endian fields), and its
// fields one by one otherwise.
template <class T>
struct Wire;

template <class T>
requires std::is_integral_v<T>
struct Wire<T> {
    static constexpr std::size_t kBytes = sizeof(T);
    static constexpr bool kRaw = true;
    static void Put(unsigned char* p, const T& v) { stream::Put(p, static_cast<uint64_t>(v), kBytes); }
    static void Get(const unsigned char* p, T& v) { v = static_cast<T>(stream::Get(p, kBytes)); }
};

template <>
struct Wire<Slot> {
    static constexpr std::size_t kBytes = 8;
    static constexpr bool kRaw = sizeof(Slot) == kBytes;
    static void Put(unsigned char* p, const Slot& v) {
        stream::Put(p, v.tag, 4);
        stream::Put(p + 4, v.first, 4);
    }
    static void Get(const unsigned char* p, Slot& v) {
        v.tag = static_cast<uint32_t>(stream::Get(p, 4));
        v.first = static_cast<uint32_t>(stream::Get(p + 4, 4));
    }
};

template <>
struct Wire<GramEntry> {
    static constexpr std::size_t kBytes = 16;
    static constexpr bool kRaw = sizeof(GramEntry) == kBytes && offsetof(GramEntry, delta) == 4 &&
                                 offsetof(GramEntry, checkOff) == 6 && offsetof(GramEntry, check) == 8;
    static void Put(unsigned char* p, const GramEntry& v) {
        stream::Put(p, static_cast<uint32_t>(v.index), 4);
        stream::Put(p + 4, v.delta, 2);
        stream::Put(p + 6, v.checkOff, 2);
        stream::Put(p + 8, v.check, 8);
    }
    static void Get(const unsigned char* p, GramEntry& v) {
        v.index = static_cast<int32_t>(static_cast<uint32_t>(stream::Get(p, 4)));
        v.delta = static_cast<uint16_t>(stream::Get(p + 4, 2));
        v.checkOff = static_cast<uint16_t>(stream::Get(p + 6, 2));
        v.check = stream::Get(p + 8, 8);
    }
};

template <>
struct Wire<GramSecond> {
    static constexpr std::size_t kBytes = 10;
    static constexpr bool kRaw = sizeof(GramSecond) == kBytes;
    static void Put(unsigned char* p, const GramSecond& v) {
        for (std::size_t i = 0; i < 4; ++i) stream::Put(p + 2 * i, v.check[i], 2);
        stream::Put(p + 8, v.checkOff, 2);
    }
    static void Get(const unsigned char* p, GramSecond& v) {
        for (std::size_t i = 0; i < 4; ++i) v.check[i] = static_cast<uint16_t>(stream::Get(p + 2 * i, 2));
        v.checkOff = static_cast<uint16_t>(stream::Get(p + 8, 2));
    }
};

template <>
struct Wire<ShortEntry> {
    static constexpr std::size_t kBytes = 16;
    static constexpr bool kRaw = sizeof(ShortEntry) == kBytes;
    static void Put(unsigned char* p, const ShortEntry& v) {
        stream::Put(p, static_cast<uint32_t>(v.index), 4);
        stream::Put(p + 4, v.length, 4);
        std::memcpy(p + 8, v.bytes, kMidMin);
    }
    static void Get(const unsigned char* p, ShortEntry& v) {
        v.index = static_cast<int32_t>(static_cast<uint32_t>(stream::Get(p, 4)));
        v.length = static_cast<uint32_t>(stream::Get(p + 4, 4));
        std::memcpy(v.bytes, p + 8, kMidMin);
    }
};

template <>
struct Wire<std::pair<int32_t, unsigned char>> {
    static constexpr std::size_t kBytes = 5;
    static constexpr bool kRaw = false;  // padded
    static void Put(unsigned char* p, const std::pair<int32_t, unsigned char>& v) {
        stream::Put(p, static_cast<uint32_t>(v.first), 4);
        p[4] = v.second;
    }
    static void Get(const unsigned char* p, std::pair<int32_t, unsigned char>& v) {
        v.first = static_cast<int32_t>(static_cast<uint32_t>(stream::Get(p, 4)));
        v.second = p[4];
    }
};

template <class T>
constexpr bool kCopiedAsIs = Wire<T>::kRaw&& std::endian::native == std::endian::little;

}  // namespace stream

// The hash of a run of bytes as they come: four lanes of 8-byte words, a multiply and a
// rotation each, and the count.
class BodyHash {
public:
    void Add(const unsigned char* p, std::size_t n);
    uint64_t Finish() const;

private:
    uint64_t lane_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                         0x082EFA98EC4E6C89ull};
    unsigned char pending_[32] = {};
    std::size_t pendingBytes_ = 0;
    uint64_t total_ = 0;
};

// The checksum of a body as its bytes come (matcher_tables::BodyChecksum over all of them at
// once gives the same): the BodyHash of each block of kHashBlock bytes (the last one shorter),
// then the BodyHash of those, each as 8 bytes. The blocks are independent, so that a reader
// may hash them on several threads (StreamReader::Complete).
inline constexpr std::size_t kHashBlock = std::size_t{1} << 20;
class BlockHash {
public:
    void Add(const unsigned char* p, std::size_t n);
    uint64_t Finish() const;
    // Block hashes in body order to `outer`.
    static void AddBlock(BodyHash& outer, uint64_t blockHash) {
        unsigned char b[8];
        stream::Put(b, blockHash, 8);
        outer.Add(b, 8);
    }

private:
    BodyHash block_, outer_;
    std::size_t inBlock_ = 0;
};

class Workers;

class StreamWriter {
public:
    using Sink = std::function<void(const unsigned char* bytes, std::size_t n)>;
    // Everything into `out`.
    StreamWriter() = default;
    // To `sink` in pieces of about 64 KiB (large tables at once, from where they are), so that
    // the stream is never held whole beside the tables; Flush() gives the last piece.
    explicit StreamWriter(Sink sink) : sink_(std::move(sink)) {}

    std::vector<unsigned char> out;  // the bytes not given to the sink

    void Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        if (sink_ && n >= kPiece) {
            Flush();
            Give(b, n);
            return;
        }
        out.insert(out.end(), b, b + n);
        if (sink_ && out.size() >= kPiece) Flush();
    }
    void Flush() {
        if (!sink_ || out.empty()) return;
        Give(out.data(), out.size());
        out.clear();
    }
    // Of the bytes given to the sink.
    uint64_t Checksum() const { return hash_.Finish(); }
    uint64_t Given() const { return given_; }

    void Unsigned(uint64_t v, std::size_t n) {
        unsigned char b[8];
        stream::Put(b, v, n);
        Bytes(b, n);
    }
    // Bytes written as they are (arrays of bytes).
    void Raw(const void* p, std::size_t n) { Bytes(p, n); }
    void Value(bool v) { Unsigned(v ? 1 : 0, 1); }
    void Value(float v) { Unsigned(std::bit_cast<uint32_t>(v), 4); }
    // A fixed-width integer as its own bytes (a size_t goes through Size).
    template <class T>
    requires std::is_integral_v<T>
    void Value(const T& v) { Unsigned(static_cast<uint64_t>(v), sizeof(T)); }
    // A size_t as 64 bits on every host.
    void Size(std::size_t v) { Unsigned(v, 8); }
    template <class T>
    void Vector(const std::vector<T>& v) {
        using W = stream::Wire<T>;
        Unsigned(v.size(), 8);
        Unsigned(v.capacity(), 8);
        if constexpr (stream::kCopiedAsIs<T>) {
            Bytes(v.data(), v.size() * W::kBytes);
        } else {
            const std::size_t at = out.size();
            out.resize(at + v.size() * W::kBytes);
            for (std::size_t i = 0; i < v.size(); ++i) W::Put(out.data() + at + i * W::kBytes, v[i]);
            if (sink_ && out.size() >= kPiece) Flush();
        }
    }
    void Gram(const GramTables& t);
    void Shared(const SharedFilter& f);
    void Anchor(const AnchorTables& t);

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 16;
    void Give(const unsigned char* p, std::size_t n) {
        hash_.Add(p, n);
        given_ += n;
        sink_(p, n);
    }
    Sink sink_;
    BlockHash hash_;
    uint64_t given_ = 0;
};

class StreamReader {
public:
    // Gives up to n bytes at `to`; fewer only at the end or on a fault.
    using Source = std::function<std::size_t(unsigned char* to, std::size_t n)>;
    // As Source, from offset `at` of the body; called from several threads at once.
    using SourceAt = std::function<std::size_t(unsigned char* to, std::size_t n, uint64_t at)>;
    // The `size` bytes of a body from `source`, read in pieces as the fields need them, so
    // that the whole stream is never held at once; every byte read goes into Checksum().
    StreamReader(Source source, std::size_t size);
    // As above, but the large tables (kDeferBytes or more, copied as they are) are only
    // given their place while the fields are read: Complete() then reads them from `source`
    // straight into it and hashes the body, block by block on the threads it is given. The
    // bytes go where the one-piece reader puts them, and a body it refuses is refused here
    // for the same reason.
    StreamReader(SourceAt source, std::size_t size);
    static constexpr std::size_t kDeferBytes = std::size_t{1} << 16;

    bool Ok() const { return why_.empty(); }
    const std::string& Why() const { return why_; }
    std::size_t Left() const { return left_; }
    // Of the body, once every field is read (and, for a reader from a SourceAt, Complete).
    uint64_t Checksum() const { return positional_ ? checksum_ : hash_.Finish(); }
    // Reads the tables left to Complete and hashes the body; false (and the read failed) when
    // the source gives out. For a reader from a Source, nothing is left: Ok().
    bool Complete(const Workers& workers);
    // Ends the read: every later field reads as zero.
    void Fail(const std::string& why) {
        if (why_.empty()) why_ = why;
        left_ = 0;
    }

    // n bytes to `to`; false (and the read failed) when the stream has fewer.
    bool Read(void* to, std::size_t n);
    void Raw(void* to, std::size_t n) { Read(to, n); }
    uint64_t Unsigned(std::size_t n) {
        unsigned char b[8] = {};
        return Read(b, n) ? stream::Get(b, n) : 0;
    }
    void Value(bool& v) {
        const uint64_t b = Unsigned(1);
        if (b > 1) Fail("a flag is neither 0 nor 1");
        v = b == 1;
    }
    void Value(float& v) { v = std::bit_cast<float>(static_cast<uint32_t>(Unsigned(4))); }
    template <class T>
    requires std::is_integral_v<T>
    void Value(T& v) { v = static_cast<T>(Unsigned(sizeof(T))); }
    void Size(std::size_t& v) {
        const uint64_t w = Unsigned(8);
        if constexpr (sizeof(std::size_t) < 8) {
            if (w > SIZE_MAX) Fail("a size does not fit this host");
        }
        v = static_cast<std::size_t>(w);
    }
    template <class T>
    void Vector(std::vector<T>& v) {
        using W = stream::Wire<T>;
        const uint64_t size = Unsigned(8), capacity = Unsigned(8);
        if (!Ok()) return;
        if (size > left_ / W::kBytes) return Fail("a table is longer than the stream");
        if (capacity < size || capacity > 2 * size + 64)
            return Fail("a table's capacity does not fit its size");
        v.clear();
        v.reserve(static_cast<std::size_t>(capacity));
        // Large pages over what the read writes (not the room beyond it): a 4 KiB page's
        // first touch was about half of the read's time at 100,000 signatures.
        PreferLargePages(v.data(), static_cast<std::size_t>(size) * sizeof(T));
        if constexpr (stream::kCopiedAsIs<T>) {
            if (positional_ && size * W::kBytes >= kDeferBytes) {
                // Its size (the zeroing and first touch of its pages) is given by Complete
                // as well; the reserve above fixed where its elements go.
                const std::size_t n = static_cast<std::size_t>(size);
                Defer(reinterpret_cast<unsigned char*>(v.data()), n * W::kBytes, [&v, n] { v.resize(n); });
                return;
            }
        }
        v.resize(static_cast<std::size_t>(size));
        if constexpr (stream::kCopiedAsIs<T>) {
            if (size > 0) Read(v.data(), v.size() * W::kBytes);
        } else {
            unsigned char b[W::kBytes];
            for (std::size_t i = 0; i < v.size() && Read(b, W::kBytes); ++i) W::Get(b, v[i]);
        }
    }
    void Gram(GramTables& t);
    void Shared(SharedFilter& f);
    void Anchor(AnchorTables& t);

private:
    // Up to n bytes from the source, at fillAt_.
    std::size_t Pull(unsigned char* to, std::size_t n);
    // Bytes read from the buffer or the source, at pos_: kept for Complete's hash (and
    // copied to `dest` once its table has its size, when not null).
    void Keep(const unsigned char* p, std::size_t n, unsigned char* dest);
    void Defer(unsigned char* dest, std::size_t n, std::function<void()> size);

    Source source_;
    SourceAt positional_;
    std::size_t left_;
    std::vector<unsigned char> buffer_;
    std::size_t at_ = 0, end_ = 0;  // the buffered bytes not read yet
    BlockHash hash_;
    std::string why_;
    // A reader from a SourceAt: where each byte of the body read so far is, in body order.
    struct Piece {
        uint64_t bodyAt;
        std::size_t n;
        bool kept;  // in kept_ from keptAt; else Complete reads it into dest
        std::size_t keptAt;
        unsigned char* dest;  // where its bytes go (kept: copied there by Complete), or null
    };
    std::vector<Piece> pieces_;
    std::vector<unsigned char> kept_;
    std::vector<std::function<void()>> sizes_;                      // of the deferred tables
    std::vector<std::pair<unsigned char*, std::size_t>> deferred_;  // their bytes
    uint64_t pos_ = 0;                                              // body bytes read or deferred
    uint64_t fillAt_ = 0;  // body bytes taken from the source or deferred
    uint64_t checksum_ = 0;
};

// The checks of a read table, against the records its entries name (`records`, whose
// pointers the table then takes; `lengths` their byte counts, 0 for a record without bytes:
// a small array that stays in the cache, where the records would not). `scanned`: the
// table's own Bloom filter is read (its scan is GramScan or the anchored one); a table of a
// shared filter has none. Empty when the table passes, else what is wrong with it; its long
// loops in blocks on `workers` (not to be called from inside one of their blocks).
std::string CheckGramTables(GramTables& t, const std::vector<const SignatureRecord*>& records,
                            const std::vector<uint32_t>& lengths, bool scanned, std::size_t minBytes,
                            const Workers& workers);
std::string CheckSharedFilter(const SharedFilter& f, const GramTables& longT, const GramTables& midT);

}  // namespace vomarel::matcher

// While a matcher's tables source runs on the thread that builds it (scan/Matcher.cpp): that
// matcher's records, in list order, and the threads its compile would have; else null and 1.
struct BuildOnThisThread {
    const std::vector<const SignatureRecord*>* records = nullptr;
    unsigned threads = 1;
};
BuildOnThisThread BuildOfThisThread();

// The matcher's side of the stream (scan/Matcher.cpp): its fields in stream order, and a
// matcher of the list from a read body whose checksum must be `checksum`.
struct MatcherTablesAccess {
    static void WriteBody(const SignatureMatcher& matcher, vomarel::matcher::StreamWriter& w);
    // Null when the body is refused; the reason in `why`. The deferred tables' read and the
    // checks run on up to `threads` threads (for the matcher being built on this thread, at
    // least its build's).
    static std::unique_ptr<SignatureMatcher> ReadBody(const SignatureRecord* first, int32_t count,
                                                      const MatcherStrategies& strategies,
                                                      vomarel::matcher::StreamReader& r, uint64_t checksum,
                                                      unsigned threads, std::string& why);
};
