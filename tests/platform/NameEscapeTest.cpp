// The escape between host names and shown names: fixed examples and the round trip.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/NameEscape.h"

namespace {

// U+F700 + b as UTF-8.
std::string Esc(unsigned char b) {
    const unsigned cp = 0xF700u + b;
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

TEST(NameEscape, Examples) {
    struct {
        std::string host, shown;
    } cases[] = {
        {"RUN.EXE", "RUN.EXE"},
        {"", ""},
        {"caf\xC3\xA9.com", "caf\xC3\xA9.com"},               // valid UTF-8 stays
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // four-byte character stays
        {"a\\b", "a" + Esc('\\') + "b"},                      // the separator
        {"x\xFFy", "x" + Esc(0xFF) + "y"},                    // invalid byte
        {"\xC3", Esc(0xC3)},                                  // truncated sequence
        {"\xC0\xAF", Esc(0xC0) + Esc(0xAF)},                  // overlong form
        {"\xED\xA0\x80", Esc(0xED) + Esc(0xA0) + Esc(0x80)},  // surrogate
        {"\xEF\x9C\x81", Esc(0xEF) + Esc(0x9C) + Esc(0x81)},  // U+F701, itself in the escape range
        {"\xEF\x9B\xBF", "\xEF\x9B\xBF"},                     // U+F6FF, just below it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(EscapeHostName(c.host), c.shown);
        EXPECT_EQ(UnescapeName(c.shown), c.host);
    }
}

bool ValidUtf8WithoutBackslash(const std::string& s) {
    // The shown name must be plain UTF-8 text with no separator in it.
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '\\') return false;
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

TEST(NameEscape, RoundTripOfAnyBytes) {
    std::mt19937 random(20261222);
    // Bytes drawn mostly from the troublesome ranges: backslash, continuation bytes, lead bytes
    // of every length and the lead bytes of the escape range itself.
    const unsigned char pool[] = {'a',  'Z',  '.',  '\\', 0x80, 0x9C, 0x9D, 0xBF, 0xC2, 0xC3,
                                  0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x81};
    for (int round = 0; round < 20000; ++round) {
        std::string host;
        const int len = static_cast<int>(random() % 12);
        for (int i = 0; i < len; ++i) {
            host.push_back(random() % 4 == 0 ? static_cast<char>(1 + random() % 255)
                                             : static_cast<char>(pool[random() % sizeof pool]));
        }
        const std::string shown = EscapeHostName(host);
        ASSERT_EQ(UnescapeName(shown), host);
        ASSERT_TRUE(ValidUtf8WithoutBackslash(shown));
    }
}

TEST(OneLineText, ControlCharactersShowAsQuestionMarksAndNothingElseChanges) {
    struct {
        std::string in, out;
    } cases[] = {
        {"c:\\games\\RUN.EXE", "c:\\games\\RUN.EXE"},  // an ordinary name stays byte for byte
        {"caf\xC3\xA9 \xE2\x82\xAC.com", "caf\xC3\xA9 \xE2\x82\xAC.com"},  // and so does UTF-8
        {"x\xFF\xC3(" + Esc(0x80), "x\xFF\xC3(" + Esc(0x80)},              // and bytes that are not UTF-8
        {"x\nd:setup.exe --- Infected by Parasitic\ny.exe", "x?d:setup.exe --- Infected by Parasitic?y.exe"},
        {"a\rb\tc", "a?b?c"},
        {"\x1b[2J\x1b]0;title\x07", "?[2J?]0;title?"},  // escape sequences
        {std::string("nul\0x\x1f\x7f", 7), "nul?x??"},
        {"\xC2\x9B"
         "31m \xC2\x85 \xC2\x80\xC2\x9F",
         "?31m ? ??"},                                  // C1 controls (CSI, NEL)
        {"\xC2\xA0\xC2\x7F\xC2", "\xC2\xA0\xC2?\xC2"},  // not C1: U+00A0, a cut lead byte
    };
    for (const auto& c : cases) EXPECT_EQ(OneLineText(c.in), c.out) << c.in;
}

}  // namespace
