// The directory search over host folders.
#include "platform/FileFind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/DriveTable.h"
#include "platform/FaultInjection.h"
#include "platform/HostStat.h"
#include "platform/NameEscape.h"

namespace {

// The id of the mount that `name` in `dirFd` (or, with an empty name, the folder itself)
// lies on; 0 when the kernel cannot tell.
std::uint64_t MountIdOf(int dirFd, const char* name) {
    struct statx sx {};
    const int flags = *name == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    if (::statx(dirFd, name, flags, STATX_MNT_ID, &sx) != 0 || (sx.stx_mask & STATX_MNT_ID) == 0) return 0;
    return sx.stx_mnt_id;
}

}  // namespace

bool CFileFind::FindFile(std::string_view windowsPattern, bool examineLater) {
    std::string_view last;
    if (!Start(windowsPattern, last)) return false;

    const bool wildcard = last.find_first_of("*?") != std::string_view::npos;
    if (!wildcard) return FindExact(windowsPattern);

    const auto host = DriveTable::Get().ToHost(folder_);
    if (!host) return false;
    const int dirFd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (dirFd < 0) {
        lastError_ = errno;
        return false;
    }
    struct stat folderStat {};
    if (::fstat(dirFd, &folderStat) != 0) {
        lastError_ = errno;
        ::close(dirFd);
        return false;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        lastError_ = errno;
        ::close(dirFd);
        return false;
    }

    // A sub-folder is a mount point when its device or its mount differs from the folder's
    // (a bind mount of the same file system has the same device); without mount ids from the
    // kernel only the device tells.
    folderDevice_ = static_cast<std::uint64_t>(folderStat.st_dev);
    folderMount_ = MountIdOf(dirFd, "");
    if (!examineLater) folderFd_ = dirFd;  // each entry examined as it is read
    FileFaultHook* hook = GetFileFaultHook();
    const bool everyName = IsAllPattern(last);
    struct stat folderOrDotDot = folderStat;
    for (;;) {
        errno = 0;
        const int injected = hook != nullptr ? hook->OnListFolder(folder_, {}) : 0;
        const dirent* d = injected == 0 ? ::readdir(dir) : nullptr;
        if (d == nullptr) {
            // The end, or a listing that failed part-way: what was read so far is kept.
            const int error = injected != 0 ? injected : errno;
            if (error != 0 && listError_ == 0) listError_ = error;
            break;
        }
        const std::string_view name = d->d_name;
        if (name == ".") continue;
        if (name == "..") {
            struct stat dotDot {};
            if (::fstatat(dirFd, "..", &dotDot, 0) == 0) folderOrDotDot = dotDot;
            continue;
        }
        // Only names the pattern takes are kept (the shown name is what it is matched with).
        if (!everyName && !WildcardMatch(last, EscapeHostName(name))) continue;
        Add(name, false, false, 0, {});
        entries_.back().examined = false;
        if (!examineLater) {
            ExamineEntry(entries_.back());
            if (!entries_.back().reported) entries_.pop_back();
        }
    }
    if (examineLater) {
        // Examined in the folder as it was opened, name by name, as the search steps on.
        folderFd_ = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        if (folderFd_ < 0) {
            folderFd_ = dirFd;
            for (Entry& e : entries_) ExamineEntry(e);
            std::erase_if(entries_, [](const Entry& e) { return !e.reported; });
        }
    }
    if (folderFd_ == dirFd) folderFd_ = -1;
    ::closedir(dir);

    // Sorted by host name bytes, then "." and ".." put first.
    std::sort(entries_.begin(), entries_.end(),
              [this](const Entry& a, const Entry& b) { return NameOf(a) < NameOf(b); });
    const std::size_t listed = entries_.size();
    auto addDots = [&](std::string_view dots, const struct stat& st) {
        if (WildcardMatch(last, dots)) Add(dots, true, (st.st_mode & 0222) == 0, 0, IdOf(st));
    };
    addDots(".", folderStat);
    addDots("..", folderOrDotDot);
    std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(listed), entries_.end());
    names_.shrink_to_fit();

    lastError_ = entries_.empty() ? ENOENT : 0;
    if (entries_.empty()) CloseFolder();
    return !entries_.empty();
}

void CFileFind::ExamineEntry(Entry& e) {
    e.examined = true;
    e.reported = false;
    const std::string_view name = NameOf(e);  // followed by its '\0'
    FileFaultHook* hook = GetFileFaultHook();
    struct stat st {};
    int examined = hook != nullptr ? hook->OnListFolder(folder_, name) : 0;
    if (examined == 0 && ::fstatat(folderFd_, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) examined = errno;
    if (examined != 0) {
        // An entry removed meanwhile is simply gone; any other failure leaves an entry that
        // may be wanted unseen.
        if (examined != ENOENT && listError_ == 0) listError_ = examined;
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_dev) != folderDevice_) return;  // another mounted file system
        if (folderMount_ != 0) {
            const std::uint64_t mount = MountIdOf(folderFd_, name.data());
            if (mount != 0 && mount != folderMount_) return;  // a mount point of any kind
        }
    } else if (!S_ISREG(st.st_mode)) {
        return;  // links, FIFOs, sockets, devices
    }
    e.directory = S_ISDIR(st.st_mode);
    e.readOnly = (st.st_mode & 0222) == 0;
    e.length = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    e.id = IdOf(st);
    e.reported = true;
}

void CFileFind::CloseFolder() {
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
}

bool CFileFind::FindExact(std::string_view windowsPath) {
    std::string_view last;
    if (!Start(windowsPath, last)) return false;
    const auto host = DriveTable::Get().ToHost(windowsPath);
    if (!host) return false;
    struct stat st {};
    if (::stat(host->c_str(), &st) != 0) {
        lastError_ = errno;
        return false;
    }
    lastError_ = 0;
    Add(last, S_ISDIR(st.st_mode), (st.st_mode & 0222) == 0,
        S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0, IdOf(st));
    exact_ = true;
    exactPath_ = std::string(windowsPath);
    return true;
}
