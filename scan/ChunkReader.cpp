#include "scan/ChunkReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "scan/Matcher.h"

// A record of up to kStepBack + 1 bytes always lies wholly inside some searched chunk.
static_assert(kLongRecordMin == static_cast<std::size_t>(kStepBack) + 2);

int32_t SeamReach(int32_t chunkSize, const SignatureMatcher& matcher) {
    const std::size_t longest = matcher.LongestSignature();
    if (longest < kLongRecordMin || chunkSize <= kStepBack + 1) return 0;
    return static_cast<int32_t>(std::min<std::size_t>(longest, static_cast<std::size_t>(chunkSize)) - 1);
}

std::vector<int32_t> UnfindableSignatures(const SignatureMatcher& matcher, int32_t chunkSize) {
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

ChunkReader::ChunkReader(int32_t chunkSize, int32_t stepBack, int32_t seamReach)
    : chunkSize_(std::max<int32_t>(chunkSize, 1)),
      stepBack_(std::clamp<int32_t>(stepBack, 0, std::max<int32_t>(chunkSize, 1) - 1)),
      kept_(std::max<int32_t>(std::min<int32_t>(seamReach, chunkSize_ - 1) - stepBack_, 0)) {}

ChunkReader::~ChunkReader() { Close(); }

bool ChunkReader::Open(std::string_view windowsPath, CFileException* error) {
    Close();
    CFileException local;
    CFileException& err = error != nullptr ? *error : local;
    if (!file_.Open(windowsPath, CFile::modeRead | CFile::shareExclusive, &err)) return false;
    // What the open's own fstat saw: no further call on the descriptor.
    stamp_ = file_.OpenedStamp();
    size_ = stamp_.size;
    id_ = file_.GetId();
    StartReading();
    return true;
}

bool ChunkReader::Adopt(CFile&& file, CFileException* error) {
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
    StartReading();
    return true;
}

void ChunkReader::AdoptOpened(CFile&& file, uint64_t advised) {
    Close();
    file_ = std::move(file);
    stamp_ = file_.OpenedStamp();
    size_ = stamp_.size;
    id_ = file_.GetId();
    StartReading();
    advised_ = advised;
}

namespace {

// The buffer of the last reader closed on this thread: a scan of many small files takes it
// again instead of asking the heap for a chunk's worth (twice that with long records) per
// file.
struct SpareBuffer {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
};
thread_local SpareBuffer tSpare;

}  // namespace

void ChunkReader::StartReading() {
    // The buffer is taken only for a file that is opened, and kept until Close.
    const std::size_t need = static_cast<std::size_t>(kept_) + static_cast<std::size_t>(chunkSize_);
    if (!buffer_ || bufferSize_ != need) {
        if (tSpare.bytes && tSpare.size == need) {
            buffer_ = std::move(tSpare.bytes);
            tSpare.size = 0;
        } else {
            buffer_ = std::make_unique_for_overwrite<unsigned char[]>(need);
        }
        bufferSize_ = need;
    }
    data_ = buffer_.get() + kept_;
    tailKept_ = seam_ = false;
    count_ = 0;
    readError_ = 0;
    bytesRead_ = 0;
    position_ = 0;
    advised_ = 0;
}

CFile ChunkReader::Release() {
    CFile file = std::move(file_);
    Close();
    return file;
}

ChunkReader::Status ChunkReader::Read() {
    readError_ = 0;
    seam_ = std::exchange(tailKept_, false);
    // The last part of a file is asked for by the size the open saw, so that one read, not a
    // second one that returns nothing, ends the file (a file with no size, as some host
    // files report, is read until a read comes back short).
    uint32_t want = static_cast<uint32_t>(chunkSize_);
    if (size_ > position_ && size_ - position_ < want) want = static_cast<uint32_t>(size_ - position_);
    // At the chunk's own offset: the step back between chunks costs no seek.
    const ReadFileResult r = file_.ReadChunkAt(data_, want, position_);
    count_ = r.count;
    if (!r.ok && (r.count != 0 || BytesRemain())) {
        readError_ = r.error != 0 ? r.error : EIO;
        return Status::error;
    }
    if (!r.ok) {
        // A read that failed having read nothing at or past the end holds nothing unread.
        count_ = 0;
    }
    bytesRead_ += count_;
    position_ += count_;
    // Reading and searching take turns; with what follows asked for now, the disk works on
    // it while this chunk is searched. It is asked for in large steps, so that the disk
    // always has some megabytes to read and the host few calls to answer; nothing is asked
    // of a file that ended in this chunk.
    if (Full() && position_ < size_ && advised_ < std::min(size_, position_ + kAdviseBytes / 2)) {
        const uint64_t from = std::max(advised_, position_);
        const uint64_t to = std::min(size_, position_ + kAdviseBytes);
        file_.WillRead(from, to - from);
        advised_ = to;
    }
    return count_ == 0 ? Status::end : Status::chunk;
}

bool ChunkReader::BytesRemain() const {
    try {
        return position_ < file_.GetLength();
    } catch (const CFileException&) {
        return true;  // cannot tell: the bytes are not called read
    }
}

void ChunkReader::StepBack() {
    // After a chunk that ended short the file has nothing more to read: no chunk follows
    // that could share the bytes, so the position is left where it is.
    if (!Full()) return;
    // The next chunk starts with this one's last stepBack_ bytes; the kept_ bytes before
    // those go in front of it, where the seam window begins.
    tailKept_ = kept_ > 0 && Full();
    if (tailKept_)
        std::memcpy(buffer_.get(), data_ + (chunkSize_ - stepBack_ - kept_), static_cast<std::size_t>(kept_));
    // A full chunk holds more than stepBack_ bytes: the next read starts within this one.
    position_ -= static_cast<uint64_t>(stepBack_);
}

std::size_t ChunkReader::SeamSize() const {
    if (!seam_ || count_ <= static_cast<uint32_t>(stepBack_)) return 0;
    const auto kept = static_cast<std::size_t>(kept_);
    return kept + std::min<std::size_t>(count_, kept + static_cast<std::size_t>(stepBack_));
}

void ChunkReader::Close() {
    file_.Abort();
    if (buffer_) {
        tSpare.bytes = std::move(buffer_);
        tSpare.size = bufferSize_;
    }
    bufferSize_ = 0;
    data_ = nullptr;
    tailKept_ = seam_ = false;
    count_ = 0;
}
