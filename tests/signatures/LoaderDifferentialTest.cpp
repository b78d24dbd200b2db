// Differential test of the signature loader: each record of the usual form taken in one piece
// (LoadSignatureFile, LoadSignatureText) against every record taken token by token
// (LoadPath::tokenByToken), on generated texts: well-formed lists, and lists with tabs, CRs,
// several blanks and line breaks between the tokens, tokens of one and three characters,
// control and high characters, missing and broken markers, markers on lines of their own, an
// early end, byte-order marks, huge, negative and signed counts, names of 19 and 20
// characters, and records across the points where the file's buffer is refilled. Both must
// give the same list (records byte for byte), the same report (field for field) and, for a
// file, the same reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "signatures/LoaderPaths.h"
#include "signatures/SignatureList.h"
#include "tests/support/TempTree.h"

namespace {

// What a generated text may hold besides the usual form, each at the case's rate.
enum Odd : unsigned {
    kNone = 0,
    kSeparators = 1u << 0,   // tabs, CRs, several blanks, line breaks, VT and FF between tokens
    kTokens = 1u << 1,       // byte tokens of one or three characters
    kCharacters = 1u << 2,   // control and high characters, lower case, in tokens and names
    kMarkers = 1u << 3,      // "/" alone, "/x", no marker, "/n/n", a marker glued to the name
    kCounts = 1u << 4,       // "+N", "-N", leading zeros, 2^31 - 1, 2^31, 11 digits, "2AB", "x"
    kNames = 1u << 5,        // names of 19, 20 and 25 characters
    kEnds = 1u << 6,         // the text cut at any point
    kMarks = 1u << 7,        // a byte-order mark (whole or cut short) at the start or in a name
    kMarkerLines = 1u << 8,  // the marker on a line after the record's last token
};

struct Case {
    const char* label;
    int texts;       // generated texts of the case
    int records;     // records a text (at most)
    bool marked;     // "/n" after the count and each record
    unsigned odd;    // what else a text may hold
    int ratePerMil;  // how often each odd thing is put in, per place it may go
    int faults;      // 1: some texts must stop at a fault, 0: none may, -1: either (guard)
};

// clang-format off
const Case kCases[] = {
    {"usual marked",              40,  300, true,  kNone,                             0, 0},
    {"usual bare",                40,  300, false, kNone,                             0, 0},
    {"usual beyond one buffer",    6, 3000, true,  kNone,                             0, 0},
    {"odd separators",            40,  200, true,  kSeparators,                      60, 0},
    {"odd separators bare",       40,  200, false, kSeparators,                      60, 0},
    {"one and three characters",  60,  200, true,  kTokens,                           3, 1},
    {"odd characters",            40,  200, true,  kCharacters,                     100, 0},
    {"odd markers",               40,  200, true,  kMarkers,                         50, -1},
    {"markers on their own lines, early end", 60, 200, true, kMarkerLines | kEnds, 300, 1},
    {"odd counts",                60,  200, true,  kCounts,                           5, 1},
    {"names of 19 and 20",        60,  200, true,  kNames,                           10, 1},
    {"early end",                 60,  200, true,  kEnds,                             0, 1},
    {"byte-order marks",          40,   50, true,  kMarks,                          200, 1},
    {"everything",               100,  300, true,  0x1FFu,                           10, 1},
    {"everything beyond a buffer", 8, 3000, false, 0x1FFu & ~unsigned{kEnds},         1, 1},
};
// clang-format on

class Generator {
public:
    Generator(const Case& c, std::uint32_t seed) : c_(c), rng_(seed) {}

    std::string Text() {
        std::string t;
        if (Has(kMarks)) t += Pick({"\xEF\xBB\xBF", "\xEF\xBB", " \xEF\xBB\xBF"});
        const int records = 1 + static_cast<int>(rng_() % static_cast<unsigned>(c_.records));
        const int announced = Has(kCounts) ? records + static_cast<int>(rng_() % 5) - 2 : records;
        t += std::to_string(announced) + (c_.marked ? "/n\n" : "\n");
        for (int i = 0; i < records; ++i) Record(t);
        if (Has(kEnds) || ((c_.odd & kEnds) != 0 && rng_() % 2 == 0)) t.resize(Cut(t));
        return t;
    }

private:
    // Where to end a text early: anywhere, or just after a marker or a part of one (where the
    // line of the last byte taken may be another than that of the record's last token).
    std::size_t Cut(const std::string& t) {
        const std::size_t anywhere = rng_() % (t.size() + 1);
        if (rng_() % 2 == 0) return anywhere;
        const std::size_t marker = rng_() % 2 == 0 ? t.find('/', anywhere) : t.find("\n/", anywhere) + 1;
        return marker == std::string::npos || marker == 0 ? anywhere
                                                          : std::min(t.size(), marker + 1 + rng_() % 3);
    }

