// ScanJob: one command-line scan. Walks the roots in order on the calling thread, scans the
// executable files on `jobs` worker threads through the ordered scheduler, and raises the
// results on the calling thread in walk order, whatever the number of jobs.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/Report.h"
#include "cli/ScanRoots.h"

class ProgressBar;
class SignatureMatcher;

struct ScanJobSettings {
    unsigned jobs = 1;
    std::int32_t chunkSize = 0;      // 0: the engine's chunk size
    ProgressBar* progress = nullptr; // advanced by the bytes read, when set
};

struct ScanJobResult {
    std::vector<InfectedReport> infected;  // in walk order, for the cure step
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t errors = 0;
    bool stopped = false;
};

// The first pass: the total size of the executable files under every root, as the engine's
// TotalSize adds it up, but ended early by a stop, so that Ctrl-C is prompt on a big tree.
std::int64_t TotalSizeOf(const std::vector<ScanRoot>& roots);

// Scans every root; stops early once Interrupted() (cli/Interrupt.h) turns true.
ScanJobResult RunScanJob(const std::vector<ScanRoot>& roots, const SignatureMatcher& matcher,
                         const ScanJobSettings& settings, ResultSink& sink);
