/*
 * Opens the folder that holds a file named by a drive path, descending from the drive's host root
 * with one openat per component. OpenFolderOf splits and unescapes the path, compares each
 * folder's identity with the expected ids where it has one, and hands the last descriptor to an
 * OpenFolder. That object owns the descriptor until it is destroyed or moved from. StatusAt then
 * looks up names relative to it, so the path is not resolved again.
 */
#include "platform/FolderPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/DriveTable.h"
#include "platform/File.h"
#include "platform/HostStat.h"
#include "platform/NameEscape.h"

namespace {

// `name` must be a single component: O_NOFOLLOW guards only the last one, and an absolute name
// would make openat ignore `dirfd`.
int OpenBelow(int dirfd, const std::string& name) {
    for (;;) {
        const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

}  // namespace

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(other.fd_), id_(other.id_), path_(std::move(other.path_)) {
    // -1 marks the source as empty, so the descriptor is closed once, by its new owner.
    other.fd_ = -1;
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    // Without this test a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        id_ = other.id_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

// Asking about "." through the descriptor tests the folder that is open, even if its path now
// leads elsewhere.
bool OpenFolder::Writable() const { return fd_ >= 0 && ::faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) == 0; }

FolderOpen OpenFolderOf(std::string_view windowsPath, std::span<const FileId> expected) {
    FolderOpen result;
    std::vector<std::string_view> comps;
    const char letter = windowsPath.empty() ? '\0' : static_cast<char>(windowsPath[0] | 0x20);
    const auto& drives = DriveTable::Get().Drives();
    const auto drive =
        std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.letter == letter; });
    if (!FolderPathComponents(windowsPath, comps) || drive == drives.end()) {
        result.refusal = "its path names no file of a drive";
        return result;
    }
    std::vector<std::string> names;
    for (std::string_view comp : comps) {
        std::string name = UnescapeName(comp);
        // Checked again after unescaping, because an escape can hide what the split looked for:
        // U+F72F turns into "/" and U+F72E into ".".
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
            result.refusal = "its path names no file of a drive";
            return result;
        }
        names.push_back(std::move(name));
    }
    // names: the folders below the root, then the file. The folders of the path, the root
    // included, are names.size() many; the last expected.size() of them were walked.
    const std::size_t folders = names.size();
    if (expected.size() > folders) {
        result.refusal = "a folder on its path is not the folder the scan walked";
        return result;
    }
    // For C:\docs\a.txt `folders` is 2 (root and docs); with one expected id this is 1, so the
    // root's id is not compared and docs must match expected[0]. The test above keeps the
    // subtraction from wrapping.
    const std::size_t firstWalked = folders - expected.size();

    int fd = ::open(drive->hostRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    std::string shown = std::string(windowsPath.substr(0, 2)) + "\\";
    for (std::size_t level = 0;; ++level) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            result.error = errno;
            ::close(fd);
            return result;
        }
        if (level >= firstWalked && IdOf(st) != expected[level - firstWalked]) {
            ::close(fd);
            result.refusal = "a folder on its path is not the folder the scan walked";
            return result;
        }
        // The file's own name is never opened here. There is at least one name, so the loop always
        // reaches this level unless it returns earlier.
        if (level + 1 == folders) {
            result.folder.fd_ = fd;
            result.folder.id_ = IdOf(st);
            result.folder.path_ = shown;
            result.name = names.back();
            result.shownName = std::string(comps.back());
            return result;
        }
        const int next = OpenBelow(fd, names[level]);
        if (next < 0) {
            // Saved first, as fstatat and close may overwrite errno.
            const int err = errno;
            struct stat what {};
            // This second look only chooses the message; the folder is refused whatever it finds.
            const bool seen = ::fstatat(fd, names[level].c_str(), &what, AT_SYMLINK_NOFOLLOW) == 0;
            ::close(fd);
            if (seen && S_ISLNK(what.st_mode)) {
                result.refusal = "a folder on its path is a symbolic link";
            } else if (seen && !S_ISDIR(what.st_mode)) {
                result.refusal = "a folder on its path is not a folder";
            } else {
                // ELOOP with no link there any more means the entry changed between the two calls,
                // so it is reported as gone.
                result.error = err == ELOOP ? ENOENT : err;
            }
            return result;
        }
        ::close(fd);
        fd = next;
        shown += std::string(comps[level]) + "\\";
    }
}

bool StatusAt(const OpenFolder& folder, std::string_view name, FileStatus& status) {
    // A "/" would let the lookup leave the open folder. `status` is untouched on false.
    if (!folder.IsOpen() || name.empty() || name.find('/') != std::string_view::npos) return false;
    struct stat st {};
    if (::fstatat(folder.Fd(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    status = FileStatusOf(st);
    return true;
}
