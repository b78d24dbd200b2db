// The signature list's storage: records and byte blocks carved from a few large slabs. The
// slabs are not cleared: each record is set when it is carved, each block written whole by
// the loader, and nothing reads the part of a slab not carved yet.
#include "signatures/SignatureList.h"

#include <cstring>

namespace {
constexpr std::size_t kSlabSize = 256 * 1024;  // four times the largest block carved from one
constexpr std::size_t kRecordSlab = 4096;      // records a slab (160 KiB)
}  // namespace

SignatureList::SignatureList() = default;
SignatureList::~SignatureList() = default;

std::vector<const SignatureRecord*> SignatureList::Records() const {
    std::vector<const SignatureRecord*> out;
    if (count <= 0) return out;
    out.reserve(static_cast<std::size_t>(count));
    const SignatureRecord* r = first;
    for (int32_t i = 0; i < count && r != nullptr; ++i, r = r->next) out.push_back(r);
    return out;
}

void SignatureList::NewRecordSlab() {
    recordSlabs_.push_back(std::make_unique_for_overwrite<SignatureRecord[]>(kRecordSlab));
    recordNext_ = recordSlabs_.back().get();
    recordsLeft_ = kRecordSlab;
}

unsigned char* SignatureList::NewBlockSlab(std::size_t size) {
    if (size == 0) return nullptr;
    if (size > kOwnSlab) {
        // A large block gets a slab of its own; the current slab stays open for small ones.
        blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size));
        return blocks_.back().get();
    }
    blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(kSlabSize));
    unsigned char* block = blocks_.back().get();
    slabNext_ = block + size;
    slabLeft_ = kSlabSize - size;
    return block;
}

void SignatureList::Clear() {
    count = 0;
    first = nullptr;
    cursor = nullptr;
    recordSlabs_.clear();
    recordNext_ = nullptr;
    recordsLeft_ = 0;
    blocks_.clear();
    slabNext_ = nullptr;
    slabLeft_ = 0;
}

SignatureList& TheSignatureList() {
    static SignatureList list;
    return list;
}
