// TotalSize: the bytes of all executable files under one selection entry, as the directory
// search reports their sizes. Kept in 64 bits, the unit of the progress range and of the
// matcher's progress steps: bytes.
#pragma once

#include <cstdint>
#include <string_view>

// Total size of the files under `entry` whose full path passes IsExecutableName. No stop
// check: it always walks to the end. 0 when the entry does not exist.
int64_t TotalSize(std::string_view entry);
