// The file attributes a restore gives back, new files made exclusively in an open folder,
// and the private folder of this process's own user (the quarantine's).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dirent.h>
#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/File.h"
#include "platform/FolderPath.h"
#include "platform/HostXattr.h"
#include "platform/NameEscape.h"

namespace {

// Reads and restores a file's attributes through its open descriptor, makes and names files inside
// an already open folder, walks down to a folder private to this user, and tells whether the
// process behind a tag still runs. The CFile methods turn errno into a thrown CFileException,
// while the free functions answer through their return value, and OpenPrivateFolder also gives a
// reason in words. Work in a folder goes through the OpenFolder's descriptor and a bare name, so
// it stays in that folder even when its path is renamed meanwhile. ProcessTag and ProcessRuns
// belong together: one writes the tag that the other parses.
[[noreturn]] void Throw(int error) { throw CFileException(CFileException::CauseFromErrno(error), error); }
[[noreturn]] void ThrowCause(CFileException::Cause cause, int error) { throw CFileException(cause, error); }

FileTime TimeOf(const struct timespec& t) {
    return FileTime{static_cast<std::int64_t>(t.tv_sec), static_cast<std::int64_t>(t.tv_nsec)};
}

}  // namespace

FileAttributes CFile::GetAttributes() const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Throw(errno);
    FileAttributes a;
    // Drops the file type bits and keeps setuid, setgid and sticky: 0100644 becomes 0644, 0104755
    // becomes 04755.
    a.mode = st.st_mode & 07777;
    a.owner = st.st_uid;
    a.group = st.st_gid;
    a.accessed = TimeOf(st.st_atim);
    a.modified = TimeOf(st.st_mtim);
    a.xattrs = ReadXattrs(fd_);
    return a;
}

void CFile::SetAttributes(const FileAttributes& a) {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Throw(errno);
    // The owner goes first because a chown may clear the setuid and setgid bits, which the fchmod
    // below then puts back. EPERM is tolerated, so a process that may not give files away leaves
    // the present owner and group and still restores the rest; other errors end the restore with
    // the earlier steps already applied.
    if (st.st_uid != a.owner || st.st_gid != a.group) {
        if (::fchown(fd_, a.owner, a.group) != 0 && errno != EPERM) Throw(errno);
    }
    if (::fchmod(fd_, a.mode & 07777) != 0) Throw(errno);
    WriteXattrs(fd_, a.xattrs);
    const struct timespec times[2] = {
        {static_cast<time_t>(a.accessed.sec), static_cast<long>(a.accessed.nsec)},
        {static_cast<time_t>(a.modified.sec), static_cast<long>(a.modified.nsec)},
    };
    if (::futimens(fd_, times) != 0) Throw(errno);
}

