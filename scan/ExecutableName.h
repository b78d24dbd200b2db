// The one test of whether a file counts as executable, shared by the scanner,
// the walk and the folder tree.
#pragma once

#include <string_view>

// True when the last three characters (bytes) of `path` are exactly "exe", "com",
// "EXE" or "COM", case-sensitively; a shorter text is compared whole.
bool IsExecutableName(std::string_view path);
