// SHA-256 through Windows' BCrypt.
#include "platform/Sha256.h"

#include <windows.h>
#include <bcrypt.h>

namespace {

// The state behind Sha256::state_. A null hash means that setup failed; failed stays set once any
// piece of data was refused, so a digest of partial data is never given out.
struct Hash {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;
};

}  // namespace

Sha256::Sha256() : state_(new Hash) {
    auto* h = static_cast<Hash*>(state_);
    // A constructor that fails does not throw: it leaves both handles null, on which Add does
    // nothing and Final returns false.
    if (BCryptOpenAlgorithmProvider(&h->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(h->algorithm, &h->hash, nullptr, 0, nullptr, 0, 0) != 0) {
        if (h->algorithm != nullptr) BCryptCloseAlgorithmProvider(h->algorithm, 0);
        h->algorithm = nullptr;
        h->hash = nullptr;
    }
}

Sha256::~Sha256() {
    auto* h = static_cast<Hash*>(state_);
    // The hash goes before the provider it was created from.
    if (h->hash != nullptr) BCryptDestroyHash(h->hash);
    if (h->algorithm != nullptr) BCryptCloseAlgorithmProvider(h->algorithm, 0);
    delete h;
}

void Sha256::Add(const void* data, std::size_t size) {
    auto* h = static_cast<Hash*>(state_);
    auto* p = static_cast<UCHAR*>(const_cast<void*>(data));
    // BCryptHashData takes at most a ULONG at a time.
    while (h->hash != nullptr && size > 0) {
        // Pieces of 1 GiB: 2.5 GiB of data is hashed as 1, 1 and 0.5 GiB.
        const ULONG n = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (BCryptHashData(h->hash, p, n, 0) != 0) h->failed = true;
        p += n;
        size -= n;
    }
}

bool Sha256::Final(std::array<unsigned char, 32>& out) {
    auto* h = static_cast<Hash*>(state_);
    // Finishing uses up the hash object, so Final is called once, after the last Add.
    return h->hash != nullptr && !h->failed && BCryptFinishHash(h->hash, out.data(), 32, 0) == 0;
}
