// Repairs: the action chosen for one listed file carried out on the file itself: Kill
// deletes it, Heal runs its category's recipe and installs the result atomically, None leaves
// it alone. Only the regular file that the scan saw is ever touched: no symbolic link is
// followed, neither at the file nor at a folder on its path, and a file whose device and inode
// differ from those recorded at the scan is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cure/Category.h"
#include "platform/FileId.h"

// A file as the scan listed it.
struct ScannedFile {
    ScannedFile() = default;
    ScannedFile(std::string path_, std::optional<FileId> id_ = std::nullopt,
                std::optional<std::uint64_t> size_ = std::nullopt)
        : path(std::move(path_)), id(id_), size(size_) {}

    std::string path;                   // full Windows-style path
    std::optional<FileId> id;           // recorded at the scan; when absent only the link checks apply
    std::optional<std::uint64_t> size;  // recorded at the scan; a file of another size is another file
};

struct CureOutcome {
    enum Kind {
        healed,       // repaired in place (Companion: the host is back under the file's name)
        killed,       // deleted
        leftAlone,    // action None (or no button), or Heal asked of an incurable category
        notTreated,   // refused before anything was written; `reason` says why
    };
    Kind kind = leftAlone;
    std::string reason;          // for notTreated: a phrase such as "its section count is 0"

    bool Treated() const { return kind == healed || kind == killed; }
};

// Deletes the file through the platform (a read-only file: access denied). A file that no
// longer exists raises file-not-found, as the delete reports it. Raises CFileException.
CureOutcome KillFile(const ScannedFile& file);

// Heals the file by its category's recipe: the repaired bytes are worked out from the
// original, written beside it, flushed and renamed over it while the original is held open
// exclusively; Companion installs its host's restored bytes under the file's name the same
// way, then removes the host. A file that cannot be opened or does not fit its recipe is not
// treated (nothing written). A failed read, write, flush, rename or delete raises
// CFileException and leaves the file as it was (Companion: a failure to remove the host once
// the file is healed leaves both files, so nothing is lost).
CureOutcome HealFile(Category category, const ScannedFile& file);

// The action on a file of a category: None leaves it alone, Kill deletes, Heal heals a
// curable category and leaves an incurable one alone.
CureOutcome CureFile(Category category, CureAction action, const ScannedFile& file);

// Why the path may not be acted on (a symbolic link at the file or at a folder on its path,
// not a regular file, not the file that was scanned), or nullopt. A path that does not
// exist gives nullopt: the operation itself reports it.
std::optional<std::string> CheckScannedFile(const ScannedFile& file);
