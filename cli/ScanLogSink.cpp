#include "cli/ScanLogSink.h"

#include <stdio_ext.h>

#include <cerrno>
#include <cstring>

#include "scan/ScanLog.h"

void ScanLogSink::Check() {
    errno = 0;
    if (std::fflush(log_) == 0 && std::ferror(log_) == 0) return;
    Fail(errno != 0 ? errno : EIO);
}

void ScanLogSink::Fail(int error) {
    if (failed_ != 0) return;
    failed_ = error;
    __fpurge(log_);  // what the failed write left in the buffer never goes out later
    std::fprintf(err_, "vomarel-scan: %s: Can't write log file: %s\n", name_.c_str(), std::strerror(error));
    std::fflush(err_);
}

void ScanLogSink::Started() {
    if (failed_ != 0 || log_ == nullptr) return;
    WriteScanStarted(log_, LogTimeNow());
    Check();
}

void ScanLogSink::SummarySize(std::int64_t total) {
    if (failed_ != 0 || log_ == nullptr) return;
    WriteSummarySize(log_, total);
    Check();
}

void ScanLogSink::Infected(const InfectedReport& r) {
    if (failed_ != 0 || log_ == nullptr) return;
    WriteInfectedLine(log_, r.windowsPath, r.category);
    Check();
}

void ScanLogSink::ScanEnded() {
    if (failed_ != 0 || log_ == nullptr) return;
    WriteScanFinished(log_, LogTimeNow());
    Check();
}

void ScanLogSink::Close() {
    if (log_ == nullptr) return;
    errno = 0;
    const bool closed = std::fclose(log_) == 0;
    log_ = nullptr;
    if (!closed && failed_ == 0) Fail(errno != 0 ? errno : EIO);
}
