// vomarel-scan run as a program on small fixture trees: output and its order, JSON, exit
// statuses, the scan log's bytes, the signature listing, the cures, Ctrl-C, FIFOs and link
// loops, unreadable files.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliHarness.h"
#include "tests/support/InChild.h"
#include "platform/DriveTable.h"
#include "platform/TextStream.h"
#include "scan/ChunkReader.h"
#include "scan/FileScan.h"
#include "scan/Matcher.h"
#include "scan/ScanLog.h"
#include "scan/ScanPipeline.h"
#include "signatures/SignatureList.h"

#include "samples/DemoSignatures.h"
#include "samples/Samples.h"

namespace {

// Signatures of the fixtures: distinct byte strings that the filler never holds.
const std::string kComSig = "\xE9\x12\x34\x56";
const std::string kOverSig("\xB8\x00\x4C\xCD", 4);  // holds a NUL byte
const std::string kTrojanSig = "\xDE\xAD\xBE\xEF";
const std::string kSignFile =
    "3/n\n"
    "COM 4 E9 12 34 56 /n\n"
    "Overwrite1 4 B8 00 4C CD /n\n"
    "Trojan 4 DE AD BE EF /n\n";

// A tree with infected and clean files in nested folders, non-executable names, and an
// infection past the first chunk: the walk order is folders and files by name bytes,
// each sub-folder's files where the sub-folder is met.
void MakeScanTree(const TempTree& t) {
    t.Write("sign.dat", kSignFile);
    t.Write("tree/A.EXE", Filled(300, kComSig, 10));
    t.Write("tree/b.com", Filled(200));
    t.Write("tree/big.exe", Filled(250000, kOverSig, 180000));
    t.Write("tree/notes.txt", Filled(100, kComSig, 0));     // not executable by name: never read
    t.Write("tree/Setup.Exe", Filled(100, kComSig, 0));     // nor is this
    t.Write("tree/sub/c.exe", Filled(60, kTrojanSig, 56));  // ends at the last byte
    t.Write("tree/sub/deeper/d.COM", Filled(4000, kComSig, 0));
    t.Write("tree/sub/deeper/e.exe", Filled(10));
    t.Write("tree/sub/f.exe", Filled(500, kOverSig, 100));
    t.Write("tree/z.exe", Filled(100, kTrojanSig, 3));
    t.MakeDir("tree/empty");
    t.MakeDir("tree/folder.exe");  // a folder named like a program
    t.Write("tree/folder.exe/g.exe", Filled(90, kComSig, 40));
}

const std::vector<std::string> kTreeLines = {
    "tree/A.EXE --- Infected by COM",
    "tree/big.exe --- Infected by Overwrite1",
    "tree/folder.exe/g.exe --- Infected by COM",
    "tree/sub/c.exe --- Infected by Trojan",
    "tree/sub/deeper/d.COM --- Infected by COM",
    "tree/sub/f.exe --- Infected by Overwrite1",
    "tree/z.exe --- Infected by Trojan",
};

std::vector<std::string> Args(std::initializer_list<std::string> a) { return a; }

// The log text with its times replaced by "T", so that two runs compare byte for byte.
std::string WithoutTimes(const std::string& log) {
    return std::regex_replace(log, std::regex("on [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\r\n"), "on T\r\n");
}

}  // namespace

TEST(CliRun, LinesInWalkOrderAndTheSameWithOneOrEightJobs) {
    TempTree t;
    MakeScanTree(t);
    const RunResult one = RunScanner(Args({"--no-progress", "-j", "1", "tree"}), t.Root());
    const RunResult eight = RunScanner(Args({"--no-progress", "-j", "8", "tree/"}), t.Root());
    ASSERT_FALSE(one.timedOut);
    EXPECT_EQ(one.exitCode, 1) << one.err;
    EXPECT_EQ(Lines(one.out), kTreeLines);
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.exitCode, 1);

    // Many files, each a few chunks, so that eight workers finish out of order.
    TempTree many;
    many.Write("sign.dat", kSignFile);
    std::string expected;
    for (int i = 0; i < 60; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m/d%d/f%02d.exe", i % 3, i);
        const std::size_t size = static_cast<std::size_t>((60 - i) * 9000 + 100);
        many.Write(name, i % 4 == 0 ? Filled(size, kComSig, size - 4) : Filled(size));
    }
    for (int d = 0; d < 3; ++d)
        for (int i = d; i < 60; i += 3)
            if (i % 4 == 0)
                expected += "m/d" + std::to_string(d) + "/f" + (i < 10 ? "0" : "") + std::to_string(i) +
                            ".exe --- Infected by COM\n";
    const RunResult a = RunScanner(Args({"-q", "-j", "1", "m"}), many.Root());
    const RunResult b = RunScanner(Args({"-q", "-j", "8", "m"}), many.Root());
    EXPECT_EQ(a.out, expected);
    EXPECT_EQ(b.out, expected);
    EXPECT_EQ(b.err, "");  // --quiet: no summary

    // Absolute paths, a single file and several roots are printed as they were given.
    const RunResult roots =
        RunScanner(Args({"-q", t.Path("tree/sub"), "tree/z.exe", "tree/b.com"}), t.Root());
    EXPECT_EQ(roots.out, t.Path("tree/sub/c.exe") + " --- Infected by Trojan\n" +
                             t.Path("tree/sub/deeper/d.COM") + " --- Infected by COM\n" +
                             t.Path("tree/sub/f.exe") +
                             " --- Infected by Overwrite1\ntree/z.exe --- Infected by Trojan\n");
}

