// The scan pipeline: the same records in walk order with one job or many, the rules' choice
// of files and their stop request, the first pass (the ordered scheduler under it:
// OrderedSchedulerTest.cpp).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "scan/ReadAhead.h"
#include "scan/ScanPipeline.h"

namespace {

const Bytes kA = SigBytes(8, 1);
const Bytes kB = SigBytes(8, 2);

// Every event as one line: "infected PATH CATEGORY SIZE entry N", "not scanned PATH",
// "folder PATH ERRNO", "stopped".
class Lines : public ScanSink {
public:
    void FileInfected(const ScanRecord& r) override {
        paths.push_back(r.path);
        lines.push_back("infected " + r.path + " " + r.category + " " + std::to_string(r.size) + " entry " +
                        std::to_string(r.entry) + (r.readFailed ? " after read error" : ""));
    }
    void FileNotScanned(const ScanRecord& r) override {
        paths.push_back(r.path);
        lines.push_back(std::string(r.opened ? "not read " : "not opened ") + r.path);
    }
    void FolderNotRead(const ScanRecord& r) override {
        paths.push_back(r.path);
        lines.push_back("folder " + r.path + " " + std::to_string(r.osError));
    }
    void ScanStopped() override { lines.push_back("stopped"); }
    std::vector<std::string> lines;
    std::vector<std::string> paths;  // the record's path of each line but "stopped"
};

// A tree of 60 files over nested folders, every third infected, one hard link, one folder
// that cannot be listed in part, one file whose second read fails, one of mode 0 (which only
// root can open).
class Forest : public TempDrive {
protected:
    void SetUp() override {
        TempDrive::SetUp();
        for (int i = 0; i < 60; ++i) {
            Bytes b = Filler(static_cast<std::size_t>(100 + i * 37));
            if (i % 3 == 0) Plant(b, i % 2 == 0 ? kA : kB, static_cast<std::size_t>(i));
            Write("f/" + std::to_string(i % 4) + "/" + std::to_string(i % 7) + "/n" + std::to_string(i) +
                      ".exe",
                  b);
        }
        Write("f/notes.txt", Filler(10));
        Write("f/big.com", [] {
            Bytes b = Filler(9000);
            Plant(b, kA, 10);
            return b;
        }());
        std::filesystem::create_hard_link(Host("f/0/0/n0.exe"), Host("f/0/0/twin.exe"));
        Write("f/locked.exe", Filler(30));
        ::chmod(Host("f/locked.exe").c_str(), 0);
    }
};

// The big file's second read fails after 10 bytes; in f\2\ the entry "3" cannot be examined.
class Faults : public FileFaultHook {
public:
    int OnRead(std::string_view path, std::uint64_t offset, std::uint32_t size,
               std::uint32_t& part) override {
        if (!path.ends_with("big.com") || offset == 0) return 0;
        part = size > 10 ? 10 : size;
        return EIO;
    }
    int OnListFolder(std::string_view folder, std::string_view name) override {
        return folder == "c:\\f\\2\\" && name == "3" ? EIO : 0;
    }
};

FileScanner ScanWith(const SignatureMatcher& matcher, int32_t chunkSize) {
    return [&matcher, chunkSize](const std::string& path) {
        CountingControl control;
        return ScanFile(path, chunkSize, matcher, control, false);
    };
}

}  // namespace

