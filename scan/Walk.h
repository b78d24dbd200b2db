// Walk: yields the files of one selection entry, a folder path ending in "\" or a single
// path, depth first in the order the directory search gives them, each sub-folder walked
// where it is met. "." and ".." are skipped. The directory search itself leaves out links,
// special files and sub-folders that are mount points (another file system, or a bind mount
// of this one); the walk also never enters a folder that is already being walked above it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileId.h"

struct WalkFile {
    std::string path;     // full Windows-style path, as the directory search gives it
    uint64_t length = 0;  // as the directory search reports it
    FileId id;
    // The ids of the folders the walk went through to reach the file, outermost first (the
    // entry's own folder when the entry is a folder), the file's own folder last; empty for
    // an entry that names the file itself. The cure checks the folders it opens against them.
    std::vector<FileId> folders;
};

enum class WalkStep { next, stop };

// The search pattern of an entry: "*.*" appended when it ends in "\", otherwise the entry,
// which names exactly one file or folder (a "*" or "?" in it is part of the name).
std::string WalkPattern(std::string_view entry);

// A folder of the walk that exists but cannot be listed, or only in part (the listing failed
// part-way, or entries could not be examined): its path (ending in "\") and the host's errno.
// The walk goes on with what it could list, then with the next entry.
using WalkFolderError = std::function<void(const std::string& folder, int error)>;

// Calls `visit` for every file under `entry`; true when the walk went to its end, false when
// `visit` returned WalkStep::stop (nothing is visited after that). `unreadable`, when given,
// hears of every folder (the entry's own included) that could not be listed wholly, before
// any of its files; a folder that no longer exists is passed over without a word.
bool Walk(std::string_view entry, const std::function<WalkStep(const WalkFile&)>& visit,
          const WalkFolderError& unreadable = {});
