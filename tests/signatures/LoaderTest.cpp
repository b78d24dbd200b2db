// The signature loader: every rule of the file format, the malformed files it stops at,
// and the process-wide load from the current directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "signatures/SignatureList.h"
#include "tests/support/Signatures.h"
#include "tests/support/TempTree.h"

namespace {

// One record as it should come out of the loader. The name is held as a std::string and the bytes
// as a vector, so a record with a byte count of zero is simply an empty vector.
struct Expected {
    std::string name;
    std::vector<unsigned char> bytes;
};

struct Case {
    Case(const char* l, std::string t, int32_t c, std::vector<Expected> r, bool ok = true, long ln = 0,
         std::string f = {})
        : label(l),
          text(std::move(t)),
          count(c),
          records(std::move(r)),
          complete(ok),
          line(ln),
          fault(std::move(f)) {}
    const char* label;
    std::string text;
    // The count the list must end with, kept apart from records.size() because the two can differ.
    // A header of -3 loads no record and is complete, yet the count stays -3. When the text stops
    // early the count is what was loaded: a header of 3 followed by two records gives 2.
    int32_t count;
    std::vector<Expected> records;
    bool complete;
    // Counted from 1, with 0 for a complete load. When the text runs out it is the line of the
    // last token taken, not the line after it: "3\nCOM 1 E9\nParasitic 1 B8\n" gives 3. With no
    // token at all it stays 1, even if the white space holds line breaks.
    long line;
    std::string fault;  // a part of the report's description
};

// A fresh folder of the test's own.
class TempDir : public support::TempTree {
public:
    // Comes without a closing slash, so callers put "/" before the file name.
    const std::string& path() const { return Root(); }
};

// Returned by value. The loop that walks the table keeps the temporary alive until its end, so
// references to single rows stay valid there.
std::vector<Case> Cases() {
    // Shared by the rows that write these same two records in different layouts, which shows that
    // line breaks, CRs and markers leave no trace in the result.
    const std::vector<Expected> example = {{"COM", {0xE9, 0x12, 0x34, 0x56}},
                                           {"Parasitic", {0xB8, 0x00, 0x4C}}};
    // In "hex conversion" a letter counts as its character code less 55, right for upper case but
    // 32 too much for lower case. As a high digit the surplus falls out of the byte (a0 gives A0);
    // as a low digit it stays (0a gives 2A, 9e gives 90 + 2E = BE). "signed codes" takes
    // characters as signed, and codes up to '9' less 48: in "9\xFF" that is 9 * 16 + (-1 - 48) =
    // 95, or 5F. In "2AB CD" the count ends at the first non-digit, and AB becomes the first byte
    // token.
    return {
        {"example", "2\nCOM 4 E9 12 34 56\nParasitic 3 B8 00 4C\n", 2, example},
        {"crlf", "2\r\nCOM 4 E9 12 34 56\r\nParasitic 3 B8 00 4C\r\n", 2, example},
        {"one line", "2 COM 4 E9 12 34 56 Parasitic 3 B8 00 4C", 2, example},
        {"split record", "2\nCOM\n4 E9\n12 34\n56\nParasitic 3\nB8 00 4C", 2, example},
        {"header zero", "0\nCOM 1 E9\n", 0, {}},
        {"header negative", "-3\nCOM 1 E9\n", -3, {}},
        {"byte count zero", "2\nEmpty 0\nCOM 1 E9\n", 2, {{"Empty", {}}, {"COM", {0xE9}}}},
        {"header marker", "2/n\nCOM 4 E9 12 34 56\nParasitic 3 B8 00 4C\n", 2, example},
        {"header marker before name", "1/nCOM 1 E9", 1, {{"COM", {0xE9}}}},
        {"markers same line", "2\nCOM 4 E9 12 34 56 /n\nParasitic 3 B8 00 4C /n\n", 2, example},
        {"markers next line", "2\nCOM 4 E9 12 34 56\n/n\nParasitic 3 B8 00 4C\n/n\n", 2, example},
        {"marker after count zero", "2\nEmpty 0 /n\nCOM 1 E9\n", 2, {{"Empty", {}}, {"COM", {0xE9}}}},
        {"later name loses slash", "2\nCOM 1 E9\n/Bad 1 01\n", 2, {{"COM", {0xE9}}, {"Bad", {0x01}}}},
        {"later name loses slash n", "2\nCOM 1 E9\n/nName 1 01\n", 2, {{"COM", {0xE9}}, {"Name", {0x01}}}},
        {"first name keeps slash", "1\n/COM 1 E9\n", 1, {{"/COM", {0xE9}}}},
        {"hex conversion",
         "1\nHex 8 FF a0 0a ff 9e e9 00 7F\n",
         1,
         {{"Hex", {0xFF, 0xA0, 0x2A, 0x1F, 0xBE, 0xE9, 0x00, 0x7F}}}},
        {"signed codes", "1\nHigh 2 \xC3\xA9 9\xFF\n", 1, {{"High", {0xA9, 0x5F}}}},
        {"shared names",
         "3\nCOM 1 01\nCOM 1 02\nParasitic 1 03\n",
         3,
         {{"COM", {0x01}}, {"COM", {0x02}}, {"Parasitic", {0x03}}}},
        {"number leaves what follows", "1\nA 2AB CD\n", 1, {{"A", {0xAB, 0xCD}}}},
        {"nineteen characters", "1\nABCDEFGHIJKLMNOPQRS 1 02\n", 1, {{"ABCDEFGHIJKLMNOPQRS", {0x02}}}},
        {"rest not read", "1\nCOM 1 E9\nnot a record at all\n", 1, {{"COM", {0xE9}}}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "2\r\nCOM 4 E9 12 34 56\r\nParasitic 3 B8 00 4C\r\n",
         2, example},
        {"byte-order mark then header marker",
         "\xEF\xBB\xBF"
         "1/nCOM 1 E9",
         1,
         {{"COM", {0xE9}}}},
        {"byte-order mark only at the start",
         "1\n\xEF\xBB\xBF"
         "COM 1 E9\n",
         1,
         {{"\xEF\xBB\xBF"
           "COM",
           {0xE9}}}},
        {"byte-order mark alone", "\xEF\xBB\xBF", 0, {}, false, 1, "no signature count"},
        {"byte-order mark cut short",
         "\xEF\xBB"
         "1\nCOM 1 E9\n",
         0,
         {},
         false,
         1,
         "\"??1\" is not a number"},
        {"byte-order mark after white space",
         " \xEF\xBB\xBF"
         "1\nCOM 1 E9\n",
         0,
         {},
         false,
         1,
         "not a number"},
        {"empty file", "", 0, {}, false, 1, "no signature count"},
        {"white space only", " \r\n\t", 0, {}, false, 1, "no signature count"},
        {"first token not a number", "COM 1 E9\n", 0, {}, false, 1, "\"COM\" is not a number"},
        {"sign without digits", "-\n1 A 1 01\n", 0, {}, false, 1, "not a number"},
        {"ends before a record",
         "3\nCOM 1 E9\nParasitic 1 B8\n",
         2,
         {{"COM", {0xE9}}, {"Parasitic", {0xB8}}},
         false,
         3,
         "ends early"},
        {"ends inside bytes",
         "3\nCOM 1 E9\nParasitic 3 B8 00\n",
         1,
         {{"COM", {0xE9}}},
         false,
         3,
         "2 of 3 bytes"},
        {"ends after name", "2\nCOM 1 E9\nParasitic\n", 1, {{"COM", {0xE9}}}, false, 3, "no byte count"},
        {"byte count not a number",
         "2\nCOM 1 E9\nParasitic x B8\n",
         1,
         {{"COM", {0xE9}}},
         false,
         3,
         "byte count \"x\" is not a number"},
        {"byte count negative",
         "2\nCOM 1 E9\nParasitic -2 B8 00\n",
         1,
         {{"COM", {0xE9}}},
         false,
         3,
         "negative"},
        {"byte count too large", "1\nCOM 99999999999 E9\n", 0, {}, false, 2, "too large"},
        {"token of one character",
         "2\nCOM 1 E9\nParasitic 2 B 00\n",
         1,
         {{"COM", {0xE9}}},
         false,
         3,
         "byte token \"B\" is not two characters"},
        {"token of three characters",
         "1\n\nCOM 2 E9 123\n",
         0,
         {},
         false,
         3,
         "\"123\" is not two characters"},
        {"marker glued to token", "1\nCOM 1 E9/n\n", 0, {}, false, 2, "\"E9/n\""},
        {"name of twenty characters",
         "2\nCOM 1 E9\nABCDEFGHIJKLMNOPQRST 1 02\n",
         1,
         {{"COM", {0xE9}}},
         false,
         3,
         "20 or more characters"},
    };
}

// Checks the list through Records() and then again by its raw links. The ASSERT macros leave only
// this function, so the caller still goes on to check the report after a fatal failure here.
void ExpectList(const SignatureList& list, const Case& c) {
    EXPECT_EQ(list.count, c.count);
    // Holds even for rows with no records: a file that could be read always leaves at least the
    // trailing record, so a null first means that nothing was read.
    ASSERT_NE(list.first, nullptr);
    const std::vector<const SignatureRecord*> records = list.Records();
    ASSERT_EQ(records.size(), c.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_STREQ(records[i]->name, c.records[i].name.c_str());
        EXPECT_EQ(records[i]->byteCount, static_cast<int32_t>(c.records[i].bytes.size()));
        // For a record without bytes the pointer is null and the count 0. Adding 0 to a null
        // pointer is allowed in C++, so this gives an empty vector.
        const std::vector<unsigned char> bytes(records[i]->bytes, records[i]->bytes + records[i]->byteCount);
        EXPECT_EQ(bytes, c.records[i].bytes);
        if (c.records[i].bytes.empty()) {
            EXPECT_EQ(records[i]->bytes, nullptr);
        }
    }
    // The list ends in one trailing record whose fields are never set.
    const SignatureRecord* trailing = list.first;
    // One step for each record leads from the first one to the node after the last. With no
    // records the loop does nothing and first itself is the trailing record.
    for (std::size_t i = 0; i < records.size(); ++i) trailing = trailing->next;
    ASSERT_NE(trailing, nullptr);
    EXPECT_EQ(trailing, list.cursor);
    EXPECT_EQ(trailing->next, nullptr);
    EXPECT_EQ(trailing->name[0], '\0');
    EXPECT_EQ(trailing->byteCount, 0);
    EXPECT_EQ(trailing->bytes, nullptr);
}

TEST(Loader, EveryRuleOfTheFormat) {
    TempDir dir;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        // The same file name is written anew for every row, so each load must see only its own
        // row's text.
        const std::string path = dir.Write("sign.dat", c.text);
        SignatureList list;
        LoadReport report;
        // The result is 0 for malformed texts too: it tells only that the file could be read.
        // Whether the text was sound is told by report.complete, and the records before the fault
        // are kept.
        EXPECT_EQ(LoadSignatureFile(path.c_str(), list, &report), 0);
        ExpectList(list, c);
        EXPECT_EQ(report.complete, c.complete);
        EXPECT_EQ(report.line, c.line);
        EXPECT_EQ(report.loaded, static_cast<int32_t>(c.records.size()));
        // Complete loads need an exact comparison, since a search for an empty string succeeds in
        // any text and would let a stray description pass.
        if (c.fault.empty()) {
            EXPECT_EQ(report.fault, "");
        } else {
            EXPECT_NE(report.fault.find(c.fault), std::string::npos) << report.fault;
        }
    }
}

