// What the Windows file layer shares between its parts: UTF-8 <-> UTF-16, Windows error codes
// as the errno values the layer above knows, a file's identity and times from its handle,
// and open handles kept as C run-time descriptors (so that the classes' descriptor members
// hold them unchanged: _get_osfhandle gives the handle back, _close closes it).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileId.h"

namespace win32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The path as CreateFileW and its relatives take it: "\\?\" in front of a long absolute
// path, so that no length limit applies.
std::wstring WidePath(std::string_view windowsPath);

// The errno value for a Windows error code (GetLastError()).
int ErrnoOf(DWORD error);

// Volume serial number and file index of an open handle; false when they cannot be read.
bool IdOf(HANDLE handle, FileId& id);
// Size, last write and change times of an open handle.
bool StampOf(HANDLE handle, FileStamp& stamp);
// A FILETIME (100 ns since 1601) as seconds and nanoseconds since 1970, and back.
FileTime TimeOf(LARGE_INTEGER time);
LARGE_INTEGER FileTimeOf(const FileTime& time);

// An open handle as a descriptor of the C run-time (-1, with the handle closed, when the
// table is full), and a descriptor's handle.
int Descriptor(HANDLE handle);
HANDLE HandleOf(int fd);
void CloseDescriptor(int fd);

// The folder part of a path, ending in "\", and its last component.
std::string_view FolderOf(std::string_view windowsPath);
std::string_view LastComponent(std::string_view windowsPath);

}  // namespace win32
