// The sampled gram filter for records of kMidMin bytes or more: its compiled tables, how
// they are built from the records, and the scan that tests every stride-th position of a
// block against them. One kind of table (GramTables) serves every gram path of the matcher:
// the records of 8 to 10 bytes (5-byte grams, stride 4), of 11 bytes or more (8-byte grams,
// stride 4), the weak ones (5-byte grams, stride 2), all of them at every position (8-byte
// grams, stride 1), and the grams the anchored filter registers (BuildGramTablesAt).
//
// A filter works on grams of `gramBytes` consecutive bytes (5 or 8). Each record registers
// one gram for each residue modulo the stride, chosen where its grams are rarest in real
// executables; any occurrence of the record then puts one registered gram at a data
// position that is a multiple of the stride. A tested position goes through a Bloom filter
// (two bits in one 32-bit word; three at stride 1, where the filter has half as many words
// per gram, so that it stays in L2) and, when it passes, through an open-addressed table of the
// distinct grams, whose slot holds a 32-bit tag of the gram and where its group of
// (record, offset) entries starts; each candidate is compared by 8 of its bytes outside the
// gram, then by 8 more, then in full. A slot whose tag matches but whose gram differs only
// adds candidates that these comparisons reject, so the table keeps no copy of the grams,
// and a lookup costs the slot and the entries only.
//
// When there are few records, those of 11 bytes or more (8-byte grams) and those of 8 to 10
// bytes (5-byte grams) share one pass over the data (SharedFilter): each tested position
// costs one filter word (one gather) for both instead of two. The word is chosen by the
// first five bytes (all eight where the first four are one byte repeated: too common to
// tell positions apart, and no 5-byte gram is registered there), the two bits in it by
// each set's own gram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "scan/matcher/Workers.h"
#include "signatures/SignatureList.h"

namespace vomarel::matcher {

constexpr std::size_t kStride = 4;      // every kStride-th position is tested
constexpr std::size_t kWeakStride = 2;  // for records whose every anchor choice is common
constexpr std::size_t kWeakGram = 5;    // at stride 2 (a record of 8 bytes has one 8-byte gram)
// When some of those are still weak at stride 2, every record of kMidMin bytes or more goes
// to one filter tested at every position: one pass instead of three, and with a single
// anchor each record can take its rarest gram (measured on real files with 100,000
// signatures: about 30% fewer lookups than the three passes together).
constexpr std::size_t kEveryStride = 1;
constexpr std::size_t kEveryGram = 8;
constexpr float kWeakPassCost = 0.67f;   // measured cycles per data position at stride 2
constexpr float kEveryPassCost = 1.45f;  // and at stride 1
constexpr float kWeakShare = 3e-4f;      // an anchor this common makes a record weak
constexpr std::size_t kMidMin = 8;       // records of 8 to 10 bytes: 5-byte grams
constexpr std::size_t kMidGram = 5;
constexpr std::size_t kLongMin = 11;  // records of 11 bytes or more: 8-byte grams
constexpr std::size_t kLongGram = 8;
constexpr std::size_t kSharedPassMax = 20000;  // long and mid records sharing one pass, at most
constexpr uint32_t kMaxBloomWordBits = 19;     // at most 2 MiB of filter (32-bit words)
constexpr uint32_t kNoGroup = 0xFFFFFFFFu;

// One registered gram of a record: the record's bytes start `delta` bytes before it.
struct GramEntry {
    int32_t index;      // the record's index in list order
    uint16_t delta;     // offset of the gram inside the record, or'd with kLastEntry on a group's last entry
    uint16_t checkOff;  // offset of 8 further bytes of the record, compared first
    uint64_t check;     // those bytes
};
constexpr uint16_t kLastEntry = 0x8000u;

// What an entry whose 8 bytes matched is compared with next, before the whole record: 8
// more of its bytes (those that the gram and the first 8 leave out, as far as they go).
// Kept apart from the entries, which a lookup walks, because few entries get this far.
// (The record's length is read from the record itself, at the full comparison.)
// 10 bytes an entry: the check as 16-bit parts, so that nothing pads the array.
struct GramSecond {
    uint16_t check[4];  // those bytes, as the parts of their little-endian value, lowest first
    uint16_t checkOff;  // offset of those 8 bytes inside the record (below 2,100)
    uint64_t Check() const {
        return uint64_t{check[0]} | uint64_t{check[1]} << 16 | uint64_t{check[2]} << 32 |
               uint64_t{check[3]} << 48;
    }
    static GramSecond Of(uint64_t value, std::size_t offset) {
        return {{static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16),
                 static_cast<uint16_t>(value >> 32), static_cast<uint16_t>(value >> 48)},
                static_cast<uint16_t>(offset)};
    }
};
static_assert(sizeof(GramSecond) == 10);

