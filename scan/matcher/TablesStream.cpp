// The stream of a compiled matcher's tables: the header, the key, the checksum, the gram
// tables' fields and their checks (scan/MatcherTables.h, scan/matcher/TablesStream.h).
#include "scan/matcher/TablesStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/Sha256.h"
#include "scan/MatcherTables.h"
#include "scan/matcher/MatcherBuildId.h"
#include "scan/matcher/Workers.h"

namespace vomarel::matcher {

namespace {

// The fields of each table in stream order, once for the writer (Io a StreamWriter, T const)
// and the reader; a field added here is also one for TablesDigest.
template <class Io, class T>
void GramFields(Io& io, T& t) {
    // The order of these calls is the layout of the table in the stream. Nothing in the stream
    // names a field, so writer and reader stay in step only because both run this one template;
    // moving a line changes the layout for both.
    io.Value(t.gramBytes);
    io.Value(t.stride);
    io.Value(t.bloomBits);
    io.Value(t.highMask);
    io.Vector(t.bloom);
    io.Value(t.bloomShift);
    io.Value(t.rejectZero);
    // No count goes ahead of these multipliers: their number comes from the array's type, which is
    // the same for writer and reader.
    for (auto& v : t.wordMul) io.Value(v);
    for (auto& v : t.bitsMul) io.Value(v);
    io.Vector(t.slots);
    io.Value(t.slotCount);
    io.Vector(t.groupKey);
    io.Vector(t.entries);
    io.Vector(t.second);
    io.Value(t.recordCount);
}

template <class Io, class T>
void SharedFields(Io& io, T& f) {
    // Same scheme as GramFields. The filter's words and its shift are stored independently, so a
    // stream can hold a pair that does not fit together; CheckSharedFilter compares them.
    io.Vector(f.bloom);
    io.Value(f.bloomShift);
    io.Value(f.wordMask);
    for (auto& v : f.wordMul) io.Value(v);
    for (auto& set : f.bitsMul)
        for (auto& v : set) io.Value(v);
    for (auto& v : f.highMask) io.Value(v);
}

template <class Io, class T>
void AnchorFields(Io& io, T& t) {
    // sizeof takes the whole array here, so both members have to stay arrays: as pointers, only
    // the pointer's own bytes would be streamed.
    io.Raw(t.before, sizeof t.before);
    io.Raw(t.nibbles, sizeof t.nibbles);
    // The nested table goes back through GramFields, so a change there moves the bytes of the
    // anchored filter as well.
    io.Gram(t.grams);
    io.Value(t.candidateShare);
}

}  // namespace

// These six sit here because the field templates are local to this file. *this picks the
// direction, and the table is const for the writer and filled in place by the reader.
void StreamWriter::Gram(const GramTables& t) { GramFields(*this, t); }
void StreamReader::Gram(GramTables& t) { GramFields(*this, t); }
void StreamWriter::Shared(const SharedFilter& f) { SharedFields(*this, f); }
void StreamReader::Shared(SharedFilter& f) { SharedFields(*this, f); }
void StreamWriter::Anchor(const AnchorTables& t) { AnchorFields(*this, t); }
void StreamReader::Anchor(AnchorTables& t) { AnchorFields(*this, t); }

namespace {

// Both multipliers are odd, so each step can be undone: for a given h, two different words never
// give the same result. The rotation brings high bits down, where the second multiplication can
// spread them again.
inline uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v * 0x9E3779B97F4A7C15ull;
    h = (h << 31 | h >> 33) * 0xC2B2AE3D27D4EB4Full;
    return h;
}

// Both the size of the read-ahead buffer of a sequential reader and the size from which Read skips
// the buffer, in either mode.
constexpr std::size_t kReadPiece = std::size_t{1} << 16;
// A reader by offset reads ahead less: what it reads ahead of a deferred table is kept twice.
constexpr std::size_t kReadPieceAt = std::size_t{1} << 12;
// Slots or entries a worker checks at a time.
constexpr std::size_t kCheckBlock = std::size_t{1} << 15;
}  // namespace

