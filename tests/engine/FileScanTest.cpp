// The file scan: which chunks are searched, which record names the file, what each read
// adds to the progress, stops, read errors and files that cannot be opened.
#include <algorithm>
#include <functional>
#include <random>

#include "EngineFixture.h"
#include "platform/File.h"
#include "scan/ChunkReader.h"
#include "scan/ExecutableName.h"

namespace {

// The two 8-byte records differ only by their seed, so a test can plant both in one file and tell
// from the category which one named it.
const Bytes kA = SigBytes(8, 1);
const Bytes kB = SigBytes(8, 2);
// At 51 bytes this is the longest record the 50-byte step back keeps whole: a straddle starts at
// most 50 bytes before a chunk's end, which is where the next chunk begins.
const Bytes k51 = SigBytes(51, 3);
// At 120 bytes a straddle can start before the next chunk does, so neither chunk holds it whole
// and only the seam search can find it.
const Bytes k120 = SigBytes(120, 4);

// The rule compares the last three characters with exe, com, EXE and COM. No dot is needed, so
// "backupexe" and a bare "exe" count. Mixed case does not, nor does a name shorter than three
// characters or one with a trailing space.
TEST(ExecutableName, OnlyTheFourEndingsCount) {
    const struct {
        const char* path;
        bool executable;
    } cases[] = {
        {"c:\\GAMES\\PROGRAM.EXE", true},
        {"tool.com", true},
        {"backupexe", true},
        {"x.COM", true},
        {"Setup.Exe", false},
        {"readme.txt", false},
        {"cOM", false},
        {"exe", true},
        {"xe", false},
        {"", false},
        {"a.exe ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsExecutableName(c.path), c.executable) << c.path;
}

// The reach is min(longest, chunk) - 1 once a record of 52 bytes or more exists, so 120 gives 119
// and 300000 in a chunk of 100000 gives 99999. It is 0 for a longest record of 51, which the step
// back already covers, and for a chunk of 51, which cannot hold 52 bytes.
TEST(SeamReach, LongestLessOneAtMostTheChunkLessOneAndNoneWithoutLongRecords) {
    const struct {
        int32_t chunk;
        std::size_t longest;  // 0: no record
        int32_t reach;
    } cases[] = {
        {100000, 0, 0},
        {100000, 8, 0},
        {100000, 51, 0},
        {100000, 52, 51},
        {100000, 120, 119},
        {100000, 99999, 99998},
        {100000, 100000, 99999},
        {100000, 300000, 99999},
        {251, 500, 250},
        {51, 60, 0},
        {52, 60, 51},
    };
    for (const auto& c : cases) {
        // The 8-byte record is in each list, so the rows with longest 0 test a list without long
        // records and not an empty list.
        std::vector<Sig> list{{"A", kA}};
        if (c.longest > 0) list.push_back({"L", SigBytes(c.longest, 5)});
        Sigs sigs(list);
        EXPECT_EQ(SeamReach(c.chunk, sigs.Matcher()), c.reach) << c.chunk << " " << c.longest;
    }
}

// The result holds positions in the list, in list order, and the limit is inclusive: with a chunk
// of 256, the records of 300 and 256 bytes at positions 1 and 2 are named, while those of 8 and
// 120 are not.
TEST(UnfindableSignatures, TheRecordsNotShorterThanTheChunkAreNamed) {
    Sigs sigs({{"A", kA}, {"Big", SigBytes(300, 9)}, {"Exact", SigBytes(256, 8)}, {"L120", k120}});
    EXPECT_EQ(UnfindableSignatures(sigs.Matcher(), 256), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(UnfindableSignatures(sigs.Matcher(), 100000).empty());
}

// One file, one signature list, what the scan must find and the byte counts it must report,
// all in terms of the chunk size C.
struct Case {
    const char* name;
    std::vector<Sig> sigs;
    // Sizes, offsets and byte counts are functions of C, so one row serves each chunk size of the
    // suite. The fixed distances in them must still fit the smallest, 251.
    std::function<std::size_t(std::size_t C)> size;
    std::vector<std::pair<Bytes, std::function<std::size_t(std::size_t C)>>> plants;
    std::string category;
    std::function<std::vector<uint32_t>(uint32_t C)> deltas;
};

// The byte counts follow from two rules. A full chunk without a find steps back 50 bytes, so those
// bytes are read and counted twice. After a find there is no more stepping back. The scan ends
// with the first read shorter than C, which may be 0 bytes.
std::vector<Case> Cases() {
    using V = std::vector<uint32_t>;
    return {
        {"empty file: one read of 0",
         {{"A", kA}},
         [](std::size_t) { return 0; },
         {},
         "",
         [](uint32_t) { return V{0}; }},
        {"30 bytes holding a signature",
         {{"A", kA}},
         [](std::size_t) { return 30; },
         {{kA, [](std::size_t) { return 10; }}},
         "A",
         [](uint32_t) { return V{30}; }},
        {"signature at the first byte; the rest only read",
         {{"A", kA}},
         [](std::size_t C) { return 2 * C + 10; },
         {{kA, [](std::size_t) { return 0; }}},
         "A",
         [](uint32_t C) {
             // The find in the first chunk stops the stepping back, so the reads start at 0, C and
             // 2C and the last one gets the plain remainder of 10.
             return V{C, C, 10};
         }},
        {"signature ending at the last byte",
         {{"A", kA}},
         [](std::size_t C) { return 2 * C + 10; },
         {{kA, [](std::size_t C) { return 2 * C + 2; }}},
         "A",
         [](uint32_t C) {
             // Two clean chunks step back twice, so the third read starts at 2C - 100 and gets 110
             // bytes of the 2C + 10.
             return V{C, C, 110};
         }},
        {"51 bytes straddling the first chunk's end, 40 before it",
         {{"A", kA}, {"L51", k51}},
         [](std::size_t C) { return 2 * C; },
         {{k51, [](std::size_t C) { return C - 40; }}},
         "L51",
         [](uint32_t C) {
             // The second chunk starts at C - 50 and has the record whole at its offset 10. Only
             // the first chunk stepped back, so the third read starts at 2C - 50 and gets 50
             // bytes.
             return V{C, C, 50};
         }},
        {"120 bytes straddling the first chunk's end: found across the seam, in the second chunk",
         {{"A", kA}, {"L120", k120}},
         [](std::size_t C) { return 2 * C; },
         {{k120, [](std::size_t C) { return C - 60; }}},
         "L120",
         [](uint32_t C) {
             // The record starts at C - 60, ten bytes before the second chunk does. The find
             // counts for the second chunk, so that chunk does not step back and 50 bytes are
             // left, as for a find of its own.
             return V{C, C, 50};
         }},
        {"a straddle later in the list than the second chunk's own find names the file",
         {{"L120", k120}, {"A", kA}, {"L60", SigBytes(60, 6)}},
         [](std::size_t C) { return 3 * C; },
         {{kA, [](std::size_t C) { return C + 100; }},
          {SigBytes(60, 6), [](std::size_t C) { return C - 30; }}},
         "L60",
         [](uint32_t C) {
             // L60 is at position 2 in the list and A at position 1. The higher position wins,
             // whether it came from the chunk or from the seam.
             return V{C, C, C, 50};
         }},
        {"a straddle earlier in the list than the second chunk's own find gives way to it",
         {{"L120", k120}, {"A", kA}},
         [](std::size_t C) { return 3 * C; },
         {{kA, [](std::size_t C) { return C + 100; }}, {k120, [](std::size_t C) { return C - 60; }}},
         "A",
         [](uint32_t C) {
             return V{C, C, C, 50};
         }},
        {"two records in one chunk: the later in the list names the file",
         {{"A", kA}, {"B", kB}},
         [](std::size_t C) { return C + 100; },
         {{kB, [](std::size_t) { return 10; }}, {kA, [](std::size_t) { return 60; }}},
         "B",
         [](uint32_t C) {
             // B lies before A in the file, at 10 against 60, so a rule that went by place in the
             // file would give A.
             return V{C, 100};
         }},
        {"A in the first chunk, B later in the list in the second: A",
         {{"A", kA}, {"B", kB}},
         [](std::size_t C) { return 2 * C; },
         {{kA, [](std::size_t) { return 10; }}, {kB, [](std::size_t C) { return C + 20; }}},
         "A",
         [](uint32_t C) {
             // The first chunk's find settles the category, and the second chunk is read but not
             // searched. With no step back, two reads reach 2C exactly, and the end shows only by
             // a third read of 0.
             return V{C, C, 0};
         }},
        {"part of a signature, or its bytes with a gap: nothing",
         {{"A", kA}},
         [](std::size_t C) { return C / 2; },
         {{Bytes(kA.begin(), kA.end() - 1), [](std::size_t) { return 10; }},
          {Bytes(kA.begin(), kA.begin() + 4), [](std::size_t) { return 40; }},
          {Bytes(kA.begin() + 4, kA.end()), [](std::size_t) { return 45; }}},
         "",
         [](uint32_t C) { return V{C / 2}; }},
        {"a record of 0 bytes is never found",
         {{"A", kA}, {"Zero", {}}},
         [](std::size_t) { return 100; },
         {{kA, [](std::size_t) { return 10; }}},
         "A",
         [](uint32_t) { return V{100}; }},
        {"exactly one chunk, clean: chunk + 50",
         {{"A", kA}},
         [](std::size_t C) { return C; },
         {},
         "",
         [](uint32_t C) {
             // The clean chunk steps back from C to C - 50, so the second read gets the last 50
             // bytes again. It is short, which ends the scan.
             return V{C, 50};
         }},
        {"exactly one chunk, found: chunk exactly",
         {{"A", kA}},
         [](std::size_t C) { return C; },
         {{kA, [](std::size_t C) { return C - 8; }}},
         "A",
         [](uint32_t C) {
             return V{C, 0};
         }},
        {"clean file of two and a half chunks",
         {{"A", kA}},
         [](std::size_t C) { return 2 * C + C / 2; },
         {},
         "",
         [](uint32_t C) {
             // The third read starts at 2C - 100, hence the extra 100. It must stay shorter than a
             // chunk, which holds for C above 200: at 251 it is 125 + 100 = 225.
             return V{C, C, C / 2 + 100};
         }},
    };
}

// The parameter is the chunk size. Deriving from TempDrive as well gives the parameterized tests
// the same temporary drive as the plain ones.
class FileScanAtChunk : public TempDrive, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FileScanAtChunk, Cases) {
    const int32_t chunk = GetParam();
    const auto C = static_cast<std::size_t>(chunk);
    int n = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Bytes content = Filler(c.size(C));
        for (const auto& [sig, at] : c.plants) Plant(content, sig, at(C));
        // Each case gets a file of its own, f0.exe, f1.exe and so on.
        const std::string path = Write(std::string("f").append(std::to_string(n++)).append(".exe"), content);
        Sigs sigs(c.sigs);
        RecordingControl control;
        const FileScanResult r = ScanFile(path, chunk, sigs.Matcher(), control);
        EXPECT_EQ(r.code, FileScanResult::done);
        EXPECT_TRUE(r.executable);
        EXPECT_TRUE(r.opened);
        EXPECT_EQ(r.category, c.category);
        EXPECT_EQ(r.size, content.size());
        EXPECT_EQ(control.deltas, c.deltas(static_cast<uint32_t>(chunk)));
        // One stop check belongs to each read, the final short or empty read included.
        EXPECT_EQ(control.checks, static_cast<int>(control.deltas.size()));
        uint64_t sum = 0;
        for (uint32_t d : control.deltas) sum += d;
        EXPECT_EQ(r.bytesRead, sum);
    }
}

// The expected counts hold only for chunks above 200 bytes, because a smaller one would make a
// last read full and add another. 251 puts several boundaries in a small file.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, FileScanAtChunk, ::testing::Values(100000, 4096, 251));

TEST_F(TempDrive, StepBackOfFiftyWouldMissTheLongStraddle) {
    // The same 120-byte straddle scanned chunk by chunk with the 50-byte step back: the
    // occurrence lies in no searched chunk. The seam search is what finds it.
    const int32_t C = 4096;
    Bytes content = Filler(2 * C);
    // The record covers bytes 4036 to 4155. The first chunk ends after 4095 and the second starts
    // at 4046, so the first lacks the record's tail and the second its first 10 bytes.
    Plant(content, k120, C - 60);
    const std::string path = Write("straddle.exe", content);
    Sigs sigs({{"L120", k120}});
    ChunkReader reader(C, 50);
    ASSERT_TRUE(reader.Open(path));
    bool found = false;
    while (reader.Read() == ChunkReader::Status::chunk) {
        found = found || sigs.Matcher().FindLast(reader.Data(), reader.Count()) >= 0;
        if (!reader.Full()) break;
        reader.StepBack();
    }
    EXPECT_FALSE(found);
    reader.Close();
    RecordingControl control;
    EXPECT_EQ(ScanFile(path, C, sigs.Matcher(), control).category, "L120");
}

TEST_F(TempDrive, StopBeforeTheFirstChunkReadsNothingAndClosesTheFile) {
    Bytes content = Filler(1000);
    Plant(content, kA, 0);
    const std::string path = Write("s.exe", content);
    Sigs sigs({{"A", kA}});
    for (int32_t chunk : {100000, 251}) {
        // Check 0 comes before the first read, so the stop takes effect with the signature at the
        // file's first byte still unread.
        RecordingControl control(0);
        const FileScanResult r = ScanFile(path, chunk, sigs.Matcher(), control);
        EXPECT_EQ(r.code, FileScanResult::stopped);
        EXPECT_TRUE(control.deltas.empty());
        EXPECT_EQ(r.bytesRead, 0u);
        // Closed again: an exclusive open succeeds.
        CFile again;
        EXPECT_TRUE(again.Open(path, CFile::modeRead | CFile::shareExclusive));
    }
}

TEST_F(TempDrive, StopBeforeALaterChunkEndsAfterTheChunksRead) {
    const int32_t C = 251;
    const std::string path = Write("s.exe", Filler(3 * C));
    Sigs sigs({{"A", kA}});
    // Checks are numbered from 0, so two chunks are read and the third check stops the scan. Both
    // reads are full although the second starts at 201, as the file has 753 bytes.
    RecordingControl control(2);
    const FileScanResult r = ScanFile(path, C, sigs.Matcher(), control);
    EXPECT_EQ(r.code, FileScanResult::stopped);
    EXPECT_EQ(control.deltas, (std::vector<uint32_t>{C, C}));
    EXPECT_EQ(r.category, "");
}

TEST_F(TempDrive, ReadErrors) {
    // A failed read is the end of the file only where the file's size says nothing remains
    // at the position; anywhere else the bytes not read may hold a signature.
    const struct {
        const char* name;
        std::size_t chunks;  // the file's size in chunks
        int failAt;
        uint32_t partial;
        bool plantInFirstChunk;
        bool plantInSecondChunk;
        // 2 stands for a scan ended by a read error, 0 for one that reached the end of the file.
        int code;
        std::string category;
        // The bytes of a partial read before the failure are not reported: with 10 bytes read of
        // the second chunk, the only delta is the first chunk's.
        std::size_t deltaCount;  // deltas, each a full chunk, except a final 0 where noted
        // Where the failed read counts as the end it is reported as a read of 0. In the last row
        // the find prevented the step back, so the position equals the file's size. A clean chunk
        // would have left 50 bytes to read.
        bool finalZero;
    } cases[] = {
        {"partial read then failure in the second chunk", 3, 1, 10, false, false, 2, "", 1, false},
        {"found in the first chunk, then the read fails", 3, 1, 10, true, false, 2, "A", 1, false},
        {"partial read then failure in the first chunk", 3, 0, 5, false, false, 2, "", 0, false},
        {"failure having read nothing of the first chunk", 3, 0, 0, false, false, 2, "", 0, false},
        {"failure having read nothing of a chunk holding a signature", 3, 1, 0, false, true, 2, "", 1, false},
        {"failure having read nothing after a find, bytes remaining", 3, 1, 0, true, false, 2, "A", 1, false},
        {"failure having read nothing of an empty file: the end", 0, 0, 0, false, false, 0, "", 0, true},
        {"failure having read nothing at the end after a find: the end", 1, 1, 0, true, false, 0, "A", 1,
         true},
    };
    for (int32_t chunk : {100000, 4096, 251}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(chunk));
            Bytes content = Filler(c.chunks * static_cast<std::size_t>(chunk));
            if (c.plantInFirstChunk) Plant(content, kA, 20);
            // The second chunk starts at chunk - 50 after a clean first one, so this puts the
            // signature at its offset 70, among the bytes the failing read never delivers.
            if (c.plantInSecondChunk) Plant(content, kA, static_cast<std::size_t>(chunk) + 20);
            const std::string path = Write("r.exe", content);
            Sigs sigs({{"A", kA}});
            ReadFault fault(c.failAt, c.partial);
            // The scope is declared after the fault, so it is destroyed first and the hook is
            // removed while the fault still exists. A new fault for each case restarts the read
            // count at 0.
            FaultScope scope(&fault);
            RecordingControl control;
            const FileScanResult r = ScanFile(path, chunk, sigs.Matcher(), control);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.category, c.category);
            std::vector<uint32_t> want(c.deltaCount, static_cast<uint32_t>(chunk));
            if (c.finalZero) want.push_back(0);
            EXPECT_EQ(control.deltas, want);
            EXPECT_EQ(r.FoundBeforeError(), c.code == 2 && !c.category.empty());
            // A find before the error does not make the file count as scanned: both this and
            // FoundBeforeError hold then.
            EXPECT_EQ(r.NotScanned(), c.code == 2);
            if (c.code == 2) {
                EXPECT_EQ(r.cause, CFileException::hardIO);
                EXPECT_EQ(r.osError, EIO);
            }
        }
    }
}

