// The quarantine's host on Windows: SHA-256 through BCrypt, the store under the user's local
// application data folder.
#include "cure/QuarantineHost.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>
#include <vector>

namespace {

struct Hash {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

}  // namespace

Sha256::Sha256() : state_(new Hash) {
    auto* h = static_cast<Hash*>(state_);
    if (BCryptOpenAlgorithmProvider(&h->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(h->algorithm, &h->hash, nullptr, 0, nullptr, 0, 0) != 0) {
        if (h->algorithm != nullptr) BCryptCloseAlgorithmProvider(h->algorithm, 0);
        h->algorithm = nullptr;
        h->hash = nullptr;
    }
}

Sha256::~Sha256() {
    auto* h = static_cast<Hash*>(state_);
    if (h->hash != nullptr) BCryptDestroyHash(h->hash);
    if (h->algorithm != nullptr) BCryptCloseAlgorithmProvider(h->algorithm, 0);
    delete h;
}

void Sha256::Add(const void* data, std::size_t size) {
    auto* h = static_cast<Hash*>(state_);
    auto* p = static_cast<UCHAR*>(const_cast<void*>(data));
    while (h->hash != nullptr && size > 0) {
        const ULONG n = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        BCryptHashData(h->hash, p, n, 0);
        p += n;
        size -= n;
    }
}

std::string Sha256::Hex() {
    auto* h = static_cast<Hash*>(state_);
    UCHAR digest[32];
    if (h->hash == nullptr || BCryptFinishHash(h->hash, digest, sizeof digest, 0) != 0) return {};
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (UCHAR b : digest) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

std::string DefaultStoreFolder() {
    const wchar_t* base = _wgetenv(L"LOCALAPPDATA");
    if (base == nullptr || *base == L'\0') return {};
    const std::wstring wide = std::wstring(base) + L"\\vomarel\\quarantine";
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}
