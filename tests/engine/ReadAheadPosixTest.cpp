// The read-ahead's cases that need a POSIX host: a FIFO among the files, a file removed
// while it is pushed, and one file under two names (a hard link).
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ReadAheadFixture.h"

namespace {

using namespace read_ahead;

TEST_F(ReadAheadTest, WhatItCannotOpenIsLeftToTheScanAndWhatIsNotTakenIsClosed) {
    std::vector<std::string> paths = Files(ReadAhead::kFilesAhead - 2);  // and the FIFO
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
        // The thread opens in walk order: once it begins on a last one that does not exist,
        // it is done with all the others.
        const std::string last = Win("zz-none.exe");
        ahead.Push(last, FileId{1, 3});
        ASSERT_TRUE(seen.WaitFor(last));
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

TEST_F(ReadAheadTest, TheSameFileUnderAnotherNameIsLeftToTheScan) {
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

TEST_F(ReadAheadTest, AFileHandedBackIsClosedBeforeTheScanOpensOneItself) {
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

}  // namespace
