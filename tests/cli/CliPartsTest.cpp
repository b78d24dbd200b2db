// The command line's own parts without the binary: JSON quoting and writing, the progress
// line, the printers and the summary, the option parser, the category groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/CureStep.h"
#include "cli/Json.h"
#include "cli/Options.h"
#include "cli/Printers.h"
#include "cli/ProgressBar.h"
#include "cli/ScanRoots.h"
#include "platform/DriveTable.h"
#include "scan/ScanSink.h"
#include "Captured.h"
#include "tests/support/TempTree.h"

// Calls the command line's building blocks directly and compares the text they return, or the text
// the printers write to a captured stream, with exact strings. The JSON tests build on each other:
// string quoting first, then the path object that adds Base64 bytes for names that are not UTF-8,
// then whole objects, and the printer test uses all three in its output. The rest covers progress
// text, option parsing through a small argv helper, and the mapping from category names to cure
// groups. Most inputs sit at an edge, such as a zero total, a truncated character or a name that
// differs by one letter.
TEST(JsonString, EscapesWhatJsonNeedsAndReplacesInvalidUtf8) {
    struct Case {
        std::string in;
        std::string out;
    };
    // An invalid sequence is replaced byte by byte, so a four-byte one gives four escapes, and the
    // scan resumes at the very next byte: the "(" after a broken lead byte survives. The
    // replacement is the six ASCII characters of the escape, not the encoded character. DEL passes
    // unchanged, as JSON requires escapes only below 0x20. The input with a NUL inside is built
    // with a length, because a plain literal would end there.
    const std::vector<Case> cases = {
        {"", "\"\""},
        {"c:\\a\\b.exe", "\"c:\\\\a\\\\b.exe\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\nb\tc\rd\be\ff", "\"a\\nb\\tc\\rd\\be\\ff\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"bad\xFF", "\"bad\\ufffd\""},
        {"\xC3", "\"\\ufffd\""},               // cut short at the end
        {"\xC3(", "\"\\ufffd(\""},             // continuation missing
        {"\xE2\x82(", "\"\\ufffd\\ufffd(\""},  // cut short: one escape per byte
        {"a\n\xFF\"\xE2\x82\xAC\x01", "\"a\\n\\ufffd\\\"\xE2\x82\xAC\\u0001\""},  // escapes on both sides
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                                       // overlong "/"
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},                            // a surrogate
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},                 // above U+10FFFF
        {"\xEF\x9C\x80", "\"\xEF\x9C\x80\""},  // U+F700, the name escape, is valid text
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(JsonPathObject, PathBytesInBase64OnlyWhenThePathIsNotUtf8) {
    // Base64 against the vectors of RFC 4648, and bytes of every value.
    const std::vector<std::pair<std::string, std::string>> base64 = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
        {std::string("\0\x10\x83", 3), "ABCD"},
    };
    for (const auto& [in, out] : base64) EXPECT_EQ(Base64(in), out) << in;

    // A line feed needs an escape but is valid UTF-8, so the first path gets no "path_bytes". The
    // lone C3 splits into 110000 and 11 padded with zeros, both 48, hence "ww==".
    const std::vector<std::pair<std::string, std::string>> objects = {
        {"d/caf\xC3\xA9\n.exe", "{\"path\":\"d/caf\xC3\xA9\\n.exe\"}"},
        {"\xEF\x9C\x80", "{\"path\":\"\xEF\x9C\x80\"}"},
        // Two names that differ only in bytes that are not UTF-8 show the same "path", and
        // different "path_bytes".
        {"d/a\xFF.exe", "{\"path\":\"d/a\\ufffd.exe\",\"path_bytes\":\"ZC9h/y5leGU=\"}"},
        {"d/a\xFE.exe", "{\"path\":\"d/a\\ufffd.exe\",\"path_bytes\":\"ZC9h/i5leGU=\"}"},
        {"\xC3", "{\"path\":\"\\ufffd\",\"path_bytes\":\"ww==\"}"},
    };
    for (const auto& [path, text] : objects) EXPECT_EQ(JsonText(JsonPathObject(path)), text) << path;
}

