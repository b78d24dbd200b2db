// FolderPath: the folder of a Windows-style path opened from its drive's root down, one
// component at a time, so that the cure acts in exactly the folder the scan walked.
//
// The drive's host root is trusted configuration and is opened as it stands (it may lie
// under links). Below it every folder is opened relative to the one above with O_NOFOLLOW |
// O_DIRECTORY: a symbolic link anywhere on the path is refused, and the path is never
// resolved again. Each open folder's device and inode are compared with the ids the walk
// recorded for the innermost folders of the path, so a folder swapped for another (or for
// a link, by rename) between the scan and the cure is refused. Every later operation on the
// file (CFile::OpenAt, CreateTempIn, RemoveAt, RenameOverAt) is relative to the descriptor.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileId.h"

class OpenFolder {
public:
    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const FileId& Id() const { return id_; }
    // The folder's Windows-style path, ending in "\".
    const std::string& WindowsPath() const { return path_; }
    // True when the process may create and remove entries in the folder (effective ids;
    // always true for root, whatever the bits).
    bool Writable() const;

private:
    friend struct FolderOpen OpenFolderOf(std::string_view windowsPath, std::span<const FileId> expected);

    // The components of `windowsPath` below its drive, as spelt, for OpenFolderOf; false for a
    // path that is not "x:\..." with plain names ("." and ".." are refused).
    bool FolderPathComponents(std::string_view windowsPath, std::vector<std::string_view>& out);
    friend OpenFolder OpenPrivateFolder(const std::string& hostPath, std::string& why, bool refuseShared);
    int fd_ = -1;
    FileId id_;
    std::string path_;
    // The folders above it, from the root down, held open while it is (Windows: so that
    // none of them can be renamed or replaced meanwhile); empty where descriptors need none.
    std::vector<int> above_;
};

struct FolderOpen {
    OpenFolder folder;      // open when `refusal` is empty and `error` is 0
    std::string name;       // host name of the path's last component (unescaped)
    std::string shownName;  // that component as the path spells it
    // Why the folder may not be acted on: "a folder on its path is a symbolic link",
    // "... is not a folder", "... is not the folder the scan walked", or a path that names
    // no file of a drive. Empty when the folder was opened or could not be (see `error`).
    std::string refusal;
    int error = 0;  // errno of a folder that could not be opened (ENOENT: it is gone)

    bool Open() const { return folder.IsOpen(); }
};

// Opens the folder holding the last component of `windowsPath`. `expected` holds the ids
// the walk recorded for the innermost folders of the path, outermost first, the last being
// the file's own folder; the folders above them (those above the scan's entry) are checked
// for links only. An empty `expected` checks links only.
FolderOpen OpenFolderOf(std::string_view windowsPath, std::span<const FileId> expected);

// The components of `windowsPath` below its drive, as spelt, for OpenFolderOf; false for a
// path that is not "x:\..." with plain names ("." and ".." are refused).
bool FolderPathComponents(std::string_view windowsPath, std::vector<std::string_view>& out);

struct FileStatus;

// The status of `name` in an open folder, the name itself when it is a link; false when it
// does not exist or cannot be reached.
bool StatusAt(const OpenFolder& folder, std::string_view name, FileStatus& status);

// A folder of this process's own, by an absolute host path, for what only its user may read
// (the quarantine): created with its missing parents (mode 0700) as needed, opened from "/"
// down one folder at a time; a folder above it may be a link that root or this user owns
// (a link of anyone else is refused), the folder itself never; refused when it is owned by
// another user; its bits are set to 0700. Not open, with `why` saying why, when that cannot
// be done. With `refuseShared`, a folder that others may write to is refused instead of made
// private (what is already in it may be anyone's: a cache), and one that others may only read
// is left as it is (on Windows, where a folder's privacy is its parent's, the same as without).
OpenFolder OpenPrivateFolder(const std::string& hostPath, std::string& why, bool refuseShared = false);

// The private folder's own operations, for the quarantine's store: the names in it; a name
// removed (a file of this process's own, no checks; never throws); the folder's entries
// flushed to the disk (false with errno set when that fails); a path by which a library that
// takes paths reaches a name in exactly this open folder; bits set on a name (no link followed).
std::vector<std::string> NamesIn(const OpenFolder& folder);
void RemoveOwnFile(const OpenFolder& folder, std::string_view name) noexcept;
bool SyncFolder(const OpenFolder& folder);
std::string PathThrough(const OpenFolder& folder, std::string_view name);
void SetModeAt(const OpenFolder& folder, std::string_view name, std::uint32_t mode) noexcept;
// A name of the private folder renamed over another in one step (a complete file replacing
// what was there: a reader sees the old file or the new one); false when that cannot be done.
bool RenameOwnFile(const OpenFolder& folder, std::string_view from, std::string_view to) noexcept;

// The effective user's home folder (HOME, else the password database; empty when none), and
// whether the process runs as root.
std::string UserHomeFolder();
bool RunningAsRoot();

// Windows only: the user's local application data folder (%LOCALAPPDATA%) as UTF-8, where
// the user's own caches and state belong; empty when it is not set or set empty.
std::string LocalAppDataFolder();

// This process as "PID-START" (its number and its start time after boot), and whether the
// process a tag names still runs (true also when that cannot be told), so that a record a
// process left can be told from one whose process is still at work.
std::string ProcessTag();
bool ProcessRuns(const std::string& tag);
