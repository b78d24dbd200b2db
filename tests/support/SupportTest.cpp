// What the tests share: trees that the right users reach and that go away (also after a
// crash, never through a link, never by a forked child), signature lists whose file text is
// byte for byte what the loader reads into the same records, and bytes that never change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/DriveTable.h"
#include "signatures/SignatureList.h"
#include "tests/support/Bytes.h"
#include "tests/support/Demo.h"
#include "tests/support/DriveTree.h"
#include "tests/support/InChild.h"
#include "tests/support/Signatures.h"
#include "tests/support/TempTree.h"

namespace {

using support::Bytes;
using support::Layout;
using support::Signature;
using support::SignatureSet;
using support::TempTree;

// What user nobody gets on opening `path` for reading: "read", "denied" or "other <errno>".
std::string OpenedAsNobody(const std::string& path, std::string& why, bool& ran) {
    // The two empty strings leave the bind mount out, so the child only changes its user before it
    // opens the file.
    const auto answer = in_child::Run(
        {in_child::kNobody, {}, {}},
        [&] {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd >= 0) {
                ::close(fd);
                return std::string("read");
            }
            return errno == EACCES ? std::string("denied") : "other " + std::to_string(errno);
        },
        why);
    // False when the child could not become the other user. The text is then empty and `why` holds
    // the reason, so callers look at `ran` before they judge the answer.
    ran = answer.has_value();
    return answer.value_or("");
}

}  // namespace

TEST(TempTree, AnotherUserReachesATreeForAnyUserAndNotAPrivateOne) {
    TempTree shared(TempTree::Access::anyUser);
    TempTree mine;
    shared.Write("sub/a.exe", "x");
    mine.Write("sub/a.exe", "x");
    EXPECT_EQ(shared.Mode(""), 0755u);
    EXPECT_EQ(mine.Mode(""), 0700u);
    std::string why;
    bool ran = false;
    const std::string sharedSeen = OpenedAsNobody(shared.Path("sub/a.exe"), why, ran);
    // Without root the child cannot change its user, so the rest is skipped; the mode checks above
    // have run by then.
    if (!ran) GTEST_SKIP() << why;
    EXPECT_EQ(sharedSeen, "read");
    // `ran` needs no second look here: a missing answer comes back as "", which is not "denied".
    EXPECT_EQ(OpenedAsNobody(mine.Path("sub/a.exe"), why, ran), "denied");
}

TEST(TempTree, FilesAreWrittenWithTheirBitsAndReadBackByteForByte) {
    TempTree t;
    // The length is given because the text holds a zero byte; without it the string would end
    // after "a".
    const std::string bytes("a\0b\xFF\n", 5);
    EXPECT_EQ(t.Write("deep/er/f.bin", bytes, 0600), t.Root() + "/deep/er/f.bin");
    EXPECT_EQ(t.Read("deep/er/f.bin"), bytes);
    EXPECT_EQ(t.Mode("deep/er/f.bin"), 0600u);
    const Bytes raw = {0x00, 0x80, 0xFF};
    t.Write("raw", raw);
    EXPECT_EQ(t.ReadBytes("raw"), raw);
    EXPECT_EQ(t.Mode("raw"), 0644u);
    t.Write("raw", std::string("shorter"));  // written again: the old bytes are gone
    EXPECT_EQ(t.Read("raw"), "shorter");
    t.Write(".hidden", "");
    t.MakeDir("empty/folder");
    // Only the names directly in the root are listed: "deep/er/f.bin" counts as "deep" and
    // "empty/folder" as "empty". Hidden names are included.
    EXPECT_EQ(t.Names(), (std::set<std::string>{".hidden", "deep", "empty", "raw"}));
    EXPECT_TRUE(t.Exists("empty/folder"));
    EXPECT_FALSE(t.Exists("missing"));
    EXPECT_EQ(t.Mode("missing"), 0u);
    // A name without a folder is written in the current folder.
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process and outlives this test. It is put back right
    // after the write, or later tests would start in a folder that `t` has removed.
    std::filesystem::current_path(t.Path("empty"));
    support::WriteFile("here.txt", "here");
    std::filesystem::current_path(before);
    EXPECT_EQ(t.Read("empty/here.txt"), "here");
    // A write that cannot be made is not taken for one that was.
    EXPECT_THROW(t.Write("raw/inside-a-file", "x"), std::exception);
}

