/*
 * Makes the folders that tests work in on a POSIX host and sees that they go away again. A tree is
 * created inside a session folder, private or under /tmp, which a function-local static makes on
 * first use and deletes when the process exits. Making a session folder first sweeps its base: a
 * folder whose lock can be taken has no living owner and is removed. The lock lasts as long as its
 * descriptor is open, so the descriptor stays open until the folder is gone.
 */
#include "tests/support/TempTree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

namespace {

constexpr char kLockName[] = ".owner-lock";  // locked by the owning process while it lives

// A folder of this process's own under `base`, with mode `mode`; removed when the process
// that made it exits (not when a child forked from it does).
class SessionFolder {
public:
    SessionFolder(const std::string& base, mode_t mode) : owner_(::getpid()) {
        RemoveLeftoverFolders(base);
        std::string pattern = base + "/" + kSessionPrefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + base);
        // Resolves links in `base`, so that the paths built from path_ contain none.
        path_ = std::filesystem::canonical(pattern).string();
        if (::chmod(path_.c_str(), mode) != 0) throw std::runtime_error("cannot set the bits of " + path_);
        // The lock file is locked before it gets its name, so a sweeper never finds it unlocked.
        const std::string draft = path_ + "/.lock-draft";
        // O_CLOEXEC keeps the descriptor, and the lock with it, out of programs that the test
        // executes. The rename below changes the name but not the open file, so the lock carries
        // over.
        lockFd_ = ::open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX) != 0 ||
            ::rename(draft.c_str(), (path_ + "/" + kLockName).c_str()) != 0)
            throw std::runtime_error("cannot lock " + path_);
    }
    ~SessionFolder() {
        if (::getpid() != owner_) return;
        // The lock is still held while the tree goes, so a sweep by another process does not start
        // on the same folder.
        RemoveTree(path_);
        ::close(lockFd_);
    }
    SessionFolder(const SessionFolder&) = delete;
    SessionFolder& operator=(const SessionFolder&) = delete;

    // A new folder inside, with mode `mode`.
    std::string NewFolder(const char* stem, mode_t mode) const {
        std::string pattern = path_ + "/" + stem + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), mode) != 0)
            throw std::runtime_error("cannot make a folder in " + path_);
        return pattern;
    }

private:
    pid_t owner_;
    std::string path_;
    int lockFd_ = -1;
};

// The process's private folder, in the temporary folder.
const SessionFolder& PrivateFolder() {
    static const SessionFolder folder(
        std::filesystem::canonical(std::filesystem::temp_directory_path()).string(), 0700);
    return folder;
}

// The process's folder that every user can enter: under /tmp whatever TMPDIR says, since a
// private temporary folder would keep other users out.
const SessionFolder& SharedFolder() {
    static const SessionFolder folder("/tmp", 0755);
    return folder;
}

void Write(const std::string& hostPath, const char* bytes, std::size_t size, mode_t mode) {
    const std::filesystem::path path = hostPath;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes, static_cast<std::streamsize>(size));
    // Closing flushes, so that a late write error shows in the check below. The chmod sets the
    // exact mode, whatever the umask took away at creation.
    f.close();
    if (!f || ::chmod(hostPath.c_str(), mode) != 0) throw std::runtime_error("cannot write " + hostPath);
}

}  // namespace

void WriteFile(const std::string& hostPath, std::string_view bytes, mode_t mode) {
    Write(hostPath, bytes.data(), bytes.size(), mode);
}

void WriteFile(const std::string& hostPath, std::span<const std::uint8_t> bytes, mode_t mode) {
    Write(hostPath, reinterpret_cast<const char*>(bytes.data()), bytes.size(), mode);
}

void RemoveTree(const std::string& root) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A folder gets its bits back before the increment that descends into it, so its contents
        // are reached too. Links are left out because chmod would change their targets.
        if (!it->is_symlink(ec)) ::chmod(it->path().c_str(), it->is_directory(ec) ? 0755 : 0644);
    }
    std::filesystem::remove_all(root, ec);
}

void RemoveLeftoverFolders(const std::string& base) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        // lstat judges the entry itself, so a link with a matching name is passed over, as are
        // folders of other users.
        if (name.rfind(kSessionPrefix, 0) != 0 || ::lstat(entry.path().c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int fd = ::open((entry.path() / kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // Without a lock file the folder may still be in the making, since the lock gets its name
        // last.
        if (fd < 0) continue;
        // A living owner makes the non-blocking flock fail at once. When it succeeds, the lock is
        // kept during the removal, which holds off other sweeps.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveTree(entry.path().string());
        ::close(fd);
    }
}

TempTree::TempTree(Access access)
    : root_(access == Access::anyUser ? SharedFolder().NewFolder("tree", 0755)
                                      : PrivateFolder().NewFolder("tree", 0700)) {}

bool TempTree::Exists(const std::string& relative) const {
    struct stat st {};
    return ::lstat(Path(relative).c_str(), &st) == 0;
}

mode_t TempTree::Mode(const std::string& relative) const {
    struct stat st {};
    if (::lstat(Path(relative).c_str(), &st) != 0) return 0;
    // Drops the file type and keeps the setuid, setgid and sticky bits: 0100644 becomes 0644.
    return st.st_mode & 07777;
}

std::set<std::string> TempTree::Names(const std::string& relative) const {
    std::set<std::string> names;
    // Throws when the folder is missing, so a wrong name is not mistaken for an empty folder.
    for (const auto& entry : std::filesystem::directory_iterator(Path(relative)))
        names.insert(entry.path().filename());
    return names;
}

}  // namespace support
