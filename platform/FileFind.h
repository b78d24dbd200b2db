// CFileFind: the directory search that the walk and the folder tree use.
//
// Patterns: "X\*.*" and "X\*" give every entry of folder X (other wildcards in the last
// component are matched against the shown names, "*" any run, "?" one character); any other
// path finds exactly that file or folder (FindExact finds exactly one whatever its name holds).
// A wildcard search reports ".", ".." (first), then sub-folders and regular files sorted by
// their host name bytes. It never reports symbolic links, special files (FIFOs, sockets,
// devices) or a sub-folder that is a mount point (on another device than the searched folder,
// or on another mount of the same one, as a bind mount is). An exact search follows a
// symbolic link and reports what it finds.
// A folder that opens but cannot be listed wholly (the listing fails part-way, or an entry
// cannot be examined, as in a folder with read but no search permission) gives what could be
// listed, and GetListError says why the rest is missing.
// The entries are read when FindFile runs; FindNextFile then steps through them. With
// `examineLater`, FindFile only lists and sorts the names, and each entry is examined when
// FindNextExamined steps to it (or when ExamineAll runs), so that a long listing's files can
// be handed on while the rest are still being examined; what is reported stays the same.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileId.h"

// <windows.h> makes FindNextFile a macro for FindNextFileW; the class's method keeps its name
// (call FindNextFileW for the system's own).
#ifdef FindNextFile
#undef FindNextFile
#endif

// The attribute bits of MatchesMask, with the values Windows gives them (where <windows.h>
// is included, its own macros stand for them).
#ifndef FILE_ATTRIBUTE_READONLY
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
#endif

class CFileFind {
public:
    CFileFind() = default;
    ~CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Starts a search; false when nothing is found or the folder cannot be read.
    // No entry is current until FindNextFile is called.
    // With `examineLater` the entries are examined as they are stepped to (FindNextExamined);
    // hosts that list an entry's attributes with its name examine them at once all the same.
    bool FindFile(std::string_view windowsPattern, bool examineLater = false);

    // Starts a search for exactly the file or folder `windowsPath` names, taking "*" and "?"
    // in its last component as the characters they are (host names may hold them); false
    // when it does not exist.
    bool FindExact(std::string_view windowsPath);

    // Makes the next entry current; false when the entry it just made current is the last
    // (so the last entry is still valid after a false), and false with no current entry when
    // there is nothing left.
    bool FindNextFile();

    // Makes the next entry that could be examined current (an entry that was removed meanwhile,
    // could not be examined or is not reported is passed over); false, with no entry current,
    // when none is left. The stepping of a search started with `examineLater`.
    bool FindNextExamined();
    // Examines every entry not examined yet, so that GetListError is final; FindNextExamined
    // then steps through the entries that remain.
    void ExamineAll();

    // The current entry's name, escaped for showing.
    std::string GetFileName() const;
    // The folder part of the pattern, "\" and the name; for an exact search, the path itself.
    std::string GetFilePath() const;
    // The folder part of the pattern, ending in "\".
    std::string GetRoot() const;

    bool IsDirectory() const;
    bool IsDots() const;
    bool IsReadOnly() const;
    bool MatchesMask(std::uint32_t mask) const;
    std::uint64_t GetLength64() const;
    std::uint32_t GetLength() const;  // low 32 bits of the length
    FileId GetId() const;

    void Close();

    // Why the last FindFile or FindExact found nothing: the host's errno (ENOENT for a path
    // that does not exist, EACCES for a folder that cannot be read), 0 after a success.
    int GetLastError() const { return lastError_; }

    // Why the last FindFile listed its folder only in part: the host's errno of the listing
    // that failed, or of the first entry (in the listing's order) that could not be examined
    // (an entry that was removed meanwhile does not count); 0 when every entry was listed.
    // With `examineLater`, final once every entry was examined (ExamineAll, or the last
    // FindNextExamined).
    int GetListError() const { return listError_; }

private:
    // What the walk and the tree use of an entry, and no more: a folder of many files is
    // listed whole before the first is handed out, so each entry is kept small. The names
    // stand one after another in names_ (host bytes for a wildcard search, the shown name
    // for an exact one). A deque grows without copying what it holds, so a long listing
    // never holds its entries twice.
    struct Entry {
        std::uint64_t length = 0;
        FileId id;
        std::uint32_t nameAt = 0;
        std::uint32_t nameSize = 0;
        bool directory = false;
        bool readOnly = false;
        bool examined = true;  // false: listed with `examineLater`, not examined yet
        bool reported = true;  // false: examined and found gone, unexaminable or not reported
    };
    std::string_view NameOf(const Entry& e) const {
        return std::string_view(names_).substr(e.nameAt, e.nameSize);
    }
    void Add(std::string_view name, bool directory, bool readOnly, std::uint64_t length, FileId id);
    // Examines a listed entry (the host's part); sets listError_ when it cannot be examined.
    void ExamineEntry(Entry& e);
    // The folder a search with `examineLater` examines its entries in (the host's), kept open
    // until the search is closed; -1 when there is none.
    void CloseFolder();
    int folderFd_ = -1;
    std::uint64_t folderDevice_ = 0;
    std::uint64_t folderMount_ = 0;
    // Clears the last search and splits `path` into folder_ and its last component; false
    // (lastError_ ENOENT) when it has no folder part or no last component.
    bool Start(std::string_view path, std::string_view& last);
    // "*" and "*.*" take every name.
    static bool IsAllPattern(std::string_view mask);
    static bool WildcardMatch(std::string_view mask, std::string_view name);

    std::deque<Entry> entries_;
    std::string names_;
    std::size_t next_ = 0;  // index of the entry FindNextFile makes current
    const Entry* current_ = nullptr;
    std::string folder_;     // Windows-style folder part, ending in "\"
    std::string exactPath_;  // set for an exact search
    bool exact_ = false;
    int lastError_ = 0;
    int listError_ = 0;
};
