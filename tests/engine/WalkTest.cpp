// The walk, total size and the scan of one selection entry with its reports.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "EngineFixture.h"
#include "scan/ScanPipeline.h"
#include "scan/Walk.h"
#include "tests/support/InChild.h"

namespace {

const Bytes kA = SigBytes(8, 1);
const Bytes kB = SigBytes(8, 2);

std::vector<std::string> Visited(std::string_view entry) {
    std::vector<std::string> out;
    Walk(entry, [&out](const WalkFile& f) {
        out.push_back(f.path);
        return WalkStep::next;
    });
    return out;
}

// The scan of one entry with one job, as the dialog runs it: each file scanned by ScanFile
// with `control`. 0 when the walk is complete, 1 when it stopped.
int ScanOneEntry(std::string_view entry, int32_t chunkSize, const SignatureMatcher& matcher,
                 ScanControl& control, ScanSink& sink) {
    const FileScanner scan = [&](const std::string& path) {
        return ScanFile(path, chunkSize, matcher, control);
    };
    return RunScan({std::string(entry)}, ScanRules{}, 1, scan, sink).stopped ? 1 : 0;
}

class Tree : public TempDrive {
protected:
    void SetUp() override {
        TempDrive::SetUp();
        Bytes a = Filler(100);
        Plant(a, kA, 5);
        Write("root/a.exe", a);
        Write("root/b.txt", Filler(1000));
        Bytes c = Filler(30);
        Plant(c, kB, 0);
        Write("root/dir.exe/c.com", c);
        Write("root/sub/d.EXE", Filler(7));
        Write("root/sub/deep/e.exe", kA);
        Folder("root/sub/empty");
        Bytes z = Filler(5000);
        Plant(z, kB, 4000);
        Write("root/z.exe", z);
        std::filesystem::create_symlink(Host("root/a.exe"), Host("root/link.exe"));
        std::filesystem::create_directory_symlink(Host("root"), Host("root/sub/loop"));
    }
    const std::vector<std::string> all_{
        "c:\\root\\a.exe",
        "c:\\root\\b.txt",
        "c:\\root\\dir.exe\\c.com",
        "c:\\root\\sub\\d.EXE",
        "c:\\root\\sub\\deep\\e.exe",
        "c:\\root\\z.exe",
    };
};

TEST_F(Tree, DepthFirstInEnumerationOrderWithoutLinks) { EXPECT_EQ(Visited("c:\\root\\"), all_); }

TEST_F(Tree, EntryForms) {
    const struct {
        std::string entry;
        std::vector<std::string> files;
    } cases[] = {
        {"c:\\root", all_},  // a folder without its "\" is found, then walked
        {"c:\\", all_},      // the drive's root
        {"c:\\root\\sub\\", {"c:\\root\\sub\\d.EXE", "c:\\root\\sub\\deep\\e.exe"}},
        {"c:\\root\\z.exe", {"c:\\root\\z.exe"}},
        {"c:\\root\\b.txt", {"c:\\root\\b.txt"}},
        {"c:\\root\\sub\\empty\\", {}},
        {"c:\\root\\nothing\\", {}},
        {"c:\\root\\nothing.exe", {}},
        {"q:\\root\\", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Visited(c.entry), c.files) << c.entry;
}

TEST_F(TempDrive, AnEntryWithoutItsBackslashNamesOneFileWhateverItsNameHolds) {
    // Host names may hold "*" and "?": naming such a file (or folder) must not take in the
    // neighbours a wildcard would match.
    Write("w/a?.exe", Filler(10));
    Write("w/a*.exe", Filler(20));
    Write("w/ab.exe", Filler(30));
    Write("w/q*/in.exe", Filler(40));
    Write("w/qq/out.exe", Filler(50));
    const struct {
        std::string entry;
        std::vector<std::string> files;
        int64_t total;
    } cases[] = {
        {"c:\\w\\a?.exe", {"c:\\w\\a?.exe"}, 10},
        {"c:\\w\\a*.exe", {"c:\\w\\a*.exe"}, 20},
        {"c:\\w\\q*", {"c:\\w\\q*\\in.exe"}, 40},
        {"c:\\w\\q*\\", {"c:\\w\\q*\\in.exe"}, 40},
        {"c:\\w\\a??.exe", {}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Visited(c.entry), c.files) << c.entry;
        EXPECT_EQ(TotalSize(c.entry), c.total) << c.entry;
    }
}

TEST_F(Tree, AFolderMountedInsideItselfIsWalkedOnce) {
    // In a child with its own mount namespace, bind c:\root onto c:\root\sub\empty: the
    // walk must not enter root again below itself.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(Host("root").c_str(), Host("root/sub/empty").c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(3);
        _exit(Visited("c:\\root\\") == all_ ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no bind mounts here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Tree, ABindMountOfAFolderOutsideTheTreeIsNotEntered) {
    // The same file system bound into the tree: the device is the same, the mount is not.
    Bytes o = Filler(50);
    Plant(o, kA, 0);
    Write("outside/o.exe", o);
    std::string why;
    const auto got = in_child::Run(
        {-1, Host("outside"), Host("root/sub/empty")},
        [this] {
            std::string out;
            for (const std::string& f : Visited("c:\\root\\")) out += f + "\n";
            out += "--\n";
            for (const std::string& f : Visited("c:\\root\\sub\\empty\\")) out += f + "\n";
            return out;
        },
        why);
    if (!got) GTEST_SKIP() << why;
    std::string want;
    for (const std::string& f : all_) want += f + "\n";
    // Named as an entry of its own, the mounted folder is walked.
    want += "--\nc:\\root\\sub\\empty\\o.exe\n";
    EXPECT_EQ(*got, want);
}

TEST_F(Tree, AStopEndsTheWholeWalk) {
    std::vector<std::string> seen;
    const bool complete = Walk("c:\\root\\", [&seen](const WalkFile& f) {
        seen.push_back(f.path);
        return f.path.ends_with("e.exe") ? WalkStep::stop : WalkStep::next;
    });
    EXPECT_FALSE(complete);
    EXPECT_EQ(seen, std::vector<std::string>(all_.begin(), all_.begin() + 5));
}

TEST_F(Tree, TotalSizeCountsExecutableNamesOnly) {
    const struct {
        std::string entry;
        int64_t total;
    } cases[] = {
        {"c:\\root\\", 100 + 30 + 7 + 8 + 5000},
        {"c:\\root", 100 + 30 + 7 + 8 + 5000},
        {"c:\\root\\sub\\", 15},
        {"c:\\root\\b.txt", 0},
        {"c:\\root\\z.exe", 5000},
        {"c:\\root\\sub\\empty\\", 0},
        {"c:\\nothing\\", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TotalSize(c.entry), c.total) << c.entry;
}

TEST_F(TempDrive, TotalSizeKeepsSixtyFourBits) {
    // Sparse files: 3 GiB and 5 GiB take no room but count in full.
    for (const auto& [name, size] : {std::pair{"big/a.exe", 3ull << 30}, {"big/b.exe", 5ull << 30}}) {
        Write(name, {});
        std::filesystem::resize_file(Host(name), size);
    }
    EXPECT_EQ(TotalSize("c:\\big\\"), int64_t{8} << 30);
}

struct Event {
    std::string what;  // "infected", "not scanned", "stopped"
    std::string path;
    std::string detail;
    friend bool operator==(const Event&, const Event&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Event& e) {
        return os << e.what << " " << e.path << " " << e.detail;
    }
};

class RecordingSink : public ScanSink {
public:
    void FileInfected(const ScanRecord& f) override {
        events.push_back({"infected", f.path, f.category + (f.readFailed ? " after read error" : "")});
        infected.push_back(f);
    }
    void FileNotScanned(const ScanRecord& f) override {
        events.push_back({"not scanned", f.path,
                          !f.opened ? "open " + std::to_string(f.cause) : "read " + std::to_string(f.cause)});
    }
    void ScanStopped() override { events.push_back({"stopped", "", ""}); }
    void FolderNotRead(const ScanRecord& folder) override {
        events.push_back({"folder not read", folder.path, std::to_string(folder.osError)});
    }
    std::vector<Event> events;
    std::vector<ScanRecord> infected;
};

TEST_F(Tree, TheScanOfAnEntryReportsInTheOrderMet) {
    Sigs sigs({{"COM", kA}, {"Parasitic", kB}});
    for (int32_t chunk : {100000, 4096, 251}) {
        SCOPED_TRACE(chunk);
        RecordingControl control;
        RecordingSink sink;
        EXPECT_EQ(ScanOneEntry("c:\\root\\", chunk, sigs.Matcher(), control, sink), 0);
        const std::vector<Event> want{
            {"infected", "c:\\root\\a.exe", "COM"},
            {"infected", "c:\\root\\dir.exe\\c.com", "Parasitic"},
            {"infected", "c:\\root\\sub\\deep\\e.exe", "COM"},
            {"infected", "c:\\root\\z.exe", "Parasitic"},
        };
        EXPECT_EQ(sink.events, want);
        ASSERT_EQ(sink.infected.size(), 4u);
        EXPECT_EQ(sink.infected[3].size, 5000u);
        FileStatus st;
        ASSERT_TRUE(CFile::GetStatus("c:\\root\\z.exe", st, false));
        EXPECT_EQ(sink.infected[3].id, st.id);
        uint64_t sum = 0;
        for (uint32_t d : control.deltas) sum += d;
        // Every file read to its end, bytes read again after a step back included.
        EXPECT_GE(sum, static_cast<uint64_t>(TotalSize("c:\\root\\")));
    }
}

TEST_F(TempDrive, HostNamesWithABackslashOrInvalidUtf8AreScannedThroughTheEscape) {
    // The walk shows such names escaped (U+F700 + byte); the scan opens them by that path.
    Bytes a = Filler(100);
    Plant(a, kA, 10);
    Bytes b = Filler(100);
    Plant(b, kB, 20);
    Write("n/a\\b.exe", a);           // host name a\b.exe
    Write("n/d\xff\\/x\xc3.COM", b);  // folder d<FF>\, file x<C3>.COM
    Sigs sigs({{"COM", kA}, {"Parasitic", kB}});
    RecordingControl control;
    RecordingSink sink;
    EXPECT_EQ(ScanOneEntry("c:\\n\\", 100000, sigs.Matcher(), control, sink), 0);
    const std::vector<Event> want{
        {"infected", "c:\\n\\a\uF75Cb.exe", "COM"},
        {"infected", "c:\\n\\d\uF7FF\uF75C\\x\uF7C3.COM", "Parasitic"},
    };
    EXPECT_EQ(sink.events, want);
    // The shown paths lead back to the host files, byte for byte.
    EXPECT_EQ(DriveTable::Get().ToHost(want[1].path), Host("n/d\xff\\/x\xc3.COM"));
    EXPECT_EQ(TotalSize("c:\\n\\"), 200);
    EXPECT_EQ(Visited(want[0].path), std::vector<std::string>{want[0].path});
}

TEST_F(Tree, AStopDeepInTheWalkEndsItThere) {
    Sigs sigs({{"COM", kA}, {"Parasitic", kB}});
    // One stop check each for a.exe, c.com and d.EXE (each shorter than a chunk); the fourth,
    // before e.exe's first chunk, asks to stop.
    const int checksBeforeSub = 3;
    RecordingControl control(checksBeforeSub);
    RecordingSink sink;
    EXPECT_EQ(ScanOneEntry("c:\\root\\", 100000, sigs.Matcher(), control, sink), 1);
    const std::vector<Event> want{
        {"infected", "c:\\root\\a.exe", "COM"},
        {"infected", "c:\\root\\dir.exe\\c.com", "Parasitic"},
        {"stopped", "", ""},
    };
    EXPECT_EQ(sink.events, want);
}

TEST_F(Tree, FilesThatCannotBeReadAreReportedAndTheWalkGoesOn) {
    ASSERT_EQ(::chmod(Host("root/a.exe").c_str(), 0), 0);
    // e.exe's first read fails after 3 bytes; z.exe's second read fails after 10, its
    // signature having been found in the first chunk (4096 bytes hold offset 4000).
    class Faults : public FileFaultHook {
    public:
        int OnRead(std::string_view path, std::uint64_t offset, std::uint32_t size,
                   std::uint32_t& part) override {
            if (path.ends_with("e.exe") && offset == 0) {
                part = 3;
                return EIO;
            }
            if (path.ends_with("z.exe") && offset != 0) {
                part = size > 10 ? 10 : 0;
                return EIO;
            }
            return 0;
        }
    } faults;
    FaultScope scope(&faults);
    Sigs sigs({{"COM", kA}, {"Parasitic", kB}});
    RecordingControl control;
    RecordingSink sink;
    EXPECT_EQ(ScanOneEntry("c:\\root\\", 4096, sigs.Matcher(), control, sink), 0);
    const std::string accessDenied = "open " + std::to_string(CFileException::accessDenied);
    const std::string hardIO = "read " + std::to_string(CFileException::hardIO);
    const std::vector<Event> want{
        {"not scanned", "c:\\root\\a.exe", accessDenied},
        {"infected", "c:\\root\\dir.exe\\c.com", "Parasitic"},
        {"not scanned", "c:\\root\\sub\\deep\\e.exe", hardIO},
        {"not scanned", "c:\\root\\z.exe", hardIO},
        {"infected", "c:\\root\\z.exe", "Parasitic after read error"},
    };
    EXPECT_EQ(sink.events, want);
}

}  // namespace

namespace {

TEST_F(Tree, FoldersListedOnlyInPartAreReportedBeforeTheirFilesAndTheWalkGoesOn) {
    // In c:\root\ the entry z.exe cannot be examined; c:\root\sub\ fails at its first read.
    class Faults : public FileFaultHook {
    public:
        int OnListFolder(std::string_view folder, std::string_view name) override {
            if (folder == "c:\\root\\" && name == "z.exe") return EIO;
            if (folder == "c:\\root\\sub\\" && name.empty()) return EACCES;
            return 0;
        }
    } faults;
    FaultScope scope(&faults);
    Sigs sigs({{"COM", kA}, {"Parasitic", kB}});
    RecordingControl control;
    RecordingSink sink;
    EXPECT_EQ(ScanOneEntry("c:\\root\\", 4096, sigs.Matcher(), control, sink), 0);
    const std::vector<Event> want{
        {"folder not read", "c:\\root\\", std::to_string(EIO)},
        {"infected", "c:\\root\\a.exe", "COM"},
        {"infected", "c:\\root\\dir.exe\\c.com", "Parasitic"},
        {"folder not read", "c:\\root\\sub\\", std::to_string(EACCES)},
    };
    EXPECT_EQ(sink.events, want);
    // The same through Walk's own callback, and the first pass's total takes what was listed.
    std::vector<std::string> told;
    Walk(
        "c:\\root\\", [](const WalkFile&) { return WalkStep::next; },
        [&told](const std::string& folder, int error) {
            told.push_back(folder + " " + std::to_string(error));
        });
    EXPECT_EQ(told, (std::vector<std::string>{"c:\\root\\ " + std::to_string(EIO),
                                              "c:\\root\\sub\\ " + std::to_string(EACCES)}));
    EXPECT_EQ(TotalSize("c:\\root\\"), 100 + 30);
}

}  // namespace

namespace {

// Every step of a WalkAhead over `entries`, one line each: "listing F", "file P entry N",
// "listed F ERRNO".
std::vector<std::string> StepsAhead(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    WalkAhead walk(entries);
    WalkItem item;
    while (walk.Next(item)) {
        switch (item.kind) {
            case WalkItem::Kind::file:
                out.push_back("file " + item.file.path + " entry " + std::to_string(item.entry));
                break;
            case WalkItem::Kind::listing:
                out.push_back("listing " + item.file.path);
                break;
            case WalkItem::Kind::listed:
                out.push_back("listed " + item.file.path + " " + std::to_string(item.error));
                break;
        }
    }
    return out;
}

}  // namespace

TEST_F(Tree, TheWalkAheadGivesEachFolderWhollyExaminedBeforeItsFirstSubFolderAndItsFilesInWalkOrder) {
    // In c:\root\ the entry z.exe cannot be examined; c:\root\sub\ fails at its first read;
    // the listing of c:\root\dir.exe\ ends at once with "no such file" (the folder is gone),
    // which is no error.
    class Faults : public FileFaultHook {
    public:
        int OnListFolder(std::string_view folder, std::string_view name) override {
            if (folder == "c:\\root\\" && name == "z.exe") return EIO;
            if (folder == "c:\\root\\sub\\" && name.empty()) return EACCES;
            if (folder == "c:\\root\\dir.exe\\" && name.empty()) return ENOENT;
            return 0;
        }
    } faults;
    const std::vector<std::string> whole{
        "listing c:\\root\\",
        "file c:\\root\\a.exe entry 0",
        "file c:\\root\\b.txt entry 0",
        "listed c:\\root\\ 0",  // before the first sub-folder, every entry examined
        "listing c:\\root\\dir.exe\\",
        "file c:\\root\\dir.exe\\c.com entry 0",
        "listed c:\\root\\dir.exe\\ 0",
        "listing c:\\root\\sub\\",
        "file c:\\root\\sub\\d.EXE entry 0",
        "listed c:\\root\\sub\\ 0",
        "listing c:\\root\\sub\\deep\\",
        "file c:\\root\\sub\\deep\\e.exe entry 0",
        "listed c:\\root\\sub\\deep\\ 0",
        "listing c:\\root\\sub\\empty\\",
        "listed c:\\root\\sub\\empty\\ 0",
        "file c:\\root\\z.exe entry 0",  // after its folder's sub-folders, as the walk meets it
        // An entry naming one file: no folder steps; a folder that does not exist: nothing.
        "file c:\\root\\a.exe entry 1",
        "listing c:\\root\\sub\\deep\\",
        "file c:\\root\\sub\\deep\\e.exe entry 3",
        "listed c:\\root\\sub\\deep\\ 0",
    };
    const std::vector<std::string> entries{"c:\\root\\", "c:\\root\\a.exe", "c:\\root\\gone\\",
                                           "c:\\root\\sub\\deep\\"};
    EXPECT_EQ(StepsAhead(entries), whole);
    // The files are those of Walk, in its order.
    std::vector<std::string> files;
    for (const std::string& line : whole)
        if (line.starts_with("file ") && line.ends_with(" entry 0"))
            files.push_back(line.substr(5, line.size() - 13));
    EXPECT_EQ(files, Visited("c:\\root\\"));
    // With the faults, each folder's error comes at its listed, before anything after it.
    FaultScope scope(&faults);
    EXPECT_EQ(StepsAhead({"c:\\root\\"}), (std::vector<std::string>{
                                              "listing c:\\root\\",
                                              "file c:\\root\\a.exe entry 0",
                                              "file c:\\root\\b.txt entry 0",
                                              "listed c:\\root\\ " + std::to_string(EIO),
                                              "listing c:\\root\\dir.exe\\",
                                              "listed c:\\root\\dir.exe\\ 0",
                                              "listing c:\\root\\sub\\",
                                              "listed c:\\root\\sub\\ " + std::to_string(EACCES),
                                          }));
}

TEST_F(TempDrive, AStoppedWalkAheadEndsAtTheNextFileAndStillTellsItsFolderListed) {
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m/f%04d.exe", i);
        Write(name, Filler(10));
    }
    Write("m/zz.exe", Filler(10));  // cannot be examined
    class Faults : public FileFaultHook {
    public:
        int OnListFolder(std::string_view folder, std::string_view name) override {
            return folder == "c:\\m\\" && name == "zz.exe" ? EIO : 0;
        }
    } faults;
    FaultScope scope(&faults);
    WalkAhead walk({"c:\\m\\"});
    WalkItem item;
    std::size_t taken = 0;
    while (taken < 10 && walk.Next(item)) ++taken;
    walk.Stop();
    std::vector<WalkItem> rest;
    while (walk.Next(item)) rest.push_back(item);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back().kind, WalkItem::Kind::listed);
    EXPECT_EQ(rest.back().file.path, "c:\\m\\");
    EXPECT_EQ(rest.back().error, EIO);
    // No more than were waiting when it stopped, and the walk went no further.
    // (up to kItemsAhead taken in one turn, as many waiting, the file being handed over and
    // the folder's listed)
    EXPECT_LE(taken + rest.size(), 2 * WalkAhead::kItemsAhead + 2);
    EXPECT_LT(taken + rest.size(), std::size_t{kFiles});
    for (std::size_t i = 0; i + 1 < rest.size(); ++i) EXPECT_EQ(rest[i].kind, WalkItem::Kind::file);
}
