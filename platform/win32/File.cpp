// The file class over Win32 files. The host path of a file is its Windows path, so there is
// no drive table to go through, no name escape and no read-only emulation: the system's own
// rules hold. What the POSIX notions of the interface mean here:
// - sharing: an exclusive open shares nothing but delete with other opens (CreateFileW's
//   share mode FILE_SHARE_DELETE, so that this program may still rename a repaired copy over
//   the file it holds), so a file open in another program (or in another exclusive open of
//   this one) gives the sharing violation; a deny-none open shares everything;
// - permission bits: 0444 for a file with the read-only attribute, 0666 otherwise (no
//   execute bits, no set-id); owner and group are 0 and there are no extended attributes;
// - the change time is the file's ChangeTime, the identity its volume serial number and file
//   index;
// - holes: none are told (the whole file is data), and read-ahead advice is not given;
// - a repaired copy is always a named one (Windows has no unnamed files); its "START" is the
//   process's creation time.
#include "platform/File.h"

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/FolderPath.h"
#include "platform/win32/Win32.h"

using win32::HandleOf;

namespace {

[[noreturn]] void Throw(int error, std::string fileName = {}) {
    throw CFileException(CFileException::CauseFromErrno(error), error, std::move(fileName));
}

[[noreturn]] void ThrowCause(CFileException::Cause cause, int error, std::string fileName = {}) {
    throw CFileException(cause, error, std::move(fileName));
}

[[noreturn]] void ThrowLast(std::string fileName = {}) {
    Throw(win32::ErrnoOf(GetLastError()), std::move(fileName));
}

FileFaultHook* Hook() { return GetFileFaultHook(); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle for looking at a path (no read or write access, so no share mode refuses it).
HANDLE OpenForStatus(std::string_view windowsPath, bool followLinks) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return CreateFileW(win32::WidePath(windowsPath).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

bool StatusOf(HANDLE h, FileStatus& status) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    status = FileStatus{};
    const bool reparse = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.link = reparse;
    status.directory = folder && !reparse;
    status.regular = !folder && !reparse && GetFileType(h) == FILE_TYPE_DISK;
    status.size =
        status.regular ? (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow : 0;
    status.id = FileId{info.dwVolumeSerialNumber,
                       (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    status.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444u : 0666u;
    return true;
}

bool StatusOfPath(std::string_view windowsPath, FileStatus& status, bool followLinks) {
    const HANDLE h = OpenForStatus(windowsPath, followLinks);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = StatusOf(h, status);
    CloseHandle(h);
    return ok;
}

// errno EBUSY when an exclusive open (here or in another program) holds the regular file.
int HeldElsewhere(std::string_view windowsPath) {
    const HANDLE h = CreateFileW(win32::WidePath(windowsPath).c_str(), GENERIC_READ, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION ? EBUSY : 0;
    CloseHandle(h);
    return 0;
}

// The target of a rename over must be an ordinary, writable file (or a link, replaced itself).
void CheckReplaceable(std::string_view windowsPath) {
    FileStatus target;
    if (StatusOfPath(windowsPath, target, false)) {
        if (target.directory) ThrowCause(CFileException::accessDenied, EISDIR);
        if (!target.link && (target.mode & 0222) == 0) ThrowCause(CFileException::accessDenied, EACCES);
    }
}

std::uint64_t ProcessStart(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::uint64_t MyStartTime() {
    static const std::uint64_t start = ProcessStart(GetCurrentProcess());
    return start;
}

std::mt19937_64& Random() {
    static thread_local std::mt19937_64 random{std::random_device{}() ^
                                               (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32)};
    return random;
}

// Named copies: ".vomarel-copy-PID-START-RANDOM", so that a later cure can tell a copy whose
// maker is gone (killed mid-copy) and remove it.
constexpr std::string_view kCopyPrefix = ".vomarel-copy-";

std::string CopyName() {
    char name[96];
    std::snprintf(name, sizeof name, "%.*s%lu-%llu-%012llx", static_cast<int>(kCopyPrefix.size()),
                  kCopyPrefix.data(), static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long long>(MyStartTime()),
                  static_cast<unsigned long long>(Random()() & 0xFFFFFFFFFFFFull));
    return name;
}

// True when `name` is a copy whose maker is no longer running.
bool StaleCopy(std::string_view name) {
    if (name.substr(0, kCopyPrefix.size()) != kCopyPrefix) return false;
    const std::string rest(name.substr(kCopyPrefix.size()));
    unsigned long pid = 0;
    unsigned long long start = 0;
    unsigned long long random = 0;
    int used = 0;
    if (std::sscanf(rest.c_str(), "%lu-%llu-%llx%n", &pid, &start, &random, &used) != 3 ||
        static_cast<std::size_t>(used) != rest.size() || pid == 0 || start == 0)
        return false;
    if (pid == GetCurrentProcessId()) return start != MyStartTime();
    // Ended, or its number taken by a later process; kept while that cannot be told.
    return !ProcessRuns(std::to_string(pid) + "-" + std::to_string(start));
}

// Removes the copies left in the folder by cures that were killed, as each copy is made.
void SweepLeftovers(const std::string& folder) {
    WIN32_FIND_DATAW data{};
    const HANDLE find =
        FindFirstFileW(win32::WidePath(folder + std::string(kCopyPrefix) + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> stale;
    do {
        const std::string name = win32::Utf8(data.cFileName);
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            StaleCopy(name))
            stale.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const std::string& name : stale) DeleteFileW(win32::WidePath(folder + name).c_str());
}

// A new file, made exclusively (CREATE_NEW), open for reading, writing and renaming.
HANDLE CreateNew(const std::string& windowsPath, std::uint32_t mode,
                 DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    if ((mode & 0222) == 0) attributes = (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    return CreateFileW(win32::WidePath(windowsPath).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                       FILE_SHARE_DELETE, nullptr, CREATE_NEW, attributes, nullptr);
}

// The files this process holds open through CFile, by descriptor, with their identities.
// Windows replaces a file that is open elsewhere only when every handle shares deletion, and
// Wine never does: a repaired copy is moved over its original only after this process's own
// handles on the original have let go of it (see InstallCopyOver).
std::mutex g_heldMutex;
std::map<int, FileId> g_held;

void Hold(int fd, const FileId& id) {
    std::lock_guard lock(g_heldMutex);
    g_held[fd] = id;
}

void Release(int fd) {
    std::lock_guard lock(g_heldMutex);
    g_held.erase(fd);
}

// Points every descriptor of this process that holds the file `id` at the null device
// instead (its handle on the file closed); the descriptors stay valid and are closed by
// their owners as before. The descriptors let go.
std::vector<int> LetGo(const FileId& id) {
    std::vector<int> fds;
    std::lock_guard lock(g_heldMutex);
    for (const auto& [fd, held] : g_held) {
        if (held != id) continue;
        const HANDLE nul =
            CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        if (nul == INVALID_HANDLE_VALUE) continue;
        const int nulFd = win32::Descriptor(nul);
        if (nulFd < 0) continue;
        if (_dup2(nulFd, fd) == 0) fds.push_back(fd);
        _close(nulFd);
    }
    return fds;
}

// After a rename that failed: the descriptors hold the file at `path` again, when it is
// still the file `id` (otherwise they stay on the null device, and the file is not theirs).
void HoldAgain(const std::vector<int>& fds, const std::string& path, const FileId& id) {
    for (int fd : fds) {
        const HANDLE h =
            CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        FileId now;
        if (!win32::IdOf(h, now) || now != id) {
            CloseHandle(h);
            continue;
        }
        const int again = win32::Descriptor(h);
        if (again < 0) continue;
        _dup2(again, fd);
        _close(again);
    }
}

}  // namespace

// ---- CFile -------------------------------------------------------------------------------

bool CFile::Open(std::string_view windowsPath, unsigned flags, CFileException* error) {
    Abort();
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnOpen(windowsPath, flags))
            return OpenFailed(error, CFileException::CauseFromErrno(err), err);
    }
    if (windowsPath.empty()) return OpenFailed(error, CFileException::badPath, ENOENT);
    const std::string path(windowsPath);
    if (!OpenIn(-1, path, flags, error)) return false;
    path_ = path;
    hostPath_ = path;
    return true;
}

bool CFile::OpenAt(const OpenFolder& folder, std::string_view name, unsigned flags, CFileException* error) {
    Abort();
    const std::string windowsPath = folder.WindowsPath() + std::string(name);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnOpen(windowsPath, flags))
            return OpenFailed(error, CFileException::CauseFromErrno(err), err);
    }
    if (!folder.IsOpen() || name.empty() || name.find_first_of("\\/:") != std::string_view::npos)
        return OpenFailed(error, CFileException::badPath, ENOENT);
    // The folder's chain is held open (see FolderPath), so its path names that very folder.
    if (!OpenIn(folder.Fd(), windowsPath, flags | noFollow, error)) return false;
    path_ = windowsPath;
    hostPath_.clear();
    return true;
}

bool CFile::OpenIn(int, const std::string& path, unsigned flags, CFileException* error) {
    auto fail = [error](CFileException::Cause cause, int err) { return OpenFailed(error, cause, err); };
    const bool write = (flags & (modeWrite | modeReadWrite)) != 0;
    const bool exclusive = (flags & shareExclusive) != 0;
    const std::wstring wide = win32::WidePath(path);
    const DWORD share = exclusive ? FILE_SHARE_DELETE : kShareAll;
    const DWORD attributes = (flags & noFollow) != 0 ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    const DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0);
    // Delete access, where the system grants it, lets a cure remove or replace the file it
    // holds; without it the file is still opened.
    HANDLE h = CreateFileW(wide.c_str(), access | DELETE, share, nullptr, OPEN_EXISTING, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        h = CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION) return fail(CFileException::sharingViolation, EBUSY);
        const int err = win32::ErrnoOf(code);
        return fail(CFileException::CauseFromErrno(err), err);
    }
    // Only a regular file: a device name ("CON"), a pipe or a link is refused.
    FileStatus status;
    if (!StatusOf(h, status) || !status.regular) {
        CloseHandle(h);
        if (status.link) return fail(CFileException::badPath, ELOOP);
        return fail(CFileException::accessDenied, EACCES);
    }
    FileStamp stamp;
    win32::StampOf(h, stamp);
    const int fd = win32::Descriptor(h);
    if (fd < 0) return fail(CFileException::tooManyOpenFiles, EMFILE);
    fd_ = fd;
    id_ = status.id;
    openedStamp_ = stamp;
    Hold(fd_, id_);
    return true;
}

std::uint64_t CFile::GetLength() const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(HandleOf(fd_), &size)) ThrowLast();
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::uint64_t CFile::GetPosition() const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    LARGE_INTEGER zero{}, pos{};
    if (!SetFilePointerEx(HandleOf(fd_), zero, &pos, FILE_CURRENT)) ThrowLast();
    return static_cast<std::uint64_t>(pos.QuadPart);
}