// Any changed byte changes the result with overwhelming likelihood, at a few GB/s (the stream
// is not an adversary's: a forged one still has to pass the structural checks).
void BodyHash::Add(const unsigned char* p, std::size_t n) {
    // Besides saving work, this keeps a null pointer of an empty table away from memcpy.
    if (n == 0) return;
    total_ += n;
    // Bytes left from the last call are completed to a block of 32 first, so the hash does not
    // depend on how the calls cut the data. With 20 bytes and then 20 more, 12 fill the block, it
    // is mixed, and 8 stay pending.
    if (pendingBytes_ > 0) {
        const std::size_t take = std::min(n, sizeof pending_ - pendingBytes_);
        std::memcpy(pending_ + pendingBytes_, p, take);
        pendingBytes_ += take;
        p += take;
        n -= take;
        if (pendingBytes_ < sizeof pending_) return;
        // Each lane takes its own 8-byte word of the block, so the four lanes do not wait for each
        // other until Finish joins them.
        for (std::size_t k = 0; k < 4; ++k) lane_[k] = Mix(lane_[k], stream::Get(pending_ + 8 * k, 8));
        pendingBytes_ = 0;
    }
    for (; n >= 32; p += 32, n -= 32)
        for (std::size_t k = 0; k < 4; ++k) lane_[k] = Mix(lane_[k], stream::Get(p + 8 * k, 8));
    // Fewer than 32 bytes are left and nothing is pending at this point, so the rest fits at the
    // start of the buffer.
    std::memcpy(pending_, p, n);
    pendingBytes_ = n;
}

uint64_t BodyHash::Finish() const {
    // The lanes are copied so that the object stays as it was: Finish can be called again, or more
    // bytes added after it.
    uint64_t lane[4] = {lane_[0], lane_[1], lane_[2], lane_[3]};
    // The tail is filled up with zeros, so data ending in zeros can give the same tail as shorter
    // data. The byte total that starts the final mix tells them apart: 2 bytes and the same 2 with
    // a zero after them have totals 2 and 3.
    unsigned char tail[32] = {};
    std::memcpy(tail, pending_, pendingBytes_);
    for (std::size_t k = 0; k < 4; ++k) lane[k] = Mix(lane[k], stream::Get(tail + 8 * k, 8));
    uint64_t h = total_;
    for (uint64_t v : lane) h = Mix(h, v);
    return h ^ h >> 29;
}

// The body is cut at multiples of kHashBlock and the result is a hash of the blocks' hashes. That
// lets StreamReader::Complete hash blocks on several threads and still reach the value a
// sequential pass gives.
void BlockHash::Add(const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const std::size_t take = std::min(n, kHashBlock - inBlock_);
        block_.Add(p, take);
        inBlock_ += take;
        p += take;
        n -= take;
        // A block is closed as soon as it is full, so inBlock_ is below kHashBlock between calls
        // and a body of exactly two blocks gives two block hashes, with no empty third one.
        if (inBlock_ == kHashBlock) {
            AddBlock(outer_, block_.Finish());
            block_ = BodyHash();
            inBlock_ = 0;
        }
    }
}

uint64_t BlockHash::Finish() const {
    // A copy takes the unfinished last block, so the running state is unchanged and more bytes may
    // follow.
    BodyHash outer = outer_;
    if (inBlock_ > 0) AddBlock(outer, block_.Finish());
    return outer.Finish();
}

// left_ counts the bytes of the body not yet handed out. positional_ stays empty here, and that is
// what Pull, Read and Complete test to tell the two kinds of reader apart.
StreamReader::StreamReader(Source source, std::size_t size) : source_(std::move(source)), left_(size) {}

StreamReader::StreamReader(SourceAt source, std::size_t size) : positional_(std::move(source)), left_(size) {}

// May return fewer bytes than asked for; the callers take 0 as the end of the source. A sequential
// source keeps its own place, while one by offset is told fillAt_, which runs ahead of pos_ by the
// bytes still in the buffer.
std::size_t StreamReader::Pull(unsigned char* to, std::size_t n) {
    if (!positional_) return source_(to, n);
    const std::size_t got = positional_(to, n, fillAt_);
    fillAt_ += got;
    return got;
}

// Stores bytes already read so that Complete can hash them in body order. They cannot be hashed at
// once, because a deferred table before them may not have been read yet.
void StreamReader::Keep(const unsigned char* p, std::size_t n, unsigned char* dest) {
    if (n == 0) return;
    // Neighbouring small reads grow one piece, so a run of single fields does not leave a piece
    // for each. Bytes with a destination get their own piece, since Complete has to copy them
    // there.
    if (!pieces_.empty() && dest == nullptr) {
        Piece& last = pieces_.back();
        if (last.kept && last.dest == nullptr && last.bodyAt + last.n == pos_) {
            kept_.insert(kept_.end(), p, p + n);
            last.n += n;
            pos_ += n;
            return;
        }
    }
    // The place in kept_ is stored as an index, because the vector may move its memory when it
    // grows.
    pieces_.push_back({pos_, n, true, kept_.size(), dest});
    kept_.insert(kept_.end(), p, p + n);
    pos_ += n;
}

