// Options: the command line of vomarel-scan, parsed with CLI11 into one plain struct.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cure/Category.h"

struct CliOptions {
    std::vector<std::string> paths;     // native host paths, as typed
    std::string database = "sign.dat";  // relative to the current directory, as for the dialog
    std::string logFile;                // empty: no scan log
    bool append = false;                // the log's open mode: "a" instead of "w"
    unsigned jobs = 0;                  // 0: one per core
    bool json = false;
    bool quiet = false;
    bool noProgress = false;
    bool listSignatures = false;
    bool explainMatcher = false;              // print the matcher's plan for the database and exit
    bool noMatcherCache = false;              // compile the matcher without reading or writing its cache
    CureAction curable = CureAction::none;    // --curable: none, heal or kill
    CureAction incurable = CureAction::none;  // --incurable: none or kill
    bool noQuarantine = false;                // a cure keeps no copy of what it changes or removes
    // The quarantine's own commands, each instead of a scan.
    bool quarantineList = false;
    std::vector<std::int64_t> restore;  // the ids to put back
    bool force = false;                 // a restore replaces a file that is there (keeping it)
    bool quarantinePurge = false;
    double olderThan = -1;  // days; with --quarantine-purge

    bool QuarantineCommand() const { return quarantineList || !restore.empty() || quarantinePurge; }

    bool Cures() const { return curable != CureAction::none || incurable != CureAction::none; }
};

struct ParseOutcome {
    bool run = false;  // go on with the scan
    int exitCode = 0;  // when not run: 0 after --help, 2 after bad arguments
    std::string out;   // text for stdout (the help)
    std::string err;   // text for stderr (the error and a hint)
};

ParseOutcome ParseCommandLine(int argc, const char* const* argv, CliOptions& options);