std::uint64_t CFile::Seek(std::int64_t pos) {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    if (pos < 0) ThrowCause(CFileException::badSeek, EINVAL);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnSeek(path_, pos)) ThrowCause(CFileException::badSeek, err);
    }
    LARGE_INTEGER to{}, result{};
    to.QuadPart = pos;
    if (!SetFilePointerEx(HandleOf(fd_), to, &result, FILE_BEGIN))
        ThrowCause(CFileException::badSeek, win32::ErrnoOf(GetLastError()));
    return static_cast<std::uint64_t>(result.QuadPart);
}

namespace {

// Reads until `size` bytes, the end of the file or an error; the count read and the error.
// With `at` of 0 or more, from that offset: ReadFile at an OVERLAPPED offset, which on a
// handle opened for plain reads completes before it returns (and leaves the position after
// the bytes read, which no caller of it uses).
std::uint32_t ReadLoop(HANDLE h, void* buf, std::uint32_t size, int& error, std::int64_t at) {
    std::uint32_t done = 0;
    error = 0;
    auto* p = static_cast<unsigned char*>(buf);
    while (done < size) {
        DWORD n = 0;
        OVERLAPPED where{};
        if (at >= 0) {
            const auto offset = static_cast<std::uint64_t>(at) + done;
            where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
            where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        }
        if (!ReadFile(h, p + done, size - done, &n, at >= 0 ? &where : nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            error = win32::ErrnoOf(code);
            break;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::uint64_t PositionOf(HANDLE h) {
    LARGE_INTEGER zero{}, pos{};
    return SetFilePointerEx(h, zero, &pos, FILE_CURRENT) ? static_cast<std::uint64_t>(pos.QuadPart) : 0;
}

}  // namespace

ReadFileResult CFile::ReadImpl(void* buf, std::uint32_t size, int& error, std::int64_t at) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return {false, 0, EBADF};
    }
    std::uint32_t want = size;
    int injected = 0;
    if (FileFaultHook* hook = Hook()) {
        std::uint32_t partial = 0;
        injected = hook->OnRead(path_, at >= 0 ? static_cast<std::uint64_t>(at) : PositionOf(HandleOf(fd_)),
                                size, partial);
        if (injected != 0) want = partial < size ? partial : size;
    }
    const std::uint32_t got = ReadLoop(HandleOf(fd_), buf, want, error, at);
    if (injected != 0) error = injected;
    return {error == 0, got, error};
}

bool CFile::SeekRelative(std::int64_t delta) {
    if (fd_ < 0) return false;
    const HANDLE h = HandleOf(fd_);
    LARGE_INTEGER zero{}, now{};
    if (!SetFilePointerEx(h, zero, &now, FILE_CURRENT)) return false;
    const std::int64_t pos = now.QuadPart;
    if (delta > 0 && delta > std::numeric_limits<std::int64_t>::max() - pos) return false;
    if (delta < 0 && static_cast<std::uint64_t>(-(delta + 1)) + 1 > static_cast<std::uint64_t>(pos))
        return false;
    const std::int64_t target = pos + delta;
    if (FileFaultHook* hook = Hook()) {
        if (hook->OnSeek(path_, target) != 0) return false;
    }
    LARGE_INTEGER to{};
    to.QuadPart = target;
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

void CFile::WillRead(std::uint64_t, std::uint64_t) const {}

void CFile::Write(const void* buf, std::uint32_t count) {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF, path_);
    const HANDLE h = HandleOf(fd_);
    std::uint32_t want = count;
    int injected = 0;
    if (FileFaultHook* hook = Hook()) {
        std::uint32_t partial = 0;
        injected = hook->OnWrite(path_, PositionOf(h), count, partial);
        if (injected != 0) want = partial < count ? partial : count;
    }
    const auto* p = static_cast<const unsigned char*>(buf);
    std::uint32_t done = 0;
    while (done < want) {
        DWORD n = 0;
        if (!WriteFile(h, p + done, want - done, &n, nullptr)) ThrowLast(path_);
        if (n == 0) ThrowCause(CFileException::diskFull, ENOSPC, path_);
        done += n;
    }
    if (injected != 0) Throw(injected, path_);
}

void CFile::SetLength(std::uint64_t length) {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnSetLength(path_, length)) Throw(err);
    }
    if (length > static_cast<std::uint64_t>(INT64_MAX)) ThrowCause(CFileException::badSeek, EINVAL);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(HandleOf(fd_), FileEndOfFileInfo, &end, sizeof end)) ThrowLast();
}

