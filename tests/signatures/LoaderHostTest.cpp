// The signature loader on what only POSIX hosts have: a file without read permission (for
// root too) and a FIFO, which must never be opened (it would block the load).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "signatures/SignatureList.h"

TEST(Loader, AnUnreadableFileOrAFifoLoadsNothing) {
    char pattern[] = "/tmp/vomarel-loader-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string unreadable = dir + "/locked.dat";
    std::ofstream(unreadable, std::ios::binary) << "1\nCOM 1 E9\n";
    ASSERT_EQ(::chmod(unreadable.c_str(), 0200), 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo.dat").c_str(), 0644), 0);
    for (const std::string name : {"locked.dat", "fifo.dat"}) {
        SCOPED_TRACE(name);
        SignatureList list;
        LoadReport report;
        EXPECT_EQ(LoadSignatureFile((dir + "/" + name).c_str(), list, &report), 1);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.first, nullptr);
        EXPECT_EQ(list.cursor, nullptr);
        EXPECT_FALSE(report.complete);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
