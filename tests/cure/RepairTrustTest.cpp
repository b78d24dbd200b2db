// The cure acts only on the file it scanned, as it was scanned: a file changed in place or a
// folder swapped after the scan is left alone; a cure killed while it writes its copy leaves
// nothing that a later cure does not remove; a folder that cannot be written is named as the
// reason; and the copy keeps the original's extended attributes, ACL and holes.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "cure/AtomicInstall.h"
#include "cure/ByteSource.h"
#include "cure/Recipes.h"
#include "cure/Repairs.h"
#include "platform/File.h"
#include "platform/FaultInjection.h"
#include "platform/FolderPath.h"
#include "scan/ChunkReader.h"
#include "scan/FileScan.h"
#include "scan/ScanPipeline.h"
#include "tests/cure/CureDir.h"
#include "tests/cure/DemoMatcher.h"
#include "tests/cure/ScannedFile.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Runs `body` in a child process and hands back what it wrote to its pipe (its exit status
// in `status`).
std::string InChild(const std::function<std::string()>& body, int* status = nullptr) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        std::string out;
        try {
            out = body();
        } catch (const std::exception& e) {
            out = std::string("exception: ") + e.what();
        }
        if (::write(pipefd[1], out.data(), out.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (status != nullptr) *status = st;
    return out;
}

bool BecomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// The folder holds exactly these files with exactly these bytes.
void ExpectFiles(const CureDir& dir, const std::string& folder, const std::map<std::string, Bytes>& files) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : files) {
        names.insert(name);
        EXPECT_EQ(dir.Read(folder + name), bytes) << name;
    }
    EXPECT_EQ(dir.Names(folder), names);
}

// A file changed after the scan (in place, keeping its inode, or appended to) is not
// treated, whether the scan's times are known or only its bytes can tell.
TEST(CureFile, AFileChangedSinceTheScanIsNotTreated) {
    const Bytes infected = SampleOf("COM").infected[0].bytes;
    Bytes clean = Pattern(infected.size(), 3);
    Bytes otherCategory = Pattern(infected.size(), 4);
    Plant(otherCategory, "Parasitic", 10);
    Bytes appended = infected;
    appended.insert(appended.end(), 100, 0x90);
    struct Case {
        const char* what;
        Bytes now;
        bool stampKnown;
    };
    const Case cases[] = {
        {"clean bytes copied over it", clean, true},
        {"clean bytes copied over it, times unknown", clean, false},
        {"another category's signature, times unknown", otherCategory, false},
        {"bytes appended", appended, true},
    };
    for (const Case& c : cases) {
        for (CureAction action : {CureAction::heal, CureAction::kill}) {
            SCOPED_TRACE(testing::Message() << c.what << (action == CureAction::kill ? " Kill" : " Heal"));
            CureDir dir;
            dir.Write("HOST.COM", infected);
            ScannedFile scanned = Scanned("HOST.COM");
            scanned.category = "COM";
            if (!c.stampKnown) {
                scanned.stamp.reset();
                scanned.size.reset();
            }
            dir.Write("HOST.COM", c.now);  // truncated and rewritten: the same inode
            ASSERT_EQ(Scanned("HOST.COM").id, scanned.id);
            const CureOutcome outcome = CureFile(Category::com, action, scanned, DemoMatcher());
            EXPECT_EQ(outcome.kind, CureOutcome::notTreated);
            EXPECT_EQ(outcome.reason, kChangedSinceScan);
            ExpectFiles(dir, "", {{"HOST.COM", c.now}});
        }
    }
}

