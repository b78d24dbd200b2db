// The host file reader's part that is the same on every host: the fault hook's say and the
// loop that fills the caller's buffer, keeping a failure that follows bytes read for the next
// call. One read of the host is ReadSome (platform/HostFileReader.cpp,
// platform/win32/HostFileReader.cpp).
#include "platform/HostFileReader.h"

#include <cerrno>

#include "platform/FaultInjection.h"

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
        std::size_t n = 0;
        int failed = 0;
        if (!ReadSome(static_cast<char*>(buf) + done, want - done, n, failed)) {
            if (done == 0) {
                error = failed;
                return -1;
            }
            pendingError_ = failed;
            break;
        }
        if (n == 0) break;
        done += n;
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
