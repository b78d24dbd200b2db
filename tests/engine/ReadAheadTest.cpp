// The read-ahead of a one-job scan: files pushed in walk order are opened on its thread and
// taken already open; what it cannot or must not open is left to the scan; what it holds
// never keeps the scan from opening a file exclusively.
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ReadAheadFixture.h"
#include "scan/ChunkReader.h"

namespace {

using namespace read_ahead;

TEST_F(ReadAheadTest, FilesAreTakenOpenAtTheirFirstByteAndReadAsTheScanReadsThem) {
    const std::vector<std::string> paths = Files(ReadAhead::kFilesAhead);
    OpensSeen seen;
    FaultScope scope(&seen);
    ReadAhead ahead;
    PushAll(ahead, paths);
    ASSERT_TRUE(seen.WaitFor(paths.back()));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        CFile file;
        ASSERT_TRUE(ahead.Take(paths[i], file));
        EXPECT_EQ(file.GetPosition(), 0u);
        EXPECT_EQ(file.OpenedStamp().size, 100 + i);
        EXPECT_EQ(file.GetId(), IdOf(paths[i]));
        // Held without sharing, as the scan's own open holds it.
        EXPECT_FALSE(OpensExclusively(paths[i]));
        ChunkReader reader(kScanChunkSize, kStepBack);
        reader.AdoptOpened(std::move(file), ReadAhead::kBytesAhead);
        ASSERT_EQ(reader.Read(), ChunkReader::Status::chunk);
        EXPECT_EQ(Bytes(reader.Data(), reader.Data() + reader.Count()), Filler(100 + i));
        EXPECT_EQ(reader.Read(), ChunkReader::Status::end);
        ahead.Close(reader.Release());
    }
}

TEST_F(ReadAheadTest, ScanFileTakesThePushedFileAndFindsWhatItsOwnOpenFinds) {
    // The same scan with and without the read-ahead, a record planted in every other file.
    const Bytes record = SigBytes(24, 5);
    Sigs sigs({{"COM", record}});
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < 3 * ReadAhead::kFilesAhead; ++i) {
        Bytes content = Filler(1000 + 37 * i);
        if (i % 2 == 1) Plant(content, record, 17 * i);
        paths.push_back(Write("h" + std::to_string(i) + ".exe", content));
    }
    std::vector<FileScanResult> alone;
    std::vector<uint64_t> advanced;
    for (const std::string& p : paths) {
        CountingControl own;
        alone.push_back(ScanFile(p, kScanChunkSize, sigs.Matcher(), own, false));
        advanced.push_back(own.advanced);
    }
    ReadAhead ahead;
    std::size_t i = 0;
    for (; i < ReadAhead::kFilesAhead; ++i) ahead.Push(paths[i], IdOf(paths[i]));
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (i < paths.size()) {
            ahead.Push(paths[i], IdOf(paths[i]));
            ++i;
        }
        SCOPED_TRACE(paths[k]);
        CountingControl early;
        const FileScanResult withAhead =
            ScanFile(paths[k], kScanChunkSize, sigs.Matcher(), early, false, &ahead);
        const FileScanResult& own = alone[k];
        EXPECT_TRUE(withAhead.opened);
        EXPECT_EQ(withAhead.category, k % 2 == 1 ? "COM" : "");
        EXPECT_EQ(withAhead.category, own.category);
        EXPECT_EQ(withAhead.code, own.code);
        EXPECT_EQ(withAhead.id, own.id);
        EXPECT_EQ(withAhead.size, own.size);
        EXPECT_EQ(withAhead.stamp, own.stamp);
        EXPECT_EQ(withAhead.bytesRead, own.bytesRead);
        EXPECT_EQ(early.advanced, advanced[k]);
    }
}

}  // namespace
