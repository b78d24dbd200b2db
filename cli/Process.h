// Process: what the command line asks of its host about the process itself, chosen by the
// build for the platform (Process.cpp for POSIX, win32/Process.cpp for Windows).
#pragma once

// The cores this process may run on (its affinity mask: `taskset -c 0` means one); at least 1.
unsigned UsableCores();

// Large blocks come from the system and go back to it when freed, where the allocator would
// otherwise keep them: the matcher's compile frees large scratch arrays, which would add to
// the peak memory of the whole run.
void ReturnLargeBlocksToTheSystem();
