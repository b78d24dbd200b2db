// The file class over host files, with the read-only and sharing rules of the platform.
#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "platform/DriveTable.h"
#include "platform/FaultInjection.h"
#include "platform/HostStat.h"
#include "platform/HostXattr.h"
#include "platform/FolderPath.h"
#include "platform/NameEscape.h"

namespace {

// The errno value is passed by value, so cleanup between the failing call and this one must save
// it first, as the callers that close a descriptor do.
[[noreturn]] void Throw(int error, std::string fileName = {}) {
    throw CFileException(CFileException::CauseFromErrno(error), error, std::move(fileName));
}

// For failures whose cause the caller knows better than the errno mapping, such as a bad seek or a
// sharing violation.
[[noreturn]] void ThrowCause(CFileException::Cause cause, int error, std::string fileName = {}) {
    throw CFileException(cause, error, std::move(fileName));
}

std::string HostOrThrow(std::string_view windowsPath) {
    auto host = DriveTable::Get().ToHost(windowsPath);
    if (!host) ThrowCause(CFileException::badPath, ENOENT);
    return *host;
}

// Both times are kept to the nanosecond. The change time also moves when the mode or owner
// changes, and it shows a rewrite whose modification time was set back afterwards.
FileStamp StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified =
        FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
    stamp.changed =
        FileTime{static_cast<std::int64_t>(st.st_ctim.tv_sec), static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
    return stamp;
}

// Files are opened non-blocking, so that a FIFO or device put in a file's place cannot hold
// the open. Reads and writes of a regular file do not heed the flag on the host's local file
// systems, so it is cleared only where an operation reports that it would block (a file
// system that does heed it): true when it was set and is now cleared, and the operation
// should be tried again.
bool ClearNonBlocking(int fd) {
    const int fl = ::fcntl(fd, F_GETFL);
    // Answering false once the flag is already clear is what ends the retry loops: a second "would
    // block" is then reported as an error instead of being tried forever.
    if (fl < 0 || (fl & O_NONBLOCK) == 0) return false;
    return ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
}

// errno EWOULDBLOCK when one of the program's own exclusive opens holds the regular file
// at `host`; 0 otherwise (also when the file cannot be checked).
int HeldByExclusiveOpen(const std::string& host) {
    // The probe asks for a shared lock without waiting, which only an exclusive lock can refuse.
    // Closing the descriptor gives the probe's own lock back. Since flock locks belong to the open
    // file and not to the process, an exclusive CFile in this same process counts as a holder too.
    const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    int result = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) != 0 &&
        errno == EWOULDBLOCK)
        result = EWOULDBLOCK;
    ::close(fd);
    return result;
}

FileFaultHook* Hook() { return GetFileFaultHook(); }

}  // namespace

// ---- CFile -------------------------------------------------------------------------------

bool CFile::Open(std::string_view windowsPath, unsigned flags, CFileException* error) {
    // Whatever was open is closed first, so after a failed open the object holds no file.
    Abort();
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnOpen(windowsPath, flags))
            return OpenFailed(error, CFileException::CauseFromErrno(err), err);
    }
    const auto host = DriveTable::Get().ToHost(windowsPath);
    if (!host) return OpenFailed(error, CFileException::badPath, ENOENT);
    if (!OpenIn(AT_FDCWD, *host, flags, error)) return false;
    // The paths are stored only after success. `path_` keeps the Windows-style form because the
    // fault hook and write errors report it.
    path_ = std::string(windowsPath);
    hostPath_ = *host;
    return true;
}

bool CFile::OpenAt(const OpenFolder& folder, std::string_view name, unsigned flags, CFileException* error) {
    Abort();
    // `name` is a host name as found in the folder, so it is escaped for the Windows-style path
    // but used unescaped for the open itself.
    const std::string windowsPath = folder.WindowsPath() + EscapeHostName(name);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnOpen(windowsPath, flags))
            return OpenFailed(error, CFileException::CauseFromErrno(err), err);
    }
    // A "/" in the name would lead out of the folder that the descriptor stands for, so only a
    // single component is accepted.
    if (!folder.IsOpen() || name.empty() || name.find('/') != std::string_view::npos)
        return OpenFailed(error, CFileException::badPath, ENOENT);
    // Links are refused here whatever the caller's flags say, so the file opened is the folder's
    // own entry.
    if (!OpenIn(folder.Fd(), std::string(name), flags | noFollow, error)) return false;
    path_ = windowsPath;
    // The file was reached through the folder's descriptor, so there is no host path to record.
    hostPath_.clear();
    return true;
}