TEST_F(Forest, OneJobOrManyReportTheSameRecordsInWalkOrder) {
    Faults faults;
    FaultScope scope(&faults);
    Sigs sigs({{"COM", kA}, {"Parasitic", kB}});
    // Two entries, the second inside the first: its files are reported again, under entry 1.
    const std::vector<std::string> entries{"c:\\f\\", "c:\\f\\1\\"};
    Lines one;
    const ScanTally first = RunScan(entries, ScanRules{}, 1, ScanWith(sigs.Matcher(), 4096), one);
    // A guard that the tree really holds what the cases need.
    const auto has = [&](const std::string& prefix) {
        return std::any_of(one.lines.begin(), one.lines.end(),
                           [&](const std::string& l) { return l.starts_with(prefix); });
    };
    ASSERT_TRUE(has("infected c:\\f\\0\\0\\twin.exe COM"));
    ASSERT_TRUE(has("not read c:\\f\\big.com"));
    ASSERT_TRUE(has("infected c:\\f\\big.com COM 9000 entry 0 after read error"));
    ASSERT_TRUE(has("folder c:\\f\\2\\ " + std::to_string(EIO)));
    ASSERT_TRUE(has("infected c:\\f\\1\\"));
    EXPECT_FALSE(has("stopped"));
    EXPECT_FALSE(first.stopped);
    EXPECT_EQ(std::count_if(one.lines.begin(), one.lines.end(),
                            [](const std::string& l) { return l.ends_with(" entry 1"); }),
              std::count_if(one.lines.begin(), one.lines.end(), [](const std::string& l) {
                  return l.starts_with("infected c:\\f\\1\\") && l.ends_with(" entry 0");
              }));
    for (unsigned jobs : {2u, 3u, 8u}) {
        Lines many;
        const ScanTally tally = RunScan(entries, ScanRules{}, jobs, ScanWith(sigs.Matcher(), 4096), many);
        EXPECT_EQ(many.lines, one.lines) << jobs;
        EXPECT_EQ(tally.files, first.files) << jobs;
        EXPECT_EQ(tally.bytes, first.bytes) << jobs;
        EXPECT_FALSE(tally.stopped);
    }
    // One job with the walk ahead of the scans, the read-ahead opening the files meanwhile
    // (the hard link, the file of mode 0 and the failing read included).
    for (const std::size_t filesAhead : {std::size_t{1}, std::size_t{5}, ReadAhead::kFilesAhead}) {
        ReadAhead readAhead;
        std::vector<std::string> walked;
        ScanRules rules;
        rules.filesAhead = filesAhead;
        rules.walkedAhead = [&](const WalkFile& file) {
            walked.push_back(file.path);
            readAhead.Push(file.path, file.id);
        };
        std::size_t scanned = 0, walkedBefore = 0;
        const FileScanner scan = [&](const std::string& path) {
            // Handed to the read-ahead before its scan, and the walk as far ahead as it may be.
            EXPECT_EQ(walked[scanned++], path);
            walkedBefore = std::max(walkedBefore, walked.size() - scanned);
            CountingControl control;
            return ScanFile(path, 4096, sigs.Matcher(), control, false, &readAhead);
        };
        Lines ahead;
        const ScanTally tally = RunScan(entries, rules, 1, scan, ahead);
        EXPECT_EQ(ahead.lines, one.lines) << filesAhead;
        EXPECT_EQ(tally.files, first.files) << filesAhead;
        EXPECT_EQ(tally.bytes, first.bytes) << filesAhead;
        EXPECT_EQ(scanned, walked.size());
        EXPECT_EQ(walkedBefore, filesAhead);
    }
}

TEST_F(Forest, TheRulesChooseTheFilesByEntryAndTheFirstPassAddsTheirLengths) {
    Sigs sigs({{"COM", kA}, {"Parasitic", kB}});
    const std::vector<std::string> entries{"c:\\f\\3\\", "c:\\f\\big.com", "c:\\f\\notes.txt"};
    ScanRules rules;
    // Entry 0 takes only names ending in "1.exe", entry 1 nothing, entry 2 its one file.
    rules.executable = [](std::size_t entry, std::string_view path) {
        return entry == 0 ? path.ends_with("1.exe") : entry == 2;
    };
    Lines sink;
    const ScanTally tally = RunScan(entries, rules, 4, ScanWith(sigs.Matcher(), 4096), sink);
    // In f\3\ the files n3, n7, ..., n59 (i % 4 == 3); those ending in 1 are n11, n31, n51 and
    // the infected among them (i % 3 == 0) n51, with kB (odd).
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"infected c:\\f\\3\\2\\n51.exe Parasitic 1987 entry 0"}));
    EXPECT_EQ(tally.files, 4u);  // n11, n31, n51 and notes.txt
    EXPECT_EQ(tally.bytes, uint64_t{(100 + 11 * 37) + (100 + 31 * 37) + (100 + 51 * 37) + 10});
    EXPECT_EQ(ExecutableBytes(entries, rules),
              int64_t{(100 + 11 * 37) + (100 + 31 * 37) + (100 + 51 * 37) + 10});
    // Without rules: IsExecutableName, and nothing stops it.
    EXPECT_EQ(ExecutableBytes(entries, ScanRules{}), TotalSize("c:\\f\\3\\") + 9000);
    ScanRules stopped;
    stopped.stopRequested = [] { return true; };
    EXPECT_EQ(ExecutableBytes(entries, stopped), 0);
}

