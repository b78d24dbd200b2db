// HostFileReader: reads a regular file named by a host path from its start, piece by piece,
// for a caller that takes it apart as it goes and never needs it whole in memory.
//
// The same rules as CFile::Open: only a regular file is opened (a FIFO, socket, device or
// folder is refused without blocking), and a file with no read permission bits is refused,
// for root too. Each read first asks the fault hook (OnRead, with the host path), so tests can
// make it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class HostFileReader {
public:
    HostFileReader() = default;
    ~HostFileReader();
    HostFileReader(const HostFileReader&) = delete;
    HostFileReader& operator=(const HostFileReader&) = delete;

    // false with `error` (an errno value) set when the file cannot be opened.
    bool Open(const std::string& hostPath, int* error = nullptr);

    // Up to `size` bytes from where the last read ended: fewer only at the end of the file,
    // 0 at its end. -1 when the read failed, with `error` set (bytes read before the failure
    // in the same call are given back first, by a call that returns them).
    std::ptrdiff_t Read(void* buf, std::size_t size, int& error);

private:
    // One read of the host at the current position: true with the count read (0 at the
    // end), false with `error` set when it failed; a read interrupted by a signal is tried again.
    bool ReadSome(char* at, std::size_t size, std::size_t& count, int& error);

    int fd_ = -1;
    std::string path_;
    std::uint64_t offset_ = 0;
    int pendingError_ = 0;  // a failure that follows the bytes the last call returned
};