TEST(CliRun, SummaryOnStderrCountsFilesBytesInfectedAndErrors) {
    TempTree t;
    MakeScanTree(t);
    const RunResult r = RunScanner(Args({"--no-progress", "tree"}), t.Root());
    const std::string summary = std::regex_replace(r.err, std::regex("Time: [0-9.]+ s"), "Time: T");
    EXPECT_EQ(summary,
              "----------- SCAN SUMMARY -----------\n"
              "Known signatures: 3\n"
              "Scanned files: 9\n"
              "Scanned bytes: " +
                  std::to_string(300 + 200 + 250000 + 90 + 60 + 4000 + 10 + 500 + 100) +
                  "\n"
                  "Infected files: 7\n"
                  "Errors: 0\n"
                  "Time: T\n");
}

TEST(CliRun, JsonLinesReadBack) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    // Names JSON must escape: a quote, a backslash, a tab, a newline and invalid UTF-8.
    const std::string odd = std::string("we\"ird\\na\tme\nx\xFF\xC3(.exe");
    t.Write("j/" + odd, Filled(80, kComSig, 5));
    t.Write("j/ok.exe", Filled(80));
    t.Write(
        "j/\xC3\xBC"
        "ber.com",
        Filled(7000, kOverSig, 6990));
    t.Write("j/locked.exe", Filled(80, kComSig, 0));
    chmod(t.Path("j/locked.exe").c_str(), 0);

    const RunResult r = RunScanner(Args({"--json", "-q", "j"}), t.Root());
    EXPECT_EQ(r.exitCode, 2) << r.err;  // the unreadable file is an error
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // Each line on its own is one JSON object: read by a parser that shares no code with the
    // scanner's writer.
    std::vector<nlohmann::json> objects;
    for (const auto& line : lines) {
        try {
            objects.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception& e) {
            FAIL() << e.what() << " in " << line;
        }
        ASSERT_TRUE(objects.back().is_object()) << line;
    }
    // Walk order by name bytes: "locked.exe", "we\"ird...", then the UTF-8 name.
    EXPECT_EQ(objects[0].at("path"), "j/locked.exe");
    EXPECT_EQ(objects[0].at("error"), "Can't open file: Access to the file was denied.");
    EXPECT_EQ(objects[1].at("path"), "j/we\"ird\\na\tme\nx\xEF\xBF\xBD\xEF\xBF\xBD(.exe");
    EXPECT_EQ(objects[1].at("category"), "COM");
    EXPECT_EQ(objects[1].at("size"), 80);
    EXPECT_EQ(objects[2].at("path"),
              "j/\xC3\xBC"
              "ber.com");
    EXPECT_EQ(objects[2].at("category"), "Overwrite1");
    EXPECT_EQ(objects[2].at("size"), 7000);
    const nlohmann::json& s = objects[3].at("summary");
    EXPECT_EQ(s.at("signatures"), 3);
    EXPECT_EQ(s.at("files"), 3);
    EXPECT_EQ(s.at("bytes"), 80 + 80 + 7000);
    EXPECT_EQ(s.at("infected"), 2);
    EXPECT_EQ(s.at("errors"), 1);
    EXPECT_EQ(s.at("stopped"), false);
    EXPECT_TRUE(s.at("seconds").is_number_float()) << lines[3];
}

