#include "cure/Quarantine.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "cure/ByteSource.h"
#include "cure/Category.h"
#include "cure/QuarantineHost.h"
#include "cure/Recipes.h"
#include "platform/DriveTable.h"
#include "platform/Sha256.h"

namespace {

constexpr std::uint32_t kChunk = 1u << 20;
constexpr const char* kManifest = "manifest.sqlite";

QuarantineStepHook& StepHook() {
    static QuarantineStepHook hook = nullptr;
    return hook;
}

// The SHA-256 of a whole open file, read from its start.
std::string HashOf(CFile& file, std::uint64_t* size = nullptr) {
    std::vector<std::uint8_t> buffer(kChunk);
    Sha256 sha;
    file.Seek(0);
    std::uint64_t total = 0;
    for (;;) {
        const std::uint32_t got = file.Read(buffer.data(), kChunk);
        if (got == 0) break;
        sha.Add(buffer.data(), got);
        total += got;
    }
    if (size != nullptr) *size = total;
    return sha.Hex();
}

// Copies the whole of `from` into the new, empty file `to`, leaving the holes of `from`
// unwritten (so a sparse file stays sparse), and adds every byte (a hole's as zeros) to
// `hash`. The length copied; a file that ends before its length raises endOfFile.
std::uint64_t CopyKeepingHoles(CFile& from, CFile& to, Sha256& hash) {
    const std::uint64_t length = from.GetLength();
    std::vector<std::uint8_t> buffer(kChunk);
    std::vector<std::uint8_t> zeros;
    std::uint64_t at = 0;
    std::uint64_t written = 0;  // the position of `to`
    while (at < length) {
        const std::uint64_t data = std::min(from.NextData(at), length);
        if (data > at) {
            if (zeros.empty()) zeros.assign(kChunk, 0);
            for (std::uint64_t z = at; z < data; z += kChunk)
                hash.Add(zeros.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, data - z)));
            at = data;
            continue;
        }
        const std::uint64_t hole = from.NextHole(at);
        const std::uint64_t end = hole > at ? std::min(hole, length) : length;
        from.Seek(static_cast<std::int64_t>(at));
        if (written != at) to.Seek(static_cast<std::int64_t>(at));
        while (at < end) {
            const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, end - at));
            const std::uint32_t got = from.Read(buffer.data(), want);
            if (got == 0) throw CFileException(CFileException::endOfFile, 0);
            to.Write(buffer.data(), got);
            hash.Add(buffer.data(), got);
            at += got;
        }
        written = at;
    }
    to.SetLength(length);  // the length past a trailing hole
    return length;
}

// The SHA-256 of what `plan` makes of `source`.
std::string HashOfPlan(ByteSource& source, const RepairPlan& plan) {
    std::vector<std::uint8_t> buffer(kChunk);
    Sha256 sha;
    for (std::uint64_t at = 0; at < plan.length; at += kChunk) {
        const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, plan.length - at));
        source.ReadAt(at, buffer.data(), size);
        ApplyPatches(plan, at, buffer.data(), size);
        sha.Add(buffer.data(), size);
    }
    return sha.Hex();
}

