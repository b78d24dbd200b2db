// Long records across chunk boundaries: the chunks stay where the 50-byte step back puts
// them whatever the signatures, and a record of 52 bytes or more standing across the
// boundary of two searched chunks is found in the later one, where it ends.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "scan/ChunkReader.h"

namespace {

// Records the file position of every read, and counts the seeks.
class ReadOffsets : public FileFaultHook {
public:
    int OnRead(std::string_view, std::uint64_t offset, std::uint32_t, std::uint32_t&) override {
        offsets.push_back(offset);
        return 0;
    }
    int OnSeek(std::string_view, std::int64_t) override {
        ++seeks;
        return 0;
    }
    std::vector<uint64_t> offsets;
    int seeks = 0;
};

TEST_F(TempDrive, ChunksStartAtTheFixedLayoutWhateverTheSignatures) {
    // Chunk k starts at k * 99,950 in a clean file, with or without long records in the list.
    const std::string path = Write("f.exe", Filler(350000));
    const Bytes absent = SigBytes(8, 1);
    const std::size_t longLengths[] = {0, 51, 52, 500, 99999, 100000, 300000};
    for (const std::size_t length : longLengths) {
        SCOPED_TRACE(length);
        std::vector<Sig> list;
        if (length > 0) list.push_back({"Long", SigBytes(length, 2)});
        list.push_back({"A", absent});
        Sigs sigs(list);
        ReadOffsets reads;
        FaultScope scope(&reads);
        RecordingControl control;
        const FileScanResult r = ScanFile(path, kScanChunkSize, sigs.Matcher(), control);
        EXPECT_EQ(r.code, FileScanResult::done);
        EXPECT_EQ(r.category, "");
        EXPECT_EQ(reads.offsets, (std::vector<uint64_t>{0, 99950, 199900, 299850}));
        EXPECT_EQ(control.deltas, (std::vector<uint32_t>{100000, 100000, 100000, 50150}));
        EXPECT_EQ(reads.seeks, 0) << "each chunk is read at its own offset, with no seek back";
    }
}

TEST_F(TempDrive, ComEndingAtTheSecondChunksEndStaysComWithLongRecordsInFront) {
    // COM's 8 bytes end at offset 199,950, where the second chunk ends; Parasitic's bytes
    // start at 199,960, in the third chunk only. The second chunk names the file, whatever
    // long records stand in front of the list.
    const Bytes com = SigBytes(8, 11);
    const Bytes parasitic = SigBytes(8, 12);
    Bytes content = Filler(300000);
    Plant(content, com, 199950 - com.size());
    Plant(content, parasitic, 199960);
    const std::string path = Write("f.exe", content);
    const std::size_t fronts[] = {0, 52, 99999};
    for (const std::size_t front : fronts) {
        SCOPED_TRACE(front);
        std::vector<Sig> list;
        if (front > 0) list.push_back({"Long", SigBytes(front, 3)});
        list.push_back({"COM", com});
        list.push_back({"Parasitic", parasitic});
        Sigs sigs(list);
        RecordingControl control;
        const FileScanResult r = ScanFile(path, kScanChunkSize, sigs.Matcher(), control);
        EXPECT_EQ(r.code, FileScanResult::done);
        EXPECT_EQ(r.category, "COM");
        EXPECT_EQ(control.deltas, (std::vector<uint32_t>{100000, 100000, 100000, 50}));
    }
}

// The chunk that finds an occurrence at `at` of `length` bytes in a file with nothing else
// in it: the first chunk holding it wholly, or the later one of the two it stands across.
std::size_t FindingChunk(std::size_t at, std::size_t length, std::size_t chunk) {
    const std::size_t step = chunk - static_cast<std::size_t>(kStepBack);
    const std::size_t k = at / step;
    return at + length <= k * step + chunk ? k : k + 1;
}

TEST_F(TempDrive, LongRecordsAcrossTheFirstTwoSeamsAtEveryOffset) {
    // Every start at which the record stands across a boundary, and two more on either side
    // (where one chunk holds it wholly), at the first boundary and at the second, whose window
    // begins with the end of a chunk that was itself read after a step back. The 99,999-byte
    // record needs the full chunk and has some 100,000 such starts: the first and last 40 of
    // each range, and every 997th between them. Where the list holds a record of
    // 2 * kLongPrefixBytes or more (the record itself, or an absent one in front), the window
    // is searched only where the leading bytes of a long record are found before the chunk's
    // own bytes: the 3,000-byte record's last start puts them at the end of that part.
    struct Straddle {
        std::size_t length;
        int32_t chunk;
        std::size_t every;   // 1: every offset
        std::size_t absent;  // byte count of a long record in front that is never there; 0: none
    };
    const Straddle straddles[] = {{60, 251, 1, 0},         {500, 1024, 1, 0},    {60, 100000, 1, 0},
                                  {99999, 100000, 997, 0}, {3000, 6000, 1, 0},   {2080, 2200, 1, 0},
                                  {60, 6000, 1, 3000},     {1041, 2200, 1, 2080}};
    for (const Straddle& s : straddles) {
        const std::size_t C = static_cast<std::size_t>(s.chunk);
        const std::size_t step = C - static_cast<std::size_t>(kStepBack);
        const Bytes record = SigBytes(s.length, 7);
        // A short record that is never there, so that the long one has a matcher of its own.
        std::vector<Sig> list{{"Short", SigBytes(8, 8)}, {"Long", record}};
        if (s.absent > 0) list.insert(list.begin(), {"Absent", SigBytes(s.absent, 9)});
        Sigs sigs(list);
        const Bytes filler = Filler(3 * C + 10);
        std::size_t across = 0;  // offsets wholly inside neither chunk
        for (std::size_t seam = 0; seam < 2; ++seam) {
            const std::size_t end = seam * step + C;  // of the chunk before the boundary
            const std::size_t first = end >= s.length + 2 ? end - s.length - 2 : 0;
            const std::size_t last = (seam + 1) * step + 1;
            for (std::size_t at = first; at <= last; ++at) {
                const bool edge = at < first + 40 || at + 40 > last;
                if (!edge && (at - first) % s.every != 0) continue;
                SCOPED_TRACE(std::to_string(s.length) + " bytes at " + std::to_string(at) + ", chunk " +
                             std::to_string(C) + ", absent " + std::to_string(s.absent));
                Bytes content = filler;
                Plant(content, record, at);
                // A new file each time: truncating the old one would wait for its blocks.
                std::filesystem::remove(Host("s.exe"));
                const std::string path = Write("s.exe", content);
                CountingControl control;
                const FileScanResult r = ScanFile(path, s.chunk, sigs.Matcher(), control);
                ASSERT_EQ(r.code, FileScanResult::done);
                ASSERT_EQ(r.category, "Long");
                // Each searched chunk before the finding one is followed by a step back.
                ASSERT_EQ(r.bytesRead, content.size() + kStepBack * FindingChunk(at, s.length, C));
                const std::size_t k = at / step;
                across += at + s.length > k * step + C;
            }
        }
        // A record of n bytes stands across a boundary at n - 51 offsets.
        if (s.every == 1) {
            EXPECT_EQ(across, 2 * (s.length - 51)) << s.length;
        } else {
            EXPECT_GT(across, 100u) << s.length;
        }
    }
}

// Whether a record of kLongRecordMin bytes or more stands wholly inside `data` at a position
// before `end`, every record compared at every such position.
bool PlainLongStartsBefore(const std::vector<Sig>& list, const Bytes& data, std::size_t end) {
    for (const Sig& sig : list) {
        const std::size_t n = sig.bytes.size();
        if (n < kLongRecordMin || n > data.size()) continue;
        for (std::size_t p = 0; p < end && p + n <= data.size(); ++p)
            if (std::equal(sig.bytes.begin(), sig.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(p)))
                return true;
    }
    return false;
}

TEST(LongRecordMayStartBefore, NeverFalseWhereTheRecordByRecordSearchFindsOne) {
    // Lists whose longest record is short of, at, and past 2 * kLongPrefixBytes; records
    // planted whole, cut after their leading bytes, or with a byte changed past them, at
    // starts around `end`; zero runs in the records and the data.
    const std::size_t P = kLongPrefixBytes;
    Bytes zeros(3000, 0);
    zeros[1500] = 0x91;
    const struct {
        const char* name;
        std::vector<Sig> list;
    } lists[] = {
        {"one of 3000", {{"L", SigBytes(3000, 21)}}},
        {"2079 and 60", {{"L", SigBytes(2079, 22)}, {"M", SigBytes(60, 23)}, {"S", SigBytes(8, 24)}}},
        {"2080, 1041 and 52",
         {{"L", SigBytes(2080, 25)}, {"M", SigBytes(1041, 26)}, {"N", SigBytes(52, 27)}}},
        {"zeros round one byte, and 99999", {{"Z", zeros}, {"L", SigBytes(99999, 28)}}},
    };
    int answeredFalse = 0, found = 0;
    for (const auto& l : lists) {
        Sigs sigs(l.list);
        for (const Sig& sig : l.list) {
            const std::size_t n = sig.bytes.size();
            if (n < kLongRecordMin) continue;
            for (const int how : {0, 1, 2}) {  // whole, only its leading bytes, one byte changed after them
                if (how > 0 && n <= P) continue;
                Bytes piece = sig.bytes;
                if (how == 1) piece.resize(P);
                if (how == 2) piece[P] ^= 0x01;
                const std::size_t size = n + 4 * P + 300;
                const std::size_t ends[] = {1, P, n, 2 * P, size - n};
                for (const std::size_t end : ends) {
                    for (const long shift : {-2L, -1L, 0L, 1L}) {
                        Bytes data = Filler(size);
                        std::fill(data.begin() + 100, data.begin() + 900, 0);
                        const long at = static_cast<long>(end) + shift;
                        if (at >= 0 && static_cast<std::size_t>(at) + piece.size() <= size)
                            Plant(data, piece, static_cast<std::size_t>(at));
                        SCOPED_TRACE(std::string(l.name) + ": " + sig.name + " (" + std::to_string(how) +
                                     ") at " + std::to_string(at) + ", end " + std::to_string(end));
                        const bool want = PlainLongStartsBefore(l.list, data, end);
                        const bool got =
                            sigs.Matcher().LongRecordMayStartBefore(data.data(), data.size(), end);
                        if (want) {
                            EXPECT_TRUE(got);
                        }
                        found += want;
                        answeredFalse += !got;
                    }
                }
            }
        }
        // Nothing planted, nothing before the end of the data: false.
        const Bytes clean = Filler(5000);
        EXPECT_FALSE(sigs.Matcher().LongRecordMayStartBefore(clean.data(), clean.size(), 0)) << l.name;
    }
    // Both answers were given: the leading bytes' search really decided.
    EXPECT_GT(found, 40);
    EXPECT_GT(answeredFalse, 40);
}

}  // namespace
