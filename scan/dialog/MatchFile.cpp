/*
 * Scans one file per call with a fresh control, so the Go button is looked up anew each time, then
 * reduces the result to a code and a category.
 */
#include "scan/dialog/MatchFile.h"

#include "scan/TheSignatureMatcher.h"
#include "scan/dialog/DialogScanControl.h"

FileScanResult MatchFileResult(const std::string& path, int32_t chunkSize, CProgressCtrl* progressBar) {
    DialogScanControl control(progressBar);
    FileScanResult result = ScanFile(path, chunkSize, TheSignatureMatcher(), control);
    TellUserOfUnscannedFile(result);
    return result;
}

int MatchFile(const std::string& path, int32_t chunkSize, std::string& category, CProgressCtrl* progressBar) {
    const FileScanResult result = MatchFileResult(path, chunkSize, progressBar);
    // Tested before the code, so a file that is not executable counts as done and leaves the
    // caller's category alone.
    if (!result.executable) return FileScanResult::done;
    switch (result.code) {
        case FileScanResult::stopped:
            return FileScanResult::stopped;
        case FileScanResult::readError:
            // A signature found before the failed read still names the file.
            if (result.Infected()) category = result.category;
            return FileScanResult::readError;
        default:
            // Replaces whatever the caller passed in, so a name from an earlier file does not
            // linger.
            category = result.category;
            return FileScanResult::done;
    }
}
