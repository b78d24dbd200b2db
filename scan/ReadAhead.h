// ReadAhead: opens the files that a one-job scan will read next, in walk order, on a thread
// of its own, and asks the host to read their first bytes in. While the current file is
// searched, the open's system calls and the disk work on the next ones; the scan then takes
// each file already open (ScanFile with a ReadAhead).
//
// Thread contract: Push, Take and Close are called from one thread, the scan's, in walk
// order: every file is pushed before it is taken, and files are taken in the order they
// were pushed (one that is never taken is closed when a later one is taken, or at the end).
// The thread of the read-ahead only opens, advises the host and closes what the scan hands
// back; it never reads a byte, so a file is read only by the scan, as without it. A file
// the read-ahead could not open (or has not reached yet) is opened by the scan itself,
// which then sees and reports the failure as it always did.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/FileId.h"
#include "platform/FolderPath.h"

class ReadAhead {
public:
    // How many files the scan should push before it takes the first of them.
    static constexpr std::size_t kFilesAhead = 32;
    // How much of each file's start the host is asked to read in when it is opened; the
    // reader asks for the rest as it goes (ChunkReader).
    static constexpr std::uint64_t kBytesAhead = std::uint64_t{4} << 20;

    ReadAhead();
    // Stops the thread and closes every file that was opened and not taken.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next file, in walk order, that the scan will read (a Windows-style path), with its
    // id as the walk saw it. With `folder`, the id the walk saw of the file's own folder, the
    // file is opened by its name in that folder, opened once (from the drive's root down and
    // checked against the id) for all the files of it that follow one another; without it,
    // or where that folder cannot be opened so, by its path.
    void Push(std::string windowsPath, const FileId& id, std::optional<FileId> folder = std::nullopt);
    // The file pushed first of those not yet taken, when it is `windowsPath` and the
    // read-ahead opened it (as ChunkReader::Open opens: for reading, without sharing, at its
    // first byte, with the host asked for up to kBytesAhead bytes of it): true with `file`
    // holding it. False when it was not opened (failed, or not reached: the read-ahead then
    // leaves it alone); the caller opens it itself. Files pushed before it and not taken are
    // closed.
    bool Take(std::string_view windowsPath, CFile& file);
    // Hands back the file of the scan that ended, to be closed on the thread when the thread
    // is idle (it is closed before the thread opens any other file, and before Take lets the
    // caller open one); while the thread has files to open, it is closed here and now.
    void Close(CFile&& file);

private:
    enum class State { queued, opening, opened, failed };
    struct Entry {
        Entry(std::string p, const FileId& i, std::optional<FileId> f)
            : path(std::move(p)), id(i), folder(f) {}
        const std::string path;
        const FileId id;
        const std::optional<FileId> folder;
        // Set under the lock, except from `opening`: the thread then stores the result
        // (release) once `file` holds what it opened and tells settled_, and Take waits for
        // it there (acquire).
        std::atomic<State> state{State::queued};
        CFile file;
    };
    void Run();
    std::size_t QueuedLocked() const;
    // On the thread: opens an entry's file as ChunkReader::Open would.
    bool OpenEarly(Entry& e);

    std::mutex mutex_;
    std::condition_variable work_;  // the thread waits for queued entries
    // Take waits here for an entry the thread is opening, and for the files it is closing.
    // (A condition variable rather than the atomics' own wait, which in the Windows build goes
    // through the C++ library's fallback, with no futex beneath; under it this wait once hung.)
    std::condition_variable settled_;
    void Settled();  // on the thread, after an entry's result or the end of a close
    // On the scan's thread: sleeps on settled_ until `ready` (called under the lock).
    template <typename Ready>
    void WaitSettled(std::unique_lock<std::mutex>& lock, Ready ready);
    std::atomic<bool> settling_{false};  // Take sleeps, or is about to, on settled_
    // In walk order; the front is the next to be taken. Only the first kFilesAhead are
    // opened. The thread alone touches the file of an entry it marked `opening`, and Take
    // removes no such entry before its result, so the thread may work on it unlocked.
    std::deque<std::unique_ptr<Entry>> entries_;
    std::vector<CFile> closing_;  // handed back, not closed yet
    // Set under the lock while the thread closes what it took from closing_ unlocked.
    std::atomic<bool> closingNow_{false};
    FileId taken_;       // of the file taken last: the one being scanned
    bool idle_ = false;  // the thread waits on work_
    bool stop_ = false;
    // The thread's own: the folder its last file was opened in, by its Windows-style path
    // (ending in "\\") and the id the walk saw; not open when it could not be opened so.
    std::string folderPath_;
    FileId folderId_;
    OpenFolder folder_;
    std::thread thread_;
};
