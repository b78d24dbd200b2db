// The quarantine from the command line: the generated samples cured and put back with
// --restore, the listing in text and JSON, a restore that refuses to overwrite, a copy that
// cannot be kept, --no-quarantine, and the purge.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/CliHarness.h"

#include "samples/DemoSignatures.h"
#include "samples/Samples.h"

namespace {

// Drives the vomarel-scan program as a child process against throwaway folders and checks what it
// prints, its exit status and what is left on disk. A Tree supplies the signature file, the
// generated samples under s/ and the environment setting that names a private store, and the runs
// use that folder as their working directory, so relative names such as sign.dat resolve there. A
// cure fills the store, and later runs list, restore or purge it by the ids given in order of
// keeping. The store is the only state carried from one run to the next, so the order of the
// commands within a test decides which ids exist and what they mean.
std::vector<std::string> WithSigns(std::vector<std::string> args) {
    args.insert(args.begin(), {"-d", "sign.dat", "--no-progress"});
    return args;
}

// Sample bytes come as a byte vector while TempTree reads files as strings; this makes the two
// comparable, NUL bytes included.
std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The fixture for one store. `store` is a whole NAME=value environment entry, not a path, and is
// passed as it stands to each run that must share the quarantine.
struct Tree {
    TempTree t;
    std::string store;
    Tree() {
        t.Write("sign.dat", DemoSignatureFileText());
        std::string error;
        // A constructor cannot use the ASSERT macros, which return from the enclosing function, so
        // a failed write is thrown and ends the test there.
        if (!WriteSamples(t.Path("s"), error)) throw std::runtime_error(error);
        store = "VOMAREL_QUARANTINE=" + t.Path("store");
    }
};

}  // namespace

