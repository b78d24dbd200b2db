// ScanSink: what a scan reports, and ScanRecord, the one record of it. The scan pipeline
// (RunScan) raises the events on its calling thread in walk order; the dialog's results list
// and log and the command line's printers and log are receivers of the same records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/FileId.h"

// What the scan learnt of one file, or of a folder it could not list wholly. For an infected
// file it is also what the results table keeps and what a cure checks the file against.
struct ScanRecord {
    std::string path;                // full Windows-style path; a folder's ends in "\"
    std::string category;            // the signature found; empty when none
    FileId id;                       // of the file opened
    std::uint64_t size = 0;          // length of the file when it was opened
    std::optional<FileStamp> stamp;  // size and times of the file when it was opened
    std::vector<FileId> folders;     // the walk's folders down to the file (WalkFile::folders)
    std::size_t entry = 0;           // index of the selection entry it was found under
    bool opened = false;             // the file was opened
    bool readFailed = false;         // a read failed with bytes of the file still unread
    // Why the open or the read failed: the cause and the errno; for a folder, the errno of
    // its listing in osError.
    CFileException::Cause cause = CFileException::none;
    int osError = 0;

    bool Infected() const { return !category.empty(); }
};

class ScanSink {
public:
    virtual ~ScanSink();
    // An infected file, in the order the walk meets it.
    virtual void FileInfected(const ScanRecord& file) = 0;
    // A file taken for scanning that could not be opened or read to its end. For a file found
    // infected before its read failed, this comes first, then FileInfected with the same record.
    virtual void FileNotScanned(const ScanRecord& /*file*/) {}
    // A folder that could not be listed wholly (its path ending in "\" and the host's errno in
    // osError), before any of the files it did list.
    virtual void FolderNotRead(const ScanRecord& /*folder*/) {}
    // The scan stopped at a stop request; nothing follows.
    virtual void ScanStopped() {}
};
