#include "platform/HostFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FaultInjection.h"

HostFileReader::~HostFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool HostFileReader::Open(const std::string& hostPath, int* error) {
    auto fail = [error](int err) {
        if (error != nullptr) *error = err;
        return false;
    };
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    offset_ = 0;
    pendingError_ = 0;
    // Non-blocking, so that a FIFO put in the file's place cannot hold the open; the status
    // of what was really opened decides.
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0444) == 0) {
        ::close(fd);
        return fail(EACCES);
    }
    fd_ = fd;
    path_ = hostPath;
    if (error != nullptr) *error = 0;
    return true;
}

std::ptrdiff_t HostFileReader::Read(void* buf, std::size_t size, int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return -1;
    }
    if (pendingError_ != 0) {
        error = pendingError_;
        return -1;
    }
    std::size_t want = size;
    int injected = 0;
    if (FileFaultHook* hook = GetFileFaultHook()) {
        const std::uint32_t asked = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
        std::uint32_t partial = 0;
        injected = hook->OnRead(path_, offset_, asked, partial);
        if (injected != 0) want = partial < asked ? partial : asked;
    }
    std::size_t done = 0;
    while (done < want) {
        const ssize_t n = ::read(fd_, static_cast<char*>(buf) + done, want - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (done == 0) {
                error = errno;
                return -1;
            }
            pendingError_ = errno;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    offset_ += done;
    if (injected != 0) {
        if (done == 0) {
            error = injected;
            return -1;
        }
        pendingError_ = injected;
    }
    return static_cast<std::ptrdiff_t>(done);
}