void CFile::Flush() {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnFlush(path_)) Throw(err);
    }
    if (!FlushFileBuffers(HandleOf(fd_))) ThrowLast();
}

void CFile::Close() {
    if (fd_ < 0) return;
    int err = 0;
    if (FileFaultHook* hook = Hook()) err = hook->OnClose(path_);
    const int fd = fd_;
    fd_ = -1;
    Release(fd);
    win32::CloseDescriptor(fd);
    if (err != 0) Throw(err);
}

void CFile::Abort() {
    if (fd_ >= 0) {
        Release(fd_);
        win32::CloseDescriptor(fd_);
        fd_ = -1;
    }
}

std::uint32_t CFile::GetMode() const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    FileStatus status;
    if (!StatusOf(HandleOf(fd_), status)) ThrowLast();
    return status.mode;
}

FileStamp CFile::GetStamp() const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    FileStamp stamp;
    if (!win32::StampOf(HandleOf(fd_), stamp)) ThrowLast();
    return stamp;
}

std::uint64_t CFile::NextData(std::uint64_t pos) const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    return pos;
}

std::uint64_t CFile::NextHole(std::uint64_t) const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    return GetLength();
}

void CFile::Remove(std::string_view windowsPath) {
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnRemove(windowsPath)) Throw(err);
    }
    FileStatus st;
    if (!StatusOfPath(windowsPath, st, false)) ThrowLast();
    if (st.directory) ThrowCause(CFileException::accessDenied, EISDIR);
    if (!st.link && (st.mode & 0222) == 0) ThrowCause(CFileException::accessDenied, EACCES);
    if (st.regular) {
        if (const int err = HeldElsewhere(windowsPath)) ThrowCause(CFileException::sharingViolation, err);
    }
    if (!DeleteFileW(win32::WidePath(windowsPath).c_str())) ThrowLast();
}

