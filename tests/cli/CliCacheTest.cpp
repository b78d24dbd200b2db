// vomarel-scan's cache of compiled matcher tables, run as a program: a second run with the same
// list reads its tables (--explain-matcher says so) and prints exactly what a run without the
// cache prints; another list is a miss; only the newest entries are kept; a folder that is not
// the user's own, is open to others, is a link, or cannot be written is never a reason for
// other output; processes writing at once leave one complete entry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CliHarness.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNobody = 65534;

const std::string kComSig = "\xE9\x12\x34\x56";
const std::string kMidSig("\xB8\x00\x4C\xCD\x21\x90\x90\x13\x37", 9);  // holds a NUL byte

// A long record (3,000 bytes): the list takes every matcher the tables may hold, the long
// records' own and their prefixes'.
std::string LongBytes() {
    std::string b;
    for (int i = 0; i < 3000; ++i) b += static_cast<char>((i * 7 + i / 251) & 0xFF);
    return b;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The list with the mid record's last byte given; the tree with each record in a file of its own.
std::string SignFile(char midLast = '\x37') {
    std::string mid = kMidSig;
    mid.back() = midLast;
    return "3/n\nCOM 4" + Hex(kComSig) + " /n\nMid 9" + Hex(mid) + " /n\nLong 3000" + Hex(LongBytes()) +
           " /n\n";
}

void MakeTree(const TempTree& t) {
    t.Write("sign.dat", SignFile());
    t.Write("tree/a.exe", Filled(300, kComSig, 10));
    t.Write("tree/b.com", Filled(200));
    t.Write("tree/m.exe", Filled(500, kMidSig, 100));
    t.Write("tree/sub/l.exe", Filled(150000, LongBytes(), 99000));  // across the first seam
}

std::vector<std::string> Args(std::initializer_list<std::string> a) { return a; }

std::string TablesLine(const RunResult& r) {
    const std::size_t at = r.out.rfind("Tables: ");
    return at == std::string::npos ? "(no tables line in: " + r.out + ")" : r.out.substr(at);
}

// The plan, without the line that says where the tables came from.
std::string PlanOf(const RunResult& r) { return r.out.substr(0, r.out.rfind("Tables: ")); }

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The JSON summary's time replaced by "T", so that two runs compare byte for byte.
std::string WithoutSeconds(const std::string& out) {
    return std::regex_replace(out, std::regex("\"seconds\":[0-9.e+-]+"), "\"seconds\":T");
}

// A scan of the tree with the cache (as `uid`, with `cache` as its folder) prints exactly what
// one without it prints, and ends with the same status.
void ExpectTheSameScan(const TempTree& t, const std::string& cache, int uid = -1) {
    for (const char* form : {"--no-progress", "--json"}) {
        SCOPED_TRACE(form);
        const std::vector<std::string> env = {"VOMAREL_CACHE_DIR=" + cache};
        const RunResult with = RunScanner(Args({"-q", form, "tree"}), t.Root(), env, uid);
        const RunResult without =
            RunScanner(Args({"-q", form, "--no-matcher-cache", "tree"}), t.Root(), env, uid);
        EXPECT_EQ(with.exitCode, 1) << with.err;
        EXPECT_EQ(with.exitCode, without.exitCode);
        EXPECT_EQ(WithoutSeconds(with.out), WithoutSeconds(without.out));
        EXPECT_EQ(with.err, without.err);
    }
}

TEST(CliCache, ASecondRunReadsTheTablesAndPrintsTheSame) {
    TempTree t;
    MakeTree(t);
    const std::string cache = t.Path("cache");
    const std::vector<std::string> env = {"VOMAREL_CACHE_DIR=" + cache};
    const RunResult first = RunScanner(Args({"--explain-matcher"}), t.Root(), env);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(TablesLine(first), "Tables: compiled (no entry in the cache " + cache + ")\n");
    EXPECT_EQ(ModeOf(cache), 0700u);
    const std::vector<std::string> names = NamesIn(cache);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), 64 + std::string(".tables").size()) << names[0];
    EXPECT_EQ(ModeOf(cache + "/" + names[0]), 0600u);

    const RunResult second = RunScanner(Args({"--explain-matcher"}), t.Root(), env);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(TablesLine(second), "Tables: read from the cache " + cache + "\n");
    EXPECT_EQ(PlanOf(second), PlanOf(first));
    EXPECT_NE(PlanOf(second).find("FindLastLong (records of 52 bytes or more): a matcher of its own"),
              std::string::npos)
        << second.out;
    const RunResult off = RunScanner(Args({"--explain-matcher", "--no-matcher-cache"}), t.Root(), env);
    EXPECT_EQ(TablesLine(off), "Tables: compiled (no cache folder)\n");
    EXPECT_EQ(PlanOf(off), PlanOf(first));
    const RunResult none = RunScanner(Args({"--explain-matcher"}), t.Root(), {"VOMAREL_CACHE_DIR="});
    EXPECT_EQ(TablesLine(none), "Tables: compiled (no cache folder)\n");

    ExpectTheSameScan(t, cache);
    EXPECT_EQ(NamesIn(cache), names);  // nothing written on a hit, nothing left behind
}