TEST(CliQuarantine, EveryCategoryCuredIsListedAndRestoredByteForByte) {
    Tree tree;
    TempTree& t = tree.t;
    // Taken before the cure, because healing rewrites the file; the mode and modification time are
    // compared with these after the forced restore.
    struct stat before {};
    ::stat(t.Path("s/PARASIT.EXE").c_str(), &before);
    const RunResult cure = RunScanner(WithSigns({"-q", "--curable", "heal", "--incurable", "kill", "s"}),
                                      t.Root(), {tree.store});
    ASSERT_EQ(cure.exitCode, 1) << cure.out << cure.err;
    EXPECT_EQ(cure.out.find("Not treated"), std::string::npos) << cure.out;

    // Kept in walk order: one row per file changed or removed (Companion: host, then file).
    const RunResult list = RunScanner({"--quarantine-list", "--json"}, t.Root(), {tree.store});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const std::vector<std::string> rows = Lines(list.out);
    // Each entry is the part of a row from the file name up to the "restored" member. The sizes
    // are those of the infected files as they were kept, such as 400 for OVER1.COM, which no
    // longer exists by now.
    const std::vector<std::string> expected = {
        "BORROW.EXE\",\"category\":\"Parasitic\",\"action\":\"heal\",\"outcome\":\"healed\",\"size\":4815,",
        "HOST.COM\",\"category\":\"COM\",\"action\":\"heal\",\"outcome\":\"healed\",\"size\":1000,",
        "OVER1.COM\",\"category\":\"Overwrite1\",\"action\":\"kill\",\"outcome\":\"deleted\",\"size\":400,",
        "OVER2.EXE\",\"category\":\"Overwrite2\",\"action\":\"kill\",\"outcome\":\"deleted\",\"size\":700,",
        "PARASIT.EXE\",\"category\":\"Parasitic\",\"action\":\"heal\",\"outcome\":\"healed\",\"size\":10128,",
        "RUN.ovl\",\"category\":\"Companion\",\"action\":\"heal\",\"outcome\":\"healed\",\"size\":600,",
        "RUN.EXE\",\"category\":\"Companion\",\"action\":\"heal\",\"outcome\":\"healed\",\"size\":512,",
        "WIN9X.EXE\",\"category\":\"Windows_9x\",\"action\":\"heal\",\"outcome\":\"healed\",\"size\":2048,",
    };
    // Must stop the test on a mismatch, since the loop indexes `expected` by row number.
    ASSERT_EQ(rows.size(), expected.size()) << list.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Ids count from 1 in the order of keeping, so row 0 must begin with {"id":1,"when":" and
        // the restores below can name files by position.
        const std::string head = "{\"id\":" + std::to_string(i + 1) + ",\"when\":\"";
        EXPECT_EQ(rows[i].substr(0, head.size()), head) << rows[i];
        EXPECT_TRUE(nlohmann::json::accept(rows[i])) << rows[i];
        // The text searched for starts with the quote that closes the time. Its fixed part, up to
        // the quote that opens the path, is 10 characters, so path + 10 + the folder's length
        // lands on the file name. Comparing from there to the end of the row also proves that no
        // "path_bytes" or "reason" member slipped in.
        const std::size_t path = rows[i].find("\",\"path\":\"" + t.Path("s/"));
        ASSERT_NE(path, std::string::npos) << rows[i];
        EXPECT_EQ(rows[i].substr(path + 10 + t.Path("s/").size()), expected[i] + "\"restored\":false}")
            << rows[i];
    }
    const RunResult text = RunScanner({"--quarantine-list"}, t.Root(), {tree.store});
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_NE(lines[0].find("  Parasitic  heal  healed  4815  " + t.Path("s/BORROW.EXE")), std::string::npos)
        << lines[0];

    // Without --force a restore over the healed files refuses and changes nothing; the
    // deleted files come back.
    const RunResult refused = RunScanner({"--restore", "1", "3"}, t.Root(), {tree.store});
    // One refusal makes the whole run 2, yet the other ids are still handled: id 1 meets the
    // healed BORROW.EXE, while id 3 was deleted and comes back.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out,
              "1 " + t.Path("s/BORROW.EXE") +
                  " --- Not restored: a file is there (--force replaces it, keeping it here first)\n3 " +
                  t.Path("s/OVER1.COM") + " --- Restored\n");
    // Id 3 is left out because it is already back. Of these seven, ids 1, 2, 5, 7 and 8 find a
    // healed file in their place and each adds a kept copy, while 4 and 6 find nothing, so the
    // listing grows from 8 rows to 13.
    const RunResult forced =
        RunScanner({"--restore", "1", "2", "4", "5", "6", "7", "8", "--force"}, t.Root(), {tree.store});
    EXPECT_EQ(forced.exitCode, 0) << forced.out;
    for (const Sample& sample : Samples()) {
        for (const SampleFile& f : sample.infected) EXPECT_EQ(t.Read("s/" + f.name), Text(f.bytes)) << f.name;
    }
    struct stat after {};
    ::stat(t.Path("s/PARASIT.EXE").c_str(), &after);
    // The heal and the restore both wrote this file, so equal values, down to the nanoseconds,
    // show that the restore put the recorded ones back.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The healed files that were replaced are kept too (not RUN.ovl and OVER2.EXE: gone).
    EXPECT_EQ(Lines(RunScanner({"--quarantine-list"}, t.Root(), {tree.store}).out).size(),
              expected.size() + 5);
}

