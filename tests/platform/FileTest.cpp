// The file class: opening rules, reads and writes, the read-only and sharing rules that hold
// for root too, delete and rename on links, temporary copies, the fault hook and the
// exception's sentences.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>

#include "TestDir.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"
#include "platform/FolderPath.h"

namespace {

// Reduces one attempt to open to its cause, with none for success. The file is local, so a
// successful open gives up its lock on return; the tables below rely on that when they open the
// same path exclusively several times in a row.
CFileException::Cause OpenCause(const std::string& path, unsigned flags) {
    CFile file;
    CFileException error;
    if (file.Open(path, flags, &error)) return CFileException::none;
    // A refused open must leave the object closed, not half open.
    EXPECT_FALSE(file.IsOpen());
    return error.m_cause;
}

template <typename F>
CFileException Raised(F&& action) {
    // Returns a copy of the exception so that the caller can compare its fields after the action
    // is over. If nothing is thrown, the failure is recorded and a default exception is returned,
    // which lets the calling test go on. Other exception types pass through.
    try {
        action();
    } catch (const CFileException& e) {
        return e;
    }
    ADD_FAILURE() << "no file exception";
    return CFileException();
}

// A FIFO is never opened at all, not even to be refused: opening one wakes a writer waiting
// on it, and a device's open may act. inotify tells of every open of the FIFO.
TEST(File, AFifoIsNeverOpened) {
    TestDir dir;
    ASSERT_EQ(::mkfifo(dir.Host("fifo.exe").c_str(), 0644), 0);
    // Non-blocking, because "no event" is the expected answer below and a blocking read would wait
    // forever for it.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.Host("fifo.exe").c_str(), IN_OPEN), 0);
    // Tells whether the FIFO was opened since the previous call. Reading takes the events out of
    // the queue, so each answer covers just the step before it. The buffer is aligned because the
    // kernel writes inotify_event records into it.
    auto opened = [watch] {
        alignas(inotify_event) char events[4096];
        return ::read(watch, events, sizeof events) > 0;
    };
    // The watch itself sees an open (so that a pass below means something).
    const int probe = ::open(dir.Host("fifo.exe").c_str(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets a FIFO be opened for reading without a writer; a plain open would hang here.
    ASSERT_GE(probe, 0);
    ::close(probe);
    // Also empties the queue, so that the probe's own event isn't charged to the first case.
    ASSERT_TRUE(opened());

    // OpenAt works from an already opened folder and a name instead of a path. The lambda below
    // captures this object by reference, so it has to stay alive until the loop is done.
    const FolderOpen where = OpenFolderOf("c:\\fifo.exe", {});
    ASSERT_TRUE(where.Open());
    const struct {
        const char* how;
        std::function<bool()> open;
    } cases[] = {
        {"Open for reading",
         [] {
             CFile f;
             return f.Open("c:\\fifo.exe", CFile::modeRead | CFile::shareExclusive);
         }},
        {"Open for writing",
         [] {
             CFile f;
             return f.Open("c:\\fifo.exe", CFile::modeReadWrite | CFile::shareExclusive);
         }},
        {"Open, no lock",
         [] {
             CFile f;
             return f.Open("c:\\fifo.exe", CFile::modeRead | CFile::shareDenyNone);
         }},
        {"OpenAt",
         [&] {
             CFile f;
             return f.OpenAt(where.folder, where.name, CFile::modeRead | CFile::shareExclusive);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_FALSE(c.open());
        // Checked after each attempt, so an event belongs to the case named in the trace.
        EXPECT_FALSE(opened());
    }
    ::close(watch);
}

// Root passes the kernel's permission checks, so the rows on missing read or write bits hold for
// root only if the class looks at the mode itself. A missing folder gives fileNotFound, whereas a
// file used as a folder gives badPath. The link opens through to its target unless noFollow is
// given.
TEST(File, OpenCauses) {
    TestDir dir;
    dir.Write("plain.exe", "hello");
    dir.Write("readonly.exe", "hello", 0444);
    dir.Write("unreadable.exe", "hello", 0200);
    dir.MakeDir("folder");
    ::mkfifo(dir.Host("fifo.exe").c_str(), 0644);
    ::symlink("plain.exe", dir.Host("link.exe").c_str());
    const unsigned rw = CFile::modeReadWrite | CFile::shareExclusive;
    const unsigned r = CFile::modeRead | CFile::shareExclusive;
    struct {
        const char* path;
        unsigned flags;
        CFileException::Cause cause;
    } cases[] = {
        {"c:\\plain.exe", r, CFileException::none},
        {"c:\\plain.exe", rw, CFileException::none},
        {"c:\\missing.exe", r, CFileException::fileNotFound},
        {"c:\\missing\\x.exe", r, CFileException::fileNotFound},
        {"c:\\plain.exe\\x.exe", r, CFileException::badPath},
        {"q:\\plain.exe", r, CFileException::badPath},
        {"c:\\readonly.exe", r, CFileException::none},
        {"c:\\readonly.exe", rw, CFileException::accessDenied},   // no write bits: read-only for root too
        {"c:\\unreadable.exe", r, CFileException::accessDenied},  // no read bits: unreadable for root too
        {"c:\\unreadable.exe", rw, CFileException::accessDenied},
        {"c:\\folder", r, CFileException::accessDenied},
        {"c:\\fifo.exe", r, CFileException::accessDenied},  // refused at once, never blocks
        {"c:\\fifo.exe", rw, CFileException::accessDenied},
        {"c:\\link.exe", r, CFileException::none},
        {"c:\\link.exe", r | CFile::noFollow, CFileException::badPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(OpenCause(c.path, c.flags), c.cause);
    }
    // The refused open for writing must not have changed or truncated the file.
    EXPECT_EQ(dir.Read("readonly.exe"), "hello");
}

// Sharing is checked in both directions: an exclusive holder shuts out later opens, even those
// that ask for no lock, as well as a removal, and existing shared holders shut out an exclusive
// open.
TEST(File, ExclusiveOpensShutOutEveryOtherOpen) {
    TestDir dir;
    dir.Write("f.exe", "data");
    CFile first;
    ASSERT_TRUE(first.Open("c:\\f.exe", CFile::modeRead | CFile::shareExclusive));
    EXPECT_EQ(OpenCause("c:\\f.exe", CFile::modeReadWrite | CFile::shareExclusive),
              CFileException::sharingViolation);
    EXPECT_EQ(OpenCause("c:\\f.exe", CFile::modeRead | CFile::shareDenyNone),
              CFileException::sharingViolation);
    EXPECT_EQ(Raised([] { CFile::Remove("c:\\f.exe"); }).m_cause, CFileException::sharingViolation);
    first.Close();
    CFile shared1, shared2;
    // Without a share flag, two readers can hold the file at the same time.
    ASSERT_TRUE(shared1.Open("c:\\f.exe", CFile::modeRead));
    ASSERT_TRUE(shared2.Open("c:\\f.exe", CFile::modeRead));
    EXPECT_EQ(OpenCause("c:\\f.exe", CFile::modeRead | CFile::shareExclusive),
              CFileException::sharingViolation);
    shared1.Close();
    shared2.Close();
    // Once both readers are closed nothing may linger: even an exclusive open for writing
    // succeeds.
    EXPECT_EQ(OpenCause("c:\\f.exe", CFile::modeReadWrite | CFile::shareExclusive), CFileException::none);
}

TEST(File, PositionedReadsAndWrites) {
    TestDir dir;
    dir.Write("f.exe", "0123456789");
    CFile file;
    ASSERT_TRUE(file.Open("c:\\f.exe", CFile::modeReadWrite | CFile::shareExclusive));
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.GetFilePath(), "c:\\f.exe");
    char buf[8] = {};
    // From position 7 of 10 bytes, a request for 8 yields the 3 that are left. The next read
    // returns 0, so reaching the end is not an error.
    file.Seek(7);
    EXPECT_EQ(file.Read(buf, 8), 3u);  // fewer at the end
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(file.Read(buf, 8), 0u);
    // Overwrites "23" in place; the position moves from 2 to 4 and the length stays 10.
    file.Seek(2);
    file.Write("ab", 2);
    EXPECT_EQ(file.GetPosition(), 4u);
    // Writing at 12 leaves bytes 10 and 11 as a gap, and the new length of 14 adds one more zero
    // after the "Z".
    file.Seek(12);
    file.Write("Z", 1);  // beyond the end: the gap reads as zeros
    file.SetLength(14);
    file.Flush();
    EXPECT_EQ(Raised([&] { file.Seek(-1); }).m_cause, CFileException::badSeek);
    file.Close();
    // The length is given explicitly because the text contains zero bytes and would otherwise end
    // at the first one: 10 digits and letters, 2 zeros, "Z" and 1 zero make 14.
    EXPECT_EQ(dir.Read("f.exe"), std::string("01ab456789\0\0Z\0", 14));

    // A closed CFile can be opened again; this second round shows SetLength cutting a file short.
    ASSERT_TRUE(file.Open("c:\\f.exe", CFile::modeReadWrite));
    file.SetLength(3);
    EXPECT_EQ(file.GetLength(), 3u);
    file.Close();
    EXPECT_EQ(dir.Read("f.exe"), "01a");
}

// A read at an offset: the bytes there, fewer at the end, none past it; the position stays.
TEST(File, ChunkReadsAtAnOffsetLeaveThePosition) {
    TestDir dir;
    dir.Write("f.exe", "0123456789");
    CFile file;
    ASSERT_TRUE(file.Open("c:\\f.exe", CFile::modeRead | CFile::shareExclusive));
    struct Row {
        std::uint64_t at;
        std::uint32_t size;
        const char* bytes;
    };
    // The rows cover a full read, one cut short by the end (at 7, 3 of 8 bytes), one exactly at
    // the end and one far beyond it. The last two are successes with a count of 0.
    for (const Row& row :
         {Row{0, 4, "0123"}, Row{2, 4, "2345"}, Row{7, 8, "789"}, Row{10, 4, ""}, Row{1000, 4, ""}}) {
        char buf[16] = {};
        const ReadFileResult r = file.ReadChunkAt(buf, row.size, row.at);
        EXPECT_TRUE(r.ok) << row.at;
        EXPECT_EQ(std::string(buf, r.count), row.bytes) << row.at;
        EXPECT_EQ(file.GetPosition(), 0u) << row.at;
    }
    char buf[4] = {};
    // Had any of the reads above moved the position, this one would not begin at "0".
    EXPECT_EQ(file.Read(buf, 4), 4u);  // the plain read still starts at the position
    EXPECT_EQ(std::string(buf, 4), "0123");
}

TEST(File, ChunkReadsAndStepsBack) {
    TestDir dir;
    dir.Write("f.exe", "0123456789");
    CFile file;
    ASSERT_TRUE(file.Open("c:\\f.exe", CFile::modeRead | CFile::shareExclusive));
    char buf[16] = {};
    ReadFileResult r = file.ReadChunk(buf, 4);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count, 4u);
    // The position is 4, so a step of -5 would lead to -1. SeekRelative answers false here, where
    // Seek raises an exception.
    EXPECT_FALSE(file.SeekRelative(-5));  // before byte 0: refused, position kept
    EXPECT_EQ(file.GetPosition(), 4u);
    // From 4 back to 2, so the next chunk holds the 8 bytes "23456789" although 16 were asked for.
    EXPECT_TRUE(file.SeekRelative(-2));
    r = file.ReadChunk(buf, 16);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(std::string(buf, r.count), "23456789");
    // At the end of the file ok stays true with a count of 0; a caller tells the end from a
    // failure by ok, not by the count.
    r = file.ReadChunk(buf, 16);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count, 0u);
}

// If either call followed the link, target.exe would be the file moved or deleted. Its content is
// checked after each step for that reason.
TEST(File, RemoveAndRenameActOnLinksThemselves) {
    TestDir dir;
    dir.Write("target.exe", "T");
    ::symlink("target.exe", dir.Host("link.exe").c_str());
    CFile::Rename("c:\\link.exe", "c:\\moved.exe");
    EXPECT_FALSE(dir.Exists("link.exe"));
    EXPECT_EQ(dir.Read("target.exe"), "T");
    CFile::Remove("c:\\moved.exe");
    EXPECT_FALSE(dir.Exists("moved.exe"));
    EXPECT_EQ(dir.Read("target.exe"), "T");
}

TEST(File, RemoveAndRenameCauses) {
    TestDir dir;
    dir.Write("a.exe", "A");
    dir.Write("b.exe", "B");
    dir.Write("readonly.exe", "R", 0444);
    dir.MakeDir("folder");
    // The host system lets the owner of a folder delete a read-only file in it; CFile refuses, so
    // the mode bits protect a file from deletion too.
    EXPECT_EQ(Raised([] { CFile::Remove("c:\\readonly.exe"); }).m_cause, CFileException::accessDenied);
    EXPECT_EQ(Raised([] { CFile::Remove("c:\\missing.exe"); }).m_cause, CFileException::fileNotFound);
    EXPECT_EQ(Raised([] { CFile::Remove("c:\\folder"); }).m_cause, CFileException::accessDenied);
    EXPECT_EQ(Raised([] { CFile::Rename("c:\\missing.ovl", "c:\\x.exe"); }).m_cause,
              CFileException::fileNotFound);
    // Only the refusal is checked, not its cause; what matters is that b.exe keeps its content.
    EXPECT_NE(Raised([] { CFile::Rename("c:\\a.exe", "c:\\b.exe"); }).m_cause, CFileException::none);
    EXPECT_EQ(dir.Read("b.exe"), "B");  // an existing name is never replaced by Rename
    // RenameOver does replace an existing file, but not a read-only one. The refused call must
    // leave a.exe in place, since the same file is moved over b.exe below.
    EXPECT_EQ(Raised([] { CFile::RenameOver("c:\\a.exe", "c:\\readonly.exe"); }).m_cause,
              CFileException::accessDenied);
    // The exception from Remove carries no file name, so whoever reports it has to add the name.
    EXPECT_TRUE(Raised([] { CFile::Remove("c:\\readonly.exe"); }).m_fileName.empty());
    CFile::RenameOver("c:\\a.exe", "c:\\b.exe");
    EXPECT_EQ(dir.Read("b.exe"), "A");
    EXPECT_FALSE(dir.Exists("a.exe"));
    EXPECT_EQ(dir.Read("readonly.exe"), "R");
}

// Walks through replacing a file by way of a copy: read the mode, create the copy in the same
// folder, write and flush it, close both files, then rename the copy over the original. Staying in
// one folder keeps both names on one file system, which a rename needs.
TEST(File, TemporaryCopyBesideTheOriginal) {
    TestDir dir;
    dir.MakeDir("G");
    dir.Write("G/RUN.EXE", "old", 0751);
    CFile original;
    ASSERT_TRUE(original.Open("c:\\G\\RUN.EXE", CFile::modeReadWrite | CFile::shareExclusive));
    const uint32_t mode = original.GetMode();
    EXPECT_EQ(mode, 0751u);
    CFile copy = CFile::CreateTempBeside("c:\\G\\RUN.EXE", mode);
    ASSERT_TRUE(copy.IsOpen());
    const std::string copyPath = copy.GetFilePath();
    // rfind with position 0 tests whether the path starts with the folder.
    EXPECT_EQ(copyPath.rfind("c:\\G\\", 0), 0u);
    // "c:\G\" takes up indexes 0 to 4, so a backslash from index 5 on would mean that the copy
    // lies in a subfolder.
    EXPECT_EQ(copyPath.find('\\', 5), std::string::npos);
    copy.Write("new", 3);
    copy.Flush();
    EXPECT_EQ(copy.GetMode(), 0751u);
    // A second copy made while the first exists must get a name of its own, or it would overwrite
    // the first.
    CFile copy2 = CFile::CreateTempBeside("c:\\G\\RUN.EXE", mode);
    EXPECT_NE(copy2.GetFilePath(), copyPath);
    copy2.Close();
    CFile::Remove(copy2.GetFilePath());
    // Both files are closed before the rename, since a file held open exclusively counts as in
    // use.
    copy.Close();
    original.Close();
    CFile::RenameOver(copyPath, "c:\\G\\RUN.EXE");
    EXPECT_EQ(dir.Read("G/RUN.EXE"), "new");
    FileStatus st;
    // The mode 0751 and the size 3 show that the name now leads to the copy and that it took over
    // the original's permissions.
    ASSERT_TRUE(CFile::GetStatus("c:\\G\\RUN.EXE", st, false));
    EXPECT_EQ(st.mode, 0751u);
    EXPECT_TRUE(st.regular);
    EXPECT_EQ(st.size, 3u);
    EXPECT_EQ(Raised([] { CFile::CreateTempBeside("c:\\missing\\RUN.EXE", 0644); }).m_cause,
              CFileException::fileNotFound);
}

// The rename puts a new file in place of the old one, so the owner and group have to be set on the
// copy. Created by root without that step, u.exe would end up belonging to root.
TEST(File, TemporaryCopyKeepsTheOriginalsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file as another user";
    TestDir dir;
    dir.Write("u.exe", "old", 0640);
    ASSERT_EQ(::chown(dir.Host("u.exe").c_str(), 65534, 65534), 0);
    CFile copy = CFile::CreateTempBeside("c:\\u.exe", 0640);
    copy.Write("new", 3);
    copy.Flush();
    const std::string copyPath = copy.GetFilePath();
    copy.Close();
    CFile::RenameOver(copyPath, "c:\\u.exe");
    struct stat st {};
    ASSERT_EQ(::stat(dir.Host("u.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // The mask removes the file type from st_mode and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(File, StatusOfLinksAndFiles) {
    TestDir dir;
    dir.Write("f.exe", "abc");
    ::symlink("f.exe", dir.Host("l.exe").c_str());
    FileStatus st;
    // The last argument chooses whether links are followed. With false the status describes the
    // link itself, so it is a link and not a regular file; with true it describes f.exe.
    ASSERT_TRUE(CFile::GetStatus("c:\\l.exe", st, false));
    EXPECT_TRUE(st.link);
    EXPECT_FALSE(st.regular);
    FileStatus target;
    ASSERT_TRUE(CFile::GetStatus("c:\\l.exe", target, true));
    EXPECT_TRUE(target.regular);
    EXPECT_EQ(target.size, 3u);
    CFile file;
    ASSERT_TRUE(file.Open("c:\\f.exe", CFile::modeRead));
    // The id of an open file equals the one found through the link, so ids can tell that two paths
    // lead to the same file.
    EXPECT_EQ(file.GetId(), target.id);
    // A missing file is reported by the return value here, not by an exception.
    EXPECT_FALSE(CFile::GetStatus("c:\\none.exe", st, true));
}

// A hook that fails one kind of operation, optionally after part of it.
struct FailingHook : FileFaultHook {
    // Names the kind of operation to fail; an empty text matches none, so the hook can stay
    // installed while a test prepares its file.
    std::string op;
    int error = EIO;
    // For reads and writes, the number of bytes to let through before the error; 0 fails the
    // operation before it does anything.
    uint32_t partial = 0;
    // Reads and writes that start below this offset succeed, which places an error in the middle
    // of a file.
    uint64_t atOffset = 0;
    int Fail(const char* which) const { return op == which ? error : 0; }
    int OnOpen(std::string_view, unsigned) override { return Fail("open"); }
    // Returning 0 lets the write go ahead. Otherwise "part" tells CFile how many bytes to carry
    // out before it reports the error.
    int OnWrite(std::string_view, uint64_t offset, uint32_t, uint32_t& part) override {
        if (op != "write" || offset < atOffset) return 0;
        part = partial;
        return error;
    }
    int OnRead(std::string_view, uint64_t offset, uint32_t, uint32_t& part) override {
        if (op != "read" || offset < atOffset) return 0;
        part = partial;
        return error;
    }
    int OnSeek(std::string_view, int64_t) override { return Fail("seek"); }
    int OnSetLength(std::string_view, uint64_t) override { return Fail("setlength"); }
    int OnFlush(std::string_view) override { return Fail("flush"); }
    int OnClose(std::string_view) override { return Fail("close"); }
    int OnRename(std::string_view, std::string_view) override { return Fail("rename"); }
    int OnRemove(std::string_view) override { return Fail("remove"); }
};

class HookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file is written before the hook is installed.
        dir_.Write("f.exe", "0123456789");
        SetFileFaultHook(&hook_);
    }
    // The hook is a member of the fixture while the installed pointer is global, so it has to be
    // cleared before the fixture is destroyed or later tests would call a dead object.
    void TearDown() override { SetFileFaultHook(nullptr); }
    TestDir dir_;
    FailingHook hook_;
};

TEST_F(HookTest, EveryOperationCanBeMadeToFail) {
    struct {
        const char* op;
        int error;
        CFileException::Cause cause;
    } cases[] = {
        {"write", ENOSPC, CFileException::diskFull},
        {"write", EIO, CFileException::hardIO},
        {"setlength", EIO, CFileException::hardIO},
        {"flush", EIO, CFileException::hardIO},
        {"close", EIO, CFileException::hardIO},
        {"seek", EINVAL, CFileException::badSeek},
        {"read", EIO, CFileException::hardIO},
        {"rename", EACCES, CFileException::accessDenied},
        {"remove", EBUSY, CFileException::sharingViolation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        // Cleared so that opening the file succeeds; the fault is switched on only afterwards.
        hook_.op = "";
        CFile file;
        ASSERT_TRUE(file.Open("c:\\f.exe", CFile::modeReadWrite | CFile::shareExclusive));
        hook_.op = c.op;
        hook_.error = c.error;
        const std::string op = c.op;
        char buf[4];
        // Just the step named in the row runs. For rename and remove the file is still open
        // exclusively, and the error that comes out is the hook's, as the check of m_osError
        // shows.
        const CFileException e = Raised([&] {
            if (op == "write") file.Write("xy", 2);
            if (op == "setlength") file.SetLength(1);
            if (op == "flush") file.Flush();
            if (op == "close") file.Close();
            if (op == "seek") file.Seek(1);
            if (op == "read") file.Read(buf, 4);
            if (op == "rename") CFile::Rename("c:\\f.exe", "c:\\g.exe");
            if (op == "remove") CFile::Remove("c:\\f.exe");
        });
        EXPECT_EQ(e.m_cause, c.cause);
        EXPECT_EQ(e.m_osError, c.error);
        // Only a write names the file.
        EXPECT_EQ(e.m_fileName, op == "write" ? "c:\\f.exe" : "");
        // A failed close must still leave the object closed, so that it isn't closed a second
        // time.
        EXPECT_FALSE(file.IsOpen() && op == "close");
    }
    hook_.op = "";
    // With partial at 0, none of the failed operations may have touched the file.
    EXPECT_EQ(dir_.Read("f.exe"), "0123456789");
}

TEST_F(HookTest, FailedOpenFillsTheCause) {
    // The file itself is readable, so the refusal can come only from the hook. Open reports it
    // through its return value and the error object, not by throwing.
    hook_.op = "open";
    hook_.error = EACCES;
    EXPECT_EQ(OpenCause("c:\\f.exe", CFile::modeRead), CFileException::accessDenied);
}

TEST_F(HookTest, ShortWriteLeavesThePartWrittenAndRaisesDiskFull) {
    CFile file;
    ASSERT_TRUE(file.Open("c:\\f.exe", CFile::modeReadWrite | CFile::shareExclusive));
    hook_.op = "write";
    hook_.error = ENOSPC;
    hook_.partial = 2;
    // Of the 4 bytes, "ab" reaches the file before the error. The write is not undone, so a caller
    // has to reckon with a partly written file after an exception.
    const CFileException e = Raised([&] { file.Write("abcd", 4); });
    EXPECT_EQ(e.m_cause, CFileException::diskFull);
    EXPECT_EQ(e.m_fileName, "c:\\f.exe");
    file.Close();
    EXPECT_EQ(dir_.Read("f.exe"), "ab23456789");
}

TEST_F(HookTest, ReadErrorMidFile) {
    CFile file;
    ASSERT_TRUE(file.Open("c:\\f.exe", CFile::modeRead | CFile::shareExclusive));
    hook_.op = "read";
    // The first chunk starts at 0, below 4, and succeeds. The second starts at 4, delivers "456"
    // and then fails, with ok false and a count of 3: the bytes read before the error are usable.
    // ReadChunk doesn't throw.
    hook_.atOffset = 4;
    hook_.partial = 3;
    char buf[16] = {};
    ReadFileResult r = file.ReadChunk(buf, 4);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count, 4u);
    r = file.ReadChunk(buf, 6);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.count, 3u);
    EXPECT_EQ(std::string(buf, 3), "456");
    // The error can also come before the first byte; a count of 0 with ok false differs from the
    // end of the file, where ok is true.
    hook_.partial = 0;
    r = file.ReadChunk(buf, 6);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.count, 0u);
}

// Several errors share a cause: an exceeded quota counts as a full disk, and a name that is too
// long counts as a bad path. EXDEV and EEXIST have no cause of their own and become generic.
TEST(FileException, CausesFromErrno) {
    struct {
        int error;
        CFileException::Cause cause;
    } cases[] = {
        {ENOENT, CFileException::fileNotFound},     {EACCES, CFileException::accessDenied},
        {EPERM, CFileException::accessDenied},      {ENOSPC, CFileException::diskFull},
        {EDQUOT, CFileException::diskFull},         {EIO, CFileException::hardIO},
        {ENAMETOOLONG, CFileException::badPath},    {ENOTDIR, CFileException::badPath},
        {EMFILE, CFileException::tooManyOpenFiles}, {EWOULDBLOCK, CFileException::sharingViolation},
        {EXDEV, CFileException::generic},           {EEXIST, CFileException::generic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(CFileException::CauseFromErrno(c.error), c.cause);
    }
}

TEST(FileException, StandardSentences) {
    struct {
        CFileException::Cause cause;
        const char* unnamed;
        const char* named;
    } cases[] = {
        {CFileException::generic, "An unexpected error occurred while working on the file.",
         "An unexpected error occurred while working on c:\\G\\RUN.EXE."},
        {CFileException::fileNotFound, "The file could not be found.",
         "The file c:\\G\\RUN.EXE could not be found."},
        {CFileException::accessDenied, "Access to the file was denied.",
         "Access to the file c:\\G\\RUN.EXE was denied."},
        {CFileException::sharingViolation, "The file is in use by another program.",
         "The file c:\\G\\RUN.EXE is in use by another program."},
        {CFileException::diskFull, "The disk is full; the file could not be written completely.",
         "The disk is full; c:\\G\\RUN.EXE could not be written completely."},
        {CFileException::badSeek, "The position in the file could not be set.",
         "The position in c:\\G\\RUN.EXE could not be set."},
        {CFileException::hardIO, "A hardware error occurred while working on the file.",
         "A hardware error occurred while working on c:\\G\\RUN.EXE."},
    };
    for (const auto& c : cases) {
        // The same cause gives one of two sentences, depending on whether the exception holds a
        // file name. what() gives the full sentence too, so code that catches only std::exception
        // still gets a readable text.
        EXPECT_EQ(CFileException(c.cause, 0).GetErrorMessage(), c.unnamed);
        EXPECT_EQ(CFileException(c.cause, 0, "c:\\G\\RUN.EXE").GetErrorMessage(), c.named);
        EXPECT_STREQ(CFileException(c.cause, 0).what(), c.unnamed);
    }
    // Every cause has a sentence of its own.
    std::set<std::string> unnamed, named;
    // Runs through the enumeration by number, so it relies on none being the first cause and
    // endOfFile the last. A cause added after endOfFile would not be covered.
    for (int cause = CFileException::none; cause <= CFileException::endOfFile; ++cause) {
        const auto k = static_cast<CFileException::Cause>(cause);
        unnamed.insert(CFileException(k, 0).GetErrorMessage());
        const std::string withName = CFileException(k, 0, "c:\\X.EXE").GetErrorMessage();
        // The sentence for none is exempt from having to mention the file.
        if (k != CFileException::none) {
            EXPECT_NE(withName.find("c:\\X.EXE"), std::string::npos) << withName;
        }
        named.insert(withName);
    }
    // A set drops duplicates, so a size of 15 means that no two causes share a sentence. Adding a
    // cause within the range changes both counts.
    EXPECT_EQ(unnamed.size(), 15u);
    EXPECT_EQ(named.size(), 15u);
}

}  // namespace