TEST(CliRun, ExitStatuses) {
    TempTree t;
    MakeScanTree(t);
    t.Write("clean/a.exe", Filled(1000));
    t.Write("clean/b.txt", Filled(100, kComSig));
    t.Write("broken.dat", "2\nCOM 4 E9 12 34 56\nLate 3 AA\n");
    t.Write(
        "long.dat", "1\nHuge 100000 " + [] {
            std::string s;
            for (int i = 0; i < 100000; ++i) s += "AB ";
            return s;
        }() + "\n");
    // Files that load no signature, and a good one behind a UTF-8 byte-order mark.
    t.Write("empty.dat", "");
    t.Write("garbage.dat", std::string("\x7F"
                                       "ELF\x02\x01\x01",
                                       7) +
                               std::string(3, '\0') + " COM 4 E9 12 34 56\n");
    t.Write("zero.dat", "0\nCOM 4 E9 12 34 56\n");
    t.Write("bom.dat", "\xEF\xBB\xBF" + kSignFile);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errPart;  // expected in stderr
    };
    const std::vector<Case> cases = {
        {{"clean"}, 0, "Infected files: 0"},
        {{"tree"}, 1, "Infected files: 7"},
        {{"-d", "missing.dat", "tree"}, 2, "missing.dat: Error while opening signature-file"},
        {{"nothing-here"}, 2, "nothing-here --- Error: No such file or folder"},
        {{"clean", "nothing-here"}, 2, "Scanned files: 1"},
        {{"-j", "0", "tree"}, 2, "--help"},
        {{"--curable", "maybe", "tree"}, 2, "--help"},
        {{}, 2, "no PATH given"},
        {{"-l", "no/such/folder/log.txt", "tree"}, 2, "Can't open log file"},
        // A malformed file loads its complete records and says where it broke.
        {{"-d", "broken.dat", "tree"}, 1, "broken.dat line 3"},
        // A signature as long as the chunk can be missed: the user is warned.
        {{"-d", "long.dat", "clean"}, 0, "(Huge, 100000 bytes) is not shorter than the 100000-byte chunk"},
        // No signature loaded: nothing could be found, so no file may be called clean.
        {{"-d", "empty.dat", "clean"}, 2, "vomarel-scan: empty.dat: No signatures in signature-file\n"},
        {{"-d", "garbage.dat", "tree"}, 2, "vomarel-scan: garbage.dat: No signatures in signature-file\n"},
        {{"-d", "zero.dat", "tree"}, 2, "vomarel-scan: zero.dat: No signatures in signature-file\n"},
        {{"-d", "bom.dat", "tree"},
         1,
         "Known signatures: 3\nScanned files: 9\nScanned bytes: 255260\nInfected files: 7\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--no-progress"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunScanner(args, t.Root());
        EXPECT_EQ(r.exitCode, c.status) << testing::PrintToString(c.args) << "\n" << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << testing::PrintToString(c.args) << "\n"
                                                            << r.err;
    }
    const RunResult help = RunScanner(Args({"--help"}), t.Root());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--curable"), std::string::npos);
}

TEST(CliRun, ScanLogIsTheDialogsFormatByteForByte) {
    TempTree t;
    MakeScanTree(t);
    // The drive table the dialog would use for this tree: c: is the fixture's folder.
    const std::vector<std::string> env = {"VOMAREL_DRIVES=c=" + t.Root()};
    const std::int64_t total = 300 + 200 + 250000 + 90 + 60 + 4000 + 10 + 500 + 100;
    const std::string oneRun =
        "Skan started on T\r\n"
        "Summary size " +
        std::to_string(total) +
        "\r\n"
        "c:\\tree\\A.EXE --- Infected by COM\r\n"
        "c:\\tree\\big.exe --- Infected by Overwrite1\r\n"
        "c:\\tree\\folder.exe\\g.exe --- Infected by COM\r\n"
        "c:\\tree\\sub\\c.exe --- Infected by Trojan\r\n"
        "c:\\tree\\sub\\deeper\\d.COM --- Infected by COM\r\n"
        "c:\\tree\\sub\\f.exe --- Infected by Overwrite1\r\n"
        "c:\\tree\\z.exe --- Infected by Trojan\r\n"
        "Skan finished on T\r\n";

    RunResult r = RunScanner(Args({"-q", "-j", "4", "-l", "scan.log", "tree"}), t.Root(), env);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string log = t.Read("scan.log");
    EXPECT_EQ(WithoutTimes(log), oneRun);
    EXPECT_TRUE(std::regex_match(log.substr(0, 26),
                                 std::regex("Skan started on [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\r\n")));

    r = RunScanner(Args({"-q", "-l", "scan.log", "--append", "tree"}), t.Root(), env);
    EXPECT_EQ(WithoutTimes(t.Read("scan.log")), oneRun + oneRun);
    r = RunScanner(Args({"-q", "-l", t.Path("scan.log"), "tree"}), t.Root(), env);  // overwrite by default
    EXPECT_EQ(WithoutTimes(t.Read("scan.log")), oneRun);

    // A clean scan: the three lines of an empty run.
    r = RunScanner(Args({"-q", "-l", "clean.log", "tree/sub/deeper/e.exe"}), t.Root(), env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(WithoutTimes(t.Read("clean.log")),
              "Skan started on T\r\nSummary size 10\r\nSkan finished on T\r\n");
}

TEST(CliRun, ListSignaturesShowsWhatTheLoaderReallyLoads) {
    TempTree t;
    // Lower-case hex (second digit 32 too large), "/n" markers after the header and the
    // bytes, a later name that loses its leading "/", an empty record, a shared name.
    t.Write("quirks.dat",
            "5/n\r\n"
            "Low 4 0a ff a0 FF\r\n"
            "/Second 2 e9 9e /n\r\n"
            "Third 0\n"
            "/nose 1 7F\n"
            "COM 3 E9 12 34 /n\n"
            "Ignored 1 00\n");
    const RunResult r = RunScanner(Args({"--list-signatures", "-d", "quirks.dat"}), t.Root());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Low 4 2A 1F A0 FF\n"
              "Second 2 E9 BE\n"
              "Third 0\n"
              "ose 1 7F\n"
              "COM 3 E9 12 34\n");
    EXPECT_EQ(r.err, "");

    t.Write("sign.dat", kSignFile);  // the default name in the current folder
    const RunResult d = RunScanner(Args({"--list-signatures"}), t.Root());
    EXPECT_EQ(d.out, "COM 4 E9 12 34 56\nOverwrite1 4 B8 00 4C CD\nTrojan 4 DE AD BE EF\n");

    // Behind a byte-order mark the same records; a file of none lists none and is an error.
    t.Write("bom.dat", "\xEF\xBB\xBF" + kSignFile);
    const RunResult bom = RunScanner(Args({"--list-signatures", "-d", "bom.dat"}), t.Root());
    EXPECT_EQ(bom.exitCode, 0) << bom.err;
    EXPECT_EQ(bom.out, d.out);
    t.Write("none.dat", "not a signature file\n");
    const RunResult none = RunScanner(Args({"--list-signatures", "-d", "none.dat"}), t.Root());
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(
        none.err,
        "vomarel-scan: warning: none.dat line 1: the signature count \"not\" is not a number; loaded 0 of 0 "
        "signatures\nvomarel-scan: none.dat: No signatures in signature-file\n");
}

