#include "scan/dialog/ScanPath.h"

#include "scan/ChunkReader.h"
#include "scan/ScanLog.h"
#include "scan/ScanSink.h"
#include "scan/TheSignatureMatcher.h"
#include "scan/dialog/DialogScanControl.h"
#include "scan/dialog/ResultRows.h"
#include "scan/dialog/ScanMessages.h"

namespace {

// The dialog's receiver of a scan: the log line and the row of each infected file, the
// caption ticker for a file that could not be scanned and (once per run) for a folder that
// could not be read.
class DialogSink : public ScanSink {
public:
    DialogSink(FILE* log, CListCtrl* results) : log_(log), results_(results) {}

    void FileInfected(const InfectedFile& file) override
    {
        WriteInfectedLine(log_, file.path, file.category);
        AppendResultRow(results_, {file.path, file.category, file.id, file.size, file.stamp, file.folders});
    }
    void FileNotScanned(const UnscannedFile& file) override
    {
        ShowScanMessage(file.kind == UnscannedFile::readFailed ? kReadErrorMessage : kOpenErrorMessage);
    }
    void FolderNotRead(const std::string&, int) override { ShowFolderErrorMessage(); }

private:
    FILE* log_;
    CListCtrl* results_;
};

}  // namespace

int ScanPath(const std::string& entry, FILE* log, CProgressCtrl* progressBar, CListCtrl* results)
{
    DialogScanControl control(progressBar);
    DialogSink sink(log, results);
    return ScanEntry(entry, kScanChunkSize, TheSignatureMatcher(), control, sink);
}
