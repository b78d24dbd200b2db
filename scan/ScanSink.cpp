#include "scan/ScanSink.h"

#include "scan/FileScan.h"
#include "scan/Walk.h"

ScanSink::~ScanSink() = default;

int ScanEntry(std::string_view entry, int32_t chunkSize, const SignatureMatcher& matcher,
              ScanControl& control, ScanSink& sink)
{
    const bool complete = Walk(entry, [&](const WalkFile& file) {
        FileScanResult r = ScanFile(file.path, chunkSize, matcher, control);
        if (r.code == FileScanResult::stopped) {
            sink.ScanStopped();
            return WalkStep::stop;
        }
        if (r.NotScanned()) {
            UnscannedFile u;
            u.path = file.path;
            u.kind = r.opened ? UnscannedFile::readFailed : UnscannedFile::openFailed;
            u.cause = r.cause;
            u.osError = r.osError;
            sink.FileNotScanned(u);
        }
        if (r.Infected()) {
            InfectedFile f;
            f.path = file.path;
            f.category = std::move(r.category);
            f.size = r.size;
            f.id = r.id;
            f.stamp = r.stamp;
            f.folders = file.folders;
            f.readFailedAfter = r.code == FileScanResult::readError;
            sink.FileInfected(f);
        }
        return WalkStep::next;
    }, [&sink](const std::string& folder, int error) { sink.FolderNotRead(folder, error); });
    return complete ? 0 : 1;
}