void CFile::Rename(std::string_view from, std::string_view to) {
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnRename(from, to)) Throw(err);
    }
    FileStatus st;
    if (!StatusOfPath(from, st, false)) ThrowLast();
    if (st.regular) {
        if (const int err = HeldElsewhere(from)) ThrowCause(CFileException::sharingViolation, err);
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced.
    if (!MoveFileExW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        ThrowLast();
}

void CFile::RenameOver(std::string_view from, std::string_view to) {
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnRename(from, to)) Throw(err);
    }
    FileStatus st;
    if (!StatusOfPath(from, st, false)) ThrowLast();
    CheckReplaceable(to);
    if (!MoveFileExW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ThrowLast();
}

bool CFile::GetStatus(std::string_view windowsPath, FileStatus& status, bool followLinks) {
    if (windowsPath.empty()) return false;
    return StatusOfPath(windowsPath, status, followLinks);
}

CFile CFile::CreateTempBeside(std::string_view windowsPath, std::uint32_t mode) {
    const std::string_view folder = win32::FolderOf(windowsPath);
    std::string base(win32::LastComponent(windowsPath));
    if (folder.empty() || base.empty()) ThrowCause(CFileException::badPath, ENOENT);
    if (base.size() > 100) base.resize(100);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".vomarel-%012llx",
                      static_cast<unsigned long long>(Random()() & 0xFFFFFFFFFFFFull));
        const std::string windowsName = std::string(folder) + "." + base + suffix;
        if (FileFaultHook* hook = Hook()) {
            if (const int err = hook->OnOpen(windowsName, modeReadWrite | shareExclusive)) Throw(err);
        }
        const HANDLE h = CreateNew(windowsName, mode);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            ThrowLast();
        }
        CFile file;
        file.path_ = windowsName;
        file.hostPath_ = windowsName;
        win32::IdOf(h, file.id_);
        win32::StampOf(h, file.openedStamp_);
        file.fd_ = win32::Descriptor(h);
        if (file.fd_ < 0) {
            DeleteFileW(win32::WidePath(windowsName).c_str());
            ThrowCause(CFileException::tooManyOpenFiles, EMFILE);
        }
        return file;
    }
    ThrowCause(CFileException::generic, EEXIST);
}

