#include "scan/Walk.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/File.h"
#include "platform/FileFind.h"

namespace {

struct Walker {
    const std::function<WalkStep(const WalkFile&)>& visit;
    const WalkFolderError& unreadable;
    std::vector<FileId> open;  // the folders being walked, outermost first

    // false when the visitor asked to stop. `exact`: the pattern names one file or folder,
    // whatever characters its name holds.
    bool WalkPatternOf(const std::string& pattern, bool exact = false) {
        CFileFind find;
        bool more = exact ? find.FindExact(pattern) : find.FindFile(pattern);
        if (!exact && unreadable) {
            // A folder that cannot be listed at all, or only in part: its files are not all
            // seen, so the walk cannot pass it over in silence. Told before what it did list.
            const int error = more ? find.GetListError() : find.GetLastError();
            // The folder part of "X\*.*".
            if (error != 0 && error != ENOENT) unreadable(pattern.substr(0, pattern.size() - 3), error);
        }
        while (more) {
            more = find.FindNextFile();
            if (find.IsDots()) continue;
            if (find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) {
                const FileId id = find.GetId();
                // A folder already being walked above (reached again through a bind mount)
                // would repeat forever.
                if (std::find(open.begin(), open.end(), id) != open.end()) continue;
                open.push_back(id);
                const bool complete = WalkPatternOf(find.GetFilePath() + "\\*.*");
                open.pop_back();
                if (!complete) return false;
            } else {
                WalkFile file{find.GetFilePath(), find.GetLength64(), find.GetId(), open};
                if (visit(file) == WalkStep::stop) return false;
            }
        }
        return true;
    }
};

}  // namespace

std::string WalkPattern(std::string_view entry) {
    std::string pattern(entry);
    if (!pattern.empty() && pattern.back() == '\\') pattern += "*.*";
    return pattern;
}

bool Walk(std::string_view entry, const std::function<WalkStep(const WalkFile&)>& visit,
          const WalkFolderError& unreadable) {
    Walker walker{visit, unreadable, {}};
    if (!entry.empty() && entry.back() == '\\') {
        FileStatus status;
        if (CFile::GetStatus(entry, status, true) && status.directory) walker.open.push_back(status.id);
    }
    // An entry without its "\" names one file or folder: a "*" or "?" in a host name is no
    // wildcard there, so that naming one file never scans its neighbours.
    const bool exact = entry.empty() || entry.back() != '\\';
    return walker.WalkPatternOf(WalkPattern(entry), exact);
}
