// The read-ahead of a one-job scan: files pushed in walk order are opened on its thread and
// taken already open; what it cannot or must not open is left to the scan; what it holds
// never keeps the scan from opening a file exclusively.
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "scan/ChunkReader.h"
#include "scan/ReadAhead.h"

namespace {

// Notes the paths whose open the read-ahead's thread (any thread but the test's) began, and
// lets the test wait until it begins a given one.
class OpensSeen : public FileFaultHook {
public:
    int OnOpen(std::string_view path, unsigned) override
    {
        if (std::this_thread::get_id() == test_) return 0;
        {
            std::lock_guard lock(mutex_);
            seen_.insert(std::string(path));
        }
        changed_.notify_all();
        return 0;
    }
    bool Seen(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return seen_.count(path) != 0;
    }
    // Waits (at most long enough that a stuck thread fails the test instead of hanging it)
    // until the thread began to open `path`.
    bool WaitFor(const std::string& path)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return seen_.count(path) != 0; });
    }

private:
    std::thread::id test_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> seen_;
};

FileId IdOf(const std::string& windowsPath)
{
    FileStatus status;
    EXPECT_TRUE(CFile::GetStatus(windowsPath, status, true)) << windowsPath;
    return status.id;
}

bool OpensExclusively(const std::string& windowsPath)
{
    CFile file;
    return file.Open(windowsPath, CFile::modeRead | CFile::shareExclusive);
}

class ReadAheadTest : public TempDrive {
protected:
    // Files f0.exe, f1.exe, ...: enough of them wake the thread.
    std::vector<std::string> Files(std::size_t n, const std::string& stem = "f")
    {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < n; ++i)
            paths.push_back(Write(stem + std::to_string(i) + ".exe", Filler(100 + i)));
        return paths;
    }
    static void PushAll(ReadAhead& ahead, const std::vector<std::string>& paths)
    {
        for (const std::string& p : paths) ahead.Push(p, IdOf(p));
    }
    // Returns once the thread waits for work: a file pushed alone is then left to the scan
    // (Take gives it back unopened, and wakes nothing), while one the thread still reached
    // would come back open.
    bool WaitIdle(ReadAhead& ahead)
    {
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

TEST_F(ReadAheadTest, FilesAreTakenOpenAtTheirFirstByteAndReadAsTheScanReadsThem)
{
    const std::vector<std::string> paths = Files(ReadAhead::kFilesAhead);
    OpensSeen seen;
    FaultScope scope(&seen);
    ReadAhead ahead;
    PushAll(ahead, paths);
    ASSERT_TRUE(seen.WaitFor(paths.back()));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        CFile file;
        ASSERT_TRUE(ahead.Take(paths[i], file));
        EXPECT_EQ(file.GetPosition(), 0u);
        EXPECT_EQ(file.OpenedStamp().size, 100 + i);
        EXPECT_EQ(file.GetId(), IdOf(paths[i]));
        // Held without sharing, as the scan's own open holds it.
        EXPECT_FALSE(OpensExclusively(paths[i]));
        ChunkReader reader(kScanChunkSize, kStepBack);
        reader.AdoptOpened(std::move(file), ReadAhead::kBytesAhead);
        ASSERT_EQ(reader.Read(), ChunkReader::Status::chunk);
        EXPECT_EQ(Bytes(reader.Data(), reader.Data() + reader.Count()), Filler(100 + i));
        EXPECT_EQ(reader.Read(), ChunkReader::Status::end);
        ahead.Close(reader.Release());
    }
}

TEST_F(ReadAheadTest, WhatItCannotOpenIsLeftToTheScanAndWhatIsNotTakenIsClosed)
{
    std::vector<std::string> paths = Files(ReadAhead::kFilesAhead - 1);  // and the FIFO
    const std::string gone = paths[2];
    ASSERT_EQ(::unlink(Host("f2.exe").c_str()), 0);
    const std::string fifo = Win("pipe.exe");
    ASSERT_EQ(::mkfifo(Host("pipe.exe").c_str(), 0644), 0);
    paths.insert(paths.begin() + 3, fifo);
    OpensSeen seen;
    FaultScope scope(&seen);
    CFile held;
    {
        ReadAhead ahead;
        for (const std::string& p : paths) ahead.Push(p, p == gone ? FileId{1, 2} : IdOf(p));
        ASSERT_TRUE(seen.WaitFor(paths.back()));
        CFile file;
        EXPECT_TRUE(ahead.Take(paths[0], file));
        file.Abort();
        // Gone since the walk, and not a regular file: not opened, the scan sees why.
        EXPECT_FALSE(ahead.Take(gone, file));
        EXPECT_FALSE(ahead.Take(fifo, file));
        EXPECT_FALSE(file.IsOpen());
        // Taking a later one closes those pushed before it and never taken.
        EXPECT_TRUE(ahead.Take(paths[6], held));
        for (const std::size_t i : {std::size_t{1}, std::size_t{4}, std::size_t{5}})
            EXPECT_TRUE(OpensExclusively(paths[i])) << paths[i];
        EXPECT_FALSE(OpensExclusively(paths[6]));
        for (std::size_t i = 7; i < paths.size(); ++i) EXPECT_FALSE(OpensExclusively(paths[i])) << paths[i];
    }
    // What the read-ahead still held when it ended is closed; what was taken is not.
    for (std::size_t i = 7; i < paths.size(); ++i) EXPECT_TRUE(OpensExclusively(paths[i])) << paths[i];
    EXPECT_FALSE(OpensExclusively(paths[6]));
}