TEST(CliQuarantine, EveryCategoryKilledComesBackWithItsBytesModeAndTimes) {
    Tree tree;
    TempTree& t = tree.t;
    struct Was {
        std::string name;
        std::string bytes;
        struct stat st;
    };
    std::vector<Was> was;
    // Gives each file its own mode and times, so that metadata restored to the wrong file would
    // show: the first gets mode 0604, the fifth 0610.
    int n = 0;
    for (const Sample& sample : Samples()) {
        for (const SampleFile& f : sample.infected) {
            const std::string path = t.Path("s/" + f.name);
            ::chmod(path.c_str(), static_cast<mode_t>(0604 + n));
            // The first entry is the access time and the second the modification time, which is
            // the one compared below.
            const struct timespec times[2] = {{1300000000 + n, 1000 + n}, {1100000000 + n, 7000 + n}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            // Read back from the file system, so the later comparison is with what was really
            // stored.
            struct stat st {};
            ::stat(path.c_str(), &st);
            was.push_back(Was{f.name, Text(f.bytes), st});
            ++n;
        }
    }
    const RunResult cure = RunScanner(WithSigns({"-q", "--curable", "kill", "--incurable", "kill", "s"}),
                                      t.Root(), {tree.store});
    ASSERT_EQ(cure.exitCode, 1) << cure.out << cure.err;
    // Only the first file of each sample must be gone: Kill removes the infected Companion file
    // and leaves its host alone.
    for (const Sample& sample : Samples()) EXPECT_FALSE(t.Exists("s/" + sample.infected[0].name));
    // Seven ids rather than the eight of a heal, since the untouched Companion host is not kept.
    const RunResult restore =
        RunScanner({"--restore", "1", "2", "3", "4", "5", "6", "7"}, t.Root(), {tree.store});
    EXPECT_EQ(restore.exitCode, 0) << restore.out;
    for (const Was& w : was) {
        EXPECT_EQ(t.Read("s/" + w.name), w.bytes) << w.name;
        struct stat st {};
        ASSERT_EQ(::stat(t.Path("s/" + w.name).c_str(), &st), 0) << w.name;
        EXPECT_EQ(st.st_mode, w.st.st_mode) << w.name;
        EXPECT_EQ(st.st_mtim.tv_sec, w.st.st_mtim.tv_sec) << w.name;
        EXPECT_EQ(st.st_mtim.tv_nsec, w.st.st_mtim.tv_nsec) << w.name;
    }
}

TEST(CliQuarantine, AFileWhoseCopyCannotBeKeptIsNotTreated) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        ChildSetup setup;
    };
    // Lives outside the loop because the second case's store path points at its sign.dat, an
    // existing file where a folder is needed.
    Tree probe;
    ChildSetup small;
    small.fileSizeLimit = 300;  // every sample is larger: no copy can be written
    const Case cases[] = {
        {"a full disk", {}, small},
        {"a store that is a file", {"VOMAREL_QUARANTINE=" + probe.t.Path("sign.dat")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        // An empty `env` means the tree's own usable store, so in that case only the file size
        // limit can make the copy fail.
        std::vector<std::string> env = c.env.empty() ? std::vector<std::string>{tree.store} : c.env;
        Child child(WithSigns({"-q", "--incurable", "kill", "s/OVER1.COM"}), env, tree.t.Root(), false, false,
                    -1, c.setup);
        const RunResult r = child.Finish(60);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out,
                  "s/OVER1.COM --- Infected by Overwrite1\ns/OVER1.COM --- Not treated: the quarantine could "
                  "not keep a copy\n");
        // The copy has to succeed before anything is deleted; when it fails, the infected file
        // must still be there.
        EXPECT_TRUE(tree.t.Exists("s/OVER1.COM"));
    }
}

TEST(CliQuarantine, NoQuarantineAndOffKeepNothingAndThePurgeRemovesByAge) {
    for (const std::string how : {"--no-quarantine", "VOMAREL_QUARANTINE=off"}) {
        Tree tree;
        std::vector<std::string> args = {"-q", "--incurable", "kill", "s/OVER1.COM"};
        // A leading dash tells the switch from the environment setting. With the switch the run
        // still gets a usable store, which shows that the switch wins over it.
        if (how[0] == '-') args.push_back(how);
        const RunResult r = RunScanner(WithSigns(args), tree.t.Root(), {how[0] == '-' ? tree.store : how});
        EXPECT_EQ(r.out, "s/OVER1.COM --- Infected by Overwrite1\ns/OVER1.COM --- Deleted\n") << how;
        // Not even an empty store folder may be created.
        EXPECT_FALSE(tree.t.Exists("store")) << how;
    }
    Tree tree;
    // Without --curable only OVER1.COM and OVER2.EXE are treated, which gives the 2 copies counted
    // by the second purge.
    RunScanner(WithSigns({"-q", "--incurable", "kill", "s"}), tree.t.Root(), {tree.store});
    const RunResult young =
        RunScanner({"--quarantine-purge", "--older-than", "1"}, tree.t.Root(), {tree.store});
    // The copies were made moments ago, so an age of 1 spares them, while 0 below takes them all.
    EXPECT_EQ(young.err, "vomarel-scan: 0 kept files removed from the quarantine\n");
    const RunResult all =
        RunScanner({"--quarantine-purge", "--older-than", "0"}, tree.t.Root(), {tree.store});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.err, "vomarel-scan: 2 kept files removed from the quarantine\n");
    EXPECT_EQ(RunScanner({"--quarantine-list"}, tree.t.Root(), {tree.store}).out, "");
    const RunResult bad = RunScanner({"--quarantine-purge"}, tree.t.Root(), {tree.store});
    // A purge needs an explicit age; without one it is an error.
    EXPECT_EQ(bad.exitCode, 2);
}

