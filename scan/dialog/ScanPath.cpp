#include "scan/dialog/ScanPath.h"

#include "scan/ChunkReader.h"
#include "scan/ScanLog.h"
#include "scan/ScanPipeline.h"
#include "scan/dialog/MatchFile.h"
#include "scan/dialog/ResultRows.h"
#include "scan/dialog/ScanMessages.h"

namespace {

// The dialog's receiver of a scan: the log line and the row of each infected file, and (once
// per run) the caption ticker for a folder that could not be read. A file that could not be
// scanned has already been told by the file matcher.
class DialogSink : public ScanSink {
public:
    DialogSink(FILE* log, CListCtrl* results) : log_(log), results_(results) {}

    void FileInfected(const ScanRecord& file) override {
        WriteInfectedLine(log_, file.path, file.category);
        AppendResultRow(results_, file);
    }
    void FolderNotRead(const ScanRecord&) override { ShowFolderErrorMessage(); }

private:
    FILE* log_;
    CListCtrl* results_;
};

}  // namespace

int ScanPath(const std::string& entry, FILE* log, CProgressCtrl* progressBar, CListCtrl* results) {
    DialogSink sink(log, results);
    const FileScanner matchFile = [progressBar](const std::string& path) {
        return MatchFileResult(path, kScanChunkSize, progressBar);
    };
    return RunScan({entry}, ScanRules{}, 1, matchFile, sink).stopped ? 1 : 0;
}