bool CFile::ReadWholeHostFile(const std::string& hostPath, std::string& contents, int* error) {
    auto fail = [error](int err) {
        if (error != nullptr) *error = err;
        return false;
    };
    contents.clear();
    const HANDLE h = CreateFileW(win32::WidePath(hostPath).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(win32::ErrnoOf(GetLastError()));
    FileStatus status;
    if (!StatusOf(h, status) || !status.regular) {
        CloseHandle(h);
        return fail(EACCES);
    }
    // Read to the end whatever the size said, in case the file grows or shrinks meanwhile.
    contents.resize(static_cast<std::size_t>(status.size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == contents.size()) contents.resize(contents.size() * 2 + 4096);
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1u << 30));
        if (!ReadFile(h, contents.data() + done, want, &n, nullptr)) {
            const int err = win32::ErrnoOf(GetLastError());
            CloseHandle(h);
            contents.clear();
            return fail(err);
        }
        if (n == 0) break;
        done += n;
    }
    CloseHandle(h);
    contents.resize(done);
    if (error != nullptr) *error = 0;
    return true;
}

// ---- Operations inside an open folder ----------------------------------------------------
// The folder's whole chain is held open without delete sharing (FolderPath), so no folder of
// it can be renamed or replaced meanwhile: a path through it names exactly the open folder.