TEST(JsonText, TheLibrarysCompactFormInInsertionOrderWithOurStringsAndThreeDecimals) {
    // The path members come first in the output because the object starts from them and later keys
    // are appended.
    nlohmann::ordered_json object = JsonPathObject("z\xFF");
    // The largest 64-bit value would come out changed if it passed through a double or a signed
    // type.
    object["b"] = std::uint64_t{18446744073709551615u};
    object["a"] = -3;
    object["seconds"] = 0.25;
    // The double nearest to 1.0005 lies just below it, so three decimals give 1.000 and not 1.001.
    object["rounded"] = 1.0005;
    object["flags"] = {true, false, nullptr};
    // The library reads a list of pairs that start with a string as an object, while the list of
    // flags above becomes an array. Here y precedes x, so sorted keys would fail the comparison.
    object["inner"] = nlohmann::ordered_json{{"y", "\x01\xC3("}, {"x", 0.0}};
    // The type is spelled out because a default-constructed value would be null and print as such.
    object["empty"] = nlohmann::ordered_json::object();
    EXPECT_EQ(JsonText(object),
              "{\"path\":\"z\\ufffd\",\"path_bytes\":\"ev8=\",\"b\":18446744073709551615,\"a\":-3,"
              "\"seconds\":0.250,\"rounded\":1.000,\"flags\":[true,false,null],"
              "\"inner\":{\"y\":\"\\u0001\\ufffd(\",\"x\":0.000},\"empty\":{}}");
    // Whatever the bytes, the text reads back as JSON, with the same members in the same order.
    const nlohmann::ordered_json back = nlohmann::ordered_json::parse(JsonText(object));
    // Parsing into ordered_json is what makes the order testable; the library's plain json type
    // sorts its keys.
    std::vector<std::string> keys;
    for (const auto& [key, value] : back.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "path_bytes", "b", "a", "seconds", "rounded", "flags",
                                              "inner", "empty"}));
}

TEST(ProgressLine, ShowsBarPercentBytesRateAndTimeLeft) {
    // With no time elapsed there is no rate to divide by, so the rate and the time left are
    // omitted.
    EXPECT_EQ(RenderProgress(0, 2000000, 0.0, 79), "[--------------------]    0%  0 B of 2.0 MB");
    // A quarter of the 20 bar cells is 5. One million bytes in 2 seconds is 500 kB/s, and the 3
    // million left need 6 seconds at that rate.
    EXPECT_EQ(RenderProgress(1000000, 4000000, 2.0, 79),
              "[#####---------------]   25%  1.0 MB of 4.0 MB  500.0 kB/s  0:06 left");
    // More read than the total (the chunk overlap is read twice): capped at the end.
    EXPECT_EQ(RenderProgress(5000, 4000, 1.0, 79),
              "[####################]  100%  4.0 kB of 4.0 kB  5.0 kB/s  0:00 left");
    // A total of zero counts as finished, which also avoids a division by zero.
    EXPECT_EQ(RenderProgress(0, 0, 0.0, 79), "[####################]  100%  0 B of 0 B");
    // A narrow terminal drops the bar, then cuts the line.
    EXPECT_EQ(RenderProgress(500, 1000, 1.0, 60), " 50%  500 B of 1.0 kB  500 B/s  0:01 left");
    EXPECT_EQ(RenderProgress(500, 1000, 1.0, 10).size(), 10u);
    EXPECT_EQ(FormatBytes(999), "999 B");
    // Units are powers of 1000. The literal needs the suffix-sized type because the value does not
    // fit in 32 bits.
    EXPECT_EQ(FormatBytes(3250000000ull), "3.25 GB");
}

