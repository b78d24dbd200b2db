// DriveTable: the process-wide table of drive letters and the host folders they stand for,
// and the translation between Windows-style paths ("c:\GAMES\RUN.EXE") and host paths.
//
// Built on first use: from the environment variable VOMAREL_DRIVES ("c=/srv/share;d=/media/usb")
// when it is set, otherwise c: is "/" and every further mounted real file system gets d:, e:, ...
// in mount-point order (pseudo file systems, system areas and bind-mounted files left out).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Drive {
    char letter;           // lower case, 'a'..'z'
    std::string hostRoot;  // absolute host folder, no trailing "/" except for "/" itself
};

class DriveTable {
public:
    // The process-wide table, built on first use.
    static DriveTable& Get();

    // Replaces the whole table (tests and the command line). Letters are taken in lower case;
    // entries are kept in letter order, a later entry replacing an earlier one of the same letter.
    void Replace(std::vector<Drive> drives);

    // The drives in letter order.
    const std::vector<Drive>& Drives() const;

    // "c:\GAMES\RUN.EXE" -> "<root of c:>/GAMES/RUN.EXE", each name component unescaped.
    // The drive letter is case-insensitive. nullopt when the path is not "x:\..." or x: is
    // no drive of the table.
    std::optional<std::string> ToHost(std::string_view windowsPath) const;

    // The Windows-style path of an absolute host path: the drive whose root is the longest
    // prefix of the path (at a component boundary) wins; each component is escaped; the letter
    // is lower case; the root itself gives "c:\". nullopt when no root covers the path.
    std::optional<std::string> ToWindows(std::string_view hostPath) const;

    // The table a VOMAREL_DRIVES value describes: "c=/srv/share;d=/media/usb". Entries
    // that are malformed (no letter, no "=", a root that is not absolute) are skipped.
    static std::vector<Drive> ParseDriveList(std::string_view text);

    // The default table for the text of /proc/self/mountinfo: c: is "/", then every further
    // real file system by mount point. `isDirectory` tells whether a mount point is a folder
    // (a bind-mounted file is not); when empty, every mount point is taken as a folder.
    static std::vector<Drive> FromMountInfo(std::string_view mountinfo,
                                            const std::function<bool(const std::string&)>& isDirectory = {});

private:
    DriveTable();
    std::vector<Drive> drives_;
};

// The host path of a name the user typed (the scan log's name): "x:\..." goes through the
// drive table, a name starting with "/" is a host path as it is, anything else is relative
// to the process's current directory, with "\" taken as "/". An "x:\..." name of a drive
// that is not in the table gives an empty string.
std::string ResolveUserPath(std::string_view name);

// The process's current directory, ending in "/"; nullopt when it cannot be named (it has
// been removed, or it is too deep to name).
std::optional<std::string> CurrentFolder();
