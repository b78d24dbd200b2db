// SHA-256 through libcrypto's one-algorithm interface: the same code as its digest interface
// (with the processor's SHA instructions where it has them, a few milliseconds for 100,000
// signatures), without setting up the library's providers and configuration, which leaves
// about 2 MB more of the library resident for the rest of the scan.
#include "scan/KeyDigest.h"

// The interface is marked deprecated in favour of the digest interface, which would cost the
// memory above; it stays in libcrypto 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <new>

KeyDigest::KeyDigest() : state_(new (std::nothrow) SHA256_CTX) {
    if (state_ != nullptr && SHA256_Init(static_cast<SHA256_CTX*>(state_)) != 1) {
        delete static_cast<SHA256_CTX*>(state_);
        state_ = nullptr;
    }
}

KeyDigest::~KeyDigest() { delete static_cast<SHA256_CTX*>(state_); }

void KeyDigest::Add(const void* data, std::size_t size) {
    if (state_ != nullptr && size > 0 && SHA256_Update(static_cast<SHA256_CTX*>(state_), data, size) != 1) {
        delete static_cast<SHA256_CTX*>(state_);
        state_ = nullptr;
    }
}

std::array<unsigned char, 32> KeyDigest::Finish() {
    std::array<unsigned char, 32> out{};
    if (state_ == nullptr || SHA256_Final(out.data(), static_cast<SHA256_CTX*>(state_)) != 1) out.fill(0);
    return out;
}
