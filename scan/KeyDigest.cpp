// SHA-256 through OpenSSL's digest interface (Debian's libcrypto: fast where the processor
// has SHA instructions, a few milliseconds for 100,000 signatures).
#include "scan/KeyDigest.h"

#include <openssl/evp.h>

KeyDigest::KeyDigest() : state_(EVP_MD_CTX_new()) {
    if (state_ != nullptr &&
        EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
        state_ = nullptr;
    }
}

KeyDigest::~KeyDigest() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void KeyDigest::Add(const void* data, std::size_t size) {
    if (state_ != nullptr && size > 0) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, size);
}

std::array<unsigned char, 32> KeyDigest::Finish() {
    std::array<unsigned char, 32> out{};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (state_ != nullptr && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), digest, &length) == 1 &&
        length == out.size()) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = digest[i];
    }
    return out;
}
