// HostXattr: a file's extended attributes (its POSIX ACL among them) read into one blob and
// written back, for the repaired copy of a file and for what the quarantine keeps of it.
#pragma once

#include <string>

// Every extended attribute of the open file: for each, its name, a NUL, the value's length
// (4 bytes, little-endian) and the value. Empty when there are none or they cannot be listed.
std::string ReadXattrs(int fd);

// Sets each attribute of a blob made by ReadXattrs; those this process may not set (another
// user's namespace, a file system without them) are passed over. A torn blob ends where it
// is torn. Raises CFileException for any other failure.
void WriteXattrs(int fd, const std::string& blob);
