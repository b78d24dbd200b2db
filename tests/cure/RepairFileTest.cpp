// Heal, Kill and None on real files: the sample infections healed byte for byte, the
// refusals and unopenable files left as they were, a failure injected at every step leaving
// the file unchanged, and nothing done through a link or to a file that is not the scanned one.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "cure/Recipes.h"
#include "cure/Repairs.h"
#include "platform/File.h"
#include "samples/Samples.h"
#include "tests/cure/CureDir.h"
#include "tests/cure/DemoMatcher.h"
#include "tests/cure/ScannedFile.h"

namespace {

void WriteSample(const CureDir& dir, const Sample& sample) {
    for (const SampleFile& f : sample.infected) dir.Write(f.name, f.bytes);
}

// The folder holds exactly these files with exactly these bytes.
void ExpectFolder(const CureDir& dir, const std::vector<SampleFile>& files) {
    std::set<std::string> names;
    for (const SampleFile& f : files) {
        names.insert(f.name);
        EXPECT_EQ(dir.Read(f.name), f.bytes) << f.name;
    }
    EXPECT_EQ(dir.Names(), names);
}

std::vector<const Sample*> Curable() {
    std::vector<const Sample*> out;
    for (const Sample& s : Samples()) {
        if (!s.healed.empty()) out.push_back(&s);
    }
    return out;
}

TEST(HealFile, EverySampleHealsToItsExpectedBytes) {
    for (const Sample* sample : Curable()) {
        SCOPED_TRACE(sample->infected[0].name);
        CureDir dir;
        WriteSample(dir, *sample);
        const CureOutcome outcome =
            HealFile(*CategoryFromName(sample->category), Scanned(sample->infected[0].name), DemoMatcher());
        EXPECT_EQ(outcome.kind, CureOutcome::healed) << outcome.reason;
        ExpectFolder(dir, sample->healed);  // Companion: the host is gone, no copy is left
    }
}

TEST(HealFile, KeepsThePermissionBits) {
    CureDir dir;
    const Sample& com = SampleOf("COM");
    dir.Write("HOST.COM", com.infected[0].bytes, 0751);
    ASSERT_EQ(HealFile(Category::com, Scanned("HOST.COM"), DemoMatcher()).kind, CureOutcome::healed);
    EXPECT_EQ(dir.Mode("HOST.COM"), 0751u);

    // The Companion host moves under the infected file's name with its own bits.
    const Sample& companion = SampleOf("Companion");
    dir.Write("RUN.EXE", companion.infected[0].bytes, 0755);
    dir.Write("RUN.ovl", companion.infected[1].bytes, 0640);
    ASSERT_EQ(HealFile(Category::companion, Scanned("RUN.EXE"), DemoMatcher()).kind, CureOutcome::healed);
    EXPECT_EQ(dir.Mode("RUN.EXE"), 0640u);
}

TEST(HealFile, CopiesFilesLargerThanOneCopyChunk) {
    CureDir dir;
    Bytes infected = Pattern(3'000'001, 9);
    Plant(infected, "COM", 1'500'000);
    dir.Write("BIG.COM", infected);
    ASSERT_EQ(HealFile(Category::com, Scanned("BIG.COM"), DemoMatcher()).kind, CureOutcome::healed);
    Bytes expected = infected;
    const std::size_t l = infected.size();
    std::copy(infected.end() - 427, infected.end() - 424, expected.begin());
    std::fill(expected.end() - 733, expected.end(), 0);
    expected[l - 733] = 0xFF;
    EXPECT_EQ(dir.Read("BIG.COM"), expected);
}

TEST(HealFile, NamesThatNeedEscapesAreHealedInPlace) {
    CureDir dir;
    const Sample& companion = SampleOf("Companion");
    // A host name holding a backslash and a byte that is not UTF-8, shown through the escape.
    const std::string name = std::string("odd\\\xFF") + "RUN.EXE";
    const std::string host = std::string("odd\\\xFF") + "RUN.ovl";
    dir.Write(name, companion.infected[0].bytes);
    dir.Write(host, companion.infected[1].bytes);
    const auto path = DriveTable::Get().ToWindows(dir.Host(name));
    ASSERT_TRUE(path.has_value());
    FileStatus status;
    ASSERT_TRUE(CFile::GetStatus(*path, status, false));
    const CureOutcome outcome =
        HealFile(Category::companion, ScannedFile{*path, status.id, status.size}, DemoMatcher());
    EXPECT_EQ(outcome.kind, CureOutcome::healed) << outcome.reason;
    EXPECT_EQ(dir.Read(name), companion.healed[0].bytes);
    EXPECT_EQ(dir.Names(), std::set<std::string>{name});
}

TEST(CureFile, KillAndNoneOnEveryCategory) {
    for (const Sample& sample : Samples()) {
        for (CureAction action : {CureAction::kill, CureAction::none}) {
            SCOPED_TRACE(sample.category + (action == CureAction::kill ? " Kill" : " None"));
            CureDir dir;
            WriteSample(dir, sample);
            const CureOutcome outcome = CureFile(*CategoryFromName(sample.category), action,
                                                 Scanned(sample.infected[0].name), DemoMatcher());
            std::vector<SampleFile> left = sample.infected;
            if (action == CureAction::kill) {
                EXPECT_EQ(outcome.kind, CureOutcome::killed);
                left.erase(left.begin());  // Companion: the host stays, still inverted
            } else {
                EXPECT_EQ(outcome.kind, CureOutcome::leftAlone);
            }
            ExpectFolder(dir, left);
        }
    }
}

TEST(CureFile, HealOfAnIncurableCategoryLeavesTheFileAlone) {
    CureDir dir;
    const Sample& sample = SampleOf("Overwrite1");
    WriteSample(dir, sample);
    EXPECT_EQ(CureFile(Category::overwrite1, CureAction::heal, Scanned("OVER1.COM"), DemoMatcher()).kind,
              CureOutcome::leftAlone);
    ExpectFolder(dir, sample.infected);
}

TEST(HealFile, AFailureAtAnyStepLeavesTheFileAsItWas) {
    const unsigned kinds =
        NthFault::write | NthFault::setLength | NthFault::flush | NthFault::rename | NthFault::close;
    for (const Sample* sample : Curable()) {
        for (int error : {ENOSPC, EIO}) {
            bool healed = false;
            int failures = 0;
            for (int n = 1; !healed && n < 100; ++n) {
                SCOPED_TRACE(testing::Message()
                             << sample->infected[0].name << ", failure " << n << ", errno " << error);
                CureDir dir;
                WriteSample(dir, *sample);
                const ScannedFile file = Scanned(sample->infected[0].name);
                NthFault fault(n, kinds, error);
                try {
                    const CureOutcome outcome =
                        HealFile(*CategoryFromName(sample->category), file, DemoMatcher());
                    EXPECT_FALSE(fault.Fired());
                    EXPECT_EQ(outcome.kind, CureOutcome::healed);
                    ExpectFolder(dir, sample->healed);
                    healed = true;
                } catch (const CFileException& e) {
                    EXPECT_TRUE(fault.Fired());
                    ++failures;
                    EXPECT_EQ(e.m_cause, CFileException::CauseFromErrno(error));
                    // A failed write names the file the user knows, never the copy.
                    if (!e.m_fileName.empty()) {
                        EXPECT_EQ(e.m_fileName, file.path);
                        EXPECT_NE(e.GetErrorMessage().find(file.path), std::string::npos);
                    }
                    ExpectFolder(dir, sample->infected);  // unchanged, no copy left behind
                }
            }
            EXPECT_TRUE(healed);
            EXPECT_GE(failures, 4);  // at least the write, the flush, the close and the rename
        }
    }
}

TEST(HealFile, AFailedWriteNamesTheFile) {
    CureDir dir;
    WriteSample(dir, SampleOf("COM"));
    NthFault fault(1, NthFault::write, ENOSPC);
    try {
        HealFile(Category::com, Scanned("HOST.COM"), DemoMatcher());
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
        EXPECT_EQ(e.m_fileName, "c:\\HOST.COM");
    }
    ExpectFolder(dir, SampleOf("COM").infected);
}

TEST(HealFile, CompanionHostThatCannotBeRemovedIsKeptBesideTheHealedFile) {
    CureDir dir;
    const Sample& sample = SampleOf("Companion");
    WriteSample(dir, sample);
    NthFault fault(1, NthFault::remove, EIO);
    EXPECT_THROW(HealFile(Category::companion, Scanned("RUN.EXE"), DemoMatcher()), CFileException);
    EXPECT_EQ(dir.Read("RUN.EXE"), sample.healed[0].bytes);
    EXPECT_EQ(dir.Read("RUN.ovl"), sample.infected[1].bytes);
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"RUN.EXE", "RUN.ovl"}));
}

