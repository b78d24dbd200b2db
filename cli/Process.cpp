#include "cli/Process.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <thread>

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void ReturnLargeBlocksToTheSystem() {
    // Blocks of 128 KiB or more are mapped from the system and unmapped when freed; under
    // glibc's adaptive threshold they would stay in the heap after the first one and add up
    // to about 5 MB to the peak.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
