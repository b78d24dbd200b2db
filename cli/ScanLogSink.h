// ScanLogSink: the scan log of a command-line scan, written with the engine's log lines so
// that the dialog and the command line store the same bytes: "Skan started on", "Summary
// size", one line per infected file with its engine path (the record's path), "Skan finished on".
//
// Each line is flushed as it is written, so that a failed write is seen where it happens.
// The first failure is told on `err` ("vomarel-scan: LOG: Can't write log file: REASON") and
// nothing more is written: the log stays a prefix of the run without its closing line, so it
// cannot pass for complete. The scan goes on, since its results still reach standard output;
// WriteError() tells the caller to end with the error status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "scan/ScanSink.h"

class ScanLogSink : public ScanSink {
public:
    ScanLogSink(std::FILE* log, std::string name, std::FILE* err)
        : log_(log), name_(std::move(name)), err_(err) {}
    void Started();
    void SummarySize(std::int64_t total);
    void FileInfected(const ScanRecord& file) override;
    // The closing line, after a stop too.
    void ScanEnded();
    // Closes the stream (a failed close counts as a failed write); the sink writes no more.
    void Close();
    int WriteError() const { return failed_; }

private:
    // Runs one line's write, flushes it and checks it; does nothing after a failure.
    template <typename WriteLine>
    void Write(WriteLine&& write);
    void Fail(int error);
    std::FILE* log_;
    std::string name_;
    std::FILE* err_;
    int failed_ = 0;
};
