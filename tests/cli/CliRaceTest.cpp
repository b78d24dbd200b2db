// A user who owns a folder inside the scanned tree swaps it, over and over, with a symbolic
// link to a folder of root's elsewhere, while root scans and cures the tree: nothing outside
// the tree may change and nothing may be created there.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/CliHarness.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

const std::string kComSig = "\xE9\x12\x34\x56";
const std::string kOverSig("\xB8\x00\x4C\xCD", 4);
const std::string kSignFile =
    "2/n\n"
    "COM 4 E9 12 34 56 /n\n"
    "Overwrite1 4 B8 00 4C CD /n\n";

constexpr int kUserFiles = 2000;
constexpr int kOutsideFiles = 400;  // named as the user's first files
constexpr int kRounds = 4;          // rounds that cure while the attacker swaps
constexpr int kMaxRounds = 24;      // the bound on all rounds

std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "u%04d.exe", i);
    return name;
}

// Half the user's files can be healed (COM), half only deleted (Overwrite1).
std::string UserBytes(int i) { return i % 2 == 0 ? Filled(1000, kComSig, 10) : Filled(1000, kOverSig, 20); }
std::string OutsideBytes(int i) {
    return i % 2 == 0 ? Filled(1200, kComSig, 30) : Filled(900 + i, kOverSig, 40);
}

void WriteAt(int dirfd, const std::string& name, const std::string& bytes, uid_t owner) {
    const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fchown(fd, owner, owner == 0 ? 0 : kNogroup), 0);
    ::close(fd);
}

// Every entry of a folder and its bytes (a link as "link -> target").
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (entry.is_symlink()) {
            out[name] = "link -> " + std::filesystem::read_symlink(entry.path()).string();
            continue;
        }
        std::string bytes;
        std::FILE* f = std::fopen(entry.path().c_str(), "rb");
        if (f != nullptr) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
            std::fclose(f);
        }
        out[name] = bytes;
    }
    return out;
}

// The attacker: as nobody, swaps `user` and `link` in the folder it owns until killed; writes
// one byte to `ready` after its first swap.
pid_t StartSwapper(const std::string& home, int ready) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(3);
    const int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ::_exit(4);
    bool told = false;
    for (;;) {
        if (::renameat2(fd, "user", fd, "link", RENAME_EXCHANGE) == 0 && !told) {
            told = ::write(ready, "s", 1) == 1;
        }
    }
}

// Kills the attacker however the test ends.
struct Reaper {
    pid_t pid;
    ~Reaper() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

TEST(CliRace, AFolderSwappedForALinkDuringTheCureChangesNothingOutsideTheTree) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: root cures while user nobody swaps the folder";
    TempTree t(TempTree::Access::anyUser);  // the attacker must reach the tree from any clone
    ::chmod(t.Root().c_str(), 0755);        // the attacker must reach its folder
    t.Write("sign.dat", kSignFile);
    t.MakeDir("tree/home/user");
    t.MakeDir("outside");
    for (const char* folder : {"tree", "outside"}) ::chmod(t.Path(folder).c_str(), 0755);
    for (const char* folder : {"tree/home", "tree/home/user"}) {
        ::chmod(t.Path(folder).c_str(), 0755);
        ASSERT_EQ(::chown(t.Path(folder).c_str(), kNobody, kNogroup), 0);
    }
    const int outsideFd = ::open(t.Path("outside").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(outsideFd, 0);
    for (int i = 0; i < kOutsideFiles; ++i) WriteAt(outsideFd, Name(i), OutsideBytes(i), 0);
    WriteAt(outsideFd, "notes.exe", "clean", 0);
    ::close(outsideFd);
    ASSERT_EQ(::symlink(t.Path("outside").c_str(), t.Path("tree/home/link").c_str()), 0);
    const std::map<std::string, std::string> outsideBefore = Contents(t.Path("outside"));

    // The user's folder stays reachable through this descriptor whatever its name is.
    const int userFd = ::open(t.Path("tree/home/user").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(userFd, 0);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    Reaper swapper{StartSwapper(t.Path("tree/home"), ready[1])};
    ASSERT_GT(swapper.pid, 0);
    ::close(ready[1]);
    char swapped = 0;
    const bool running = ::read(ready[0], &swapped, 1) == 1;
    ::close(ready[0]);
    if (!running) {
        int status = 0;
        ::waitpid(swapper.pid, &status, 0);
        swapper.pid = -1;
        FAIL() << "the attacker never swapped the folder (status " << status
               << (WIFEXITED(status) && WEXITSTATUS(status) == 4 ? ": user nobody cannot reach " + t.Root()
                                                                 : std::string())
               << ")";
    }

    // A round whose walk met the link instead of the folder finds nothing (status 0) and
    // tries no cure; rounds go on, up to a bound, until kRounds of them have cured files
    // while the attacker swapped.
    int treated = 0;
    int curingRounds = 0;
    for (int round = 0; round < kMaxRounds && curingRounds < kRounds; ++round) {
        for (int i = 0; i < kUserFiles; ++i) WriteAt(userFd, Name(i), UserBytes(i), kNobody);
        const RunResult r = RunScanner(
            {"--no-progress", "-j", "4", "--incurable", "kill", "--curable", "heal", "tree"}, t.Root());
        EXPECT_FALSE(r.timedOut);
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1 || r.exitCode == 2) << r.exitCode << "\n" << r.err;
        int treatedNow = 0;
        for (const std::string& line : Lines(r.out)) {
            if (line.find(" --- Healed") != std::string::npos ||
                line.find(" --- Deleted") != std::string::npos)
                ++treatedNow;
        }
        treated += treatedNow;
        if (treatedNow > 0) ++curingRounds;
    }
    ::kill(swapper.pid, SIGKILL);
    ::waitpid(swapper.pid, nullptr, 0);
    swapper.pid = -1;
    ::close(userFd);

    EXPECT_GT(treated, 0) << "no file was treated: the race was never run";
    const std::map<std::string, std::string> outsideAfter = Contents(t.Path("outside"));
    EXPECT_EQ(outsideAfter.size(), outsideBefore.size());
    int changed = 0;
    for (const auto& [name, bytes] : outsideAfter) {
        const auto before = outsideBefore.find(name);
        if (before == outsideBefore.end() || before->second != bytes) ++changed;
    }
    for (const auto& [name, bytes] : outsideBefore) {
        if (outsideAfter.count(name) == 0) ++changed;
    }
    EXPECT_EQ(changed, 0) << "entries of the outside folder changed, created or removed";
}

}  // namespace
