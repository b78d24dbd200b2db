// SHA-256 through libcrypto's one-algorithm interface: the same code as its digest interface
// (with the processor's SHA instructions where it has them, a few milliseconds for 100,000
// signatures), without setting up the library's providers and configuration, which leaves
// about 2 MB more of the library resident for the rest of the process.
#include "platform/Sha256.h"

// The interface is marked deprecated in favour of the digest interface, which would cost the
// memory above; it stays in libcrypto 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <new>

Sha256::Sha256() : state_(new (std::nothrow) SHA256_CTX) {
    if (state_ != nullptr && SHA256_Init(static_cast<SHA256_CTX*>(state_)) != 1) {
        delete static_cast<SHA256_CTX*>(state_);
        state_ = nullptr;
    }
}

Sha256::~Sha256() { delete static_cast<SHA256_CTX*>(state_); }

void Sha256::Add(const void* data, std::size_t size) {
    if (state_ != nullptr && size > 0 && SHA256_Update(static_cast<SHA256_CTX*>(state_), data, size) != 1) {
        delete static_cast<SHA256_CTX*>(state_);
        state_ = nullptr;
    }
}

bool Sha256::Final(std::array<unsigned char, 32>& out) {
    return state_ != nullptr && SHA256_Final(out.data(), static_cast<SHA256_CTX*>(state_)) == 1;
}