// Notes a table to be filled by Complete. Nothing is written to dest here: the table gets its size
// only when Complete calls `size`, and that call must leave its memory where it is.
void StreamReader::Defer(unsigned char* dest, std::size_t n, std::function<void()> size) {
    left_ -= n;  // the caller checked that the stream holds them
    sizes_.push_back(std::move(size));
    deferred_.emplace_back(dest, n);
    // What the buffer holds of them already is kept; the rest is read by Complete.
    const std::size_t buffered = std::min(n, end_ - at_);
    Keep(buffer_.data() + at_, buffered, dest);
    at_ += buffered;
    if (buffered < n) {
        // The buffer is used up: pos_ is where the source stands.
        pieces_.push_back({pos_, n - buffered, false, 0, dest + buffered});
        // Moving fillAt_ past the table makes the next Pull start behind it. For a table of 10000
        // bytes at body offset 1000 with 96 of them buffered, the piece left to read covers 1096
        // to 11000, and reading goes on at 11000.
        pos_ += n - buffered;
        fillAt_ = pos_;
    }
}

// To be called after the last Read or Defer. A sequential reader has hashed its bytes as they came
// and has nothing left to do; a reader that has failed leaves its deferred tables unfilled.
bool StreamReader::Complete(const Workers& workers) {
    if (!positional_ || !Ok()) return Ok();
    // The deferred tables their sizes (the zeroing and first touch of their pages), one a
    // thread at a time, the largest first: their data() stays where the reserve put it.
    std::vector<std::size_t> order(sizes_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices, not tables: sizes_ and deferred_ are filled together by Defer and share their
    // numbering. Largest first keeps a long table from being started last, when the other threads
    // are already idle.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return deferred_[a].second > deferred_[b].second; });
    // All sizes must be set before the next loop, which writes into the tables from any thread.
    workers.For(order.size(), 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) sizes_[order[i]]();
    });
    std::vector<std::function<void()>>().swap(sizes_);
    // Then each block of the body: its deferred bytes read into place, all of it hashed.
    const std::size_t blocks = static_cast<std::size_t>((pos_ + kHashBlock - 1) / kHashBlock);
    std::vector<uint64_t> hashes(blocks);
    std::atomic<bool> ended{false};
    // The workers need no lock: each block writes its own hash and its own range of the
    // destinations. The source is called from several threads at once, so it has to allow that.
    workers.For(blocks, 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) {
            const uint64_t from = uint64_t{k} * kHashBlock, to = std::min<uint64_t>(pos_, from + kHashBlock);
            BodyHash h;
            // Finds the first piece that starts after `from`; the one before it holds `from`,
            // since the pieces lie end to end. With pieces at 0, 1000 and 5000 and `from` at 4096,
            // the search gives 5000 and the step back gives 1000.
            auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), from,
                                          [](uint64_t at, const Piece& p) { return at < p.bodyAt; });
            for (--piece; piece != pieces_.end() && piece->bodyAt < to; ++piece) {
                // The part of the piece inside this block. A table longer than a block is met by
                // several workers, each taking its own part.
                const uint64_t first = std::max(from, piece->bodyAt),
                               last = std::min(to, piece->bodyAt + piece->n);
                const auto off = static_cast<std::size_t>(first - piece->bodyAt);
                const auto n = static_cast<std::size_t>(last - first);
                if (piece->kept) {
                    const unsigned char* p = kept_.data() + piece->keptAt + off;
                    // This is the head of a deferred table that the buffer already held; it can go
                    // to its place now that the table has its size.
                    if (piece->dest != nullptr) std::memcpy(piece->dest + off, p, n);
                    h.Add(p, n);
                    continue;
                }
                unsigned char* d = piece->dest + off;
                std::size_t got = 0;
                // The source may give less than asked for, so it is asked again from where it
                // stopped until it gives nothing.
                while (got < n) {
                    const std::size_t r = positional_(d + got, n - got, first + got);
                    if (r == 0) break;
                    got += r;
                }
                if (got < n) {
                    // The hash below then runs over defined bytes and the worker needs no early
                    // way out. Its result is not used, because the flag makes Complete fail.
                    std::memset(d + got, 0, n - got);
                    ended = true;
                }
                h.Add(d, n);
            }
            hashes[k] = h.Finish();
        }
    });
    std::vector<Piece>().swap(pieces_);
    std::vector<unsigned char>().swap(kept_);
    // The workers only set a flag; the failure itself is recorded once, after they are done, on
    // the calling thread.
    if (ended) {
        Fail("the stream ends before its body");
        return false;
    }
    BodyHash outer;
    // Block hashes are joined in body order, whatever order the workers finished in, just as
    // BlockHash::Add joins them.
    for (uint64_t v : hashes) BlockHash::AddBlock(outer, v);
    checksum_ = outer.Finish();
    return true;
}

