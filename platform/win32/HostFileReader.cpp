// HostFileReader over a Win32 handle (kept as a C run-time descriptor): only a regular file
// on a disk is read; a device name ("CON", "NUL") or a pipe is refused.
#include "platform/HostFileReader.h"

#include <cerrno>

#include "platform/FaultInjection.h"
#include "platform/win32/Win32.h"

HostFileReader::~HostFileReader() { win32::CloseDescriptor(fd_); }

// A reader can be opened again: the earlier descriptor is closed and the position and pending
// error are cleared before anything can fail, so after a failed Open the reader holds no file.
// path_ is set only on success.
bool HostFileReader::Open(const std::string& hostPath, int* error) {
    auto fail = [error](int err) {
        if (error != nullptr) *error = err;
        return false;
    };
    win32::CloseDescriptor(fd_);
    fd_ = -1;
    offset_ = 0;
    pendingError_ = 0;
    const HANDLE h =
        CreateFileW(win32::WidePath(hostPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(win32::ErrnoOf(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    // The type is asked first, since only a disk file has the information read next. The handle
    // has no descriptor yet, so each refusal here must close it directly.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        return fail(EACCES);
    }
    fd_ = win32::Descriptor(h);
    // Descriptor has already closed the handle when it answers -1.
    if (fd_ < 0) return fail(EMFILE);
    path_ = hostPath;
    if (error != nullptr) *error = 0;
    return true;
}

bool HostFileReader::ReadSome(char* at, std::size_t size, std::size_t& count, int& error) {
    DWORD n = 0;
    // ReadFile counts in a DWORD, so one call asks for at most 1 GiB; a larger size gives a short
    // count, not an error.
    const DWORD ask = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
    if (!ReadFile(win32::HandleOf(fd_), at, ask, &n, nullptr)) {
        const DWORD code = GetLastError();
        count = 0;
        // The end of the file is a success with count 0.
        if (code == ERROR_HANDLE_EOF) return true;
        error = win32::ErrnoOf(code);
        return false;
    }
    count = n;
    return true;
}
