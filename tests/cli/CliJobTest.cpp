// The scan job in process, where the platform's fault hook can make reads fail: a read error
// is reported as an error, a signature found before it still as an infection, and the other
// files are scanned, in walk order with one job or many.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CureStep.h"
#include "cli/Interrupt.h"
#include "cli/ScanJob.h"
#include "cli/ScanRoots.h"
#include "platform/FaultInjection.h"
#include "scan/Matcher.h"
#include "signatures/SignatureList.h"
#include "tests/support/TempTree.h"

namespace {

// Every event in one list, each record under the path its root shows.
class RecordingSink : public Printer {
public:
    explicit RecordingSink(const std::vector<ScanRoot>& roots) : Printer(nullptr, nullptr, roots) {}
    void Error(const std::string& shownPath, const std::string& reason) override {
        events.push_back("error " + shownPath + " " + reason);
    }
    void Treated(const TreatReport& r) override {
        const char* kind = r.treatment == Treatment::healed    ? "healed "
                           : r.treatment == Treatment::deleted ? "deleted "
                                                               : "not treated ";
        events.push_back(kind + r.shownPath + ": " + r.reason);
    }
    std::vector<std::string> events;

protected:
    void Infected(const std::string& shownPath, const std::string& category, std::uint64_t) override {
        events.push_back("infected " + shownPath + " " + category);
    }
};

// Reads of "bad" files fail at the second chunk, after 10 bytes of it; "gone" files have
// vanished by the time they are opened.
class FailSecondChunk : public FileFaultHook {
public:
    int OnOpen(std::string_view path, unsigned) override {
        return path.find("gone") != std::string_view::npos ? 2 : 0;
    }
    int OnRead(std::string_view path, std::uint64_t offset, std::uint32_t, std::uint32_t& partial) override {
        if (path.find("bad") == std::string_view::npos || offset < 100000) return 0;
        partial = 10;
        return 5;  // EIO
    }
};

// "/" and a "/"-separated name under a root, spelt as the scan shows it on this host.
std::string Under(std::string relative) {
#ifdef _WIN32
    for (char& ch : relative) {
        if (ch == '/') ch = '\\';
    }
    return "\\" + relative;
#else
    return "/" + relative;
#endif
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    support::WriteFile(path.string(), bytes);
}

// A fresh folder holding the COM signature file; each test writes its tree under "t", then
// loads the signatures and resolves "t" as the one root. The folder goes at the end.
class JobTree : public ::testing::Test {
protected:
    void SetUp() override {
        tree_ = std::make_unique<support::TempTree>();
        root = tree_->Root();
        WriteFile(root / "sign.dat", "1\nCOM 4 E9 12 34 56\n");
    }
    void TearDown() override {
        SetFileFaultHook(nullptr);
        tree_.reset();
    }
    void Load() {
        ASSERT_EQ(LoadSignatureFile((root / "sign.dat").string().c_str(), list_, nullptr), 0);
        matcher_.emplace(list_);
        std::vector<RootProblem> problems;
        roots = ResolveScanRoots({(root / "t").string()}, problems);
        ASSERT_TRUE(problems.empty());
    }

    const std::string sig = "\xE9\x12\x34\x56";
    std::unique_ptr<support::TempTree> tree_;
    std::filesystem::path root;
    std::vector<ScanRoot> roots;
    SignatureList list_;
    std::optional<SignatureMatcher> matcher_;
};

// The suites of this file, named after what they test.
using CureStep = JobTree;
using ScanJob = JobTree;

}  // namespace

// The scan job records each infected file's size and times, as the dialog does: a file
// rewritten in place between the scan and the cure, still infected and of the same size, is
// not treated, and says why; the other file is healed. (Before the test below, which leaves
// the stop flag set.)
TEST_F(CureStep, AFileRewrittenBetweenTheScanAndTheCureIsNotTreated) {
    const std::string infected = std::string(10, 'x') + sig + std::string(986, 'x');
    WriteFile(root / "t/a.exe", infected);
    WriteFile(root / "t/b.exe", infected);

    ASSERT_NO_FATAL_FAILURE(Load());
    const SignatureMatcher& matcher = *matcher_;
    RecordingSink sink(roots);
    const ScanJobResult scan = RunScanJob(roots, matcher, ScanJobSettings{}, sink);
    ASSERT_EQ(scan.infected.size(), 2u);

    std::string rewritten = infected;
    rewritten[500] = 'y';
    {
        std::ofstream(root / "t/a.exe", std::ios::binary | std::ios::trunc) << rewritten;  // the same inode
    }
#ifdef _WIN32
    // Windows has no utimensat: the modification time an hour back.
    std::filesystem::last_write_time(
        root / "t/a.exe", std::filesystem::last_write_time(root / "t/a.exe") - std::chrono::hours(1));
#else
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "t/a.exe").c_str(), past, 0), 0);
#endif

    CliOptions options;
    options.curable = CureAction::heal;
    const CureStepResult cured = RunCureStep(scan.infected, roots, options, matcher, sink);
    const std::string t = (root / "t").string();
    EXPECT_EQ(sink.events, (std::vector<std::string>{
                               "infected " + t + Under("a.exe COM"), "infected " + t + Under("b.exe COM"),
                               "not treated " + t + Under("a.exe: changed since the scan"),
                               "healed " + t + Under("b.exe: ")}));
    EXPECT_EQ(cured.healed, 1u);
    EXPECT_EQ(cured.notTreated, 1u);
    std::ifstream in(root / "t/a.exe", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), rewritten);
}

