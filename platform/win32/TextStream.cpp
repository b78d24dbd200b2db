// The scan log's stream on Windows: a text-mode stream of the C run-time, which stores each
// "\n" as CR LF itself, unbuffered (so that nothing a failed write left waits in a buffer). Only a regular file (or a new one) is opened, never a read-only one;
// other programs may read it while it is written, not write it.
#include "platform/TextStream.h"

#include <share.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/DriveTable.h"
#include "platform/win32/Win32.h"

FILE* OpenTextStream(std::string_view userName, const char* mode) {
    if (mode == nullptr) return nullptr;
    const bool append = std::strcmp(mode, "a") == 0;
    const bool truncate = std::strcmp(mode, "w") == 0;
    if (!append && !truncate) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string path = ResolveUserPath(userName);
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    const std::wstring wide = win32::WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE |
                       FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        errno = EACCES;
        return nullptr;
    }
    FILE* stream = _wfsopen(wide.c_str(), append ? L"at" : L"wt", _SH_DENYWR);
    if (stream == nullptr) return nullptr;
    if (GetFileType(win32::HandleOf(_fileno(stream))) != FILE_TYPE_DISK) {
        std::fclose(stream);
        errno = EACCES;
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

void DiscardUnwritten(FILE*) {}
