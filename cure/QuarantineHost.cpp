#include "cure/QuarantineHost.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "platform/FolderPath.h"

// SHA-256 through OpenSSL's digest interface (Debian's libcrypto: well kept, and fast on
// every CPU that has the SHA instructions).
Sha256::Sha256() : state_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void Sha256::Add(const void* data, std::size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, size);
}

std::string Sha256::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), digest, &length);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 15]);
    }
    return hex;
}

std::string DefaultStoreFolder() {
    if (RunningAsRoot()) return std::string("/var/lib/vomarel/quarantine");
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return std::string(state) + "/vomarel/quarantine";
    const std::string home = UserHomeFolder();
    if (home.empty()) return std::string();
    return home + "/.local/state/vomarel/quarantine";
}
