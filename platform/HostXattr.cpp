/*
 * Packs the extended attributes of an open file into one string and sets them again from such a
 * string. ReadXattrs lists the names, then appends a record for each value it can read;
 * WriteXattrs walks the records in the same order. Both work on the caller's descriptor and leave
 * it open.
 */
#include "platform/HostXattr.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/File.h"

namespace {

[[noreturn]] void Throw(int error) { throw CFileException(CFileException::CauseFromErrno(error), error); }

// These errors make WriteXattrs go on to the next attribute; any other one ends it by an
// exception, with the earlier attributes already set.
bool QuietXattrError(int error) {
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL;
}

void PutU32(std::string& out, std::uint32_t v) {
    // Lowest byte first: 258 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string ReadXattrs(int fd) {
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0) return {};
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        // ERANGE means the list grew after it was measured, so it is measured again.
        if (errno != ERANGE) return {};
    }
    std::string blob;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<std::size_t>(size));
        // This call's count is the one stored, since the value may have shrunk since it was
        // measured.
        size = ::fgetxattr(fd, name, value.data(), value.size());
        if (size < 0) continue;
        blob.append(name);
        blob.push_back('\0');
        PutU32(blob, static_cast<std::uint32_t>(size));
        blob.append(value.data(), static_cast<std::size_t>(size));
    }
    return blob;
}

void WriteXattrs(int fd, const std::string& blob) {
    std::size_t at = 0;
    while (at < blob.size()) {
        const std::size_t end = blob.find('\0', at);
        if (end == std::string::npos || end + 4 > blob.size()) return;  // a torn blob ends here
        const std::string name = blob.substr(at, end - at);
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
            size |= static_cast<std::uint32_t>(static_cast<unsigned char>(blob[end + 1 + i])) << (8 * i);
        // With the NUL at index 8, the length fills 9 to 12 and the value starts at 13.
        const std::size_t value = end + 5;
        if (value + size > blob.size()) return;
        if (::fsetxattr(fd, name.c_str(), blob.data() + value, size, 0) != 0 && !QuietXattrError(errno))
            Throw(errno);
        at = value + size;
    }
}
