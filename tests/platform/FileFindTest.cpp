// The directory search: the patterns the walk and the tree use, what a listing leaves out,
// and the order of the entries.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <cerrno>

#include "TestDir.h"
#include "platform/FaultInjection.h"
#include "platform/FileFind.h"
#include "tests/support/InChild.h"

namespace {

// A copy of what the search reports for one entry, kept because the search object moves on to the
// next.
struct Seen {
    std::string name;
    std::string path;
    bool directory;
    bool dots;
    uint64_t length;
};

// Collects a whole search. FindFile only positions the search before the first entry; FindNextFile
// makes the next one current and returns whether another follows. The last entry therefore arrives
// together with false, and the loop must record it before testing the result. A search that finds
// nothing gives an empty vector, without the reason; ListedAndWhy reports that.
std::vector<Seen> List(const std::string& pattern) {
    std::vector<Seen> out;
    CFileFind find;
    if (!find.FindFile(pattern)) return out;
    bool more = true;
    while (more) {
        more = find.FindNextFile();
        out.push_back({find.GetFileName(), find.GetFilePath(), find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY),
                       find.IsDots(), find.GetLength64()});
    }
    find.Close();
    return out;
}

// Joins the names, with "/" after a folder and a blank after each entry, which is why the expected
// strings end in a blank.
std::string Names(const std::vector<Seen>& seen) {
    std::string out;
    for (const Seen& s : seen) out += s.name + (s.directory ? "/" : "") + " ";
    return out;
}

// The names a search lists and why it listed only part, as one text.
std::string ListedAndWhy(const std::string& pattern) {
    // Two errors are kept apart here: GetLastError tells why the search could not start,
    // GetListError why a started one is incomplete. A complete listing ends in "| 0".
    CFileFind find;
    if (!find.FindFile(pattern)) return "nothing, error " + std::to_string(find.GetLastError());
    std::string out;
    bool more = true;
    while (more) {
        more = find.FindNextFile();
        out += find.GetFileName() + " ";
    }
    return out + "| " + std::to_string(find.GetListError());
}

// Fails the listing of the folder `folder`: the read of the entry after `readsBefore` entries
// (-1: none), and the examination of the entries named in `examine` with their errno.
class ListFault : public FileFaultHook {
public:
    // Compared as a whole with the folder the hook is told, so it has to be spelled as a drive
    // path with the final backslash.
    std::string folder;
    // The default -1 never equals a count of entries, so no read fails.
    int readsBefore = -1;
    int readError = EIO;
    std::vector<std::pair<std::string, int>> examine;
    std::vector<std::string> read;  // the names read before the failure, in readdir order
    // An empty name asks about the next read, a given name about examining that entry; 0 lets the
    // operation go on. With readsBefore = 2, two names are recorded and the following read then
    // finds a count of 2 and fails.
    int OnListFolder(std::string_view f, std::string_view name) override {
        if (f != folder) return 0;
        if (name.empty()) {
            const int entries = static_cast<int>(read.size());
            return entries == readsBefore ? readError : 0;
        }
        // Recorded before the examination can fail, so the list also holds entries that the search
        // then drops.
        read.emplace_back(name);
        for (const auto& [n, error] : examine)
            if (n == name) return error;
        return 0;
    }
};