    bool Has(Odd odd) { return (c_.odd & odd) != 0 && static_cast<int>(rng_() % 1000) < c_.ratePerMil; }
    std::string Pick(std::initializer_list<const char*> options) {
        return *(options.begin() + rng_() % options.size());
    }

    std::string Separator() {
        if (!Has(kSeparators)) return " ";
        return Pick({"\t", "\r\n", "  ", "\n", " \n ", "\v", "\f", "\r", "\n\n\t "});
    }

    char Character() {
        static const char kHex[] = "0123456789ABCDEF";
        if (Has(kCharacters)) {
            static const unsigned char kOdd[] = {'a',  'f',  'g',  'z',  'G',  '/',  'n',  '+',  '-', 0x01,
                                                 0x08, 0x0E, 0x1F, 0x7F, 0x80, 0xA0, 0xC3, 0xEF, 0xFF};
            return static_cast<char>(kOdd[rng_() % sizeof kOdd]);
        }
        return kHex[rng_() % 16];
    }

    std::string Name(int index) {
        std::size_t size = 1 + rng_() % 19;
        if (Has(kNames)) size = rng_() % 3 == 0 ? 25 : 19 + rng_() % 2;
        std::string name = "S" + std::to_string(index);
        while (name.size() < size) name += static_cast<char>('a' + rng_() % 26);
        name.resize(size);
        if (Has(kCharacters)) name[rng_() % size] = Character();
        if (Has(kMarks)) name.insert(0, "\xEF\xBB\xBF");
        return name;
    }

    std::string Count(std::size_t bytes) {
        const std::string n = std::to_string(bytes);
        if (!Has(kCounts)) return n;
        return Pick({"+", "-", "000000000", "", "", "", ""}) +
               (rng_() % 2 == 0 ? n
                                : Pick({"2147483647", "2147483648", "4294967296", "4294967298", "99999999999",
                                        "0", "2AB", "x"}));
    }

    void Record(std::string& t) {
        const std::size_t bytes = rng_() % 10 == 0 ? rng_() % 3 : 8 + rng_() % 57;
        t += Name(static_cast<int>(t.size() % 100000)) + Separator() + Count(bytes) + Separator();
        for (std::size_t k = 0; k < bytes; ++k) {
            std::string token{Character(), Character()};
            if (Has(kTokens)) token = rng_() % 2 == 0 ? token.substr(0, 1) : token + Character();
            t += token + (k + 1 < bytes ? Separator() : "");
        }
        if (c_.marked) {
            std::string marker = " /n";
            if (Has(kMarkers))
                marker = Pick({" /", " /x", "", " /n/n", " /n /n", "/n", " //n", "\n/n", "\r\n\n/", " \n/n"});
            if (Has(kMarkerLines)) marker = Pick({"\n/n", " \n/n", "\r\n\n/n", "\n/", "\n\n/n\n"});
            t += marker;
        }
        const std::string end = Has(kMarkers) ? "" : Separator();  // no end: the next name glued on
        t += end == " " ? "\n" : end;
    }

