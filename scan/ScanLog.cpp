/*
 * Puts the log's lines together; each writer returns quietly on a null stream, so a run without a
 * log can call them all the same.
 */
#include "scan/ScanLog.h"

#include <cinttypes>

#include "platform/NameEscape.h"

std::string LogTimeText(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return {};
    char text[128];
    const std::size_t n = std::strftime(text, sizeof text, "%H:%M:%S", &local);
    // On 0 strftime leaves the buffer's contents unspecified, so they are not read.
    return n == 0 ? std::string() : std::string(text, n);
}

std::string LogTimeNow() { return LogTimeText(std::time(nullptr)); }

void WriteScanStarted(FILE* log, const std::string& timeText) {
    if (log != nullptr) std::fprintf(log, "Skan started on %s\n", timeText.c_str());
}

void WriteSummarySize(FILE* log, int64_t total) {
    if (log != nullptr) std::fprintf(log, "Summary size %" PRId64 "\n", total);
}

void WriteInfectedLine(FILE* log, const std::string& path, const std::string& category) {
    if (log == nullptr) return;
    // The path is an argument, not the format, so a "%" in a file name prints as it stands.
    std::fprintf(log, "%s", OneLineText(path).c_str());
    std::fprintf(log, " --- Infected by %s\n", OneLineText(category).c_str());
}

void WriteScanFinished(FILE* log, const std::string& timeText) {
    if (log != nullptr) std::fprintf(log, "Skan finished on %s\n", timeText.c_str());
}

// Spells out the same separator as WriteInfectedLine: change both together.
std::string InfectedLineText(std::string_view path, std::string_view category) {
    std::string line = OneLineText(path);
    line += " --- Infected by ";
    line += OneLineText(category);
    return line;
}
