// The printers of the command line: the plain line printer (the scan log's line for each
// infected file, on stdout), the JSON printer (one object per line on stdout), the summary
// text for stderr, and a fan-out that hands every record of the scan to several sinks in turn.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/Report.h"
#include "cli/ScanRoots.h"
#include "scan/ScanSink.h"

// Why a record of the scan is an error: "Can't open file: REASON", "Error while reading from
// file: REASON" or, for a folder, "Can't read folder: REASON".
std::string ScanErrorText(const ScanRecord& record);

// The output of a run: a receiver of the scan's records, each shown under the path the user's
// argument spelt (ScanRoot::Shown of the record's entry in `roots`), and of the errors of the
// arguments, the treatments and the summary.
//
// The first write to `out` that fails (other than a reader gone, which stops the scan as
// SIGPIPE would) is told once on `err` ("vomarel-scan: Can't write to standard output:
// REASON") and asks the scan to stop; WriteError() then holds its errno.
class Printer : public ScanSink {
public:
    Printer(std::FILE* out, std::FILE* err, const std::vector<ScanRoot>& roots)
        : out_(out), err_(err), roots_(roots) {}
    void FileInfected(const ScanRecord& file) override;
    void FileNotScanned(const ScanRecord& file) override;
    void FolderNotRead(const ScanRecord& folder) override;
    // A path, as shown, that could not be scanned, and why (an argument, or a record).
    virtual void Error(const std::string& shownPath, const std::string& reason) = 0;
    virtual void Treated(const TreatReport& r) = 0;
    // The very end, after the treatments.
    virtual void Finished(const ScanSummary&) {}
    int WriteError() const { return failed_; }

protected:
    virtual void Infected(const std::string& shownPath, const std::string& category, std::uint64_t size) = 0;
    // One line on `out`, flushed; see above for a failure.
    void PutResult(const std::string& text);
    std::FILE* out_;
    std::FILE* err_;

private:
    std::string Shown(const ScanRecord& record) const;
    const std::vector<ScanRoot>& roots_;
    int failed_ = 0;
};

// "PATH --- Infected by CATEGORY" on `out`; "PATH --- Healed" / "--- Deleted" /
// "--- Not treated: REASON" on `out`; errors "PATH --- Error: REASON" on `err`. Control
// characters of a path, a category or a reason show as "?" (OneLineText), so that every
// report stays one line.
class LinePrinter : public Printer {
public:
    using Printer::Printer;
    void Error(const std::string& shownPath, const std::string& reason) override;
    void Treated(const TreatReport& r) override;

protected:
    void Infected(const std::string& shownPath, const std::string& category, std::uint64_t size) override;
};

// One JSON object per line on `out`, members in this order:
//   {"path":"...","category":"COM","size":512}
//   {"path":"...","error":"..."}
//   {"path":"...","treatment":"healed"}      ("deleted"; "not treated" with "reason")
//   {"summary":{"signatures":3,"files":5,...,"seconds":0.012,"stopped":false}}
// A path that is not valid UTF-8 also gets "path_bytes", its bytes in base64, after "path".
class JsonPrinter : public Printer {
public:
    using Printer::Printer;
    void Error(const std::string& shownPath, const std::string& reason) override;
    void Treated(const TreatReport& r) override;
    void Finished(const ScanSummary& s) override;

protected:
    void Infected(const std::string& shownPath, const std::string& category, std::uint64_t size) override;
};

// The summary block for stderr, one item per line.
std::string FormatSummary(const ScanSummary& s, bool withTreatments);

// Hands each record of the scan to every sink in order; `beforeOutput` (when set) runs first,
// e.g. to wipe the progress line.
class SinkFanout : public ScanSink {
public:
    void Add(ScanSink* sink) { sinks_.push_back(sink); }
    void SetBeforeOutput(std::function<void()> hook) { before_ = std::move(hook); }
    void FileInfected(const ScanRecord& file) override;
    void FileNotScanned(const ScanRecord& file) override;
    void FolderNotRead(const ScanRecord& folder) override;

private:
    void Before() const {
        if (before_) before_();
    }
    std::vector<ScanSink*> sinks_;
    std::function<void()> before_;
};
