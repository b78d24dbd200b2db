/*
 * Turns one list of signatures into either of two forms: the text of a signature file, joined in a
 * string and then written out whole, or a chain of records in memory. The chain keeps one blank
 * record at its end. Adding fills that record and links a new blank one behind it, so a pointer
 * handed out earlier still leads to the same record.
 */
#include "tests/support/Signatures.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "tests/support/TempTree.h"

namespace support {

std::string SignatureFileText(const std::vector<Signature>& signatures, Layout layout) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char* const end = layout == Layout::marked ? " /n\n" : "\n";
    std::string text = std::to_string(signatures.size()) + (layout == Layout::marked ? "/n\n" : "\n");
    for (const Signature& s : signatures) {
        text += s.name + " " + std::to_string(s.bytes.size());
        for (std::uint8_t b : s.bytes) {
            text += ' ';
            // High nibble first: 0x4C gives kHex[4] and kHex[12], "4C".
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
        text += end;
    }
    return text;
}

void WriteSignatureFile(const std::string& hostPath, const std::vector<Signature>& signatures,
                        Layout layout) {
    WriteFile(hostPath, SignatureFileText(signatures, layout));
}

SignatureSet::SignatureSet() { records_.push_back(std::make_unique<SignatureRecord>()); }

SignatureSet::SignatureSet(const std::vector<Signature>& signatures) : SignatureSet() {
    for (const Signature& s : signatures) Add(s.bytes, s.name);
}

void SignatureSet::Add(const std::vector<std::uint8_t>& bytes, const std::string& name,
                       std::optional<std::int32_t> count) {
    // Checked before anything changes, so a throw leaves the set as it was.
    if (count.value_or(0) > static_cast<std::int32_t>(bytes.size()))
        throw std::invalid_argument("a record of " + name + " states more bytes than it has");
    // The trailing record is filled and a new one follows it, as the loader does.
    SignatureRecord& r = *records_.back();
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    r.byteCount = count.value_or(static_cast<std::int32_t>(bytes.size()));
    blocks_.push_back(std::make_unique<std::uint8_t[]>(bytes.empty() ? 1 : bytes.size()));
    std::copy(bytes.begin(), bytes.end(), blocks_.back().get());
    r.bytes = r.byteCount > 0 ? blocks_.back().get() : nullptr;
    // `r` names the record and not its slot in the vector, so it stays valid when emplace_back
    // reallocates.
    r.next = records_.emplace_back(std::make_unique<SignatureRecord>()).get();
}

std::vector<const SignatureRecord*> SignatureSet::Records() const {
    std::vector<const SignatureRecord*> records;
    // Written as i + 1 so that an empty vector cannot wrap the bound.
    for (std::size_t i = 0; i + 1 < records_.size(); ++i) records.push_back(records_[i].get());
    return records;
}

}  // namespace support
