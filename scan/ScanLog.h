// ScanLog: the lines of the scan log, written byte for byte alike by the dialog's run and
// the command line. The stream is the caller's (OpenTextStream stores "\n" as CR LF); write
// failures are ignored, as the log is a record of the run, not part of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

// The local time of `when` as "%H:%M:%S"; the empty text when conversion or formatting fails.
std::string LogTimeText(std::time_t when);
// The same for the current calendar time.
std::string LogTimeNow();

// "Skan started on %s\n"
void WriteScanStarted(FILE* log, const std::string& timeText);
// "Summary size %ld\n" with the total as a signed decimal number.
void WriteSummarySize(FILE* log, int64_t total);
// The per-file line in two formatted writes: "%s" with the path, then
// " --- Infected by %s\n" with the category. Control characters of either show as "?"
// (OneLineText), so that one infected file is always one line of the log.
void WriteInfectedLine(FILE* log, const std::string& path, const std::string& category);
// "Skan finished on %s\n"
void WriteScanFinished(FILE* log, const std::string& timeText);

// The per-file line as text, without its line end ("c:\a\b.exe --- Infected by COM").
std::string InfectedLineText(std::string_view path, std::string_view category);