TEST(Loader, ReportsTheAnnouncedCount) {
    TempDir dir;
    const std::string path = dir.Write("sign.dat", "5\nCOM 1 E9\n");
    SignatureList list;
    LoadReport report;
    ASSERT_EQ(LoadSignatureFile(path.c_str(), list, &report), 0);
    // The header's number survives only here after an early end: the list's own count drops from 5
    // to the 1 record present, so that code walking the list by its count stays within the loaded
    // records.
    EXPECT_EQ(report.announced, 5);
    EXPECT_EQ(report.loaded, 1);
    EXPECT_EQ(list.count, 1);
}

// (A file without read permission and a FIFO: LoaderHostTest.cpp.)
TEST(Loader, AMissingFileOrAFolderLoadsNothing) {
    TempDir dir;
    dir.MakeDir("folder.dat");
    for (const std::string name : {"missing.dat", "folder.dat"}) {
        SCOPED_TRACE(name);
        SignatureList list;
        LoadReport report;
        // A result of 1 goes with a list without even a trailing record, unlike an empty file,
        // which gives 0 and a first record that is not null.
        EXPECT_EQ(LoadSignatureFile((dir.path() + "/" + name).c_str(), list, &report), 1);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.first, nullptr);
        EXPECT_EQ(list.cursor, nullptr);
        EXPECT_FALSE(report.complete);
    }
}