class FileFindTest : public ::testing::Test {
protected:
    // Builds one folder with each kind of entry a listing must take or leave out: files, folders,
    // a name with a backslash, a file without permissions, links, a FIFO and a socket. The tests
    // reach it as c:\A.
    void SetUp() override {
        dir_.MakeDir("A");
        dir_.Write("A/b.exe", "12345");
        dir_.Write("A/Z.COM", "");
        dir_.Write("A/a.txt", "x");
        dir_.MakeDir("A/sub");
        dir_.MakeDir("A/sub.exe");
        dir_.Write("A/-first", "");
        dir_.Write("A/back\\slash.exe", "1");
        dir_.Write("A/locked", "", 0);
        ::symlink("b.exe", dir_.Host("A/link.exe").c_str());
        ::symlink("sub", dir_.Host("A/linkdir").c_str());
        ::mkfifo(dir_.Host("A/fifo.exe").c_str(), 0644);
        // Binding a Unix socket is what creates its entry in the folder, and the entry stays after
        // the descriptor is closed.
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string sock = dir_.Host("A/sock.exe");
        // sun_path is a short fixed array. Under a long temporary path the socket is not created,
        // and the expected listings still hold because sockets are left out anyway.
        if (sock.size() < sizeof addr.sun_path) {
            std::copy(sock.begin(), sock.end(), addr.sun_path);
            ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        ::close(s);
    }
    TestDir dir_;
};

// Byte order puts "-" before capitals and capitals before small letters, and "b.exe" before
// "back..." because "." is a lower byte than "a". Both patterns also take names without a dot,
// such as "locked" and "sub".
TEST_F(FileFindTest, EveryEntryInByteOrderDotsFirstWithoutLinksOrSpecialFiles) {
    const std::string expected =
        "./ ../ -first Z.COM a.txt b.exe back\xEF\x9D\x9Cslash.exe locked sub/ sub.exe/ ";
    EXPECT_EQ(Names(List("c:\\A\\*.*")), expected);
    EXPECT_EQ(Names(List("c:\\A\\*")), expected);
}

TEST_F(FileFindTest, ReportsPathsLengthsAndKinds) {
    const auto seen = List("c:\\A\\*.*");
    // The checks below index into the listing, so a wrong count must end the test here.
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_TRUE(seen[0].dots);
    EXPECT_TRUE(seen[1].dots);
    EXPECT_EQ(seen[5].name, "b.exe");
    EXPECT_EQ(seen[5].path, "c:\\A\\b.exe");
    EXPECT_EQ(seen[5].length, 5u);
    EXPECT_FALSE(seen[5].directory);
    EXPECT_FALSE(seen[5].dots);
    EXPECT_EQ(seen[8].path, "c:\\A\\sub");
    EXPECT_TRUE(seen[8].directory);
    // The escaped name leads back to the host file.
    CFileFind find;
    // Position 6 is the file with a backslash in its name. Its length of 1 byte shows that the
    // escaped path found the right host file.
    ASSERT_TRUE(find.FindFile(seen[6].path));
    find.FindNextFile();
    EXPECT_EQ(find.GetLength(), 1u);
}

TEST(FileFind, AManyEntryListingKeepsEachEntrysNameLengthIdAndFlags) {
    // Names longer than a short string holds, in a folder large enough that the listing
    // grows many times: each entry must come back with its own name and facts.
    TestDir dir;
    dir.MakeDir("M");
    constexpr int kCount = 700;
    // Files are created from the highest number down, so creation order can't pass for sorted
    // order. The number also fixes the length and, for multiples of three, the read-only mode, so
    // facts mixed up between entries would show.
    for (int i = kCount - 1; i >= 0; --i) {
        char name[64];
        std::snprintf(name, sizeof name, "M/a-rather-long-file-name-%04d.exe", i);
        dir.Write(name, std::string(static_cast<std::size_t>(i), 'x'), i % 3 == 0 ? 0444 : 0644);
    }
    CFileFind find;
    ASSERT_TRUE(find.FindFile("c:\\M\\*.*"));
    int files = 0;
    bool more = true;
    while (more) {
        more = find.FindNextFile();
        // Skipping here can't overrun the listing, since "more" was already updated for this
        // entry.
        if (find.IsDots()) continue;
        char name[64];
        // The number is padded to four digits, which makes byte order the same as numeric order;
        // the count of files seen so far thus predicts the next name.
        std::snprintf(name, sizeof name, "a-rather-long-file-name-%04d.exe", files);
        ASSERT_EQ(find.GetFileName(), name);
        EXPECT_EQ(find.GetFilePath(), std::string("c:\\M\\") + name);
        EXPECT_EQ(find.GetLength64(), static_cast<uint64_t>(files));
        EXPECT_EQ(find.IsReadOnly(), files % 3 == 0);
        EXPECT_FALSE(find.IsDirectory());
        struct stat st {};
        ASSERT_EQ(::stat(dir.Host(std::string("M/") + name).c_str(), &st), 0);
        // An id is the device and inode number, compared here with what the system reports for the
        // host file.
        EXPECT_EQ(find.GetId(), (FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}));
        ++files;
    }
    // Catches a listing that ends early, which the checks inside the loop would not notice.
    EXPECT_EQ(files, kCount);
}

