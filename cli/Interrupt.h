// Interrupt: the stop request of a command-line scan. SIGINT, SIGTERM and SIGHUP only set a flag
// (async-signal-safe); the walk checks it between entries and every file scan before each
// chunk, so a stop takes effect within one chunk and nothing is left half done.
// A second such signal while stopping ends the process at once (the handler is reset).
#pragma once

#include <csignal>

// A reader gone stops the scan as SIGPIPE does, with the same exit status (128 + 13) also
// where the C run-time names no such signal.
#ifndef SIGPIPE
#define SIGPIPE 13
#endif

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE: output to a reader that
// has gone (`vomarel-scan DIR | head -1`) stops the scan cleanly instead of killing the
// process before the scan log is complete (see StopForSignal).
void InstallInterruptHandlers();

// True once a stop has been asked for (by a signal or by RequestStop).
bool Interrupted();

// The signal number that asked for the stop, 0 when none did.
int StopSignal();

// Asks for a stop from inside the program.
void RequestStop();

// Asks for a stop as if `signal` had arrived (the exit status is then 128 + signal).
void StopForSignal(int signal);

// For the host's own handlers only: `signal` has arrived (it replaces any signal noted
// before) and a stop is asked for. Safe in a signal handler.
void NoteStopSignal(int signal);
