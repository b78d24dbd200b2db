#include "cli/ScanLogSink.h"

#include <cerrno>
#include <cstring>

#include "platform/TextStream.h"
#include "scan/ScanLog.h"

template <typename WriteLine>
void ScanLogSink::Write(WriteLine&& write) {
    if (failed_ != 0 || log_ == nullptr) return;
    // errno is cleared just before the write, so that a failure in the formatted write itself
    // (a line longer than the buffer) is told with its own cause.
    errno = 0;
    write();
    if (std::fflush(log_) == 0 && std::ferror(log_) == 0) return;
    Fail(errno != 0 ? errno : EIO);
}

void ScanLogSink::Fail(int error) {
    if (failed_ != 0) return;
    failed_ = error;
    if (log_ != nullptr)
        DiscardUnwritten(log_);  // what the failed write left in the buffer never goes out later
    std::fprintf(err_, "vomarel-scan: %s: Can't write log file: %s\n", name_.c_str(), std::strerror(error));
    std::fflush(err_);
}

void ScanLogSink::Started() {
    const std::string time = LogTimeNow();
    Write([&] { WriteScanStarted(log_, time); });
}

void ScanLogSink::SummarySize(std::int64_t total) {
    Write([&] { WriteSummarySize(log_, total); });
}

void ScanLogSink::FileInfected(const ScanRecord& file) {
    Write([&] { WriteInfectedLine(log_, file.path, file.category); });
}

void ScanLogSink::ScanEnded() {
    const std::string time = LogTimeNow();
    Write([&] { WriteScanFinished(log_, time); });
}

void ScanLogSink::Close() {
    if (log_ == nullptr) return;
    errno = 0;
    const bool closed = std::fclose(log_) == 0;
    log_ = nullptr;
    if (!closed) Fail(errno != 0 ? errno : EIO);  // told only when nothing failed before
}