TEST_F(FileFindTest, RootOfADrive) {
    const auto seen = List("c:\\*.*");
    // The two dot entries are listed at a drive's root as well, which makes three with the folder
    // A.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].path, "c:\\A");
    EXPECT_TRUE(seen[2].directory);
}

// A path without wildcards yields the entry itself and no dots. For link.exe the length is the 5
// bytes of b.exe, while name and path remain those of the link. A final backslash names no entry
// and finds nothing.
TEST_F(FileFindTest, ExactPathsFindExactlyOneEntry) {
    struct {
        const char* pattern;
        const char* name;  // nullptr: nothing found
        bool directory;
        uint64_t length;
    } cases[] = {
        {"c:\\A\\b.exe", "b.exe", false, 5},
        {"c:\\A\\sub", "sub", true, 0},
        {"c:\\A", "A", true, 0},
        {"c:\\A\\link.exe", "link.exe", false, 5},  // a path named directly follows its link
        {"c:\\A\\linkdir", "linkdir", true, 0},
        {"c:\\A\\missing.exe", nullptr, false, 0},
        {"c:\\missing\\b.exe", nullptr, false, 0},
        {"q:\\A\\b.exe", nullptr, false, 0},
        {"c:\\A\\", nullptr, false, 0},
        {"c:\\missing\\*.*", nullptr, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto seen = List(c.pattern);
        if (c.name == nullptr) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].name, c.name);
        EXPECT_EQ(seen[0].path, c.pattern);
        EXPECT_EQ(seen[0].directory, c.directory);
        EXPECT_EQ(seen[0].length, c.length);
    }
}

TEST_F(FileFindTest, OtherWildcardsMatchShownNames) {
    // A folder is matched like a file, so sub.exe appears, and the dots are absent because they
    // don't fit the pattern.
    EXPECT_EQ(Names(List("c:\\A\\*.exe")), "b.exe back\xEF\x9D\x9Cslash.exe sub.exe/ ");
    EXPECT_EQ(Names(List("c:\\A\\?.COM")), "Z.COM ");
    EXPECT_TRUE(List("c:\\A\\*.none").empty());
}

TEST_F(FileFindTest, UnreadableFolderFindsNothing) {
    // Root reads any folder; a folder that is gone is what the walk meets instead.
    ASSERT_EQ(::rmdir(dir_.Host("A/sub").c_str()), 0);
    EXPECT_TRUE(List("c:\\A\\sub\\*.*").empty());
    dir_.Write("A/plain", "");
    EXPECT_TRUE(List("c:\\A\\plain\\*.*").empty());
    // Why nothing was found, for callers that tell a missing folder from an unreadable one.
    CFileFind find;
    // One object is used for all these searches to show that each FindFile sets the error anew:
    // the success on c:\A resets it to 0 after two failures.
    EXPECT_FALSE(find.FindFile("c:\\A\\sub\\*.*"));
    EXPECT_EQ(find.GetLastError(), ENOENT);
    EXPECT_FALSE(find.FindFile("c:\\A\\plain\\*.*"));
    EXPECT_EQ(find.GetLastError(), ENOTDIR);
    EXPECT_TRUE(find.FindFile("c:\\A\\*.*"));
    EXPECT_EQ(find.GetLastError(), 0);
    EXPECT_FALSE(find.FindExact("c:\\A\\sub"));
    EXPECT_EQ(find.GetLastError(), ENOENT);
}