// The user swaps the walked folder for another one that holds a second name of the same
// file: the file is the scanned one, but the folder is not, so nothing in it is touched.
TEST(CureFile, AFolderSwappedForAnotherHoldingTheSameFileIsLeftAlone) {
    const Bytes infected = SampleOf("COM").infected[0].bytes;
    for (CureAction action : {CureAction::heal, CureAction::kill}) {
        SCOPED_TRACE(action == CureAction::kill ? "Kill" : "Heal");
        CureDir dir;
        dir.MakeDir("sub");
        dir.MakeDir("other");
        dir.Write("sub/X.COM", infected);
        ASSERT_EQ(::link(dir.Host("sub/X.COM").c_str(), dir.Host("other/X.COM").c_str()), 0);
        const ScannedFile scanned = Scanned("sub/X.COM");
        std::filesystem::rename(dir.Host("sub"), dir.Host("walked"));
        std::filesystem::rename(dir.Host("other"), dir.Host("sub"));
        const CureOutcome outcome = CureFile(Category::com, action, scanned, DemoMatcher());
        EXPECT_EQ(outcome.kind, CureOutcome::notTreated);
        EXPECT_EQ(outcome.reason, "a folder on its path is not the folder the scan walked");
        ExpectFiles(dir, "sub/", {{"X.COM", infected}});
        ExpectFiles(dir, "walked/", {{"X.COM", infected}});
    }
}

// The drive's root is the user's configuration and may itself lie under a link.
TEST(HealFile, ADriveRootUnderALinkIsFollowed) {
    CureDir dir;
    dir.MakeDir("real");
    const Sample& com = SampleOf("COM");
    dir.Write("real/HOST.COM", com.infected[0].bytes);
    ASSERT_EQ(::symlink(dir.Host("real").c_str(), dir.Host("drive").c_str()), 0);
    DriveTable::Get().Replace({Drive{'c', dir.Host("drive")}});
    FileStatus status;
    ASSERT_TRUE(CFile::GetStatus("c:\\HOST.COM", status, false));
    ScannedFile scanned{"c:\\HOST.COM", status.id, status.size};
    FileStatus root;
    ASSERT_TRUE(CFile::GetStatus("c:\\", root, true));
    scanned.folders = {root.id};
    const CureOutcome outcome = HealFile(Category::com, scanned, DemoMatcher());
    EXPECT_EQ(outcome.kind, CureOutcome::healed) << outcome.reason;
    EXPECT_EQ(dir.Read("real/HOST.COM"), com.healed[0].bytes);
}

// Blocks the first write of a repaired copy until the process is killed, after telling the
// test through a pipe; optionally refuses unnamed copies, as a file system without them does.
class StallCopy : public FileFaultHook {
public:
    StallCopy(int ready, bool named) : ready_(ready), named_(named) { SetFileFaultHook(this); }
    ~StallCopy() override { SetFileFaultHook(nullptr); }
    StallCopy(const StallCopy&) = delete;
    StallCopy& operator=(const StallCopy&) = delete;
    int OnCreateUnnamed(std::string_view) override { return named_ ? EOPNOTSUPP : 0; }
    int OnWrite(std::string_view, std::uint64_t, std::uint32_t, std::uint32_t&) override {
        if (::write(ready_, "w", 1) != 1) ::_exit(3);
        for (;;) ::pause();
    }

private:
    int ready_;
    bool named_;
};

TEST(HealFile, ACureKilledWhileWritingItsCopyLeavesNothingThatTheNextCureKeeps) {
    const Sample& com = SampleOf("COM");
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named copy" : "unnamed copy");
        CureDir dir;
        dir.Write("HOST.COM", com.infected[0].bytes);
        dir.Write("B.COM", com.infected[0].bytes);
        const ScannedFile scanned = Scanned("HOST.COM");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            StallCopy stall(ready[1], named);
            try {
                HealFile(Category::com, scanned, DemoMatcher());
            } catch (...) {}
            ::_exit(0);
        }
        ::close(ready[1]);
        char got = 0;
        ASSERT_EQ(::read(ready[0], &got, 1), 1);  // the copy is being written
        ::close(ready[0]);
        const std::set<std::string> during = dir.Names();
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::set<std::string> after = dir.Names();
        EXPECT_EQ(dir.Read("HOST.COM"), com.infected[0].bytes);
        if (!named) {
            EXPECT_EQ(after, (std::set<std::string>{"B.COM", "HOST.COM"}));
        } else {
            // The named copy stays until the next cure in the folder, which removes it.
            EXPECT_EQ(after.size(), 3u);
            EXPECT_EQ(during, after);
            const std::string leftover = *after.begin();
            EXPECT_EQ(leftover.rfind(".vomarel-copy-", 0), 0u) << leftover;
        }
        ASSERT_EQ(HealFile(Category::com, Scanned("B.COM"), DemoMatcher()).kind, CureOutcome::healed);
        EXPECT_EQ(dir.Names(), (std::set<std::string>{"B.COM", "HOST.COM"}));
        EXPECT_EQ(dir.Read("B.COM"), com.healed[0].bytes);
    }
}

