#include "scan/ReadAhead.h"

#include <algorithm>
#include <utility>

namespace {

// Waking the thread costs the scan a system call: it is woken once this many files wait, or
// when the scan finds the next file not yet started.
constexpr std::size_t kWakeBatch = ReadAhead::kFilesAhead / 2;

}  // namespace

ReadAhead::ReadAhead() : thread_([this] { Run(); }) {}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    thread_.join();
    // What was opened and not taken is closed with the entries.
}

std::size_t ReadAhead::QueuedLocked() const
{
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.state == State::queued; }));
}

void ReadAhead::Push(std::string windowsPath)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{std::move(windowsPath), State::queued, CFile()});
        wake = idle_ && QueuedLocked() >= kWakeBatch;
        if (wake) idle_ = false;
    }
    if (wake) work_.notify_one();
}

bool ReadAhead::Take(std::string_view windowsPath, CFile& file)
{
    std::unique_lock lock(mutex_);
    while (!entries_.empty()) {
        Entry& head = entries_.front();
        if (head.state == State::opening) {
            done_.wait(lock, [&] { return head.state != State::opening; });
            continue;
        }
        if (head.path != windowsPath) {
            entries_.pop_front();  // pushed and never taken: closed here
            continue;
        }
        const bool opened = head.state == State::opened;
        if (opened) file = std::move(head.file);
        entries_.pop_front();
        // The thread fell behind: the caller opens this one itself; the rest wait for it.
        const bool wake = idle_ && !opened && QueuedLocked() > 0;
        if (wake) idle_ = false;
        lock.unlock();
        if (wake) work_.notify_one();
        return opened;
    }
    return false;
}

void ReadAhead::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        auto next = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.state == State::queued; });
        if (stop_) return;
        if (next == entries_.end()) {
            idle_ = true;
            work_.wait(lock, [&] { return stop_ || !idle_; });
            continue;
        }
        Entry& entry = *next;
        entry.state = State::opening;
        const std::string path = entry.path;
        lock.unlock();
        CFile file;
        CFileException error;
        const bool opened = file.Open(path, CFile::modeRead | CFile::shareExclusive, &error);
        if (opened) file.WillRead(0, std::min<std::uint64_t>(file.OpenedStamp().size, kBytesAhead));
        lock.lock();
        entry.file = std::move(file);
        entry.state = opened ? State::opened : State::failed;
        done_.notify_one();
    }
}
