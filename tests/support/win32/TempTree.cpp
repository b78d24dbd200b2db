// TempTree on Windows: each tree is a fresh folder in the system's temporary folder, removed
// at its end; the permission bits a test gives are the read-only attribute (no write bits)
// or none. Windows keeps no folder of a crashed test locked, so none is swept for later.
#include "tests/support/TempTree.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

namespace {

void Write(const std::string& hostPath, const char* bytes, std::size_t size, mode_t mode) {
    const std::filesystem::path path = hostPath;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    // A file left read-only by an earlier write could not be opened for writing. For a new file
    // the call fails, which does no harm, so its result is ignored.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes, static_cast<std::streamsize>(size));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + hostPath);
    // Only the write bits count: 0444 & 0222 is 0 and sets the attribute, while 0644 & 0222 is
    // 0200 and leaves the file writable.
    if ((mode & 0222) == 0) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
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
    // Windows refuses to delete a read-only file, so the attributes are reset throughout the tree
    // before remove_all runs. Errors go to `ec`, because a destructor calls this.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(root, ec);
}

void RemoveLeftoverFolders(const std::string&) {}

TempTree::TempTree(Access) {
    // Shared by all trees of the process and atomic, so two threads never draw the same number.
    static std::atomic<unsigned> next{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        const std::filesystem::path p =
            base / (std::string(kSessionPrefix) + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(next++));
        // False means that the name is taken, perhaps by a folder of an earlier process with the
        // same id; the loop then tries the next number. Other failures throw, so they cannot loop
        // forever.
        if (std::filesystem::create_directory(p)) {
            root_ = p.string();
            return;
        }
    }
}

bool TempTree::Exists(const std::string& relative) const {
    return GetFileAttributesW(std::filesystem::path(Path(relative)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

mode_t TempTree::Mode(const std::string& relative) const {
    const DWORD attributes = GetFileAttributesW(std::filesystem::path(Path(relative)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    // The mode is not stored, so it does not come back as given: a file written with 0644 answers
    // 0666.
    return static_cast<mode_t>((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666);
}

std::set<std::string> TempTree::Names(const std::string& relative) const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path(relative)))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace support
