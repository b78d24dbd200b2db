// HostStat: what the file layer's host side reads out of a struct stat, written once for the
// file class, the directory search and the folder opener.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/File.h"
#include "platform/FileId.h"

inline FileId IdOf(const struct stat& st) {
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The status the platform reports for a path (a link as a link, when lstat gave `st`).
inline FileStatus FileStatusOf(const struct stat& st) {
    FileStatus status;
    status.regular = S_ISREG(st.st_mode);
    status.directory = S_ISDIR(st.st_mode);
    status.link = S_ISLNK(st.st_mode);
    status.size = status.regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.id = IdOf(st);
    status.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    return status;
}