// A named copy whose maker still runs is never removed by another cure.
TEST(HealFile, ACopyOfARunningCureIsKept) {
    CureDir dir;
    const Sample& com = SampleOf("COM");
    dir.Write("HOST.COM", com.infected[0].bytes);
    std::string start;
    ASSERT_TRUE(CFile::ReadWholeHostFile("/proc/1/stat", start));
    const std::size_t close = start.rfind(')');
    std::size_t pos = close + 2;
    for (int field = 3; field < 22; ++field) pos = start.find(' ', pos) + 1;
    const unsigned long long started = std::strtoull(start.c_str() + pos, nullptr, 10);
    // Process 1 runs, started at `started`; a process 1 that started later is not it.
    const std::string running = ".vomarel-copy-1-" + std::to_string(started) + "-000000000002";
    const std::string gone = ".vomarel-copy-1-" + std::to_string(started + 1) + "-000000000001";
    dir.Write(running, Pattern(10));
    dir.Write(gone, Pattern(10));
    ASSERT_EQ(HealFile(Category::com, Scanned("HOST.COM"), DemoMatcher()).kind, CureOutcome::healed);
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"HOST.COM", running}));
}

// As an ordinary user, a writable file in a folder that user cannot write: the copy cannot
// be put beside it, which is the reason given, and nothing is written.
TEST(HealFile, AFolderThatCannotBeWrittenIsTheReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the cure as another user";
    CureDir dir;
    ::chmod(dir.Root().c_str(), 0755);  // root's folder: the user may enter it, not write it
    const Sample& com = SampleOf("COM");
    dir.Write("HOST.COM", com.infected[0].bytes, 0666);
    ASSERT_EQ(::chown(dir.Host("HOST.COM").c_str(), kNobody, kNogroup), 0);
    const ScannedFile scanned = Scanned("HOST.COM");
    const std::string reason = InChild([&] {
        if (!BecomeNobody()) return std::string("could not become nobody");
        try {
            const CureOutcome outcome = HealFile(Category::com, scanned, DemoMatcher());
            return std::string(outcome.kind == CureOutcome::notTreated ? "not treated: " : "treated: ") +
                   outcome.reason;
        } catch (const CFileException& e) {
            return "raised: " + e.GetErrorMessage();
        }
    });
    EXPECT_EQ(reason, std::string("not treated: ") + kFolderNotWritable);
    ExpectFiles(dir, "", {{"HOST.COM", com.infected[0].bytes}});
}

// A POSIX access ACL as the kernel stores it in system.posix_acl_access: user::rw-,
// user:nobody:r--, group::r--, mask::r--, other::r--.
Bytes AccessAcl() {
    Bytes acl;
    auto put = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        for (int i = 0; i < 2; ++i) acl.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
        for (int i = 0; i < 2; ++i) acl.push_back(static_cast<std::uint8_t>(perm >> (8 * i)));
        for (int i = 0; i < 4; ++i) acl.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    };
    for (int i = 0; i < 4; ++i) acl.push_back(i == 0 ? 2 : 0);  // version 2
    put(0x01, 6, 0xFFFFFFFF);
    put(0x02, 4, kNobody);
    put(0x04, 4, 0xFFFFFFFF);
    put(0x10, 4, 0xFFFFFFFF);
    put(0x20, 4, 0xFFFFFFFF);
    return acl;
}

Bytes Xattr(const std::string& path, const char* name) {
    const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) return {};
    Bytes value(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return value;
}

