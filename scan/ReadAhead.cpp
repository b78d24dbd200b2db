#include "scan/ReadAhead.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/NameEscape.h"

namespace {

// Waking the thread costs the scan a system call: it is woken once this many files wait, or
// when the scan finds the next file not yet started.
constexpr std::size_t kWakeBatch = ReadAhead::kFilesAhead / 4;
// An idle thread also looks again this often on its own, so that files pushed after it went
// idle, fewer than a batch of them, are opened all the same.
constexpr auto kIdleLook = std::chrono::milliseconds(10);
// How often Take looks at an entry being opened before it sleeps (a few microseconds).
constexpr int kLooksBeforeSleep = 200;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

ReadAhead::ReadAhead() : thread_([this] { Run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    thread_.join();
    // What was opened and not taken is closed with the entries.
}

std::size_t ReadAhead::QueuedLocked() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const std::unique_ptr<Entry>& e) {
            return e->state.load(std::memory_order_relaxed) == State::queued;
        }));
}

void ReadAhead::Push(std::string windowsPath, const FileId& id, std::optional<FileId> folder) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::make_unique<Entry>(std::move(windowsPath), id, folder));
        wake = idle_ && QueuedLocked() >= kWakeBatch;
        if (wake) idle_ = false;
    }
    if (wake) work_.notify_one();
}

bool ReadAhead::Take(std::string_view windowsPath, CFile& file) {
    std::unique_lock lock(mutex_);
    while (!entries_.empty()) {
        Entry& head = *entries_.front();
        // The thread gives an entry it opens back without the lock, then tells settled_. An
        // open takes a few microseconds: the scan looks again for a while before it sleeps,
        // as a sleep and its wake-up cost more than the wait. The thread never removes an
        // entry, so the head stays while unlocked.
        if (head.state.load(std::memory_order_acquire) == State::opening) {
            lock.unlock();
            for (int i = 0;
                 i < kLooksBeforeSleep && head.state.load(std::memory_order_acquire) == State::opening; ++i)
                CpuRelax();
            lock.lock();
        }
        WaitSettled(lock, [&] { return head.state.load(std::memory_order_seq_cst) != State::opening; });
        if (head.path != windowsPath) {
            entries_.pop_front();  // pushed and never taken: closed here
            continue;
        }
        const bool opened = head.state.load(std::memory_order_acquire) == State::opened;
        if (opened) file = std::move(head.file);
        taken_ = head.id;
        entries_.pop_front();
        // The caller opens this one itself: what was handed back is closed first, so that no
        // file of the scan's is still held open (the same file under another name).
        if (!opened) {
            closing_.clear();
            // Those the thread is closing.
            WaitSettled(lock, [&] { return !closingNow_.load(std::memory_order_seq_cst); });
        }
        // The thread fell behind: the caller opens this one itself; the rest wait for it.
        const bool wake = idle_ && !opened && QueuedLocked() > 0;
        if (wake) idle_ = false;
        lock.unlock();
        if (wake) work_.notify_one();
        return opened;
    }
    return false;
}

template <typename Ready>
void ReadAhead::WaitSettled(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (ready()) return;
    settling_.store(true, std::memory_order_seq_cst);
    while (!ready()) settled_.wait(lock);
    settling_.store(false, std::memory_order_relaxed);
}

void ReadAhead::Close(CFile&& file) {
    {
        std::lock_guard lock(mutex_);
        // A thread at work has files to open, which the scan waits for: the scan closes its
        // own file then, and only an idle thread takes the close off it.
        if (idle_) {
            closing_.push_back(std::move(file));
            return;
        }
    }
    file.Abort();
}

void ReadAhead::Settled() {
    // Take marks that it waits (settling_) before it checks what it waits for, and the thread
    // stores what it settled before it looks at the mark (both in one total order): either
    // Take sees the store, or the thread sees the mark. Only then does the thread take the
    // lock once (Take checks under it, so it either saw the store or already waits for the
    // wake-up) and wake it; otherwise it leaves the lock alone.
    if (!settling_.load(std::memory_order_seq_cst)) return;
    { std::lock_guard lock(mutex_); }
    settled_.notify_all();
}

void ReadAhead::Run() {
    std::unique_lock lock(mutex_);
    std::vector<Entry*> batch;
    std::vector<CFile> closing;
    for (;;) {
        if (stop_) return;
        closing.swap(closing_);
        // Every queued entry is claimed in one turn of the lock and opened unlocked; each
        // result is given back through the entry's own state, so that the scan's turns of the
        // lock seldom meet the thread's and the scan waits, if at all, for one open.
        batch.clear();
        for (std::size_t i = 0; i < entries_.size() && i < kFilesAhead; ++i) {
            Entry& e = *entries_[i];
            if (e.state.load(std::memory_order_relaxed) != State::queued) continue;
            // Another file pushed before it, or the one being scanned, may be the same file
            // (a hard link, a path named twice): the scan opens it itself when its turn comes,
            // as its exclusive open would fail while the read-ahead held the other.
            const bool again =
                e.id == taken_ ||
                std::any_of(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                            [&](const std::unique_ptr<Entry>& o) { return o->id == e.id; });
            e.state.store(again ? State::failed : State::opening, std::memory_order_relaxed);
            if (!again) batch.push_back(&e);
        }
        if (batch.empty() && closing.empty()) {
            idle_ = true;
            work_.wait_for(lock, kIdleLook, [&] { return stop_ || !idle_; });
            idle_ = false;
            continue;
        }
        closingNow_.store(!closing.empty(), std::memory_order_relaxed);
        lock.unlock();
        if (!closing.empty()) {
            closing.clear();  // closed before any of the batch is opened
            closingNow_.store(false, std::memory_order_seq_cst);
            Settled();
        }
        for (Entry* e : batch) {
            const bool opened = OpenEarly(*e);
            if (opened) e->file.WillRead(0, std::min<std::uint64_t>(e->file.OpenedStamp().size, kBytesAhead));
            e->state.store(opened ? State::opened : State::failed, std::memory_order_seq_cst);
            Settled();
        }
        lock.lock();
    }
}

bool ReadAhead::OpenEarly(Entry& e) {
    constexpr unsigned kFlags = CFile::modeRead | CFile::shareExclusive;
    CFileException error;
    const std::size_t sep = e.path.find_last_of('\\');
    if (!e.folder || sep == std::string::npos) return e.file.Open(e.path, kFlags, &error);
    // Opening by name in the folder spares the host the look-up of every folder of the path,
    // twice a file; a folder swapped since the walk is refused by its id, and a file that is
    // a link by its name, and the scan then opens the file by its path itself.
    const std::string_view folderPath = std::string_view(e.path).substr(0, sep + 1);
    if (folderPath != folderPath_ || !(folderId_ == *e.folder)) {
        folderPath_ = std::string(folderPath);
        folderId_ = *e.folder;
        folder_ = OpenFolderOf(e.path, std::span<const FileId>(&*e.folder, 1)).folder;
    }
    if (!folder_.IsOpen()) return e.file.Open(e.path, kFlags, &error);
    return e.file.OpenAt(folder_, UnescapeName(std::string_view(e.path).substr(sep + 1)), kFlags, &error);
}
