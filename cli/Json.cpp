/*
 * Turns values and raw bytes into JSON text that stays valid even for file names that are not
 * UTF-8. JsonText walks a value recursively and sends each key and string through JsonString,
 * which leaves the escaping of valid stretches to the library and writes the replacement for bad
 * bytes itself. One sequence check decides validity for both the quoting and the path objects, so
 * a path gets its base64 copy exactly when its quoted form had to replace something.
 */
#include "cli/Json.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Length of the valid UTF-8 sequence starting at text[i], 0 when the byte there does not
// begin one (overlong forms, surrogates and values above U+10FFFF are invalid).
std::size_t ValidSequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    std::uint32_t value = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        lowest = 0x80;
        value = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        lowest = 0x800;
        value = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        value = b0 & 0x07u;
    } else {
        // ASCII bytes end up here too, so callers must handle bytes below 0x80 before they ask.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this check keeps the loop from
    // reading past it.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (b & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, below 0x800; ED A0 80 gives
    // the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
    // The library quotes and escapes the text; only the bytes that are not valid UTF-8 are
    // ours to write, each as one \ufffd escape. The library's own replacement would write
    // U+FFFD as raw bytes and take a sequence cut short as a single character, so the same
    // name would read differently from what this scanner has always printed.
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        // Extends end over the longest valid run, stopping at the first bad byte or at the end of
        // the text.
        while (end < text.size()) {
            const bool ascii = static_cast<unsigned char>(text[end]) < 0x80;
            const std::size_t length = ascii ? 1 : ValidSequenceLength(text, end);
            if (length == 0) break;
            end += length;
        }
        if (end > i) {
            // The run is valid UTF-8, so dump does not throw. Its own quotes are cut off because
            // the pieces share one outer pair.
            const std::string quoted = nlohmann::json(std::string(text.substr(i, end - i))).dump();
            out.append(quoted, 1, quoted.size() - 2);
        }
        if (end < text.size()) {
            out += "\\ufffd";
            // Skips a single byte, so the loop always advances and a cut sequence such as E2 82
            // yields two escapes.
            ++end;
        }
        i = end;
    }
    out += '"';
    return out;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = ValidSequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The step through unsigned char matters where char is signed: a byte from 0x80 up would
        // otherwise spread its sign bits over the group.
        const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                                        << 8 |
                                    static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[group >> 18];
        out += kDigits[(group >> 12) & 0x3F];
        out += kDigits[(group >> 6) & 0x3F];
        out += kDigits[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left and the missing ones count as zero. A lone "M" (0x4D) gives
        // the digits 19 and 16, so "TQ==".
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kDigits[group >> 18];
        out += kDigits[(group >> 12) & 0x3F];
        out += rest == 2 ? kDigits[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

nlohmann::ordered_json JsonPathObject(std::string_view path) {
    nlohmann::ordered_json object;
    // The exact bytes are stored here and replaced only when JsonText writes them; the library's
    // own dump would throw on invalid ones by default.
    object["path"] = std::string(path);
    if (!IsValidUtf8(path)) object["path_bytes"] = Base64(path);
    return object;
}

std::string JsonText(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::object: {
            std::string text = "{";
            for (const auto& [key, member] : value.items()) {
                // Text longer than the opening brace means a member is already written, so an
                // empty object comes out as {}.
                if (text.size() > 1) text += ',';
                text += JsonString(key) + ':' + JsonText(member);
            }
            return text + '}';
        }
        case nlohmann::ordered_json::value_t::array: {
            std::string text = "[";
            for (const auto& element : value) {
                if (text.size() > 1) text += ',';
                text += JsonText(element);
            }
            return text + ']';
        }
        case nlohmann::ordered_json::value_t::string:
            return JsonString(value.get_ref<const std::string&>());
        case nlohmann::ordered_json::value_t::number_float: {
            char number[64];
            std::snprintf(number, sizeof number, "%.3f", value.get<double>());
            return number;
        }
        default:
            return value.dump();  // integers, booleans, null
    }
}
