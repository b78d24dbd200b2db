// ScanPipeline: the one scan of a list of selection entries, run by the dialog's scan walk
// with one job and by the command line with N. The calling thread walks the entries in order
// (Walk) and hands every file that the rules take to a file scan; the scans run on `jobs`
// worker threads (on the calling thread itself with one job), and their records reach the
// sink on the calling thread in walk order, whatever the number of jobs (OrderedScheduler).
//
//   walk (caller) -> HandOver -> file scan (a job) -> records in walk order -> ScanSink (caller)
//
// Stopping: a file scan that returns FileScanResult::stopped, or the rules' stop request seen
// by the walk or before a record is handed on, ends the scan there: nothing after that point
// in walk order is reported, even if a job has finished it, so a stopped scan reports a
// prefix of what the whole scan would have reported. The sink then hears ScanStopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/FileScan.h"
#include "scan/ScanSink.h"
#include "scan/Walk.h"

// Both rules are asked on the calling thread only.
struct ScanRules {
    // Whether the walk's file at `path` under entry number `entry` is scanned; empty:
    // IsExecutableName(path).
    std::function<bool(std::size_t entry, std::string_view path)> executable;
    // The run's own stop request, asked before every file and folder the walk meets and
    // before every record is handed on; empty: only the file scans stop the run.
    std::function<bool()> stopRequested;
    // With one job and filesAhead above 0, the walk runs that many files ahead of the scans
    // and hands each file the rules take to walkedAhead where it meets it, before the file is
    // scanned (the command line's ReadAhead opens it meanwhile); the scans and the records
    // stay in walk order. Files walked after a stop are not scanned. The folders are then
    // listed and examined on a thread of their own (WalkAhead), and the records of a
    // folder's files wait until its listing ends, behind the folder's error if it has one;
    // both rules are still asked on the calling thread, as each file is taken.
    std::function<void(const WalkFile&)> walkedAhead;
    std::size_t filesAhead = 0;
};

// The scan of one file the walk took, by its full Windows-style path. With more than one
// job it is called on several threads at once, never for the same file (by id) at once.
using FileScanner = std::function<FileScanResult(const std::string& path)>;

struct ScanTally {
    std::uint64_t files = 0;  // files opened, in the part of the walk that was reported
    std::uint64_t bytes = 0;  // their lengths when opened
    bool stopped = false;     // a stop ended the scan before the end of the walk
};

// Scans every entry in order and reports to `sink`. `jobs` 0 counts as 1.
ScanTally RunScan(const std::vector<std::string>& entries, const ScanRules& rules, unsigned jobs,
                  const FileScanner& scan, ScanSink& sink);

// The first pass: the lengths, as the directory search reports them, of the files under the
// entries that the rules take, in 64 bits (the unit of the progress range and of the file
// scans' progress steps: bytes). Ended early, with what it has added, by the stop request.
std::int64_t ExecutableBytes(const std::vector<std::string>& entries, const ScanRules& rules);

// The dialog's first pass over one selection entry: ExecutableBytes of the entry alone, with
// IsExecutableName and no stop check (it always walks to the end). 0 when it does not exist.
std::int64_t TotalSize(std::string_view entry);
