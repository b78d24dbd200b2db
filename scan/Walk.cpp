#include "scan/Walk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/FileFind.h"

namespace {

struct Walker {
    const std::function<WalkStep(const WalkFile&)>& visit;
    const WalkFolderError& unreadable;
    const WalkFolderStep* asListed = nullptr;                         // WalkAsListed's
    const std::function<WalkStep(WalkFile&)>* visitListed = nullptr;  // WalkAsListed's
    std::vector<FileId> open;  // the folders being walked, outermost first

    // WalkAsListed's walk of one folder's pattern ("X\*.*"); false when the visitor asked to stop.
    bool WalkListedPattern(const std::string& pattern) {
        const WalkFolderStep& tell = *asListed;
        const std::string folder = pattern.substr(0, pattern.size() - 3);  // "X\"
        CFileFind find;
        if (!find.FindFile(pattern, true)) {
            const int error = find.GetLastError();
            if (error != 0 && error != ENOENT) {
                tell(WalkFolder::listing, folder, 0);
                tell(WalkFolder::listed, folder, error);
            }
            return true;
        }
        tell(WalkFolder::listing, folder, 0);
        bool listed = false;
        // Every entry examined, the folder's error is known: told before anything after (a
        // folder gone meanwhile is passed over in silence, as Walk passes it).
        const auto finish = [&] {
            if (listed) return;
            find.ExamineAll();
            const int error = find.GetListError();
            tell(WalkFolder::listed, folder, error == ENOENT ? 0 : error);
            listed = true;
        };
        while (find.FindNextExamined()) {
            if (find.IsDots()) continue;
            if (find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) {
                const FileId id = find.GetId();
                if (std::find(open.begin(), open.end(), id) != open.end()) continue;
                finish();
                open.push_back(id);
                const bool complete = WalkListedPattern(find.GetFilePath() + "\\*.*");
                open.pop_back();
                if (!complete) return false;
            } else {
                WalkFile file{find.GetFilePath(), find.GetLength64(), find.GetId(), open};
                if ((*visitListed)(file) == WalkStep::stop) {
                    finish();
                    return false;
                }
            }
        }
        finish();
        return true;
    }