// Shared by Open and OpenAt: `dirfd` is AT_FDCWD for a full host path, or an open folder for a
// bare name. It fills in the descriptor, id and stamp; the callers set the paths.
bool CFile::OpenIn(int dirfd, const std::string& name, unsigned flags, CFileException* error) {
    auto fail = [error](CFileException::Cause cause, int err) { return OpenFailed(error, cause, err); };
    const bool write = (flags & (modeWrite | modeReadWrite)) != 0;
    const bool noFollowLink = (flags & noFollow) != 0;

    // Look before opening, so that a device or FIFO is never opened at all.
    struct stat before {};
    if (::fstatat(dirfd, name.c_str(), &before, noFollowLink ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return fail(CFileException::CauseFromErrno(errno), errno);
    // Reached only with `noFollow`, because otherwise the call above has already followed the
    // link.
    if (S_ISLNK(before.st_mode)) return fail(CFileException::badPath, ELOOP);
    if (!S_ISREG(before.st_mode)) return fail(CFileException::accessDenied, EACCES);
    // A file counts as unreadable or read-only when nobody has the permission bit. This is checked
    // by hand because root passes the kernel's own check: a file of mode 0444 is refused for
    // writing even to root.
    if ((before.st_mode & 0444) == 0) return fail(CFileException::accessDenied, EACCES);
    if (write && (before.st_mode & 0222) == 0) return fail(CFileException::accessDenied, EACCES);

    // A write open asks for O_RDWR, so the same object can also read the file back.
    int oflags = (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (noFollowLink) oflags |= O_NOFOLLOW;
    const int fd = ::openat(dirfd, name.c_str(), oflags);
    if (fd < 0) return fail(CFileException::CauseFromErrno(errno), errno);

    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        return fail(CFileException::accessDenied, err != 0 ? err : EACCES);
    }
    // The rules hold for the file that was opened, not only for the one that was looked at.
    if ((st.st_mode & 0444) == 0 || (write && (st.st_mode & 0222) == 0)) {
        ::close(fd);
        return fail(CFileException::accessDenied, EACCES);
    }

    // Exclusive opens take the lock alone; the others share it, so that neither kind can
    // open a file that an exclusive open holds.
    const int lockOp = (flags & shareExclusive) != 0 ? LOCK_EX : LOCK_SH;
    // LOCK_NB makes a conflict fail at once instead of waiting for the holder. The lock lasts as
    // long as the open descriptor, so Close and Abort release it.
    if (::flock(fd, lockOp | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return fail(CFileException::sharingViolation, err);
        return fail(CFileException::CauseFromErrno(err), err);
    }

    // The members are set only after the last check, so each failure above leaves the object
    // closed. The stamp comes from the descriptor and describes the file as it was at the open;
    // GetStamp gives the current one for comparison.
    fd_ = fd;
    id_ = IdOf(st);
    openedStamp_ = StampOf(st);
    return true;
}

std::uint64_t CFile::GetLength() const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Throw(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t CFile::GetPosition() const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    // A relative seek by 0 reports the position without moving it.
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) Throw(errno);
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t CFile::Seek(std::int64_t pos) {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    if (pos < 0) ThrowCause(CFileException::badSeek, EINVAL);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnSeek(path_, pos)) ThrowCause(CFileException::badSeek, err);
    }
    // A position beyond the end is accepted; the file grows only when something is written there.
    const off_t result = ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET);
    if (result < 0) ThrowCause(CFileException::badSeek, errno);
    return static_cast<std::uint64_t>(result);
}

