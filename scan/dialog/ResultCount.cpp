#include "scan/dialog/ResultCount.h"

std::atomic<int32_t>& TheResultCount() {
    // Never freed: the scan thread may still count while the process ends.
    static auto* count = new std::atomic<int32_t>(0);
    return *count;
}
