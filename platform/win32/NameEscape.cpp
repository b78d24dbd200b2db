// Windows names need no escape: the system's names are UTF-16, given above as UTF-8, and
// "\" can never be part of one.
#include "platform/NameEscape.h"

std::string EscapeHostName(std::string_view host) { return std::string(host); }

std::string UnescapeName(std::string_view shown) { return std::string(shown); }