TEST_F(Forest, AStopReportsAPrefixOfTheWholeScanAndNothingAfterTheFileWhereItCame) {
    Sigs sigs({{"COM", kA}, {"Parasitic", kB}});
    const std::vector<std::string> entries{"c:\\f\\"};
    Lines whole;
    RunScan(entries, ScanRules{}, 1, ScanWith(sigs.Matcher(), 4096), whole);
    ASSERT_GT(whole.lines.size(), 14u);
    // The file of the twelfth record or the next after it (a file can have two records) asks
    // for the stop while it is scanned (the run's stop request), or its scan answers
    // "stopped" (the file scan's own): the `before` records ahead of it are all there is.
    std::size_t before = 11;
    while (whole.paths[before] == whole.paths[before - 1]) ++before;
    const std::string at = whole.paths[before];
    for (bool byTheRun : {true, false}) {
        for (const auto& [jobs, filesAhead] :
             {std::pair{1u, std::size_t{0}}, std::pair{4u, std::size_t{0}}, std::pair{1u, std::size_t{5}}}) {
            SCOPED_TRACE(std::to_string(jobs) + " jobs, " + std::to_string(filesAhead) + " ahead" +
                         (byTheRun ? ", the run's stop" : ", the file scan's stop"));
            std::atomic<bool> stop{false};
            std::mutex lock;
            std::vector<std::string> scannedAfterStop;
            const FileScanner base = ScanWith(sigs.Matcher(), 4096);
            const FileScanner scan = [&](const std::string& path) {
                if (stop.load()) {
                    std::lock_guard guard(lock);
                    scannedAfterStop.push_back(path);
                }
                FileScanResult r = base(path);
                if (path == at) {
                    stop = true;
                    if (!byTheRun) r.code = FileScanResult::stopped;
                }
                return r;
            };
            ScanRules rules;
            if (byTheRun) rules.stopRequested = [&] { return stop.load(); };
            rules.filesAhead = filesAhead;
            if (filesAhead > 0) rules.walkedAhead = [](const WalkFile&) {};
            Lines sink;
            const ScanTally tally = RunScan(entries, rules, jobs, scan, sink);
            EXPECT_TRUE(tally.stopped);
            ASSERT_FALSE(sink.lines.empty());
            EXPECT_EQ(sink.lines.back(), "stopped");
            sink.lines.pop_back();
            ASSERT_LE(sink.lines.size(), before);
            EXPECT_TRUE(std::equal(sink.lines.begin(), sink.lines.end(), whole.lines.begin()));
            if (jobs == 1) {
                EXPECT_EQ(sink.lines.size(), before);   // everything before the stop, nothing after
                EXPECT_TRUE(scannedAfterStop.empty());  // the walk (or the scans) ended where the stop came
            }
        }
    }
}

namespace {

// One folder of many files, every seventh infected, and an entry "zz.exe" at the end of its
// listing that cannot be examined. With the walk on its own thread, that entry's examination
// waits until the scan has scanned `holdUntil` files (or a stop came): the folder's error is
// then known only after those files were scanned.
class LongListing : public TempDrive {
protected:
    static constexpr int kFiles = 300;
    void SetUp() override {
        TempDrive::SetUp();
        for (int i = 0; i < kFiles; ++i) {
            Bytes b = Filler(200);
            if (i % 7 == 0) Plant(b, kA, 20);
            Write(Name(i), b);
        }
        Write("m/zz.exe", Filler(10));
    }
    static std::string Name(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "m/f%03d.exe", i);
        return name;
    }

