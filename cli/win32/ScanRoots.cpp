// The scan roots on Windows: an argument is a Windows path (relative ones from the current
// folder, "/" taken as "\"), made absolute by the system and resolved through links by
// opening it; a Windows path is its own selection entry, so no drive is ever added.
#include "cli/ScanRoots.h"

#include <windows.h>

#include <cstring>

#include "platform/DriveTable.h"
#include "platform/win32/Win32.h"
#include "scan/ExecutableName.h"

namespace {

// Stops at a lone separator and at a drive root, since "c:" without its separator would mean the
// current folder of that drive. "c:\a\\" becomes "c:\a", while "c:\\" stops at "c:\".
std::string WithoutTrailingSeparators(std::string text) {
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\') &&
           !(text.size() == 3 && text[1] == ':'))
        text.pop_back();
    return text;
}

// Malformed names, unknown drives and unreachable network paths read the same as a missing file;
// codes not listed go through their errno equivalent.
std::string ProblemOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return "No such file or folder";
        case ERROR_ACCESS_DENIED:
            return "Access denied";
        default:
            return std::strerror(win32::ErrnoOf(code));
    }
}

// The path a handle stands for, links resolved ("\\?\" taken off); empty when it cannot be told.
std::string FinalPathOf(HANDLE h) {
    wchar_t buffer[4096];
    const DWORD n =
        GetFinalPathNameByHandleW(h, buffer, static_cast<DWORD>(std::size(buffer)), FILE_NAME_NORMALIZED);
    // On success n excludes the terminating null; when the buffer is too small it is the size
    // needed, so n at or above the buffer size means that no usable path was written.
    if (n == 0 || n >= std::size(buffer)) return {};
    std::wstring path(buffer, n);
    // The prefix goes only when a drive letter follows: "\\?\C:\a" has its colon at index 5,
    // whereas "\\?\UNC\server" has "N" there and is left whole.
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 6 && path[5] == L':') path.erase(0, 4);
    return win32::Utf8(path);
}

}  // namespace

// Never fails: a name that cannot be resolved comes back as given.
std::string AbsoluteHostPath(std::string_view name) {
    const std::string full = ResolveUserPath(name);
    return full.empty() ? std::string(name) : full;
}

std::string ScanRoot::Shown(std::string_view windowsPath) const {
    const std::string path(windowsPath);
    // A root that is a single file is shown as the user typed it; any other path is shown
    // unchanged.
    if (!folder) return path == hostPath ? argument : path;
    const std::string base = WithoutTrailingSeparators(hostPath);
    const bool rootOfDrive = base.size() == 3;
    // A path outside the root is returned as it is. The separator check keeps siblings out: with
    // base "C:\a", "C:\ab\x" matches the first four characters but has "b" where "\" must be. A
    // drive root already ends in its separator, so it skips that check.
    if (path.size() < base.size() || path.compare(0, base.size(), base) != 0 ||
        (!rootOfDrive && path.size() > base.size() && path[base.size()] != '\\')) {
        return path;
    }
    std::string prefix = WithoutTrailingSeparators(argument);
    // For argument "src\" standing for "C:\w\src", the path "C:\w\src\a.c" leaves "\a.c" and is
    // shown as "src\a.c".
    std::string rest = path.substr(base.size());
    // Under a drive root the rest has no leading separator, so the prefix must supply it: ".."
    // standing for "C:\" shows "C:\a.exe" as "..\a.exe".
    if (rootOfDrive) {
        // "c:\" itself: the argument already ends in its separator.
        if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') prefix += '\\';
    }
    return prefix + rest;
}

bool ScanRoot::IsExecutable(std::string_view windowsPath) const {
    // A single file is judged by the name the user gave, so a link "run.exe" to "data.bin" counts
    // by "run.exe".
    return IsExecutableName(folder ? windowsPath : std::string_view(argument));
}

// Each argument adds either one root or one problem, and a bad one does not stop the rest. Roots
// keep the order of the arguments, and duplicates are not merged.
std::vector<ScanRoot> ResolveScanRoots(const std::vector<std::string>& arguments,
                                       std::vector<RootProblem>& problems) {
    std::vector<ScanRoot> roots;
    for (const std::string& argument : arguments) {
        if (argument.empty()) {
            problems.push_back({argument, "No such file or folder"});
            continue;
        }
        const std::string full = ResolveUserPath(argument);
        if (full.empty()) {
            problems.push_back({argument, "No such file or folder"});
            continue;
        }
        const std::wstring wide = win32::WidePath(full);
        // Full sharing lets these opens coexist with programs that read, write or delete the file.
        // Backup semantics, given in both calls, are what allow CreateFileW to open a folder.
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        // The name itself, a link as a link; then what it stands for.
        const HANDLE named = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        bool namedLink = false;
        // A failure here is not reported; the second open decides whether the argument is usable.
        if (named != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info{};
            namedLink = GetFileInformationByHandle(named, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            CloseHandle(named);
        }
        const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            problems.push_back({argument, ProblemOf(GetLastError())});
            continue;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(h, &info) != 0;
        const DWORD type = GetFileType(h);
        // Needs the handle still open. Only a link is resolved this way; other paths keep the form
        // ResolveUserPath gave them.
        std::string resolved = namedLink ? FinalPathOf(h) : std::string();
        CloseHandle(h);
        if (!known) {
            problems.push_back({argument, ProblemOf(GetLastError())});
            continue;
        }
        ScanRoot root;
        root.argument = argument;
        root.hostPath = resolved.empty() ? WithoutTrailingSeparators(full) : resolved;
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            root.folder = true;
        } else if (type != FILE_TYPE_DISK) {
            // A device or a pipe: never read, so it cannot block the scan.
            problems.push_back({argument, "Not a regular file or folder"});
            continue;
        } else {
            // Set only for a link to a file; a folder reached through a link is marked as a folder
            // alone.
            root.link = namedLink;
        }
        const auto windows = DriveTable::Get().ToWindows(root.hostPath);
        if (!windows) {
            problems.push_back({argument, "No drive letter left for this path"});
            continue;
        }
        root.entry = *windows;
        // A folder's entry ends in exactly one added separator: "C:\w" becomes "C:\w\", while a
        // drive root "C:\" already has it.
        if (root.folder && root.entry.back() != '\\') root.entry += '\\';
        roots.push_back(std::move(root));
    }
    return roots;
}
