// The reversible escape between host file names and shown names.
#include "platform/NameEscape.h"

#include <cstddef>
#include <cstdint>

namespace {

// The 256 code points from here each stand for one byte value, so the byte is the code point minus
// this base.
constexpr std::uint32_t kEscapeBase = 0xF700;

// Length of the well-formed UTF-8 character at s[i], and its code point; 0 when the bytes
// there do not begin one (overlong forms, surrogates and values above U+10FFFF are refused).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    std::uint32_t min = 0;
    // C0 and C1 could only begin overlong forms, so they end in the last branch, as stray
    // continuation bytes do.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1Fu;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0Fu;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // `min` catches overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80 gives
    // 0x110000, past the upper limit. `cp` keeps the refused value, so callers must look at the
    // length too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// The backslash, 0x5C, becomes U+F75C, written EF 9D 9C.
void AppendEscape(std::string& out, unsigned char byte) {
    const std::uint32_t cp = kEscapeBase + byte;
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

bool InEscapeRange(std::uint32_t cp) { return cp >= kEscapeBase && cp <= kEscapeBase + 0xFF; }

}  // namespace

std::string EscapeHostName(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    std::size_t i = 0;
    while (i < host.size()) {
        std::uint32_t cp = 0;
        const std::size_t len = DecodeUtf8(host, i, cp);
        if (len == 0) {
            AppendEscape(out, static_cast<unsigned char>(host[i]));
            // Only one byte is passed, so a good character after a broken one survives: in C3 41
            // the C3 is escaped and "A" stays.
            ++i;
        } else if (cp == '\\' || InEscapeRange(cp)) {
            // A host name's own U+F75C becomes three escapes, for EF, 9D and 9C; left alone, it
            // would be unescaped to a backslash.
            for (std::size_t k = 0; k < len; ++k) AppendEscape(out, static_cast<unsigned char>(host[i + k]));
            i += len;
        } else {
            out.append(host.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string UnescapeName(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    std::size_t i = 0;
    while (i < shown.size()) {
        std::uint32_t cp = 0;
        const std::size_t len = DecodeUtf8(shown, i, cp);
        // The length matters: the overlong F0 8F 9D 9C is refused but leaves 0xF75C in `cp`, and
        // must not be taken for an escape.
        if (len == 3 && InEscapeRange(cp)) {
            out.push_back(static_cast<char>(cp - kEscapeBase));
            i += 3;
        } else {
            const std::size_t take = len == 0 ? 1 : len;
            out.append(shown.substr(i, take));
            i += take;
        }
    }
    return out;
}
