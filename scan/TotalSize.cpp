/*
 * Sums the lengths the walk reports; with no error callback given, whatever cannot be listed is
 * silently left out.
 */
#include "scan/TotalSize.h"

#include "scan/ExecutableName.h"
#include "scan/Walk.h"

int64_t TotalSize(std::string_view entry)
{
    int64_t total = 0;
    Walk(entry, [&total](const WalkFile& file) {
        if (IsExecutableName(file.path)) total += static_cast<int64_t>(file.length);
        return WalkStep::next;
    });
    return total;
}