// The errno must arrive unchanged in osError beside the cause chosen from it.
TEST_F(TempDrive, AReadErrorCarriesItsErrno) {
    const struct {
        int error;
        CFileException::Cause cause;
    } cases[] = {
        {EIO, CFileException::hardIO},
        {EACCES, CFileException::accessDenied},
        {ENOLCK, CFileException::lockViolation},
        {EINVAL, CFileException::generic},
    };
    const std::string path = Write("e.exe", Filler(3 * 4096));
    Sigs sigs({{"A", kA}});
    for (const auto& c : cases) {
        // Read 1 starts at 4046 of 12288 bytes, so even a failure with 0 bytes read has bytes
        // remaining and must be an error, not the end.
        for (uint32_t partial : {0u, 10u}) {
            SCOPED_TRACE(std::to_string(c.error) + " after " + std::to_string(partial));
            ReadFault fault(1, partial, c.error);
            FaultScope scope(&fault);
            RecordingControl control;
            const FileScanResult r = ScanFile(path, 4096, sigs.Matcher(), control);
            EXPECT_EQ(r.code, FileScanResult::readError);
            EXPECT_EQ(r.osError, c.error);
            EXPECT_EQ(r.cause, c.cause);
        }
    }
}

TEST_F(TempDrive, NamesThatAreNotExecutableAreNeverOpened) {
    Bytes content = Filler(100);
    // The signature is there to be found, so an empty category shows that the name kept the file
    // from being scanned.
    Plant(content, kA, 0);
    Sigs sigs({{"A", kA}});
    for (const char* name : {"readme.txt", "Setup.Exe"}) {
        const std::string path = Write(name, content);
        // The read count never equals -1, so this hook fails nothing and serves only to count the
        // opens.
        ReadFault counter(-1, 0);
        FaultScope scope(&counter);
        RecordingControl control;
        const FileScanResult r = ScanFile(path, 100000, sigs.Matcher(), control);
        EXPECT_EQ(r.code, FileScanResult::done);
        EXPECT_FALSE(r.executable);
        EXPECT_FALSE(r.NotScanned());
        EXPECT_EQ(r.category, "");
        // The opens and checks are compared before the second scan below, which opens the file and
        // uses the same control.
        EXPECT_EQ(counter.opens, 0);
        EXPECT_EQ(control.checks, 0);
        // Asked to scan whatever the name, the command line's choice, it is found.
        EXPECT_EQ(ScanFile(path, 100000, sigs.Matcher(), control, false).category, "A");
    }
}

}  // namespace