// The plan printed is the matcher's own for the list loaded: one line per path, each with
// the number of records it serves; no PATH is needed, nothing is scanned.
TEST(CliRun, ExplainMatcherPrintsThePlanOfTheLoadedList) {
    TempTree t;
    t.Write("mixed.dat",
            "4\n"
            "One 1 41\n"
            "Pair 3 E9 12 34\n"
            "Mid 9 B8 00 4C CD 21 90 90 13 37\n"
            "Long 12 DE AD BE EF 01 02 03 04 05 06 07 08\n");
    const RunResult r = RunScanner(Args({"--explain-matcher", "-d", "mixed.dat"}), t.Root());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("FindLast: 4 distinct records\n", 0), 0u) << r.out;
    for (const char* line : {"\n  one-byte 1              1 records", "\n  pair     2-7            1 records",
                             "\n  shared   8+             2 records"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    }
    EXPECT_NE(r.out.find("FindLastLong (records of 52 bytes or more): no long record\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(CliRun, InterruptStopsCleanlyWithSummaryLogLineAndStatus130) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("s/a.exe", Filled(500, kComSig, 7));
    t.Write("s/b.exe", Filled(300000));  // the scan holds here until interrupted
    t.Write("s/c.exe", Filled(500, kComSig, 7));
    t.Write("s/d/e.exe", Filled(500, kComSig, 7));
    Child child(Args({"--no-progress", "-j", "2", "-l", "int.log", "s"}),
                {"VOMAREL_SCAN_TEST_HOLD=b.exe", "VOMAREL_DRIVES=c=" + t.Root()}, t.Root());
    std::string line;
    ASSERT_TRUE(child.WaitForLine(line, 30));
    EXPECT_EQ(line, "s/a.exe --- Infected by COM");
    child.Signal(SIGINT);
    const RunResult r = child.Finish(30);
    ASSERT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(r.out, "s/a.exe --- Infected by COM\n");  // nothing after the held file is reported
    EXPECT_NE(r.err.find("Scan interrupted\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Infected files: 1\n"), std::string::npos) << r.err;
    EXPECT_EQ(WithoutTimes(t.Read("int.log")),
              "Skan started on T\r\nSummary size 301500\r\nc:\\s\\a.exe --- Infected by COM\r\nSkan finished "
              "on T\r\n");
}

// The threads of a running process.
int ThreadsOf(int pid) {
    int threads = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ++threads;
    return threads;
}

// A scan confined to fewer cores than the machine has (taskset, a container's CPU set) scans
// with one job per core it may use: pinned to one core, the default is what -j 1 is, down to
// the threads it runs while a file is held.
TEST(CliRun, TheDefaultJobsAreOnePerCoreTheProcessMayUse) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("s/a.exe", Filled(500, kComSig, 7));
    t.Write("s/b.exe", Filled(300000));  // held until interrupted
    t.Write("s/c.exe", Filled(500, kComSig, 7));
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the child inherits it
    std::vector<int> threads;
    for (const bool oneJob : {true, false}) {
        Child child(oneJob ? Args({"--no-progress", "-j", "1", "s"}) : Args({"--no-progress", "s"}),
                    {"VOMAREL_SCAN_TEST_HOLD=b.exe"}, t.Root());
        std::string line;
        EXPECT_TRUE(child.WaitForLine(line, 30));
        EXPECT_EQ(line, "s/a.exe --- Infected by COM");
        // The walk's own thread ends once the three files are walked, whenever it gets its
        // turn: the fewest threads seen over a while is the count the scan settles at.
        int fewest = ThreadsOf(child.Pid());
        for (int look = 0; look < 30; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            fewest = std::min(fewest, ThreadsOf(child.Pid()));
        }
        threads.push_back(fewest);
        child.Signal(SIGINT);
        EXPECT_EQ(child.Finish(30).exitCode, 130);
    }
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(threads[1], threads[0]);
}

TEST(CliRun, ProgressBarOnlyWhenStderrIsATerminalAndWipedBeforeOtherOutput) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("s/a.exe", Filled(500, kComSig, 7));
    t.Write("s/b.exe", Filled(300000));  // held until interrupted, so the bar gets drawn
    {
        Child child(Args({"-j", "2", "s"}), {"VOMAREL_SCAN_TEST_HOLD=b.exe"}, t.Root(), true);
        ASSERT_TRUE(child.WaitForError("\r[", 30)) << "no progress line on the terminal";
        ASSERT_TRUE(child.WaitForError(" of 300.5 kB", 30));  // the total of the first pass
        child.Signal(SIGINT);
        const RunResult r = child.Finish(30);
        EXPECT_EQ(r.exitCode, 130);
        // The line is wiped before the summary, so the summary starts on a clean line.
        EXPECT_NE(r.err.find("\r\033[K----------- SCAN SUMMARY"), std::string::npos) << r.err;
    }
    {
        Child child(Args({"--no-progress", "-j", "2", "s"}), {"VOMAREL_SCAN_TEST_HOLD=b.exe"}, t.Root(),
                    true);
        std::string line;
        ASSERT_TRUE(child.WaitForLine(line, 30));
        ASSERT_FALSE(child.WaitForError("[", 0.5));  // nothing drawn while the scan is held
        child.Signal(SIGINT);
        const RunResult r = child.Finish(30);
        EXPECT_EQ(r.err.find("\r["), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("----------- SCAN SUMMARY", 0), 0u) << r.err;
    }
}