bool StreamReader::Read(void* to, std::size_t n) {
    auto* out = static_cast<unsigned char*>(to);
    // After a failure every later Read gives zeros, so a caller can read a run of fields and test
    // for failure afterwards without meeting undefined values.
    if (!Ok()) {
        std::memset(out, 0, n);
        return false;
    }
    // Tested before anything is read, so a length that promises more than the body holds fails
    // here and not at the source.
    if (n > left_) {
        std::memset(out, 0, n);
        Fail("the stream ends inside a table");
        return false;
    }
    left_ -= n;
    const std::size_t buffered = std::min(n, end_ - at_);
    if (buffered > 0) std::memcpy(out, buffer_.data() + at_, buffered);
    at_ += buffered;
    std::size_t got = buffered;
    // By now the buffer is used up, so reading past it keeps the bytes in order, and large tables
    // are spared a second copy.
    if (got < n && n - got >= kReadPiece) {
        // A large table straight into its place.
        while (got < n) {
            const std::size_t r = Pull(out + got, n - got);
            if (r == 0) break;
            got += r;
        }
    }
    while (got < n) {
        const std::size_t piece = positional_ ? kReadPieceAt : kReadPiece;
        // Made at the first small read, so a stream without one never allocates it.
        if (buffer_.empty()) buffer_.resize(piece);
        at_ = 0;
        // left_ has already been lowered by n, so the bytes still to fetch are left_ plus what
        // this read lacks. With 100 bytes left and a read of 40, left_ is 60 and up to 100 are
        // asked for. The limit keeps the reader from taking bytes that follow the body.
        end_ = Pull(buffer_.data(), std::min(piece, left_ + (n - got)));
        if (end_ == 0) break;
        const std::size_t take = std::min(n - got, end_);
        std::memcpy(out + got, buffer_.data(), take);
        at_ = take;
        got += take;
    }
    // A reader by offset stores the bytes for Complete to hash; a sequential one hashes them now.
    // Either way it is the bytes handed out that count, not those read ahead.
    if (positional_) {
        Keep(out, got, nullptr);
    } else {
        hash_.Add(out, got);
    }
    if (got < n) {
        std::memset(out + got, 0, n - got);
        Fail("the stream ends before its body");
        return false;
    }
    return true;
}

namespace {

// Whether a Bloom filter of `words` words goes with a word index taken as the top 32 - shift
// bits of a 32-bit product: its size is exactly 2 to the power of those bits.
bool BloomFits(std::size_t words, uint32_t shift) {
    // The range is tested before the shift below, which would be undefined for a large enough
    // count. A shift of 31 goes with 2 words, one of 20 with 4096. With such a pair, no word index
    // can fall outside the filter.
    if (shift < 32 - kMaxBloomWordBits || shift > 31) return false;
    return words == std::size_t{1} << (32 - shift);
}

}  // namespace

