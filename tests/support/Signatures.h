// Signature lists for tests and benchmarks, built one way and given in either form the
// system meets them in: the text of a signature file ("sign.dat"), and the records in memory
// laid out as the loader lays them out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signatures/SignatureList.h"
#include "tests/support/Bytes.h"

namespace support {

struct Signature {
    std::string name;
    Bytes bytes;
};

// How a signature file's lines end.
enum class Layout {
    marked,  // the count and each record followed by "/n", as demo/sign.dat has them:
             // "2/n\nCOM 4 E9 12 34 56 /n\n..."
    bare,    // without the markers: "2\nCOM 4 E9 12 34 56\n..."
};

// The text of a signature file holding `signatures` in order: the count, then one line a
// record of its name, its byte count and its bytes in upper-case hexadecimal.
std::string SignatureFileText(const std::vector<Signature>& signatures, Layout layout = Layout::marked);

// Writes that text to a host path (folders on the way are created); throws when it cannot.
void WriteSignatureFile(const std::string& hostPath, const std::vector<Signature>& signatures,
                        Layout layout = Layout::marked);

// Signature records in memory, owned by the set: chained through `next` in order, followed by
// a trailing empty record, as a loaded SignatureList holds them. Each record's bytes are a
// heap block of exactly their size, so that a read past either end is caught by the address
// sanitizer. Records keep their places when more are added.
class SignatureSet {
public:
    SignatureSet();
    explicit SignatureSet(const std::vector<Signature>& signatures);
    SignatureSet(const SignatureSet&) = delete;
    SignatureSet& operator=(const SignatureSet&) = delete;
    SignatureSet(SignatureSet&&) = default;
    SignatureSet& operator=(SignatureSet&&) = default;

    // Adds a record of the bytes' own size, or of the byte count `count` as a file may state
    // it (0 and below: a record without bytes, as the loader keeps one).
    void Add(const std::vector<std::uint8_t>& bytes, const std::string& name,
             std::optional<std::int32_t> count = std::nullopt);

    const SignatureRecord* First() const { return records_.front().get(); }
    std::int32_t Count() const { return static_cast<std::int32_t>(records_.size() - 1); }
    // The records before the trailing one, in order.
    std::vector<const SignatureRecord*> Records() const;
    // The bytes of record `i` (none when its count is 0 or below).
    std::vector<std::uint8_t> Bytes(std::size_t i) const {
        const SignatureRecord& r = *records_[i];
        const std::size_t size = r.byteCount > 0 ? static_cast<std::size_t>(r.byteCount) : 0;
        return std::vector<std::uint8_t>(r.bytes, r.bytes + size);
    }

private:
    std::vector<std::unique_ptr<SignatureRecord>> records_;  // the last one is the trailing record
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
};

}  // namespace support
