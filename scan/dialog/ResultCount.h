// The result count: the number of rows in the results list, the index of the next row.
// Process-wide; the scan walk writes it on the worker thread, the cure pass and Reset read
// and clear it on the user-interface thread, so it is atomic.
#pragma once

#include <atomic>
#include <cstdint>

std::atomic<int32_t>& TheResultCount();
