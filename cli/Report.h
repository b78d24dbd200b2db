// What a command-line run reports besides the scan's records (scan/ScanSink.h): the
// treatments of the cure step and the summary of the run.
#pragma once

#include <cstdint>
#include <string>

enum class Treatment { healed, deleted, notTreated };

struct TreatReport {
    std::string shownPath;
    Treatment treatment = Treatment::notTreated;
    std::string reason;  // why it was not treated
};

struct ScanSummary {
    std::int32_t signatures = 0;
    std::uint64_t files = 0;  // executable files scanned (opened and read)
    std::uint64_t bytes = 0;  // their sizes
    std::uint64_t infected = 0;
    std::uint64_t errors = 0;  // unreadable files, failed cures, bad entries
    std::uint64_t healed = 0;
    std::uint64_t deleted = 0;
    std::uint64_t notTreated = 0;
    double seconds = 0;
    bool stopped = false;  // interrupted before the end
};
