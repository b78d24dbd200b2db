// CFile and CFileException: the file class that the matcher, the walk and the repairs use,
// over Windows-style paths translated by the drive table.
//
// Host rules the callers rely on:
// - Open takes existing regular files only: it never creates a file, and a FIFO, socket,
//   device or folder is refused without blocking (accessDenied).
// - shareExclusive takes an advisory lock that the program's own opens respect: a second
//   exclusive open of the same file fails with sharingViolation.
// - A file with no write permission bits is read-only, for root too: opening it for writing
//   and removing it fail with accessDenied. A file with no read permission bits cannot be
//   opened at all (accessDenied), for root too.
// - Remove and Rename never follow a symbolic link: they act on the link itself.
// - Every operation first asks the fault hook (platform/FaultInjection.h), so tests can make
//   any of them fail.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/FileId.h"

class OpenFolder;

// What a restore must give a file back besides its bytes: permission bits, owner, group,
// access and modification times, and every extended attribute (ACL included) as one blob of
// records "name NUL, 4-byte little-endian length, value".
struct FileAttributes {
    std::uint32_t mode = 0;  // 07777
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    FileTime accessed;
    FileTime modified;
    std::string xattrs;
};

class CFileException : public std::exception {
public:
    enum Cause {
        none,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException() = default;
    CFileException(Cause cause, int osError, std::string fileName = {});

    Cause m_cause = none;
    int m_osError = 0;       // the errno behind the cause, 0 when there is none
    std::string m_fileName;  // Windows-style full path; set only for write failures

    // Our standard sentence for the cause, naming the file when m_fileName is set.
    std::string GetErrorMessage() const;
    const char* what() const noexcept override;

