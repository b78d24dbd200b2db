// QuarantineHost: what the quarantine asks of its host, chosen by the build for the platform
// (QuarantineHost.cpp: libcrypto and the XDG folders; win32/QuarantineHost.cpp: Windows'
// own BCrypt and the local application data folder).
#pragma once

#include <cstddef>
#include <string>

// SHA-256 of the bytes added, as lower-case hex.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Add(const void* data, std::size_t size);
    std::string Hex();

private:
    void* state_;
};

// The store folder when the environment names none; empty when no folder can be named.
std::string DefaultStoreFolder();
