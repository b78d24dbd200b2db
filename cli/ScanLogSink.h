// ScanLogSink: the scan log of a command-line scan, written with the engine's log lines so
// that the dialog and the command line store the same bytes: "Skan started on", "Summary
// size", one line per infected file with its engine path, "Skan finished on".
#pragma once

#include <cstdint>
#include <cstdio>

#include "cli/Report.h"

class ScanLogSink : public ResultSink {
public:
    explicit ScanLogSink(std::FILE* log) : log_(log) {}
    void Started();
    void SummarySize(std::int64_t total);
    void Infected(const InfectedReport& r) override;
    void ScanEnded() override;

private:
    std::FILE* log_;
};