namespace {

// Reads until `size` bytes, the end of the file or an error; the count read and the error.
// With `at` of 0 or more, from that offset (pread: the position is neither used nor moved).
std::uint32_t ReadLoop(int fd, void* buf, std::uint32_t size, int& error, std::int64_t at) {
    std::uint32_t done = 0;
    error = 0;
    auto* p = static_cast<unsigned char*>(buf);
    while (done < size) {
        // Each round asks for the remainder only. With `at` 100 and 30 bytes done, pread continues
        // at offset 130.
        const ssize_t n = at < 0 ? ::read(fd, p + done, size - done)
                                 : ::pread(fd, p + done, size - done, static_cast<off_t>(at + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && ClearNonBlocking(fd)) continue;
            error = errno;
            break;
        }
        // The end of the file is not an error: the caller sees a count below `size` with `error`
        // still 0.
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

}  // namespace

// Never throws: a closed file or a failed read comes back in the result. The count can be above 0
// even on failure, since bytes read before the error are still delivered.
ReadFileResult CFile::ReadImpl(void* buf, std::uint32_t size, int& error, std::int64_t at) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return {false, 0, EBADF};
    }
    std::uint32_t want = size;
    int injected = 0;
    if (FileFaultHook* hook = Hook()) {
        const off_t pos = at >= 0 ? static_cast<off_t>(at) : ::lseek(fd_, 0, SEEK_CUR);
        std::uint32_t partial = 0;
        injected = hook->OnRead(path_, pos < 0 ? 0 : static_cast<std::uint64_t>(pos), size, partial);
        // An injected failure first reads `partial` bytes for real, clamped to the request. For
        // 100 bytes with a partial of 30, the result is a failure with a count of 30, as with a
        // disk that fails midway.
        if (injected != 0) want = partial < size ? partial : size;
    }
    const std::uint32_t got = ReadLoop(fd_, buf, want, error, at);
    if (injected != 0) error = injected;
    return {error == 0, got, error};
}

// Unlike Seek this reports failure by returning false, and the position then stays where it was.
bool CFile::SeekRelative(std::int64_t delta) {
    if (fd_ < 0) return false;
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) return false;
    if (delta > 0 && delta > std::numeric_limits<std::int64_t>::max() - pos) return false;
    // The magnitude of a negative delta is built without negating it directly, which would
    // overflow for the smallest value. For -5 it is -(-4) + 1 = 5, refused when the position is
    // below 5.
    if (delta < 0 && static_cast<std::uint64_t>(-(delta + 1)) + 1 > static_cast<std::uint64_t>(pos))
        return false;
    const std::int64_t target = static_cast<std::int64_t>(pos) + delta;
    if (FileFaultHook* hook = Hook()) {
        if (hook->OnSeek(path_, target) != 0) return false;
    }
    return ::lseek(fd_, static_cast<off_t>(target), SEEK_SET) >= 0;
}

void CFile::WillRead(std::uint64_t pos, std::uint64_t length) const {
    // A length of 0 must stop here, because posix_fadvise takes it to mean everything up to the
    // end of the file. The call is only a hint, so its result is ignored.
    if (fd_ < 0 || length == 0 || pos > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
    ::posix_fadvise(fd_, static_cast<off_t>(pos), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

// Either writes all `count` bytes or throws. After a throw, the bytes already written stay in the
// file and the position stands behind them.
void CFile::Write(const void* buf, std::uint32_t count) {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF, path_);
    std::uint32_t want = count;
    int injected = 0;
    if (FileFaultHook* hook = Hook()) {
        const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
        std::uint32_t partial = 0;
        injected = hook->OnWrite(path_, pos < 0 ? 0 : static_cast<std::uint64_t>(pos), count, partial);
        if (injected != 0) want = partial < count ? partial : count;
    }
    const auto* p = static_cast<const unsigned char*>(buf);
    std::uint32_t done = 0;
    while (done < want) {
        const ssize_t n = ::write(fd_, p + done, want - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && ClearNonBlocking(fd_)) continue;
            Throw(errno, path_);
        }
        // A write that makes no progress would keep this loop running forever, so it is reported
        // as a full disk.
        if (n == 0) ThrowCause(CFileException::diskFull, ENOSPC, path_);
        done += static_cast<std::uint32_t>(n);
    }
    // The injected error is raised only now, after the `partial` bytes have really been written,
    // so tests see the same half-written file that a real failure leaves.
    if (injected != 0) Throw(injected, path_);
}

void CFile::SetLength(std::uint64_t length) {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnSetLength(path_, length)) Throw(err);
    }
    // The limit keeps the cast to off_t below from turning negative. Growing the file fills the
    // new part with zeros, and the position does not move.
    if (length > static_cast<std::uint64_t>(INT64_MAX)) ThrowCause(CFileException::badSeek, EINVAL);
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) Throw(errno);
    }
}

void CFile::Flush() {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnFlush(path_)) Throw(err);
    }
    // EINVAL means that this kind of file does not support syncing, so there is nothing to wait
    // for and it is not an error.
    if (::fsync(fd_) != 0 && errno != EINVAL) Throw(errno);
}