TEST_F(FileFindTest, AListingThatFailsPartWayKeepsWhatItReadAndSaysWhy) {
    dir_.MakeDir("L");
    for (const char* name : {"a.exe", "b.exe", "c.exe", "d.txt"}) dir_.Write(std::string("L/") + name, "x");
    dir_.MakeDir("L/sub");
    // A list error is expected only for a loss the caller would care about. An entry that vanished
    // (ENOENT) is none, nor is a failure on an entry that the pattern rejects.
    const struct {
        const char* name;
        std::string pattern;
        int readsBefore;
        std::vector<std::pair<std::string, int>> examine;
        int listError;
    } cases[] = {
        {"readdir fails after two entries", "c:\\L\\*.*", 2, {}, EIO},
        {"readdir fails before the first entry", "c:\\L\\*.*", 0, {}, EIO},
        {"one entry cannot be examined", "c:\\L\\*.*", -1, {{"b.exe", EIO}}, EIO},
        {"a sub-folder cannot be examined", "c:\\L\\*.*", -1, {{"sub", EACCES}}, EACCES},
        {"an entry removed meanwhile is simply gone", "c:\\L\\*.*", -1, {{"c.exe", ENOENT}}, 0},
        {"an entry the pattern does not take is no loss", "c:\\L\\*.exe", -1, {{"d.txt", EIO}}, 0},
        {"an entry the pattern takes is", "c:\\L\\*.exe", -1, {{"a.exe", EIO}}, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListFault fault;
        fault.folder = "c:\\L\\";
        fault.readsBefore = c.readsBefore;
        fault.examine = c.examine;
        // The hook is a global pointer to a local object, so it is removed right after the search,
        // before the object goes out of scope.
        SetFileFaultHook(&fault);
        const std::string got = ListedAndWhy(c.pattern);
        SetFileFaultHook(nullptr);
        // What was read and examined is listed, in name order, dots first.
        std::vector<std::string> kept;
        // The order in which readdir returns names depends on the file system, so which two
        // entries came before the failure is not known in advance. The expected text is built from
        // the names the hook recorded, less those that failed or don't match.
        for (const std::string& n : fault.read) {
            bool failed = false;
            for (const auto& [name, error] : c.examine) failed = failed || name == n;
            const bool wanted = c.pattern.ends_with("*.*") || n.ends_with(".exe");
            if (!failed && wanted) kept.push_back(n);
        }
        std::sort(kept.begin(), kept.end());
        // The dots don't depend on reading the folder: with readsBefore = 0 the expected text is
        // still ". .. " followed by the error.
        std::string want = c.pattern.ends_with("*.exe") ? "" : ". .. ";
        for (const std::string& n : kept) want += n + " ";
        if (c.readsBefore >= 0) {
            // Shows that the read failed at the chosen point and that the search did not go on
            // reading after it.
            EXPECT_EQ(fault.read.size(), static_cast<std::size_t>(c.readsBefore));
        }
        EXPECT_EQ(got, want + "| " + std::to_string(c.listError));
    }
    // Without the fault the whole folder is listed.
    EXPECT_EQ(ListedAndWhy("c:\\L\\*.*"), ". .. a.exe b.exe c.exe d.txt sub | 0");
}

TEST_F(FileFindTest, AFolderWithReadButNoSearchPermissionListsNothingAndSaysWhy) {
    // Root examines any entry, so the search runs as an ordinary user here. Every folder on the
    // way must let that user through.
    ASSERT_EQ(::chmod(dir_.root().c_str(), 0755), 0);
    dir_.MakeDir("N");
    dir_.Write("N/a.exe", "x");
    dir_.MakeDir("N/sub");
    // With read but no search permission the names can be read, but each examination fails with
    // EACCES, so only the dots remain.
    ASSERT_EQ(::chmod(dir_.Host("N").c_str(), 0744), 0);  // others may read it, not search it
    std::string why;
    const auto got = in_child::Run(
        {in_child::kNobody, {}, {}}, [] { return ListedAndWhy("c:\\N\\*.*"); }, why);
    // The child can't always be set up as asked; the reason is then reported as a skip, not as a
    // failure.
    if (!got) GTEST_SKIP() << why;
    EXPECT_EQ(*got, ". .. | " + std::to_string(EACCES));
    // Root sees the entries.
    EXPECT_EQ(ListedAndWhy("c:\\N\\*.*"), ". .. a.exe sub | 0");
}

// A bind mount of a folder from the same file system has the same device number as its
// surroundings, so comparing device numbers would not reveal it.
TEST_F(FileFindTest, ABindMountOfTheSameFileSystemIsLeftOut) {
    dir_.MakeDir("M");
    dir_.MakeDir("M/plain");
    dir_.MakeDir("M/mnt");
    dir_.MakeDir("outside");
    dir_.Write("outside/o.exe", "x");
    std::string why;
    // The child mounts "outside" on M/mnt and keeps its user. It lists both the parent folder and
    // the mount point, joined by " / ".
    const auto got = in_child::Run(
        {-1, dir_.Host("outside"), dir_.Host("M/mnt")},
        [] { return ListedAndWhy("c:\\M\\*.*") + " / " + ListedAndWhy("c:\\M\\mnt\\*.*"); }, why);
    if (!got) GTEST_SKIP() << why;
    // The mount point is not listed; named as a folder of its own, it is.
    EXPECT_EQ(*got, ". .. plain | 0 / . .. o.exe | 0");
}

TEST_F(FileFindTest, NextAfterTheLastEntryKeepsItCurrent) {
    CFileFind find;
    ASSERT_TRUE(find.FindFile("c:\\A\\b.exe"));
    // Before the first FindNextFile there is no current entry, so the name is empty.
    EXPECT_EQ(find.GetFileName(), "");
    EXPECT_FALSE(find.FindNextFile());
    EXPECT_EQ(find.GetFileName(), "b.exe");
    // A call past the end returns false again and leaves the last entry in place; Close is what
    // clears it.
    EXPECT_FALSE(find.FindNextFile());
    EXPECT_EQ(find.GetFileName(), "b.exe");
    find.Close();
    EXPECT_EQ(find.GetFileName(), "");
}

TEST(FileFindDevices, ASubFolderOnAnotherFileSystemIsLeftOut) {
    struct stat root {
    }, proc{};
    // The test needs /proc to have a device number other than that of the root; otherwise nothing
    // would be left out.
    if (::stat("/", &root) != 0 || ::stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev)
        GTEST_SKIP() << "/proc is not a separate file system here";
    DriveTable::Get().Replace({Drive{'c', "/"}});
    // Seeing "etc" proves that the root really was listed, so the absence of "proc" isn't merely
    // an empty result.
    bool sawProc = false, sawEtc = false;
    CFileFind find;
    ASSERT_TRUE(find.FindFile("c:\\*.*"));
    bool more = true;
    while (more) {
        more = find.FindNextFile();
        sawProc = sawProc || find.GetFileName() == "proc";
        sawEtc = sawEtc || find.GetFileName() == "etc";
    }
    EXPECT_FALSE(sawProc);
    EXPECT_TRUE(sawEtc);
    // Named directly, the other file system is found.
    ASSERT_TRUE(find.FindFile("c:\\proc"));
    // FindFile alone makes no entry current, so this call is needed before asking about it.
    find.FindNextFile();
    EXPECT_TRUE(find.IsDirectory());
}

}  // namespace