// Checks what the scans would otherwise take on trust. Returns an empty string when the table
// passes, else the reason; the cheap tests of single fields come before the walks over slots and
// entries.
std::string CheckGramTables(GramTables& t, const std::vector<const SignatureRecord*>& records,
                            const std::vector<uint32_t>& lengths, bool scanned, std::size_t minBytes,
                            const Workers& workers) {
    // The record pointers are not in the stream and are set here. The table keeps the vector's own
    // memory, so the vector must outlive it and must not grow.
    t.records = records.data();
    if (t.recordCount < 0 || static_cast<std::size_t>(t.recordCount) > records.size())
        return "a gram table serves more records than the list holds";
    if (t.Empty()) return {};  // never scanned
    if (t.gramBytes != kMidGram && t.gramBytes != kLongGram)
        return "a gram table has grams of another length";
    // The mask covers the gram's bytes beyond the first four: a gram of 6 bytes gives 0xFFFF. From
    // 8 bytes on it is all ones, taken as a case of its own because shifting a 32-bit value by 32
    // is undefined.
    const uint32_t highMask = t.gramBytes >= 8 ? 0xFFFFFFFFu : (uint32_t{1} << (8 * (t.gramBytes - 4))) - 1;
    if (t.highMask != highMask) return "a gram table's mask does not go with its gram length";
    if (t.stride != 1 && t.stride != kWeakStride && t.stride != kStride)
        return "a gram table has another stride";
    if (t.bloomBits != 2 && t.bloomBits != 3) return "a gram table sets another number of filter bits";
    // With `scanned` false the size of the table's Bloom filter is not looked at.
    if (scanned && !BloomFits(t.bloom.size(), t.bloomShift))
        return "a Bloom filter's size does not go with its shift";
    if (t.slotCount == 0 || t.slots.size() != t.slotCount)
        return "a gram table's slot count is not its slots'";
    // Without branches in the loops: a fault is rare, and the tables are long. In blocks on
    // the workers, each block's findings or-ed into the table's.
    std::atomic<bool> freeSlot{false}, outside{false};
    const std::size_t entries = t.entries.size();
    workers.For(t.slots.size(), kCheckBlock, [&](std::size_t b, std::size_t e) {
        bool anyFree = false, anyOutside = false;
        for (std::size_t i = b; i < e; ++i) {
            const Slot& s = t.slots[i];
            anyFree |= s.first == kNoGroup;
            anyOutside |= s.first != kNoGroup && s.first >= entries;
        }
        // The flags only ever go from false to true, so the order in which blocks finish does not
        // matter, and each block writes a flag at most once.
        if (anyFree) freeSlot = true;
        if (anyOutside) outside = true;
    });
    if (outside) return "a slot's group starts outside the entries";
    // A lookup that steps from slot to slot until it meets its key or a free slot, as
    // LongTables::Group does, would never end for an absent gram in a full table.
    if (!freeSlot) return "a gram table has no free slot";
    // A group stores no length; the flag in `delta` marks its last entry. Without it on the final
    // entry, a walk through the last group would run past the array.
    if (!(t.entries.back().delta & kLastEntry)) return "the last group of a gram table has no end";
    if (t.second.size() != entries) return "a gram table's second checks are not one an entry";
    const std::size_t least = std::max<std::size_t>(minBytes, kMidMin);
    std::atomic<bool> unlisted{false}, empty{false}, shorter{false}, offsets{false};
    workers.For(entries, kCheckBlock, [&](std::size_t b, std::size_t end) {
        bool anyUnlisted = false, anyEmpty = false, anyShorter = false, anyOffsets = false;
        for (std::size_t i = b; i < end; ++i) {
            const GramEntry& e = t.entries[i];
            // The sign is tested first, since a negative index turned into std::size_t would be a
            // huge number.
            const bool listed = e.index >= 0 && static_cast<std::size_t>(e.index) < lengths.size();
            anyUnlisted |= !listed;
            // An entry outside the list gets length 0, so `lengths` is not read out of range. It
            // then counts as too short and with bad offsets too, which is why the unlisted case is
            // reported first below.
            const std::size_t n = listed ? lengths[static_cast<std::size_t>(e.index)] : 0;
            anyEmpty |= listed && n == 0;
            anyShorter |= n < least;
            // The flag of the group's end shares the field with the offset and is masked off
            // before the sum.
            const std::size_t delta = e.delta & ~kLastEntry;
            // Gram and both second checks must lie wholly inside the record, the checks being 8
            // bytes wide: in a record of 12 bytes, checkOff can be 4 at most. The sums are made in
            // std::size_t, so they do not wrap at the width of the fields.
            anyOffsets |= delta + t.gramBytes > n || std::size_t{e.checkOff} + 8 > n ||
                          std::size_t{t.second[i].checkOff} + 8 > n;
        }
        if (anyUnlisted) unlisted = true;
        if (anyEmpty) empty = true;
        if (anyShorter) shorter = true;
        if (anyOffsets) offsets = true;
    });
    if (unlisted) return "an entry names a record outside the list";
    if (empty) return "an entry names an empty record";
    if (shorter) return "an entry names a record too short for it";
    if (offsets) return "an entry's offsets are outside its record";
    return {};
}

// Looks only at what ties the filter to its two tables; the insides of the tables are left to
// CheckGramTables.
std::string CheckSharedFilter(const SharedFilter& f, const GramTables& longT, const GramTables& midT) {
    if (f.Empty()) return {};
    if (!BloomFits(f.bloom.size(), f.bloomShift)) return "a Bloom filter's size does not go with its shift";
    // One pass over the shared filter yields positions for both tables, so neither may be missing,
    // and both must have the grams and stride checked next.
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
// 2: the body's checksum by blocks (BlockHash).
constexpr uint32_t kFormatVersion = 2;

// The build's identity: the hash of the matcher's sources (made at build time), as 32 bytes.
std::array<unsigned char, 32> BuildIdentity() {
    // A shorter id leaves the remaining bytes zero. The second digit of a pair is read only when
    // the first is not the terminator, so the loop does not run past the string.
    std::array<unsigned char, 32> id{};
    const char* hex = kMatcherBuildId;
    // Takes lowercase hex digits only: '7' gives 7 and 'c' gives 12.
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < id.size() && hex[2 * i] != '\0' && hex[2 * i + 1] != '\0'; ++i)
        id[i] = static_cast<unsigned char>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
    return id;
}