void CFile::Close() {
    if (fd_ < 0) return;
    int err = 0;
    if (FileFaultHook* hook = Hook()) err = hook->OnClose(path_);
    const int fd = fd_;
    // The descriptor is given up before the close, so a throw leaves the object closed and a
    // second Close does nothing. Linux frees the descriptor even when close reports EINTR; trying
    // again could close a number that another thread has just been given.
    fd_ = -1;
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    // An injected error still closes the file first and takes precedence over an error from the
    // close itself.
    if (err != 0) Throw(err);
}

// Closes without reporting errors, for failure paths and for reusing the object. It leaves a
// copy's name in place, so a named copy has to go through DiscardCopy to be removed.
void CFile::Abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::uint32_t CFile::GetMode() const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Throw(errno);
    return static_cast<std::uint32_t>(st.st_mode & 07777);
}

void CFile::Remove(std::string_view windowsPath) {
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnRemove(windowsPath)) Throw(err);
    }
    const std::string host = HostOrThrow(windowsPath);
    struct stat st {};
    // lstat looks at the entry itself, so a link is removed and not the file it points to.
    if (::lstat(host.c_str(), &st) != 0) Throw(errno);
    if (S_ISDIR(st.st_mode)) ThrowCause(CFileException::accessDenied, EISDIR);
    // unlink asks only for write permission on the folder, so the file's own read-only state has
    // to be enforced here. Links are exempt because their mode bits carry no such meaning.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0) ThrowCause(CFileException::accessDenied, EACCES);
    if (S_ISREG(st.st_mode)) {
        // The probe also finds an exclusive open held by this program, so a CFile that holds the
        // file exclusively must be closed before it is removed by path.
        if (const int err = HeldByExclusiveOpen(host)) ThrowCause(CFileException::sharingViolation, err);
    }
    if (::unlink(host.c_str()) != 0) Throw(errno);
}

void CFile::Rename(std::string_view from, std::string_view to) {
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnRename(from, to)) Throw(err);
    }
    const std::string hostFrom = HostOrThrow(from);
    const std::string hostTo = HostOrThrow(to);
    struct stat st {};
    if (::lstat(hostFrom.c_str(), &st) != 0) Throw(errno);
    if (S_ISREG(st.st_mode)) {
        if (const int err = HeldByExclusiveOpen(hostFrom)) ThrowCause(CFileException::sharingViolation, err);
    }
    // The target must not exist yet, and the flag lets the kernel refuse it in the same step as
    // the rename. EINVAL or ENOSYS means that the file system or the kernel lacks the flag, which
    // leads to the check by hand below.
    if (::renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) Throw(errno);
    // The file system cannot refuse an existing target itself.
    struct stat target {};
    // lstat makes even a link with a missing target count as existing; plain rename would silently
    // replace it.
    if (::lstat(hostTo.c_str(), &target) == 0) Throw(EEXIST);
    if (::rename(hostFrom.c_str(), hostTo.c_str()) != 0) Throw(errno);
}

// Unlike Rename, this replaces an existing target. A missing target is fine too.
void CFile::RenameOver(std::string_view from, std::string_view to) {
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnRename(from, to)) Throw(err);
    }
    const std::string hostFrom = HostOrThrow(from);
    const std::string hostTo = HostOrThrow(to);
    struct stat st {};
    if (::lstat(hostFrom.c_str(), &st) != 0) Throw(errno);
    struct stat target {};
    if (::lstat(hostTo.c_str(), &target) == 0) {
        // rename does not look at the target file's own mode, so a read-only target is refused
        // here; a link passes and is itself replaced.
        if (S_ISDIR(target.st_mode)) ThrowCause(CFileException::accessDenied, EISDIR);
        if (!S_ISLNK(target.st_mode) && (target.st_mode & 0222) == 0)
            ThrowCause(CFileException::accessDenied, EACCES);
    }
    if (::rename(hostFrom.c_str(), hostTo.c_str()) != 0) Throw(errno);
}

// Any failure gives false and leaves `status` untouched. Without `followLinks` a link is described
// as itself.
bool CFile::GetStatus(std::string_view windowsPath, FileStatus& status, bool followLinks) {
    const auto host = DriveTable::Get().ToHost(windowsPath);
    if (!host) return false;
    struct stat st {};
    if ((followLinks ? ::stat(host->c_str(), &st) : ::lstat(host->c_str(), &st)) != 0) return false;
    status = FileStatusOf(st);
    return true;
}

