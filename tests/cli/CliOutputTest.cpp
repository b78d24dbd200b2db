// vomarel-scan's outputs under pressure: names and categories that would forge lines, names
// that are not UTF-8 in JSON, links named as arguments, signals that stop the scan, standard
// descriptors that start closed, and writes that fail on stdout or on the log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliHarness.h"

namespace {

// Runs the real scanner as a child process in a temporary tree, then compares its exit status,
// stdout, stderr and log file with exact texts. Sign.dat is written from one shared signature
// text, and the sample files carry the byte strings declared beside it, so a find maps to a known
// category. Short runs go through RunScanner. Tests that signal the process or change its
// descriptors or limits start a Child, wait for output where timing matters, and call Finish for
// the result. The expected statuses are 0 for nothing found, 1 for infections found, 2 for an
// error or a refused treatment, and 128 plus the signal number for a stop.
const std::string kSignFile =
    "3\n"
    "COM 4 E9 12 34 56\n"
    "Overwrite1 4 B8 01 4C CD\n"
    "Evil\x1b]0;x\x07\x1b[2J 4 DE AD BE EF\n";  // a category holding escape sequences
// These three strings must stay equal to the hex bytes in kSignFile. If one side changes alone,
// the sample files no longer match and the tests see nothing infected.
const std::string kComSig = "\xE9\x12\x34\x56";
const std::string kOverSig = "\xB8\x01\x4C\xCD";
const std::string kEvilSig = "\xDE\xAD\xBE\xEF";

std::vector<std::string> Args(std::initializer_list<std::string> a) { return a; }

// The log text with its times replaced by "T".
std::string WithoutTimes(const std::string& log) {
    // The pattern includes the closing CR LF, so only a time that ends a line is replaced, and a
    // line ended by a bare LF would keep its time and fail the comparison.
    return std::regex_replace(log, std::regex("on [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\r\n"), "on T\r\n");
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Standard base64, for reading "path_bytes" back.
std::string FromBase64(const std::string& text) {
    // The position of a character in this string is its six-bit value, so the order matters.
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        // Padding ends the data. The two or four bits still held at that point are filler and are
        // dropped.
        if (c == '=') break;
        const auto value = digits.find(c);
        if (value == std::string::npos) throw std::runtime_error("not base64: " + text);
        // The accumulator is not masked. Old bits shift out at the top, which is well defined for
        // unsigned, and only the lowest count bits are used.
        bits = bits << 6 | static_cast<unsigned>(value);
        count += 6;
        // One digit completes at most one byte, because count is 6 or less before it is added to.
        // For "bi", 27 and 34 give 1762 with 12 bits held; shifting right by 4 yields 110, the
        // letter n, and 4 bits stay for the next digit.
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace

TEST(CliOutput, ANameOrCategoryWithControlCharactersStaysOneLineOnStdoutAndInTheLog) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    // Printed raw, this name would fill three lines, and the middle one would read as a report
    // about d:setup.exe.
    const std::string forged = "x\nd:setup.exe --- Infected by Parasitic\ny.exe";
    t.Write("t/" + forged, Filled(100, kComSig, 3));
    t.Write("t/z.exe", Filled(100, kEvilSig, 3));
    const RunResult r = RunScanner(Args({"-q", "-l", "scan.log", "--incurable", "kill", "t"}), t.Root(),
                                   {"VOMAREL_DRIVES=c=" + t.Root()});
    EXPECT_EQ(r.exitCode, 2) << r.err;  // the unknown category is not treated
    // Each control character becomes one question mark, so the category's ESC, BEL and ESC give
    // three while the printable rest of the sequences stays. The refusal repeats the category in
    // its reason, so that text has to be filtered too.
    EXPECT_EQ(r.out,
              "t/x?d:setup.exe --- Infected by Parasitic?y.exe --- Infected by COM\n"
              "t/z.exe --- Infected by Evil?]0;x??[2J\n"
              "t/z.exe --- Not treated: no repair for the category Evil?]0;x??[2J\n");
    // The log takes the same filtering but shows the path under drive c:, which VOMAREL_DRIVES
    // maps to the tree's root. It records the finds and not the refused treatment. The size 200 is
    // the two files of 100 bytes.
    EXPECT_EQ(WithoutTimes(t.Read("scan.log")),
              "Skan started on T\r\n"
              "Summary size 200\r\n"
              "c:\\t\\x?d:setup.exe --- Infected by Parasitic?y.exe --- Infected by COM\r\n"
              "c:\\t\\z.exe --- Infected by Evil?]0;x??[2J\r\n"
              "Skan finished on T\r\n");
    // Listing the signatures prints categories as well, so it needs the same filtering. The
    // leading count of the signature file is not part of the list.
    const RunResult listed = RunScanner(Args({"--list-signatures"}), t.Root());
    EXPECT_EQ(listed.out, "COM 4 E9 12 34 56\nOverwrite1 4 B8 01 4C CD\nEvil?]0;x??[2J 4 DE AD BE EF\n");
}

TEST(CliOutput, JsonNamesThatAreNotUtf8CarryTheirBytes) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    const std::vector<std::string> names = {"n/a\xFE.exe", "n/a\xFF.exe"};  // alike but for one byte
    for (const auto& name : names) t.Write(name, Filled(50, kComSig, 1));
    t.Write("n/\xC3\xBC.exe", Filled(50, kComSig, 1));
    const RunResult r = RunScanner(Args({"-q", "--json", "n"}), t.Root());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Three finds and the closing summary object make four lines. The order is by bytes: 0x61
    // sorts before 0xC3, and 0xFE before 0xFF.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(
        lines[0],
        "{\"path\":\"n/a\\ufffd.exe\",\"path_bytes\":\"bi9h/i5leGU=\",\"category\":\"COM\",\"size\":50}");
    EXPECT_EQ(
        lines[1],
        "{\"path\":\"n/a\\ufffd.exe\",\"path_bytes\":\"bi9h/y5leGU=\",\"category\":\"COM\",\"size\":50}");
    EXPECT_EQ(lines[2],
              "{\"path\":\"n/\xC3\xBC.exe\",\"category\":\"COM\",\"size\":50}");  // UTF-8: no path_bytes
    // Each decodes to the name of its own file.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const nlohmann::json object = nlohmann::json::parse(lines[i]);
        const std::string bytes = object.at("path_bytes").get<std::string>();
        // Both "path" values are identical here, so only "path_bytes" tells a reader which file is
        // meant.
        EXPECT_EQ(FromBase64(bytes), names[i]);
        EXPECT_TRUE(t.Exists(FromBase64(bytes)));
    }
}

