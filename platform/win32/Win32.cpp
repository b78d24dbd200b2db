/*
 * Converts between the forms the Windows calls use and those of the portable layer: text and
 * paths, error codes, file identities and times, and handles kept as descriptors. The functions
 * share no state and may be called in any order. A path goes through WidePath before it reaches a
 * system call, and a failed call's GetLastError goes through ErrnoOf. Once Descriptor is given a
 * handle, that handle belongs to the descriptor and is closed only through CloseDescriptor.
 */
#include "platform/win32/Win32.h"

#include <io.h>

#include <cerrno>
#include <fcntl.h>

namespace win32 {

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call only measures, the second fills the string. An empty input returns earlier
    // because a length of 0 is an error to the system call.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

std::wstring WidePath(std::string_view windowsPath) {
    std::wstring wide = Wide(windowsPath);
    // Behind the "\\?\" prefix Windows no longer turns "/" into "\", so it is done here first.
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    const bool absolute = wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\';
    // MAX_PATH - 12 is 248, the length at which CreateDirectoryW already refuses a plain path,
    // though files may be a little longer. Only a path with a drive is prefixed; a relative one
    // stays as it is.
    if (absolute && wide.size() >= MAX_PATH - 12) wide.insert(0, L"\\\\?\\");
    return wide;
}

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_NO_MORE_FILES:
            return ENOENT;
        // A missing folder on the way gives ENOTDIR, unlike a missing file, which gives ENOENT:
        // callers can tell the two apart.
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_CANNOT_MAKE:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return EBUSY;
        case ERROR_LOCK_VIOLATION:
            return ENOLCK;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_NEGATIVE_SEEK:
            return EINVAL;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return EIO;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        default:
            return EINVAL;
    }
}

bool IdOf(HANDLE handle, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    id.dev = info.dwVolumeSerialNumber;
    id.ino = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

FileTime TimeOf(LARGE_INTEGER time) {
    // 100 ns ticks from 1601-01-01 to 1970-01-01.
    constexpr std::int64_t kEpoch = 116444736000000000LL;
    const std::int64_t ticks = time.QuadPart - kEpoch;
    // Division rounds towards zero, so a time before 1970 leaves a negative rest. For ticks = -1,
    // sec is 0 and rest -1; the correction makes them -1 and 9999999, that is 999999900 ns, which
    // keeps nanoseconds in 0..999999999.
    std::int64_t sec = ticks / 10000000;
    std::int64_t rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --sec;
    }
    return FileTime{sec, rest * 100};
}

LARGE_INTEGER FileTimeOf(const FileTime& time) {
    LARGE_INTEGER t;
    // Whole ticks only: 150 ns becomes one tick, the other 50 ns are lost.
    t.QuadPart = time.sec * 10000000 + time.nsec / 100 + 116444736000000000LL;
    return t;
}

bool StampOf(HANDLE handle, FileStamp& stamp) {
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER size{};
    // Both queries come before the first assignment, so a failure leaves stamp untouched.
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
    if (!GetFileSizeEx(handle, &size)) return false;
    stamp.size = static_cast<std::uint64_t>(size.QuadPart);
    stamp.modified = TimeOf(basic.LastWriteTime);
    stamp.changed = TimeOf(basic.ChangeTime);
    return true;
}

int Descriptor(HANDLE handle) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    // The handle is taken over even on failure, so a caller must not close it after this call.
    if (fd < 0) CloseHandle(handle);
    return fd;
}

HANDLE HandleOf(int fd) {
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

void CloseDescriptor(int fd) {
    if (fd >= 0) _close(fd);
}

std::string_view FolderOf(std::string_view windowsPath) {
    // Both separators count. "C:\a\b.txt" gives "C:\a\", and a bare "b.txt" gives an empty view.
    // The result points into the caller's text.
    const std::size_t sep = windowsPath.find_last_of("\\/");
    return sep == std::string_view::npos ? std::string_view() : windowsPath.substr(0, sep + 1);
}

std::string_view LastComponent(std::string_view windowsPath) {
    const std::size_t sep = windowsPath.find_last_of("\\/");
    return sep == std::string_view::npos ? windowsPath : windowsPath.substr(sep + 1);
}

}  // namespace win32