CFile CFile::CreateTempBeside(std::string_view windowsPath, std::uint32_t mode) {
    const std::size_t sep = windowsPath.find_last_of("\\/");
    if (sep == std::string_view::npos || sep + 1 == windowsPath.size())
        ThrowCause(CFileException::badPath, ENOENT);
    // The folder part keeps its separator, so the new name can be appended directly to both the
    // Windows-style and the host form.
    const std::string_view folder = windowsPath.substr(0, sep + 1);
    const std::string hostPath = HostOrThrow(windowsPath);
    const std::size_t hostSep = hostPath.find_last_of('/');
    const std::string hostFolder = hostPath.substr(0, hostSep + 1);
    std::string base = hostPath.substr(hostSep + 1);
    // Keeps the new name within the usual limit of 255 bytes: a dot, up to 100 bytes of the base,
    // the 9 bytes of ".vomarel-" and 12 hex digits make at most 122.
    if (base.size() > 100) base.resize(100);

    // One generator per thread needs no lock; mixing in the process id keeps processes apart even
    // if their random devices gave the same value.
    static thread_local std::mt19937_64 random{std::random_device{}() ^
                                               (static_cast<std::uint64_t>(::getpid()) << 32)};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".vomarel-%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const std::string name = "." + base + suffix;
        const std::string windowsName = std::string(folder) + EscapeHostName(name);
        if (FileFaultHook* hook = Hook()) {
            if (const int err = hook->OnOpen(windowsName, modeReadWrite | shareExclusive)) Throw(err);
        }
        const std::string host = hostFolder + name;
        // O_EXCL refuses a name that is already in use, so an existing file is never opened or
        // truncated; the loop then draws another name. Mode 0600 keeps the contents private until
        // the final mode is set.
        const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            Throw(errno);
        }
        CFile file;
        file.fd_ = fd;
        file.path_ = windowsName;
        file.hostPath_ = host;
        // The copy takes the original's owner and group where this process may give them
        // (as root, a repaired file of another user stays that user's), then the permission
        // bits (after the owner change, which may clear set-id bits).
        struct stat original {};
        if (::lstat(hostPath.c_str(), &original) == 0 && S_ISREG(original.st_mode) &&
            (original.st_uid != ::geteuid() || original.st_gid != ::getegid())) {
            // EPERM is the normal answer for a process without the privilege to give files away;
            // the new file then keeps this process's owner. Other errors remove the new file
            // again.
            if (::fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM) {
                const int err = errno;
                file.Abort();
                ::unlink(host.c_str());
                Throw(err);
            }
        }
        // The mode is set explicitly because the one given to open is reduced by the umask. The
        // exclusive lock then makes the new file behave like one opened with `shareExclusive`.
        if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            file.Abort();
            ::unlink(host.c_str());
            Throw(err);
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            file.id_ = IdOf(st);
            file.openedStamp_ = StampOf(st);
        }
        return file;
    }
    ThrowCause(CFileException::generic, EEXIST);
}

// Works on a host path directly, without the drive table, the fault hook or a lock. On failure
// `contents` is left empty, and `error` may be null.
bool CFile::ReadWholeHostFile(const std::string& hostPath, std::string& contents, int* error) {
    auto fail = [error](int err) {
        if (error != nullptr) *error = err;
        return false;
    };
    contents.clear();
    struct stat before {};
    if (::stat(hostPath.c_str(), &before) != 0) return fail(errno);
    if (!S_ISREG(before.st_mode) || (before.st_mode & 0444) == 0) return fail(EACCES);
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(EACCES);
    }
    // Read to the end whatever the size said, in case the file grows or shrinks meanwhile.
    std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // The extra byte lets the read that finds the end fit without growing the buffer: a 10-byte
    // file fills 10 of 11 bytes, and the next read returns 0. Files in /proc report size 0, so
    // they start with 1 byte and grow to 4098.
    contents.resize(size + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == contents.size()) contents.resize(contents.size() * 2 + 4096);
        const ssize_t n = ::read(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            contents.clear();
            return fail(err);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    contents.resize(done);
    if (error != nullptr) *error = 0;
    return true;
}

// ---- Operations inside an open folder ----------------------------------------------------

