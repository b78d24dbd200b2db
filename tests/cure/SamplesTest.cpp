// The bundled signature file and the samples: demo/sign.dat is the generator's text and
// loads to its records; every sample is found as its category, and no healed file is found.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "samples/DemoSignatures.h"
#include "samples/Samples.h"
#include "scan/Matcher.h"
#include "signatures/SignatureList.h"

#ifndef VOMAREL_SOURCE_DIR
#error "VOMAREL_SOURCE_DIR must name the source tree"
#endif

namespace {

const std::string kSignDat = std::string(VOMAREL_SOURCE_DIR) + "/demo/sign.dat";

// Returns the matching record's name, or an empty string when FindLast gives a negative index, so
// comparing with "" asserts that no signature matches.
std::string Category(const SignatureMatcher& matcher, const std::vector<std::uint8_t>& bytes) {
    const int32_t index = matcher.FindLast(bytes.data(), bytes.size());
    return index < 0 ? std::string() : std::string(matcher.Record(index)->name);
}

TEST(DemoSignatures, TheBundledFileIsTheGeneratorsTextAndLoadsToItsRecords) {
    // Binary mode keeps line endings untranslated, so the comparison is byte for byte.
    std::ifstream in(kSignDat, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, DemoSignatureFileText());

    SignatureList list;
    LoadReport report;
    ASSERT_EQ(LoadSignatureFile(kSignDat.c_str(), list, &report), 0);
    EXPECT_TRUE(report.complete) << report.fault;
    const auto records = list.Records();
    const auto& demo = DemoSignatures();
    // The loop indexes both lists with one counter, so a size mismatch has to end the test here.
    ASSERT_EQ(records.size(), demo.size());
    std::set<std::string> names;
    for (std::size_t i = 0; i < demo.size(); ++i) {
        EXPECT_EQ(records[i]->name, demo[i].name);
        // std::equal takes its length from the demo bytes alone; a shorter record must stop the
        // test before it is read past its end.
        ASSERT_EQ(records[i]->byteCount, static_cast<int32_t>(demo[i].bytes.size()));
        EXPECT_TRUE(std::equal(demo[i].bytes.begin(), demo[i].bytes.end(), records[i]->bytes));
        EXPECT_GE(demo[i].bytes.size(), 16u);
        EXPECT_LE(demo[i].bytes.size(), 40u);
        names.insert(demo[i].name);
    }
    // The set folds repeated names and ignores order, so this checks which categories occur, not
    // how many signatures each has.
    EXPECT_EQ(names, (std::set<std::string>{"COM", "Companion", "Overwrite1", "Overwrite2", "Parasitic",
                                            "Windows_9x"}));
}

TEST(Samples, EachInfectionIsFoundAsItsCategoryAndNothingElseIsFound) {
    SignatureList list;
    ASSERT_EQ(LoadSignatureFile(kSignDat.c_str(), list), 0);
    const SignatureMatcher matcher(list);
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.infected[0].name);
        EXPECT_EQ(Category(matcher, sample.infected[0].bytes), sample.category);
        // Only the first file of a sample carries a signature; later ones, such as the companion's
        // host RUN.ovl, must not match.
        for (std::size_t i = 1; i < sample.infected.size(); ++i)
            EXPECT_EQ(Category(matcher, sample.infected[i].bytes), "");
        for (const SampleFile& healed : sample.healed) EXPECT_EQ(Category(matcher, healed.bytes), "");
    }
}

TEST(Samples, LayoutsAreThoseTheRepairsExpect) {
    // Searches the infected files only, so the checks below see layouts before healing. An unknown
    // name throws and fails the test.
    auto find = [](const std::string& name) -> const SampleFile& {
        for (const Sample& s : Samples())
            for (const SampleFile& f : s.infected)
                if (f.name == name) return f;
        throw std::logic_error(name);
    };
    // Little-endian: bytes 0x90, 0x01 give 0x90 + 0x100 = 400. The caller must keep at + 1 inside
    // the file.
    auto word = [](const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); };
    const auto& pe = find("WIN9X.EXE").bytes;
    EXPECT_EQ(word(pe, 0x80 + 6), 3);
    const auto& parasitic = find("PARASIT.EXE").bytes;
    // In an MZ header these words are the bytes used in the last 512-byte page and the page count:
    // 19 * 512 + 400 = 10128 bytes.
    EXPECT_EQ(word(parasitic, 2), 400);
    EXPECT_EQ(word(parasitic, 4), 20);
    const auto& borrow = find("BORROW.EXE").bytes;
    // Taking 303 from a smaller last-page count goes negative and needs a page borrowed: 100 - 303
    // + 512 = 309.
    EXPECT_LT(word(borrow, 2), 303);
    EXPECT_EQ(find("HOST.COM").bytes.size(), 1000u);
    const auto& host = find("RUN.ovl").bytes;
    EXPECT_EQ(host[0], 0xB2);
    EXPECT_EQ(host[1], 0xA5);
}

}  // namespace
