// ChunkReader: reads one file in chunks for the matcher. It owns the chunk buffer, the
// chunk size, the step back between searched chunks and the count of bytes read.
//
// The step back is the larger of 50 and (the longest signature's byte count - 1), so that
// every occurrence of a signature shorter than the chunk lies wholly inside some searched
// chunk. Signatures not shorter than the chunk cannot be relied on to be found; callers warn
// about them (UnfindableSignatures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/File.h"
#include "platform/FileId.h"

class SignatureMatcher;

// The chunk size of every scan of the dialog and the command line.
inline constexpr int32_t kScanChunkSize = 100000;
// The least step back between searched chunks.
inline constexpr int32_t kMinStepBack = 50;

// The step back for a chunk size and the longest signature that is shorter than the chunk.
int32_t StepBackFor(int32_t chunkSize, std::size_t longestFindable);

// The step back a scan with `matcher` uses for `chunkSize`: signatures not shorter than the
// chunk are left out of the reckoning, so the step back is always less than the chunk.
int32_t StepBackFor(int32_t chunkSize, const SignatureMatcher& matcher);

// Indices (list order) of the records whose byte count is not less than `chunkSize`:
// such a signature can be missed wherever it stands.
std::vector<int32_t> UnfindableSignatures(const SignatureMatcher& matcher, int32_t chunkSize);

class ChunkReader {
public:
    enum class Status {
        chunk,  // Data()/Count() hold the bytes read (Count() may be less than the chunk size)
        end,    // nothing more: a read of 0 bytes, or a read that failed having read nothing
        error,  // a read failed after reading part of a chunk; Count() bytes were read
    };

    // chunkSize > stepBack >= 0.
    ChunkReader(int32_t chunkSize, int32_t stepBack);
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // Opens an existing regular file for reading without sharing; false with `error` filled
    // when it cannot be opened.
    bool Open(std::string_view windowsPath, CFileException* error = nullptr);
    // Takes a file that is already open (the cure's own descriptor) and reads it from its
    // first byte; Release hands it back, open. false with `error` filled when it cannot be
    // read from the start (the file stays in the reader until Release).
    bool Adopt(CFile&& file, CFileException* error = nullptr);
    CFile Release();
    bool IsOpen() const { return file_.IsOpen(); }

    // Reads up to the chunk size from the current position.
    Status Read();
    // After a searched chunk: moves the position back by the step back (no effect before the
    // start of the file).
    void StepBack();

    const unsigned char* Data() const { return buffer_.get(); }
    uint32_t Count() const { return count_; }
    bool Full() const { return count_ == static_cast<uint32_t>(chunkSize_); }
    // The errno of the failed read (Status::error), 0 otherwise.
    int ReadError() const { return readError_; }

    FileId Id() const { return id_; }
    uint64_t Size() const { return size_; }
    // Size and times of the open file, as fstat gave them when it was opened.
    const FileStamp& Stamp() const { return stamp_; }
    int32_t ChunkSize() const { return chunkSize_; }
    int32_t StepBackBytes() const { return stepBack_; }
    // Bytes read so far, bytes read again after a step back included.
    uint64_t BytesRead() const { return bytesRead_; }

    void Close();

private:
    int32_t chunkSize_;
    int32_t stepBack_;
    std::unique_ptr<unsigned char[]> buffer_;
    CFile file_;
    uint32_t count_ = 0;
    int readError_ = 0;
    FileId id_;
    uint64_t size_ = 0;
    FileStamp stamp_;
    uint64_t bytesRead_ = 0;
};