TEST(CliOutput, ALinkNamedAsAnArgumentIsScannedAsItsTargetByItsOwnNameButNeverTreated) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    // The tree is rebuilt before each case because some cases delete real/y.exe. Old links have to
    // go first, since symlink fails on a name that exists; the result of unlink is ignored because
    // the first round has nothing to remove. The link texts start with "../" because they are
    // resolved from inside arg. The sizes 70 and 80 differ, so a reported size tells which target
    // was read.
    auto makeTree = [&] {
        t.Write("real/y.bin", Filled(70, kOverSig, 5));
        t.Write("real/y.exe", Filled(80, kOverSig, 5));
        for (const char* link : {"arg/x.exe", "arg/run.exe", "arg/x.txt", "arg/dir"})
            unlink(t.Path(link).c_str());
        t.MakeDir("arg");
        EXPECT_EQ(symlink("../real/y.bin", t.Path("arg/x.exe").c_str()),
                  0);  // an executable name for a target that has none
        EXPECT_EQ(symlink("../real/y.exe", t.Path("arg/run.exe").c_str()), 0);
        EXPECT_EQ(symlink("../real/y.exe", t.Path("arg/x.txt").c_str()), 0);  // and the other way round
        EXPECT_EQ(symlink("../real", t.Path("arg/dir").c_str()), 0);
    };
    makeTree();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        bool targetStays;  // real/y.exe
    };
    // All finds are printed before the first treatment. A link named twice is found twice but
    // refused once. One refusal gives status 2 even when another file was deleted, as in the case
    // that names both arg/run.exe and real/y.exe. In the folder case y.bin goes unreported
    // although it holds the signature, because its name is not an executable one.
    const std::vector<Case> cases = {
        {{"--incurable", "kill", "arg/x.exe"},
         2,
         "arg/x.exe --- Infected by Overwrite1\narg/x.exe --- Not treated: a link\n",
         true},
        {{"--incurable", "kill", "arg/run.exe"},
         2,
         "arg/run.exe --- Infected by Overwrite1\narg/run.exe --- Not treated: a link\n",
         true},
        {{"--incurable", "kill", "arg/x.txt"}, 0, "", true},  // not executable by the name given
        {{"arg/run.exe", "arg/run.exe"},
         1,  // no cure asked: found, as by its target
         "arg/run.exe --- Infected by Overwrite1\narg/run.exe --- Infected by Overwrite1\n",
         true},
        {{"--json", "--incurable", "kill", "arg/run.exe", "arg/run.exe"},
         2,
         "{\"path\":\"arg/run.exe\",\"category\":\"Overwrite1\",\"size\":80}\n"
         "{\"path\":\"arg/run.exe\",\"category\":\"Overwrite1\",\"size\":80}\n"
         "{\"path\":\"arg/run.exe\",\"treatment\":\"not treated\",\"reason\":\"a link\"}\n",
         true},
        // The target named by its own path as well is treated there, whatever the order.
        {{"--incurable", "kill", "arg/run.exe", "real/y.exe"},
         2,
         "arg/run.exe --- Infected by Overwrite1\nreal/y.exe --- Infected by Overwrite1\n"
         "arg/run.exe --- Not treated: a link\nreal/y.exe --- Deleted\n",
         false},
        // A link to a folder stands for the folder: its tree is scanned and treated.
        {{"--incurable", "kill", "arg/dir"},
         1,
         "arg/dir/y.exe --- Infected by Overwrite1\narg/dir/y.exe --- Deleted\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        makeTree();
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunScanner(args, t.Root());
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        // The summary object holds the run time and cannot be compared exactly, so it is cut off.
        // In the line form find returns npos, and substr then keeps the whole output.
        EXPECT_EQ(r.out.substr(0, r.out.find("{\"summary\"")), c.out);
        EXPECT_EQ(t.Exists("real/y.exe"), c.targetStays);
        EXPECT_EQ(t.Read("real/y.bin"), Filled(70, kOverSig, 5));
        // Where real/y.exe was deleted, two of these links point to nothing, yet their names must
        // still be there: a cure may not remove the link itself.
        for (const char* link : {"arg/x.exe", "arg/run.exe", "arg/x.txt", "arg/dir"})
            EXPECT_TRUE(t.Exists(link)) << link;
    }
}

