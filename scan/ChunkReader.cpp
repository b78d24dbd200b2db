#include "scan/ChunkReader.h"

#include <algorithm>

#include "scan/Matcher.h"

int32_t StepBackFor(int32_t chunkSize, std::size_t longestFindable)
{
    if (chunkSize <= 1) return 0;
    std::size_t back = longestFindable > 0 ? longestFindable - 1 : 0;
    back = std::max<std::size_t>(back, static_cast<std::size_t>(kMinStepBack));
    // A step back of the whole chunk or more would never move forward.
    back = std::min<std::size_t>(back, static_cast<std::size_t>(chunkSize - 1));
    return static_cast<int32_t>(back);
}

int32_t StepBackFor(int32_t chunkSize, const SignatureMatcher& matcher)
{
    const std::size_t chunk = chunkSize > 0 ? static_cast<std::size_t>(chunkSize) : 0;
    std::size_t longest = matcher.LongestSignature();
    if (longest >= chunk) {
        // Some record cannot fit in a chunk: reckon with the longest that can.
        longest = 0;
        const int32_t n = matcher.RecordCount();
        for (int32_t i = 0; i < n; ++i) {
            const SignatureRecord* r = matcher.Record(i);
            if (r == nullptr || r->byteCount <= 0) continue;
            const auto count = static_cast<std::size_t>(r->byteCount);
            if (count < chunk) longest = std::max(longest, count);
        }
    }
    return StepBackFor(chunkSize, longest);
}

std::vector<int32_t> UnfindableSignatures(const SignatureMatcher& matcher, int32_t chunkSize)
{
    std::vector<int32_t> out;
    const std::size_t chunk = chunkSize > 0 ? static_cast<std::size_t>(chunkSize) : 0;
    if (matcher.LongestSignature() < chunk) return out;
    const int32_t n = matcher.RecordCount();
    for (int32_t i = 0; i < n; ++i) {
        const SignatureRecord* r = matcher.Record(i);
        if (r != nullptr && r->byteCount > 0 && static_cast<std::size_t>(r->byteCount) >= chunk)
            out.push_back(i);
    }
    return out;
}

ChunkReader::ChunkReader(int32_t chunkSize, int32_t stepBack)
    : chunkSize_(std::max<int32_t>(chunkSize, 1)),
      stepBack_(std::clamp<int32_t>(stepBack, 0, std::max<int32_t>(chunkSize, 1) - 1))
{
}

ChunkReader::~ChunkReader() = default;

bool ChunkReader::Open(std::string_view windowsPath, CFileException* error)
{
    Close();
    CFileException local;
    CFileException& err = error != nullptr ? *error : local;
    if (!file_.Open(windowsPath, CFile::modeRead | CFile::shareExclusive, &err)) return false;
    try {
        size_ = file_.GetLength();
        id_ = file_.GetId();
        stamp_ = file_.GetStamp();
    } catch (const CFileException& e) {
        err = e;
        file_.Abort();
        return false;
    }
    // The buffer is taken only for a file that is opened, and kept until Close.
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(chunkSize_));
    count_ = 0;
    readError_ = 0;
    bytesRead_ = 0;
    return true;
}

bool ChunkReader::Adopt(CFile&& file, CFileException* error)
{
    Close();
    file_ = std::move(file);
    try {
        file_.Seek(0);
        size_ = file_.GetLength();
        id_ = file_.GetId();
        stamp_ = file_.GetStamp();
    } catch (const CFileException& e) {
        if (error != nullptr) *error = e;
        return false;
    }
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(chunkSize_));
    count_ = 0;
    readError_ = 0;
    bytesRead_ = 0;
    return true;
}

CFile ChunkReader::Release()
{
    CFile file = std::move(file_);
    Close();
    return file;
}

ChunkReader::Status ChunkReader::Read()
{
    readError_ = 0;
    const ReadFileResult r = file_.ReadChunk(buffer_.get(), static_cast<uint32_t>(chunkSize_));
    count_ = r.count;
    if (!r.ok && r.count != 0) {
        readError_ = 1;
        return Status::error;
    }
    if (!r.ok) {
        // A read that failed having read nothing counts as the end of the file.
        count_ = 0;
    }
    bytesRead_ += count_;
    return count_ == 0 ? Status::end : Status::chunk;
}

void ChunkReader::StepBack()
{
    if (stepBack_ > 0) file_.SeekRelative(-static_cast<int64_t>(stepBack_));
}

void ChunkReader::Close()
{
    file_.Abort();
    buffer_.reset();
    count_ = 0;
}