// Uses one list for three loads without clearing it in between. The second file has fewer records
// than the first, so anything left over or appended would show in the count.
TEST(Loader, LoadingAgainReplacesTheList) {
    TempDir dir;
    SignatureList list;
    const std::string two = dir.Write("two.dat", "2\nA 1 01\nB 1 02\n");
    ASSERT_EQ(LoadSignatureFile(two.c_str(), list), 0);
    ASSERT_EQ(list.count, 2);
    const std::string one = dir.Write("one.dat", "1\nC 1 03\n");
    ASSERT_EQ(LoadSignatureFile(one.c_str(), list), 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.Records()[0]->name, "C");
    // A failed load also drops the earlier records; callers cannot count on the old list surviving
    // it.
    EXPECT_EQ(LoadSignatureFile((dir.path() + "/none.dat").c_str(), list), 1);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
}

TEST(Loader, LoadSignaturesReadsSignDatFromTheCurrentDirectory) {
    TempDir dir;
    dir.Write("sign.dat", "2\nCOM 4 E9 12 34 56\nParasitic 3 B8 00 4C\n");
    // The current directory belongs to the whole process, so it is put back right after each load
    // and before any check. An ASSERT that returned earlier would leave later tests running in a
    // folder that TempDir is about to remove.
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const int result = LoadSignatures();
    std::filesystem::current_path(old);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(TheSignatureList().count, 2);
    ASSERT_EQ(TheSignatureList().Records().size(), 2u);
    EXPECT_STREQ(TheSignatureList().Records()[1]->name, "Parasitic");

    // Without a sign.dat in the current directory nothing is loaded.
    TempDir empty;
    // The process-wide list still holds two records here, so this also shows that a missing file
    // empties it.
    std::filesystem::current_path(empty.path());
    const int missing = LoadSignatures();
    std::filesystem::current_path(old);
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(TheSignatureList().count, 0);
    EXPECT_EQ(TheSignatureList().first, nullptr);
}