TEST(CliOutput, HangupAndTerminateStopLikeInterruptWithACompleteLog) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("s/a.exe", Filled(500, kComSig, 7));
    t.Write("s/b.exe", Filled(300000));  // the scan holds here until a signal comes
    t.Write("s/c.exe", Filled(500, kComSig, 7));
    // The expected statuses are 129 for SIGHUP and 143 for SIGTERM.
    for (const int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal);
        Child child(Args({"--no-progress", "-l", "stop.log", "s"}),
                    {"VOMAREL_SCAN_TEST_HOLD=b.exe", "VOMAREL_DRIVES=c=" + t.Root()}, t.Root());
        std::string line;
        // Waiting for the first find makes sure the scan is under way before the signal is sent.
        // An earlier signal could stop the run with nothing in the log.
        ASSERT_TRUE(child.WaitForLine(line, 30));
        EXPECT_EQ(line, "s/a.exe --- Infected by COM");
        child.Signal(signal);
        const RunResult r = child.Finish(30);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 128 + signal);
        EXPECT_TRUE(Has(r.err, "Scan interrupted\n")) << r.err;
        // The size 301000 covers all three files, so it was summed before the scan. The infected
        // c.exe is absent, which shows that the scan ended at b.exe, and the closing line is still
        // written. The second round starts a new log, as --append is not given.
        EXPECT_EQ(WithoutTimes(t.Read("stop.log")),
                  "Skan started on T\r\nSummary size 301000\r\nc:\\s\\a.exe --- Infected by COM\r\nSkan "
                  "finished on T\r\n");
    }
}

