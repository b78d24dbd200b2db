// HostFileReader over a Win32 handle (kept as a C run-time descriptor): only a regular file
// on a disk is read; a device name ("CON", "NUL") or a pipe is refused.
#include "platform/HostFileReader.h"

#include <cerrno>

#include "platform/FaultInjection.h"
#include "platform/win32/Win32.h"

HostFileReader::~HostFileReader() { win32::CloseDescriptor(fd_); }

bool HostFileReader::Open(const std::string& hostPath, int* error) {
    auto fail = [error](int err) {
        if (error != nullptr) *error = err;
        return false;
    };
    win32::CloseDescriptor(fd_);
    fd_ = -1;
    offset_ = 0;
    pendingError_ = 0;
    const HANDLE h = CreateFileW(win32::WidePath(hostPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(win32::ErrnoOf(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info {};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        return fail(EACCES);
    }
    fd_ = win32::Descriptor(h);
    if (fd_ < 0) return fail(EMFILE);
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
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(want - done > (1u << 30) ? (1u << 30) : want - done);
        if (!ReadFile(win32::HandleOf(fd_), static_cast<char*>(buf) + done, ask, &n, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            if (done == 0) {
                error = win32::ErrnoOf(code);
                return -1;
            }
            pendingError_ = win32::ErrnoOf(code);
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