bool AllZero(const MatcherTablesKey& key) {
    return std::all_of(key.begin(), key.end(), [](unsigned char b) { return b == 0; });
}

}  // namespace

namespace matcher_tables {

uint64_t BodyChecksum(const unsigned char* data, std::size_t size) {
    BlockHash h;
    h.Add(data, size);
    return h.Finish();
}

}  // namespace matcher_tables

namespace {

// Records a key's group digest covers: the key's digests are of groups of this many, so that
// they can be made on several threads and give the same key on any number of them.
constexpr std::size_t kKeyGroup = 4096;

// The digest of records [from, to): each one's byte count as written, whether bytes follow
// (a record without bytes is never found), and those bytes.
MatcherTablesKey GroupDigest(const std::vector<const SignatureRecord*>& records, std::size_t from,
                             std::size_t to) {
    Sha256 digest;
    // In pieces of up to 64 KiB: one call per record would cost more than the hashing.
    std::vector<unsigned char> piece;
    piece.reserve(1 << 16);
    auto flush = [&] {
        digest.Add(piece.data(), piece.size());
        piece.clear();
    };
    auto add = [&](const void* p, std::size_t n) {
        // Flushing first keeps the bytes in order when a large record bypasses the buffer. It also
        // means the insert never outgrows the reserved capacity: with 65000 bytes collected,
        // another 1000 would exceed 65536, so the buffer is emptied first.
        if (piece.size() + n > piece.capacity()) flush();
        if (n >= piece.capacity()) {
            digest.Add(p, n);
        } else {
            const auto* b = static_cast<const unsigned char*>(p);
            piece.insert(piece.end(), b, b + n);
        }
    };
    for (std::size_t i = from; i < to; ++i) {
        // The records are spread over the list's memory: the next ones asked for ahead.
        if (i + 16 < to) __builtin_prefetch(records[i + 16]);
        // Reading the record's `bytes` field touches the record itself, which the line above asked
        // for eight rounds earlier.
        if (i + 8 < to) __builtin_prefetch(records[i + 8]->bytes);
        const SignatureRecord* r = records[i];
        unsigned char b[5];
        // The count ahead of the bytes makes record boundaries part of the digest: "ab", "c" and
        // "a", "bc" differ although their joined bytes are equal.
        stream::Put(b, static_cast<uint32_t>(r->byteCount), 4);
        const bool bytes = r->byteCount > 0 && r->bytes != nullptr;
        b[4] = bytes ? 1 : 0;
        add(b, 5);
        if (bytes) add(r->bytes, static_cast<std::size_t>(r->byteCount));
    }
    flush();
    return digest.Finish();
}

}  // namespace

// The key stands for the list's contents and the strategies, not for addresses, so the same list
// loaded again gives the same key.
MatcherTablesKey TablesKeyOf(const SignatureRecord* first, int32_t count, const MatcherStrategies& strategies,
                             unsigned threads) {
    // The list's records: those of the matcher being built from it on this thread, when they
    // are these (a walk of the list is as long as the hashing), else walked here.
    const BuildOnThisThread build = BuildOfThisThread();
    std::vector<const SignatureRecord*> walked;
    // Count and first record together decide whether the build's list is this one; if either
    // differs, the list is walked.
    const bool built = build.records != nullptr && count > 0 &&
                       build.records->size() == static_cast<std::size_t>(count) &&
                       build.records->front() == first;
    // The walk ends at `count` or at the end of the list, whichever comes first, and the number of
    // records found is what goes into the key.
    if (!built)
        for (const SignatureRecord* r = first; static_cast<int32_t>(walked.size()) < count && r != nullptr;
             r = r->next)
            walked.push_back(r);
    const std::vector<const SignatureRecord*>& records = built ? *build.records : walked;
    // Rounded up: 4096 records make one group, 4097 make two, and an empty list makes none.
    const std::size_t groups = (records.size() + kKeyGroup - 1) / kKeyGroup;
    std::vector<MatcherTablesKey> digests(groups);
    const Workers workers(groups > 1 ? std::max(threads, build.threads) : 1);
    workers.For(groups, 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t g = b; g < e; ++g)
            digests[g] = GroupDigest(records, g * kKeyGroup, std::min(records.size(), (g + 1) * kKeyGroup));
    });
    Sha256 digest;
    // The length is given by hand and has to follow any change of the text.
    digest.Add("vomarel matcher tables key 2", 28);
    const unsigned char flags[2] = {static_cast<unsigned char>(strategies.anchorFilter),
                                    static_cast<unsigned char>(strategies.sharedFilter)};
    digest.Add(flags, 2);
    unsigned char n[4];
    stream::Put(n, static_cast<uint32_t>(records.size()), 4);
    digest.Add(n, 4);
    // The digests go in by group number, so neither the thread count nor the order of finishing
    // shows in the key, while the order of the records does.
    for (const MatcherTablesKey& d : digests) {
        if (AllZero(d)) return {};  // no digest to be had
        digest.Add(d.data(), d.size());
    }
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

