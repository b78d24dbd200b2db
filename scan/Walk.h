// Walk: yields the files of one selection entry, a folder path ending in "\" or a single
// path, depth first in the order the directory search gives them, each sub-folder walked
// where it is met. "." and ".." are skipped. The directory search itself leaves out links,
// special files and sub-folders that are mount points (another file system, or a bind mount
// of this one); the walk also never enters a folder that is already being walked above it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

// What WalkAsListed tells of a folder besides its files: `listing` before the first of them,
// `listed` once every entry of the folder was examined, with the host's errno when the folder
// could not be listed wholly (0 when it was).
enum class WalkFolder { listing, listed };
using WalkFolderStep = std::function<void(WalkFolder, const std::string& folder, int error)>;

// The walk of Walk, the same files in the same order, with each file handed to `visit` as soon
// as its entry is examined, while the folder's later entries are not examined yet: a folder's
// error is then known only at its `listed`, which comes after the files `visit` was given
// since its `listing` (a consumer holds their records back until then) and before anything
// of its first sub-folder. A folder that cannot be listed at all is told as `listing` and
// `listed` with its error and no files; one that no longer exists is passed over. When `visit`
// returns WalkStep::stop, the folder being listed is examined to its end and its `listed` told
// before the walk returns false.
// `visit` may keep the file it is given (move from it).
bool WalkAsListed(std::string_view entry, const std::function<WalkStep(WalkFile&)>& visit,
                  const WalkFolderStep& folder);

// One step of WalkAhead's walk: a file of the entry number `entry`, or a folder's `listing`
// or `listed` (`file.path` its path, ending in "\", `folder` its number in the walk, from 1,
// and `error` the listed's errno).
struct WalkItem {
    enum class Kind { file, listing, listed };
    Kind kind = Kind::file;
    std::size_t entry = 0;
    WalkFile file;
    int error = 0;
    std::size_t folder = 0;
};

// WalkAhead: walks the entries one after another (WalkAsListed) on a thread of its own, so
// that a folder's status calls overlap the scan of the files already examined, and hands the
// steps over in walk order, at most kItemsAhead of them waiting.
//
// Thread contract: Next, Stop, Listed and WaitListed are called from one thread, the
// taker's; the walk's thread only lists and examines. After Stop the walk ends at the next file it meets (its folder
// still told as `listed`); Next then gives what was walked up to there and false at the end.
class WalkAhead {
public:
    static constexpr std::size_t kItemsAhead = 1024;

    explicit WalkAhead(std::vector<std::string> entries);
    // Stops the walk and waits for its thread.
    ~WalkAhead();
    WalkAhead(const WalkAhead&) = delete;
    WalkAhead& operator=(const WalkAhead&) = delete;

    // The next step in walk order; false once the walk of the last entry has ended.
    bool Next(WalkItem& item);
    void Stop();
    // Whether the walk has told the folder numbered `folder` listed (true with its errno in
    // `error`), whether or not the taker has reached that step: a taker holding records
    // back learns here, as early as it can, that it may let them go. An error is given once.
    bool Listed(std::size_t folder, int& error);
    // The same, waiting until it has: the walk ends every folder it begins, after a Stop too.
    void WaitListed(std::size_t folder, int& error);

private:
    void Run();
    void Hand(WalkItem&& item);  // on the walk's thread

    const std::vector<std::string> entries_;
    std::mutex mutex_;
    std::condition_variable walked_;     // the taker waits for steps
    std::condition_variable taken_;      // the walk waits for room
    std::vector<WalkItem> walkedItems_;  // walked, not yet taken
    bool takerWaits_ = false;
    bool walkerWaits_ = false;
    bool ended_ = false;
    std::atomic<bool> stop_{false};
    // The folders told listed so far (they are told in the order they are begun, each before
    // the next begins), and the errors of those not asked about yet, under the lock.
    std::atomic<std::size_t> listedFolders_{0};
    std::vector<std::pair<std::size_t, int>> listedErrors_;
    // The taker's own: the steps it took from walkedItems_ in one turn of the lock.
    std::vector<WalkItem> taking_;
    std::size_t takeAt_ = 0;
    std::thread thread_;
};