    // false when the visitor asked to stop. `exact`: the pattern names one file or folder,
    // whatever characters its name holds.
    bool WalkPatternOf(const std::string& pattern, bool exact = false) {
        if (!exact && asListed != nullptr) return WalkListedPattern(pattern);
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

namespace {

bool WalkEntry(std::string_view entry, const std::function<WalkStep(const WalkFile&)>& visit,
               const WalkFolderError& unreadable, const WalkFolderStep* asListed,
               const std::function<WalkStep(WalkFile&)>* visitListed) {
    Walker walker{visit, unreadable, asListed, visitListed, {}};
    if (!entry.empty() && entry.back() == '\\') {
        FileStatus status;
        if (CFile::GetStatus(entry, status, true) && status.directory) walker.open.push_back(status.id);
    }
    // An entry without its "\" names one file or folder: a "*" or "?" in a host name is no
    // wildcard there, so that naming one file never scans its neighbours.
    const bool exact = entry.empty() || entry.back() != '\\';
    return walker.WalkPatternOf(WalkPattern(entry), exact);
}

}  // namespace

bool Walk(std::string_view entry, const std::function<WalkStep(const WalkFile&)>& visit,
          const WalkFolderError& unreadable) {
    return WalkEntry(entry, visit, unreadable, nullptr, nullptr);
}

bool WalkAsListed(std::string_view entry, const std::function<WalkStep(WalkFile&)>& visit,
                  const WalkFolderStep& folder) {
    // The file an exact entry names goes through the plain visitor.
    const std::function<WalkStep(const WalkFile&)> exact = [&](const WalkFile& file) {
        WalkFile copy = file;
        return visit(copy);
    };
    return WalkEntry(entry, exact, {}, &folder, &visit);
}

namespace {

// The taker is woken once this many steps wait, or at a folder's step; it also looks again
// this often on its own, so that fewer steps do not wait for long.
constexpr std::size_t kWakeBatch = 8;
constexpr auto kTakerLook = std::chrono::milliseconds(1);

}  // namespace

WalkAhead::WalkAhead(std::vector<std::string> entries)
    : entries_(std::move(entries)), thread_([this] { Run(); }) {}

WalkAhead::~WalkAhead() {
    Stop();
    thread_.join();
}

void WalkAhead::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
    }
    taken_.notify_one();
}

void WalkAhead::Hand(WalkItem&& item) {
    std::unique_lock lock(mutex_);
    // After a stop only the end of the folder being listed is still told: no bound then.
    while (walkedItems_.size() >= kItemsAhead && !stop_.load(std::memory_order_relaxed)) {
        walkerWaits_ = true;
        taken_.wait(lock);
    }
    walkerWaits_ = false;
    const bool folderStep = item.kind != WalkItem::Kind::file;
    if (item.kind == WalkItem::Kind::listed) {
        if (item.error != 0) listedErrors_.emplace_back(item.folder, item.error);
        listedFolders_.store(item.folder, std::memory_order_release);
    }
    walkedItems_.push_back(std::move(item));
    const bool wake = takerWaits_ && (folderStep || walkedItems_.size() >= kWakeBatch);
    if (wake) takerWaits_ = false;
    lock.unlock();
    if (wake) walked_.notify_one();
}

void WalkAhead::Run() {
    std::size_t folders = 0;
    for (std::size_t i = 0; i < entries_.size() && !stop_.load(std::memory_order_relaxed); ++i) {
        const bool complete = WalkAsListed(
            entries_[i],
            [&](WalkFile& file) {
                if (stop_.load(std::memory_order_relaxed)) return WalkStep::stop;
                Hand(WalkItem{WalkItem::Kind::file, i, std::move(file), 0});
                return WalkStep::next;
            },
            [&](WalkFolder step, const std::string& folder, int error) {
                // A folder's listed comes before the next folder's listing.
                if (step == WalkFolder::listing) ++folders;
                Hand(WalkItem{step == WalkFolder::listing ? WalkItem::Kind::listing : WalkItem::Kind::listed,
                              i, WalkFile{folder, 0, {}, {}}, error, folders});
            });
        if (!complete) break;
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    walked_.notify_one();
}

bool WalkAhead::Next(WalkItem& item) {
    if (takeAt_ == taking_.size()) {
        taking_.clear();
        takeAt_ = 0;
        std::unique_lock lock(mutex_);
        while (walkedItems_.empty() && !ended_) {
            takerWaits_ = true;
            walked_.wait_for(lock, kTakerLook);
        }
        takerWaits_ = false;
        if (walkedItems_.empty()) return false;
        taking_.swap(walkedItems_);
        const bool wake = walkerWaits_;
        lock.unlock();
        if (wake) taken_.notify_one();
    }
    item = std::move(taking_[takeAt_++]);
    return true;
}

bool WalkAhead::Listed(std::size_t folder, int& error) {
    if (listedFolders_.load(std::memory_order_acquire) < folder) return false;
    std::lock_guard lock(mutex_);
    error = 0;
    const auto it = std::find_if(listedErrors_.begin(), listedErrors_.end(),
                                 [&](const std::pair<std::size_t, int>& e) { return e.first == folder; });
    if (it != listedErrors_.end()) {
        error = it->second;
        listedErrors_.erase(it);
    }
    return true;
}

void WalkAhead::WaitListed(std::size_t folder, int& error) {
    {
        std::unique_lock lock(mutex_);
        while (listedFolders_.load(std::memory_order_acquire) < folder && !ended_) {
            takerWaits_ = true;
            walked_.wait_for(lock, kTakerLook);
        }
        takerWaits_ = false;
    }
    if (!Listed(folder, error)) error = 0;
}
