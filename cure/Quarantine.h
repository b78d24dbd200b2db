// Quarantine: every file a cure changes or removes is kept first, so that it can be put back
// exactly. Before a Heal or Kill acts, the original's bytes are copied through the descriptor
// the cure has opened and read again (so the copy holds exactly the bytes treated) into the
// store, flushed, and a manifest row naming the file is committed with the outcome pending;
// after the treatment its outcome is committed. A file whose copy cannot be kept is not
// treated. A row left pending by a process that died is settled the next time the store is
// opened, by looking at the file.
//
// The store is one folder of the user's own (mode 0700, never a link, never another user's):
// $VOMAREL_QUARANTINE when set ("off" turns keeping off), else $XDG_STATE_HOME/vomarel/quarantine,
// else ~/.local/state/vomarel/quarantine; for root /var/lib/vomarel/quarantine (on Windows
// %LOCALAPPDATA%\vomarel\quarantine, see QuarantineHost.h). Each original
// is stored inert: mode 0600, named by its row's id. The manifest is the SQLite database
// "manifest.sqlite" beside them, written with synchronous=FULL so that a commit is on the
// disk before the cure goes on.
//
// One Quarantine is used by one thread at a time; several processes may share a store.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/FolderPath.h"

struct sqlite3;

// The reason of a file that is not treated because its original could not be kept.
inline constexpr const char* kQuarantineFailed = "the quarantine could not keep a copy";

// What a kept file was kept for, and what came of it. The outcome is one of "pending",
// "healed", "deleted", "not treated" (with a reason) and "replaced" (a file a forced restore
// put another over).
struct KeptFile {
    std::int64_t id = 0;
    std::int64_t when = 0;  // seconds since the epoch, when it was kept
    std::string hostPath;
    std::string drivePath;  // the Windows-style path the cure acted on
    std::string role;       // "file", "host" (the Companion host a heal removes), "replaced"
    std::int64_t pair = 0;  // of a Companion file: the row of its host
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hex
    FileAttributes attributes;
    std::string category;
    std::string action;  // "heal", "kill" or "restore"
    std::string outcome;
    std::string reason;
    std::int64_t restored = 0;  // seconds since the epoch of its last restore, 0: never
};

// The points at which a test may end the process (QuarantineStepHook): a copy kept and its
// row committed, and the treatment done before its outcome is committed.
enum class QuarantineStep { kept, treated };
using QuarantineStepHook = void (*)(QuarantineStep);
void SetQuarantineStepHook(QuarantineStepHook hook);
void RunQuarantineStepHook(QuarantineStep step);

class Quarantine {
public:
    // The store folder the environment names; nullopt when keeping is turned off
    // (VOMAREL_QUARANTINE=off). Empty when no folder can be named (no HOME).
    static std::optional<std::string> StoreFolder();
    // Why StoreFolder gives nullopt, for the user.
    static std::string OffReason();

    // Opens the store at `folder` (created as needed) and settles the rows left pending. Never
    // null: a store that cannot be opened keeps nothing, and Error() says why.
    static std::unique_ptr<Quarantine> Open(const std::string& folder);
    ~Quarantine();
    Quarantine(const Quarantine&) = delete;
    Quarantine& operator=(const Quarantine&) = delete;

    bool Ok() const { return db_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Folder() const { return folder_; }
    // The rows settled when the store was opened, as they were settled.
    const std::vector<KeptFile>& Settled() const { return settled_; }

    // Keeps the open `file` (read from its start through its own descriptor; its position is
    // left anywhere) and commits its row, outcome pending. `facts` gives the paths, role,
    // pair, category and action; `attributes`, when given, are the file's as they were before
    // anything read it (a read moves the access time), otherwise they are taken now. nullopt,
    // with nothing kept, when the copy or the row cannot be written.
    std::optional<std::int64_t> Keep(CFile& file, const KeptFile& facts,
                                     const FileAttributes* attributes = nullptr);
    // Commits the outcome of a kept file ("healed", "deleted", "not treated" with its reason).
    void Settle(std::int64_t id, const std::string& outcome, const std::string& reason = {});

    // Every row, oldest first.
    std::vector<KeptFile> List();
    std::optional<KeptFile> Find(std::int64_t id);

    // Puts kept file `id` back at its path (see the README): an empty string when done,
    // otherwise why not.
    std::string Restore(std::int64_t id, bool force);

    // Removes the rows and copies kept before `now - days` days (pending rows stay); the
    // number removed.
    std::size_t Purge(double days, std::int64_t now);

private:
    Quarantine() = default;
    bool Exec(const char* sql);
    void Fail(std::string why);
    void SweepOrphans();
    void SettlePending();
    std::string KeptName(std::int64_t id) const;

    sqlite3* db_ = nullptr;
    OpenFolder store_;
    std::string folder_;
    std::string error_;
    std::vector<KeptFile> settled_;
};
