/*
 * Resolves each argument to a real host path, checks what kind of file it is and maps it to a
 * Windows-style entry through the process-wide drive table, adding a drive when none covers it. An
 * argument ends up either as a root or as a problem, and both lists keep the argument order. The
 * reverse mapping goes through the same table, so the drives added here must still be in it when
 * paths are shown.
 */
#include "cli/ScanRoots.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/DriveTable.h"
#include "scan/ExecutableName.h"

namespace {

// Stops at one character, so "dir//" becomes "dir" while "/" stays "/".
std::string WithoutTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string ParentFolder(const std::string& hostPath) {
    const auto slash = hostPath.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return hostPath.substr(0, slash);
}

// The Windows-style path of `hostPath`, giving `driveRoot` a drive of its own when no drive
// of the table covers it.
std::optional<std::string> WindowsPathFor(const std::string& hostPath, const std::string& driveRoot) {
    // The existing drives are tried first; adding one changes the table for the whole process, so
    // later arguments under the same folder reuse it.
    DriveTable& table = DriveTable::Get();
    if (auto path = table.ToWindows(hostPath)) return path;
    std::vector<Drive> drives = table.Drives();
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        bool used = false;
        for (const Drive& d : drives) used = used || d.letter == letter;
        if (used) continue;
        drives.push_back(Drive{letter, driveRoot});
        // Replace gets the complete list, old drives included. If c: and d: are taken, the new
        // root becomes e: and the path is then converted again.
        table.Replace(drives);
        return table.ToWindows(hostPath);
    }
    return std::nullopt;
}

}  // namespace

std::string AbsoluteHostPath(std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    // A current folder that has been removed, or one too deep to name: the name stays
    // relative, so that it is looked up where the process is (and is not found there)
    // rather than at the root.
    const std::optional<std::string> cwd = CurrentFolder();
    if (!cwd) return std::string(name);
    return *cwd + std::string(name);
}

std::string ScanRoot::Shown(std::string_view windowsPath) const {
    const auto host = DriveTable::Get().ToHost(windowsPath);
    if (!host) return std::string(windowsPath);
    if (!folder) return *host == hostPath ? argument : *host;
    // An empty base for "/" lets the separator test below work: every absolute path then has its
    // '/' at index 0.
    const std::string base = hostPath == "/" ? std::string() : hostPath;
    // The character after the base must be a slash, or "/data/ab" would pass as lying under
    // "/data/a".
    if (host->size() < base.size() || host->compare(0, base.size(), base) != 0 ||
        (host->size() > base.size() && (*host)[base.size()] != '/')) {
        return *host;
    }
    // For argument "in/" resolved to "/data/in", the host path "/data/in/X.EXE" is shown as "in" +
    // "/X.EXE". Clearing a lone "/" avoids a doubled slash.
    std::string prefix = WithoutTrailingSlashes(argument);
    if (prefix == "/") prefix.clear();
    return prefix + host->substr(base.size());
}

bool ScanRoot::IsExecutable(std::string_view windowsPath) const {
    return IsExecutableName(folder ? windowsPath : std::string_view(argument));
}

std::vector<ScanRoot> ResolveScanRoots(const std::vector<std::string>& arguments,
                                       std::vector<RootProblem>& problems) {
    std::vector<ScanRoot> roots;
    for (const std::string& argument : arguments) {
        if (argument.empty()) {
            problems.push_back({argument, "No such file or folder"});
            continue;
        }
        char* real = realpath(AbsoluteHostPath(argument).c_str(), nullptr);
        if (real == nullptr) {
            // Saved at once, since building the problem entry may allocate and change errno.
            const int error = errno;
            problems.push_back({argument, error == ENOENT   ? "No such file or folder"
                                          : error == EACCES ? "Access denied"
                                                            : std::strerror(error)});
            continue;
        }
        ScanRoot root;
        root.argument = argument;
        root.hostPath = real;
        std::free(real);
        struct stat named {};
        // Asked of the typed name with lstat, because realpath has already followed the link and
        // its result no longer tells.
        const bool namedLink =
            lstat(AbsoluteHostPath(argument).c_str(), &named) == 0 && S_ISLNK(named.st_mode);

        struct stat status {};
        if (stat(root.hostPath.c_str(), &status) != 0) {
            problems.push_back({argument, std::strerror(errno)});
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            root.folder = true;
        } else if (!S_ISREG(status.st_mode)) {
            // A FIFO, socket or device: never opened, so a FIFO cannot block the scan.
            problems.push_back({argument, "Not a regular file or folder"});
            continue;
        } else {
            root.link = namedLink;
        }
        // A drive needs a folder as its root, so a file offers its parent: "/data/X.EXE" would put
        // "/data" on the new drive.
        const auto windows =
            WindowsPathFor(root.hostPath, root.folder ? root.hostPath : ParentFolder(root.hostPath));
        if (!windows) {
            problems.push_back({argument, "No drive letter left for this path"});
            continue;
        }
        root.entry = *windows;
        if (root.folder && root.entry.back() != '\\') root.entry += '\\';
        roots.push_back(std::move(root));
    }
    return roots;
}
