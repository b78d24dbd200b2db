#include "scan/ScanPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

#include "platform/FileId.h"
#include "scan/ExecutableName.h"
#include "scan/OrderedScheduler.h"
#include "scan/Walk.h"

namespace {

// One step of the walk in walk order: a file to scan, or a folder that could not be listed
// wholly (reported in its place, so that its error stands before the files it did list).
struct Task {
    std::size_t entry = 0;
    WalkFile file;        // for a folder only its path (ending in "\")
    int folderError = 0;  // the host's errno of the folder's listing; 0 for a file
    // One job with the walk ahead on its own thread: a folder's listing begins here (the
    // folder's number in the walk); until the walk has ended it, the records of its files
    // are held back.
    bool listing = false;
    std::size_t folder = 0;
};

// Keeps two jobs from scanning the same file at once. A scan opens a file exclusively, so a
// second job on the same file (a hard link, or an entry named twice) would fail with a
// sharing violation; it waits for the first to finish instead.
class SameFileGate {
public:
    class Pass {
    public:
        Pass(SameFileGate& gate, const FileId& id) : gate_(gate), id_(id) {
            std::unique_lock lock(gate_.mutex_);
            gate_.freed_.wait(lock, [&] { return gate_.busy_.count(id_) == 0; });
            gate_.busy_.insert(id_);
        }
        ~Pass() {
            {
                std::lock_guard lock(gate_.mutex_);
                gate_.busy_.erase(id_);
            }
            gate_.freed_.notify_all();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        SameFileGate& gate_;
        FileId id_;
    };

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::unordered_set<FileId> busy_;
};

bool Takes(const ScanRules& rules, std::size_t entry, std::string_view path) {
    return rules.executable ? rules.executable(entry, path) : IsExecutableName(path);
}

bool StopAsked(const ScanRules& rules) { return rules.stopRequested && rules.stopRequested(); }

class Pipeline {
public:
    Pipeline(const ScanRules& rules, unsigned jobs, const FileScanner& scan, ScanSink& sink)
        : rules_(rules), scan_(scan), sink_(sink) {
        if (jobs > 1) {
            // The window holds many files per job, so that one big file at the head of the
            // output does not leave the other jobs idle; a slot is a path and a small result,
            // so memory stays small and bounded.
            const std::size_t window = std::max<std::size_t>(1024, std::size_t{jobs} * 64);
            scheduler_.emplace(
                jobs, window, [this](Task& task) { return Work(task); },
                [this](Task& task, FileScanResult& result) { Emit(task, result); });
        }
    }

    ScanTally Run(const std::vector<std::string>& entries) {
        if (!scheduler_ && rules_.walkedAhead && rules_.filesAhead > 0) return RunWalkAhead(entries);
        for (std::size_t i = 0; i < entries.size() && !Ended(); ++i) {
            const bool complete = Walk(
                entries[i],
                [&](const WalkFile& file) {
                    if (Ended()) return WalkStep::stop;
                    if (Takes(rules_, i, file.path)) HandOver(Task{i, file, 0});
                    return Ended() ? WalkStep::stop : WalkStep::next;
                },
                [&](const std::string& folder, int error) {
                    if (!Ended()) HandOver(Task{i, WalkFile{folder, 0, {}, {}}, error});
                });
            if (!complete) break;
        }
        while (!ahead_.empty() && !Ended()) ScanFirstAhead();
        ahead_.clear();
        if (scheduler_) scheduler_->Finish();
        tally_.stopped = stopped_ || StopAsked(rules_);
        if (tally_.stopped) sink_.ScanStopped();
        return tally_;
    }

private:
    bool Ended() { return stopped_ || StopAsked(rules_); }

    // One job, the walk ahead: a thread of its own lists and examines the folders (WalkAhead)
    // while this one scans the files already examined. The rules are asked here, as the
    // steps are taken, exactly as the walk on this thread asks them. A folder's `listing`
    // joins the files waiting in walk order; the end of its listing is asked of the walk
    // after each step and each scan, so that the records held back go out as soon as it
    // comes, not when the scans reach the folder's last file.
    ScanTally RunWalkAhead(const std::vector<std::string>& entries) {
        WalkAhead walk(entries);
        walk_ = &walk;
        WalkItem item;
        while (!Ended() && walk.Next(item)) {
            if (item.kind == WalkItem::Kind::file) {
                if (Takes(rules_, item.entry, item.file.path))
                    HandOver(Task{item.entry, std::move(item.file)});
            } else if (item.kind == WalkItem::Kind::listing) {
                Task listing{item.entry, std::move(item.file)};
                listing.listing = true;
                listing.folder = item.folder;
                ahead_.push_back(std::move(listing));
            }
            CheckListed();
        }
        while (aheadFiles_ > 0 && !Ended()) ScanFirstAhead();
        if (Ended()) {
            // Nothing walked after the stop is scanned or reported, but the folder whose
            // records are held back still has its listing ended, so that what passed its stop
            // check before the stop goes out behind the folder's error.
            walk.Stop();
            if (holding_) {
                walk.WaitListed(heldFolder_.folder, heldFolder_.folderError);
                Release();
            }
        } else {
            while (!ahead_.empty()) ScanFirstAhead();  // the folders after the last file
        }
        ahead_.clear();
        aheadFiles_ = 0;
        walk_ = nullptr;
        tally_.stopped = stopped_ || StopAsked(rules_);
        if (tally_.stopped) sink_.ScanStopped();
        return tally_;
    }

    // The scans reach a folder's listing (in walk order).
    void Listing(Task& task) {
        heldFolder_ = std::move(task);
        holding_ = true;
        CheckListed();
    }