// The JSON listing, byte for byte but for the times: members in their order, "path_bytes"
// right after "path" for a name that is not UTF-8, "reason" only where there is one, and
// "restored" true for the row that was put back.
TEST(CliQuarantine, TheJsonListingKeepsItsMembersInOrderWithPathBytesAndReason) {
    Tree tree;
    TempTree& t = tree.t;
    std::string over;
    for (const Sample& sample : Samples())
        if (sample.category == "Overwrite1") over = Text(sample.infected[0].bytes);
    // Guards against a sample set with no Overwrite1, where an empty file would make the rest
    // meaningless.
    ASSERT_FALSE(over.empty());
    // The byte FF cannot occur in UTF-8, which is what forces "path_bytes" into the listing.
    t.Write("q/o\xFF.COM", over);
    const RunResult cure = RunScanner(WithSigns({"-q", "--incurable", "kill", "q"}), t.Root(), {tree.store});
    ASSERT_EQ(cure.exitCode, 1) << cure.out << cure.err;
    ASSERT_FALSE(t.Exists("q/o\xFF.COM"));
    t.Write("q/o\xFF.COM", std::string(123, 'n'));  // something else now stands there
    ASSERT_EQ(RunScanner({"--restore", "1", "--force"}, t.Root(), {tree.store}).exitCode, 0);

    const RunResult list = RunScanner({"--quarantine-list", "--json"}, t.Root(), {tree.store});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> rows = Lines(list.out);
    ASSERT_EQ(rows.size(), 2u) << list.out;
    // The times as "T", the host path's exact bytes in base64 written here.
    const std::string host = t.Path("q/o\xFF.COM");
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    // Three bytes make a 24-bit group and four digits, with missing bytes counted as zero. At the
    // end, a digit is written only while i + k <= size: one byte left gives two digits and "==",
    // two left give three digits and "=".
    for (std::size_t i = 0; i < host.size(); i += 3) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (i + k < host.size() ? static_cast<unsigned char>(host[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            base64 += i + k <= host.size() ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    std::string shownPath = host;
    // In the listing the bad byte appears as the six-character JSON escape, not as the UTF-8 bytes
    // of the replacement character.
    shownPath.replace(shownPath.find('\xFF'), 1, "\\ufffd");
    for (std::string& row : rows) {
        const std::size_t when = row.find("\"when\":\"");
        ASSERT_NE(when, std::string::npos) << row;
        // The opening "when":" is 8 characters and the time 20; a time of another length would
        // leave a remnant or eat the closing quote, and the comparisons below would fail.
        row.replace(when + 8, 20, "T");
    }
    const std::string path = "\"path\":\"" + shownPath + "\",\"path_bytes\":\"" + base64 + "\"";
    EXPECT_EQ(rows[0],
              "{\"id\":1,\"when\":\"T\"," + path +
                  ",\"category\":\"Overwrite1\",\"action\":\"kill\",\"outcome\":\"deleted\",\"size\":400,"
                  "\"restored\":true}");
    // The forced restore kept the 123-byte file it was about to replace, as a row of its own with
    // the same path, which can itself still be restored.
    EXPECT_EQ(rows[1], "{\"id\":2,\"when\":\"T\"," + path +
                           ",\"category\":\"Overwrite1\",\"action\":\"restore\",\"outcome\":\"replaced\","
                           "\"reason\":\"by the restore of 1\",\"size\":123,\"restored\":false}");
    for (const std::string& row : rows) EXPECT_TRUE(nlohmann::json::accept(row)) << row;
    EXPECT_EQ(t.Read("q/o\xFF.COM"), over);
}
