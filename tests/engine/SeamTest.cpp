// Long records across chunk boundaries: the chunks stay where the 50-byte step back puts
// them whatever the signatures, and a record of 52 bytes or more standing across the
// boundary of two searched chunks is found in the later one, where it ends.
#include <algorithm>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "scan/ChunkReader.h"

namespace {

// Records the file position of every read.
class ReadOffsets : public FileFaultHook {
public:
    int OnRead(std::string_view, std::uint64_t offset, std::uint32_t, std::uint32_t&) override
    {
        offsets.push_back(offset);
        return 0;
    }
    std::vector<uint64_t> offsets;
};

TEST_F(TempDrive, ChunksStartAtTheFixedLayoutWhateverTheSignatures)
{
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
    }
}

TEST_F(TempDrive, ComEndingAtTheSecondChunksEndStaysComWithLongRecordsInFront)
{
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
std::size_t FindingChunk(std::size_t at, std::size_t length, std::size_t chunk)
{
    const std::size_t step = chunk - static_cast<std::size_t>(kStepBack);
    const std::size_t k = at / step;
    return at + length <= k * step + chunk ? k : k + 1;
}

TEST_F(TempDrive, LongRecordsAcrossTheFirstTwoSeamsAtEveryOffset)
{
    // Every start at which the record stands across a boundary, and two more on either side
    // (where one chunk holds it wholly), at the first boundary and at the second, whose window
    // begins with the end of a chunk that was itself read after a step back. The 99,999-byte
    // record needs the full chunk and has some 100,000 such starts: the first and last 40 of
    // each range, and every 997th between them.
    struct Straddle {
        std::size_t length;
        int32_t chunk;
        std::size_t every;  // 1: every offset
    };
    const Straddle straddles[] = {{60, 251, 1}, {500, 1024, 1}, {60, 100000, 1}, {99999, 100000, 997}};
    for (const Straddle& s : straddles) {
        const std::size_t C = static_cast<std::size_t>(s.chunk);
        const std::size_t step = C - static_cast<std::size_t>(kStepBack);
        const Bytes record = SigBytes(s.length, 7);
        // A short record that is never there, so that the long one has a matcher of its own.
        Sigs sigs({{"Short", SigBytes(8, 8)}, {"Long", record}});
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
                             std::to_string(C));
                Bytes content = filler;
                Plant(content, record, at);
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

}  // namespace