TEST(Printers, LineAndJsonFormsOfEveryEvent) {
    // No roots: every record shows under its own path.
    const std::vector<ScanRoot> noRoots;
    ScanRecord infected;
    infected.path = "dir/A.EXE";
    infected.category = "COM";
    infected.size = 512;
    infected.opened = true;
    // This record is not marked as opened, and the cause is reported as "Can't open file". The
    // quote in its name stays as it is in the line form and is escaped in JSON.
    ScanRecord locked;
    locked.path = "dir/b\"q.com";
    locked.cause = CFileException::accessDenied;
    locked.osError = EACCES;
    const TreatReport healed{"dir/A.EXE", Treatment::healed, ""};
    const TreatReport deleted{"x.com", Treatment::deleted, ""};
    const TreatReport refused{"y.exe", Treatment::notTreated, "too short"};

    std::string err;
    const std::string out = Captured([&](std::FILE* o) {
        // The captures are nested so that both streams are open at once: the outer one collects
        // results, the inner one errors. This shows which stream a report goes to.
        err = Captured([&](std::FILE* e) {
            LinePrinter p(o, e, noRoots);
            p.FileInfected(infected);
            p.FileNotScanned(locked);
            p.Treated(healed);
            p.Treated(deleted);
            p.Treated(refused);
            // The line printer writes nothing for the end of the scan: neither captured text holds
            // a summary.
            p.Finished(ScanSummary{});
        });
    });
    EXPECT_EQ(out,
              "dir/A.EXE --- Infected by COM\n"
              "dir/A.EXE --- Healed\n"
              "x.com --- Deleted\n"
              "y.exe --- Not treated: too short\n");
    EXPECT_EQ(err, "dir/b\"q.com --- Error: Can't open file: Access to the file was denied.\n");

    // A host name may hold a line feed or an escape sequence: the line form keeps one line
    // per report and cannot be made to show a line of the name's making.
    ScanRecord forged = infected;
    // The line feed, the carriage return and the ESC each turn into one question mark, so the
    // report keeps its length and its single line.
    forged.path = "d/x\n/bin/ls --- Infected by COM\r\x1b[2K.exe";
    const std::string forgedOut = Captured([&](std::FILE* o) {
        // Passing one stream for both roles puts the error between the two other reports, in the
        // order of the calls.
        LinePrinter p(o, o, noRoots);
        p.FileInfected(forged);
        p.Error(forged.path, "gone");
        p.Treated({forged.path, Treatment::healed, ""});
    });
    EXPECT_EQ(forgedOut,
              "d/x?/bin/ls --- Infected by COM??[2K.exe --- Infected by COM\n"
              "d/x?/bin/ls --- Infected by COM??[2K.exe --- Error: gone\n"
              "d/x?/bin/ls --- Infected by COM??[2K.exe --- Healed\n");

    // So may a category of the signature file, and a reason that names it.
    const std::string rawCategory = "Evil\x1b]0;owned\x07\x1b[2J\nx.exe --- Deleted";
    const std::string cleanCategory = "Evil?]0;owned??[2J?x.exe --- Deleted";
    ScanRecord evil = infected;
    evil.path = "d/a.exe";
    evil.category = rawCategory;
    const std::string categoryOut = Captured([&](std::FILE* o) {
        LinePrinter p(o, o, noRoots);
        p.FileInfected(evil);
        p.Treated({"d/a.exe", Treatment::notTreated, "no repair for the category " + rawCategory});
        // The message text is filtered as well as the path, since its ESC also comes out as a
        // question mark.
        p.Error("d/b.exe", "Can't open file: \x1b[31m");
    });
    EXPECT_EQ(categoryOut, "d/a.exe --- Infected by " + cleanCategory +
                               "\n"
                               "d/a.exe --- Not treated: no repair for the category " +
                               cleanCategory +
                               "\n"
                               "d/b.exe --- Error: Can't open file: ?[31m\n");

    // The printers do not count. These figures are set by hand and appear as given, so
    // "not_treated" stays 0 although a refused treatment is printed before the summary.
    ScanSummary summary;
    summary.signatures = 3;
    summary.files = 5;
    summary.bytes = 1234;
    summary.infected = 2;
    summary.errors = 1;
    summary.healed = 1;
    summary.seconds = 0.25;
    const std::string json = Captured([&](std::FILE* o) {
        JsonPrinter p(o, o, noRoots);
        p.FileInfected(infected);
        p.FileNotScanned(locked);
        p.Treated(healed);
        p.Treated(refused);
        p.Finished(summary);
    });
    // Members depend on the event: "size" appears for a find, and "reason" only for a treatment
    // that was not made.
    EXPECT_EQ(json,
              "{\"path\":\"dir/A.EXE\",\"category\":\"COM\",\"size\":512}\n"
              "{\"path\":\"dir/b\\\"q.com\",\"error\":\"Can't open file: Access to the file was denied.\"}\n"
              "{\"path\":\"dir/A.EXE\",\"treatment\":\"healed\"}\n"
              "{\"path\":\"y.exe\",\"treatment\":\"not treated\",\"reason\":\"too short\"}\n"
              "{\"summary\":{\"signatures\":3,\"files\":5,\"bytes\":1234,\"infected\":2,\"errors\":1,"
              "\"healed\":1,\"deleted\":0,\"not_treated\":0,\"seconds\":0.250,\"stopped\":false}}\n");

    // Every object that names a file carries "path_bytes" when the name is not UTF-8.
    const std::string latin = "d/f\xE9te.exe";
    ScanRecord latinFile = infected;
    latinFile.path = latin;
    latinFile.size = 9;
    const std::string latinJson = Captured([&](std::FILE* o) {
        JsonPrinter p(o, o, noRoots);
        p.FileInfected(latinFile);
        p.Error(latin, "gone");
        p.Treated({latin, Treatment::deleted, ""});
    });
    EXPECT_EQ(
        latinJson,
        "{\"path\":\"d/"
        "f\\ufffdte.exe\",\"path_bytes\":\"ZC9m6XRlLmV4ZQ==\",\"category\":\"COM\",\"size\":9}\n"
        "{\"path\":\"d/f\\ufffdte.exe\",\"path_bytes\":\"ZC9m6XRlLmV4ZQ==\",\"error\":\"gone\"}\n"
        "{\"path\":\"d/f\\ufffdte.exe\",\"path_bytes\":\"ZC9m6XRlLmV4ZQ==\",\"treatment\":\"deleted\"}\n");

    summary.stopped = true;
    // Passing false leaves out the treatment counts: one file is set as healed, yet no line says
    // so. The stopped flag adds the line right under the heading.
    EXPECT_EQ(FormatSummary(summary, false),
              "----------- SCAN SUMMARY -----------\n"
              "Scan interrupted\n"
              "Known signatures: 3\n"
              "Scanned files: 5\n"
              "Scanned bytes: 1234\n"
              "Infected files: 2\n"
              "Errors: 1\n"
              "Time: 0.250 s\n");
}

