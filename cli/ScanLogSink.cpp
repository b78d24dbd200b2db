#include "cli/ScanLogSink.h"

#include "scan/ScanLog.h"

void ScanLogSink::Started() { WriteScanStarted(log_, LogTimeNow()); }

void ScanLogSink::SummarySize(std::int64_t total) { WriteSummarySize(log_, total); }

void ScanLogSink::Infected(const InfectedReport& r) { WriteInfectedLine(log_, r.windowsPath, r.category); }

void ScanLogSink::ScanEnded() {
    WriteScanFinished(log_, LogTimeNow());
    std::fflush(log_);
}
