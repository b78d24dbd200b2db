// The directory search over FindFirstFileW/FindNextFileW. Entries come in the file system's
// own order (after "." and ".."); reparse points (symbolic links, junctions, mounted volumes)
// are never reported by a wildcard search. Each entry is opened for its attributes only, so
// that its identity (volume serial number and file index) is known to the walk; an entry that
// cannot be examined is left out and GetListError says why.
#include "platform/win32/Win32.h"

#include "platform/FileFind.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/FaultInjection.h"

namespace {

// The identity and attributes of a path, its reparse point itself when it is one.
bool Examine(const std::string& path, FileId& id, DWORD& attributes, int& error) {
    const HANDLE h =
        CreateFileW(win32::WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = win32::ErrnoOf(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    if (!ok) error = win32::ErrnoOf(GetLastError());
    CloseHandle(h);
    if (!ok) return false;
    id = FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    attributes = info.dwFileAttributes;
    return true;
}

bool IsFolderPattern(std::string_view folder) { return folder.size() >= 3 && folder[1] == ':'; }

}  // namespace

// Each entry's attributes come with its name, so every entry is examined as it is listed,
// whatever `examineLater` asks.
bool CFileFind::FindFile(std::string_view windowsPattern, bool /*examineLater*/) {
    std::string_view last;
    if (!Start(windowsPattern, last)) return false;

    const bool wildcard = last.find_first_of("*?") != std::string_view::npos;
    if (!wildcard) return FindExact(windowsPattern);
    if (!IsFolderPattern(folder_)) return false;

    FileId folderId;
    DWORD folderAttributes = 0;
    int error = 0;
    if (!Examine(folder_, folderId, folderAttributes, error)) {
        lastError_ = error;
        return false;
    }
    if ((folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        lastError_ = ENOTDIR;
        return false;
    }
    FileFaultHook* hook = GetFileFaultHook();
    WIN32_FIND_DATAW data{};
    const int first = hook != nullptr ? hook->OnListFolder(folder_, {}) : 0;
    HANDLE find = INVALID_HANDLE_VALUE;
    if (first == 0) {
        find = FindFirstFileExW(win32::WidePath(folder_ + "*").c_str(), FindExInfoBasic, &data,
                                FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_NO_MORE_FILES) {
                lastError_ = win32::ErrnoOf(code);
                return false;
            }
        }
    } else {
        listError_ = first;
    }

    const bool everyName = IsAllPattern(last);
    FileId parentId = folderId;
    bool more = find != INVALID_HANDLE_VALUE;
    while (more) {
        const std::string name = win32::Utf8(data.cFileName);
        if (name == "..") {
            FileId id;
            DWORD attributes = 0;
            int ignored = 0;
            if (Examine(folder_ + "..", id, attributes, ignored)) parentId = id;
        } else if (name != ".") {
            const bool wanted = everyName || WildcardMatch(last, name);
            FileId id;
            DWORD attributes = data.dwFileAttributes;
            int examined = hook != nullptr ? hook->OnListFolder(folder_, name) : 0;
            // Only what is reported needs its identity; a link is never reported.
            if (examined == 0 && wanted && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                !Examine(folder_ + name, id, attributes, examined) && examined == 0)
                examined = EIO;
            if (examined != 0) {
                if (examined != ENOENT && listError_ == 0 && wanted) listError_ = examined;
            } else if (wanted && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                       (attributes & FILE_ATTRIBUTE_DEVICE) == 0) {
                const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                const std::uint64_t length =
                    directory ? 0
                              : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
                Add(name, directory, (attributes & FILE_ATTRIBUTE_READONLY) != 0, length, id);
            }
        }
        const int next = hook != nullptr ? hook->OnListFolder(folder_, {}) : 0;
        if (next != 0) {
            if (listError_ == 0) listError_ = next;
            break;
        }
        if (!FindNextFileW(find, &data)) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_FILES && listError_ == 0) listError_ = win32::ErrnoOf(code);
            break;
        }
    }
    if (find != INVALID_HANDLE_VALUE) FindClose(find);

    // "." and ".." first, then the entries in the order the file system gave them.
    const std::size_t listed = entries_.size();
    const bool readOnly = (folderAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (WildcardMatch(last, ".")) Add(".", true, readOnly, 0, folderId);
    if (WildcardMatch(last, "..")) Add("..", true, false, 0, parentId);
    std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(listed), entries_.end());
    names_.shrink_to_fit();

    lastError_ = entries_.empty() ? ENOENT : 0;
    return !entries_.empty();
}

void CFileFind::ExamineEntry(Entry& e) { e.examined = true; }

void CFileFind::CloseFolder() {}

bool CFileFind::FindExact(std::string_view windowsPath) {
    std::string_view last;
    if (!Start(windowsPath, last)) return false;
    // Followed through a link, as the exact search's contract says.
    const HANDLE h = CreateFileW(win32::WidePath(windowsPath).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        lastError_ = win32::ErrnoOf(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    if (!ok) lastError_ = win32::ErrnoOf(GetLastError());
    CloseHandle(h);
    if (!ok) return false;
    lastError_ = 0;
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Add(last, directory, (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0,
        directory ? 0 : (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
        FileId{info.dwVolumeSerialNumber,
               (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow});
    exact_ = true;
    exactPath_ = std::string(windowsPath);
    return true;
}
