// The folder of a Windows path opened from its drive's root down, one component at a time.
// Each folder of the chain is opened as a handle of its own (backup semantics, the reparse
// point itself rather than what it points to) that shares reading and writing but not
// deletion, and all of them stay open while the OpenFolder does: no folder of the chain can
// then be renamed, removed or replaced by another, so a path through the chain names exactly
// the folders that were checked. Each is checked not to be a reparse point (a symbolic link,
// a junction, a mounted volume) and, for the folders the walk saw, to be that folder (volume
// serial number and file index).
#include "platform/FolderPath.h"

#include <cerrno>
#include <vector>

#include "platform/File.h"
#include "platform/win32/Win32.h"

namespace {

HANDLE OpenChainFolder(const std::string& path) {
    return CreateFileW(win32::WidePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

void CloseAll(std::vector<int>& fds) {
    for (int fd : fds) win32::CloseDescriptor(fd);
    fds.clear();
}

}  // namespace

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) win32::CloseDescriptor(fd_);
    CloseAll(above_);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(other.fd_), id_(other.id_), path_(std::move(other.path_)), above_(std::move(other.above_)) {
    other.fd_ = -1;
    other.above_.clear();
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) win32::CloseDescriptor(fd_);
        CloseAll(above_);
        fd_ = other.fd_;
        id_ = other.id_;
        path_ = std::move(other.path_);
        above_ = std::move(other.above_);
        other.fd_ = -1;
        other.above_.clear();
    }
    return *this;
}

bool OpenFolder::Writable() const {
    if (fd_ < 0) return false;
    // Whether the folder's access rights let this process make and remove entries in it: a
    // second handle that asks for exactly that opens only when they do (and the volume can
    // be written to).
    const HANDLE h = CreateFileW(win32::WidePath(path_).c_str(), FILE_ADD_FILE | FILE_DELETE_CHILD,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FileId id;
    const bool same = win32::IdOf(h, id) && id == id_;
    CloseHandle(h);
    return same;
}

FolderOpen OpenFolderOf(std::string_view windowsPath, std::span<const FileId> expected) {
    FolderOpen result;
    std::vector<std::string_view> comps;
    const char letter = windowsPath.empty() ? '\0' : static_cast<char>(windowsPath[0] | 0x20);
    const bool drive = letter >= 'a' && letter <= 'z' && (GetLogicalDrives() & (1u << (letter - 'a'))) != 0;
    if (!FolderPathComponents(windowsPath, comps) || !drive) {
        result.refusal = "its path names no file of a drive";
        return result;
    }
    for (std::string_view comp : comps) {
        if (comp.find_first_of(std::string_view(":*?\"<>|\0", 8)) != std::string_view::npos) {
            result.refusal = "its path names no file of a drive";
            return result;
        }
    }
    // The folders of the path, the root included, are comps.size() many; the last
    // expected.size() of them were walked.
    const std::size_t folders = comps.size();
    if (expected.size() > folders) {
        result.refusal = "a folder on its path is not the folder the scan walked";
        return result;
    }
    const std::size_t firstWalked = folders - expected.size();

    std::vector<int> chain;
    std::string shown = std::string(1, static_cast<char>(windowsPath[0])) + ":\\";
    for (std::size_t level = 0;; ++level) {
        const HANDLE h = OpenChainFolder(shown);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // What stands there now, if anything, decides what the user is told.
            const DWORD attributes =
                GetFileAttributesW(win32::WidePath(shown.substr(0, shown.size() - 1)).c_str());
            CloseAll(chain);
            if (level > 0 && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                result.refusal = "a folder on its path is not a folder";
            } else {
                result.error = code == ERROR_DIRECTORY ? ENOENT : win32::ErrnoOf(code);
                if (result.error == ENOTDIR) result.error = ENOENT;
            }
            return result;
        }
        const int fd = win32::Descriptor(h);
        if (fd < 0) {
            CloseAll(chain);
            result.error = EMFILE;
            return result;
        }
        chain.push_back(fd);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h, &info)) {
            result.error = win32::ErrnoOf(GetLastError());
            CloseAll(chain);
            return result;
        }
        // The root is the drive itself (trusted as it stands); every folder below must be a
        // folder of its own, not a reparse point.
        if (level > 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            CloseAll(chain);
            result.refusal = "a folder on its path is a symbolic link";
            return result;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            CloseAll(chain);
            result.refusal = "a folder on its path is not a folder";
            return result;
        }
        const FileId id{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
        if (level >= firstWalked && id != expected[level - firstWalked]) {
            CloseAll(chain);
            result.refusal = "a folder on its path is not the folder the scan walked";
            return result;
        }
        if (level + 1 == folders) {
            result.folder.fd_ = chain.back();
            chain.pop_back();
            result.folder.above_ = std::move(chain);
            result.folder.id_ = id;
            result.folder.path_ = shown;
            result.name = std::string(comps.back());
            result.shownName = std::string(comps.back());
            return result;
        }
        shown += std::string(comps[level]) + "\\";
    }
}

bool StatusAt(const OpenFolder& folder, std::string_view name, FileStatus& status) {
    if (!folder.IsOpen() || name.empty() || name.find_first_of("\\/:") != std::string_view::npos)
        return false;
    return CFile::GetStatus(folder.WindowsPath() + std::string(name), status, false);
}