TEST(CliRun, AReaderThatHasGoneStopsTheScanWithACompleteLog) {
    TempTree t;
    MakeScanTree(t);
    Child child(Args({"--no-progress", "-l", "gone.log", "tree"}), {"VOMAREL_DRIVES=c=" + t.Root()}, t.Root(),
                false, true);
    const RunResult r = child.Finish(30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 128 + SIGPIPE);  // as the shell reports a reader that went away
    EXPECT_NE(r.err.find("Scan interrupted\n"), std::string::npos) << r.err;
    const std::string log = WithoutTimes(t.Read("gone.log"));
    EXPECT_EQ(log.rfind("Skan started on T\r\nSummary size 255260\r\n", 0), 0u) << log;
    EXPECT_TRUE(log.ends_with("\r\nSkan finished on T\r\n")) << log;
    std::size_t lines = 0;
    for (std::size_t at = log.find("Infected by"); at != std::string::npos;
         at = log.find("Infected by", at + 1))
        ++lines;
    EXPECT_LE(lines, 1u) << log;  // nothing after the first failed write
}

TEST(CliRun, FifosAndLinkLoopsDoNotHang) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("f/a.exe", Filled(100, kComSig, 1));
    t.Write("f/sub/b.exe", Filled(100, kComSig, 1));
    ASSERT_EQ(mkfifo(t.Path("f/pipe.exe").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(t.Path("f/sub/pipe.com").c_str(), 0644), 0);
    ASSERT_EQ(symlink("..", t.Path("f/sub/up").c_str()), 0);  // a loop back to f/
    ASSERT_EQ(symlink(t.Path("f").c_str(), t.Path("f/self").c_str()), 0);
    ASSERT_EQ(symlink("a.exe", t.Path("f/link.exe").c_str()), 0);  // links inside a walk are skipped
    ASSERT_EQ(symlink("nowhere.exe", t.Path("f/dangling.exe").c_str()), 0);

    const RunResult r = RunScanner(Args({"--no-progress", "f"}), t.Root());
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "f/a.exe --- Infected by COM\nf/sub/b.exe --- Infected by COM\n");
    EXPECT_NE(r.err.find("Scanned files: 2\n"), std::string::npos) << r.err;

    // A FIFO named directly is not opened: an error, no hang.
    const RunResult p = RunScanner(Args({"-q", "f/pipe.exe", "f/a.exe"}), t.Root());
    ASSERT_FALSE(p.timedOut);
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_EQ(p.err, "f/pipe.exe --- Error: Not a regular file or folder\n");
    EXPECT_EQ(p.out, "f/a.exe --- Infected by COM\n");
}

TEST(CliRun, HardLinksAndPathsNamedTwiceScanWithoutSharingErrors) {
    // The scan opens files exclusively; workers must not trip over each other on one file.
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("h/f00.exe", Filled(300000, kComSig, 250000));
    std::string expected;
    for (int i = 1; i < 24; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "h/f%02d.exe", i);
        ASSERT_EQ(link(t.Path("h/f00.exe").c_str(), t.Path(name).c_str()), 0);
    }
    for (int i = 0; i < 24; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "h/f%02d.exe --- Infected by COM\n", i);
        expected += line;
    }
    const RunResult r = RunScanner(Args({"--no-progress", "-j", "8", "h", "h", "h/f00.exe"}), t.Root());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, expected + expected + "h/f00.exe --- Infected by COM\n");
    EXPECT_NE(r.err.find("Errors: 0\n"), std::string::npos) << r.err;
}