// The copy keeps the original's attributes, its ACL and, as root, its owner and group.
TEST(HealFile, TheCopyKeepsExtendedAttributesTheAclAndTheOwner) {
    CureDir dir;
    const Sample& com = SampleOf("COM");
    dir.Write("HOST.COM", com.infected[0].bytes, 0644);
    const std::string host = dir.Host("HOST.COM");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(host.c_str(), kNobody, kNogroup), 0);
    }
    const Bytes note{'k', 'e', 'p', 't', 0, 1};
    if (::setxattr(host.c_str(), "user.note", note.data(), note.size(), 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    const Bytes acl = AccessAcl();
    ASSERT_EQ(::setxattr(host.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    ASSERT_EQ(HealFile(Category::com, Scanned("HOST.COM"), DemoMatcher()).kind, CureOutcome::healed);
    EXPECT_EQ(dir.Read("HOST.COM"), com.healed[0].bytes);
    EXPECT_EQ(Xattr(host, "user.note"), note);
    EXPECT_EQ(Xattr(host, "system.posix_acl_access"), acl);
    EXPECT_EQ(dir.Mode("HOST.COM"), 0644u);
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    if (root) {
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNogroup);
    }
}

// 4 GiB of which 8 KiB hold data (the infection at the start, a block at the end), repaired
// by the COM recipe and installed as a heal installs it (the heal reads the whole length
// again first, which is left out here to keep the test quick): the repaired file has the
// same length, the repaired bytes, and still only about 8 KiB on disk.
TEST(InstallRepaired, ASparseFileStaysSparse) {
    CureDir dir;
    constexpr std::uint64_t kLength = 4ull << 30;
    const std::string host = dir.Host("HUGE.COM");
    const Bytes head = Pattern(4096, 5);
    const Bytes tail = Pattern(4096, 6);
    {
        const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), 4096);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(kLength - 4096)), 4096);
        ::close(fd);
    }
    struct stat before {};
    ASSERT_EQ(::stat(host.c_str(), &before), 0);
    if (before.st_blocks * 512 > (1 << 20))
        GTEST_SKIP() << "the temporary folder's file system keeps no holes";

    const FolderOpen where = OpenFolderOf("c:\\HUGE.COM", {});
    ASSERT_TRUE(where.Open());
    CFile original;
    ASSERT_TRUE(original.OpenAt(where.folder, where.name, CFile::modeReadWrite | CFile::shareExclusive));
    FileSource source(original);
    const RecipeResult recipe = *PlanInPlace(Category::com, source);
    ASSERT_FALSE(recipe.Refused()) << recipe.refusal;
    ASSERT_TRUE(InstallRepaired(source, *recipe.plan, where.folder, where.name, "c:\\HUGE.COM", original,
                                original, [] { return true; }));
    original.Abort();

    struct stat after {};
    ASSERT_EQ(::stat(host.c_str(), &after), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(after.st_size), kLength);
    EXPECT_LE(after.st_blocks, before.st_blocks + 16) << "blocks before " << before.st_blocks;

    // The COM repair: the first three bytes from 427 before the end, the last 733 bytes
    // zero but for 0xFF at their start.
    Bytes expectedHead = head;
    std::copy(tail.end() - 427, tail.end() - 424, expectedHead.begin());
    Bytes expectedTail = tail;
    std::fill(expectedTail.end() - 733, expectedTail.end(), 0);
    expectedTail[4096 - 733] = 0xFF;
    const int fd = ::open(host.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Bytes gotHead(4096), gotTail(4096), gotMiddle(4096);
    EXPECT_EQ(::pread(fd, gotHead.data(), 4096, 0), 4096);
    EXPECT_EQ(::pread(fd, gotMiddle.data(), 4096, static_cast<off_t>(kLength / 2)), 4096);
    EXPECT_EQ(::pread(fd, gotTail.data(), 4096, static_cast<off_t>(kLength - 4096)), 4096);
    ::close(fd);
    EXPECT_EQ(gotHead, expectedHead);
    EXPECT_EQ(gotMiddle, Bytes(4096, 0));
    EXPECT_EQ(gotTail, expectedTail);
}

