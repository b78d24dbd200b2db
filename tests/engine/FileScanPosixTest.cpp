// The file scan's cases that need a POSIX host: the identity and times the open saw, set
// and read back with POSIX calls, and a file whose mode lets nobody read it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "EngineFixture.h"
#include "platform/File.h"

namespace {

const Bytes kA = SigBytes(8, 1);

TEST_F(TempDrive, TheResultCarriesTheIdentitySizeAndTimesOfTheFileOpened) {
    // Taken from the open's own look at the descriptor: a later change of the file must not
    // show in them, and they must be those of the file, not zero.
    Sigs sigs({{"A", kA}});
    for (std::size_t size : {std::size_t{0}, std::size_t{30}, std::size_t{251}, std::size_t{3 * 251 + 7}}) {
        SCOPED_TRACE(size);
        const std::string path = Write("t.exe", Filler(size));
        const std::string host = Host("t.exe");
        const struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 987654321}};
        ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
        struct stat st {};
        ASSERT_EQ(::stat(host.c_str(), &st), 0);
        RecordingControl control;
        const FileScanResult r = ScanFile(path, 251, sigs.Matcher(), control);
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.size, size);
        EXPECT_EQ(r.stamp.size, size);
        EXPECT_EQ(r.id, (FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}));
        EXPECT_EQ(r.stamp.modified, (FileTime{1000000000, 987654321}));
        EXPECT_EQ(r.stamp.changed, (FileTime{st.st_ctim.tv_sec, st.st_ctim.tv_nsec}));
    }
}

TEST_F(TempDrive, FilesThatCannotBeOpened) {
    const std::string unreadable = Write("locked.exe", Filler(100));
    ASSERT_EQ(::chmod(Host("locked.exe").c_str(), 0), 0);
    const std::string folder = Folder("dir.exe");
    const std::string missing = Win("missing.exe");
    const std::string busy = Write("busy.exe", Filler(100));
    CFile holder;
    ASSERT_TRUE(holder.Open(busy, CFile::modeRead | CFile::shareExclusive));

    const struct {
        std::string path;
        CFileException::Cause cause;
    } cases[] = {
        {unreadable, CFileException::accessDenied},
        {folder, CFileException::accessDenied},
        {missing, CFileException::fileNotFound},
        {busy, CFileException::sharingViolation},
    };
    Sigs sigs({{"A", kA}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingControl control;
        const FileScanResult r = ScanFile(c.path, 100000, sigs.Matcher(), control);
        EXPECT_EQ(r.code, FileScanResult::done);
        EXPECT_TRUE(r.executable);
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.cause, c.cause);
        EXPECT_TRUE(r.NotScanned());
        EXPECT_EQ(r.category, "");
        EXPECT_TRUE(control.deltas.empty());
        EXPECT_EQ(control.checks, 0);
    }
}

}  // namespace
