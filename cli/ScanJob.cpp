#include "cli/ScanJob.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli/Interrupt.h"
#include "cli/OrderedScheduler.h"
#include "cli/ProgressBar.h"
#include "platform/File.h"
#include "platform/FileId.h"
#include "scan/ChunkReader.h"
#include "scan/ExecutableName.h"
#include "scan/FileScan.h"
#include "scan/Walk.h"

namespace {

struct FileTask {
    const ScanRoot* root = nullptr;
    std::string path;  // Windows-style
    FileId id;         // as the directory search saw it
    std::vector<FileId> folders;  // the walk's folders down to the file
    // Not a file: a folder of the walk that could not be listed (the host's errno), reported
    // in its place in walk order.
    int folderError = 0;
};

std::string FolderErrorText(int error) {
    return error == EACCES || error == EPERM ? "Access denied" : std::strerror(error);
}

// Keeps two workers from scanning the same file at once. The scan opens a file exclusively,
// so a second worker on the same file (a hard link, or a path named twice on the command
// line) would fail with a sharing violation; it waits for the first to finish instead.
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

// The per-file control: the process's stop request, checked before every chunk, and the
// progress bar. VOMAREL_SCAN_TEST_HOLD names a file (by the end of its path) whose scan
// waits before its first chunk until a stop is asked for: the tests use it to interrupt a
// scan at a known point.
class CliControl : public ScanControl {
public:
    CliControl(ProgressBar* progress, bool hold) : progress_(progress), hold_(hold) {}
    bool StopRequested() override {
        while (hold_ && !Interrupted()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        hold_ = false;
        return Interrupted();
    }
    void Advance(uint32_t bytesRead) override {
        if (progress_ != nullptr) progress_->Add(bytesRead);
    }

private:
    ProgressBar* progress_;
    bool hold_;
};

bool EndsWith(std::string_view text, std::string_view tail) {
    return !tail.empty() && text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string CauseText(CFileException::Cause cause, int osError) {
    return CFileException(cause, osError).GetErrorMessage();
}

}  // namespace

std::int64_t TotalSizeOf(const std::vector<ScanRoot>& roots) {
    std::int64_t total = 0;
    for (const ScanRoot& root : roots) {
        const bool complete = Walk(root.entry, [&](const WalkFile& file) {
            if (Interrupted()) return WalkStep::stop;
            if (root.IsExecutable(file.path)) total += static_cast<std::int64_t>(file.length);
            return WalkStep::next;
        });
        if (!complete) break;
    }
    return total;
}

ScanJobResult RunScanJob(const std::vector<ScanRoot>& roots, const SignatureMatcher& matcher,
                         const ScanJobSettings& settings, ResultSink& sink) {
    const std::int32_t chunkSize = settings.chunkSize > 0 ? settings.chunkSize : kScanChunkSize;
    const char* holdEnv = std::getenv("VOMAREL_SCAN_TEST_HOLD");
    const std::string hold = holdEnv != nullptr ? holdEnv : "";
    const unsigned jobs = settings.jobs == 0 ? 1 : settings.jobs;

    ScanJobResult result;
    SameFileGate gate;
    auto work = [&](FileTask& task) {
        if (task.folderError != 0) return FileScanResult{};
        CliControl control(settings.progress, EndsWith(task.path, hold));
        const SameFileGate::Pass pass(gate, task.id);
        return ScanFile(task.path, chunkSize, matcher, control, false);  // the walk tested the name
    };
    auto emit = [&](FileTask& task, FileScanResult& scan) {
        // After a stop the output ends where the stop found it: files after that point in walk
        // order are not reported, even if a worker finished them, so that an interrupted scan
        // prints a prefix of what the whole scan would have printed.
        if (scan.code == FileScanResult::stopped || Interrupted()) return;
        const std::string shown = task.root->Shown(task.path);
        if (task.folderError != 0) {
            // Its files were not scanned, so the scan cannot call the tree clean.
            ++result.errors;
            sink.Error({shown, task.path, "Can't read folder: " + FolderErrorText(task.folderError)});
            return;
        }
        // A file that went away between the walk and its scan (a temporary file, say) holds
        // nothing to scan any more: it is passed over without a word.
        if (!scan.opened && scan.cause == CFileException::fileNotFound) return;
        if (!scan.opened) {
            ++result.errors;
            sink.Error({shown, task.path, "Can't open file: " + CauseText(scan.cause, scan.osError)});
            return;
        }
        ++result.files;
        result.bytes += scan.size;
        if (scan.code == FileScanResult::readError) {
            ++result.errors;
            sink.Error({shown, task.path, "Error while reading from file: " + CauseText(scan.cause, scan.osError)});
        }
        if (scan.Infected()) {
            InfectedReport report{shown,   task.path, scan.category, scan.size,
                                  scan.id, scan.stamp, task.folders,  task.root->link};
            sink.Infected(report);
            result.infected.push_back(std::move(report));
        }
    };

    // Walks every root in order, handing each executable file to `submit`.
    auto walkAll = [&](const std::function<void(FileTask)>& submit) {
        for (const ScanRoot& root : roots) {
            const bool complete = Walk(
                root.entry,
                [&](const WalkFile& file) {
                    if (Interrupted()) return WalkStep::stop;
                    if (!root.IsExecutable(file.path)) return WalkStep::next;
                    submit(FileTask{&root, file.path, file.id, file.folders, 0});
                    return WalkStep::next;
                },
                [&](const std::string& folder, int error) {
                    if (!Interrupted()) submit(FileTask{&root, folder, FileId{}, {}, error});
                });
            if (!complete || Interrupted()) break;
        }
    };

    if (jobs == 1) {
        // One job: each file is scanned and reported where the walk meets it, on this thread.
        walkAll([&](FileTask task) {
            FileScanResult scan = work(task);
            emit(task, scan);
        });
    } else {
        // The window holds many files per worker, so that one big file at the head of the
        // output does not leave the other workers idle; a slot is a path and a small result,
        // so memory stays small and bounded.
        const std::size_t window = std::max<std::size_t>(1024, std::size_t{jobs} * 64);
        OrderedScheduler<FileTask, FileScanResult> scheduler(jobs, window, work, emit);
        walkAll([&](FileTask task) {
            scheduler.Submit(std::move(task));
            scheduler.EmitReady();
        });
        scheduler.Finish();
    }
    result.stopped = Interrupted();
    return result;
}