TEST_F(ReadAheadTest, TheSameFileUnderAnotherNameIsLeftToTheScan)
{
    // a.exe and its hard link b.exe in walk order. The scan takes a.exe before the thread
    // got to it and opens it itself; the thread, woken by the files pushed after, must not
    // open b.exe meanwhile, or the scan's own exclusive open of a.exe would fail.
    const std::string a = Write("a.exe", Filler(500));
    ASSERT_EQ(::link(Host("a.exe").c_str(), Host("b.exe").c_str()), 0);
    const std::string b = Win("b.exe");
    const std::vector<std::string> after = Files(ReadAhead::kFilesAhead - 1, "g");
    OpensSeen seen;
    FaultScope scope(&seen);
    ReadAhead ahead;
    ASSERT_TRUE(WaitIdle(ahead));
    ahead.Push(a, IdOf(a));
    CFile file;
    ASSERT_FALSE(ahead.Take(a, file));
    ahead.Push(b, IdOf(b));
    PushAll(ahead, after);
    ASSERT_TRUE(seen.WaitFor(after.back()));
    EXPECT_FALSE(seen.Seen(b));
    CFile own;
    ASSERT_TRUE(own.Open(a, CFile::modeRead | CFile::shareExclusive));
    own.Abort();
    EXPECT_FALSE(ahead.Take(b, file));
    EXPECT_TRUE(own.Open(b, CFile::modeRead | CFile::shareExclusive));
}

TEST_F(ReadAheadTest, AFileHandedBackIsClosedBeforeTheScanOpensOneItself)
{
    // a.exe is taken open and handed back; its hard link b.exe, pushed next, is left to the
    // scan, whose exclusive open of it must not meet a.exe still open.
    const std::string a = Write("a.exe", Filler(500));
    ASSERT_EQ(::link(Host("a.exe").c_str(), Host("b.exe").c_str()), 0);
    const std::string b = Win("b.exe");
    const std::vector<std::string> before = Files(ReadAhead::kFilesAhead - 1, "g");
    OpensSeen seen;
    FaultScope scope(&seen);
    ReadAhead ahead;
    PushAll(ahead, before);
    ahead.Push(a, IdOf(a));
    ASSERT_TRUE(seen.WaitFor(a));
    CFile file;
    for (const std::string& p : before) {
        ASSERT_TRUE(ahead.Take(p, file)) << p;
        file.Abort();
    }
    ASSERT_TRUE(ahead.Take(a, file));
    ASSERT_TRUE(WaitIdle(ahead));
    ahead.Close(std::move(file));
    ahead.Push(b, IdOf(b));
    EXPECT_FALSE(ahead.Take(b, file));
    CFile own;
    EXPECT_TRUE(own.Open(b, CFile::modeRead | CFile::shareExclusive));
}

TEST_F(ReadAheadTest, ScanFileTakesThePushedFileAndFindsWhatItsOwnOpenFinds)
{
    // The same scan with and without the read-ahead, a record planted in every other file.
    const Bytes record = SigBytes(24, 5);
    Sigs sigs({{"COM", record}});
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < 3 * ReadAhead::kFilesAhead; ++i) {
        Bytes content = Filler(1000 + 37 * i);
        if (i % 2 == 1) Plant(content, record, 17 * i);
        paths.push_back(Write("h" + std::to_string(i) + ".exe", content));
    }
    std::vector<FileScanResult> alone;
    std::vector<uint64_t> advanced;
    for (const std::string& p : paths) {
        CountingControl own;
        alone.push_back(ScanFile(p, kScanChunkSize, sigs.Matcher(), own, false));
        advanced.push_back(own.advanced);
    }
    ReadAhead ahead;
    std::size_t i = 0;
    for (; i < ReadAhead::kFilesAhead; ++i) ahead.Push(paths[i], IdOf(paths[i]));
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (i < paths.size()) {
            ahead.Push(paths[i], IdOf(paths[i]));
            ++i;
        }
        SCOPED_TRACE(paths[k]);
        CountingControl early;
        const FileScanResult withAhead = ScanFile(paths[k], kScanChunkSize, sigs.Matcher(), early, false, &ahead);
        const FileScanResult& own = alone[k];
        EXPECT_TRUE(withAhead.opened);
        EXPECT_EQ(withAhead.category, k % 2 == 1 ? "COM" : "");
        EXPECT_EQ(withAhead.category, own.category);
        EXPECT_EQ(withAhead.code, own.code);
        EXPECT_EQ(withAhead.id, own.id);
        EXPECT_EQ(withAhead.size, own.size);
        EXPECT_EQ(withAhead.stamp, own.stamp);
        EXPECT_EQ(withAhead.bytesRead, own.bytesRead);
        EXPECT_EQ(early.advanced, advanced[k]);
    }
}

}  // namespace
