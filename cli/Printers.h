// The printers of the command line: the plain line printer (the scan log's line for each
// infected file, on stdout), the JSON printer (one object per line on stdout), the summary
// text for stderr, and a fan-out that hands every event to several sinks in turn.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/Report.h"

// "PATH --- Infected by CATEGORY" on `out`; "PATH --- Healed" / "--- Deleted" /
// "--- Not treated: REASON" on `out`; errors "PATH --- Error: REASON" on `err`. Control
// characters of a path, a category or a reason show as "?" (OneLineText), so that every
// report stays one line.
//
// Both printers: the first write to `out` that fails (other than a reader gone, which stops
// the scan as SIGPIPE would) is told once on `err` ("vomarel-scan: Can't write to standard
// output: REASON") and asks the scan to stop; WriteError() then holds its errno.
class LinePrinter : public ResultSink {
public:
    LinePrinter(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
    void Infected(const InfectedReport& r) override;
    void Error(const ErrorReport& r) override;
    void Treated(const TreatReport& r) override;
    int WriteError() const { return failed_; }

private:
    std::FILE* out_;
    std::FILE* err_;
    int failed_ = 0;
};

// One JSON object per line on `out`:
//   {"path":"...","category":"COM","size":512}
//   {"path":"...","error":"..."}
//   {"path":"...","treatment":"healed"}      ("deleted"; "not treated" with "reason")
//   {"summary":{"signatures":3,"files":5,...,"seconds":0.012,"stopped":false}}
// A path that is not valid UTF-8 also gets "path_bytes", its bytes in base64, after "path".
class JsonPrinter : public ResultSink {
public:
    explicit JsonPrinter(std::FILE* out, std::FILE* err = stderr) : out_(out), err_(err) {}
    void Infected(const InfectedReport& r) override;
    void Error(const ErrorReport& r) override;
    void Treated(const TreatReport& r) override;
    void Finished(const ScanSummary& s) override;
    int WriteError() const { return failed_; }

private:
    std::FILE* out_;
    std::FILE* err_;
    int failed_ = 0;
};

// The summary block for stderr, one item per line.
std::string FormatSummary(const ScanSummary& s, bool withTreatments);

// Hands each event to every sink in order; `beforeOutput` (when set) runs first, e.g. to
// wipe the progress line.
class SinkFanout : public ResultSink {
public:
    void Add(ResultSink* sink) { sinks_.push_back(sink); }
    void SetBeforeOutput(std::function<void()> hook) { before_ = std::move(hook); }
    void Infected(const InfectedReport& r) override;
    void Error(const ErrorReport& r) override;
    void Treated(const TreatReport& r) override;
    void ScanEnded() override;
    void Finished(const ScanSummary& s) override;

private:
    void Before() const {
        if (before_) before_();
    }
    std::vector<ResultSink*> sinks_;
    std::function<void()> before_;
};
