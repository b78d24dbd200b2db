// The quarantine under the cure: every category healed and killed and then restored exactly,
// a cure ended at each step and settled at the next open, a store that cannot keep a copy,
// restores that must not overwrite, a store that is a link or another user's, and the purge.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cure/Quarantine.h"
#include "cure/Repairs.h"
#include "samples/Samples.h"
#include "tests/cure/CureDir.h"
#include "tests/cure/DemoMatcher.h"
#include "tests/support/InChild.h"

namespace {

const Sample& SampleOf(const std::string& category) {
    for (const Sample& s : Samples()) {
        if (s.category == category) return s;
    }
    throw std::logic_error("no sample " + category);
}

struct Facts {
    Bytes bytes;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    struct timespec atime {};
    struct timespec mtime {};
    std::string xattr;  // the value of user.vomarel-test, empty when the file system has none
};

// Read without moving the access time (O_NOATIME: the owner, or root).
Bytes ReadQuietly(const std::string& path) {
    Bytes bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
    if (fd < 0) return bytes;
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    ::close(fd);
    return bytes;
}

Facts FactsOf(const CureDir& dir, const std::string& name) {
    Facts f;
    struct stat st {};
    ::lstat(dir.Host(name).c_str(), &st);
    f.bytes = ReadQuietly(dir.Host(name));
    f.mode = st.st_mode & 07777;
    f.owner = st.st_uid;
    f.group = st.st_gid;
    f.atime = st.st_atim;
    f.mtime = st.st_mtim;
    char value[64];
    const ssize_t n = ::getxattr(dir.Host(name).c_str(), "user.vomarel-test", value, sizeof value);
    if (n > 0) f.xattr.assign(value, static_cast<std::size_t>(n));
    return f;
}

// `accessTime`: the access time too (a cure that refuses still read the file, which moves it).
void ExpectSame(const Facts& was, const Facts& now, const std::string& name, bool accessTime = true) {
    EXPECT_EQ(now.bytes, was.bytes) << name;
    EXPECT_EQ(now.mode, was.mode) << name;
    EXPECT_EQ(now.owner, was.owner) << name;
    EXPECT_EQ(now.group, was.group) << name;
    EXPECT_EQ(now.mtime.tv_sec, was.mtime.tv_sec) << name;
    EXPECT_EQ(now.mtime.tv_nsec, was.mtime.tv_nsec) << name;
    if (accessTime) {
        EXPECT_EQ(now.atime.tv_sec, was.atime.tv_sec) << name;
        EXPECT_EQ(now.atime.tv_nsec, was.atime.tv_nsec) << name;
    }
    EXPECT_EQ(now.xattr, was.xattr) << name;
}

// Writes a sample's files with their own bits, times and an extended attribute.
void WriteSample(const CureDir& dir, const Sample& sample) {
    int n = 0;
    for (const SampleFile& f : sample.infected) {
        dir.Write(f.name, f.bytes, 0751 - static_cast<mode_t>(n));
        const struct timespec times[2] = {{1000000000 + n, 123456789}, {1200000000 + n, 987654321}};
        ::utimensat(AT_FDCWD, dir.Host(f.name).c_str(), times, AT_SYMLINK_NOFOLLOW);
        const std::string value = "kept-" + f.name;
        ::setxattr(dir.Host(f.name).c_str(), "user.vomarel-test", value.data(), value.size(), 0);
        // As root, the files belong to another user, whose ownership a restore gives back.
        if (::geteuid() == 0) ::chown(dir.Host(f.name).c_str(), in_child::kNobody, in_child::kNobody);
        ++n;
    }
}

ScannedFile Scanned(const std::string& name, const std::string& category) {
    ScannedFile file(CureDir::Path(name));
    file.category = category;
    return file;
}

// Writes the Overwrite1 sample into the folder (again) and kills it, keeping its original in `q`.
void KillTheOverwriteSample(const CureDir& dir, Quarantine* q) {
    const Sample& sample = SampleOf("Overwrite1");
    dir.Write(sample.infected[0].name, sample.infected[0].bytes);
    ASSERT_EQ(CureFile(Category::overwrite1, CureAction::kill, Scanned(sample.infected[0].name, "Overwrite1"),
                       DemoMatcher(), q)
                  .kind,
              CureOutcome::killed);
}

struct Row {
    const char* category;
    CureAction action;
    CureOutcome::Kind outcome;
    const char* settled;  // the outcome its rows are given
};

const Row kEveryCategory[] = {
    {"COM", CureAction::heal, CureOutcome::healed, "healed"},
    {"Companion", CureAction::heal, CureOutcome::healed, "healed"},
    {"Parasitic", CureAction::heal, CureOutcome::healed, "healed"},
    {"Windows_9x", CureAction::heal, CureOutcome::healed, "healed"},
    {"COM", CureAction::kill, CureOutcome::killed, "deleted"},
    {"Companion", CureAction::kill, CureOutcome::killed, "deleted"},
    {"Parasitic", CureAction::kill, CureOutcome::killed, "deleted"},
    {"Windows_9x", CureAction::kill, CureOutcome::killed, "deleted"},
    {"Overwrite1", CureAction::kill, CureOutcome::killed, "deleted"},
    {"Overwrite2", CureAction::kill, CureOutcome::killed, "deleted"},
};

}  // namespace