// What the dialog's scan lists and the cure entry its routines use, under the swap race of
// the command line's test: user nobody swaps its folder with a link to a folder of root's
// while root scans and treats the tree; nothing in root's folder may change.
class Collect : public ScanSink {
public:
    void FileInfected(const ScanRecord& file) override { files.push_back(file); }
    std::vector<ScanRecord> files;
};

TEST(CureFile, AFolderSwappedForALinkDuringTheCureChangesNothingOutsideTheTree) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: root cures while user nobody swaps the folder";
    CureDir dir;
    ::chmod(dir.Root().c_str(), 0755);
    dir.MakeDir("tree");
    dir.MakeDir("tree/home");
    dir.MakeDir("tree/home/user");
    dir.MakeDir("outside");
    for (const char* folder : {"tree/home", "tree/home/user"})
        ASSERT_EQ(::chown(dir.Host(folder).c_str(), kNobody, kNogroup), 0);
    const Bytes com = SampleOf("COM").infected[0].bytes;
    const Bytes over = SampleOf("Overwrite1").infected[0].bytes;
    constexpr int kFiles = 400;
    auto name = [](int i) {
        char text[32];
        std::snprintf(text, sizeof text, "U%04d.COM", i);
        return std::string(text);
    };
    for (int i = 0; i < kFiles; ++i) dir.Write("outside/" + name(i), i % 2 == 0 ? com : over);
    ASSERT_EQ(::symlink(dir.Host("outside").c_str(), dir.Host("tree/home/link").c_str()), 0);
    std::map<std::string, Bytes> outside;
    for (const std::string& n : dir.Names("outside")) outside[n] = dir.Read("outside/" + n);
    const int userFd = ::open(dir.Host("tree/home/user").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(userFd, 0);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        if (!BecomeNobody()) ::_exit(3);
        const int home = ::open(dir.Host("tree/home").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool told = false;
        for (;;) {
            if (::renameat2(home, "user", home, "link", RENAME_EXCHANGE) == 0 && !told)
                told = ::write(ready[1], "s", 1) == 1;
        }
    }
    ::close(ready[1]);
    char swapped = 0;
    const bool running = ::read(ready[0], &swapped, 1) == 1;
    ::close(ready[0]);

    // A round whose walk happened to meet only the link treats nothing; rounds go on, to a
    // bound, until three of them have treated files while the attacker swapped.
    int treated = 0;
    int treatingRounds = 0;
    for (int round = 0; running && round < 12 && treatingRounds < 3; ++round) {
        const int treatedBefore = treated;
        for (int i = 0; i < kFiles; ++i) {
            const Bytes& bytes = i % 2 == 0 ? com : over;
            const int fd = ::openat(userFd, name(i).c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ASSERT_EQ(::fchown(fd, kNobody, kNogroup), 0);
            ::close(fd);
        }
        CountingControl control;
        Collect found;
        RunScan(
            {"c:\\tree\\"}, ScanRules{}, 1,
            [&](const std::string& path) { return ScanFile(path, kScanChunkSize, DemoMatcher(), control); },
            found);
        for (const ScanRecord& f : found.files) {
            ScannedFile scanned{f.path, f.id, f.size};
            scanned.stamp = f.stamp;
            scanned.folders = f.folders;
            scanned.category = f.category;
            const Category category = *CategoryFromName(f.category);
            try {
                const CureOutcome outcome =
                    CureFile(category, IsCurable(category) ? CureAction::heal : CureAction::kill, scanned,
                             DemoMatcher());
                treated += outcome.Treated() ? 1 : 0;
            } catch (const CFileException&) {
                // The dialog stops its pass here; the race goes on with the next file.
            }
        }
        if (treated > treatedBefore) ++treatingRounds;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    ::close(userFd);
    ASSERT_TRUE(running) << "the attacker never swapped the folder";
    EXPECT_GT(treated, 0) << "no file was treated: the race was never run";

    std::map<std::string, Bytes> after;
    for (const std::string& n : dir.Names("outside")) after[n] = dir.Read("outside/" + n);
    EXPECT_EQ(after.size(), outside.size());
    EXPECT_TRUE(after == outside) << "the outside folder changed";
}

}  // namespace
