// The events of a command-line scan and the sink interface that reports them.
// The scan job raises the events in walk order on one thread; each sink prints or writes
// them in its own form (lines, JSON, the scan log).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileId.h"

struct InfectedReport {
    std::string shownPath;    // the native host path, as the user's argument spelt its root
    std::string windowsPath;  // the engine's path ("c:\dir\X.EXE"), as the scan log writes it
    std::string category;
    std::uint64_t size = 0;
    std::optional<FileId> id;  // of the file scanned: a cure acts only on that same file
    std::optional<FileStamp> stamp;  // its size and times at the scan
    std::vector<FileId> folders;     // the walk's folders down to the file, outermost first
    bool link = false;         // found through a link named on the command line: never treated
};

struct ErrorReport {
    std::string shownPath;
    std::string windowsPath;
    std::string error;        // the reason, e.g. "Can't open file: Access denied"
};

enum class Treatment { healed, deleted, notTreated };

struct TreatReport {
    std::string shownPath;
    Treatment treatment = Treatment::notTreated;
    std::string reason;       // why it was not treated
};

struct ScanSummary {
    std::int32_t signatures = 0;
    std::uint64_t files = 0;      // executable files scanned (opened and read)
    std::uint64_t bytes = 0;      // their sizes
    std::uint64_t infected = 0;
    std::uint64_t errors = 0;     // unreadable files, failed cures, bad entries
    std::uint64_t healed = 0;
    std::uint64_t deleted = 0;
    std::uint64_t notTreated = 0;
    double seconds = 0;
    bool stopped = false;         // interrupted before the end
};

class ResultSink {
public:
    virtual ~ResultSink() = default;
    virtual void Infected(const InfectedReport&) {}
    virtual void Error(const ErrorReport&) {}
    virtual void Treated(const TreatReport&) {}
    // The scan's end (after a stop too), before any treatment.
    virtual void ScanEnded() {}
    // The very end, after the treatments.
    virtual void Finished(const ScanSummary&) {}
};