TEST(HealFile, FilesThatDoNotFitAreRefusedUntouched) {
    Bytes notPe = SampleOf("Windows_9x").infected[0].bytes;
    Put16(notPe, 0x80 + 6, 0);  // no sections
    Bytes shortParasitic = SampleOf("Parasitic").infected[0].bytes;
    shortParasitic.resize(800);
    Plant(shortParasitic, "Parasitic", 100);
    struct Case {
        const char* what;
        Category category;
        std::vector<SampleFile> files;
        const char* reason;
    };
    const Bytes companion = SampleOf("Companion").infected[0].bytes;
    Bytes shortCom = Pattern(732);
    Plant(shortCom, "COM", 100);
    const Case cases[] = {
        {"PE without sections", Category::windows9x, {{"A.EXE", notPe}}, "section count is 0"},
        {"short Parasitic", Category::parasitic, {{"A.EXE", shortParasitic}}, "shorter than the 815"},
        {"short COM", Category::com, {{"A.COM", shortCom}}, "shorter than the 733"},
        {"missing host", Category::companion, {{"A.EXE", companion}}, "c:\\A.ovl is missing"},
        {"short host", Category::companion, {{"A.EXE", companion}, {"A.ovl", Pattern(9)}}, "shorter than 10"},
        {"host is a folder", Category::companion, {{"A.EXE", companion}}, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CureDir dir;
        for (const SampleFile& f : c.files) dir.Write(f.name, f.bytes);
        if (std::string(c.what) == "host is a folder") dir.MakeDir("A.ovl");
        const std::set<std::string> before = dir.Names();
        const CureOutcome outcome = HealFile(c.category, Scanned(c.files[0].name), DemoMatcher());
        EXPECT_EQ(outcome.kind, CureOutcome::notTreated);
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
        for (const SampleFile& f : c.files) EXPECT_EQ(dir.Read(f.name), f.bytes);
        EXPECT_EQ(dir.Names(), before);
    }
}

TEST(HealFile, FilesThatCannotBeOpenedAreNotTreated) {
    const Bytes com = SampleOf("COM").infected[0].bytes;
    {
        CureDir dir;
        dir.Write("RO.COM", com, 0444);  // no write bits: read-only, for root too
        const CureOutcome outcome = HealFile(Category::com, Scanned("RO.COM"), DemoMatcher());
        EXPECT_EQ(outcome.kind, CureOutcome::notTreated);
        EXPECT_NE(outcome.reason.find("could not be opened"), std::string::npos) << outcome.reason;
        EXPECT_EQ(dir.Read("RO.COM"), com);
    }
    {
        CureDir dir;
        dir.Write("BUSY.COM", com);
        const ScannedFile scanned = Scanned("BUSY.COM");
        CFile other;
        ASSERT_TRUE(other.Open("c:\\BUSY.COM", CFile::modeRead | CFile::shareExclusive));
        const CureOutcome outcome = HealFile(Category::com, scanned, DemoMatcher());
        EXPECT_EQ(outcome.kind, CureOutcome::notTreated);
        EXPECT_EQ(dir.Read("BUSY.COM"), com);
    }
    {
        CureDir dir;
        const CureOutcome outcome =
            HealFile(Category::com, ScannedFile{"c:\\GONE.COM", std::nullopt, std::nullopt}, DemoMatcher());
        EXPECT_EQ(outcome.kind, CureOutcome::notTreated);
        EXPECT_NE(outcome.reason.find("could not be found"), std::string::npos) << outcome.reason;
    }
}

TEST(KillFile, ReadOnlyAndMissingFilesRaiseTheDeletesException) {
    CureDir dir;
    Bytes readOnly = Pattern(100);
    dir.Write("RO.EXE", Plant(readOnly, "Overwrite1", 10), 0444);
    try {
        KillFile(Scanned("RO.EXE"), DemoMatcher());
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    }
    EXPECT_TRUE(dir.Exists("RO.EXE"));
    try {
        KillFile(ScannedFile{"c:\\GONE.EXE", std::nullopt, std::nullopt}, DemoMatcher());
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
}

// The path as the scan saw it is changed before the cure: nothing is done, to the link, its
// target or anything else.
TEST(CureFile, ALinkOrAnotherFilePlantedAfterTheScanIsLeftAlone) {
    const Sample& com = SampleOf("COM");
    const Bytes victim = Pattern(2000, 5);
    enum Plant { linkToFile, linkedFolder, otherFile, sameInodeOtherSize };
    for (Plant plant : {linkToFile, linkedFolder, otherFile, sameInodeOtherSize}) {
        for (CureAction action : {CureAction::heal, CureAction::kill}) {
            SCOPED_TRACE(testing::Message()
                         << "plant " << plant << (action == CureAction::kill ? " Kill" : " Heal"));
            CureDir dir;
            dir.MakeDir("sub");
            dir.MakeDir("elsewhere");
            dir.Write("sub/X.COM", com.infected[0].bytes);
            dir.Write("elsewhere/X.COM", victim);
            const ScannedFile scanned = Scanned("sub/X.COM");
            switch (plant) {
                case linkToFile:
                    ::unlink(dir.Host("sub/X.COM").c_str());
                    ASSERT_EQ(::symlink(dir.Host("elsewhere/X.COM").c_str(), dir.Host("sub/X.COM").c_str()),
                              0);
                    break;
                case linkedFolder:
                    std::filesystem::rename(dir.Host("sub"), dir.Host("moved"));
                    ASSERT_EQ(::symlink(dir.Host("elsewhere").c_str(), dir.Host("sub").c_str()), 0);
                    break;
                case otherFile:  // a new file moved over the name: another inode
                    dir.Write("sub/NEW.COM", victim);
                    std::filesystem::rename(dir.Host("sub/NEW.COM"), dir.Host("sub/X.COM"));
                    break;
                case sameInodeOtherSize:  // rewritten in place: the inode is the scanned one
                    dir.Write("sub/X.COM", victim);
                    break;
            }
            const CureOutcome outcome = CureFile(Category::com, action, scanned, DemoMatcher());
            EXPECT_EQ(outcome.kind, CureOutcome::notTreated);
            EXPECT_FALSE(outcome.reason.empty());
            EXPECT_EQ(dir.Read("elsewhere/X.COM"), victim);
            EXPECT_EQ(dir.Names("elsewhere"), std::set<std::string>{"X.COM"});
            if (plant == linkToFile) {
                struct stat st {};
                ASSERT_EQ(::lstat(dir.Host("sub/X.COM").c_str(), &st), 0);
                EXPECT_TRUE(S_ISLNK(st.st_mode));
            }
            if (plant == otherFile || plant == sameInodeOtherSize) {
                EXPECT_EQ(dir.Read("sub/X.COM"), victim);
            }
            if (plant == linkedFolder) {
                EXPECT_EQ(dir.Read("moved/X.COM"), com.infected[0].bytes);
            }
        }
    }
}

TEST(HealFile, CompanionHostThatIsALinkIsRefused) {
    CureDir dir;
    const Sample& sample = SampleOf("Companion");
    dir.Write("RUN.EXE", sample.infected[0].bytes);
    dir.Write("SECRET.DAT", sample.infected[1].bytes);
    ASSERT_EQ(::symlink(dir.Host("SECRET.DAT").c_str(), dir.Host("RUN.ovl").c_str()), 0);
    const CureOutcome outcome = HealFile(Category::companion, Scanned("RUN.EXE"), DemoMatcher());
    EXPECT_EQ(outcome.kind, CureOutcome::notTreated);
    EXPECT_NE(outcome.reason.find("symbolic link"), std::string::npos);
    EXPECT_EQ(dir.Read("RUN.EXE"), sample.infected[0].bytes);
    EXPECT_EQ(dir.Read("SECRET.DAT"), sample.infected[1].bytes);
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"RUN.EXE", "RUN.ovl", "SECRET.DAT"}));
}

}  // namespace