namespace {

// The start time of a process, in clock ticks after boot (field 22 of /proc/PID/stat);
// 0 when there is no such process, nullopt when it cannot be told (no /proc, or a process
// this user may not see).
std::optional<unsigned long long> StartTimeOf(long pid) {
    std::string stat;
    int error = 0;
    if (!CFile::ReadWholeHostFile("/proc/" + std::to_string(pid) + "/stat", stat, &error)) {
        // ESRCH comes from a process that ended between the open and the read. A missing file
        // proves that the process is gone only if /proc itself is there, which the look at
        // /proc/self/stat confirms.
        if (error == ENOENT || error == ESRCH) {
            struct stat proc {};
            if (::stat("/proc/self/stat", &proc) == 0) return 0ull;
        }
        return std::nullopt;
    }
    // The program name in field 2 may itself contain spaces and parentheses, so counting starts
    // after the last ")" in the text.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // After ") " come field 3 (state) and on; the start time is field 22.
    std::size_t pos = close + 2;
    // Each of the 19 rounds steps over one field, from field 3 to field 21, which leaves `pos` at
    // the start of field 22.
    for (int field = 3; field < 22 && pos != std::string::npos; ++field) {
        pos = stat.find(' ', pos);
        if (pos != std::string::npos) ++pos;
    }
    if (pos == std::string::npos) return std::nullopt;
    return std::strtoull(stat.c_str() + pos, nullptr, 10);
}

unsigned long long MyStartTime() {
    // A value of 0 stands for a start time that could not be told; StaleCopy treats it as a reason
    // to remove nothing.
    static const unsigned long long start = StartTimeOf(static_cast<long>(::getpid())).value_or(0);
    return start;
}

// Named copies: ".vomarel-copy-PID-START-RANDOM", so that a later cure can tell a copy whose
// maker is gone (killed mid-copy) and remove it.
constexpr std::string_view kCopyPrefix = ".vomarel-copy-";

std::string CopyName() {
    static thread_local std::mt19937_64 random{std::random_device{}() ^
                                               (static_cast<std::uint64_t>(::getpid()) << 32)};
    char name[96];
    // StaleCopy parses this layout, so the two must change together. A name looks like
    // ".vomarel-copy-4321-98765-00ab12cd34ef". The longest possible values need 68 characters,
    // which fit the buffer.
    std::snprintf(name, sizeof name, "%.*s%ld-%llu-%012llx", static_cast<int>(kCopyPrefix.size()),
                  kCopyPrefix.data(), static_cast<long>(::getpid()), MyStartTime(),
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return name;
}

// True when `name` is a copy whose maker is no longer running.
bool StaleCopy(std::string_view name) {
    if (name.substr(0, kCopyPrefix.size()) != kCopyPrefix) return false;
    const std::string rest(name.substr(kCopyPrefix.size()));
    long pid = 0;
    unsigned long long start = 0;
    unsigned long long random = 0;
    int used = 0;
    // %n records how much was consumed, so a name with anything after the three numbers, such as
    // "4321-98765-ab.txt", is not taken for a copy. A start of 0 was written by a maker that could
    // not tell its own, so such a copy is kept.
    if (std::sscanf(rest.c_str(), "%ld-%llu-%llx%n", &pid, &start, &random, &used) != 3 ||
        static_cast<std::size_t>(used) != rest.size() || pid <= 0 || start == 0)
        return false;
    if (MyStartTime() == 0) return false;  // no /proc: nothing can be told, nothing is removed
    // The same number with another start time belongs to an earlier process that had this number
    // before; with the same start time it is a copy of our own.
    if (pid == static_cast<long>(::getpid())) return start != MyStartTime();
    // Gone, or its number taken by a later process; kept while that cannot be told.
    const auto now = StartTimeOf(pid);
    // A process that is gone gives 0, which differs from any recorded start because 0 was refused
    // above.
    return now && *now != start;
}

// Removes the copies left in the folder by cures that were killed, as each copy is made.
void SweepLeftovers(int dirfd) {
    // Opening "." again gives the listing a read position of its own, and closedir can close this
    // descriptor without touching the caller's.
    const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    // The names are collected first and removed after the listing, because changing a folder while
    // reading it leaves open which entries are still returned.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (StaleCopy(entry->d_name)) stale.emplace_back(entry->d_name);
    }
    for (const std::string& name : stale) {
        struct stat st {};
        // Only regular files are removed, whatever carries the name. Failures are ignored, as
        // leftovers must not stop the new copy from being made.
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dirfd, name.c_str(), 0);
    }
    ::closedir(dir);
}

