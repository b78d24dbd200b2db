// The process on Windows: the cores of its affinity mask; the C run-time's heap already
// returns large blocks to the system.
#include "cli/Process.h"

#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

unsigned UsableCores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    return std::max(1u, std::thread::hardware_concurrency());
}

void ReturnLargeBlocksToTheSystem() {}