TEST(Quarantine, EveryCategoryHealedOrKilledIsKeptAndRestoredByteForByteWithModeTimesAndAttributes) {
    for (const Row& row : kEveryCategory) {
        SCOPED_TRACE(std::string(row.category) + (row.action == CureAction::heal ? " heal" : " kill"));
        CureDir dir;
        const Sample& sample = SampleOf(row.category);
        WriteSample(dir, sample);
        std::vector<Facts> before;
        for (const SampleFile& f : sample.infected) before.push_back(FactsOf(dir, f.name));
        if (::geteuid() == 0) {
            ASSERT_EQ(before[0].owner, static_cast<uid_t>(in_child::kNobody));
        }
        const bool xattrs = !before[0].xattr.empty();  // the file system may have none
        if (!xattrs) std::printf("note: no user extended attributes here; their restore is not checked\n");
        auto q = Quarantine::Open(dir.Host("store"));
        ASSERT_TRUE(q->Ok()) << q->Error();

        const auto category = *CategoryFromName(row.category);
        const CureOutcome outcome = CureFile(
            category, row.action, Scanned(sample.infected[0].name, row.category), DemoMatcher(), q.get());
        ASSERT_EQ(outcome.kind, row.outcome) << outcome.reason;

        // A heal keeps every file it changes or removes (Companion: the file and its host),
        // a kill the file it deletes; each under its id, mode 0600, with the original's bytes.
        const std::size_t kept = row.action == CureAction::heal ? sample.infected.size() : 1;
        const auto rows = q->List();
        ASSERT_EQ(rows.size(), kept);
        for (const KeptFile& k : rows) {
            EXPECT_EQ(k.outcome, row.settled);
            EXPECT_EQ(k.category, row.category);
            EXPECT_EQ(dir.Mode("store/" + std::to_string(k.id)), 0600u);
        }
        if (row.action == CureAction::heal && !sample.healed.empty()) {
            EXPECT_EQ(dir.Read(sample.healed[0].name), sample.healed[0].bytes);
        }

        // Restore every kept file: a file the heal left in place is there, so --force.
        for (const KeptFile& k : rows) EXPECT_EQ(q->Restore(k.id, true), "") << k.hostPath;
        for (std::size_t i = 0; i < sample.infected.size(); ++i)
            ExpectSame(before[i], FactsOf(dir, sample.infected[i].name), sample.infected[i].name);
    }
}

TEST(Quarantine, AFileWhoseCopyCannotBeKeptIsNotTreatedAndNothingChanges) {
    // The store's disk is full: its writes fail with ENOSPC.
    struct FullStore : FileFaultHook {
        std::string store;
        int OnWrite(std::string_view path, std::uint64_t, std::uint32_t, std::uint32_t& partial) override {
            if (path.substr(0, store.size()) != store) return 0;
            partial = 0;
            return ENOSPC;
        }
    };
    for (const Row& row : {kEveryCategory[1], kEveryCategory[2], kEveryCategory[8]}) {
        SCOPED_TRACE(row.category);
        for (bool noStore : {false, true}) {
            CureDir dir;
            const Sample& sample = SampleOf(row.category);
            WriteSample(dir, sample);
            std::vector<Facts> before;
            for (const SampleFile& f : sample.infected) before.push_back(FactsOf(dir, f.name));
            // No state folder at all, or one on a full disk.
            auto q = Quarantine::Open(noStore ? std::string() : dir.Host("store"));
            const auto names = dir.Names();
            FullStore hook;
            hook.store = dir.Host("store");
            SetFileFaultHook(&hook);
            const CureOutcome outcome =
                CureFile(*CategoryFromName(row.category), row.action,
                         Scanned(sample.infected[0].name, row.category), DemoMatcher(), q.get());
            SetFileFaultHook(nullptr);
            EXPECT_EQ(outcome.kind, CureOutcome::notTreated);
            EXPECT_EQ(outcome.reason, kQuarantineFailed);
            for (std::size_t i = 0; i < sample.infected.size(); ++i)
                ExpectSame(before[i], FactsOf(dir, sample.infected[i].name), sample.infected[i].name, false);
            EXPECT_EQ(dir.Names(), names);
            if (!noStore) {
                EXPECT_TRUE(q->List().empty());
                EXPECT_EQ(dir.Names("store"), (std::set<std::string>{"manifest.sqlite", "manifest.sqlite-shm",
                                                                     "manifest.sqlite-wal"}));
            }
        }
    }
}

