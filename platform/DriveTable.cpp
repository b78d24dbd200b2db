// The process-wide drive table and the translation of paths between the two sides.
#include "platform/DriveTable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/NameEscape.h"

namespace {

// Splits on any of `seps`, dropping empty components and "." and resolving ".." without
// ever climbing above the first component.
std::vector<std::string_view> NormalComponents(std::string_view path, std::string_view seps) {
    // The views point into `path`, so the result must not outlive that text. "/a/./b/../c" gives
    // "a" and "c".
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find_first_of(seps, i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view comp = path.substr(i, j - i);
        if (comp == "..") {
            // A ".." with nothing left to take back is dropped, so "../../x" gives just "x".
            // ToHost relies on this to keep a path under its drive's root.
            if (!out.empty()) out.pop_back();
        } else if (!comp.empty() && comp != ".") {
            out.push_back(comp);
        }
        i = j + 1;
    }
    return out;
}

// Rebuilds a root as "/" plus its components, so "srv//share/" becomes "/srv/share" and an empty
// text becomes "/". ToHost and ToWindows count on this form: the result is never empty and ends in
// "/" only when it is "/" itself.
std::string NormalHostRoot(std::string_view root) {
    std::string out;
    for (std::string_view c : NormalComponents(root, "/")) {
        out.push_back('/');
        out.append(c);
    }
    return out.empty() ? std::string("/") : out;
}

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// mountinfo writes space, tab, newline and backslash in paths as a backslash and three octal digits.
std::string UnOctal(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The length test guarantees that the three characters after the backslash exist; a
        // shorter tail is copied as it stands.
        if (s[i] == '\\' && i + 4 <= s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            // The first digit stops at 3 so that the value fits in a byte. "\040" gives 0 * 64 + 4
            // * 8 + 0 = 32, a space.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// File systems that hold no user files of their own.
bool IsPseudoFileSystem(std::string_view type) {
    static constexpr std::array<std::string_view, 34> kPseudo = {
        "proc",       "sysfs",         "tmpfs",      "devtmpfs", "devpts",          "cgroup",
        "cgroup2",    "mqueue",        "securityfs", "debugfs",  "tracefs",         "pstore",
        "bpf",        "hugetlbfs",     "fusectl",    "configfs", "autofs",          "binfmt_misc",
        "efivarfs",   "rpc_pipefs",    "nsfs",       "ramfs",    "selinuxfs",       "overlay",
        "squashfs",   "nfsd",          "rootfs",     "aufs",     "fuse.gvfsd-fuse", "fuse.portal",
        "fuse.lxcfs", "fuse.snapfuse", "shm",        "none"};
    // Types are compared whole, so a "fuse.*" type that is not listed still counts as a real file
    // system.
    return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

// Folders that hold the system's own pseudo mounts.
bool IsSystemArea(std::string_view mountPoint) {
    // An area matches itself or anything below it at a "/" boundary: "/dev/shm" is inside "/dev",
    // while "/devel" is not.
    for (std::string_view area : {"/proc", "/sys", "/dev", "/run"}) {
        if (mountPoint == area ||
            (mountPoint.size() > area.size() && mountPoint.substr(0, area.size()) == area &&
             mountPoint[area.size()] == '/'))
            return true;
    }
    return false;
}

bool IsHostDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads to the end of the stream instead of asking for a size, because files under /proc report a
// size of 0. A file that cannot be opened gives an empty string, from which FromMountInfo makes a
// table with c: alone.
std::string ReadWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The map does both jobs: its keys come out in letter order, and a later entry for a letter
// overwrites the earlier root.
void SortAndDedupe(std::vector<Drive>& drives) {
    std::map<char, std::string> byLetter;
    for (auto& d : drives) byLetter[d.letter] = d.hostRoot;
    drives.clear();
    for (auto& [letter, root] : byLetter) drives.push_back(Drive{letter, root});
}

}  // namespace

DriveTable::DriveTable() {
    const char* list = std::getenv("VOMAREL_DRIVES");
    if (list != nullptr && *list != '\0') {
        drives_ = ParseDriveList(list);
    } else {
        drives_ = FromMountInfo(ReadWholeFile("/proc/self/mountinfo"), IsHostDirectory);
    }
    // Only a drive list without one valid entry can get here empty, since FromMountInfo starts its
    // result with c:. Replace has no such fallback and can leave the table empty.
    if (drives_.empty()) drives_.push_back(Drive{'c', "/"});
}

DriveTable& DriveTable::Get() {
    static DriveTable table;
    return table;
}

void DriveTable::Replace(std::vector<Drive> drives) {
    for (auto& d : drives) {
        d.letter = Lower(d.letter);
        d.hostRoot = NormalHostRoot(d.hostRoot);
    }
    // The filter runs after the letters are lowered, so 'D' is kept as 'd' while entries such as
    // '1' are dropped.
    std::erase_if(drives, [](const Drive& d) { return d.letter < 'a' || d.letter > 'z'; });
    SortAndDedupe(drives);
    drives_ = std::move(drives);
}

const std::vector<Drive>& DriveTable::Drives() const { return drives_; }

std::optional<std::string> DriveTable::ToHost(std::string_view windowsPath) const {
    // The separator after the colon is required, so "c:" and "c:GAMES" are refused. The size test
    // comes first because it guards the three index reads.
    if (windowsPath.size() < 3 || !IsDriveLetter(windowsPath[0]) || windowsPath[1] != ':' ||
        (windowsPath[2] != '\\' && windowsPath[2] != '/'))
        return std::nullopt;
    const char letter = Lower(windowsPath[0]);
    const auto it =
        std::find_if(drives_.begin(), drives_.end(), [letter](const Drive& d) { return d.letter == letter; });
    if (it == drives_.end()) return std::nullopt;

    std::string out = it->hostRoot;
    // Literal ".." components are resolved here, before unescaping. One that appears only through
    // an escape is therefore refused below instead of climbing out of the root.
    for (std::string_view comp : NormalComponents(windowsPath.substr(3), "\\/")) {
        // An escape only ever stands for a byte of a real name: one that would make a
        // separator, a NUL or a "." or ".." component is no path of this drive.
        const std::string name = UnescapeName(comp);
        // The explicit length 2 keeps the NUL in the searched set; built from the bare literal,
        // the view would end before it.
        if (name.find_first_of(std::string_view("/\0", 2)) != std::string::npos || name == "." ||
            name == "..")
            return std::nullopt;
        if (out.back() != '/') out.push_back('/');
        out.append(name);
    }
    // A trailing separator is carried over, so "c:\GAMES\" keeps its folder form; the test on
    // `out` avoids doubling the one a bare "/" root already has.
    const char last = windowsPath.back();
    if ((last == '\\' || last == '/') && out.back() != '/') out.push_back('/');
    return out;
}

std::optional<std::string> DriveTable::ToWindows(std::string_view hostPath) const {
    if (hostPath.empty() || hostPath[0] != '/') return std::nullopt;
    const std::vector<std::string_view> comps = NormalComponents(hostPath, "/");

    const Drive* best = nullptr;
    std::size_t bestLen = 0;
    for (const Drive& d : drives_) {
        const std::vector<std::string_view> rootComps = NormalComponents(d.hostRoot, "/");
        if (rootComps.size() > comps.size()) continue;
        if (!std::equal(rootComps.begin(), rootComps.end(), comps.begin())) continue;
        // Lengths are counted in components. With c: at "/" and d: at "/media/usb", the path
        // "/media/usb/a" matches both with lengths 0 and 2, so d: wins and the result is "d:\a".
        // On equal roots the strict comparison keeps the lower letter.
        if (best == nullptr || rootComps.size() > bestLen) {
            best = &d;
            bestLen = rootComps.size();
        }
    }
    if (best == nullptr) return std::nullopt;

    std::string out;
    out.push_back(best->letter);
    out.append(":\\");
    for (std::size_t i = bestLen; i < comps.size(); ++i) {
        if (i > bestLen) out.push_back('\\');
        out.append(EscapeHostName(comps[i]));
    }
    // With no components left the text is already "d:\", so a second backslash is added only after
    // a name.
    if (comps.size() > bestLen && hostPath.back() == '/') out.push_back('\\');
    return out;
}

std::vector<Drive> DriveTable::ParseDriveList(std::string_view text) {
    std::vector<Drive> drives;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find(';', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view item = text.substr(i, j - i);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
        // "c=/root", also accepted as "c:=/root"
        if (item.size() >= 3 && IsDriveLetter(item[0])) {
            std::size_t eq = 1;
            if (item[eq] == ':') ++eq;
            // The root must start with "/" right after the "="; anything else drops this entry
            // without affecting its neighbours.
            if (eq < item.size() && item[eq] == '=' && eq + 1 < item.size() && item[eq + 1] == '/') {
                drives.push_back(Drive{Lower(item[0]), NormalHostRoot(item.substr(eq + 1))});
            }
        }
        i = j + 1;
    }
    SortAndDedupe(drives);
    return drives;
}

std::vector<Drive> DriveTable::FromMountInfo(std::string_view mountinfo,
                                             const std::function<bool(const std::string&)>& isDirectory) {
    // mount point -> taken (a later mount over the same point replaces the earlier one)
    std::map<std::string, bool> points;
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos) end = mountinfo.size();
        const std::string_view line = mountinfo.substr(pos, end - pos);
        pos = end + 1;

        std::vector<std::string_view> fields;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            std::size_t j = line.find(' ', i);
            if (j == std::string_view::npos) j = line.size();
            if (j > i) fields.push_back(line.substr(i, j - i));
            i = j;
        }
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // Six fixed fields come before the optional ones, so the dash can stand at index 6 at the
        // earliest. In "36 25 8:17 / /media/usb rw - ext4 /dev/sdb1 rw" it is at index 6, the
        // mount point at 4 and the type right after the dash.
        if (fields.size() < 5 || dash == fields.end() || dash - fields.begin() < 6 ||
            dash + 1 == fields.end())
            continue;
        const std::string point = NormalHostRoot(UnOctal(fields[4]));
        const std::string_view type = *(dash + 1);
        bool take = point != "/" && !IsPseudoFileSystem(type) && !IsSystemArea(point);
        if (take && isDirectory) take = isDirectory(point);
        // Refused mounts are recorded too: a tmpfs mounted over a disk's mount point must cancel
        // the disk, which it hides.
        points[point] = take;
    }

