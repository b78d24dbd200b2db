// NameEscape: the reversible escape between host file names (any bytes but "/" and NUL)
// and the names shown above the platform layer, where "\" is the path separator.
//
// A host name that is valid UTF-8 and holds no "\" is shown as it is. Otherwise every
// offending byte is shown as the private-use character U+F700 + byte (three bytes of UTF-8):
// the "\" byte, each byte of an invalid UTF-8 sequence, and each byte of a character that
// itself lies in U+F700..U+F7FF (so that the escape never meets a name it cannot undo).
// UnescapeName(EscapeHostName(x)) == x for every x.
#pragma once

#include <string>
#include <string_view>

// The name to show for a host name (one path component).
std::string EscapeHostName(std::string_view host);

// The host name for a shown name (one path component); the inverse of EscapeHostName.
// Text that is not an escape is taken as it stands.
std::string UnescapeName(std::string_view shown);

// `text` as one line of text output (the command line's lines, the scan log): each control
// character (C0, DEL, and C1 written as UTF-8) shows as "?", so that a line feed, a carriage
// return or an escape sequence in a name or a category can neither break a report in two,
// forge a line of its own nor reach a terminal raw. Every other byte stays as it is, so
// ordinary names are written unchanged.
std::string OneLineText(std::string_view text);
