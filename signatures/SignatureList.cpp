// The signature list's storage: records and byte blocks carved from a few large slabs.
#include "signatures/SignatureList.h"

#include <cstring>

namespace {
constexpr std::size_t kSlabSize = 256 * 1024;
constexpr std::size_t kRecordSlab = 4096;  // records a slab (160 KiB)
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

SignatureRecord* SignatureList::NewRecord() {
    if (recordsLeft_ == 0) {
        recordSlabs_.push_back(std::make_unique<SignatureRecord[]>(kRecordSlab));
        recordsLeft_ = kRecordSlab;
    }
    SignatureRecord* record = &recordSlabs_.back()[kRecordSlab - recordsLeft_];
    --recordsLeft_;
    std::memset(record->name, 0, sizeof record->name);
    record->byteCount = 0;
    record->bytes = nullptr;
    record->next = nullptr;
    return record;
}

unsigned char* SignatureList::NewBlock(std::size_t size) {
    if (size == 0) return nullptr;
    if (size > kSlabSize / 4) {
        // A large block gets a slab of its own; the current slab stays open for small ones.
        blocks_.push_back(std::make_unique<unsigned char[]>(size));
        return blocks_.back().get();
    }
    if (size > slabLeft_) {
        blocks_.push_back(std::make_unique<unsigned char[]>(kSlabSize));
        slabNext_ = blocks_.back().get();
        slabLeft_ = kSlabSize;
    }
    unsigned char* block = slabNext_;
    slabNext_ += size;
    slabLeft_ -= size;
    return block;
}

void SignatureList::Clear() {
    count = 0;
    first = nullptr;
    cursor = nullptr;
    recordSlabs_.clear();
    recordsLeft_ = 0;
    blocks_.clear();
    slabNext_ = nullptr;
    slabLeft_ = 0;
}

SignatureList& TheSignatureList() {
    static SignatureList list;
    return list;
}
