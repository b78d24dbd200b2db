// ScanSink: what a scan of one selection entry reports, so that the dialog's results list and
// log and the command line's printer are two receivers of one walk (ScanEntry).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"
#include "platform/FileId.h"

class SignatureMatcher;
class ScanControl;

struct InfectedFile {
    std::string path;       // full Windows-style path
    std::string category;   // name of the signature found
    uint64_t size = 0;      // length of the file when it was opened
    FileId id;
    FileStamp stamp;               // size and times of the file when it was opened
    std::vector<FileId> folders;   // the walk's folders down to the file (WalkFile::folders)
    bool readFailedAfter = false;  // found, then a later read of the file failed
};

struct UnscannedFile {
    enum Kind { openFailed, readFailed };
    std::string path;
    Kind kind = openFailed;
    CFileException::Cause cause = CFileException::none;
    int osError = 0;
};

class ScanSink {
public:
    virtual ~ScanSink();
    // An infected file, in the order the walk meets it.
    virtual void FileInfected(const InfectedFile& file) = 0;
    // An executable file that could not be opened or read to its end. For a file found
    // infected before its read failed, this comes first, then FileInfected.
    virtual void FileNotScanned(const UnscannedFile& file) = 0;
    // A folder that could not be listed wholly (its path ending in "\" and the host's errno),
    // before any of the files it did list.
    virtual void FolderNotRead(const std::string& /*folder*/, int /*error*/) {}
    // The scan stopped at a stop request; nothing follows.
    virtual void ScanStopped() {}
};

// Scans every executable file under `entry` (Walk, then ScanFile) and reports to `sink`.
// 0 when the walk is complete, 1 when the control asked to stop.
int ScanEntry(std::string_view entry, int32_t chunkSize, const SignatureMatcher& matcher,
              ScanControl& control, ScanSink& sink);