    // The cause for an errno value.
    static Cause CauseFromErrno(int error);

private:
    mutable std::string what_;
};

struct FileStatus {
    bool regular = false;
    bool directory = false;
    bool link = false;  // the path itself is a symbolic link (only with followLinks false)
    std::uint64_t size = 0;
    FileId id;
    std::uint32_t mode = 0;  // permission bits (07777)
};

struct ReadFileResult {
    bool ok = true;  // false when the read failed (count bytes were read before)
    std::uint32_t count = 0;
    int error = 0;  // the errno of the failed read, 0 when ok
};

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,  // taken as modeReadWrite: files are never opened write-only
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,  // advisory lock; a second exclusive open fails
        shareDenyNone = 0x0040,   // no lock (the default when shareExclusive is not given)
        noFollow = 0x10000,       // do not follow a symbolic link at the final component
    };

    CFile() = default;
    ~CFile();  // closes without raising
    CFile(CFile&& other) noexcept;
    CFile& operator=(CFile&& other) noexcept;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens an existing regular file; false (nothing thrown) on failure, with `error` filled.
    bool Open(std::string_view windowsPath, unsigned flags, CFileException* error = nullptr);
    // Opens the file `name` (a host name, one component) in an open folder under the same
    // rules, never following a link (noFollow is implied). GetHostPath() is then empty.
    bool OpenAt(const OpenFolder& folder, std::string_view name, unsigned flags,
                CFileException* error = nullptr);
    bool IsOpen() const { return fd_ >= 0; }

    std::uint64_t GetLength() const;                     // throws
    std::uint64_t GetPosition() const;                   // throws
    std::uint64_t Seek(std::int64_t pos);                // from the start; throws badSeek when negative
    std::uint32_t Read(void* buf, std::uint32_t count);  // fewer at the end of the file; throws
    void Write(const void* buf, std::uint32_t count);    // throws, naming the file; short write: diskFull
    void SetLength(std::uint64_t length);                // throws
    void Flush();                                        // fsync; throws
    void Close();  // throws when the close fails (the file is closed anyway)
    void Abort();  // closes, never throws

    FileId GetId() const;
    FileStamp GetStamp() const;  // size and times of the open file; throws
    // Size and times as the open's own fstat of the descriptor gave them (no call is made);
    // for a file made by CreateTempBeside or CreateCopyIn, those at its creation.
    const FileStamp& OpenedStamp() const { return openedStamp_; }
    // The first byte of data at or after `pos` (the length when only a hole follows), and
    // the first hole at or after `pos` (the length when none); without hole support the
    // whole file is data.
    std::uint64_t NextData(std::uint64_t pos) const;
    std::uint64_t NextHole(std::uint64_t pos) const;
    std::uint32_t GetMode() const;                     // permission bits (07777); throws
    std::string GetFilePath() const { return path_; }  // the Windows-style path it was opened with

    // The scan read: loops until `size` bytes, the end of the file or an error.
    // ok false with count > 0 when an error follows a partial read.
    ReadFileResult ReadChunk(void* buf, std::uint32_t size);
    // As ReadChunk, from offset `pos` (at most INT64_MAX): a reader whose reads overlap needs
    // no seek between them. The position is not used; on POSIX it is left as it was, on
    // Windows it ends after the bytes read.
    ReadFileResult ReadChunkAt(void* buf, std::uint32_t size, std::uint64_t pos);
    // Moves the position by `delta`; false, position unchanged, when it would go before byte 0.
    bool SeekRelative(std::int64_t delta);
    // Tells the host that `length` bytes from `pos` will be read soon, so that it reads them
    // in while the caller works on what it has; only advice, it never fails.
    void WillRead(std::uint64_t pos, std::uint64_t length) const;

    // Deletes a file (a link itself, never its target); throws.
    static void Remove(std::string_view windowsPath);
    // Moves a file to a name that does not exist yet (a link itself, never its target); throws.
    static void Rename(std::string_view from, std::string_view to);
    // Moves a file over an existing one in one step (for a complete copy replacing the
    // original); the target's read-only rule applies; throws.
    static void RenameOver(std::string_view from, std::string_view to);
    // false when the path does not exist or cannot be reached.
    static bool GetStatus(std::string_view windowsPath, FileStatus& status, bool followLinks);

    // A new, uniquely named file in the folder of `windowsPath`, opened for reading and
    // writing with exactly the permission bits `mode`, so that a complete copy can be written
    // and moved over the original. Throws on failure.
    static CFile CreateTempBeside(std::string_view windowsPath, std::uint32_t mode);

    // Deletes `name` in an open folder under the rules of Remove (never a link's target). A
    // file that `held` holds open is no other exclusive open, so it may be removed.
    static void RemoveAt(const OpenFolder& folder, std::string_view name, const CFile* held = nullptr);

    // A repaired copy in an open folder (which must stay open while the copy
    // is in use): an unnamed file where the file system allows it, otherwise a file named
    // ".vomarel-copy-PID-START-RANDOM", which a later cure in the folder removes once its
    // maker is gone. It takes the owner and group where this process may give them, the
    // permission bits, and the extended attributes (ACL included) it may set. Making a copy
    // removes the named copies that dead processes left in the folder.
    // `owner` gives the owner and group, `attributes` the bits and extended attributes (the
    // same file for a repair in place).
    static CFile CreateCopyIn(const OpenFolder& folder, const CFile& owner, const CFile& attributes);
    // The complete, flushed copy gets a name in its folder (an unnamed copy a copy name;
    // a named one keeps its name); call before Close.
    void LinkCopy();
    // Renames the linked copy over `targetName` in its folder in one step; the target's
    // read-only rule applies. Throws.
    void InstallCopyOver(std::string_view targetName);
    // Closes a copy that is not installed and removes its name; never throws.
    void DiscardCopy() noexcept;
    // Renames the linked copy to `targetName`, which must not exist (a name that appeared
    // meanwhile is never replaced: fileExists). Throws.
    void InstallCopyNew(std::string_view targetName);

    // The open file's attributes (FileAttributes); throws.
    FileAttributes GetAttributes() const;
    // Gives the open file those attributes: owner and group where this process may, then the
    // bits, the extended attributes it may set, and the times last. Throws.
    void SetAttributes(const FileAttributes& attributes);
    // A new regular file `name` (one component) in an open folder, created exclusively with
    // exactly the bits `mode` and opened for reading and writing; throws (an existing name:
    // the create fails). The write and flush faults of the hook apply to it.
    static CFile CreateIn(const OpenFolder& folder, std::string_view name, std::uint32_t mode);

    // Reads a whole regular file named by a host path, under the same rules as Open (no FIFO
    // or device is opened; no read permission bits: refused). false with `error` (an errno
    // value) set when it cannot be opened or read.
    static bool ReadWholeHostFile(const std::string& hostPath, std::string& contents, int* error = nullptr);

    // The host path the file was opened with.
    std::string GetHostPath() const { return hostPath_; }

private:
    // From the position, or from offset `at` when it is 0 or more.
    ReadFileResult ReadImpl(void* buf, std::uint32_t size, int& error, std::int64_t at = -1);
    bool OpenIn(int dirfd, const std::string& name, unsigned flags, CFileException* error);
    static bool OpenFailed(CFileException* error, CFileException::Cause cause, int err);

    int fd_ = -1;
    std::string path_;  // Windows-style
    std::string hostPath_;
    FileId id_;
    FileStamp openedStamp_;
    int copyFolder_ = -1;   // a copy's folder (borrowed from its OpenFolder)
    std::string copyName_;  // a copy's name there, empty while it is unnamed
};