    class Hold : public FileFaultHook {
    public:
        int OnListFolder(std::string_view folder, std::string_view name) override {
            if (folder != "c:\\m\\" || name != "zz.exe") return 0;
            if (std::this_thread::get_id() != caller) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return scanned >= holdUntil || stop; });
            }
            {
                std::lock_guard lock(mutex);
                erred = true;
            }
            return EIO;
        }
        bool Erred() {
            std::lock_guard lock(mutex);
            return erred;
        }
        void Scanned(bool stopNow) {
            {
                std::lock_guard lock(mutex);
                ++scanned;
                stop = stop || stopNow;
            }
            changed.notify_all();
        }
        std::thread::id caller = std::this_thread::get_id();
        int holdUntil = 100;
        std::mutex mutex;
        std::condition_variable changed;
        int scanned = 0;
        bool stop = false;
        bool erred = false;  // the entry's examination has failed: the listing is about to end
    };

    // The scan with one job and the walk ahead, the files opened by a ReadAhead in their
    // folders, as the command line runs it. `each` runs after each file's scan.
    ScanTally RunAhead(const std::vector<std::string>& entries, ScanRules rules,
                       const SignatureMatcher& matcher,
                       const std::function<void(const std::string&, FileScanResult&)>& each, Lines& sink) {
        ReadAhead readAhead;
        rules.filesAhead = ReadAhead::kFilesAhead;
        rules.walkedAhead = [&](const WalkFile& file) {
            readAhead.Push(file.path, file.id,
                           file.folders.empty() ? std::nullopt : std::optional<FileId>(file.folders.back()));
        };
        const FileScanner scan = [&](const std::string& path) {
            CountingControl control;
            FileScanResult r = ScanFile(path, 4096, matcher, control, false, &readAhead);
            each(path, r);
            return r;
        };
        return RunScan(entries, rules, 1, scan, sink);
    }
};

}  // namespace

TEST_F(LongListing, AFolderWhoseErrorIsKnownOnlyAfterManyOfItsFilesWereScannedStillReportsItFirst) {
#ifdef _WIN32
    GTEST_SKIP() << "the directory search examines every entry as it lists it there";
#endif
    Sigs sigs({{"COM", kA}});
    Hold hold;
    FaultScope scope(&hold);
    // Entries around it: the folder's records stay between those of the entries before and after.
    const std::vector<std::string> entries{"c:\\m\\f000.exe", "c:\\m\\", "c:\\m\\f007.exe"};
    Lines plain;
    RunScan(entries, ScanRules{}, 1, ScanWith(sigs.Matcher(), 4096), plain);
    ASSERT_GT(plain.lines.size(), 40u);
    ASSERT_EQ(plain.lines[0], "infected c:\\m\\f000.exe COM 200 entry 0");
    ASSERT_EQ(plain.lines[1], "folder c:\\m\\ " + std::to_string(EIO));
    ASSERT_EQ(plain.lines.back(), "infected c:\\m\\f007.exe COM 200 entry 2");
    Lines ahead;
    // What was reported when the folder's last file was scanned, long after the listing ended.
    // The held records go out between two files once the walk has marked the listing ended; a
    // scan that has seen the examination fail gives the walk's thread a moment before each file
    // until they are out (on a busy machine it may not have run yet).
    const std::size_t released = 2 + 100 / 7 + 1;
    std::vector<std::string> beforeLast;
    const ScanTally tally = RunAhead(
        entries, ScanRules{}, sigs.Matcher(),
        [&](const std::string& path, FileScanResult&) {
            hold.Scanned(false);
            if (ahead.lines.size() < released && hold.Erred())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (path == Win(Name(kFiles - 1))) beforeLast = ahead.lines;
        },
        ahead);
    EXPECT_GE(hold.scanned, hold.holdUntil);  // the guard: the error came after 100 scans
    EXPECT_EQ(ahead.lines, plain.lines);
    // The held records went out when the listing ended: the error and the records of at
    // least the first 100 files were reported by then, as a prefix of the whole.
    ASSERT_GE(beforeLast.size(), released);
    EXPECT_TRUE(std::equal(beforeLast.begin(), beforeLast.end(), plain.lines.begin()));
    EXPECT_EQ(tally.files, std::size_t{kFiles} + 2);
    EXPECT_FALSE(tally.stopped);
}

