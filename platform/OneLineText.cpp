// OneLineText: names and categories as one line of text output, for every backend.
#include <string>
#include <string_view>

#include "platform/NameEscape.h"

std::string OneLineText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            out.push_back('?');
        } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.push_back('?');  // U+0080..U+009F, e.g. U+009B, which some terminals take as ESC [
            ++i;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}
