// Repairs: the action chosen for one listed file carried out on the file itself: Kill
// deletes it, Heal runs its category's recipe and installs the result atomically, None leaves
// it alone. Only the regular file that the scan saw is ever touched: its folder is opened from
// the drive's root down, one folder at a time, refusing links and checking each folder the
// walk went through against the id the walk recorded (FolderPath), and every operation is
// relative to that open folder. Before anything is done the file is read again through the
// descriptor the cure acts on, with the scan's chunk rules, and treated only when the matcher
// still finds the category the scan found there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cure/Category.h"
#include "platform/FileId.h"

class Quarantine;
class SignatureMatcher;

// A file as the scan listed it.
struct ScannedFile {
    ScannedFile() = default;
    ScannedFile(std::string path_, std::optional<FileId> id_ = std::nullopt,
                std::optional<std::uint64_t> size_ = std::nullopt)
        : path(std::move(path_)), id(id_), size(size_) {}

    std::string path;                   // full Windows-style path
    std::optional<FileId> id;           // recorded at the scan; when absent only the link checks apply
    std::optional<std::uint64_t> size;  // recorded at the scan; a file of another size has changed
    std::optional<FileStamp> stamp;  // size and times recorded at the scan; when they differ it has changed
    // The ids of the folders the walk went through down to the file, outermost first, the
    // file's own folder last (WalkFile::folders); the folders above them are checked for links only.
    std::vector<FileId> folders;
    // The category name the scan found; empty: the cure's own category is looked for.
    std::string category;
};

struct CureOutcome {
    enum Kind {
        healed,      // repaired in place (Companion: the host is back under the file's name)
        killed,      // deleted
        leftAlone,   // action None (or no button), or Heal asked of an incurable category
        notTreated,  // refused before anything was written; `reason` says why
    };
    Kind kind = leftAlone;
    std::string reason;  // for notTreated: a phrase such as "its section count is 0"

    bool Treated() const { return kind == healed || kind == killed; }
};

// The reasons of a file that is not the one the scan saw any more, and of a heal that could
// not put its copy beside the file.
inline constexpr const char* kChangedSinceScan = "changed since the scan";
inline constexpr const char* kFolderNotWritable =
    "the folder cannot be written, so the file cannot be replaced safely";

// Deletes the file through the platform (a read-only file: access denied). A file that no
// longer exists raises file-not-found, as the delete reports it. Raises CFileException.
// `matcher` reads the file again before it is deleted.
// With a `quarantine`, every file the treatment changes or removes is kept there first (a
// file that cannot be kept is not treated: kQuarantineFailed) and its outcome recorded.
CureOutcome KillFile(const ScannedFile& file, const SignatureMatcher& matcher,
                     Quarantine* quarantine = nullptr);

// Heals the file by its category's recipe: the repaired bytes are worked out from the
// original, written beside it, flushed and renamed over it while the original is held open
// exclusively; Companion installs its host's restored bytes under the file's name the same
// way, then removes the host. A file that cannot be opened, has changed since the scan, does
// not fit its recipe, or lies in a folder this process cannot write is not treated (nothing
// written). A failed read, write, flush, rename or delete raises CFileException and leaves
// the file as it was (Companion: a failure to remove the host once the file is healed
// leaves both files, so nothing is lost).
CureOutcome HealFile(Category category, const ScannedFile& file, const SignatureMatcher& matcher,
                     Quarantine* quarantine = nullptr);

// The action on a file of a category: None leaves it alone, Kill deletes, Heal heals a
// curable category and leaves an incurable one alone.
CureOutcome CureFile(Category category, CureAction action, const ScannedFile& file,
                     const SignatureMatcher& matcher, Quarantine* quarantine = nullptr);