TEST(CliRun, UnreadableFileIsAnErrorAndTheOthersAreStillScanned) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("u/a.exe", Filled(100));
    t.Write("u/b.exe", Filled(100, kComSig, 50));
    t.Write("u/c.exe", Filled(100, kOverSig, 0));
    t.Write("u/d.txt", Filled(100));
    chmod(t.Path("u/b.exe").c_str(), 0);  // no read bits: cannot be opened, for root too
    chmod(t.Path("u/d.txt").c_str(), 0);  // not executable by name: not looked at

    const RunResult r = RunScanner(Args({"--no-progress", "-j", "3", "u"}), t.Root());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "u/c.exe --- Infected by Overwrite1\n");
    EXPECT_NE(r.err.find("u/b.exe --- Error: Can't open file: Access to the file was denied.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Scanned files: 2\nScanned bytes: 200\nInfected files: 1\nErrors: 1\n"),
              std::string::npos)
        << r.err;
}

namespace {

constexpr int kNobody = 65534;

// The tree of the runs as user nobody over a folder of theirs that they may not walk:
// u/a.exe (COM) and u/z.exe (Overwrite1) in the open, u/<folder>/b.exe (COM) in a folder of
// mode `mode`; every folder above it open to every user.
void MakeUserTree(const TempTree& t, const std::string& folder, mode_t mode) {
    t.Write("sign.dat", kSignFile);
    t.Write("u/a.exe", Filled(100, kComSig, 0));
    t.Write("u/" + folder + "/b.exe", Filled(100, kComSig, 0));
    t.Write("u/z.exe", Filled(100, kOverSig, 0));
    for (const char* above : {"", "/u"}) chmod((t.Root() + above).c_str(), 0755);
    chmod(t.Path("u/" + folder).c_str(), mode);
}

// A scan of u as user nobody, with one job and with four: the folder is an error in its
// place, the files around it are still scanned.
void ExpectTheFolderIsAnErrorInItsPlace(const TempTree& t, const std::string& folder) {
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const RunResult r = RunScanner(Args({"--no-progress", "-j", jobs, "u"}), t.Root(), {}, kNobody);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "u/a.exe --- Infected by COM\nu/z.exe --- Infected by Overwrite1\n");
        EXPECT_NE(r.err.find("u/" + folder + "/ --- Error: Can't read folder: Access denied\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("Infected files: 2\nErrors: 1\n"), std::string::npos) << r.err;
    }
}

}  // namespace

TEST(CliRun, AFolderThatCannotBeReadIsAnErrorInItsPlaceAndTheOthersAreStillScanned) {
    // Root reads every folder whatever its bits, so the scanner runs as an ordinary user here.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the scanner as another user";
    TempTree t(TempTree::Access::anyUser);  // the user must reach the tree from any clone
    MakeUserTree(t, "m", 0700);             // a folder the user cannot list: root's own
    ExpectTheFolderIsAnErrorInItsPlace(t, "m");
    // Named on its own, in JSON.
    const RunResult named = RunScanner(Args({"--no-progress", "--json", "u/m"}), t.Root(), {}, kNobody);
    EXPECT_EQ(named.exitCode, 2) << named.err;
    const std::vector<std::string> lines = Lines(named.out);
    ASSERT_FALSE(lines.empty()) << named.err;
    EXPECT_EQ(lines.front(), "{\"path\":\"u/m/\",\"error\":\"Can't read folder: Access denied\"}");
}

TEST(CliRun, AFolderWithReadButNoSearchPermissionIsAnErrorInItsPlace) {
    // Such a folder lists its names but none can be examined: as an ordinary user its files
    // are unseen, so the scan cannot call the tree clean.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the scanner as another user";
    TempTree t(TempTree::Access::anyUser);  // the user must reach the tree from any clone
    MakeUserTree(t, "n", 0744);             // others may read it, not search it
    ExpectTheFolderIsAnErrorInItsPlace(t, "n");
}

TEST(CliRun, ABindMountInsideTheTreeIsNotEntered) {
    TempTree t;
    t.Write("sign.dat", kSignFile);
    t.Write("b/in.exe", Filled(100, kComSig, 0));
    t.MakeDir("b/mnt");
    t.Write("outside/o.exe", Filled(100, kComSig, 0));
    std::string why;
    const auto got = in_child::Run(
        {-1, t.Path("outside"), t.Path("b/mnt")},
        [&t] {
            const RunResult r = RunScanner(Args({"--no-progress", "b"}), t.Root());
            return std::to_string(r.exitCode) + "\n" + r.out;
        },
        why);
    if (!got) GTEST_SKIP() << why;
    EXPECT_EQ(*got, "1\nb/in.exe --- Infected by COM\n");
}

