/*
 * Opens a regular file by its host path without waiting on it, and reads it one host call at a
 * time. Open has to succeed before ReadSome has a descriptor to use; Read checks for that and
 * loops over ReadSome.
 */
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
    // The old file goes first, so a failed Open leaves the reader closed.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    offset_ = 0;
    pendingError_ = 0;
    // Non-blocking, so that a FIFO put in the file's place cannot hold the open; the status
    // of what was really opened decides.
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    struct stat st {};
    // Root can open a file whatever its bits, so they are tested here: 0200 & 0444 is 0 and is
    // refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0444) == 0) {
        ::close(fd);
        return fail(EACCES);
    }
    fd_ = fd;
    path_ = hostPath;
    if (error != nullptr) *error = 0;
    return true;
}

bool HostFileReader::ReadSome(char* at, std::size_t size, std::size_t& count, int& error) {
    for (;;) {
        const ssize_t n = ::read(fd_, at, size);
        if (n >= 0) {
            count = static_cast<std::size_t>(n);
            return true;
        }
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
}
