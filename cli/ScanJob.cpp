#include "cli/ScanJob.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cli/Interrupt.h"
#include "cli/ProgressBar.h"
#include "platform/File.h"
#include "scan/ChunkReader.h"
#include "scan/FileScan.h"
#include "scan/ReadAhead.h"

namespace {

// The per-file control: the process's stop request, checked before every chunk, and the
// progress bar. VOMAREL_SCAN_TEST_HOLD names a file (by the end of its path) whose scan
// waits before its first chunk until a stop is asked for: the tests use it to interrupt a
// scan at a known point.
class CliControl : public ScanControl {
public:
    CliControl(ProgressBar* progress, bool hold) : progress_(progress), hold_(hold) {}
    bool StopRequested() override {
        while (hold_ && !Interrupted()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        hold_ = false;
        return Interrupted();
    }
    void Advance(uint32_t bytesRead) override {
        if (progress_ != nullptr) progress_->Add(bytesRead);
    }

private:
    ProgressBar* progress_;
    bool hold_;
};

bool EndsWith(std::string_view text, std::string_view tail) {
    return !tail.empty() && text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Between the pipeline and the output: counts the errors, keeps the infected files for the
// cure step, and passes over a file that vanished before it could be opened (a temporary
// file, say): it holds nothing to scan any more.
class JobSink : public ScanSink {
public:
    JobSink(ScanSink& out, ScanJobResult& result) : out_(out), result_(result) {}
    void FileInfected(const ScanRecord& file) override {
        out_.FileInfected(file);
        result_.infected.push_back(file);
    }
    void FileNotScanned(const ScanRecord& file) override {
        if (!file.opened && file.cause == CFileException::fileNotFound) return;
        ++result_.errors;
        out_.FileNotScanned(file);
    }
    void FolderNotRead(const ScanRecord& folder) override {
        // Its files were not scanned, so the scan cannot call the tree clean.
        ++result_.errors;
        out_.FolderNotRead(folder);
    }

private:
    ScanSink& out_;
    ScanJobResult& result_;
};

}  // namespace

std::vector<std::string> RootEntries(const std::vector<ScanRoot>& roots) {
    std::vector<std::string> entries;
    entries.reserve(roots.size());
    for (const ScanRoot& root : roots) entries.push_back(root.entry);
    return entries;
}

ScanRules RootRules(const std::vector<ScanRoot>& roots) {
    ScanRules rules;
    rules.executable = [&roots](std::size_t entry, std::string_view path) {
        return roots[entry].IsExecutable(path);
    };
    rules.stopRequested = [] { return Interrupted(); };
    return rules;
}

ScanJobResult RunScanJob(const std::vector<ScanRoot>& roots, const SignatureMatcher& matcher,
                         const ScanJobSettings& settings, ScanSink& sink) {
    const std::int32_t chunkSize = settings.chunkSize > 0 ? settings.chunkSize : kScanChunkSize;
    const char* holdEnv = std::getenv("VOMAREL_SCAN_TEST_HOLD");
    const std::string hold = holdEnv != nullptr ? holdEnv : "";
    // One job: the walk runs ahead and the read-ahead opens the next files meanwhile.
    std::optional<ReadAhead> ahead;
    if (settings.jobs <= 1) ahead.emplace();
    const FileScanner scan = [&](const std::string& path) {
        CliControl control(settings.progress, EndsWith(path, hold));
        return ScanFile(path, chunkSize, matcher, control, false,  // the rules tested the name
                        ahead ? &*ahead : nullptr);
    };
    ScanRules rules = RootRules(roots);
    if (ahead) {
        rules.filesAhead = ReadAhead::kFilesAhead;
        rules.walkedAhead = [&](const WalkFile& file) {
            ahead->Push(file.path, file.id,
                        file.folders.empty() ? std::nullopt : std::optional<FileId>(file.folders.back()));
        };
    }

    ScanJobResult result;
    JobSink job(sink, result);
    const ScanTally tally = RunScan(RootEntries(roots), rules, settings.jobs, scan, job);
    result.files = tally.files;
    result.bytes = tally.bytes;
    result.stopped = tally.stopped;
    return result;
}