    const Case& c_;
    std::mt19937 rng_;
};

// The reads of one file: their number and the end of the furthest one.
class ReadRecorder : public FileFaultHook {
public:
    explicit ReadRecorder(std::string path) : path_(std::move(path)) {}
    int OnRead(std::string_view path, std::uint64_t offset, std::uint32_t size, std::uint32_t&) override {
        if (path != path_) return 0;
        ++reads;
        furthest = std::max(furthest, offset + size);
        return 0;
    }
    int reads = 0;
    std::uint64_t furthest = 0;

private:
    std::string path_;
};

class HookGuard {
public:
    explicit HookGuard(FileFaultHook* hook) { SetFileFaultHook(hook); }
    ~HookGuard() { SetFileFaultHook(nullptr); }
};

// The two loads are the same: the list's pointers where they are null, every record walked
// (name field, count, bytes) and the trailing one, and every field of the report.
::testing::AssertionResult SameLoad(const SignatureList& got, const LoadReport& gotReport,
                                    const SignatureList& want, const LoadReport& wantReport) {
    auto fail = [](const std::string& what) { return ::testing::AssertionFailure() << what; };
    if (gotReport.complete != wantReport.complete) return fail("report.complete differs");
    if (gotReport.announced != wantReport.announced) return fail("report.announced differs");
    if (gotReport.loaded != wantReport.loaded) return fail("report.loaded differs");
    if (gotReport.line != wantReport.line)
        return fail("report.line " + std::to_string(gotReport.line) + ", want " +
                    std::to_string(wantReport.line));
    if (gotReport.fault != wantReport.fault)
        return fail("report.fault \"" + gotReport.fault + "\", want \"" + wantReport.fault + "\"");
    if (got.count != want.count) return fail("count differs");
    if ((got.first == nullptr) != (want.first == nullptr)) return fail("first differs");
    if ((got.cursor == nullptr) != (want.cursor == nullptr)) return fail("cursor differs");
    const SignatureRecord* a = got.first;
    const SignatureRecord* b = want.first;
    const std::int32_t walk = want.count > 0 ? want.count : 0;
    for (std::int32_t i = 0; a != nullptr && b != nullptr && i <= walk; ++i, a = a->next, b = b->next) {
        const std::string at = "record " + std::to_string(i) + ": ";
        if (std::memcmp(a->name, b->name, sizeof a->name) != 0)
            return fail(at + "name \"" + a->name + "\", want \"" + b->name + "\"");
        if (a->byteCount != b->byteCount) return fail(at + "byte count differs");
        if ((a->bytes == nullptr) != (b->bytes == nullptr)) return fail(at + "bytes differ in presence");
        if (a->byteCount > 0 && std::memcmp(a->bytes, b->bytes, static_cast<std::size_t>(a->byteCount)) != 0)
            return fail(at + "bytes differ");
        if ((a->next == nullptr) != (b->next == nullptr)) return fail(at + "next differs");
        if (i == walk && (a != got.cursor || b != want.cursor))
            return fail(at + "is not the trailing record");
    }
    return ::testing::AssertionSuccess();
}

// What the two paths did with texts, for the guards.
struct Tally {
    long loaded = 0;  // records loaded
    int faults = 0;   // loads stopped at a fault
};

// Loads `text` by both paths, from memory and from a file of the tree; all must agree.
void ExpectSameByBothPaths(const std::string& text, const support::TempTree& dir, Tally& tally,
                           const std::string& where) {
    SignatureList fast, reference;
    LoadReport fastReport, referenceReport;
    LoadSignatureText(text, fast, &fastReport);
    LoadSignatureText(text, reference, &referenceReport, LoadPath::tokenByToken);
    ASSERT_TRUE(SameLoad(fast, fastReport, reference, referenceReport)) << where << ", from memory";
    tally.loaded += referenceReport.loaded;
    tally.faults += referenceReport.complete ? 0 : 1;

    const std::string path = dir.Write("sign.dat", text);
    ReadRecorder fastReads(path), referenceReads(path);
    int fastResult = 0, referenceResult = 0;
    {
        HookGuard guard(&fastReads);
        fastResult = LoadSignatureFile(path.c_str(), fast, &fastReport);
    }
    {
        HookGuard guard(&referenceReads);
        referenceResult =
            LoadSignatureFile(path.c_str(), reference, &referenceReport, LoadPath::tokenByToken);
    }
    ASSERT_EQ(fastResult, referenceResult) << where;
    ASSERT_TRUE(SameLoad(fast, fastReport, reference, referenceReport)) << where << ", from a file";
    ASSERT_EQ(fastReads.reads, referenceReads.reads) << where << ", reads";
    ASSERT_EQ(fastReads.furthest, referenceReads.furthest) << where << ", furthest read";
}

class LoaderDifferential : public ::testing::TestWithParam<Case> {};

TEST_P(LoaderDifferential, RecordsInOnePieceAsTokenByToken) {
    const Case& c = GetParam();
    Generator generate(c, 0x10AD0000u + static_cast<std::uint32_t>(c.texts * 7919 + c.records));
    support::TempTree dir;
    Tally tally;
    for (int i = 0; i < c.texts; ++i) {
        const std::string text = generate.Text();
        ExpectSameByBothPaths(text, dir, tally, std::string(c.label) + ", text " + std::to_string(i));
        if (HasFatalFailure()) return;
    }
    // The texts must really hold records, and the odd ones really reach the faults.
    EXPECT_GT(tally.loaded, static_cast<long>(c.texts)) << c.label;
    if (c.faults > 0) {
        EXPECT_GT(tally.faults, 0) << c.label;
    } else if (c.faults == 0) {
        EXPECT_EQ(tally.faults, 0) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, LoaderDifferential, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             std::string name;
                             for (const char ch : std::string(p.param.label))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(LoaderDifferential, RecordsAcrossTheRefillOfTheBuffer) {
    // A run of records of each form, shifted a byte at a time across the point where the
    // file's first buffer of 64 KiB ends, so that every byte of each (a name, a count, a token,
    // a marker, the white space between) meets it; then a fault, so that the lines show.
    const std::string records =
        "COM_1 4 E9 12 34 56 /n\nTabs\t3\tB8\t00\t4C\t/n\r\nLong_name_nineteen 2 0a FF /n\n"
        "Two 2 AB\nCD\n/n\nZero 0 /n\nNoMark 1 7F\n/nName 1 02 /n\nSign +1 03\n";
    const std::string tail = "Bad 2 ABC DE /n\n";
    support::TempTree dir;
    Tally tally;
    for (std::size_t pad = 65536 - records.size() - 4; pad <= 65536 + 4; ++pad) {
        std::string text = "100/n";
        for (std::size_t i = text.size(); i < pad; ++i) text += i % 61 == 0 ? '\n' : ' ';
        text += records;
        text += tail;
        ExpectSameByBothPaths(text, dir, tally, "pad " + std::to_string(pad));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(tally.loaded, 0);
    EXPECT_GT(tally.faults, 0);
}

}  // namespace