namespace {

const std::string kCureSignFile =
    "5\n"
    "COM 4 E9 12 34 56\n"
    "Companion 4 C0 C1 C2 C3\n"
    "Overwrite1 4 B8 00 4C CD\n"
    "Overwrite2 4 B9 01 4D CE\n"
    "Trojan 4 DE AD BE EF\n";

// A COM infection of 1000 bytes: the virus body is the last 733 bytes (from 267) and keeps
// the host's first three bytes 427 bytes before the end (at 573).
std::string ComInfected() {
    std::string f = Filled(1000, "\xE9\x12\x34\x56", 300);
    f.replace(0, 3, "\xE9\x01\x02");
    f.replace(573, 3, "MZQ");
    return f;
}

std::string ComHealed() {
    std::string f = ComInfected();
    f.replace(0, 3, "MZQ");
    f[267] = '\xFF';
    f.replace(268, 732, std::string(732, '\0'));
    return f;
}

// A Companion pair: the infected RUN.EXE and its host RUN.ovl with its first 10 bytes inverted.
std::string CompanionHost() { return "MZ" + Filled(200); }

std::string Inverted10(std::string bytes) {
    for (std::size_t i = 0; i < 10; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    return bytes;
}

void MakeCureTree(const TempTree& t) {
    t.Write("sign.dat", kCureSignFile);
    t.Write("c/a.com", ComInfected());
    t.Write("c/b.com", Filled(500, "\xE9\x12\x34\x56", 10));  // too short for its recipe
    t.Write("c/o1.exe", Filled(300, std::string("\xB8\x00\x4C\xCD", 4), 9));
    t.Write("c/o2.exe", Filled(300, "\xB9\x01\x4D\xCE", 9));
    t.Write("c/RUN.EXE", Filled(150, "\xC0\xC1\xC2\xC3", 20));
    t.Write("c/RUN.ovl", Inverted10(CompanionHost()));
    t.Write("c/t.exe", Filled(100, "\xDE\xAD\xBE\xEF", 0));
}

}  // namespace

TEST(CliRun, CureOptionsTreatEachInfectedFileOnceWithTheRepairsAndTheirRefusals) {
    {
        TempTree t;
        MakeCureTree(t);
        chmod(t.Path("c/o2.exe").c_str(), 0444);  // read-only: its delete is refused
        const RunResult r = RunScanner(
            Args({"--no-progress", "-j", "4", "--curable", "heal", "--incurable", "kill", "c"}), t.Root());
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 12u) << r.out << r.err;
        // The scan's lines in walk order, then one line per treated file in the same order.
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
                  (std::vector<std::string>{
                      "c/RUN.EXE --- Infected by Companion", "c/a.com --- Infected by COM",
                      "c/b.com --- Infected by COM", "c/o1.exe --- Infected by Overwrite1",
                      "c/o2.exe --- Infected by Overwrite2", "c/t.exe --- Infected by Trojan"}));
        EXPECT_EQ(lines[6], "c/RUN.EXE --- Healed");
        EXPECT_EQ(lines[7], "c/a.com --- Healed");
        EXPECT_EQ(lines[8], "c/b.com --- Not treated: it is shorter than the 733 bytes of the virus body");
        EXPECT_EQ(lines[9], "c/o1.exe --- Deleted");
        EXPECT_EQ(lines[10], "c/o2.exe --- Not treated: Access to the file was denied.");
        EXPECT_EQ(lines[11], "c/t.exe --- Not treated: no repair for the category Trojan");
        EXPECT_EQ(r.exitCode, 2);  // not every infected file could be treated
        EXPECT_NE(r.err.find("Healed files: 2\nDeleted files: 1\nNot treated: 3\n"), std::string::npos)
            << r.err;

        EXPECT_EQ(t.Read("c/a.com"), ComHealed());
        EXPECT_EQ(t.Read("c/RUN.EXE"), CompanionHost());
        EXPECT_FALSE(t.Exists("c/RUN.ovl"));
        EXPECT_EQ(t.Read("c/b.com"), Filled(500, "\xE9\x12\x34\x56", 10));  // refused: untouched
        EXPECT_FALSE(t.Exists("c/o1.exe"));
        EXPECT_TRUE(t.Exists("c/o2.exe"));
        EXPECT_TRUE(t.Exists("c/t.exe"));
    }
    {
        // Kill for the curable group, none for the incurable: curable files go, the rest stay
        // without a word; every file the options asked for was treated: status 1.
        TempTree t;
        MakeCureTree(t);
        t.Write("c/t.exe", Filled(100));  // no unknown category this time
        const RunResult r = RunScanner(Args({"-q", "--curable", "kill", "c"}), t.Root());
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(
            r.out,
            "c/RUN.EXE --- Infected by Companion\nc/a.com --- Infected by COM\nc/b.com --- Infected by COM\n"
            "c/o1.exe --- Infected by Overwrite1\nc/o2.exe --- Infected by Overwrite2\n"
            "c/RUN.EXE --- Deleted\nc/a.com --- Deleted\nc/b.com --- Deleted\n");
        EXPECT_FALSE(t.Exists("c/RUN.EXE"));
        EXPECT_EQ(t.Read("c/RUN.ovl"), Inverted10(CompanionHost()));  // Kill leaves the host alone
        EXPECT_TRUE(t.Exists("c/o1.exe"));
        EXPECT_TRUE(t.Exists("c/o2.exe"));

        // A file named twice, and again through its folder, is treated once.
        MakeCureTree(t);
        t.Write("c/t.exe", Filled(100));
        const RunResult twice =
            RunScanner(Args({"-q", "--incurable", "kill", "c/o1.exe", "c/o1.exe", "c"}), t.Root());
        EXPECT_EQ(twice.exitCode, 1) << twice.err;
        ASSERT_FALSE(Lines(twice.out).empty()) << twice.err;
        EXPECT_EQ(Lines(twice.out).back(), "c/o2.exe --- Deleted");
        std::size_t deletions = 0;
        for (const auto& line : Lines(twice.out)) deletions += line == "c/o1.exe --- Deleted" ? 1 : 0;
        EXPECT_EQ(deletions, 1u) << twice.out;

        // JSON form of the treatments.
        MakeCureTree(t);
        const RunResult j = RunScanner(Args({"-q", "--json", "--incurable", "kill", "c/o1.exe"}), t.Root());
        EXPECT_EQ(j.exitCode, 1);
        const std::vector<std::string> lines = Lines(j.out);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], "{\"path\":\"c/o1.exe\",\"treatment\":\"deleted\"}");
    }
}

