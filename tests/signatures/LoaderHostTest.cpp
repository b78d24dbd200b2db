// The signature loader on what only POSIX hosts have: a file without read permission (for
// root too) and a FIFO, which must never be opened (it would block the load).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "signatures/SignatureList.h"
#include "tests/support/TempTree.h"

TEST(Loader, AnUnreadableFileOrAFifoLoadsNothing) {
    support::TempTree dir;
    dir.Write("locked.dat", "1\nCOM 1 E9\n", 0200);
    ASSERT_EQ(::mkfifo(dir.Path("fifo.dat").c_str(), 0644), 0);
    for (const std::string name : {"locked.dat", "fifo.dat"}) {
        SCOPED_TRACE(name);
        SignatureList list;
        LoadReport report;
        EXPECT_EQ(LoadSignatureFile(dir.Path(name).c_str(), list, &report), 1);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.first, nullptr);
        EXPECT_EQ(list.cursor, nullptr);
        EXPECT_FALSE(report.complete);
    }
}
