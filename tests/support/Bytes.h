// The bytes the test fixtures are made of: the same on every machine and in every run, so a
// failure can be reproduced from its test's name alone.
//
// Two kinds of sequence:
//  - drawn: x = x * 1103515245 + 12345 from a start value, one byte (bits 16..23 of x) a step;
//    SignatureBytes keeps the high bit set and FillerBytes clears it, so a signature made of
//    the one never occurs by chance in a file made of the other;
//  - stepped: byte i is base + (i * 7 + offset) % period, so neighbouring bytes always differ
//    and a byte moved to the wrong place shows (Pattern: 1..251, never 0; Filled: the letters
//    'a'..'w', a text no signature with a byte outside them can occur in);
//  - centred: one filler byte all along, a payload in the middle (Centred).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

using Bytes = std::vector<std::uint8_t>;

// `n` bytes of the drawn sequence from `start`, each or-ed with `set` and and-ed with `keep`.
inline Bytes DrawnBytes(std::size_t n, std::uint32_t start, std::uint8_t set = 0x00,
                        std::uint8_t keep = 0xFF) {
    Bytes bytes(n);
    std::uint32_t x = start;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(((x >> 16) | set) & keep);
    }
    return bytes;
}

// Signature bytes, 0x80..0xFF; each seed gives another string.
inline Bytes SignatureBytes(std::size_t n, unsigned seed) {
    return DrawnBytes(n, seed * 2654435761u + 1, 0x80);
}

// Filler bytes, 0x00..0x7F.
inline Bytes FillerBytes(std::size_t n, std::uint32_t start = 7) { return DrawnBytes(n, start, 0x00, 0x7F); }

// `n` bytes of the stepped sequence.
inline Bytes SteppedBytes(std::size_t n, std::uint8_t base, unsigned period, std::size_t offset = 0) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(base + (i * 7 + offset) % period);
    return bytes;
}

// Distinct non-zero filler, 1..251.
inline Bytes Pattern(std::size_t n, std::uint8_t seed = 1) { return SteppedBytes(n, 1, 251, seed); }

// A file's bytes as text: `size` letters with `payload` placed at `offset`.
inline std::string Filled(std::size_t size, const std::string& payload = {}, std::size_t offset = 0) {
    const Bytes letters = SteppedBytes(size, 'a', 23);
    std::string bytes(letters.begin(), letters.end());
    if (!payload.empty()) bytes.replace(offset, payload.size(), payload);
    return bytes;
}

// A file's bytes as text: `size` bytes of `fill` with `payload` in the middle, so that the
// payload is the only thing a scan can find in it.
inline std::string Centred(std::size_t size, const std::string& payload = {}, char fill = 'x') {
    std::string bytes(size, fill);
    if (!payload.empty()) bytes.replace(size / 2, payload.size(), payload);
    return bytes;
}

}  // namespace support