namespace {

QuarantineStep g_endAt = QuarantineStep::kept;
void EndHere(QuarantineStep step) {
    if (step == g_endAt) ::_exit(0);
}

}  // namespace

TEST(Quarantine, ACureEndedAfterTheCopyOrAfterTheTreatmentIsSettledAtTheNextOpen) {
    struct Case {
        Row row;
        QuarantineStep endAt;
        std::vector<std::string> settled;  // by id order
    };
    const Case cases[] = {
        {kEveryCategory[2], QuarantineStep::kept, {"not treated"}},
        {kEveryCategory[2], QuarantineStep::treated, {"healed"}},
        {kEveryCategory[8], QuarantineStep::kept, {"not treated"}},
        {kEveryCategory[8], QuarantineStep::treated, {"deleted"}},
        {kEveryCategory[0], QuarantineStep::treated, {"healed"}},
        {kEveryCategory[3], QuarantineStep::treated, {"healed"}},
        // Companion: the host row first, then the file's. Ended once the file holds the
        // restored host and before the host is removed: the host is still there as it was.
        {kEveryCategory[1], QuarantineStep::kept, {"not treated", "not treated"}},
        {kEveryCategory[1], QuarantineStep::treated, {"not treated", "healed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row.category) +
                     (c.endAt == QuarantineStep::kept ? " after the copy" : " after the treatment"));
        CureDir dir;
        const Sample& sample = SampleOf(c.row.category);
        WriteSample(dir, sample);
        const std::string store = dir.Host("store");
        std::string why;
        const auto answer = in_child::Run(
            {},
            [&] {
                g_endAt = c.endAt;
                SetQuarantineStepHook(EndHere);
                auto q = Quarantine::Open(store);
                CureFile(*CategoryFromName(c.row.category), c.row.action,
                         Scanned(sample.infected[0].name, c.row.category), DemoMatcher(), q.get());
                return std::string("not ended");
            },
            why);
        ASSERT_TRUE(answer.has_value()) << why;
        ASSERT_NE(*answer, "not ended");

        auto q = Quarantine::Open(store);
        ASSERT_TRUE(q->Ok()) << q->Error();
        ASSERT_EQ(q->Settled().size(), c.settled.size());
        const auto rows = q->List();
        ASSERT_EQ(rows.size(), c.settled.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].outcome, c.settled[i]) << rows[i].hostPath << ": " << rows[i].reason;
            if (rows[i].outcome == "not treated") {
                EXPECT_EQ(rows[i].reason, "the cure was interrupted before it acted");
            }
        }
        // Settled once: the next open finds nothing pending.
        EXPECT_TRUE(Quarantine::Open(store)->Settled().empty());
    }
}

TEST(Quarantine, ARestoreOverAFileThatIsThereRefusesWithoutForceAndKeepsThatFileWithIt) {
    CureDir dir;
    const Sample& sample = SampleOf("Parasitic");
    WriteSample(dir, sample);
    const Facts before = FactsOf(dir, sample.infected[0].name);
    auto q = Quarantine::Open(dir.Host("store"));
    ASSERT_EQ(CureFile(Category::parasitic, CureAction::heal, Scanned(sample.infected[0].name, "Parasitic"),
                       DemoMatcher(), q.get())
                  .kind,
              CureOutcome::healed);
    const Bytes healed = dir.Read(sample.infected[0].name);

    EXPECT_EQ(q->Restore(1, false), "a file is there (--force replaces it, keeping it here first)");
    EXPECT_EQ(dir.Read(sample.infected[0].name), healed);
    EXPECT_EQ(q->List().size(), 1u);

    EXPECT_EQ(q->Restore(1, true), "");
    ExpectSame(before, FactsOf(dir, sample.infected[0].name), "restored");
    const auto rows = q->List();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].role, "replaced");
    EXPECT_EQ(rows[1].outcome, "replaced");
    EXPECT_EQ(dir.Read("store/2"), healed);
    EXPECT_NE(rows[0].restored, 0);
    EXPECT_EQ(q->Restore(99, true), "no kept file has this id");
}