// Flips one byte in the middle of the entry's body, whose checksum then no longer holds.
void CorruptEntry(const std::string& path) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    const std::streamoff middle = static_cast<std::streamoff>(f.tellg()) / 2;
    f.seekg(middle);
    char c = 0;
    f.get(c);
    f.seekp(middle);
    f.put(static_cast<char>(c ^ 0x5A));
}

// An entry refused (its tables read on the builder thread) is compiled again: the scan prints
// the same, and the entry is written anew.
TEST(CliCache, ARefusedEntryIsCompiledAndTheScanPrintsTheSame) {
    TempTree t;
    MakeTree(t);
    const std::string cache = t.Path("cache");
    const std::vector<std::string> env = {"VOMAREL_CACHE_DIR=" + cache};
    const RunResult first = RunScanner(Args({"--explain-matcher"}), t.Root(), env);
    const std::vector<std::string> names = NamesIn(cache);
    ASSERT_EQ(names.size(), 1u);
    const std::string entry = cache + "/" + names[0];

    CorruptEntry(entry);
    ExpectTheSameScan(t, cache);
    CorruptEntry(entry);
    const RunResult refused = RunScanner(Args({"--explain-matcher"}), t.Root(), env);
    EXPECT_EQ(refused.exitCode, 0) << refused.err;
    EXPECT_EQ(TablesLine(refused),
              "Tables: compiled (the cache entry was refused: the body's checksum is wrong)\n");
    EXPECT_EQ(PlanOf(refused), PlanOf(first));
    const RunResult again = RunScanner(Args({"--explain-matcher"}), t.Root(), env);
    EXPECT_EQ(TablesLine(again), "Tables: read from the cache " + cache + "\n");
    EXPECT_EQ(NamesIn(cache), names);
}

TEST(CliCache, AChangedListIsAMiss) {
    TempTree t;
    MakeTree(t);
    const std::string cache = t.Path("cache");
    const std::vector<std::string> env = {"VOMAREL_CACHE_DIR=" + cache};
    const RunResult before = RunScanner(Args({"-q", "--no-progress", "tree"}), t.Root(), env);
    EXPECT_EQ(before.out,
              "tree/a.exe --- Infected by COM\ntree/m.exe --- Infected by Mid\n"
              "tree/sub/l.exe --- Infected by Long\n");
    // One byte of one record: the old tables would still find m.exe.
    t.Write("sign.dat", SignFile('\x38'));
    const RunResult explain = RunScanner(Args({"--explain-matcher"}), t.Root(), env);
    EXPECT_EQ(TablesLine(explain), "Tables: compiled (no entry in the cache " + cache + ")\n");
    const RunResult after = RunScanner(Args({"-q", "--no-progress", "tree"}), t.Root(), env);
    EXPECT_EQ(after.out, "tree/a.exe --- Infected by COM\ntree/sub/l.exe --- Infected by Long\n");
    EXPECT_EQ(NamesIn(cache).size(), 2u);
}

TEST(CliCache, OnlyTheNewestEntriesAreKept) {
    TempTree t;
    MakeTree(t);
    const std::string cache = t.Path("cache");
    const std::vector<std::string> env = {"VOMAREL_CACHE_DIR=" + cache};
    const char lasts[] = {'\x01', '\x02', '\x03', '\x04', '\x05', '\x06'};
    for (char last : lasts) {
        t.Write("sign.dat", SignFile(last));
        EXPECT_EQ(RunScanner(Args({"--explain-matcher"}), t.Root(), env).exitCode, 0);
    }
    EXPECT_EQ(NamesIn(cache).size(), 4u);
    // A hit writes nothing: the last four lists are read, then the second is compiled again.
    for (std::size_t i = 2; i < std::size(lasts); ++i) {
        t.Write("sign.dat", SignFile(lasts[i]));
        EXPECT_EQ(TablesLine(RunScanner(Args({"--explain-matcher"}), t.Root(), env)),
                  "Tables: read from the cache " + cache + "\n")
            << i;
    }
    t.Write("sign.dat", SignFile(lasts[1]));
    EXPECT_EQ(TablesLine(RunScanner(Args({"--explain-matcher"}), t.Root(), env)),
              "Tables: compiled (no entry in the cache " + cache + ")\n");
    EXPECT_EQ(NamesIn(cache).size(), 4u);
}