namespace {

ParseOutcome Parse(std::vector<std::string> args, CliOptions& options) {
    // The program's name has to be in front, as argv[0] is not an option. It is inserted before
    // the pointers are taken, because inserting moves the strings and would leave earlier pointers
    // dangling.
    args.insert(args.begin(), "vomarel-scan");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options);
}

}  // namespace

TEST(Options, ParsesEveryOptionAndRefusesBadOnesWithStatusTwo) {
    CliOptions o;
    ParseOutcome r = Parse({"-d", "db.dat", "-l", "scan.log", "--append", "-j", "3", "--json", "-q",
                            "--no-progress", "--curable", "heal", "--incurable", "kill", "a", "b/c"},
                           o);
    ASSERT_TRUE(r.run) << r.err;
    EXPECT_EQ(o.database, "db.dat");
    EXPECT_EQ(o.logFile, "scan.log");
    EXPECT_TRUE(o.append && o.json && o.quiet && o.noProgress);
    EXPECT_EQ(o.jobs, 3u);
    EXPECT_EQ(o.curable, CureAction::heal);
    EXPECT_EQ(o.incurable, CureAction::kill);
    EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "b/c"}));

    // Each parse gets a fresh CliOptions, so values left by an earlier call cannot pass for
    // defaults.
    CliOptions d;
    r = Parse({"x"}, d);
    ASSERT_TRUE(r.run);
    EXPECT_EQ(d.database, "sign.dat");
    EXPECT_EQ(d.curable, CureAction::none);
    EXPECT_EQ(d.incurable, CureAction::none);
    EXPECT_FALSE(d.Cures());

    CliOptions l;
    EXPECT_TRUE(Parse({"--list-signatures"}, l).run);  // no PATH needed

    // Refusals share status 2 and point to --help. Some of these are valid options in a wrong
    // combination: "heal" is accepted for --curable but not for --incurable, and --append needs a
    // log to append to.
    const std::vector<std::vector<std::string>> bad = {
        {},  // no PATH
        {"-j", "0", "x"},
        {"-j", "many", "x"},
        {"--curable", "cure", "x"},
        {"--incurable", "heal", "x"},  // incurable files cannot be healed
        {"--append", "x"},             // --append without --log
        {"-l", "", "x"},               // a log asked for without a name
        {"--frobnicate", "x"},
    };
    for (const auto& args : bad) {
        CliOptions b;
        const ParseOutcome out = Parse(args, b);
        EXPECT_FALSE(out.run) << testing::PrintToString(args);
        EXPECT_EQ(out.exitCode, 2) << testing::PrintToString(args);
        EXPECT_NE(out.err.find("--help"), std::string::npos);
    }

    CliOptions h;
    // Help does not start a scan either, but it is no error: the status is 0 and the text arrives
    // in out, not in err.
    const ParseOutcome help = Parse({"--help"}, h);
    EXPECT_FALSE(help.run);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word :
         {"--database", "--log", "--append", "--jobs", "--json", "--quiet", "--no-progress", "--curable",
          "--incurable", "--list-signatures", "Exit status"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
}

TEST(CategoryGroups, SixKnownNamesComparedWhole) {
    for (const char* c : {"COM", "Companion", "Parasitic", "Windows_9x"})
        EXPECT_EQ(GroupOf(c), CategoryGroup::curable) << c;
    for (const char* c : {"Overwrite1", "Overwrite2"}) EXPECT_EQ(GroupOf(c), CategoryGroup::incurable) << c;
    // These are near misses: another case, a trailing space, a name cut short, and the empty
    // string. Matching by prefix or without regard to case would put some of them in a group whose
    // files may be changed or deleted.
    for (const char* c : {"com", "COM ", "Overwrite", "Windows_9", "", "Trojan"})
        EXPECT_EQ(GroupOf(c), CategoryGroup::unknown) << c;
}