// The signal masks of a running process, from /proc: "SigIgn" or "SigCgt".
unsigned long long SignalMask(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Finding the prefix at position 0 matches the field name only at the start of a line. The
        // number is hexadecimal, and stoull skips the tab before it.
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    // Returning 0 would read as a mask with no signals in it, so a process that is gone has to
    // fail loudly.
    throw std::runtime_error("no " + field + " for " + std::to_string(pid));
}

TEST(CliOutput, HangupIgnoredAtStartAsByNohupStaysIgnored) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("s/a.exe", Filled(500, kComSig, 7));
    t.Write("s/b.exe", Filled(300000));
    // Signal n is bit n - 1 in these masks, so SIGHUP, number 1, is the lowest bit.
    const unsigned long long hangup = 1ull << (SIGHUP - 1);
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored);
        ChildSetup setup;
        setup.hangupIgnored = ignored;
        Child child(Args({"--no-progress", "s"}), {"VOMAREL_SCAN_TEST_HOLD=b.exe"}, t.Root(), false, false,
                    -1, setup);
        std::string line;
        ASSERT_TRUE(child.WaitForLine(line, 30));  // the handlers are in place before the scan
        // The two masks must be opposite: a hangup ignored at the start stays ignored and gets no
        // handler, otherwise it is caught.
        EXPECT_EQ((SignalMask(child.Pid(), "SigIgn") & hangup) != 0, ignored);
        EXPECT_EQ((SignalMask(child.Pid(), "SigCgt") & hangup) != 0, !ignored);
        // The held scan does not end by itself, so SIGINT stops it in both rounds. Its number is
        // 2, hence status 130.
        child.Signal(SIGINT);
        EXPECT_EQ(child.Finish(30).exitCode, 130);
    }
}

TEST(CliOutput, AStandardDescriptorThatStartsClosedIsNotTakenByTheLog) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("d/a.exe", Filled(100, kComSig, 7));
    t.Write("d/b.exe", Filled(100));
    const std::string log =
        "Skan started on T\r\nSummary size 200\r\nc:\\d\\a.exe --- Infected by COM\r\nSkan finished on T\r\n";
    // Opening a file takes the lowest free descriptor. With 1 closed, a log opened first would
    // become stdout and receive the results between its own lines; with 2 closed it would receive
    // the summary.
    for (const int fd : {0, 1, 2}) {
        SCOPED_TRACE(fd);
        ChildSetup setup;
        setup.closeFd = fd;
        Child child(Args({"--no-progress", "-l", "d.log", "d"}), {"VOMAREL_DRIVES=c=" + t.Root()}, t.Root(),
                    false, false, -1, setup);
        const RunResult r = child.Finish(30);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(WithoutTimes(t.Read("d.log")), log);  // the results and the summary went elsewhere
        // Output to a descriptor closed from the start is lost without counting as an error: the
        // status above remains 1, unlike a write that fails on an open stdout.
        EXPECT_EQ(r.out, fd == 1 ? "" : "d/a.exe --- Infected by COM\n");
        EXPECT_EQ(r.err.empty(), fd == 2) << r.err;
    }
}