TEST(CliCache, ProcessesWritingAtOnceLeaveOneCompleteEntry) {
    TempTree t;
    MakeTree(t);
    const std::string cache = t.Path("cache");
    const std::vector<std::string> env = {"VOMAREL_CACHE_DIR=" + cache};
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < 4; ++i)
        children.push_back(std::make_unique<Child>(Args({"--explain-matcher"}), env, t.Root()));
    for (auto& child : children) EXPECT_EQ(child->Finish(60).exitCode, 0);
    EXPECT_EQ(NamesIn(cache).size(), 1u);
    const RunResult r = RunScanner(Args({"--explain-matcher"}), t.Root(), env);
    EXPECT_EQ(TablesLine(r), "Tables: read from the cache " + cache + "\n");
}

// A disk that takes no more: the entry cannot be written, and nothing else changes.
TEST(CliCache, AWriteThatFailsChangesNothing) {
    TempTree t;
    MakeTree(t);
    const std::string cache = t.Path("cache");
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    ChildSetup full;
    full.fileSizeLimit = 4096;
    for (const char* form : {"--no-progress", "--json"}) {
        // One after the other: a scan locks the files it reads.
        const RunResult a = Child(Args({"-q", form, "tree"}), {"VOMAREL_CACHE_DIR=" + cache}, t.Root(), false,
                                  false, -1, full)
                                .Finish(60);
        const RunResult b =
            Child(Args({"-q", form, "tree"}), {"VOMAREL_CACHE_DIR="}, t.Root(), false, false, -1, full)
                .Finish(60);
        EXPECT_EQ(a.exitCode, 1) << a.err;
        EXPECT_EQ(a.exitCode, b.exitCode);
        EXPECT_EQ(WithoutSeconds(a.out), WithoutSeconds(b.out));
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(NamesIn(cache), std::vector<std::string>{}) << "no entry, no temporary file";
    }
}

// As user nobody: a folder of root's, one others may write to (even with a valid entry in it),
// a link to one, and one nobody may not write to: none changes the scan, none is read from.
TEST(CliCache, AFolderNotTheUsersOwnOrOpenToOthersIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the scanner as another user";
    TempTree t(TempTree::Access::anyUser);
    MakeTree(t);
    for (const char* folder : {"", "/tree", "/tree/sub"}) chmod((t.Root() + folder).c_str(), 0755);
    auto asNobody = [&](const std::string& cache) {
        return TablesLine(
            RunScanner(Args({"--explain-matcher"}), t.Root(), {"VOMAREL_CACHE_DIR=" + cache}, kNobody));
    };

    const std::string roots = t.Path("roots");
    ASSERT_EQ(mkdir(roots.c_str(), 0755), 0);
    EXPECT_EQ(asNobody(roots),
              "Tables: compiled (the cache folder is not used: " + roots + " is owned by another user)\n");
    ExpectTheSameScan(t, roots, kNobody);
    EXPECT_EQ(NamesIn(roots), std::vector<std::string>{});

    // Nobody's own folder, first private: its entry is read back.
    const std::string open = t.Path("open");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chown(open.c_str(), kNobody, 65534), 0);
    EXPECT_EQ(asNobody(open), "Tables: compiled (no entry in the cache " + open + ")\n");
    EXPECT_EQ(asNobody(open), "Tables: read from the cache " + open + "\n");
    // Then open to others' writing: what is in it may be anyone's.
    for (mode_t mode : {0777, 0770, 0702}) {
        ASSERT_EQ(chmod(open.c_str(), mode), 0);
        EXPECT_EQ(asNobody(open),
                  "Tables: compiled (the cache folder is not used: " + open + " may be written by others)\n")
            << std::oct << mode;
    }
    ExpectTheSameScan(t, open, kNobody);
    EXPECT_EQ(ModeOf(open), 0702u) << "the folder is left as it was";

    // A link to a private folder of nobody's.
    ASSERT_EQ(chmod(open.c_str(), 0700), 0);
    const std::string link = t.Path("link");
    ASSERT_EQ(symlink(open.c_str(), link.c_str()), 0);
    EXPECT_EQ(asNobody(link),
              "Tables: compiled (the cache folder is not used: " + link + " is a symbolic link)\n");

    // A folder of nobody's that nobody may not write to: no entry, the same output.
    const std::string readOnly = t.Path("read-only");
    ASSERT_EQ(mkdir(readOnly.c_str(), 0500), 0);
    ASSERT_EQ(chown(readOnly.c_str(), kNobody, 65534), 0);
    EXPECT_EQ(asNobody(readOnly), "Tables: compiled (no entry in the cache " + readOnly + ")\n");
    ExpectTheSameScan(t, readOnly, kNobody);
    EXPECT_EQ(NamesIn(readOnly), std::vector<std::string>{});
    EXPECT_EQ(asNobody(readOnly), "Tables: compiled (no entry in the cache " + readOnly + ")\n");
}

}  // namespace