// Every read of a file past its first chunk fails before a byte arrives, with the errno its
// name says; the folder "sub" fails at the first read of its listing.
class FailWithNothingRead : public FileFaultHook {
public:
    int OnRead(std::string_view path, std::uint64_t offset, std::uint32_t, std::uint32_t& partial) override {
        if (offset == 0) return 0;
        partial = 0;
        if (path.ends_with("eio.exe")) return EIO;
        if (path.ends_with("eacces.exe")) return EACCES;
        if (path.ends_with("enolck.exe")) return ENOLCK;
        return 0;
    }
    int OnListFolder(std::string_view folder, std::string_view name) override {
        return folder.ends_with("\\sub\\") && name.empty() ? EIO : 0;
    }
};

TEST_F(ScanJob, AReadFailingBeforeAnyByteWithBytesLeftAndAFolderListedInPartAreErrorsWithTheirCause) {
    // Each signature lies in the chunk whose read fails.
    for (const char* name : {"eacces.exe", "eio.exe", "enolck.exe"})
        WriteFile(root / "t" / name, std::string(150000, 'x') + sig + std::string(100000, 'x'));
    WriteFile(root / "t/sub/s.exe", sig);
    WriteFile(root / "t/z.exe", sig);

    ASSERT_NO_FATAL_FAILURE(Load());
    const SignatureMatcher& matcher = *matcher_;

    FailWithNothingRead hook;
    SetFileFaultHook(&hook);
    const std::string t = (root / "t").string();
    const std::string read = "Error while reading from file: ";
    for (unsigned jobs : {1u, 4u}) {
        RecordingSink sink(roots);
        ScanJobSettings settings;
        settings.jobs = jobs;
        const ScanJobResult result = RunScanJob(roots, matcher, settings, sink);
        EXPECT_EQ(sink.events,
                  (std::vector<std::string>{
                      "error " + t + Under("eacces.exe ") + read + "Access to the file was denied.",
                      "error " + t + Under("eio.exe ") + read +
                          "A hardware error occurred while working on the file.",
                      "error " + t + Under("enolck.exe ") + read +
                          "A locked part of the file could not be reached.",
                      "error " + t + Under("sub/") + " Can't read folder: Input/output error",
                      "infected " + t + Under("z.exe COM")}))
            << jobs;
        EXPECT_EQ(result.errors, 4u);
        EXPECT_EQ(result.infected.size(), 1u);
    }
    SetFileFaultHook(nullptr);
}

TEST_F(ScanJob, ReadErrorsAreReportedFindsBeforeThemKeptAndVanishedFilesPassedOver) {
    WriteFile(root / "t/bad.exe", std::string(10, 'x') + sig + std::string(249986, 'x'));
    WriteFile(root / "t/bad2.exe", std::string(250000, 'y'));
    WriteFile(root / "t/good.exe", std::string(100, 'z') + sig);
    WriteFile(root / "t/gone.exe", sig);  // ENOENT at the open: passed over, no error

    ASSERT_NO_FATAL_FAILURE(Load());
    const SignatureMatcher& matcher = *matcher_;

    FailSecondChunk hook;
    SetFileFaultHook(&hook);
    const std::string t = (root / "t").string();
    const std::string readError =
        "Error while reading from file: A hardware error occurred while working on the file.";
    for (unsigned jobs : {1u, 4u}) {
        RecordingSink sink(roots);
        ScanJobSettings settings;
        settings.jobs = jobs;
        const ScanJobResult result = RunScanJob(roots, matcher, settings, sink);
        EXPECT_EQ(sink.events, (std::vector<std::string>{"error " + t + Under("bad.exe ") + readError,
                                                         "infected " + t + Under("bad.exe COM"),
                                                         "error " + t + Under("bad2.exe ") + readError,
                                                         "infected " + t + Under("good.exe COM")}))
            << jobs;
        EXPECT_EQ(result.files, 3u);
        EXPECT_EQ(result.errors, 2u);
        EXPECT_EQ(result.infected.size(), 2u);
        EXPECT_FALSE(result.stopped);
    }
    SetFileFaultHook(nullptr);

    // A stop asked for before the scan: nothing is scanned or reported. (The flag stays set
    // for the rest of this process; no other test here depends on it.)
    RequestStop();
    RecordingSink stopped(roots);
    const ScanJobResult none = RunScanJob(roots, matcher, ScanJobSettings{4, 0, nullptr}, stopped);
    EXPECT_TRUE(none.stopped);
    EXPECT_TRUE(stopped.events.empty());
    EXPECT_EQ(none.files, 0u);
    EXPECT_EQ(ExecutableBytes(RootEntries(roots), RootRules(roots)), 0);  // the first pass ends at once too
}