// A prepared statement, finalised on every path.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return stmt_ != nullptr; }
    Statement& Bind(int i, std::int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& Bind(int i, const std::string& v) {
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindBlob(int i, const std::string& v) {
        sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    std::int64_t Int(int i) const { return sqlite3_column_int64(stmt_, i); }
    std::string Text(int i) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        return p != nullptr ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
                            : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kept ("
    " id INTEGER PRIMARY KEY,"
    " kept_at INTEGER NOT NULL,"
    " host_path BLOB NOT NULL,"
    " drive_path BLOB NOT NULL,"
    " role TEXT NOT NULL,"
    " pair INTEGER NOT NULL DEFAULT 0,"
    " size INTEGER NOT NULL,"
    " sha256 TEXT NOT NULL,"
    " mode INTEGER NOT NULL, owner INTEGER NOT NULL, grp INTEGER NOT NULL,"
    " atime_sec INTEGER NOT NULL, atime_nsec INTEGER NOT NULL,"
    " mtime_sec INTEGER NOT NULL, mtime_nsec INTEGER NOT NULL,"
    " xattrs BLOB NOT NULL,"
    " category TEXT NOT NULL,"
    " action TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " reason TEXT NOT NULL DEFAULT '',"
    " restored_at INTEGER NOT NULL DEFAULT 0,"
    " keeper TEXT NOT NULL DEFAULT '')";

constexpr const char* kColumns =
    "SELECT id, kept_at, host_path, drive_path, role, pair, size, sha256, mode, owner, grp, atime_sec, "
    "atime_nsec,"
    " mtime_sec, mtime_nsec, xattrs, category, action, outcome, reason, restored_at FROM kept";

KeptFile RowOf(const Statement& s) {
    KeptFile k;
    k.id = s.Int(0);
    k.when = s.Int(1);
    k.hostPath = s.Text(2);
    k.drivePath = s.Text(3);
    k.role = s.Text(4);
    k.pair = s.Int(5);
    k.size = static_cast<std::uint64_t>(s.Int(6));
    k.sha256 = s.Text(7);
    k.attributes.mode = static_cast<std::uint32_t>(s.Int(8));
    k.attributes.owner = static_cast<std::uint32_t>(s.Int(9));
    k.attributes.group = static_cast<std::uint32_t>(s.Int(10));
    k.attributes.accessed = FileTime{s.Int(11), s.Int(12)};
    k.attributes.modified = FileTime{s.Int(13), s.Int(14)};
    k.attributes.xattrs = s.Text(15);
    k.category = s.Text(16);
    k.action = s.Text(17);
    k.outcome = s.Text(18);
    k.reason = s.Text(19);
    k.restored = s.Int(20);
    return k;
}

// The file at a host path as a settling or a restore finds it, opened from "/" down
// through the drive table with links refused.
struct Found {
    FolderOpen where;
    std::string refusal;  // the folder could not be reached safely
    bool exists = false;
    FileStatus status;
};

Found Look(const std::string& hostPath) {
    Found f;
    const auto windows = DriveTable::Get().ToWindows(hostPath);
    if (!windows) {
        f.refusal = "its path lies on no drive";
        return f;
    }
    f.where = OpenFolderOf(*windows, {});
    if (!f.where.refusal.empty()) {
        f.refusal = f.where.refusal;
        return f;
    }
    if (!f.where.Open()) {
        f.refusal = std::string("its folder cannot be opened: ") + std::strerror(f.where.error);
        return f;
    }
    f.exists = StatusAt(f.where.folder, f.where.name, f.status);
    return f;
}

std::optional<std::string> HashAt(const Found& f) {
    if (!f.exists || !f.status.regular || f.status.link) return std::nullopt;
    CFile file;
    if (!file.OpenAt(f.where.folder, f.where.name, CFile::modeRead)) return std::nullopt;
    try {
        return HashOf(file);
    } catch (const CFileException&) {
        return std::nullopt;
    }
}

}  // namespace

void SetQuarantineStepHook(QuarantineStepHook hook) { StepHook() = hook; }

void RunQuarantineStepHook(QuarantineStep step) {
    if (QuarantineStepHook hook = StepHook()) hook(step);
}

std::string Quarantine::OffReason() { return "the quarantine is turned off (VOMAREL_QUARANTINE=off)"; }

std::optional<std::string> Quarantine::StoreFolder() {
    if (const char* set = std::getenv("VOMAREL_QUARANTINE"); set != nullptr && set[0] != '\0') {
        if (std::string(set) == "off") return std::nullopt;
        return std::string(set);
    }
    return DefaultStoreFolder();
}

std::unique_ptr<Quarantine> Quarantine::Open(const std::string& folder) {
    std::unique_ptr<Quarantine> q(new Quarantine());
    q->folder_ = folder;
    if (folder.empty()) {
        q->error_ = "no state folder (HOME is not set)";
        return q;
    }
    std::string why;
    q->store_ = OpenPrivateFolder(folder, why);
    if (!q->store_.IsOpen()) {
        q->error_ = "the quarantine folder " + why;
        return q;
    }
    // Through the open folder, so that the manifest is the one in the folder just checked.
    const std::string path = PathThrough(q->store_, kManifest);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        q->error_ = std::string("the manifest cannot be opened: ") +
                    (db != nullptr ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return q;
    }
    q->db_ = db;
    sqlite3_busy_timeout(db, 10000);
    if (!q->Exec("PRAGMA journal_mode=WAL") || !q->Exec("PRAGMA synchronous=FULL") || !q->Exec(kSchema))
        return q;
    SetModeAt(q->store_, kManifest, 0600);
    q->SweepOrphans();
    q->SettlePending();
    return q;
}

Quarantine::~Quarantine() {
    if (db_ != nullptr) sqlite3_close(db_);
}

bool Quarantine::Exec(const char* sql) {
    if (db_ == nullptr) return false;
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    Fail(std::string("the manifest cannot be written: ") +
         (message != nullptr ? message : sqlite3_errmsg(db_)));
    sqlite3_free(message);
    return false;
}

void Quarantine::Fail(std::string why) {
    error_ = std::move(why);
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
}

std::string Quarantine::KeptName(std::int64_t id) const { return std::to_string(id); }

// A copy whose row was never committed (the process died while keeping it) is removed. The
// write lock is held meanwhile, so no other process is in the middle of keeping one.
void Quarantine::SweepOrphans() {
    if (!Exec("BEGIN IMMEDIATE")) return;
    std::set<std::string> rows;
    {
        Statement s(db_, "SELECT id FROM kept");
        while (s.Step() == SQLITE_ROW) rows.insert(KeptName(s.Int(0)));
    }
    for (const std::string& name : NamesIn(store_)) {
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos && !rows.count(name))
            RemoveOwnFile(store_, name);
    }
    Exec("COMMIT");
}

// A row left pending by a cure that died is settled by what its file now holds:
// - still the original's bytes: the treatment never happened ("not treated");
// - a Kill whose file is gone: "deleted"; a Companion host that is gone: "healed";
// - a heal whose file holds exactly what the recipe makes of the kept original: "healed";
// - anything else (the file gone after a heal, or other bytes) was not done by the cure as
//   far as can be told: "not treated", saying so. The copy is kept in every case.
void Quarantine::SettlePending() {
    std::vector<KeptFile> pending;
    {
        // A row whose cure is still at work in another process is that process's to settle.
        Statement s(db_, "SELECT id, keeper FROM kept WHERE outcome = 'pending' ORDER BY id");
        std::vector<std::int64_t> ids;
        while (s.Step() == SQLITE_ROW) {
            if (!ProcessRuns(s.Text(1))) ids.push_back(s.Int(0));
        }
        for (std::int64_t id : ids) {
            if (auto k = Find(id)) pending.push_back(*k);
        }
    }
    for (KeptFile& k : pending) {
        const Found f = Look(k.hostPath);
        const std::optional<std::string> now = f.refusal.empty() ? HashAt(f) : std::nullopt;
        std::string outcome = "not treated";
        std::string reason;
        if (!f.refusal.empty()) {
            reason = "the cure was interrupted, and the file cannot be looked at: " + f.refusal;
        } else if (now && *now == k.sha256) {
            reason = "the cure was interrupted before it acted";
        } else if (!f.exists) {
            if (k.action == "kill")
                outcome = "deleted";
            else if (k.role == "host")
                outcome = "healed";
            else
                reason = "the cure was interrupted, and the file was found gone";
        } else {
            // What the heal would have made: the recipe run again over the kept original
            // (for a Companion file, over its kept host).
            std::optional<std::string> expected;
            const auto category = CategoryFromName(k.category);
            const std::int64_t source = category == Category::companion && k.role == "file" ? k.pair : k.id;
            CFile kept;
            if (k.action == "heal" && category && k.role != "host" && source != 0 &&
                kept.OpenAt(store_, KeptName(source), CFile::modeRead)) {
                try {
                    FileSource bytes(kept);
                    RecipeResult recipe =
                        *category == Category::companion
                            ? PlanCompanionHost(bytes)
                            : PlanInPlace(*category, bytes).value_or(RecipeResult::Refuse("none"));
                    if (!recipe.Refused()) expected = HashOfPlan(bytes, *recipe.plan);
                } catch (const CFileException&) {}
            }
            if (now && expected && *now == *expected)
                outcome = "healed";
            else
                reason = "the cure was interrupted, and the file has been changed by something else since";
        }
        {
            Statement settle(db_,
                             "UPDATE kept SET outcome = ?, reason = ? WHERE id = ? AND outcome = 'pending'");
            settle.Bind(1, outcome).Bind(2, reason).Bind(3, k.id);
            settle.Step();
        }
        k.outcome = outcome;
        k.reason = reason;
        settled_.push_back(k);
    }
}

std::optional<std::int64_t> Quarantine::Keep(CFile& file, const KeptFile& facts,
                                             const FileAttributes* given) {
    if (db_ == nullptr) return std::nullopt;
    FileAttributes attributes;
    try {
        attributes = given != nullptr ? *given : file.GetAttributes();  // before the copy's reads
    } catch (const CFileException&) {
        return std::nullopt;
    }
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return std::nullopt;
    auto rollback = [&] {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return std::nullopt;
    };
    Statement insert(
        db_,
        "INSERT INTO kept (kept_at, host_path, drive_path, role, pair, size, sha256, mode, owner, grp,"
        " atime_sec, atime_nsec, mtime_sec, mtime_nsec, xattrs, category, action, outcome, keeper)"
        " VALUES (?, ?, ?, ?, ?, 0, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?)");
    if (!insert.Ok()) return rollback();
    insert.Bind(1, static_cast<std::int64_t>(std::time(nullptr)))
        .BindBlob(2, facts.hostPath)
        .BindBlob(3, facts.drivePath)
        .Bind(4, facts.role)
        .Bind(5, facts.pair)
        .Bind(6, static_cast<std::int64_t>(attributes.mode))
        .Bind(7, static_cast<std::int64_t>(attributes.owner))
        .Bind(8, static_cast<std::int64_t>(attributes.group))
        .Bind(9, attributes.accessed.sec)
        .Bind(10, attributes.accessed.nsec)
        .Bind(11, attributes.modified.sec)
        .Bind(12, attributes.modified.nsec)
        .BindBlob(13, attributes.xattrs)
        .Bind(14, facts.category)
        .Bind(15, facts.action)
        .Bind(16, ProcessTag());
    if (insert.Step() != SQLITE_DONE) return rollback();
    const std::int64_t id = sqlite3_last_insert_rowid(db_);
    const std::string name = KeptName(id);
    std::uint64_t size = 0;
    std::string sha;
    RemoveOwnFile(store_, name);  // an orphan of an id given back by a rollback
    try {
        CFile copy = CFile::CreateIn(store_, name, 0600);
        try {
            Sha256 hash;
            size = CopyKeepingHoles(file, copy, hash);
            sha = hash.Hex();
            copy.Flush();
            copy.Close();
            if (!SyncFolder(store_)) throw CFileException(CFileException::CauseFromErrno(errno), errno);
        } catch (...) {
            copy.Abort();
            RemoveOwnFile(store_, name);
            throw;
        }
    } catch (const CFileException&) {
        return rollback();
    }
    Statement update(db_, "UPDATE kept SET size = ?, sha256 = ? WHERE id = ?");
    update.Bind(1, static_cast<std::int64_t>(size)).Bind(2, sha).Bind(3, id);
    if (update.Step() != SQLITE_DONE || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        rollback();
        RemoveOwnFile(store_, name);
        return std::nullopt;
    }
    return id;
}

// An outcome is committed without waiting for the disk (the journal keeps the commit whole
// all the same): should the machine lose it, the row is pending again and is settled at the
// next open by looking at the file, as after a crash. The next copy's commit, which waits,
// takes it to the disk too.
void Quarantine::Settle(std::int64_t id, const std::string& outcome, const std::string& reason) {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    {
        Statement s(db_, "UPDATE kept SET outcome = ?, reason = ? WHERE id = ?");
        s.Bind(1, outcome).Bind(2, reason).Bind(3, id);
        s.Step();
    }
    sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
}

std::vector<KeptFile> Quarantine::List() {
    std::vector<KeptFile> rows;
    if (db_ == nullptr) return rows;
    Statement s(db_, (std::string(kColumns) + " ORDER BY id").c_str());
    while (s.Step() == SQLITE_ROW) rows.push_back(RowOf(s));
    return rows;
}

std::optional<KeptFile> Quarantine::Find(std::int64_t id) {
    if (db_ == nullptr) return std::nullopt;
    Statement s(db_, (std::string(kColumns) + " WHERE id = ?").c_str());
    s.Bind(1, id);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    return RowOf(s);
}

std::string Quarantine::Restore(std::int64_t id, bool force) {
    if (db_ == nullptr) return error_;
    const std::optional<KeptFile> k = Find(id);
    if (!k) return "no kept file has this id";
    if (k->outcome == "pending") return "its cure has not finished";
    CFile stored;
    CFileException error;
    if (!stored.OpenAt(store_, KeptName(id), CFile::modeRead, &error))
        return "its kept copy cannot be opened: " + error.GetErrorMessage();

    Found f = Look(k->hostPath);
    if (!f.refusal.empty()) return f.refusal;
    const OpenFolder& folder = f.where.folder;
    if (f.exists && !force) return "a file is there (--force replaces it, keeping it here first)";
    if (f.exists && (f.status.link || !f.status.regular)) return "what is there is not a regular file";
    try {
        std::optional<std::int64_t> replaced;
        if (f.exists) {
            CFile there;
            if (!there.OpenAt(folder, f.where.name, CFile::modeRead | CFile::shareExclusive, &error))
                return "the file there cannot be opened: " + error.GetErrorMessage();
            KeptFile facts;
            facts.hostPath = k->hostPath;
            facts.drivePath = k->drivePath;
            facts.role = "replaced";
            facts.category = k->category;
            facts.action = "restore";
            replaced = Keep(there, facts);
            if (!replaced) return "the file there could not be kept, so it is not replaced";
        }
        CFile copy = CFile::CreateCopyIn(folder, stored, stored);
        try {
            Sha256 unused;
            CopyKeepingHoles(stored, copy, unused);
            copy.Flush();
            // The bytes written, read back through the copy before it gets its name (and
            // before its times are set, which a later read would move).
            if (HashOf(copy) != k->sha256) {
                copy.DiscardCopy();
                if (replaced) Settle(*replaced, "not treated", "the restore over it failed");
                return "the restored file does not match the SHA-256 of the original";
            }
            copy.SetAttributes(k->attributes);
            copy.Flush();
            copy.LinkCopy();
            if (f.exists)
                copy.InstallCopyOver(f.where.name);
            else
                copy.InstallCopyNew(f.where.name);
            copy.Close();
        } catch (...) {
            copy.DiscardCopy();
            if (replaced) Settle(*replaced, "not treated", "the restore over it failed");
            throw;
        }
        if (replaced) Settle(*replaced, "replaced", "by the restore of " + std::to_string(id));
    } catch (const CFileException& e) {
        if (e.m_cause == CFileException::generic && e.m_osError == EEXIST)
            return "a file appeared there meanwhile";
        return e.GetErrorMessage();
    }
    Statement s(db_, "UPDATE kept SET restored_at = ? WHERE id = ?");
    s.Bind(1, static_cast<std::int64_t>(std::time(nullptr))).Bind(2, id);
    s.Step();
    return {};
}

std::size_t Quarantine::Purge(double days, std::int64_t now) {
    if (db_ == nullptr) return 0;
    const auto before = now - static_cast<std::int64_t>(days * 86400.0);
    std::vector<std::int64_t> ids;
    {
        Statement s(db_, "SELECT id FROM kept WHERE kept_at <= ? AND outcome <> 'pending'");
        s.Bind(1, before);
        while (s.Step() == SQLITE_ROW) ids.push_back(s.Int(0));
    }
    if (ids.empty()) return 0;
    // The rows go first: a copy whose row is gone is an orphan the next open removes.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 0;
    std::string list;
    for (std::int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
    if (sqlite3_exec(db_, ("DELETE FROM kept WHERE id IN (" + list + ")").c_str(), nullptr, nullptr,
                     nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return 0;
    }
    for (std::int64_t id : ids) RemoveOwnFile(store_, KeptName(id));
    return ids.size();
}