struct Slot {
    uint32_t tag;    // low half of the gram's key, xor'd with its high half
    uint32_t first;  // the group's first entry; kNoGroup when the slot is free
};

// The sets of multipliers a filter may take (GramTables::wordMul, bitsMul), in the order
// BuildBloom tries them; the sets from kBloomMultipliersFirst on only where the all-zero gram
// passes under each of the first ones.
inline constexpr uint32_t kBloomMultipliers[][4] = {{0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu},
                                                    {0x165667B1u, 0xD3A2646Du, 0xFD7046C5u, 0xB55A4F09u},
                                                    {0x8DA6B343u, 0xD8163841u, 0xCB1AB31Fu, 0x2C1B3C6Du},
                                                    {0x297A2D39u, 0x68E31DA5u, 0x1B873593u, 0xCC9E2D51u},
                                                    {0x7FEB352Du, 0x846CA68Bu, 0xED5AD4BBu, 0xAC4C1B51u},
                                                    {0x31848BABu, 0x21F0AAADu, 0xD35A2D97u, 0x4B2F3F6Bu},
                                                    {0x5BD1E995u, 0xCC9E2D53u, 0x94D049BBu, 0xBF58476Du},
                                                    {0x2545F491u, 0x9E3779B9u, 0xF1357AEBu, 0x6A09E667u}};
inline constexpr std::size_t kBloomMultipliersFirst = 4;

struct GramTables {
    uint32_t gramBytes = kLongGram;
    uint32_t stride = kStride;
    uint32_t bloomBits = 2;           // bits a gram sets in its filter word: 2, or 3 at stride 1
    uint32_t highMask = 0xFFFFFFFFu;  // of the key's second word: the bytes 4..7 the gram has

    // Bloom filter of the registered grams. With the gram's key as two 32-bit words lo, hi:
    // the word is (lo * wordMul[0] + hi * wordMul[1]) >> bloomShift; with f the fields at
    // bits 27..31, 22..26 (and 17..21) of lo * bitsMul[0] + hi * bitsMul[1], the bits are
    // 31 - f, so that the scan tests each by shifting the word left by f into its sign bit.
    std::vector<uint32_t> bloom;
    uint32_t bloomShift = 32;
    // The all-zero gram stands wherever the data has a zero run. When no record registered
    // it, the scan skips the stretches inside zero runs (rejectZero). It always lands on
    // word 0, bit 31, and the multipliers are chosen so that no registered gram sets that
    // bit as well: the filter itself then rejects it everywhere else.
    bool rejectZero = false;
    uint32_t wordMul[2] = {0, 0};
    uint32_t bitsMul[2] = {0, 0};

    // Three slots a distinct gram while the table stays within 2 MiB, two beyond (any count,
    // not a power of two: at 100,000 signatures a power of two left the table a third full
    // and cost 2 MiB more).
    std::vector<Slot> slots;
    uint32_t slotCount = 0;
    std::vector<uint64_t> groupKey;  // while building: the distinct grams, ascending
    std::vector<GramEntry> entries;  // by gram, then by descending index
    std::vector<GramSecond> second;  // one for each entry
    const SignatureRecord* const* records = nullptr;
    int32_t recordCount = 0;  // records it serves