// The target of a rename over must be an ordinary, writable file (or a link, replaced itself).
void CheckReplaceable(int dirfd, const std::string& name) {
    struct stat target {};
    // A name that does not exist passes, since there is nothing to protect; other lookup errors
    // are left for the rename to report.
    if (::fstatat(dirfd, name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(target.st_mode)) ThrowCause(CFileException::accessDenied, EISDIR);
        if (!S_ISLNK(target.st_mode) && (target.st_mode & 0222) == 0)
            ThrowCause(CFileException::accessDenied, EACCES);
    }
}

}  // namespace

FileStamp CFile::GetStamp() const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Throw(errno);
    return StampOf(st);
}

std::uint64_t CFile::NextData(std::uint64_t pos) const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    // A successful call moves the file position, so Seek is needed before the next sequential read
    // or write. For a file with a 1 MiB hole followed by data, position 0 gives 1048576.
    const off_t at = ::lseek(fd_, static_cast<off_t>(pos), SEEK_DATA);
    if (at >= 0) return static_cast<std::uint64_t>(at);
    if (errno == ENXIO) return GetLength();  // only a hole follows
    return pos;                              // holes cannot be told: all of it is data
}

std::uint64_t CFile::NextHole(std::uint64_t pos) const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    const off_t at = ::lseek(fd_, static_cast<off_t>(pos), SEEK_HOLE);
    if (at >= 0) return static_cast<std::uint64_t>(at);
    // The end of the file counts as a hole, so the length is also the right answer when holes
    // cannot be told. Alternating NextData and NextHole thus walks the data ranges until NextData
    // returns the length.
    return GetLength();
}

// `held` is the caller's own open CFile for the entry, or null. It allows a file to be removed
// while the caller still holds it exclusively.
void CFile::RemoveAt(const OpenFolder& folder, std::string_view name, const CFile* held) {
    const std::string windowsPath = folder.WindowsPath() + EscapeHostName(name);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnRemove(windowsPath)) Throw(err);
    }
    if (!folder.IsOpen()) ThrowCause(CFileException::badPath, ENOENT);
    const std::string host(name);
    struct stat st {};
    if (::fstatat(folder.Fd(), host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) Throw(errno);
    if (S_ISDIR(st.st_mode)) ThrowCause(CFileException::accessDenied, EISDIR);
    if (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0) ThrowCause(CFileException::accessDenied, EACCES);
    // The id is compared, not the name, so the exemption applies only if the entry is still the
    // very file that `held` has open. Without it, the lock probe below would run into the caller's
    // own lock.
    const bool ours = held != nullptr && held->IsOpen() && held->GetId() == IdOf(st);
    if (S_ISREG(st.st_mode) && !ours) {
        const int fd =
            ::openat(folder.Fd(), host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            // The answer is fixed before the close, which may overwrite errno. A file that cannot
            // be opened for the probe goes on to the unlink.
            const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            ::close(fd);
            if (busy) ThrowCause(CFileException::sharingViolation, EWOULDBLOCK);
        }
    }
    if (::unlinkat(folder.Fd(), host.c_str(), 0) != 0) Throw(errno);
}