TEST_F(LongListing, AStopBeforeTheFoldersListingEndedReportsItsErrorThenTheFilesBeforeTheStop) {
#ifdef _WIN32
    GTEST_SKIP() << "the directory search examines every entry as it lists it there";
#endif
    Sigs sigs({{"COM", kA}});
    Lines whole;
    {
        Hold hold;
        FaultScope scope(&hold);
        RunScan({"c:\\m\\"}, ScanRules{}, 1, ScanWith(sigs.Matcher(), 4096), whole);
    }
    // The stop comes while f050 is scanned, long before the folder's listing ends: what was
    // scanned before it is all there is, behind the folder's error.
    const std::string at = Win(Name(50));
    const std::size_t before = 1 + 50 / 7 + 1;  // the error, f000 ... f049's infected (f000, f007, ..., f049)
    ASSERT_EQ(whole.lines[0], "folder c:\\m\\ " + std::to_string(EIO));
    ASSERT_EQ(whole.lines[before - 1].rfind("infected " + Win(Name(49)), 0), 0u);
    for (bool byTheRun : {true, false}) {
        SCOPED_TRACE(byTheRun ? "the run's stop" : "the file scan's stop");
        Hold hold;
        FaultScope scope(&hold);
        std::atomic<bool> stop{false};
        std::vector<std::string> scannedAfterStop;
        ScanRules rules;
        if (byTheRun) rules.stopRequested = [&] { return stop.load(); };
        Lines sink;
        const ScanTally tally = RunAhead(
            {"c:\\m\\"}, rules, sigs.Matcher(),
            [&](const std::string& path, FileScanResult& r) {
                if (stop) scannedAfterStop.push_back(path);
                if (path == at) {
                    stop = true;
                    if (!byTheRun) r.code = FileScanResult::stopped;
                }
                hold.Scanned(path == at);
            },
            sink);
        EXPECT_TRUE(tally.stopped);
        EXPECT_LT(hold.scanned, hold.holdUntil);  // the guard: the listing had not ended
        EXPECT_EQ(tally.files, 50u);
        ASSERT_FALSE(sink.lines.empty());
        EXPECT_EQ(sink.lines.back(), "stopped");
        sink.lines.pop_back();
        EXPECT_EQ(sink.lines, std::vector<std::string>(whole.lines.begin(), whole.lines.begin() + before));
        EXPECT_TRUE(scannedAfterStop.empty());
    }
}

TEST_F(LongListing, EntriesThatVanishOrAppearWhileTheFolderIsExaminedAreReportedAsWithoutTheWalkAhead) {
    Sigs sigs({{"COM", kA}});
    // When the first entry of the folder is examined (the names are all read by then), f140
    // (infected) and the sub-folder "s" are removed and f100b (infected) is made: the two are
    // listed and gone when their turn comes, which is no error, and f100b was never listed.
    class Changes : public FileFaultHook {
    public:
        explicit Changes(std::function<void()> c) : change(std::move(c)) {}
        int OnListFolder(std::string_view folder, std::string_view name) override {
            if (folder == "c:\\m\\" && !name.empty() && !done.exchange(true)) change();
            return 0;
        }
        std::function<void()> change;
        std::atomic<bool> done{false};
    };
    const auto change = [this] {
        std::filesystem::remove(Host(Name(140)));
        std::filesystem::remove_all(Host("m/s"));
        Bytes b = Filler(50);
        Plant(b, kA, 0);
        Write("m/f100b.exe", b);
    };
    const auto reset = [&] {
        std::filesystem::remove(Host("m/zz.exe"));
        std::filesystem::remove(Host("m/f100b.exe"));
        Bytes b = Filler(200);
        Plant(b, kA, 20);
        Write(Name(140), b);
        Write("m/s/inner.exe", b);
    };
    reset();
    Lines plain;
    {
        Changes changes(change);
        FaultScope scope(&changes);
        RunScan({"c:\\m\\"}, ScanRules{}, 1, ScanWith(sigs.Matcher(), 4096), plain);
    }
    // The guard: the changes took effect.
    ASSERT_GT(plain.lines.size(), 40u);
    for (const std::string& l : plain.lines) {
        EXPECT_EQ(l.find("f140"), std::string::npos) << l;
        EXPECT_EQ(l.find("f100b"), std::string::npos) << l;
        EXPECT_EQ(l.find("inner"), std::string::npos) << l;
        EXPECT_FALSE(l.starts_with("folder")) << l;
    }
    reset();
    Lines ahead;
    {
        Changes changes(change);
        FaultScope scope(&changes);
        RunAhead(
            {"c:\\m\\"}, ScanRules{}, sigs.Matcher(), [](const std::string&, FileScanResult&) {}, ahead);
    }
    EXPECT_EQ(ahead.lines, plain.lines);
}
