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

// A time of the file (seconds and nanoseconds since the epoch).
struct FileTime {
    std::int64_t sec = 0;
    std::int64_t nsec = 0;

    friend bool operator==(const FileTime&, const FileTime&) = default;
};

// What a scan saw of a file besides its identity: any write, append, truncation, or change
// of its metadata between the scan and the cure shows in one of these.
struct FileStamp {
    std::uint64_t size = 0;
    FileTime modified;  // st_mtim
    FileTime changed;   // st_ctim

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

template <>
struct std::hash<FileId> {
    std::size_t operator()(const FileId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.dev * 0x9E3779B97F4A7C15ull ^ id.ino);
    }
};