namespace {

// The file-level rule, stated plainly over bytes in memory. Chunk k of a file in which
// nothing has been found yet begins at k * (C - 50). Where the list holds records of 52
// bytes or more, with L the longest of them (at most C), each boundary between a searched
// chunk and the next is searched too: from L - 1 bytes before the earlier chunk's end to
// L - 1 bytes into the later chunk, for the records of 52 bytes or more only, and what is
// found there counts as found in the later chunk. The category is the last record in list
// order found in the first chunk that finds any; every read counts.
struct Model {
    // A position in the signature list, -1 while nothing is found. The scan's own record is
    // compared with it directly.
    int32_t record = -1;
    bool acrossSeam = false;  // the record was found only by a boundary's search
    std::vector<uint32_t> deltas;
};

// Plays the scan's reads over the bytes in memory and returns the record and the read sizes that
// ScanFile must reproduce.
Model RunModel(const Bytes& file, std::size_t C, const std::vector<const SignatureRecord*>& recs) {
    constexpr std::size_t kBack = 50;
    std::vector<const SignatureRecord*> longRecs;
    std::size_t longest = 0;
    for (const SignatureRecord* r : recs) {
        const bool isLong = r->byteCount >= 52;
        // A short record leaves a null in its place, so an index into longRecs and one into recs
        // mean the same record. The comparison of own and across depends on that.
        longRecs.push_back(isLong ? r : nullptr);
        if (isLong) longest = std::max(longest, static_cast<std::size_t>(r->byteCount));
    }
    // For C = 51 this gives 50, and the boundary's range is then 50 bytes, too few for any record
    // of 52, so the result agrees with a reach of 0.
    const std::size_t reach = longest > 0 ? std::min(longest, C) - 1 : 0;
    Model m;
    std::size_t pos = 0;
    std::size_t count = C;
    bool afterFullChunk = false;  // the chunk before this one was full, searched, found nothing
    // Starting count at C lets the first pass run for an empty file too, which gives the single
    // delta 0. Any read shorter than C is the last.
    while (count == C) {
        count = std::min(C, file.size() - pos);
        if (count != 0 && m.record < 0) {
            const int32_t own = FindLastPlain(recs, file.data() + pos, count);
            int32_t across = -1;
            if (afterFullChunk && reach > 0) {
                const std::size_t boundary = pos + kBack;  // where the earlier chunk ends
                // For C = 4096 and a longest record of 120, the later chunk starts at 4046 and the
                // boundary is 4096, so the range runs from 3977 up to 4165. A find needs a start
                // before 4046 and an end past 4096, and each such place lies inside. After a full
                // chunk the boundary is at least C and reach at most C - 1, so from cannot go
                // below 0.
                const std::size_t from = boundary - reach;
                const std::size_t to = std::min(pos + reach, pos + count);
                across = FindLastPlain(longRecs, file.data() + from, to - from);
            }
            // With -1 for no find, the larger value is the later record in the list, and it stays
            // -1 when both searches fail.
            m.record = std::max(own, across);
            m.acrossSeam = across > own;
            afterFullChunk = m.record < 0 && count == C;
            // On the first chunk pos is 0 and the unsigned subtraction wraps; adding count below
            // brings it to C - 50. The test on pos + count keeps a file of fewer than 50 bytes
            // from ending up below 0.
            if (m.record < 0 && pos + count >= kBack) pos -= kBack;
        }
        pos += count;
        m.deltas.push_back(static_cast<uint32_t>(count));
    }
    return m;
}

TEST_F(TempDrive, RandomFilesAgreeWithTheRulesAndMissNoOccurrence) {
    // The fixed seed makes each run generate the same files, so a failing round can be repeated.
    std::mt19937 rng(20261222);
    int acrossSeams = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const auto C = static_cast<std::size_t>(51 + rng() % 1500);
        std::vector<Sig> list;
        const int n = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            // Mostly short, some longer than 51 bytes (up to most of the chunk), now and then as
            // long as the chunk or a little longer.
            const auto kind = rng() % 10;
            // The lengths are C - 1 to C + 1 for kind 0, 52 to C - 9 for kinds 1 and 2 (just 52
            // when C is 60 or less), 1 to 300 for kinds 3 and 4, and 1 to 40 for the rest.
            const std::size_t len = kind == 0  ? C + rng() % 3 - 1
                                    : kind < 3 ? 52 + rng() % (C > 60 ? C - 60 : 1)
                                    : kind < 5 ? 1 + rng() % 300
                                               : 1 + rng() % 40;
            list.push_back({"S" + std::to_string(i), SigBytes(len, static_cast<unsigned>(rng()))});
        }
        Bytes content = Filler(rng() % (4 * C + 10));
        const int plants = static_cast<int>(rng() % 3);
        const std::size_t step = C - 50;
        for (int p = 0; p < plants; ++p) {
            const Bytes& sig = list[rng() % list.size()].bytes;
            if (sig.empty() || sig.size() > content.size()) continue;
            // Across some chunk's end, or anywhere.
            std::size_t at = rng() % (content.size() - sig.size() + 1);
            if (rng() % 3 != 0) {
                // These are the ends of the first four chunks of a file with no find yet, for
                // instance 1000, 1950, 2900 and 3850 for C = 1000.
                const std::size_t end = (rng() % 4) * step + C;
                // The start falls between end - size and end - 1. With end 1000 and 100 bytes that
                // is 900 to 999, where 900 just fits the earlier chunk and the others straddle. A
                // signature longer than end would take the start below 0, so it gets 0.
                const std::size_t start = end >= sig.size() ? end - 1 - rng() % sig.size() : 0;
                at = std::min(start, content.size() - sig.size());
            }
            // A later plant may overwrite part of an earlier one, so the checks below search the
            // finished bytes and do not rely on what was planted.
            Plant(content, sig, at);
        }
        const std::string path = Write("rnd.exe", content);
        Sigs sigs(list);
        RecordingControl control;
        const FileScanResult r = ScanFile(path, static_cast<int32_t>(C), sigs.Matcher(), control);
        ASSERT_EQ(r.code, FileScanResult::done);

        std::vector<const SignatureRecord*> recs;
        std::vector<const SignatureRecord*> findable;
        for (int32_t i = 0; i < sigs.Matcher().RecordCount(); ++i) {
            recs.push_back(sigs.Matcher().Record(i));
            if (static_cast<std::size_t>(recs.back()->byteCount) < C) findable.push_back(recs.back());
        }
        const Model m = RunModel(content, C, recs);
        EXPECT_EQ(r.record, m.record);
        EXPECT_EQ(control.deltas, m.deltas);
        acrossSeams += m.acrossSeam;
        // No occurrence of a signature shorter than the chunk is missed.
        if (FindLastPlain(findable, content.data(), content.size()) >= 0) {
            // Only that something is found is required here, since the chunk rule may name another
            // record than the last one in the whole file.
            EXPECT_TRUE(r.Infected());
        }
        if (r.Infected()) {
            // The reverse check: a reported find must have some record of the list really present
            // in the bytes.
            EXPECT_GE(FindLastPlain(recs, content.data(), content.size()), 0);
        }
    }
    // The generated files must often be named by a boundary's search, or the test shows little.
    EXPECT_GT(acrossSeams, 30);
}

}  // namespace