TEST(Quarantine, ARestoreChecksTheBytesItWroteAndNeverWritesThroughALink) {
    CureDir dir;
    dir.MakeDir("sub");
    const Sample& sample = SampleOf("Overwrite1");
    dir.Write("sub/" + sample.infected[0].name, sample.infected[0].bytes);
    auto q = Quarantine::Open(dir.Host("store"));
    ASSERT_EQ(CureFile(Category::overwrite1, CureAction::kill,
                       Scanned("sub/" + sample.infected[0].name, "Overwrite1"), DemoMatcher(), q.get())
                  .kind,
              CureOutcome::killed);

    // The folder swapped for a link to another folder: nothing is written there.
    dir.MakeDir("elsewhere");
    std::filesystem::rename(dir.Host("sub"), dir.Host("sub-moved"));
    std::filesystem::create_directory_symlink(dir.Host("elsewhere"), dir.Host("sub"));
    EXPECT_EQ(q->Restore(1, false), "a folder on its path is a symbolic link");
    EXPECT_TRUE(dir.Names("elsewhere").empty());
    std::filesystem::remove(dir.Host("sub"));
    std::filesystem::rename(dir.Host("sub-moved"), dir.Host("sub"));

    // A kept copy changed in the store is not what was kept.
    { std::ofstream(dir.Host("store/1"), std::ios::binary | std::ios::app) << "x"; }
    EXPECT_EQ(q->Restore(1, false), "the restored file does not match the SHA-256 of the original");
}

TEST(Quarantine, AStoreThatIsALinkOrAnotherUsersIsRefusedAndOtherUsersCannotReadIt) {
    CureDir dir;
    dir.MakeDir("real");
    std::filesystem::create_directory_symlink(dir.Host("real"), dir.Host("link"));
    auto linked = Quarantine::Open(dir.Host("link"));
    EXPECT_FALSE(linked->Ok());
    EXPECT_EQ(linked->Error(), "the quarantine folder " + dir.Host("link") + " is a symbolic link");

    // A folder above the store may be a link of root's or this user's own, not another's.
    dir.MakeDir("real/home");
    std::filesystem::create_directory_symlink(dir.Host("real/home"), dir.Host("home"));
    EXPECT_TRUE(Quarantine::Open(dir.Host("home/store"))->Ok());
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    ASSERT_EQ(::lchown(dir.Host("home").c_str(), in_child::kNobody, in_child::kNobody), 0);
    auto theirLink = Quarantine::Open(dir.Host("home/store"));
    EXPECT_EQ(theirLink->Error(), "the quarantine folder " + dir.Host("home") + " is a symbolic link");

    dir.MakeDir("theirs");
    ASSERT_EQ(::chown(dir.Host("theirs").c_str(), in_child::kNobody, in_child::kNobody), 0);
    auto theirs = Quarantine::Open(dir.Host("theirs"));
    EXPECT_FALSE(theirs->Ok());
    EXPECT_EQ(theirs->Error(), "the quarantine folder " + dir.Host("theirs") + " is owned by another user");

    // A store made by root (in a folder every user can enter) is 0700: nobody reads neither
    // the manifest nor a kept copy.
    ::chmod(dir.Root().c_str(), 0755);
    const Sample& sample = SampleOf("Overwrite2");
    dir.Write(sample.infected[0].name, sample.infected[0].bytes, 0644);
    auto q = Quarantine::Open(dir.Host("store"));
    ASSERT_EQ(CureFile(Category::overwrite2, CureAction::kill, Scanned(sample.infected[0].name, "Overwrite2"),
                       DemoMatcher(), q.get())
                  .kind,
              CureOutcome::killed);
    EXPECT_EQ(dir.Mode("store"), 0700u);
    std::string why;
    const auto answer = in_child::Run(
        {in_child::kNobody, {}, {}},
        [&] {
            std::string seen;
            for (const char* name : {"store/manifest.sqlite", "store/1"}) {
                const int fd = ::open(dir.Host(name).c_str(), O_RDONLY);
                seen += fd >= 0 ? "read " : errno == EACCES ? "denied " : "other ";
                if (fd >= 0) ::close(fd);
            }
            return seen;
        },
        why);
    if (!answer) GTEST_SKIP() << why;
    EXPECT_EQ(*answer, "denied denied ");
}

