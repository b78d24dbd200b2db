// The read-ahead tests' fixture: a temporary drive with files f0.exe, f1.exe, ..., a hook
// that notes which opens the read-ahead's thread began, and the files' identities.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "scan/ReadAhead.h"

namespace read_ahead {

// Notes the paths whose open the read-ahead's thread (any thread but the test's) began, and
// lets the test wait until it begins a given one.
class OpensSeen : public FileFaultHook {
public:
    int OnOpen(std::string_view path, unsigned) override {
        if (std::this_thread::get_id() == test_) return 0;
        {
            std::lock_guard lock(mutex_);
            seen_.insert(std::string(path));
        }
        changed_.notify_all();
        return 0;
    }
    bool Seen(const std::string& path) {
        std::lock_guard lock(mutex_);
        return seen_.count(path) != 0;
    }
    // Waits (at most long enough that a stuck thread fails the test instead of hanging it)
    // until the thread began to open `path`.
    bool WaitFor(const std::string& path) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return seen_.count(path) != 0; });
    }

private:
    std::thread::id test_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> seen_;
};

inline FileId IdOf(const std::string& windowsPath) {
    FileStatus status;
    EXPECT_TRUE(CFile::GetStatus(windowsPath, status, true)) << windowsPath;
    return status.id;
}

inline bool OpensExclusively(const std::string& windowsPath) {
    CFile file;
    return file.Open(windowsPath, CFile::modeRead | CFile::shareExclusive);
}

class ReadAheadTest : public TempDrive {
protected:
    // Files f0.exe, f1.exe, ...: enough of them wake the thread.
    std::vector<std::string> Files(std::size_t n, const std::string& stem = "f") {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < n; ++i)
            paths.push_back(Write(stem + std::to_string(i) + ".exe", Filler(100 + i)));
        return paths;
    }
    static void PushAll(ReadAhead& ahead, const std::vector<std::string>& paths) {
        for (const std::string& p : paths) ahead.Push(p, IdOf(p));
    }
    // Returns once the thread waits for work: a file pushed alone is then left to the scan
    // (Take gives it back unopened, and wakes nothing), while one the thread still reached
    // would come back open.
    bool WaitIdle(ReadAhead& ahead) {
        for (int i = 0; i < 10000; ++i) {
            const std::string probe = Write("probe" + std::to_string(probes_++) + ".exe", Filler(10));
            ahead.Push(probe, IdOf(probe));
            CFile file;
            if (!ahead.Take(probe, file)) return true;
        }
        return false;
    }

private:
    int probes_ = 0;
};

}  // namespace read_ahead
