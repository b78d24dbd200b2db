// SHA-256 through Windows' BCrypt.
#include "scan/KeyDigest.h"

#include <windows.h>
#include <bcrypt.h>

namespace {

struct Hash {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Set once a BCryptHashData call fails and never cleared, so Finish does not return a digest
    // of partial input.
    bool failed = false;
};

}  // namespace

KeyDigest::KeyDigest() : state_(new Hash) {
    auto* h = static_cast<Hash*>(state_);
    if (BCryptOpenAlgorithmProvider(&h->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(h->algorithm, &h->hash, nullptr, 0, nullptr, 0, 0) != 0) {
        // When only BCryptCreateHash failed, the provider is already open and is closed here; the
        // null handles then make Add do nothing and Finish return zeros.
        if (h->algorithm != nullptr) BCryptCloseAlgorithmProvider(h->algorithm, 0);
        h->algorithm = nullptr;
        h->hash = nullptr;
    }
}

KeyDigest::~KeyDigest() {
    auto* h = static_cast<Hash*>(state_);
    // The hash goes before the provider it was created from.
    if (h->hash != nullptr) BCryptDestroyHash(h->hash);
    if (h->algorithm != nullptr) BCryptCloseAlgorithmProvider(h->algorithm, 0);
    delete h;
}

void KeyDigest::Add(const void* data, std::size_t size) {
    auto* h = static_cast<Hash*>(state_);
    auto* p = static_cast<UCHAR*>(const_cast<void*>(data));
    while (h->hash != nullptr && size > 0) {
        // BCryptHashData takes a 32-bit length, so larger input goes in pieces of at most 1 GiB:
        // 2.5 GiB takes three calls, of 1, 1 and 0.5 GiB.
        const ULONG n = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (BCryptHashData(h->hash, p, n, 0) != 0) h->failed = true;
        p += n;
        size -= n;
    }
}

std::array<unsigned char, 32> KeyDigest::Finish() {
    auto* h = static_cast<Hash*>(state_);
    std::array<unsigned char, 32> out{};
    // Every failure gives 32 zero bytes, the only sign the caller gets. A finished BCrypt hash
    // takes no more data, so this ends the object's use.
    if (h->hash == nullptr || h->failed || BCryptFinishHash(h->hash, out.data(), 32, 0) != 0) out.fill(0);
    return out;
}