    // While records are held back: lets them go once the walk has ended the folder's listing.
    void CheckListed() {
        if (holding_ && walk_->Listed(heldFolder_.folder, heldFolder_.folderError)) Release();
    }

    // The folder's error, if any, then the records held back: the error stands before them
    // in walk order, so it is reported with them whatever came after; with none of them
    // passed, it is checked as any record.
    void Release() {
        const bool anyHeld = heldFiles_ > 0;
        holding_ = false;
        heldFiles_ = 0;
        if (heldFolder_.folderError != 0 && (anyHeld || !CheckStop(FileScanResult{}))) {
            ScanRecord record;
            record.entry = heldFolder_.entry;
            record.path = std::move(heldFolder_.file.path);
            record.osError = heldFolder_.folderError;
            sink_.FolderNotRead(record);
        }
        for (const Held& held : held_) Report(held.record, held.notScanned);
        held_.clear();
    }

    // True when the scan stops at this record (nothing from here on is reported).
    bool CheckStop(const FileScanResult& result) {
        if (stopped_) return true;
        if (result.code == FileScanResult::stopped || StopAsked(rules_)) stopped_ = true;
        return stopped_;
    }

    void Report(const ScanRecord& record, bool notScanned) {
        if (notScanned) sink_.FileNotScanned(record);
        if (record.Infected()) sink_.FileInfected(record);
    }

    // The one place where a walked file is handed to a job: with one job it is scanned and
    // reported here and now, on the calling thread; with more it joins the scheduler's window
    // and whatever is ready at the window's head is reported.
    void HandOver(Task task) {
        if (!scheduler_ && rules_.walkedAhead && rules_.filesAhead > 0) {
            // One job, the walk ahead: the file waits its turn behind those walked before it.
            if (task.folderError == 0) rules_.walkedAhead(task.file);
            ahead_.push_back(std::move(task));
            ++aheadFiles_;
            if (aheadFiles_ > rules_.filesAhead) ScanFirstAhead();
            return;
        }
        if (!scheduler_) {
            FileScanResult result = Work(task);
            Emit(task, result);
            return;
        }
        scheduler_->Submit(std::move(task));
        scheduler_->EmitReady();
    }

    // Scans the first file (or folder error) waiting, after the folder steps before it.
    void ScanFirstAhead() {
        while (!ahead_.empty()) {
            if (ahead_.front().listing) {
                Listing(ahead_.front());
                ahead_.pop_front();
                continue;
            }
            Task task = std::move(ahead_.front());
            ahead_.pop_front();
            --aheadFiles_;
            FileScanResult result = Work(task);
            Emit(task, result);
            CheckListed();
            return;
        }
    }

    // On a job's thread.
    FileScanResult Work(Task& task) {
        if (task.folderError != 0) return FileScanResult{};
        const SameFileGate::Pass pass(gate_, task.file.id);
        return scan_(task.file.path);
    }

    // On the calling thread, in walk order.
    void Emit(Task& task, FileScanResult& result) {
        if (CheckStop(result)) return;
        ScanRecord record;
        record.entry = task.entry;
        record.path = std::move(task.file.path);
        if (task.folderError != 0) {
            record.osError = task.folderError;
            sink_.FolderNotRead(record);
            return;
        }
        record.category = std::move(result.category);
        record.id = result.id;
        record.size = result.size;
        record.stamp = result.stamp;
        record.folders = std::move(task.file.folders);
        record.opened = result.opened;
        record.readFailed = result.code == FileScanResult::readError;
        record.cause = result.cause;
        record.osError = result.osError;
        const bool notScanned = result.executable && (!result.opened || record.readFailed);
        if (result.opened) {
            ++tally_.files;
            tally_.bytes += result.size;
        }
        if (holding_) {
            // Reported when the folder's listing ends; a record with nothing to say is not kept.
            ++heldFiles_;
            if (notScanned || record.Infected()) held_.push_back(Held{std::move(record), notScanned});
            return;
        }
        Report(record, notScanned);
    }

    const ScanRules& rules_;
    const FileScanner& scan_;
    ScanSink& sink_;
    SameFileGate gate_;
    std::optional<OrderedScheduler<Task, FileScanResult>> scheduler_;
    std::deque<Task> ahead_;      // one job, the walk ahead: walked, not yet scanned
    std::size_t aheadFiles_ = 0;  // the files (and folder errors) among them
    // One job, the walk ahead: from the scans' reaching a folder's listing to the walk's end
    // of it, the records of its files that passed their stop checks (those with an event
    // only) and how many passed.
    struct Held {
        ScanRecord record;
        bool notScanned = false;
    };
    bool holding_ = false;
    Task heldFolder_;  // the folder whose records are held, or were last
    std::vector<Held> held_;
    std::size_t heldFiles_ = 0;
    WalkAhead* walk_ = nullptr;  // one job, the walk ahead: the walk, while it runs
    bool stopped_ = false;       // only ever touched on the calling thread
    ScanTally tally_;
};

}  // namespace

ScanTally RunScan(const std::vector<std::string>& entries, const ScanRules& rules, unsigned jobs,
                  const FileScanner& scan, ScanSink& sink) {
    Pipeline pipeline(rules, jobs, scan, sink);
    return pipeline.Run(entries);
}

std::int64_t ExecutableBytes(const std::vector<std::string>& entries, const ScanRules& rules) {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool complete = Walk(entries[i], [&](const WalkFile& file) {
            if (StopAsked(rules)) return WalkStep::stop;
            if (Takes(rules, i, file.path)) total += static_cast<std::int64_t>(file.length);
            return WalkStep::next;
        });
        if (!complete) break;
    }
    return total;
}

std::int64_t TotalSize(std::string_view entry) { return ExecutableBytes({std::string(entry)}, {}); }
