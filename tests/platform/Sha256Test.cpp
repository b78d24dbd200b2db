// The platform's SHA-256 (the matcher tables' key, the quarantine's digests): the published
// test vectors, whole and added in uneven pieces, as hex and as bytes. Built for Linux
// (libcrypto) and for Windows (BCrypt), so that both give the same digests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/Sha256.h"

namespace {

struct Vector {
    const char* name;
    std::string message;
    const char* hex;
};

const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, PublishedVectors) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.name);
        {
            Sha256 whole;
            whole.Add(v.message.data(), v.message.size());
            EXPECT_EQ(whole.Hex(), v.hex);
        }
        {
            // Pieces of 1, 2, 3 ... bytes (across the 64-byte blocks), and empty ones between.
            Sha256 pieces;
            std::size_t at = 0;
            for (std::size_t n = 1; at < v.message.size(); ++n) {
                const std::size_t take = std::min(n, v.message.size() - at);
                pieces.Add(v.message.data() + at, take);
                pieces.Add(v.message.data() + at, 0);
                at += take;
            }
            EXPECT_EQ(pieces.Hex(), v.hex);
        }
        {
            Sha256 bytes;
            bytes.Add(v.message.data(), v.message.size());
            const std::array<unsigned char, 32> digest = bytes.Finish();
            for (std::size_t i = 0; i < digest.size(); ++i)
                EXPECT_EQ(digest[i], std::stoul(std::string(v.hex + 2 * i, 2), nullptr, 16)) << "byte " << i;
        }
    }
}

}  // namespace