// Makes an empty, exclusively locked copy file: `owner` supplies user and group, `attributes` the
// permission bits and extended attributes. The caller writes the contents, then calls LinkCopy and
// InstallCopyOver, or DiscardCopy to give up.
CFile CFile::CreateCopyIn(const OpenFolder& folder, const CFile& owner, const CFile& attributes) {
    if (!folder.IsOpen() || !owner.IsOpen() || !attributes.IsOpen())
        ThrowCause(CFileException::invalidFile, EBADF);
    struct stat source {};
    struct stat bits {};
    if (::fstat(owner.fd_, &source) != 0 || ::fstat(attributes.fd_, &bits) != 0) Throw(errno);
    SweepLeftovers(folder.Fd());

    CFile copy;
    int unnamedRefused = 0;
    if (FileFaultHook* hook = Hook()) unnamedRefused = hook->OnCreateUnnamed(folder.WindowsPath());
    int fd = -1;
    if (unnamedRefused == 0) {
        // An unnamed file: nothing of it is left if the process dies before it is linked in.
        fd = ::openat(folder.Fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // These errors are the ways in which a file system or kernel without unnamed files
        // answers, and they lead to a named copy. Anything else, such as a full disk, would hit
        // the named copy as well and is raised at once.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL)
            Throw(errno);
    }
    if (fd >= 0) {
        // Only a label for messages and the hook, but it must start with the folder's path,
        // because InstallCopyOver cuts the folder out of it.
        copy.path_ = folder.WindowsPath() + "(unnamed copy)";
    } else {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            const std::string name = CopyName();
            copy.path_ = folder.WindowsPath() + EscapeHostName(name);
            if (FileFaultHook* hook = Hook()) {
                if (const int err = hook->OnOpen(copy.path_, modeReadWrite | shareExclusive)) Throw(err);
            }
            fd =
                ::openat(folder.Fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) Throw(errno);
            // Recorded only once the file exists, so DiscardCopy never unlinks an entry that
            // somebody else made under that name.
            if (fd >= 0) copy.copyName_ = name;
        }
        if (fd < 0) ThrowCause(CFileException::generic, EEXIST);
    }
    copy.fd_ = fd;
    // The folder's descriptor is borrowed, not duplicated: the OpenFolder must stay open until the
    // copy is installed or discarded.
    copy.copyFolder_ = folder.Fd();
    try {
        // The copy takes the original's owner and group where this process may give them
        // (as root, a repaired file of another user stays that user's), then the permission
        // bits (after the owner change, which may clear set-id bits), then the extended
        // attributes and ACL.
        if (source.st_uid != ::geteuid() || source.st_gid != ::getegid()) {
            if (::fchown(fd, source.st_uid, source.st_gid) != 0 && errno != EPERM) Throw(errno);
        }
        if (::fchmod(fd, bits.st_mode & 07777) != 0) Throw(errno);
        WriteXattrs(fd, ReadXattrs(attributes.fd_));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) Throw(errno);
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            copy.id_ = IdOf(st);
            copy.openedStamp_ = StampOf(st);
        }
    } catch (...) {
        // Removes the named copy, or lets the unnamed one vanish with its descriptor, before the
        // original exception goes on to the caller.
        copy.DiscardCopy();
        throw;
    }
    return copy;
}

void CFile::LinkCopy() {
    if (fd_ < 0 || copyFolder_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    // A copy that was created with a name is already in the folder, so callers can make this call
    // for both kinds.
    if (!copyName_.empty()) return;
    // Linked in under a fresh copy name, which a later cure removes should this process die
    // before the rename (a link cannot replace an existing name).
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = CopyName();
        int linked = ::linkat(fd_, "", copyFolder_, name.c_str(), AT_EMPTY_PATH);
        // Linking by descriptor alone can be refused to an unprivileged process, so the same file
        // is then linked through its /proc entry. EEXIST skips this second way, because only the
        // name is at fault and the loop draws a new one.
        if (linked != 0 && errno != EEXIST) {
            const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
            linked = ::linkat(AT_FDCWD, proc.c_str(), copyFolder_, name.c_str(), AT_SYMLINK_FOLLOW);
        }
        if (linked == 0) {
            copyName_ = name;
            return;
        }
        if (errno != EEXIST) Throw(errno);
    }
    ThrowCause(CFileException::generic, EEXIST);
}

// Needs a copy that has a name, so LinkCopy must come first for an unnamed one. If it throws, the
// copy's name and folder are kept and DiscardCopy can still remove it.
void CFile::InstallCopyOver(std::string_view targetName) {
    if (copyFolder_ < 0 || copyName_.empty()) ThrowCause(CFileException::invalidFile, EBADF);
    const std::string target(targetName);
    const std::string folderPath = path_.substr(0, path_.rfind('\\') + 1);
    if (FileFaultHook* hook = Hook()) {
        if (const int err =
                hook->OnRename(folderPath + EscapeHostName(copyName_), folderPath + EscapeHostName(target)))
            Throw(err);
    }
    CheckReplaceable(copyFolder_, target);
    // Both names are in the same folder, so the rename swaps the entry in one step: others see
    // either the old file or the finished copy.
    if (::renameat(copyFolder_, copyName_.c_str(), copyFolder_, target.c_str()) != 0) Throw(errno);
    // Forgetting the name is essential: a later DiscardCopy would otherwise try to unlink it. The
    // file itself stays open and locked.
    copyName_.clear();
    copyFolder_ = -1;
}

// Can be called in any state: it unlinks a named copy, while an unnamed one disappears when Abort
// closes its descriptor. After InstallCopyOver it only closes the file, and the installed target
// stays.
void CFile::DiscardCopy() noexcept {
    if (copyFolder_ >= 0 && !copyName_.empty()) ::unlinkat(copyFolder_, copyName_.c_str(), 0);
    copyName_.clear();
    copyFolder_ = -1;
    Abort();
}
