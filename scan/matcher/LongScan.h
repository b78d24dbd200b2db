// The compiled tables of the sampled gram filter for records of kLongMin bytes or more,
// and the scan that tests every kStride-th position of a block against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "signatures/SignatureList.h"

namespace vomarel::matcher {

constexpr std::size_t kGram = 4;                      // bytes per gram
constexpr std::size_t kStride = 4;                    // every kStride-th position is tested
constexpr std::size_t kLongMin = kStride + kGram - 1;  // shortest record the filter takes
constexpr uint32_t kMaxBloomWordBits = 19;            // at most 2 MiB of filter (32-bit words)

// One registered gram of a record: the record's bytes start `delta` bytes before it.
struct LongEntry {
    int32_t index;      // the record's index in list order
    uint16_t delta;     // offset of the gram inside the record
    uint16_t checkOff;  // offset of a second word of the record, compared first
    uint32_t check;     // that word
    uint32_t length;    // the record's byte count
};

struct Slot {
    uint32_t key;    // the gram
    uint32_t group;  // index into groupStart; 0xFFFFFFFF when the slot is free
};

struct LongTables {
    // Bloom filter of the registered grams: two bits in one 32-bit word; the word chosen by
    // one multiplicative hash, the bits by another.
    std::vector<uint32_t> bloom;
    uint32_t bloomShift = 32;
    uint32_t bloomMulWord = 0;
    uint32_t bloomMulBits = 0;
    std::vector<Slot> slots;
    uint32_t slotShift = 64;
    uint32_t slotMask = 0;
    std::vector<uint32_t> groupStart;  // group g is entries[groupStart[g], groupStart[g + 1])
    std::vector<LongEntry> entries;    // by gram, then by descending index
    const SignatureRecord* const* records = nullptr;

    uint32_t BloomWord(uint32_t gram) const { return (gram * bloomMulWord) >> bloomShift; }
    uint32_t BloomMask(uint32_t gram) const {
        const uint32_t h = gram * bloomMulBits;
        return uint32_t{1} << (h >> 27) | uint32_t{1} << (h >> 22 & 31);
    }
    bool BloomHas(uint32_t gram) const {
        const uint32_t m = BloomMask(gram);
        return (bloom[BloomWord(gram)] & m) == m;
    }
    uint32_t SlotOf(uint32_t gram) const {
        return static_cast<uint32_t>((uint64_t{gram} * 0xD6E8FEB86659FD93ull) >> slotShift);
    }
    // The gram's group, or 0xFFFFFFFF when no record registered it.
    uint32_t Group(uint32_t gram) const {
        for (uint32_t h = SlotOf(gram);; h = (h + 1) & slotMask) {
            const Slot& s = slots[h];
            if (s.group == 0xFFFFFFFFu || s.key == gram) return s.group;
        }
    }
};

// The highest record index above `best` whose bytes stand inside data[0, size), or
// `best` when there is none; stops early once `top` is found. size >= kLongMin.
int32_t LongScan(const LongTables& t, const unsigned char* data, std::size_t size, int32_t best, int32_t top);

}  // namespace vomarel::matcher
