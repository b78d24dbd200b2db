// What Sha256 makes of a platform's digest.
#include "platform/Sha256.h"

std::array<unsigned char, 32> Sha256::Finish() {
    std::array<unsigned char, 32> out{};
    // Clears whatever a failed Final may have left in `out`.
    if (!Final(out)) out.fill(0);
    return out;
}

std::string Sha256::Hex() {
    std::array<unsigned char, 32> digest{};
    if (!Final(digest)) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    // High half first: 0xAF gives "af", and 32 bytes fill the 64 characters reserved.
    for (unsigned char b : digest) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}
