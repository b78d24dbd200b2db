// ScanRoots: turns the native host paths of the command line into the engine's selection
// entries ("c:\dir\" for a folder, "c:\dir\X.EXE" for a file) over the drive table, and the
// engine's paths back into native paths spelt as the user typed the argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ScanRoot {
    std::string argument;  // as typed
    std::string hostPath;  // absolute, symbolic links resolved
    std::string entry;     // the selection entry: Windows-style, "\" at the end for a folder
    bool folder = false;
    // The argument itself is a symbolic link to a file: its target is scanned, but never
    // treated, since a cure would act on a file in another folder and leave the link. (A link
    // to a folder stands for the folder: its tree is scanned and treated as named.)
    bool link = false;

    // Whether the walk's file at `windowsPath` is scanned: IsExecutableName of the name the
    // user gave for a file argument (of the link, not of its target), else of the path.
    bool IsExecutable(std::string_view windowsPath) const;

    // The native path to show for an engine path under this root: the argument's spelling,
    // then the rest of the host path. The host path itself when it is not under the root.
    std::string Shown(std::string_view windowsPath) const;
};

struct RootProblem {
    std::string argument;
    std::string error;  // "No such file or folder", "Not a regular file or folder", ...
};

// Resolves every argument in order. Arguments outside every drive of the process's drive
// table get a drive of their own (the first free letter from c:), so any host path can be
// scanned; the table's other drives, and so the scan log's paths, stay those of the dialog.
std::vector<ScanRoot> ResolveScanRoots(const std::vector<std::string>& arguments,
                                       std::vector<RootProblem>& problems);

// An absolute host path for a name given on the command line (the log file, the database):
// relative names are taken from the current directory; nothing is resolved or checked.
std::string AbsoluteHostPath(std::string_view name);
