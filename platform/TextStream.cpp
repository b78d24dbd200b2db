// The scan log's stream: a glibc cookie stream that stores "\n" as CR LF.
#include "platform/TextStream.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/DriveTable.h"
#include "platform/FaultInjection.h"

namespace {

// Created by OpenTextStream and owned by the stream from then on; CookieClose frees it.
struct TextCookie {
    int fd = -1;
    std::string name;  // the name the user gave, for the fault hook
    // Counts converted bytes, CRs included, from the opening of the stream. It starts at 0 in
    // append mode too, so it is not the position in the file.
    std::uint64_t written = 0;
    std::vector<char> out;  // the converted bytes of one write
};

// Writes all of out[0, size); the count written before an error.
std::size_t WriteAll(int fd, const char* data, std::size_t size, int& error) {
    std::size_t done = 0;
    error = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        // A write that takes nothing would otherwise repeat forever, so it is treated as a full
        // disk.
        if (n == 0) {
            error = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

ssize_t CookieWrite(void* c, const char* buf, size_t size) {
    auto* cookie = static_cast<TextCookie*>(c);
    if (size == 0) return 0;
    cookie->out.clear();
    // Room for one line feed in eight bytes; more of them only make the vector grow.
    cookie->out.reserve(size + size / 8 + 2);
    for (size_t i = 0; i < size; ++i) {
        if (buf[i] == '\n') cookie->out.push_back('\r');
        cookie->out.push_back(buf[i]);
    }
    std::size_t want = cookie->out.size();
    int injected = 0;
    if (FileFaultHook* hook = GetFileFaultHook()) {
        std::uint32_t partial = 0;
        const auto size32 = static_cast<std::uint32_t>(want > 0xFFFFFFFFu ? 0xFFFFFFFFu : want);
        injected = hook->OnWrite(cookie->name, cookie->written, size32, partial);
        // An injected fault still lets the first `partial` converted bytes reach the file, as a
        // real short write would.
        if (injected != 0) want = partial < want ? partial : want;
    }
    int error = 0;
    const std::size_t done = WriteAll(cookie->fd, cookie->out.data(), want, error);
    cookie->written += done;
    if (injected != 0) error = injected;
    // The stream counts the bytes it handed over, not those stored: "a\n" returns 2 although three
    // bytes went out.
    if (error == 0) return static_cast<ssize_t>(size);

    // Report how many input bytes went out whole (a CR without its LF counts as not written).
    std::size_t outPos = 0;
    size_t consumed = 0;
    // "a\nb" is stored as a, CR, LF, b. If two bytes went out, "a" fits, but the line feed needs
    // two more and only one is there, so `consumed` stays 1.
    while (consumed < size) {
        const std::size_t need = buf[consumed] == '\n' ? 2 : 1;
        if (outPos + need > done) break;
        outPos += need;
        ++consumed;
    }
    errno = error;
    return consumed > 0 ? static_cast<ssize_t>(consumed) : -1;
}

int CookieClose(void* c) {
    auto* cookie = static_cast<TextCookie*>(c);
    const int result = ::close(cookie->fd);
    delete cookie;
    return result == 0 ? 0 : -1;
}

}  // namespace

FILE* OpenTextStream(std::string_view userName, const char* mode) {
    if (mode == nullptr) return nullptr;
    // The match is exact, so "w+" or "ab" is refused with EINVAL.
    const bool append = std::strcmp(mode, "a") == 0;
    const bool truncate = std::strcmp(mode, "w") == 0;
    if (!append && !truncate) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string host = ResolveUserPath(userName);
    if (host.empty()) {
        errno = ENOENT;
        return nullptr;
    }

    // Only a regular file (or a new one) is ever opened, and never one without write bits.
    struct stat before {};
    // A failed stat is not an error here: the file may be new, and open reports other trouble.
    if (::stat(host.c_str(), &before) == 0) {
        if (!S_ISREG(before.st_mode) || (before.st_mode & 0222) == 0) {
            errno = EACCES;
            return nullptr;
        }
    }
    // O_TRUNC is left out so that nothing is emptied before fstat has shown what was opened.
    // O_NONBLOCK keeps a FIFO that took the file's place from holding the open.
    int oflags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (append) oflags |= O_APPEND;
    const int fd = ::open(host.c_str(), oflags, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Repeats the type check on the descriptor, because the path may have changed since stat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (truncate && ::ftruncate(fd, 0) != 0)) {
        const int err = errno != 0 ? errno : EACCES;
        ::close(fd);
        errno = err;
        return nullptr;
    }
    // Non-blocking mode was meant for the open alone; the writes run without it.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    auto* cookie = new TextCookie;
    cookie->fd = fd;
    cookie->name = std::string(userName);
    cookie_io_functions_t io{};
    io.read = nullptr;
    io.write = CookieWrite;
    io.seek = nullptr;
    io.close = CookieClose;
    FILE* stream = ::fopencookie(cookie, append ? "a" : "w", io);
    // No stream means CookieClose will not run, so the descriptor and the cookie are released
    // here.
    if (stream == nullptr) {
        ::close(fd);
        delete cookie;
    }
    return stream;
}

// Drops what is still buffered, so a later fclose does not try to write it. Bytes already passed
// to CookieWrite are not taken back.
void DiscardUnwritten(FILE* stream) { __fpurge(stream); }
