// The harness itself: a scanner run as another user starts from any clone, a child that
// cannot start says why, and the folders of a test process that died are removed by the next.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "CliHarness.h"

namespace {

constexpr int kNobody = 65534;

// Every folder above `path` lets other users through (the x bit for others).
bool EveryFolderAboveIsSearchable(const std::filesystem::path& path) {
    for (std::filesystem::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (p == p.root_path()) break;
    }
    return true;
}

}  // namespace

TEST(CliHarness, AnotherUserRunsACopyOfTheScannerThatItCanReach) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the scanner as another user";
    const std::string copy = ScannerPathFor(kNobody);
    EXPECT_NE(copy, ScannerPath());
    EXPECT_EQ(ScannerPathFor(kNobody), copy);  // made once
    EXPECT_TRUE(EveryFolderAboveIsSearchable(copy)) << copy;

    TempTree t(TempTree::Access::anyUser);
    t.Write("sign.dat", "1\nCOM 4 E9 12 34 56\n");
    t.Write("a.exe", Filled(100, "\xE9\x12\x34\x56", 10));
    const RunResult r = RunScanner({"-q", "a.exe"}, t.Root(), {}, kNobody);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "a.exe --- Infected by COM\n");

    // A private tree: the user cannot enter it, and the child says so instead of running.
    TempTree closed;
    const RunResult refused = RunScanner({"--help"}, closed.Root(), {}, kNobody);
    EXPECT_EQ(refused.exitCode, 126);
    EXPECT_EQ(refused.err, "cli harness: cannot enter " + closed.Root() + " as user 65534: Permission denied\n");
    EXPECT_EQ(refused.out, "");
}

// Run in a child process by the test below: makes a tree and dies without cleaning up.
TEST(CliHarness, DISABLED_DiesWithATreeLeftBehind) {
    TempTree t;
    std::printf("tree: %s\n", t.Root().c_str());
    std::fflush(stdout);
    kill(getpid(), SIGKILL);
}

TEST(CliHarness, FoldersOfATestProcessThatDiedAreRemovedByTheNext) {
    TempTree base;  // the dead process's temporary folder, so that only its folders are swept
    const std::string command = "TMPDIR='" + base.Root() + "' /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests --gtest_filter=CliHarness.DISABLED_DiesWithATreeLeftBehind";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
    pclose(child);
    const auto at = output.find("tree: ");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string tree = output.substr(at + 6, output.find('\n', at) - at - 6);
    ASSERT_EQ(tree.rfind(base.Root() + "/vomarel-cli-", 0), 0u) << tree;
    ASSERT_TRUE(std::filesystem::exists(tree));  // killed: nothing was removed

    RemoveLeftoverFolders(base.Root());
    EXPECT_FALSE(std::filesystem::exists(tree));
    EXPECT_TRUE(std::filesystem::is_empty(base.Root()));

    // The folders of a process that still runs (this one) stay.
    TempTree mine;
    RemoveLeftoverFolders(std::filesystem::path(mine.Root()).parent_path().parent_path().string());
    EXPECT_TRUE(std::filesystem::exists(mine.Root()));
}
