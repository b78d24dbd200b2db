// ChunkReader: reads one file in chunks for the matcher. It owns the chunk buffer, the
// chunk size, the step back between searched chunks and the count of bytes read.
//
// The step back is 50 bytes whatever the signatures, so chunk k of a file in which nothing
// has been found yet starts at k * (chunk size - 50). An occurrence of up to 51 bytes lies
// wholly inside some searched chunk; a longer one may stand across the boundary of two. For
// those the reader keeps the end of each searched chunk in front of the next one's bytes,
// so that the seam window (the bytes around the boundary, contiguous in the file) needs no
// read of its own. Signatures not shorter than the chunk can still be missed; callers warn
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
// The step back after each searched chunk: consecutive searched chunks share 50 bytes.
inline constexpr int32_t kStepBack = 50;

// How far the seam window of a scan with `matcher` reaches on either side of a chunk
// boundary: the longest signature's byte count - 1, at most chunkSize - 1; 0 when no
// signature is long (kLongRecordMin bytes or more), as then no seam needs a search.
int32_t SeamReach(int32_t chunkSize, const SignatureMatcher& matcher);

// Indices (list order) of the records whose byte count is not less than `chunkSize`:
// such a signature can be missed wherever it stands.
std::vector<int32_t> UnfindableSignatures(const SignatureMatcher& matcher, int32_t chunkSize);

class ChunkReader {
public:
    // How far past the position the host is asked to read in, in a file that goes on.
    static constexpr uint64_t kAdviseBytes = uint64_t{4} << 20;

    enum class Status {
        chunk,  // Data()/Count() hold the bytes read (Count() may be less than the chunk size)
        end,    // nothing more: a read of 0 bytes, or a failed read at or past the end of the file
        // A read failed after reading part of a chunk (Count() bytes were read), or failed
        // having read nothing while the file's size says bytes remain: those bytes are unread.
        error,
    };

    // chunkSize > stepBack >= 0. With seamReach above the step back, the reader keeps the
    // previous chunk's end for SeamData (seamReach is cut to chunkSize - 1).
    ChunkReader(int32_t chunkSize, int32_t stepBack, int32_t seamReach = 0);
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
    // Takes a file that CFile::Open opened for reading (ReadAhead) and has not read from: its
    // size, times and id are those of that open, and the host was already asked to read in
    // its first `advised` bytes.
    void AdoptOpened(CFile&& file, uint64_t advised);
    bool IsOpen() const { return file_.IsOpen(); }

    // Reads up to the chunk size from the current position. After a full chunk of a file
    // whose size says more follows, the host is asked to read in what follows (up to
    // kAdviseBytes ahead, asked for in steps of half that) while this one is searched.
    Status Read();
    // After a searched full chunk: moves the position back by the step back (no effect before
    // the start of the file) and keeps the chunk's end for the next chunk's seam window. After
    // a chunk that ended short, the last one, nothing is done.
    void StepBack();

    const unsigned char* Data() const { return data_; }
    uint32_t Count() const { return count_; }
    bool Full() const { return count_ == static_cast<uint32_t>(chunkSize_); }
    // The seam window of the chunk just read, when it follows a full chunk and a StepBack:
    // the previous chunk's last seamReach bytes, then this chunk's bytes after the shared
    // ones up to seamReach bytes into it; contiguous in the file. SeamSize() is 0 when there
    // is no such window, or when this chunk holds no more than the shared bytes (the window
    // then lies wholly inside the previous chunk).
    const unsigned char* SeamData() const { return buffer_.get(); }
    std::size_t SeamSize() const;
    // Where this chunk's bytes begin in the seam window: an occurrence starting there or later
    // lies wholly in this chunk, so only one starting before it can stand across the boundary.
    std::size_t SeamChunkOffset() const { return static_cast<std::size_t>(kept_); }
    // The errno of the failed read (Status::error, never 0 then), 0 otherwise.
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
    // Whether the open file's size, taken on its descriptor now, lies past the position.
    bool BytesRemain() const;
    // Takes the buffer and starts the counts for a file just opened or adopted.
    void StartReading();

    int32_t chunkSize_;
    int32_t stepBack_;
    // Bytes of the previous chunk kept in front of the chunk: seamReach - stepBack, or 0.
    int32_t kept_;
    // kept_ bytes of the previous chunk, then the chunk.
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t bufferSize_ = 0;
    unsigned char* data_ = nullptr;
    bool tailKept_ = false;  // StepBack kept the end of a full chunk
    bool seam_ = false;      // the chunk just read follows it
    CFile file_;
    uint32_t count_ = 0;
    int readError_ = 0;
    FileId id_;
    uint64_t size_ = 0;
    FileStamp stamp_;
    uint64_t bytesRead_ = 0;
    uint64_t position_ = 0;  // where the next chunk is read: the reads and steps back move it
    uint64_t advised_ = 0;   // the host was asked to read in the file up to here
};
