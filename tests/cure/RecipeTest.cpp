// The recipes on bytes in memory: every step at its position and width, byte for byte, and
// the refusal of every file that does not fit its recipe.
#include <gtest/gtest.h>

#include "cure/ByteSource.h"
#include "cure/Recipes.h"
#include "tests/cure/Bytes.h"

namespace {

RecipeResult RunRecipe(RecipeResult (*recipe)(ByteSource&), const Bytes& bytes) {
    BufferSource source(bytes);
    return recipe(source);
}

Bytes Healed(RecipeResult (*recipe)(ByteSource&), const Bytes& bytes) {
    const RecipeResult result = RunRecipe(recipe, bytes);
    EXPECT_FALSE(result.Refused()) << result.refusal;
    if (result.Refused()) return {};
    return ApplyPlan(*result.plan, bytes);
}

// A PE image of `sections` sections with the PE header at 0x40: the section table at
// 0x40 + 248, section k's raw data at 0x400 + 0x100 k (0x100 bytes each).
struct PeFixture {
    std::uint32_t pe = 0x40;
    std::uint16_t sections = 3;
    std::uint32_t entry = 0x4000;
    std::uint32_t sizeOfImage = 0x9000;
    std::uint32_t lastVirtualSize = 0x2345;
    std::uint32_t delta = 0x2FFB;  // D
    Bytes Build() const {
        Bytes b = Pattern(0x400 + 0x100u * sections);
        b[0] = 'M';
        b[1] = 'Z';
        Put32(b, 60, pe);
        b[pe] = 'P';
        b[pe + 1] = 'E';
        b[pe + 2] = 0;
        b[pe + 3] = 0;
        Put16(b, pe + 6, sections);
        Put32(b, pe + 40, entry);
        Put32(b, pe + 80, sizeOfImage);
        for (std::uint32_t k = 0; k < sections; ++k) {
            const std::size_t h = pe + 248 + 40 * k;
            Put32(b, h + 20, 0x400 + 0x100 * k);
            Put32(b, h + 8, k + 1 == sections ? lastVirtualSize : 0x100);
        }
        Put32(b, 0x400 + 0x100u * (sections - 1) + 9, delta);
        return b;
    }
};

TEST(Windows9xRecipe, TakesTheLastOfThreeSectionsOut) {
    const PeFixture fixture;
    const Bytes infected = fixture.Build();
    const std::size_t h = fixture.pe + 248 + 80;  // the third section's header
    const std::size_t r = 0x600;                  // its raw data

    Bytes expected(infected.begin(), infected.begin() + r);
    Put16(expected, fixture.pe + 6, 2);
    Put32(expected, fixture.pe + 40, fixture.entry + 5 - fixture.delta);
    Put32(expected, fixture.pe + 80, fixture.sizeOfImage - fixture.lastVirtualSize);
    std::fill(expected.begin() + h, expected.begin() + h + 40, 0);

    const Bytes healed = Healed(PlanWindows9x, infected);
    EXPECT_EQ(healed, expected);
    EXPECT_EQ(healed.size(), r);
    EXPECT_EQ(Get16(healed, fixture.pe + 6), 2);
    EXPECT_EQ(Get32(healed, fixture.pe + 40), 0x4000u + 5u - 0x2FFBu);
}

TEST(Windows9xRecipe, SumsWrapAroundOn32Bits) {
    PeFixture fixture;
    fixture.entry = 0x10;
    fixture.delta = 0x20;  // E + 5 - D below 0
    fixture.sizeOfImage = 0x100;
    fixture.lastVirtualSize = 0x200;  // S - V below 0
    const Bytes healed = Healed(PlanWindows9x, fixture.Build());
    EXPECT_EQ(Get32(healed, fixture.pe + 40), 0xFFFFFFF5u);
    EXPECT_EQ(Get32(healed, fixture.pe + 80), 0xFFFFFF00u);
}

TEST(Windows9xRecipe, OneSectionLeavesNone) {
    PeFixture fixture;
    fixture.sections = 1;
    const Bytes healed = Healed(PlanWindows9x, fixture.Build());
    EXPECT_EQ(healed.size(), 0x400u);
    EXPECT_EQ(Get16(healed, fixture.pe + 6), 0);
}

TEST(ParasiticRecipe, RestoresRegistersBlanksTheBodyAndShortensTheRecordedLength) {
    struct Case {
        std::uint16_t b, c, wantB, wantC;
    };
    const Case cases[] = {
        {400, 20, 97, 19},  // the plain subtraction
        {400, 384, 97, 383}, {304, 5, 1, 4},
        {100, 20, 309, 18},  // fewer than 303 bytes in the last page: one page is borrowed
        {0, 20, 209, 19},    // a last page of 0 bytes is a full one
        {303, 20, 0, 18},    // exactly 303: full pages are left
        {302, 3, 511, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "B = " << c.b << ", C = " << c.c);
        const std::size_t l = 2000;
        Bytes infected = Pattern(l);
        infected[0] = 'M';
        infected[1] = 'Z';
        Put16(infected, 2, c.b);
        Put16(infected, 4, c.c);
        // The saved block at L - 729: IP, CS, SP, SS.
        Put16(infected, l - 729, 0x1111);
        Put16(infected, l - 727, 0x2222);
        Put16(infected, l - 725, 0x3333);
        Put16(infected, l - 723, 0x4444);

        Bytes expected = infected;
        Put16(expected, 14, 0x4444);  // SS
        Put16(expected, 16, 0x3333);  // SP
        Put16(expected, 20, 0x1111);  // IP
        Put16(expected, 22, 0x2222);  // CS
        std::fill(expected.end() - 815, expected.end(), 0);
        Put16(expected, 2, c.wantB);
        Put16(expected, 4, c.wantC);
        EXPECT_EQ(Healed(PlanParasitic, infected), expected);
    }
}

TEST(ComRecipe, RestoresTheFirstThreeBytesAndBlanksTheBody) {
    const Bytes infected = Pattern(1000);
    Bytes expected = infected;
    expected[0] = infected[573];
    expected[1] = infected[574];
    expected[2] = infected[575];
    std::fill(expected.begin() + 267, expected.end(), 0);
    expected[267] = 0xFF;
    const Bytes healed = Healed(PlanCom, infected);
    EXPECT_EQ(healed, expected);
    EXPECT_EQ(healed.size(), 1000u);
}

TEST(ComRecipe, AFileOfExactlyTheBodyKeepsOnlyTheMarker) {
    // The three bytes are written first, then the whole file is blanked: step by step.
    Bytes expected(733, 0);
    expected[0] = 0xFF;
    EXPECT_EQ(Healed(PlanCom, Pattern(733)), expected);
}

TEST(CompanionRecipe, InvertsTheHostsFirstTenBytesBack) {
    Bytes stored = Pattern(40);
    stored[0] = 0xB2;
    stored[1] = 0xA5;
    Bytes expected = stored;
    for (std::size_t i = 0; i < 10; ++i) expected[i] = static_cast<std::uint8_t>(~stored[i]);
    const Bytes healed = Healed(PlanCompanionHost, stored);
    EXPECT_EQ(healed, expected);
    EXPECT_EQ(healed[0], 0x4D);
    EXPECT_EQ(healed[1], 0x5A);
}

TEST(CompanionRecipe, HostNameEndsInLowerCaseOvl) {
    EXPECT_EQ(CompanionHostName("C:\\GAMES\\RUN.EXE"), "C:\\GAMES\\RUN.ovl");
    EXPECT_EQ(CompanionHostName("c:\\tools\\x.com"), "c:\\tools\\x.ovl");
    EXPECT_EQ(CompanionHostName("c:\\backupexe"), "c:\\backupovl");
}

TEST(Recipes, RefuseFilesThatDoNotFit) {
    const PeFixture pe;
    auto peWith = [&](auto change) {
        Bytes b = pe.Build();
        change(b);
        return b;
    };
    auto parasitic = [](std::uint16_t b, std::uint16_t c, std::size_t size = 2000) {
        Bytes x = Pattern(size);
        x[0] = 'M';
        x[1] = 'Z';
        Put16(x, 2, b);
        Put16(x, 4, c);
        return x;
    };
    struct Case {
        const char* what;
        RecipeResult (*recipe)(ByteSource&);
        Bytes bytes;
        const char* reason;
    };
    const std::size_t lastHeader = pe.pe + 248 + 80;
    const Case cases[] = {
        {"no MZ", PlanWindows9x, peWith([](Bytes& b) { b[0] = 'Z'; }), "no \"MZ\" header"},
        {"shorter than a DOS header", PlanWindows9x, Bytes{'M', 'Z', 0, 0}, "too short"},
        {"no PE signature", PlanWindows9x, peWith([&](Bytes& b) { b[pe.pe + 2] = 'X'; }), "no \"PE\" header"},
        {"PE pointer past the end", PlanWindows9x, peWith([](Bytes& b) { Put32(b, 60, 0xFFFFFFF0u); }),
         "no \"PE\" header"},
        {"no sections", PlanWindows9x, peWith([&](Bytes& b) { Put16(b, pe.pe + 6, 0); }),
         "section count is 0"},
        {"section table past the end", PlanWindows9x, peWith([&](Bytes& b) { Put16(b, pe.pe + 6, 60); }),
         "section table runs past"},
        {"raw data past the end", PlanWindows9x, peWith([&](Bytes& b) { Put32(b, lastHeader + 20, 0x6F8); }),
         "data lies past the end"},
        {"raw data inside the headers", PlanWindows9x,
         peWith([&](Bytes& b) { Put32(b, lastHeader + 20, 0x100); }), "inside its headers"},
        {"Parasitic shorter than 815", PlanParasitic, parasitic(400, 20, 814), "shorter than the 815"},
        {"Parasitic no MZ", PlanParasitic,
         [&] {
             Bytes b = parasitic(400, 20);
             b[1] = 'Y';
             return b;
         }(),
         "no \"MZ\" header"},
        {"Parasitic page count 0", PlanParasitic, parasitic(400, 0), "page count is 0"},
        {"Parasitic records too little to borrow", PlanParasitic, parasitic(100, 1), "fewer than the 815"},
        {"Parasitic records too little", PlanParasitic, parasitic(400, 1), "fewer than the 815"},
        // The header lies in the body that is blanked first: the page count then reads 0.
        {"Parasitic header inside the body", PlanParasitic, parasitic(400, 20, 815), "page count is 0"},
        {"COM shorter than 733", PlanCom, Pattern(732), "shorter than the 733"},
        {"Companion host shorter than 10", PlanCompanionHost, Pattern(9), "shorter than 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecipeResult result = RunRecipe(c.recipe, c.bytes);
        ASSERT_TRUE(result.Refused());
        EXPECT_NE(result.refusal.find(c.reason), std::string::npos) << result.refusal;
    }
}

TEST(Recipes, EmptyInputIsRefusedByEveryRecipe) {
    for (auto recipe : {PlanWindows9x, PlanParasitic, PlanCom, PlanCompanionHost}) {
        EXPECT_TRUE(RunRecipe(recipe, {}).Refused());
    }
}

}  // namespace
