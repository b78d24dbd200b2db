// OpenTextStream: the scan log's stream. A real C stream (fprintf, fclose, and exit() flushes
// it) whose writes store every "\n" as CR LF, as a Windows text-mode stream does.
#pragma once

#include <cstdio>
#include <string_view>

// Opens the file a user named (resolved by ResolveUserPath) with mode "a" (created when
// missing, written at its end) or "w" (created or cut to empty). Null when it cannot be opened
// (no such folder, no drive, read-only file, another mode).
FILE* OpenTextStream(std::string_view userName, const char* mode);

// Drops what a failed write left in the stream's buffer, so that it never goes out later
// (when the stream is closed, say).
void DiscardUnwritten(FILE* stream);
