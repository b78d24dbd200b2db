// The signature matcher: compiled once from a signature list, it sees only bytes.
// For a block of bytes it answers which record, last in list order, stands wholly
// inside the block: the answer of comparing every record against every position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "signatures/SignatureList.h"

// Records of at least this many bytes are the long records: the only ones that can stand
// across the boundary of two chunks that share 50 bytes, and the only ones FindLastLong
// looks for.
inline constexpr std::size_t kLongRecordMin = 52;

class SignatureMatcher {
public:
    // Compiles the first `count` records from `first` (none when count <= 0).
    SignatureMatcher(const SignatureRecord* first, int32_t count);
    explicit SignatureMatcher(const SignatureList& list);
    ~SignatureMatcher();
    SignatureMatcher(SignatureMatcher&&) noexcept;
    SignatureMatcher& operator=(SignatureMatcher&&) noexcept;

    // Index, in list order (0-based), of the last record whose whole byte string stands
    // inside data[0, size); -1 when none does. Records of byte count 0 or less never match.
    int32_t FindLast(const unsigned char* data, std::size_t size) const;
    // As FindLast, over the long records only (kLongRecordMin bytes or more); the shorter
    // ones are never found. Its cost follows the long records, not the whole list.
    int32_t FindLastLong(const unsigned char* data, std::size_t size) const;

    int32_t RecordCount() const;
    const SignatureRecord* Record(int32_t index) const;
    // Byte count of the longest record (0 when there is none).
    std::size_t LongestSignature() const;
    // Bytes of memory the compiled tables hold.
    std::size_t MemoryUsed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The plain method: every record compared against every position, in list order.
// The reference the matcher must agree with on every input.
int32_t FindLastPlain(const std::vector<const SignatureRecord*>& records,
                      const unsigned char* data, std::size_t size);
