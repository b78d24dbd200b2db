// FileFaultHook: the test hook through which tests make file operations fail.
// One process-wide pointer, null by default; every CFile operation, ReadChunk, the directory
// search's listing and the text stream's writes ask it first. Each method returns 0 to go on
// or an errno value to fail with.
// Paths are the Windows-style paths the operation was given (the text stream: the user's name).
#pragma once

#include <cstdint>
#include <string_view>

struct FileFaultHook {
    virtual ~FileFaultHook();
    virtual int OnOpen(std::string_view path, unsigned flags);
    // A failing write may first write `partial` bytes (less than size).
    virtual int OnWrite(std::string_view path, std::uint64_t offset, std::uint32_t size,
                        std::uint32_t& partial);
    // A failing read may first read `partial` bytes (less than size).
    virtual int OnRead(std::string_view path, std::uint64_t offset, std::uint32_t size,
                       std::uint32_t& partial);
    virtual int OnSeek(std::string_view path, std::int64_t target);
    virtual int OnSetLength(std::string_view path, std::uint64_t length);
    virtual int OnFlush(std::string_view path);
    virtual int OnClose(std::string_view path);
    virtual int OnRename(std::string_view from, std::string_view to);
    virtual int OnRemove(std::string_view path);
    // Listing a folder (the directory search; `folder` is its Windows-style path ending in
    // "\"): asked with an empty `name` before each read of the folder's next entry (a failure
    // ends the listing there, as a failing readdir does), and with an entry's host name before
    // that entry is examined (a failure is that entry's fstatat failing).
    virtual int OnListFolder(std::string_view folder, std::string_view name);
    // Asked before a repaired copy is made unnamed in `folder`; an errno value makes it a
    // named copy instead (as on a file system without unnamed files).
    virtual int OnCreateUnnamed(std::string_view folder);
};

// Installs the hook (null removes it). The caller keeps it alive while installed.
void SetFileFaultHook(FileFaultHook* hook);
FileFaultHook* GetFileFaultHook();