// Sizes run from 1 to 70 bytes and start again, so large and small blocks lie next to each other:
// record 69 has 70 bytes, record 70 has one.
TEST(Loader, BlocksOfManyRecordsStayApart) {
    // Records share storage slabs: each block must hold exactly its own bytes.
    std::vector<support::Signature> many;
    for (int i = 0; i < 3000; ++i) {
        support::Bytes bytes(static_cast<std::size_t>(1 + i % 70));
        // Each record's bytes count up from its own index, modulo 256, so neighbours start with
        // different values and a block that ran into the next would show. Record 69 starts with
        // 69, record 70 holds just 70, and record 300 starts with 44.
        for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>((i + k) & 0xFF);
        many.push_back({"S" + std::to_string(i), bytes});
    }
    const std::string text = support::SignatureFileText(many, support::Layout::bare);
    TempDir dir;
    const std::string path = dir.Write("many.dat", text);
    SignatureList list;
    ASSERT_EQ(LoadSignatureFile(path.c_str(), list), 0);
    const auto records = list.Records();
    ASSERT_EQ(records.size(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        // Must be fatal and come first, because the inner loop takes its bound from the loaded
        // byte count.
        ASSERT_EQ(records[i]->byteCount, 1 + i % 70);
        for (int k = 0; k < records[i]->byteCount; ++k) ASSERT_EQ(records[i]->bytes[k], (i + k) & 0xFF);
    }
}

// Watches the reads of one file: the end of the furthest one asked for; fails the reads
// from `failFrom` on with EIO (a read that reaches it gets the bytes before it first).
class ReadRecorder : public FileFaultHook {
public:
    // With the default limit no read can end beyond failFrom, so the recorder only watches.
    explicit ReadRecorder(std::string path, std::uint64_t failFrom = UINT64_MAX)
        : path_(std::move(path)), failFrom_(failFrom) {}
    int OnRead(std::string_view path, std::uint64_t offset, std::uint32_t size,
               std::uint32_t& partial) override {
        // The hook sees the reads of other files as well; 0 lets them through unchanged and
        // uncounted.
        if (path != path_) return 0;
        // Noted before the failure is decided, so it covers what was asked for and not what was
        // delivered.
        furthest = std::max(furthest, offset + size);
        if (offset + size <= failFrom_) return 0;
        // Hands over the bytes that lie before the limit along with the error. With a limit of
        // 100000, a read of 65536 bytes at offset 65536 would end at 131072, so partial becomes
        // 34464; a read that starts at or after the limit gets 0.
        partial = offset < failFrom_ ? static_cast<std::uint32_t>(failFrom_ - offset) : 0;
        return EIO;
    }
    std::uint64_t furthest = 0;  // the end of the furthest read asked for

private:
    std::string path_;
    std::uint64_t failFrom_;
};

// Installs the hook for one scope and takes it out on every way out of a test, including a failed
// ASSERT. It resets to null and not to the hook before it, so guards must not be nested.
class HookGuard {
public:
    explicit HookGuard(FileFaultHook* hook) { SetFileFaultHook(hook); }
    ~HookGuard() { SetFileFaultHook(nullptr); }
};

TEST(Loader, ReadsOnlyAsFarAsTheRecordsItLoads) {
    // One record, then a tail of a terabyte that is never parsed (sparse: it takes no disk).
    TempDir dir;
    const std::string path = dir.Write("huge.dat", "1\nCOM 4 E9 12 34 56 /n\n");
    // The overload with an error code does not throw, so a file system that refuses the size leads
    // to a skipped test and not to a failure.
    std::error_code grown;
    std::filesystem::resize_file(path, std::uintmax_t{1} << 40, grown);
    if (grown) GTEST_SKIP() << "the file system takes no file of a terabyte";
    ReadRecorder recorder(path);
    // Declared after the recorder and so destroyed before it: the hook is gone before the object
    // it points to.
    HookGuard guard(&recorder);
    SignatureList list;
    LoadReport report;
    ASSERT_EQ(LoadSignatureFile(path.c_str(), list, &report), 0);
    EXPECT_TRUE(report.complete) << report.fault;
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.Records()[0]->name, "COM");
    // The bound is 1 MiB in a file of 2^40 bytes. It leaves room for a larger buffer than the
    // present one but not for reading the file through.
    EXPECT_LE(recorder.furthest, std::uint64_t{1} << 20);  // a buffer's worth at most
}

