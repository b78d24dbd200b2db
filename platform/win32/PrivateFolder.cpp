// The private folder of this process's user (the quarantine's) on Windows, and what the
// store does in it. The folder is opened from its drive's root down as handles held open
// without delete sharing (so none of the chain can be renamed or replaced meanwhile), made
// where it is missing; a folder above it may be a reparse point (a profile's folders may be
// junctions), the folder itself never. Its privacy is that of the folder it is made in (the
// local application data folder is the user's own): Windows has no mode bits to set, so the
// bits asked for here only set or clear the read-only attribute of a name.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/File.h"
#include "platform/FolderPath.h"
#include "platform/win32/Win32.h"

namespace {

HANDLE OpenFolderHandle(const std::string& path, bool followLinks) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return CreateFileW(win32::WidePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::uint64_t StartOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

OpenFolder OpenPrivateFolder(const std::string& hostPath, std::string& why, bool /*refuseShared*/) {
    OpenFolder result;
    if (hostPath.size() < 3 || hostPath[1] != ':' || (hostPath[2] != '\\' && hostPath[2] != '/')) {
        why = "its path " + hostPath + " is not absolute";
        return result;
    }
    std::vector<std::string> names;
    for (std::size_t at = 3; at < hostPath.size();) {
        std::size_t next = hostPath.find_first_of("\\/", at);
        if (next == std::string::npos) next = hostPath.size();
        const std::string name = hostPath.substr(at, next - at);
        at = next + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            why = "its path " + hostPath + " holds \"..\"";
            return result;
        }
        names.push_back(name);
    }
    std::vector<int> chain;
    auto fail = [&](std::string text) {
        for (int fd : chain) win32::CloseDescriptor(fd);
        why = std::move(text);
        return OpenFolder();
    };
    std::string walked = hostPath.substr(0, 2) + "\\";
    for (std::size_t level = 0;; ++level) {
        const bool last = level == names.size();
        // The folder as the user is told of it: without its separator, as the path spells it.
        const std::string shown = level == 0 ? walked : walked.substr(0, walked.size() - 1);
        HANDLE h = OpenFolderHandle(walked, !last);
        if (h == INVALID_HANDLE_VALUE &&
            (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
            if (!CreateDirectoryW(win32::WidePath(walked).c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                return fail(shown + " cannot be made: " + std::strerror(win32::ErrnoOf(GetLastError())));
            h = OpenFolderHandle(walked, !last);
        }
        if (h == INVALID_HANDLE_VALUE)
            return fail(shown + " cannot be opened: " + std::strerror(win32::ErrnoOf(GetLastError())));
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(h, &info) != 0;
        const int fd = win32::Descriptor(h);
        if (fd < 0) return fail(shown + " cannot be opened: too many open files");
        chain.push_back(fd);
        if (!known) return fail(shown + " cannot be examined");
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(shown + " is not a folder");
        if (last) {
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                return fail(hostPath + " is a symbolic link");
            result.fd_ = chain.back();
            chain.pop_back();
            result.above_ = std::move(chain);
            result.id_ = FileId{info.dwVolumeSerialNumber,
                                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
            result.path_ = walked;
            return result;
        }
        walked += names[level] + "\\";
    }
}

std::vector<std::string> NamesIn(const OpenFolder& folder) {
    std::vector<std::string> names;
    if (!folder.IsOpen()) return names;
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW(win32::WidePath(folder.WindowsPath() + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = win32::Utf8(data.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

bool RenameOwnFile(const OpenFolder& folder, std::string_view from, std::string_view to) noexcept {
    if (!folder.IsOpen() || from.empty() || to.empty()) return false;
    try {
        return MoveFileExW(win32::WidePath(folder.WindowsPath() + std::string(from)).c_str(),
                           win32::WidePath(folder.WindowsPath() + std::string(to)).c_str(),
                           MOVEFILE_REPLACE_EXISTING) != 0;
    } catch (...) {
        return false;
    }
}

void RemoveOwnFile(const OpenFolder& folder, std::string_view name) noexcept {
    if (!folder.IsOpen() || name.empty()) return;
    try {
        const std::wstring path = win32::WidePath(folder.WindowsPath() + std::string(name));
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    } catch (...) {}
}

// A folder's entries are the file system's own metadata on Windows (journalled by NTFS); a
// folder handle cannot be flushed, so there is nothing more to do.
bool SyncFolder(const OpenFolder& folder) { return folder.IsOpen(); }

std::string PathThrough(const OpenFolder& folder, std::string_view name) {
    return folder.WindowsPath() + std::string(name);
}

void SetModeAt(const OpenFolder& folder, std::string_view name, std::uint32_t mode) noexcept {
    if (!folder.IsOpen() || name.empty()) return;
    try {
        const std::wstring path = win32::WidePath(folder.WindowsPath() + std::string(name));
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
        DWORD wanted = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
        if ((mode & 0222) == 0) wanted |= FILE_ATTRIBUTE_READONLY;
        SetFileAttributesW(path.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted);
    } catch (...) {}
}

std::string UserHomeFolder() {
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    return home != nullptr ? win32::Utf8(home) : std::string();
}

std::string LocalAppDataFolder() {
    const wchar_t* folder = _wgetenv(L"LOCALAPPDATA");
    return folder != nullptr ? win32::Utf8(folder) : std::string();
}

// No user is above the rules of the file system as root is on Linux.
bool RunningAsRoot() { return false; }

std::string ProcessTag() {
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(StartOf(GetCurrentProcess()));
}

bool ProcessRuns(const std::string& tag) {
    unsigned long pid = 0;
    unsigned long long start = 0;
    int used = 0;
    if (std::sscanf(tag.c_str(), "%lu-%llu%n", &pid, &start, &used) != 2 ||
        static_cast<std::size_t>(used) != tag.size())
        return true;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process: gone
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    const std::uint64_t now = StartOf(process);
    CloseHandle(process);
    return running && (now == 0 || now == start);
}
