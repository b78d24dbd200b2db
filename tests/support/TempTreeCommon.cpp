// What a temporary tree does the same on every host: writing, reading and making what a
// test names inside it, and removing it at the end. Where the trees live and how their bits
// are set are the host's (TempTree.cpp, win32/TempTree.cpp).
#include "tests/support/TempTree.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace support {

std::string ReadFile(const std::string& hostPath) {
    std::ifstream in(std::filesystem::path(hostPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempTree::~TempTree() { RemoveTree(root_); }

std::string TempTree::Write(const std::string& relative, std::string_view bytes, mode_t mode) const {
    const std::string path = Path(relative);
    WriteFile(path, bytes, mode);
    return path;
}

std::string TempTree::Write(const std::string& relative, std::span<const std::uint8_t> bytes,
                            mode_t mode) const {
    const std::string path = Path(relative);
    WriteFile(path, bytes, mode);
    return path;
}

void TempTree::MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(Path(relative));
}

std::string TempTree::Read(const std::string& relative) const { return ReadFile(Path(relative)); }

Bytes TempTree::ReadBytes(const std::string& relative) const {
    const std::string text = Read(relative);
    return Bytes(text.begin(), text.end());
}

}  // namespace support