TEST(Loader, AReadErrorPartWayKeepsNothing) {
    // 3000 records, far more than one buffer; the reads fail from byte 100,000 on.
    std::string text = "3000\n";
    for (int i = 0; i < 3000; ++i)
        text += "S" + std::to_string(i) + " 20 " + [] {
            std::string b;
            for (int k = 0; k < 20; ++k) b += "AB ";
            return b;
        }() + "\n";
    // Makes sure the failing offset lies well inside the text. The records come to about 208,900
    // bytes, so over a thousand of them stand complete before byte 100,000.
    ASSERT_GT(text.size(), 200000u);
    TempDir dir;
    const std::string path = dir.Write("sign.dat", text);
    ReadRecorder recorder(path, 100000);
    HookGuard guard(&recorder);
    SignatureList list;
    LoadReport report;
    // A read error is treated unlike a malformed text: the records already parsed are dropped and
    // the result is 1, where a fault in the text would keep them and give 0.
    EXPECT_EQ(LoadSignatureFile(path.c_str(), list, &report), 1);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.loaded, 0);
    // The second half is the system's own wording for EIO, so this check depends on the C
    // library's message text.
    EXPECT_NE(report.fault.find("cannot be read: Input/output error"), std::string::npos) << report.fault;
}

TEST(Loader, AFileLoadsAsItsTextWhereverItsPiecesAreCut) {
    // Every byte of a tail of tricky fields (a marker, a lower-case token, a name losing its
    // "/", a signed count, a fault) put on each side of the point where the file's first
    // piece ends: the file loads exactly as its text in memory does.
    const std::string tail = "A 2 0a FF /n\n/nB 1 7F\nC +1 01 /n\nD -2 01\n";
    // The tail is 41 bytes long, so pad runs from 65487, where the whole text ends 8 bytes before
    // the 64 KiB point, to 65538, where the tail starts 2 bytes after it.
    for (std::size_t pad = 65536 - tail.size() - 8; pad <= 65536 + 2; ++pad) {
        SCOPED_TRACE(pad);
        std::string text = "5";
        for (std::size_t i = 1; i < pad; ++i) text += i % 7 == 0 ? '\n' : ' ';
        text += tail;
        TempDir dir;
        const std::string path = dir.Write("sign.dat", text);
        SignatureList fromFile, fromText;
        LoadReport fileReport, textReport;
        ASSERT_EQ(LoadSignatureFile(path.c_str(), fromFile, &fileReport), 0);
        LoadSignatureText(text, fromText, &textReport);
        EXPECT_EQ(textReport.loaded, 3);  // the fault stops it at D
        EXPECT_EQ(fileReport.loaded, textReport.loaded);
        EXPECT_EQ(fileReport.line, textReport.line);
        EXPECT_EQ(fileReport.fault, textReport.fault);
        // Fatal, because the loop below indexes both vectors by the size of the first.
        ASSERT_EQ(fromFile.count, fromText.count);
        const auto a = fromFile.Records();
        const auto b = fromText.Records();
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_STREQ(a[i]->name, b[i]->name);
            // Fatal as well: std::equal reads as many bytes from the second record as the first
            // one has.
            ASSERT_EQ(a[i]->byteCount, b[i]->byteCount);
            EXPECT_TRUE(std::equal(a[i]->bytes, a[i]->bytes + a[i]->byteCount, b[i]->bytes));
        }
    }
}

}  // namespace
