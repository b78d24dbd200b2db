// JSON text for the machine-readable output: string quoting that stays valid for any bytes.
#pragma once

#include <string>
#include <string_view>

// `text` as a JSON string literal, quotes included. Quotes, backslashes and control
// characters are escaped; valid UTF-8 is kept as it is; every byte that is not part of a
// valid UTF-8 sequence becomes \uFFFD, so the result is always valid UTF-8 and valid JSON.
std::string JsonString(std::string_view text);