    bool Empty() const { return entries.empty(); }
    std::size_t MemoryUsed() const;

    uint32_t BloomWord(uint32_t lo, uint32_t hi) const {
        return (lo * wordMul[0] + hi * wordMul[1]) >> bloomShift;
    }
    uint32_t BloomMask(uint32_t lo, uint32_t hi) const {
        constexpr uint32_t kTop = 0x80000000u;
        const uint32_t h = lo * bitsMul[0] + hi * bitsMul[1];
        const uint32_t third = bloomBits == 3 ? kTop >> (h >> 17 & 31) : 0;
        return kTop >> (h >> 27) | kTop >> (h >> 22 & 31) | third;
    }
    bool BloomHas(uint64_t key) const {
        const uint32_t lo = static_cast<uint32_t>(key), hi = static_cast<uint32_t>(key >> 32);
        const uint32_t m = BloomMask(lo, hi);
        return (bloom[BloomWord(lo, hi)] & m) == m;
    }
    // The first slot of a gram's probe sequence: the high 32 bits of its hash, scaled to the count.
    uint32_t SlotOf(uint64_t key) const {
        return static_cast<uint32_t>(((key * 0xD6E8FEB86659FD93ull) >> 32) * slotCount >> 32);
    }
    uint32_t NextSlot(uint32_t h) const { return h + 1 == slotCount ? 0 : h + 1; }
    static uint32_t Tag(uint64_t key) {
        return static_cast<uint32_t>(key) ^ static_cast<uint32_t>(key >> 32);
    }
    // While building: whether some record registered the gram.
    bool Registered(uint64_t key) const;
};

// Builds the filter of `gramBytes`-byte grams tested every `stride` positions for the records
// of the given indices (each at least gramBytes + stride - 1 and at least kMidMin bytes long:
// an entry's checks read 8 of its bytes; with distinct byte strings). With `weak` given, a
// record that has no anchor rarer than kWeakShare for some residue is left out of the filter
// and appended to `weak` instead. With `shared`, the table is meant for a SharedFilter: it
// gets no Bloom filter of its own and keeps its grams for BuildSharedFilter (or BuildBloom);
// a 5-byte table then registers no gram starting with a run (SharedFilter::RunWord), and a
// record whose every anchor of some residue starts so goes to `weak` too.
void BuildGramTables(GramTables& t, const std::vector<const SignatureRecord*>& records,
                     const std::vector<int32_t>& indices, uint32_t gramBytes, uint32_t stride,
                     std::vector<int32_t>* weak = nullptr, bool shared = false,
                     const Workers& workers = Workers::One());

// The table of the records of at least `minBytes` bytes of a built table `whole` (whose
// records are the first `listSize` of its list): its entries of those records, in its order,
// with their checks, and a gram table and Bloom filter of their own (the FindLastLong
// matcher's, where every long record is in the whole list's table).
void BuildGramTablesOf(GramTables& t, const GramTables& whole, std::size_t minBytes, std::size_t listSize,
                       const Workers& workers = Workers::One());

// The records of the given indices that BuildGramTables with the same arguments would append
// to `weak`, in the same order, without building anything.
std::vector<int32_t> WeakRecords(const std::vector<const SignatureRecord*>& records,
                                 const std::vector<int32_t>& indices, uint32_t gramBytes, uint32_t stride,
                                 bool shared = false, const Workers& workers = Workers::One());

// The table's own Bloom filter, for one built with `shared` that has no partner after all.
void BuildBloom(GramTables& t);