TEST(Quarantine, APurgeRemovesWhatWasKeptBeforeTheAgeWithItsCopies) {
    CureDir dir;
    auto q = Quarantine::Open(dir.Host("store"));
    ASSERT_NO_FATAL_FAILURE(KillTheOverwriteSample(dir, q.get()));
    const std::int64_t when = q->List().at(0).when;
    EXPECT_EQ(q->Purge(2, when + 86400), 0u);  // one day old, two asked: kept
    EXPECT_TRUE(dir.Exists("store/1"));
    EXPECT_EQ(q->Purge(2, when + 3 * 86400), 1u);  // three days old: gone with its copy
    EXPECT_TRUE(q->List().empty());
    EXPECT_FALSE(dir.Exists("store/1"));
}

TEST(Quarantine, ARowWhoseCureIsStillAtWorkIsLeftToItsOwnProcess) {
    CureDir dir;
    const Sample& sample = SampleOf("Overwrite1");
    dir.Write(sample.infected[0].name, sample.infected[0].bytes);
    auto working = Quarantine::Open(dir.Host("store"));
    CFile file;
    ASSERT_TRUE(file.Open(CureDir::Path(sample.infected[0].name), CFile::modeRead));
    KeptFile facts;
    facts.hostPath = dir.Host(sample.infected[0].name);
    facts.role = "file";
    facts.action = "kill";
    ASSERT_TRUE(working->Keep(file, facts).has_value());
    // Another store user opens meanwhile (here: a second open in the same, running process).
    auto other = Quarantine::Open(dir.Host("store"));
    EXPECT_TRUE(other->Settled().empty());
    EXPECT_EQ(other->List().at(0).outcome, "pending");
    working->Settle(1, "deleted");
    EXPECT_EQ(other->List().at(0).outcome, "deleted");
}

TEST(Quarantine, ASparseFileIsKeptAndRestoredSparse) {
    CureDir dir;
    const Sample& sample = SampleOf("Overwrite1");
    const std::string name = sample.infected[0].name;
    dir.Write(name, sample.infected[0].bytes);
    // 64 MiB of hole after the infected bytes, and a last byte.
    const std::uint64_t length = (64u << 20) + 1;
    {
        const int fd = ::open(dir.Host(name).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "z", 1, static_cast<off_t>(length - 1)), 1);
        ::close(fd);
    }
    struct stat st {};
    ::stat(dir.Host(name).c_str(), &st);
    if (st.st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "this file system keeps no holes";
    const Bytes before = ReadQuietly(dir.Host(name));
    auto q = Quarantine::Open(dir.Host("store"));
    ASSERT_EQ(
        CureFile(Category::overwrite1, CureAction::kill, Scanned(name, "Overwrite1"), DemoMatcher(), q.get())
            .kind,
        CureOutcome::killed);
    ::stat(dir.Host("store/1").c_str(), &st);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), length);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the kept copy is not sparse";
    EXPECT_EQ(q->List().at(0).size, length);
    ASSERT_EQ(q->Restore(1, false), "");
    ::stat(dir.Host(name).c_str(), &st);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the restored file is not sparse";
    EXPECT_EQ(ReadQuietly(dir.Host(name)), before);
}

TEST(Quarantine, ACopyWhoseRowWasNeverCommittedIsRemovedAtTheNextOpen) {
    CureDir dir;
    const Sample& sample = SampleOf("Overwrite1");
    {
        auto q = Quarantine::Open(dir.Host("store"));
        ASSERT_NO_FATAL_FAILURE(KillTheOverwriteSample(dir, q.get()));
    }
    // What a process that died between writing its copy and committing its row leaves.
    dir.Write("store/2", Bytes{1, 2, 3}, 0600);
    dir.Write("store/notes", Bytes{4}, 0600);  // not a copy's name: left alone
    auto q = Quarantine::Open(dir.Host("store"));
    EXPECT_FALSE(dir.Exists("store/2"));
    EXPECT_TRUE(dir.Exists("store/1"));
    EXPECT_TRUE(dir.Exists("store/notes"));
    // The id is given out again, to a copy of its own.
    ASSERT_NO_FATAL_FAILURE(KillTheOverwriteSample(dir, q.get()));
    EXPECT_EQ(dir.Read("store/2"), sample.infected[0].bytes);
}
