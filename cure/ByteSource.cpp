#include "cure/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/File.h"

ByteSource::~ByteSource() = default;

void BufferSource::ReadAt(std::uint64_t pos, void* out, std::uint32_t count) {
    if (pos > bytes_.size() || count > bytes_.size() - pos)
        throw CFileException(CFileException::endOfFile, 0);
    if (count > 0) std::memcpy(out, bytes_.data() + pos, count);
}

FileSource::FileSource(CFile& file) : file_(file), length_(file.GetLength()) {}

void FileSource::ReadAt(std::uint64_t pos, void* out, std::uint32_t count) {
    file_.Seek(static_cast<std::int64_t>(pos));
    auto* to = static_cast<std::uint8_t*>(out);
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t got = file_.Read(to + done, count - done);
        // The file is held exclusively, so it cannot have shrunk behind the recipe's back
        // unless something ignores the lock: never work on a guess then.
        if (got == 0) throw CFileException(CFileException::endOfFile, 0);
        done += got;
    }
}

std::uint64_t FileSource::NextData(std::uint64_t pos) { return std::min(file_.NextData(pos), length_); }
std::uint64_t FileSource::NextHole(std::uint64_t pos) { return std::min(file_.NextHole(pos), length_); }