// One Bloom filter in front of the tables of the long and the mid records, tested every
// kStride-th position. With a position's gram as two 32-bit words lo, hi: the word is
// (lo * wordMul[0] + (hi & mask) * wordMul[1]) >> bloomShift, mask being the mid gram's
// (its 5th byte) or, where lo is a run, all of hi; the two bits of set k come from the top of
// (lo + 1) * bitsMul[k][0] + (hi & its highMask) * bitsMul[k][1]. The +1 keeps the all-zero
// gram off bit 0 of word 0, where it would always land.
struct SharedFilter {
    std::vector<uint32_t> bloom;
    uint32_t bloomShift = 32;
    uint32_t wordMask = 0xFFu;
    uint32_t wordMul[2] = {0, 0};
    uint32_t bitsMul[2][2] = {{0, 0}, {0, 0}};  // [0] the long table's, [1] the mid table's
    uint32_t highMask[2] = {0xFFFFFFFFu, 0xFFu};

    // Four times the same byte (zeros, padding).
    static bool RunWord(uint32_t lo) { return lo == (lo >> 8 | lo << 24); }
    bool Empty() const { return bloom.empty(); }
    std::size_t MemoryUsed() const { return bloom.capacity() * sizeof(uint32_t); }

    uint32_t BloomWord(uint32_t lo, uint32_t hi) const {
        return (lo * wordMul[0] + (hi & (RunWord(lo) ? 0xFFFFFFFFu : wordMask)) * wordMul[1]) >> bloomShift;
    }
    uint32_t BloomMask(int k, uint32_t lo, uint32_t hi) const {
        const uint32_t h = (lo + 1) * bitsMul[k][0] + (hi & highMask[k]) * bitsMul[k][1];
        return uint32_t{1} << (h >> 27) | uint32_t{1} << (h >> 22 & 31);
    }
    bool BloomHas(int k, uint64_t key) const {
        const uint32_t lo = static_cast<uint32_t>(key), hi = static_cast<uint32_t>(key >> 32);
        if (k == 1 && RunWord(lo)) return false;
        const uint32_t m = BloomMask(k, lo, hi);
        return (bloom[BloomWord(lo, hi)] & m) == m;
    }
};

// Builds the shared filter of a long (8-byte grams) and a mid (5-byte grams) table, both
// non-empty, built with `shared` and stride kStride; their grams are then dropped.
void BuildSharedFilter(SharedFilter& f, GramTables& longT, GramTables& midT);

// As GramScan, over both tables of a shared filter at once.
int32_t SharedScan(const SharedFilter& f, const GramTables& longT, const GramTables& midT,
                   const unsigned char* data, std::size_t size, int32_t best, int32_t top);

// A record's gram registered at a chosen offset `delta` of its bytes.
struct GramAnchor {
    int32_t index;
    uint32_t delta;
};

// Builds the gram table and Bloom filter of the given anchors, for a scan that chooses its
// own positions (the stride is unused).
void BuildGramTablesAt(GramTables& t, const std::vector<const SignatureRecord*>& records,
                       const std::vector<GramAnchor>& anchors, uint32_t gramBytes,
                       const Workers& workers = Workers::One());

// Looks the grams starting at the data positions pos[0, n) up in the gram table (n at most
// kLookUpBatch; each pos + gramBytes <= size) and compares their candidates in full.
constexpr std::size_t kLookUpBatch = 64;
int32_t LookUpGrams(const GramTables& t, const unsigned char* data, std::size_t size, const std::size_t* pos,
                    std::size_t n, int32_t best);

// The highest record index above `best` whose bytes stand inside data[0, size), or
// `best` when there is none; stops early once `top` is found.
int32_t GramScan(const GramTables& t, const unsigned char* data, std::size_t size, int32_t best, int32_t top);

// Whether the scans take their AVX2 kernels (where the processor has AVX2, unless
// VOMAREL_NO_AVX2 is set or UsePortableKernels(true) was called); else the portable ones.
bool Avx2Kernels();
// For the fuzzer: the portable kernels from now on (true), or back to the processor's choice.
// Not to be called while another thread scans.
void UsePortableKernels(bool portable);

}  // namespace vomarel::matcher
