// JSON text for the machine-readable output: string quoting that stays valid for any bytes.
#pragma once

#include <string>
#include <string_view>

// `text` as a JSON string literal, quotes included, written by nlohmann::json: quotes,
// backslashes and control characters are escaped; valid UTF-8 is kept as it is; every byte
// that is not part of a valid UTF-8 sequence becomes \ufffd, so the result is always valid
// UTF-8 and valid JSON.
std::string JsonString(std::string_view text);

// True when every byte of `text` belongs to a valid UTF-8 sequence.
bool IsValidUtf8(std::string_view text);

// `bytes` in standard base64 (RFC 4648: "+" and "/", padded with "=").
std::string Base64(std::string_view bytes);

// The members that name a file in an object: "path":"..." and, when the path is not valid
// UTF-8 (so that "path" had to replace bytes by U+FFFD and two names could look alike),
// "path_bytes":"..." with the path's exact bytes in base64.
std::string JsonPathMembers(std::string_view path);
