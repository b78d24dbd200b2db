// Terminal: what the command line asks of its host about its standard streams, chosen by
// the build for the platform (Terminal.cpp for POSIX, win32/Terminal.cpp for Windows).
#pragma once

#include <cstdio>

// A process started with 0, 1 or 2 closed would open the signature file or the scan log in
// their place, and the result lines (or the summary) would land in the log: each one that is
// closed is opened on the null device first. False when that cannot be done.
bool OpenStandardDescriptors();

// Whether standard error is a terminal that the progress bar can draw on.
bool StandardErrorIsTerminal();

// The terminal's width in columns; 0 when it cannot be told.
int TerminalColumns(std::FILE* terminal);

// Writes the stream's bytes as they are, where the platform's text mode would change its
// line ends (the JSON lines are the same bytes on every platform).
void UseBinaryOutput(std::FILE* stream);
