// The file class's part that is the same on every host: moving an open file, the failed
// open's report, the throwing read over the host's ReadImpl, the identity. Opening, reading,
// writing and the folder operations are the host's (platform/File.cpp, platform/win32/File.cpp).
#include "platform/File.h"

#include <cerrno>
#include <limits>
#include <utility>

CFile::~CFile() { Abort(); }

CFile::CFile(CFile&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      hostPath_(std::move(other.hostPath_)),
      id_(other.id_),
      openedStamp_(other.openedStamp_),
      copyFolder_(other.copyFolder_),
      copyName_(std::move(other.copyName_)) {
    other.fd_ = -1;
    other.copyFolder_ = -1;
    other.copyName_.clear();
}

CFile& CFile::operator=(CFile&& other) noexcept {
    if (this != &other) {
        Abort();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        hostPath_ = std::move(other.hostPath_);
        id_ = other.id_;
        openedStamp_ = other.openedStamp_;
        copyFolder_ = other.copyFolder_;
        copyName_ = std::move(other.copyName_);
        other.fd_ = -1;
        other.copyFolder_ = -1;
        other.copyName_.clear();
    }
    return *this;
}

bool CFile::OpenFailed(CFileException* error, CFileException::Cause cause, int err) {
    if (error != nullptr) *error = CFileException(cause, err);
    return false;
}

ReadFileResult CFile::ReadChunk(void* buf, std::uint32_t size) {
    int error = 0;
    return ReadImpl(buf, size, error);
}

ReadFileResult CFile::ReadChunkAt(void* buf, std::uint32_t size, std::uint64_t pos) {
    if (pos > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {false, 0, EINVAL};
    int error = 0;
    return ReadImpl(buf, size, error, static_cast<std::int64_t>(pos));
}

std::uint32_t CFile::Read(void* buf, std::uint32_t count) {
    if (fd_ < 0) throw CFileException(CFileException::invalidFile, EBADF);
    int error = 0;
    const ReadFileResult r = ReadImpl(buf, count, error);
    if (!r.ok) throw CFileException(CFileException::CauseFromErrno(error), error);
    return r.count;
}

FileId CFile::GetId() const { return id_; }