CFile CFile::CreateIn(const OpenFolder& folder, std::string_view name, std::uint32_t mode) {
    const std::string windowsPath = folder.WindowsPath() + EscapeHostName(name);
    if (FileFaultHook* hook = GetFileFaultHook()) {
        if (const int err = hook->OnOpen(windowsPath, modeReadWrite | shareExclusive)) Throw(err);
    }
    // A slash would let the name reach outside the folder, so just a single component is accepted.
    if (!folder.IsOpen() || name.empty() || name.find('/') != std::string_view::npos)
        ThrowCause(CFileException::badPath, ENOENT);
    const std::string host(name);
    // O_EXCL makes an existing name, even a dangling link, fail instead of being opened. The file
    // starts as 0600, so nobody else can open it before its final bits are set.
    const int fd =
        ::openat(folder.Fd(), host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) Throw(errno);
    CFile file;
    file.fd_ = fd;
    file.path_ = windowsPath;
    // The create mode is cut by the umask but fchmod is not, so the bits come out exactly as
    // asked. A mode such as 0444 does no harm to later writes, since the descriptor is already
    // open for writing. The lock is the one shareExclusive stands for.
    if (::fchmod(fd, mode & 07777) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because the unlinkat may overwrite errno.
        const int err = errno;
        ::unlinkat(folder.Fd(), host.c_str(), 0);
        Throw(err);
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        file.id_ = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return file;
}

// Needs a copy that already has a name, so LinkCopy must have run for an unnamed one.
void CFile::InstallCopyNew(std::string_view targetName) {
    if (copyFolder_ < 0 || copyName_.empty()) ThrowCause(CFileException::invalidFile, EBADF);
    const std::string target(targetName);
    // Keeps the last backslash: C:\a\b gives C:\a\, and a path without one gives an empty string
    // because npos + 1 wraps to 0.
    const std::string folderPath = path_.substr(0, path_.rfind('\\') + 1);
    if (FileFaultHook* hook = GetFileFaultHook()) {
        if (const int err =
                hook->OnRename(folderPath + EscapeHostName(copyName_), folderPath + EscapeHostName(target)))
            Throw(err);
    }
    // In the fallback both names lead to the same file between linkat and unlinkat, so an
    // interruption there leaves an extra name but never loses the copy.
    if (::renameat2(copyFolder_, copyName_.c_str(), copyFolder_, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) Throw(errno);
        // A file system without the no-replace rename: a hard link never replaces a name.
        if (::linkat(copyFolder_, copyName_.c_str(), copyFolder_, target.c_str(), 0) != 0) Throw(errno);
        ::unlinkat(copyFolder_, copyName_.c_str(), 0);
    }
    // The object stops counting as a copy, so a second install is refused with invalidFile.
    copyName_.clear();
    copyFolder_ = -1;
}

// Goes down from / one component at a time, holding a descriptor for the folder reached so far,
// and makes missing folders on the way. On failure `why` holds the reason and the returned folder
// is not open.
OpenFolder OpenPrivateFolder(const std::string& hostPath, std::string& why, bool refuseShared) {
    OpenFolder result;
    if (hostPath.empty() || hostPath.front() != '/') {
        why = "its path " + hostPath + " is not absolute";
        return result;
    }
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("/ cannot be opened: ") + std::strerror(errno);
        return result;
    }
    std::string walked;
    std::size_t at = 1;
    while (at < hostPath.size()) {
        std::size_t next = hostPath.find('/', at);
        if (next == std::string::npos) next = hostPath.size();
        const std::string name = hostPath.substr(at, next - at);
        at = next + 1;
        if (name.empty() || name == ".") continue;
        walked += "/" + name;
        if (name == "..") {
            ::close(fd);
            why = "its path " + hostPath + " holds \"..\"";
            return result;
        }
        int below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // True when nothing but slashes follows, so /a/b and /a/b// both end at b. The last folder
        // itself may not be a link, whoever made it.
        const bool last = at >= hostPath.size() || hostPath.find_first_not_of('/', at) == std::string::npos;
        // Both codes are tested because opening a link with O_NOFOLLOW and O_DIRECTORY together
        // can report either one. The ELOOP set in the else branch also keeps a failed fstatat from
        // leaving ENOENT behind, which would lead into the mkdirat below.
        if (below < 0 && (errno == ELOOP || errno == ENOTDIR) && !last) {
            // A folder above the store may be a link that root or this user made (a home
            // under /home -> /usr/home); a link anyone else made is refused.
            struct stat link {};
            if (::fstatat(fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode) &&
                (link.st_uid == 0 || link.st_uid == ::geteuid()))
                below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            else
                errno = ELOOP;
        }
        if (below < 0 && errno == ENOENT) {
            // EEXIST means that the name is already there, for instance because another process
            // made it just now; the reopen below then decides whether it is a usable folder.
            if (::mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
                why = walked + " cannot be made: " + std::strerror(errno);
                ::close(fd);
                return result;
            }
            below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (below < 0) {
            const int err = errno;
            struct stat st {};
            const bool link =
                ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            why = walked +
                  (link ? " is a symbolic link" : std::string(" cannot be opened: ") + std::strerror(err));
            ::close(fd);
            return result;
        }
        ::close(fd);
        fd = below;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = hostPath + " cannot be examined: " + std::strerror(errno);
        ::close(fd);
        return result;
    }
    // Tested on the opened descriptor, so the answer holds for the very folder that is returned.
    if (st.st_uid != ::geteuid()) {
        why = hostPath + " is owned by another user";
        ::close(fd);
        return result;
    }
    // With refuseShared the mode is judged but not changed: 0755 & 022 is 0 and passes, 0775 & 022
    // is 020 and is refused. Without it, whatever differs from 0700 is set to 0700.
    if (refuseShared && (st.st_mode & 022) != 0) {
        why = hostPath + " may be written by others";
        ::close(fd);
        return result;
    }
    if (!refuseShared && (st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        why = hostPath + " cannot be made private: " + std::strerror(errno);
        ::close(fd);
        return result;
    }
    // The descriptor passes to the result here; the failure returns above close it themselves.
    result.fd_ = fd;
    result.id_ = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    result.path_ = hostPath + (hostPath.back() == '/' ? "" : "/");
    return result;
}

// An empty list can mean an empty folder or one that could not be read.
std::vector<std::string> NamesIn(const OpenFolder& folder) {
    std::vector<std::string> names;
    if (!folder.IsOpen()) return names;
    // Opening "." anew gives a separate read position, which a dup of the folder's descriptor
    // would share. After fdopendir succeeds, closedir closes this descriptor too.
    const int fd = ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Replaces an existing `to`. The try is needed because building the strings may throw, which would
// end the program in a noexcept function.
bool RenameOwnFile(const OpenFolder& folder, std::string_view from, std::string_view to) noexcept {
    if (!folder.IsOpen() || from.empty() || to.empty()) return false;
    try {
        return ::renameat(folder.Fd(), std::string(from).c_str(), folder.Fd(), std::string(to).c_str()) == 0;
    } catch (...) {
        return false;
    }
}

void RemoveOwnFile(const OpenFolder& folder, std::string_view name) noexcept {
    if (folder.IsOpen() && !name.empty()) ::unlinkat(folder.Fd(), std::string(name).c_str(), 0);
}

bool SyncFolder(const OpenFolder& folder) {
    if (!folder.IsOpen()) {
        // Set so that the caller can read errno after either kind of failure.
        errno = EBADF;
        return false;
    }
    return ::fsync(folder.Fd()) == 0;
}

// The path works only in this process and while the folder stays open, since it leads through the
// descriptor's number.
std::string PathThrough(const OpenFolder& folder, std::string_view name) {
    return "/proc/self/fd/" + std::to_string(folder.Fd()) + "/" + std::string(name);
}

void SetModeAt(const OpenFolder& folder, std::string_view name, std::uint32_t mode) noexcept {
    if (folder.IsOpen()) ::fchmodat(folder.Fd(), std::string(name).c_str(), mode & 07777, 0);
}

std::string UserHomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* pw = ::getpwuid(::geteuid());
        pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

bool RunningAsRoot() { return ::geteuid() == 0; }

namespace {

// Field 22 of /proc/PID/stat (the start time in clock ticks after boot); 0 when there is no
// such process, -1 when it cannot be told.
long long StartOf(long pid) {
    std::string stat;
    int error = 0;
    if (!CFile::ReadWholeHostFile("/proc/" + std::to_string(pid) + "/stat", stat, &error))
        return error == ENOENT || error == ESRCH ? 0 : -1;
    // The program name in field 2 may itself hold spaces and parentheses, so counting starts after
    // the last one. In "7 (a b) S 1" it is at 6, and 6 + 2 = 8 is the S, field 3; 19 steps from
    // there reach field 22.
    std::size_t pos = stat.rfind(')');
    if (pos == std::string::npos) return -1;
    pos += 2;
    for (int field = 3; field < 22 && pos != std::string::npos; ++field) {
        pos = stat.find(' ', pos);
        if (pos != std::string::npos) ++pos;
    }
    if (pos == std::string::npos) return -1;
    return std::strtoll(stat.c_str() + pos, nullptr, 10);
}

}  // namespace

std::string ProcessTag() {
    const long pid = static_cast<long>(::getpid());
    return std::to_string(pid) + "-" + std::to_string(StartOf(pid));
}

// The start time tells a reused PID from the process that made the tag: for 4321-987654, a process
// 4321 started at 990000 is a different one. A tag that does not parse counts as not running.
bool ProcessRuns(const std::string& tag) {
    long pid = 0;
    long long start = 0;
    if (std::sscanf(tag.c_str(), "%ld-%lld", &pid, &start) != 2 || pid <= 0) return false;
    if (pid == static_cast<long>(::getpid())) return StartOf(pid) == start;
    const long long now = StartOf(pid);
    // When the start cannot be told, the process is taken as running. The test start > 0 keeps a
    // tag ending in -0 from matching the 0 that StartOf gives for a process that does not exist.
    return now < 0 || (now == start && start > 0);
}
