// FileId: the identity of a file on the host (device and inode), so that a walk can tell
// whether two paths name the same file and a repair can check it still has the file it opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct FileId {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;

    friend bool operator==(const FileId&, const FileId&) = default;
};

template <>
struct std::hash<FileId> {
    std::size_t operator()(const FileId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.dev * 0x9E3779B97F4A7C15ull ^ id.ino);
    }
};
