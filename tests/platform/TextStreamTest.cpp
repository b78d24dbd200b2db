// The scan log's stream: line ends stored as CR LF, the two open modes, the names it refuses,
// a failing write, and the flush at process exit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "TestDir.h"
#include "platform/FaultInjection.h"
#include "platform/TextStream.h"

namespace {

TEST(TextStream, StoresLineEndsAsCrLf) {
    TestDir dir;
    FILE* f = OpenTextStream("c:\\scan.txt", "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%s", "c:\\a\\b.exe");
    std::fprintf(f, " --- Infected by %s\n", "COM");
    // The first newline ended the line written above, so these two add empty lines and "last"
    // stays without a line end: three CR LF pairs in a row, then four bare letters. A translation
    // that closed an unfinished last line would fail here.
    std::fputs("\n\nlast", f);
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(dir.Read("scan.txt"), "c:\\a\\b.exe --- Infected by COM\r\n\r\n\r\nlast");
}

TEST(TextStream, LongTextThroughTheBufferStaysExact) {
    TestDir dir;
    FILE* f = OpenTextStream("c:\\big.txt", "w");
    ASSERT_NE(f, nullptr);
    std::string expected;
    // The 5000 lines come to 53,890 bytes with CR LF, more than a usual stdio buffer holds, so
    // line ends meet buffer edges at many different places. A doubled or lost CR at an edge would
    // break the comparison.
    for (int i = 0; i < 5000; ++i) {
        std::fprintf(f, "line %d\n", i);
        expected += "line " + std::to_string(i) + "\r\n";
    }
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(dir.Read("big.txt"), expected);
}

TEST(TextStream, AppendAddsAndOverwriteStartsAgain) {
    TestDir dir;
    dir.Write("log.txt", "old\r\n");
    FILE* f = OpenTextStream("c:\\log.txt", "a");
    ASSERT_NE(f, nullptr);
    std::fputs("one\n", f);
    std::fclose(f);
    EXPECT_EQ(dir.Read("log.txt"), "old\r\none\r\n");
    // The file holds ten bytes at this point and the new text has five, so a "w" that failed to
    // truncate would leave the old tail visible.
    f = OpenTextStream("c:\\log.txt", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("two\n", f);
    std::fclose(f);
    EXPECT_EQ(dir.Read("log.txt"), "two\r\n");
    f = OpenTextStream("c:\\new.txt", "a");  // "a" creates a missing file
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(dir.Exists("new.txt"));
}

TEST(TextStream, RelativeNamesUseTheCurrentDirectory) {
    TestDir dir;
    dir.MakeDir("logs");
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.root().c_str()), 0);
    FILE* f = OpenTextStream("logs\\scan.txt", "w");
    // Going back comes before the check of f, because a failing ASSERT returns at once and would
    // leave later tests in a folder that is being removed.
    ASSERT_EQ(::chdir(old), 0);
    ASSERT_NE(f, nullptr);
    std::fputs("x\n", f);
    std::fclose(f);
    EXPECT_EQ(dir.Read("logs/scan.txt"), "x\r\n");
}

TEST(TextStream, RefusesWhatItCannotOpen) {
    TestDir dir;
    dir.Write("readonly.txt", "keep", 0444);
    dir.MakeDir("folder");
    ::mkfifo(dir.Host("fifo.txt").c_str(), 0644);
    struct {
        const char* name;
        const char* mode;
    } cases[] = {
        {"c:\\missing\\scan.txt", "w"},
        {"c:\\readonly.txt", "w"},
        {"c:\\readonly.txt", "a"},
        {"c:\\folder", "a"},
        {"c:\\fifo.txt", "w"},
        {"q:\\scan.txt", "w"},
        {"", "w"},
        {"c:\\ok.txt", "r"},
        {"c:\\ok.txt", "w+"},
    };
    // A plain open of a FIFO for writing waits for a reader, so a missing check for it shows as a
    // hanging test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = OpenTextStream(c.name, c.mode);
        EXPECT_EQ(f, nullptr);
        if (f != nullptr) std::fclose(f);
    }
    EXPECT_EQ(dir.Read("readonly.txt"), "keep");
    // The two refused modes must be turned down before anything is created.
    EXPECT_FALSE(dir.Exists("ok.txt"));
}

struct FailWrites : FileFaultHook {
    int OnWrite(std::string_view, uint64_t, uint32_t, uint32_t&) override { return ENOSPC; }
};

TEST(TextStream, FailingWriteIsAnErrorOfTheStream) {
    TestDir dir;
    FILE* f = OpenTextStream("c:\\scan.txt", "w");
    ASSERT_NE(f, nullptr);
    FailWrites hook;
    SetFileFaultHook(&hook);
    std::fputs("lost\n", f);
    // The five bytes only reached the stream's buffer in fputs; the flush makes the write that
    // meets ENOSPC.
    EXPECT_EQ(std::fflush(f), EOF);
    EXPECT_TRUE(std::ferror(f));
    // The hook is a local object, so it is taken out before it goes out of scope.
    SetFileFaultHook(nullptr);
    std::fclose(f);
}

FILE* g_exitStream = nullptr;

TEST(TextStream, ExitFlushesTheStream) {
    TestDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if defined(__SANITIZE_ADDRESS__)
        // The stream is left open on purpose; the leak check at exit would end the child
        // before the C library flushes it.
        __lsan_disable();
#endif
        g_exitStream = OpenTextStream("c:\\exit.txt", "w");
        if (g_exitStream == nullptr) ::_exit(3);
        std::fprintf(g_exitStream, "Skan finished on %s\n", "now");
        // exit() does not unwind the stack, so the child never destroys its copy of dir and the
        // folder stays for the parent to read and remove.
        std::exit(0);  // no fclose: exit() flushes every open stream
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("exit.txt"), "Skan finished on now\r\n");
}

}  // namespace
