// ScanJob: one command-line scan, the scan pipeline (scan/ScanPipeline.h) over the roots in
// order with `jobs` jobs: the calling thread walks, the jobs scan, and the records reach the
// sink on the calling thread in walk order, whatever the number of jobs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ScanRoots.h"
#include "scan/ScanPipeline.h"

class ProgressBar;
class SignatureMatcher;

struct ScanJobSettings {
    unsigned jobs = 1;
    std::int32_t chunkSize = 0;       // 0: the engine's chunk size
    ProgressBar* progress = nullptr;  // advanced by the bytes read, when set
};

struct ScanJobResult {
    std::vector<ScanRecord> infected;  // in walk order, for the cure step
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t errors = 0;
    bool stopped = false;
};

// The roots' selection entries, in order: the pipeline's entry k is roots[k].
std::vector<std::string> RootEntries(const std::vector<ScanRoot>& roots);
// The command line's rules: each root's own test of a name (ScanRoot::IsExecutable, which
// takes a link named as an argument by its own name) and the process's stop request
// (Interrupted()), so that Ctrl-C is prompt in the first pass and in the scan.
ScanRules RootRules(const std::vector<ScanRoot>& roots);

// Scans every root; stops early once Interrupted() (cli/Interrupt.h) turns true. `sink` hears
// every infected file and every error, in walk order; a file that went away between the walk
// and its scan is passed over without a word.
ScanJobResult RunScanJob(const std::vector<ScanRoot>& roots, const SignatureMatcher& matcher,
                         const ScanJobSettings& settings, ScanSink& sink);
