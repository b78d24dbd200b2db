// Sha256: SHA-256 of the bytes added, for the matcher tables' key and the quarantine's
// digests, chosen by the build for the platform: Sha256.cpp through libcrypto,
// win32/Sha256.cpp through Windows' BCrypt.
#pragma once

#include <array>
#include <cstddef>
#include <string>

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Add(const void* data, std::size_t size);
    // The digest of what was added (call one of these once); all zeros where the system had
    // no SHA-256 to give.
    std::array<unsigned char, 32> Finish();
    // The same as lower-case hex; empty where the system had no SHA-256 to give.
    std::string Hex();

private:
    // The digest into `out`; false where the system had none to give. By platform.
    bool Final(std::array<unsigned char, 32>& out);
    void* state_;
};
