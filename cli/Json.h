// JSON text for the machine-readable output: every object is a nlohmann::ordered_json (its
// members in the order they were added), written with string quoting that stays valid for
// any bytes.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// `text` as a JSON string literal, quotes included, written by nlohmann::json: quotes,
// backslashes and control characters are escaped; valid UTF-8 is kept as it is; every byte
// that is not part of a valid UTF-8 sequence becomes \ufffd, so the result is always valid
// UTF-8 and valid JSON.
std::string JsonString(std::string_view text);

// True when every byte of `text` belongs to a valid UTF-8 sequence.
bool IsValidUtf8(std::string_view text);

// `bytes` in standard base64 (RFC 4648: "+" and "/", padded with "=").
std::string Base64(std::string_view bytes);

// An object that names a file: "path" and, when the path is not valid UTF-8 (so that "path"
// had to replace bytes by U+FFFD and two names could look alike), "path_bytes" with the
// path's exact bytes in base64. The caller adds the other members after them.
nlohmann::ordered_json JsonPathObject(std::string_view path);

// `value` as one line of JSON text (no line end), in the library's compact form, except for
// two rules of this scanner's output: every string, keys included, is written by JsonString
// (the library would write a byte that is not UTF-8 as a raw U+FFFD, or refuse it), and a
// number with a fraction (the seconds of the summary) has exactly three decimals ("0.250").
std::string JsonText(const nlohmann::ordered_json& value);