void CFile::RemoveAt(const OpenFolder& folder, std::string_view name, const CFile* held) {
    const std::string windowsPath = folder.WindowsPath() + std::string(name);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnRemove(windowsPath)) Throw(err);
    }
    if (!folder.IsOpen() || name.empty() || name.find_first_of("\\/:") != std::string_view::npos)
        ThrowCause(CFileException::badPath, ENOENT);
    FileStatus st;
    if (!StatusOfPath(windowsPath, st, false)) ThrowLast();
    if (st.directory) ThrowCause(CFileException::accessDenied, EISDIR);
    if (!st.link && (st.mode & 0222) == 0) ThrowCause(CFileException::accessDenied, EACCES);
    const bool ours = held != nullptr && held->IsOpen() && held->GetId() == st.id;
    if (st.regular && !ours) {
        if (const int err = HeldElsewhere(windowsPath)) ThrowCause(CFileException::sharingViolation, err);
    }
    if (!DeleteFileW(win32::WidePath(windowsPath).c_str())) ThrowLast();
}

CFile CFile::CreateCopyIn(const OpenFolder& folder, const CFile& owner, const CFile& attributes) {
    if (!folder.IsOpen() || !owner.IsOpen() || !attributes.IsOpen())
        ThrowCause(CFileException::invalidFile, EBADF);
    BY_HANDLE_FILE_INFORMATION bits{};
    if (!GetFileInformationByHandle(HandleOf(attributes.fd_), &bits)) ThrowLast();
    SweepLeftovers(folder.WindowsPath());
    // The copy takes the original's read-only, hidden, system and archive attributes; its
    // owner and access rights are those a new file in the folder gets.
    const DWORD kept = bits.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    CFile copy;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string name = CopyName();
        copy.path_ = folder.WindowsPath() + name;
        if (FileFaultHook* hook = Hook()) {
            if (const int err = hook->OnOpen(copy.path_, modeReadWrite | shareExclusive)) Throw(err);
        }
        h = CreateNew(copy.path_, 0666, kept);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) ThrowLast();
        if (h != INVALID_HANDLE_VALUE) copy.copyName_ = name;
    }
    if (h == INVALID_HANDLE_VALUE) ThrowCause(CFileException::generic, EEXIST);
    win32::IdOf(h, copy.id_);
    win32::StampOf(h, copy.openedStamp_);
    copy.fd_ = win32::Descriptor(h);
    copy.copyFolder_ = folder.Fd();
    if (copy.fd_ < 0) {
        copy.DiscardCopy();
        ThrowCause(CFileException::tooManyOpenFiles, EMFILE);
    }
    return copy;
}