TEST(CliOutput, AWriteErrorOnStdoutIsToldStopsTheScanBeforeAnyCureAndGivesStatus2) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full on this machine";
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("w/a.exe", Filled(100, kOverSig, 7));
    t.Write("w/b.exe", Filled(100, kOverSig, 7));
    ChildSetup full;
    // Writes to /dev/full fail with ENOSPC, so the first result that reaches the device brings the
    // error.
    full.stdoutFile = "/dev/full";
    for (const char* form : {"--no-progress", "--json"}) {
        SCOPED_TRACE(form);
        Child child(Args({form, "-l", "w.log", "--incurable", "kill", "w"}), {"VOMAREL_DRIVES=c=" + t.Root()},
                    t.Root(), false, false, -1, full);
        const RunResult r = child.Finish(30);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        // The message must come first on stderr, ahead of the summary that reports the stop and
        // counts the failure as a single error.
        EXPECT_TRUE(
            r.err.starts_with("vomarel-scan: Can't write to standard output: No space left on device\n"))
            << r.err;
        EXPECT_TRUE(Has(r.err, "Scan interrupted\n")) << r.err;
        EXPECT_TRUE(Has(r.err, "Errors: 1\n")) << r.err;
        EXPECT_TRUE(t.Exists("w/a.exe"));  // a treatment that could not be reported is not made
        EXPECT_TRUE(t.Exists("w/b.exe"));
        const std::string log = WithoutTimes(t.Read("w.log"));
        // Only the start and the end of the log are fixed. Whether b.exe was still scanned before
        // the stop took effect is left open.
        EXPECT_TRUE(log.starts_with(
            "Skan started on T\r\nSummary size 200\r\nc:\\w\\a.exe --- Infected by Overwrite1\r\n"))
            << log;
        EXPECT_TRUE(log.ends_with("Skan finished on T\r\n")) << log;
    }
    // Output that is the whole task.
    for (const std::vector<std::string>& args : {Args({"--list-signatures"}), Args({"--help"})}) {
        Child child(args, {}, t.Root(), false, false, -1, full);
        const RunResult r = child.Finish(30);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        // No scan takes place here, so the message is all there is on stderr, with no summary
        // after it.
        EXPECT_EQ(r.err, "vomarel-scan: Can't write to standard output: No space left on device\n")
            << args[0];
    }
}

TEST(CliOutput, AWriteErrorOnTheLogIsToldAndTheScanGoesOnWithStatus2) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("l/a.exe", Filled(100, kComSig, 7));
    t.Write("l/b.exe", Filled(100, kComSig, 7));
    // The file system takes the first two lines and ten bytes of the third: a full disk.
    ChildSetup small;
    // The start line has 16 characters, 8 for the time and CR LF, which is 26; "Summary size 200"
    // with CR LF is 18. The ten bytes left hold exactly "c:\l\a.exe", so the log breaks off in the
    // middle of a line.
    small.fileSizeLimit = 26 + 18 + 10;
    Child child(Args({"-q", "-l", "l.log", "l"}), {"VOMAREL_DRIVES=c=" + t.Root()}, t.Root(), false, false,
                -1, small);
    const RunResult r = child.Finish(30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 2);
    // The failure is told once, although more lines were due for the log. Status 2 outranks the 1
    // that the two finds would give.
    EXPECT_EQ(r.err, "vomarel-scan: l.log: Can't write log file: File too large\n");
    EXPECT_EQ(r.out,
              "l/a.exe --- Infected by COM\nl/b.exe --- Infected by COM\n");  // every result still told
    // What got out stays as it is; no closing line makes the log look complete.
    EXPECT_EQ(WithoutTimes(t.Read("l.log")), "Skan started on T\r\nSummary size 200\r\nc:\\l\\a.exe");
}