    std::vector<Drive> drives{Drive{'c', "/"}};
    char letter = 'd';
    for (const auto& [point, take] : points) {
        if (!take) continue;
        // After c:, the letters 'd' to 'z' serve 23 mount points; later ones in byte order get no
        // drive.
        if (letter > 'z') break;
        drives.push_back(Drive{letter++, point});
    }
    return drives;
}

std::string ResolveUserPath(std::string_view name) {
    if (name.empty()) return {};
    if (name.size() >= 3 && IsDriveLetter(name[0]) && name[1] == ':' && (name[2] == '\\' || name[2] == '/')) {
        return DriveTable::Get().ToHost(name).value_or(std::string());
    }
    if (name[0] == '/') return std::string(name);
    std::string rel(name);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const std::optional<std::string> cwd = CurrentFolder();
    if (!cwd) return "./" + rel;
    // A name that began with "\" is taken relative to the current directory, not to the root. When
    // it is nothing but separators the search gives npos and the erase empties it, leaving the
    // directory itself.
    if (!rel.empty() && rel.front() == '/') rel.erase(0, rel.find_first_not_of('/'));
    return *cwd + rel;
}

std::optional<std::string> CurrentFolder() {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        // The buffer doubles from 4096 bytes. The last size tried is 2 MiB, since the limit is
        // tested before each doubling.
        if (errno != ERANGE || buf.size() > (std::size_t{1} << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
    std::string cwd = buf.data();
    if (cwd.empty() || cwd.back() != '/') cwd.push_back('/');
    return cwd;
}