namespace {

// Each field goes to its fixed offset. The checksum covers the body alone, so the header can be
// made after the body has been written.
void PutHeader(unsigned char* h, const MatcherTablesKey& key, uint64_t body, uint64_t checksum) {
    std::memcpy(h + kMagicAt, kMagic, sizeof kMagic);
    stream::Put(h + kVersionAt, kFormatVersion, 4);
    const auto id = BuildIdentity();
    std::memcpy(h + kBuildAt, id.data(), id.size());
    h[kWordsAt] = static_cast<unsigned char>(sizeof(void*));
    h[kWordsAt + 1] = static_cast<unsigned char>(sizeof(std::size_t));
    h[kWordsAt + 2] = 1;  // every field little-endian
    h[kWordsAt + 3] = 0;
    std::memcpy(h + kKeyAt, key.data(), key.size());
    stream::Put(h + kBodyBytesAt, body, 8);
    stream::Put(h + kChecksumAt, checksum, 8);
}

}  // namespace

std::vector<unsigned char> WriteMatcherTables(const SignatureMatcher& matcher, const MatcherTablesKey& key) {
    StreamWriter w;
    // Leaves room for the header, which needs the body's size and checksum and is filled in last.
    w.out.resize(kHeaderBytes);
    MatcherTablesAccess::WriteBody(matcher, w);
    const std::size_t body = w.out.size() - kHeaderBytes;
    PutHeader(w.out.data(), key, body, BodyChecksum(w.out.data() + kHeaderBytes, body));
    // A member of a local object is not moved by a plain return; without std::move the whole
    // stream would be copied.
    return std::move(w.out);
}

std::array<unsigned char, 96> WriteMatcherTables(const SignatureMatcher& matcher, const MatcherTablesKey& key,
                                                 const TablesSink& sink) {
    static_assert(kHeaderBytes == 96);
    std::array<unsigned char, kHeaderBytes> header{};
    // Holds the header's place with zeros while the body goes out. The caller has to write the
    // returned header over these first 96 bytes; until then the stream lacks its magic and
    // ReadStream refuses it.
    sink(header.data(), header.size());
    StreamWriter w(sink);
    MatcherTablesAccess::WriteBody(matcher, w);
    // The buffered rest must go out before the size and checksum are taken for the header.
    w.Flush();
    PutHeader(header.data(), key, w.Given(), w.Checksum());
    return header;
}

std::unique_ptr<SignatureMatcher> ReadMatcherTables(const SignatureRecord* first, int32_t count,
                                                    const MatcherStrategies& strategies,
                                                    const unsigned char* data, std::size_t size,
                                                    std::string* refusal, unsigned threads) {
    return ReadMatcherTables(first, count, strategies, TablesKeyOf(first, count, strategies), data, size,
                             refusal, threads);
}

std::unique_ptr<SignatureMatcher> ReadMatcherTables(const SignatureRecord* first, int32_t count,
                                                    const MatcherStrategies& strategies,
                                                    const MatcherTablesKey& key, const unsigned char* data,
                                                    std::size_t size, std::string* refusal,
                                                    unsigned threads) {
    if (data == nullptr) size = 0;
    const TablesAt at = [data, size](unsigned char* to, std::size_t n, uint64_t from) -> std::size_t {
        // Tested before the subtraction below, which would wrap for an offset past the end. The
        // function changes nothing it captures, so several workers may call it at once.
        if (from >= size) return 0;
        const std::size_t take = std::min<std::size_t>(n, size - static_cast<std::size_t>(from));
        std::memcpy(to, data + from, take);
        return take;
    };
    return ReadMatcherTables(first, count, strategies, key, at, size, threads, refusal);
}

