// SHA-256 for the key of a matcher's tables (scan/MatcherTables.h), chosen by the build for the
// platform: KeyDigest.cpp through libcrypto, win32/KeyDigest.cpp through Windows' BCrypt.
#pragma once

#include <array>
#include <cstddef>

class KeyDigest {
public:
    KeyDigest();
    ~KeyDigest();
    KeyDigest(const KeyDigest&) = delete;
    KeyDigest& operator=(const KeyDigest&) = delete;
    void Add(const void* data, std::size_t size);
    // The digest of what was added; all zeros where the system had no SHA-256 to give.
    std::array<unsigned char, 32> Finish();

private:
    void* state_;
};