// The generated sample infections of every category, healed (curable) and killed
// (incurable) from the command line, against the bytes the sample generator says Heal leaves.
TEST(CliRun, CuresTheGeneratedSamplesToTheirExpectedBytes) {
    TempTree t;
    t.Write("sign.dat", DemoSignatureFileText());
    std::string error;
    ASSERT_TRUE(WriteSamples(t.Path("s"), error)) << error;
    const RunResult r =
        RunScanner(Args({"--no-progress", "--curable", "heal", "--incurable", "kill", "s"}), t.Root());
    ASSERT_FALSE(r.timedOut);

    std::vector<std::string> expectedLines;
    for (const Sample& sample : Samples()) {
        const std::string& name = sample.infected[0].name;
        const std::string path = "s/" + name;
        if (sample.category == "Overwrite1" || sample.category == "Overwrite2") {
            EXPECT_FALSE(t.Exists(path)) << name << " should be deleted";
            EXPECT_NE(r.out.find(path + " --- Deleted\n"), std::string::npos) << r.out;
            continue;
        }
        EXPECT_NE(r.out.find(path + " --- Healed\n"), std::string::npos) << name << "\n" << r.out;
        EXPECT_NE(r.out.find(path + " --- Infected by " + sample.category + "\n"), std::string::npos)
            << r.out;
        for (const SampleFile& healed : sample.healed) {
            EXPECT_EQ(t.Read("s/" + healed.name), std::string(healed.bytes.begin(), healed.bytes.end()))
                << healed.name;
        }
    }
    EXPECT_EQ(r.out.find("Not treated"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("expected/"), std::string::npos) << r.out;  // the healed copies scan clean
    EXPECT_EQ(r.exitCode, 1) << r.err;                               // infected files found, all treated
}

namespace {

// The dialog's receiver of a scan, less its results list: the log line of each infected file.
class DialogLogSink : public ScanSink {
public:
    explicit DialogLogSink(FILE* log) : log_(log) {}
    void FileInfected(const ScanRecord& file) override { WriteInfectedLine(log_, file.path, file.category); }

private:
    FILE* log_;
};

}  // namespace

// The log the dialog's run writes for one selected folder (open, start line, first pass,
// size line, the scan walk's lines, end line), made here from the same engine calls, against
// the command line's log of the same tree with eight jobs.
TEST(CliRun, ScanLogEqualsTheDialogRunsLogOfTheSameTree) {
    TempTree t;
    MakeScanTree(t);
    t.Write("tree/sub/locked.exe", Filled(100, kComSig));
    chmod(t.Path("tree/sub/locked.exe").c_str(), 0);  // an unreadable file writes no line in either
    DriveTable::Get().Replace({Drive{'c', t.Root()}});

    SignatureList list;
    ASSERT_EQ(LoadSignatureFile(t.Path("sign.dat").c_str(), list, nullptr), 0);
    const SignatureMatcher matcher(list);
    FILE* log = OpenTextStream(t.Path("dialog.log"), "w");
    ASSERT_NE(log, nullptr);
    WriteScanStarted(log, LogTimeNow());
    WriteSummarySize(log, TotalSize("c:\\tree\\"));
    CountingControl control;
    DialogLogSink sink(log);
    const FileScanner scan = [&](const std::string& path) {
        return ScanFile(path, kScanChunkSize, matcher, control);
    };
    EXPECT_FALSE(RunScan({"c:\\tree\\"}, ScanRules{}, 1, scan, sink).stopped);
    WriteScanFinished(log, LogTimeNow());
    std::fclose(log);

    const RunResult r = RunScanner(Args({"-q", "-j", "8", "-l", "cli.log", "tree"}), t.Root(),
                                   {"VOMAREL_DRIVES=c=" + t.Root()});
    EXPECT_EQ(r.exitCode, 2);  // the unreadable file
    const std::string dialogLog = t.Read("dialog.log");
    EXPECT_NE(dialogLog.find("c:\\tree\\z.exe --- Infected by Trojan\r\n"), std::string::npos) << dialogLog;
    EXPECT_EQ(WithoutTimes(t.Read("cli.log")), WithoutTimes(dialogLog));
}
