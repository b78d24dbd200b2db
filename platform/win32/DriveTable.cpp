// The drive list on Windows: the system's logical drives (GetLogicalDriveStringsW), in letter
// order. A Windows path is its own host path, so the translations only check that a path
// names a drive of the list and spell its separators as "\".
#include "platform/DriveTable.h"

#include <algorithm>
#include <cctype>

#include "platform/win32/Win32.h"

namespace {

std::vector<Drive> LogicalDrives() {
    std::vector<Drive> drives;
    // One root such as "C:\" takes four characters with its terminator, so 26 drives need 104 and
    // the list's final terminator makes 105; 109 leaves room.
    wchar_t buffer[27 * 4 + 1] = {};
    const DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(std::size(buffer) - 1), buffer);
    // The call answers 0 on failure and the needed size when the buffer is too small, so both
    // cases skip the loop and give an empty list. Each step passes one string and its terminator;
    // an empty string ends the list.
    for (const wchar_t* p = buffer; n > 0 && n < std::size(buffer) && *p != L'\0'; p += wcslen(p) + 1) {
        const wchar_t c = p[0];
        // The letter is stored in lower case and the root in upper case: L'D' gives 'd' and "D:\".
        if (c >= L'A' && c <= L'Z')
            drives.push_back(
                Drive{static_cast<char>(c - L'A' + 'a'), std::string(1, static_cast<char>(c)) + ":\\"});
        if (c >= L'a' && c <= L'z')
            drives.push_back(
                Drive{static_cast<char>(c), std::string(1, static_cast<char>(c - L'a' + 'A')) + ":\\"});
    }
    return drives;
}

char LetterOf(std::string_view path) {
    // Only an absolute drive path has a letter here: "C:", "C:name" and "\\server\share" all give
    // '\0'.
    if (path.size() < 3 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return '\0';
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    return c >= 'a' && c <= 'z' ? c : '\0';
}

std::string WithBackslashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

}  // namespace

// The system is asked once, when Get first builds the table; drives that appear later are not
// picked up by themselves.
DriveTable::DriveTable() : drives_(LogicalDrives()) {}

DriveTable& DriveTable::Get() {
    static DriveTable table;
    return table;
}

void DriveTable::Replace(std::vector<Drive> drives) {
    std::vector<Drive> sorted;
    for (Drive& d : drives) {
        d.letter = static_cast<char>(std::tolower(static_cast<unsigned char>(d.letter)));
        if (d.letter < 'a' || d.letter > 'z') continue;
        // A repeated letter drops the earlier entry, so the last one wins: D, C, d ends as c and
        // the second d after sorting.
        sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                    [&](const Drive& e) { return e.letter == d.letter; }),
                     sorted.end());
        sorted.push_back(std::move(d));
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    drives_ = std::move(sorted);
}

const std::vector<Drive>& DriveTable::Drives() const { return drives_; }

std::optional<std::string> DriveTable::ToHost(std::string_view windowsPath) const {
    const char letter = LetterOf(windowsPath);
    if (letter == '\0') return std::nullopt;
    // Both sides are in lower case, which is why Replace folds the letters it is given.
    if (std::none_of(drives_.begin(), drives_.end(), [&](const Drive& d) { return d.letter == letter; }))
        return std::nullopt;
    return WithBackslashes(windowsPath);
}

std::optional<std::string> DriveTable::ToWindows(std::string_view hostPath) const { return ToHost(hostPath); }

std::string ResolveUserPath(std::string_view name) {
    if (name.empty()) return {};
    const std::wstring wide = win32::Wide(WithBackslashes(name));
    // With no buffer the call answers the size including the terminator, while the second call
    // answers the length without it: "C:\a" gives 5, then 4. A second answer of n or more means
    // the path no longer fits, and the result is empty.
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return {};
    full.resize(got);
    const std::string path = win32::Utf8(full);
    // The table is consulted only for paths with a drive letter; a network path is returned as
    // resolved.
    if (LetterOf(path) != '\0' && !DriveTable::Get().ToHost(path)) return {};
    return path;
}

std::optional<std::string> CurrentFolder() {
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring cwd(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, cwd.data());
    if (got == 0 || got >= n) return std::nullopt;
    cwd.resize(got);
    std::string path = win32::Utf8(cwd);
    // A drive root already ends in a backslash; other folders get one, so a name can be appended
    // directly.
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}