void CFile::LinkCopy() {
    if (fd_ < 0 || copyFolder_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
}

void CFile::InstallCopyOver(std::string_view targetName) {
    if (copyFolder_ < 0 || copyName_.empty()) ThrowCause(CFileException::invalidFile, EBADF);
    const std::string folderPath = path_.substr(0, path_.rfind('\\') + 1);
    const std::string from = folderPath + copyName_;
    const std::string to = folderPath + std::string(targetName);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnRename(from, to)) Throw(err);
    }
    CheckReplaceable(to);
    // The original's handles of this process let go of it first (a cure holds it open to the
    // last); should the move fail, they hold it again.
    FileStatus target;
    const bool exists = StatusOfPath(to, target, false);
    const std::vector<int> released = exists && target.regular ? LetGo(target.id) : std::vector<int>();
    // One step: the target is either the original or the complete copy.
    if (!MoveFileExW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        HoldAgain(released, to, target.id);
        Throw(win32::ErrnoOf(code));
    }
    copyName_.clear();
    copyFolder_ = -1;
}

void CFile::DiscardCopy() noexcept {
    Abort();
    if (copyFolder_ >= 0 && !copyName_.empty()) {
        const std::string from = path_.substr(0, path_.rfind('\\') + 1) + copyName_;
        const std::wstring wide = win32::WidePath(from);
        // A copy made read-only (as its original was) must lose the attribute to go.
        SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(wide.c_str());
    }
    copyName_.clear();
    copyFolder_ = -1;
}

void CFile::InstallCopyNew(std::string_view targetName) {
    if (copyFolder_ < 0 || copyName_.empty()) ThrowCause(CFileException::invalidFile, EBADF);
    const std::string folderPath = path_.substr(0, path_.rfind('\\') + 1);
    const std::string from = folderPath + copyName_;
    const std::string to = folderPath + std::string(targetName);
    if (FileFaultHook* hook = Hook()) {
        if (const int err = hook->OnRename(from, to)) Throw(err);
    }
    // Without MOVEFILE_REPLACE_EXISTING a name that appeared meanwhile is never replaced.
    if (!MoveFileExW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        ThrowLast();
    copyName_.clear();
    copyFolder_ = -1;
}

FileAttributes CFile::GetAttributes() const {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(HandleOf(fd_), FileBasicInfo, &basic, sizeof basic)) ThrowLast();
    FileAttributes a;
    a.mode = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444u : 0666u;
    a.accessed = win32::TimeOf(basic.LastAccessTime);
    a.modified = win32::TimeOf(basic.LastWriteTime);
    return a;
}

void CFile::SetAttributes(const FileAttributes& a) {
    if (fd_ < 0) ThrowCause(CFileException::invalidFile, EBADF);
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(HandleOf(fd_), FileBasicInfo, &basic, sizeof basic)) ThrowLast();
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if ((a.mode & 0222) == 0) basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    basic.LastAccessTime = win32::FileTimeOf(a.accessed);
    basic.LastWriteTime = win32::FileTimeOf(a.modified);
    basic.CreationTime.QuadPart = 0;  // unchanged
    basic.ChangeTime.QuadPart = 0;
    if (!SetFileInformationByHandle(HandleOf(fd_), FileBasicInfo, &basic, sizeof basic)) ThrowLast();
}

CFile CFile::CreateIn(const OpenFolder& folder, std::string_view name, std::uint32_t mode) {
    const std::string windowsPath = folder.WindowsPath() + std::string(name);
    if (FileFaultHook* hook = GetFileFaultHook()) {
        if (const int err = hook->OnOpen(windowsPath, modeReadWrite | shareExclusive)) Throw(err);
    }
    if (!folder.IsOpen() || name.empty() || name.find_first_of("\\/:") != std::string_view::npos)
        ThrowCause(CFileException::badPath, ENOENT);
    const HANDLE h = CreateNew(windowsPath, mode);
    if (h == INVALID_HANDLE_VALUE) ThrowLast();
    CFile file;
    file.path_ = windowsPath;
    win32::IdOf(h, file.id_);
    win32::StampOf(h, file.openedStamp_);
    file.fd_ = win32::Descriptor(h);
    if (file.fd_ < 0) {
        DeleteFileW(win32::WidePath(windowsPath).c_str());
        ThrowCause(CFileException::tooManyOpenFiles, EMFILE);
    }
    return file;
}
