// The harness itself: a scanner run as another user starts from any clone, and a child that
// cannot start says why.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(refused.err,
              "cli harness: cannot enter " + closed.Root() + " as user 65534: Permission denied\n");
    EXPECT_EQ(refused.out, "");
}