TEST(TempTree, ItsRemovalDoesNotFollowALinkOutOfTheTree) {
    TempTree outside;
    outside.Write("keep/me.exe", "kept");
    std::string root;
    {
        TempTree t;
        root = t.Root();
        // The file is written before its folder loses its bits, since an ordinary user could not
        // create it afterwards. Removal then meets a folder that such a user can neither list nor
        // change until its bits are restored.
        t.Write("locked/f.exe", "x", 0);
        ASSERT_EQ(::chmod(t.Path("locked").c_str(), 0), 0);
        // The link leads to a folder with a file in it, so a removal that walked through the link
        // would take me.exe with it.
        std::filesystem::create_directory_symlink(outside.Path("keep"), t.Path("link"));
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(outside.Read("keep/me.exe"), "kept");
}

// Run in a child process by the test below: makes a tree and dies without cleaning up.
TEST(TempTree, DISABLED_DiesWithATreeLeftBehind) {
    TempTree t;
    std::printf("tree: %s\n", t.Root().c_str());
    // Output to a pipe is buffered and SIGKILL gives no chance to flush it, so without this call
    // the parent would never see the tree's name.
    std::fflush(stdout);
    kill(getpid(), SIGKILL);
}

TEST(TempTree, FoldersOfATestProcessThatDiedAreRemovedByTheNext) {
    TempTree base;  // the dead process's temporary folder, so that only its folders are swept
    // Runs this same test binary again. The path holds this process's number because "/proc/self"
    // would mean the shell that popen starts. The extra flag is needed since GoogleTest passes
    // over DISABLED_ tests by default.
    const std::string command =
        "TMPDIR='" + base.Root() + "' /proc/" + std::to_string(getpid()) +
        "/exe --gtest_also_run_disabled_tests --gtest_filter=TempTree.DISABLED_DiesWithATreeLeftBehind";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
    pclose(child);
    const auto at = output.find("tree: ");
    ASSERT_NE(at, std::string::npos) << output;
    // "tree: " is 6 characters long. Found at 10 with the line ending at 40, it gives a path of 40
    // - 10 - 6 = 24 characters starting at 16.
    const std::string tree = output.substr(at + 6, output.find('\n', at) - at - 6);
    // A search with rfind from position 0 can match only at the start, so 0 means that the tree
    // lies in a session folder under `base`.
    ASSERT_EQ(tree.rfind(base.Root() + "/" + support::kSessionPrefix, 0), 0u) << tree;
    ASSERT_TRUE(std::filesystem::exists(tree));  // killed: nothing was removed

    // pclose has waited for the child, so its process is gone by the time the sweep looks for
    // folders without an owner.
    support::RemoveLeftoverFolders(base.Root());
    EXPECT_FALSE(std::filesystem::exists(tree));
    EXPECT_TRUE(std::filesystem::is_empty(base.Root()));

    // The folders of a process that still runs (this one) stay.
    TempTree mine;
    // One parent up from the root is this process's own folder, two up is the temporary folder
    // that holds it, which is the one to sweep.
    support::RemoveLeftoverFolders(std::filesystem::path(mine.Root()).parent_path().parent_path().string());
    EXPECT_TRUE(std::filesystem::exists(mine.Root()));
}

TEST(TempTree, AForkedChildThatExitsLeavesTheTestsTreesInPlace) {
    // One tree of each access, because they lie in different places and both have to outlast the
    // child.
    TempTree mine;
    TempTree shared(TempTree::Access::anyUser);
    mine.Write("a", "1");
    shared.Write("b", "2");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::exit(0);  // exit() runs the process's static destructors in the child too
    int status = 0;
    // Waiting first makes sure that the child's exit handlers have finished before the files are
    // read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(mine.Read("a"), "1");
    EXPECT_EQ(shared.Read("b"), "2");
}

TEST(DriveTree, ItIsDriveCWhileItLivesAndLetsAnotherUserThroughToItsRoot) {
    support::DriveTree tree;
    EXPECT_EQ(support::DriveTree::Win("sub/X.EXE"), "c:\\sub\\X.EXE");
    // Win only rewrites text, while ToHost goes through the drive table, so the two agree only if
    // the table's c: is this tree.
    EXPECT_EQ(DriveTable::Get().ToHost("c:\\sub\\X.EXE"), tree.Host("sub/X.EXE"));
    EXPECT_EQ(tree.Mode(""), 0700u);  // a fresh temporary folder's bits, until a test opens it
    // The other user needs the root's search bit to get at a file in it; the file itself is
    // readable with its default bits.
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    tree.Write("a.exe", "x");
    std::string why;
    bool ran = false;
    const std::string seen = OpenedAsNobody(tree.Host("a.exe"), why, ran);
    if (!ran) GTEST_SKIP() << why;
    EXPECT_EQ(seen, "read");
}

namespace {

// One list with its expected text in both layouts. The text is spelled out as literals, so the
// writer is compared with the format itself and not with its own output.
struct TextCase {
    const char* label;
    std::vector<Signature> signatures;
    std::string marked;
    std::string bare;
};

// Shared by the text test and the loader test. The cases cover an empty list, leading zeros (0A,
// 01), the hex letters A to F, and a record without bytes, whose count is followed directly by the
// line's end.
std::vector<TextCase> TextCases() {
    return {
        {"none", {}, "0/n\n", "0\n"},
        {"two",
         {{"COM", {0xE9, 0x12, 0x34, 0x56}}, {"Parasitic", {0xB8, 0x00, 0x4C}}},
         "2/n\nCOM 4 E9 12 34 56 /n\nParasitic 3 B8 00 4C /n\n",
         "2\nCOM 4 E9 12 34 56\nParasitic 3 B8 00 4C\n"},
        {"every nibble in upper case",
         {{"Trojan", {0x0A, 0xF0, 0x9B, 0xCD, 0xEF, 0x01}}},
         "1/n\nTrojan 6 0A F0 9B CD EF 01 /n\n",
         "1\nTrojan 6 0A F0 9B CD EF 01\n"},
        {"no bytes",
         {{"Empty", {}}, {"One", {0xFF}}},
         "2/n\nEmpty 0 /n\nOne 1 FF /n\n",
         "2\nEmpty 0\nOne 1 FF\n"},
    };
}

// The records a list holds, as text to compare: name, byte count, bytes, for each record
// from `first` on, and then the trailing record's.
std::string Dump(const SignatureRecord* first, std::int32_t count) {
    std::string out;
    const SignatureRecord* r = first;
    // Runs to `count` inclusive to take in the trailing record: with two records, i = 2 is the
    // trailing one. A chain that ends early stops the loop and so gives a shorter text.
    for (std::int32_t i = 0; i <= count && r != nullptr; ++i, r = r->next) {
        out += std::string(i == count ? "trailing " : "") + r->name + " " + std::to_string(r->byteCount);
        // Bytes come out in decimal, so COM with E9 12 34 56 reads "COM 4 233 18 52 86". A null
        // pointer prints none, whatever the count says.
        for (std::int32_t k = 0; r->bytes != nullptr && k < r->byteCount; ++k)
            out += " " + std::to_string(r->bytes[k]);
        if (i == count && r->next != nullptr) out += " (followed by more)";
        out += "\n";
    }
    return out;
}

}  // namespace

TEST(Signatures, TheFileTextIsByteForByteTheFormat) {
    for (const TextCase& c : TextCases()) {
        EXPECT_EQ(support::SignatureFileText(c.signatures), c.marked) << c.label;
        EXPECT_EQ(support::SignatureFileText(c.signatures, Layout::bare), c.bare) << c.label;
    }
}

TEST(Signatures, TheDemoListGivesTheBundledFile) {
    // The macro has to be a string literal, as it is joined to the rest of the path at compile
    // time.
    const std::string bundled = support::ReadFile(VOMAREL_SOURCE_DIR "/demo/sign.dat");
    ASSERT_FALSE(bundled.empty());
    EXPECT_EQ(support::SignatureFileText(support::DemoSignatureList()), bundled);
    EXPECT_EQ(support::DemoMatcher().RecordCount(), static_cast<std::int32_t>(DemoSignatures().size()));
}

TEST(Signatures, TheLoaderReadsTheFileIntoTheRecordsOfTheSet) {
    for (const TextCase& c : TextCases()) {
        const SignatureSet set(c.signatures);
        ASSERT_EQ(set.Count(), static_cast<std::int32_t>(c.signatures.size())) << c.label;
        for (const Layout layout : {Layout::marked, Layout::bare}) {
            // A fresh tree for each layout, so the second load cannot pick up the file of the
            // first.
            TempTree t;
            const std::string path = t.Path("sign.dat");
            support::WriteSignatureFile(path, c.signatures, layout);
            SignatureList loaded;
            LoadReport report;
            ASSERT_EQ(LoadSignatureFile(path.c_str(), loaded, &report), 0) << c.label;
            EXPECT_TRUE(report.complete) << c.label << ": " << report.fault;
            // Compared as text because the two chains lie at different addresses; what has to
            // match is names, counts, bytes and where the chain ends.
            EXPECT_EQ(Dump(set.First(), set.Count()), Dump(loaded.first, loaded.count)) << c.label;
        }
    }
}

TEST(Signatures, ASetKeepsItsRecordsInPlaceAndEachRecordsBytesApart) {
    SignatureSet set;
    EXPECT_EQ(set.Count(), 0);
    ASSERT_NE(set.First(), nullptr);  // the trailing record, as in a loaded list
    set.Add({1, 2, 3}, "A");
    const SignatureRecord* first = set.First();
    // Enough records to make the set's vectors reallocate many times. Sizes run from 1 to 7 and
    // the value is the low byte of i, so mixed-up blocks would show.
    for (int i = 0; i < 1000; ++i)
        set.Add(Bytes(static_cast<std::size_t>(i % 7 + 1), static_cast<std::uint8_t>(i)), "R");
    set.Add({}, "Zero", 0);
    // Bytes are passed in, yet the stated count wins: the record keeps -4 and gets no pointer.
    set.Add({9, 9}, "Negative", -4);
    EXPECT_EQ(set.First(), first);
    ASSERT_EQ(set.Count(), 1003);
    EXPECT_EQ(set.Bytes(0), Bytes({1, 2, 3}));
    // "A" took index 0, so index 500 was added at i = 499: 499 % 7 + 1 = 3 bytes, each 499 - 256 =
    // 243.
    EXPECT_EQ(set.Bytes(500), Bytes(static_cast<std::size_t>(499 % 7 + 1), static_cast<std::uint8_t>(499)));
    const auto records = set.Records();
    ASSERT_EQ(records.size(), 1003u);
    EXPECT_EQ(records[0], first);
    // Stops before the last record, whose `next` is the trailing one and not in `records`.
    for (std::size_t i = 0; i + 1 < records.size(); ++i) EXPECT_EQ(records[i]->next, records[i + 1]) << i;
    EXPECT_EQ(records[1001]->bytes, nullptr);
    EXPECT_EQ(records[1002]->byteCount, -4);
    EXPECT_EQ(records[1002]->bytes, nullptr);
    EXPECT_TRUE(set.Bytes(1002).empty());
    // A count past the bytes would have the matcher read past the block.
    EXPECT_THROW(set.Add({1, 2}, "Long", 3), std::invalid_argument);
    EXPECT_EQ(set.Count(), 1003);
}

TEST(Bytes, TheSequencesAreTheSameOnEveryMachine) {
    struct Row {
        const char* label;
        Bytes got;
        Bytes want;
    };
    // Expected bytes are fixed values, so a change to a generator shows here. Pattern's first byte
    // is 1 + seed: 0x02 for seed 1, 0x0A for seed 9.
    const Row rows[] = {
        {"signature 1", support::SignatureBytes(8, 1), {0xDF, 0xF6, 0x85, 0x9F, 0x8E, 0xE7, 0x91, 0xF0}},
        {"signature 3", support::SignatureBytes(8, 3), {0x90, 0xE4, 0x8D, 0x87, 0x94, 0xC1, 0xEF, 0xDA}},
        {"filler", support::FillerBytes(8), {0x6C, 0x4E, 0x74, 0x12, 0x13, 0x25, 0x22, 0x2E}},
        {"filler 11", support::FillerBytes(8, 11), {0x05, 0x58, 0x6B, 0x2C, 0x18, 0x16, 0x77, 0x26}},
        {"pattern", support::Pattern(8), {0x02, 0x09, 0x10, 0x17, 0x1E, 0x25, 0x2C, 0x33}},
        {"pattern 9", support::Pattern(8, 9), {0x0A, 0x11, 0x18, 0x1F, 0x26, 0x2D, 0x34, 0x3B}},
        {"pattern wraps past 251",
         [] {
             // Keeps the last four of 254 bytes, around the wrap: i = 250 gives 1 + 1751 % 251 =
             // 246, and i = 251 gives 1 + 1758 % 251 = 2.
             const Bytes p = support::Pattern(254);
             return Bytes(p.begin() + 250, p.end());
         }(),
         {246, 2, 9, 16}},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.label;
    // The letters repeat after 23, so the text begins again with "ahov" at position 23.
    EXPECT_EQ(support::Filled(30), "ahovfmtdkrbipwgnuelscjqahovfmt");
    EXPECT_EQ(support::Filled(8, "XY", 3), "ahoXYmtd");
    // 9 / 2 = 4, so the payload takes positions 4 and 5, with four fillers before it and three
    // after.
    EXPECT_EQ(support::Centred(9, "AB"), "xxxxABxxx");
    EXPECT_EQ(support::Centred(4), "xxxx");
}

TEST(Bytes, SignatureBytesNeverOccurInFiller) {
    // Checks the two ranges instead of searching: if filler stays below 0x80 and signatures do
    // not, not even one byte can match.
    const Bytes filler = support::FillerBytes(100000);
    for (std::uint8_t b : filler) ASSERT_LT(b, 0x80);
    for (unsigned seed = 1; seed < 50; ++seed) {
        for (std::uint8_t b : support::SignatureBytes(64, seed)) ASSERT_GE(b, 0x80) << seed;
    }
    // 1000 bytes take in three full periods of 251, so the wraps are checked as well. The highest
    // value is 1 + 250 = 251, which fits a byte and cannot turn into 0.
    const Bytes pattern = support::Pattern(1000);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        ASSERT_NE(pattern[i], 0) << i;
        if (i > 0) {
            ASSERT_NE(pattern[i], pattern[i - 1]) << i;
        }
    }
}