namespace {

// The header from `header`, then the body from the reader `body` makes for its size.
std::unique_ptr<SignatureMatcher> ReadStream(const SignatureRecord* first, int32_t count,
                                             const MatcherStrategies& strategies, const MatcherTablesKey& key,
                                             const TablesSource& header,
                                             const std::function<StreamReader(std::size_t)>& body,
                                             std::size_t size, unsigned threads, std::string* refusal) {
    // Every refusal goes through here: the caller gets null and, if it asked for it, the reason.
    auto refuse = [&](std::string reason) -> std::unique_ptr<SignatureMatcher> {
        if (refusal != nullptr) *refusal = std::move(reason);
        return nullptr;
    };
    unsigned char h[kHeaderBytes];
    std::size_t got = 0;
    // The source may hand over the header in pieces. With too small a size it is not asked at all,
    // and the test below refuses.
    while (size >= kHeaderBytes && got < kHeaderBytes) {
        const std::size_t n = header(h + got, kHeaderBytes - got);
        if (n == 0) break;
        got += n;
    }
    if (got < kHeaderBytes) return refuse("the stream is shorter than its header");
    if (std::memcmp(h + kMagicAt, kMagic, sizeof kMagic) != 0)
        return refuse("not a stream of matcher tables");
    if (stream::Get(h + kVersionAt, 4) != kFormatVersion) return refuse("another format version");
    const auto id = BuildIdentity();
    // Tables are tied to the matcher's sources: another build id refuses them even when format and
    // key agree.
    if (std::memcmp(h + kBuildAt, id.data(), id.size()) != 0) return refuse("written by another build");
    // The fields are of fixed width: the writer's word sizes do not matter, as long as they
    // are ones a build can have.
    const unsigned char ptr = h[kWordsAt], sz = h[kWordsAt + 1];
    if ((ptr != 4 && ptr != 8) || (sz != 4 && sz != 8) || h[kWordsAt + 2] != 1 || h[kWordsAt + 3] != 0)
        return refuse("written with unknown word sizes");
    if (AllZero(key) || std::memcmp(h + kKeyAt, key.data(), key.size()) != 0)
        return refuse("compiled from another list or with other strategies");
    const uint64_t bodyBytes = stream::Get(h + kBodyBytesAt, 8);
    // The subtraction cannot wrap, since a whole header was only read when size is at least
    // kHeaderBytes.
    if (bodyBytes != size - kHeaderBytes)
        return refuse(bodyBytes > size - kHeaderBytes ? "the stream is shorter than its body"
                                                      : "the stream is longer than its body");
    // Made only now, after the header has been consumed, because a sequential source must stand at
    // the first byte of the body.
    StreamReader r = body(size - kHeaderBytes);
    std::string why;
    std::unique_ptr<SignatureMatcher> m = MatcherTablesAccess::ReadBody(
        first, count, strategies, r, stream::Get(h + kChecksumAt, 8), threads, why);
    if (!m) return refuse(why);
    return m;
}

}  // namespace

std::unique_ptr<SignatureMatcher> ReadMatcherTables(const SignatureRecord* first, int32_t count,
                                                    const MatcherStrategies& strategies,
                                                    const MatcherTablesKey& key, const TablesSource& source,
                                                    std::size_t size, std::string* refusal) {
    // The same source serves header and body, one after the other. Being sequential, it is read on
    // a single thread.
    return ReadStream(
        first, count, strategies, key, source, [&](std::size_t body) { return StreamReader(source, body); },
        size, 1, refusal);
}

std::unique_ptr<SignatureMatcher> ReadMatcherTables(const SignatureRecord* first, int32_t count,
                                                    const MatcherStrategies& strategies,
                                                    const MatcherTablesKey& key, const TablesAt& at,
                                                    std::size_t size, unsigned threads,
                                                    std::string* refusal) {
    // Turns the source by offset into a sequential one for the header, moving on by what each call
    // really gave.
    uint64_t headerAt = 0;
    const TablesSource header = [&](unsigned char* to, std::size_t n) {
        const std::size_t got = at(to, n, headerAt);
        headerAt += got;
        return got;
    };
    // The reader counts from the start of the body, so its offset 0 is byte kHeaderBytes of the
    // stream. `at` is held by reference, which is enough because the reader lives only inside the
    // ReadStream call below.
    const StreamReader::SourceAt bodyAt = [&at](unsigned char* to, std::size_t n, uint64_t from) {
        return at(to, n, kHeaderBytes + from);
    };
    return ReadStream(
        first, count, strategies, key, header, [&](std::size_t body) { return StreamReader(bodyAt, body); },
        size, threads, refusal);
}
