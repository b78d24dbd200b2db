// The scan log's lines, byte for byte as stored through the CR LF text stream.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "EngineFixture.h"
#include "platform/TextStream.h"
#include "scan/ScanLog.h"

namespace {

// Sets (or with null removes) the time zone the C run-time's local time follows.
void SetTimeZone(const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone != nullptr ? zone : "");
    _tzset();
#else
    if (zone != nullptr)
        setenv("TZ", zone, 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

std::string ReadAll(const std::string& hostPath) { return support::ReadFile(hostPath); }

TEST_F(TempDrive, LinesAsStored) {
    FILE* log = OpenTextStream(Host("scan.txt"), "w");
    ASSERT_NE(log, nullptr);
    WriteScanStarted(log, "14:03:07");
    WriteSummarySize(log, 512);
    WriteInfectedLine(log, "c:\\a\\b.exe", "COM");
    WriteInfectedLine(log, "c:\\games\\run.exe", "Windows_9x");
    WriteSummarySize(log, int64_t{6} << 30);
    WriteSummarySize(log, 0);
    WriteScanFinished(log, "");
    std::fclose(log);
    EXPECT_EQ(ReadAll(Host("scan.txt")),
              "Skan started on 14:03:07\r\n"
              "Summary size 512\r\n"
              "c:\\a\\b.exe --- Infected by COM\r\n"
              "c:\\games\\run.exe --- Infected by Windows_9x\r\n"
              "Summary size 6442450944\r\n"
              "Summary size 0\r\n"
              "Skan finished on \r\n");
    EXPECT_EQ(InfectedLineText("c:\\a\\b.exe", "COM"), "c:\\a\\b.exe --- Infected by COM");
}

TEST_F(TempDrive, ControlCharactersInAPathOrACategoryCannotForgeALine) {
    // A host name may hold line feeds: one infected file must stay one line of the log.
    FILE* log = OpenTextStream(Host("forged.txt"), "w");
    ASSERT_NE(log, nullptr);
    WriteInfectedLine(log, "c:\\x\nd:setup.exe --- Infected by Parasitic\ny.exe", "COM");
    WriteInfectedLine(log, "c:\\a\rb\x1b[2K.exe", "Bad\x1b]0;owned\x07\n");
    WriteInfectedLine(log, "c:\\ok.exe", "COM");
    std::fclose(log);
    EXPECT_EQ(ReadAll(Host("forged.txt")),
              "c:\\x?d:setup.exe --- Infected by Parasitic?y.exe --- Infected by COM\r\n"
              "c:\\a?b?[2K.exe --- Infected by Bad?]0;owned??\r\n"
              "c:\\ok.exe --- Infected by COM\r\n");
    EXPECT_EQ(InfectedLineText("c:\\x\ny.exe", "C\x1bM"), "c:\\x?y.exe --- Infected by C?M");
}

TEST(ScanLogTime, LocalTimeTwoDigitsEach) {
    const char* old = std::getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    SetTimeZone("UTC0");
    const struct {
        std::time_t when;
        const char* text;
    } cases[] = {
        {9 * 3600 + 5 * 60 + 3, "09:05:03"},
        {23 * 3600 + 5 * 60, "23:05:00"},
        {0, "00:00:00"},
        {86400 * 365 + 12 * 3600 + 59 * 60 + 59, "12:59:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogTimeText(c.when), c.text);
    EXPECT_EQ(LogTimeNow().size(), 8u);
    SetTimeZone(old != nullptr ? saved.c_str() : nullptr);
}

TEST(ScanLogTime, NoStreamWritesNothing) {
    // The dialog's run passes no stream when no log is asked for.
    WriteScanStarted(nullptr, "x");
    WriteSummarySize(nullptr, 1);
    WriteInfectedLine(nullptr, "p", "c");
    WriteScanFinished(nullptr, "x");
    SUCCEED();
}

}  // namespace
