// ScanFile: decides whether one file is infected and by which signature, the core of the
// dialog's MatchFile and of the command line's file scan. It reads the file chunk by chunk
// (ChunkReader), asks the matcher about each chunk until something is found, and asks the
// caller's ScanControl before every chunk whether to stop and after every read to advance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/File.h"
#include "platform/FileId.h"

class ReadAhead;
class SignatureMatcher;

// What a scan asks of its caller.
class ScanControl {
public:
    virtual ~ScanControl();
    // Called before every chunk; true ends the scan with FileScanResult::stopped.
    virtual bool StopRequested() = 0;
    // Called after every completed read with the bytes it read (0 for the final read of 0).
    virtual void Advance(uint32_t bytesRead) = 0;
};

// A control that never stops and counts the bytes.
class CountingControl : public ScanControl {
public:
    bool StopRequested() override { return false; }
    void Advance(uint32_t bytesRead) override { advanced += bytesRead; }
    uint64_t advanced = 0;
};

struct FileScanResult {
    // MatchFile's results.
    static constexpr int done = 0;       // searched to its end, not executable by name, or not opened
    static constexpr int stopped = 1;    // the stop was asked for before a chunk
    static constexpr int readError = 2;  // a read failed with bytes of the file still unread

    int code = done;
    // The file was taken for scanning: its name passed IsExecutableName, or every name was
    // asked for. False: nothing was opened.
    bool executable = false;
    bool opened = false;  // the file was opened
    // Why the open failed, or why the read failed (code readError): the errno and its cause.
    CFileException::Cause cause = CFileException::none;
    int osError = 0;
    // Name of the record found (the last in list order in the first chunk where any is
    // found), empty when nothing was found. Also set when the scan stopped or failed later.
    std::string category;
    int32_t record = -1;     // index of that record in list order, -1 when none
    FileId id;               // of the file opened
    uint64_t size = 0;       // length of the file opened
    FileStamp stamp;         // size and times of the file opened, from its descriptor
    uint64_t bytesRead = 0;  // bytes read, bytes read again included

    bool Infected() const { return !category.empty(); }
    // A signature was found in an earlier chunk and a later read failed.
    bool FoundBeforeError() const { return code == readError && Infected(); }
    // An executable file that was not scanned to its end for a reason other than a stop.
    bool NotScanned() const { return executable && (!opened || code == readError); }
};

// Scans the file at `windowsPath`. When `executableOnly` is true a name that
// IsExecutableName rejects returns at once (code done, nothing opened).
// chunkSize must be more than the step back (more than 50). Signatures of kLongRecordMin bytes
// or more are also searched across each chunk boundary (ChunkReader::SeamData). With a
// ReadAhead that the file was pushed to, the file it opened is taken (ReadAhead::Take);
// otherwise, or where it could not open it, the file is opened here.
FileScanResult ScanFile(std::string_view windowsPath, int32_t chunkSize, const SignatureMatcher& matcher,
                        ScanControl& control, bool executableOnly = true, ReadAhead* ahead = nullptr);

// The same chunk loop over a file that is already open, from its first byte, so that the
// cure can read the file it will act on exactly as the scan read it (no name is looked at:
// executable is true). The file stays open and is handed back in `file`.
FileScanResult ScanOpenFile(CFile& file, int32_t chunkSize, const SignatureMatcher& matcher,
                            ScanControl& control);
