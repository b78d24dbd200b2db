#include "cure/Repairs.h"

#include <algorithm>
#include <string_view>

#include "cure/AtomicInstall.h"
#include "cure/ByteSource.h"
#include "cure/Quarantine.h"
#include "cure/Recipes.h"
#include "platform/DriveTable.h"
#include "platform/File.h"
#include "platform/FolderPath.h"
#include "platform/NameEscape.h"
#include "scan/ChunkReader.h"
#include "scan/FileScan.h"
#include "scan/Matcher.h"

namespace {

constexpr unsigned kRepairOpen = CFile::modeReadWrite | CFile::shareExclusive | CFile::noFollow;
constexpr unsigned kKillOpen = CFile::modeRead | CFile::shareExclusive | CFile::noFollow;

CureOutcome NotTreated(std::string reason) { return CureOutcome{CureOutcome::notTreated, std::move(reason)}; }

std::string NotOpened(const CFileException& e) { return "it could not be opened: " + e.GetErrorMessage(); }

// The scanned file opened for its cure, in its folder opened from the drive's root down.
struct Target {
    FolderOpen where;
    CFile file;
    // Why it is not treated; empty when it is open and still the file the scan listed.
    std::optional<CureOutcome> refused;
    std::optional<CFileException> openError;  // the open failed (refused is set too)
    FileAttributes attributes;                // as opened, before it was read again
};

// The name still holds the open file, and it is still a regular file, not a link.
bool StillNames(const OpenFolder& folder, const std::string& name, const FileId& id) {
    FileStatus status;
    return StatusAt(folder, name, status) && status.regular && !status.link && status.id == id;
}

// Why the file is not treated after the matcher, run over the open file with the scan's
// chunk rules, did not find the category the scan found there (without a category: any);
// nullopt when it did. The file stays open; its position is left anywhere.
std::optional<std::string> ScanAgain(CFile& file, std::optional<Category> category,
                                     const ScannedFile& scanned, const SignatureMatcher& matcher) {
    CountingControl control;
    const FileScanResult again = ScanOpenFile(file, kScanChunkSize, matcher, control);
    if (!again.opened || again.code == FileScanResult::readError)
        return "it could not be read again: " + CFileException(again.cause, again.osError).GetErrorMessage();
    if (!again.Infected()) return std::string(kChangedSinceScan);
    const bool same = !scanned.category.empty() ? again.category == scanned.category
                                                : !category || CategoryFromName(again.category) == category;
    if (!same) return std::string(kChangedSinceScan);
    return std::nullopt;
}

// Opens the folder and the file and checks that it is the file the scan listed, unchanged.
Target OpenScanned(const ScannedFile& scanned, unsigned flags, std::optional<Category> category,
                   const SignatureMatcher& matcher) {
    Target t;
    t.where = OpenFolderOf(scanned.path, scanned.folders);
    if (!t.where.refusal.empty()) {
        t.refused = NotTreated(t.where.refusal);
        return t;
    }
    if (!t.where.Open()) {
        t.openError = CFileException(CFileException::CauseFromErrno(t.where.error), t.where.error);
        t.refused = NotTreated(NotOpened(*t.openError));
        return t;
    }
    FileStatus status;
    if (StatusAt(t.where.folder, t.where.name, status)) {
        if (status.link) {
            t.refused = NotTreated("it has been replaced by a symbolic link");
            return t;
        }
        if (!status.regular) {
            t.refused = NotTreated("it is not a regular file");
            return t;
        }
    }
    CFileException error;
    if (!t.file.OpenAt(t.where.folder, t.where.name, flags, &error)) {
        t.openError = error;
        t.refused = NotTreated(NotOpened(error));
        return t;
    }
    if (scanned.id && t.file.GetId() != *scanned.id) {
        t.refused = NotTreated("it has been replaced since the scan");
        return t;
    }
    const FileStamp now = t.file.GetStamp();
    if ((scanned.size && now.size != *scanned.size) || (scanned.stamp && now != *scanned.stamp)) {
        t.refused = NotTreated(kChangedSinceScan);
        return t;
    }
    t.attributes = t.file.GetAttributes();
    if (auto reason = ScanAgain(t.file, category, scanned, matcher)) t.refused = NotTreated(*reason);
    return t;
}

// The kept originals of one treatment: each file is kept before anything is changed, and
// every row is settled once the treatment is done, whatever became of it.
class Keeping {
public:
    Keeping(Quarantine* quarantine, const ScannedFile& file, std::string category, std::string action)
        : quarantine_(quarantine), file_(file), category_(std::move(category)), action_(std::move(action)) {}
    ~Keeping() {
        for (std::int64_t id : open_)
            quarantine_->Settle(id, "not treated", "the treatment did not take place");
    }
    Keeping(const Keeping&) = delete;
    Keeping& operator=(const Keeping&) = delete;

    // Keeps `open`, the file at `path` (the scanned file or its Companion host); false when
    // it could not be kept. Without a quarantine nothing is kept and the cure goes on.
    bool Keep(CFile& open, const FileAttributes& attributes, const std::string& path, const char* role,
              std::int64_t pair = 0) {
        if (quarantine_ == nullptr) return true;
        KeptFile facts;
        facts.drivePath = path;
        facts.hostPath = DriveTable::Get().ToHost(path).value_or(std::string());
        facts.role = role;
        facts.pair = pair;
        facts.category = category_;
        facts.action = action_;
        const auto id = quarantine_->Keep(open, facts, &attributes);
        if (!id) return false;
        ids_.push_back(*id);
        open_.push_back(*id);
        return true;
    }
    std::int64_t Last() const { return ids_.empty() ? 0 : ids_.back(); }
    // The originals are kept: the test hook may end the process here.
    void Kept() const {
        if (quarantine_ != nullptr) RunQuarantineStepHook(QuarantineStep::kept);
    }
    // Settles the row of the nth kept file (0: the first); all of them when n < 0.
    void Settle(const std::string& outcome, const std::string& reason = {}, int n = -1) {
        if (quarantine_ == nullptr) return;
        if (outcome != "not treated") RunQuarantineStepHook(QuarantineStep::treated);
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (n >= 0 && static_cast<std::size_t>(n) != i) continue;
            const auto it = std::find(open_.begin(), open_.end(), ids_[i]);
            if (it == open_.end()) continue;
            quarantine_->Settle(ids_[i], outcome, reason);
            open_.erase(it);
        }
    }
    // Runs `treat`; a file exception settles every open row as not treated with its message.
    template <typename F>
    auto Guard(F&& treat) {
        try {
            return treat();
        } catch (const CFileException& e) {
            Settle("not treated", e.GetErrorMessage());
            throw;
        }
    }

private:
    Quarantine* quarantine_;
    const ScannedFile& file_;
    std::string category_;
    std::string action_;
    std::vector<std::int64_t> ids_;
    std::vector<std::int64_t> open_;
};

CureOutcome HealInPlace(Category category, const ScannedFile& file, const SignatureMatcher& matcher,
                        Quarantine* quarantine) {
    Target t = OpenScanned(file, kRepairOpen, category, matcher);
    if (t.refused) return *t.refused;
    CFile& original = t.file;
    FileSource source(original);
    RecipeResult recipe = *PlanInPlace(category, source);
    if (recipe.Refused()) return NotTreated(recipe.refusal);
    if (!t.where.folder.Writable()) return NotTreated(kFolderNotWritable);
    Keeping kept(quarantine, file, std::string(CategoryName(category)), "heal");
    if (!kept.Keep(original, t.attributes, file.path, "file")) return NotTreated(kQuarantineFailed);
    kept.Kept();
    const FileId id = original.GetId();
    const OpenFolder& folder = t.where.folder;
    const bool installed = kept.Guard([&] {
        return InstallRepaired(source, *recipe.plan, folder, t.where.name, file.path, original, original,
                               [&] { return StillNames(folder, t.where.name, id); });
    });
    original.Abort();
    if (!installed) {
        kept.Settle("not treated", "it has been moved or replaced during its repair");
        return NotTreated("it has been moved or replaced during its repair");
    }
    kept.Settle("healed");
    return CureOutcome{CureOutcome::healed, {}};
}

CureOutcome HealCompanion(const ScannedFile& file, const SignatureMatcher& matcher, Quarantine* quarantine) {
    const std::string hostPath = CompanionHostName(file.path);
    Target t = OpenScanned(file, kRepairOpen, Category::companion, matcher);
    if (t.refused && t.openError) return *t.refused;
    const OpenFolder& folder = t.where.folder;
    const std::string hostName = UnescapeName(CompanionHostName(t.where.shownName));
    // Nothing of the user's may be lost: the host must be there, whole, before the infected
    // file is replaced.
    FileStatus hostStatus;
    if (folder.IsOpen()) {
        if (!StatusAt(folder, hostName, hostStatus))
            return NotTreated("its host " + hostPath + " is missing");
        if (hostStatus.link) return NotTreated("its host " + hostPath + " is a symbolic link");
        if (!hostStatus.regular) return NotTreated("its host " + hostPath + " is not a regular file");
        if (hostStatus.size < kCompanionInvertedSize)
            return NotTreated("its host " + hostPath + " is shorter than 10 bytes");
    }
    if (t.refused) return *t.refused;

    CFile& infected = t.file;
    CFile host;
    CFileException error;
    if (!host.OpenAt(folder, hostName, kRepairOpen, &error))
        return NotTreated("its host " + hostPath + " could not be opened: " + error.GetErrorMessage());
    if (host.GetId() != hostStatus.id) return NotTreated("its host " + hostPath + " has been replaced");
    const FileAttributes hostAttributes = host.GetAttributes();

    FileSource source(host);
    RecipeResult recipe = PlanCompanionHost(source);
    if (recipe.Refused()) return NotTreated(recipe.refusal);
    if (!folder.Writable()) return NotTreated(kFolderNotWritable);
    // Both files are kept: the infected one is replaced and the host removed.
    Keeping kept(quarantine, file, "Companion", "heal");
    if (!kept.Keep(host, hostAttributes, hostPath, "host")) return NotTreated(kQuarantineFailed);
    if (!kept.Keep(infected, t.attributes, file.path, "file", kept.Last()))
        return NotTreated(kQuarantineFailed);
    kept.Kept();
    const FileId infectedId = infected.GetId();
    const FileId hostId = host.GetId();
    const bool installed = kept.Guard([&] {
        return InstallRepaired(source, *recipe.plan, folder, t.where.name, file.path, infected, host, [&] {
            return StillNames(folder, t.where.name, infectedId) && StillNames(folder, hostName, hostId);
        });
    });
    infected.Abort();
    if (!installed) {
        kept.Settle("not treated", "it or its host has been moved or replaced during its repair");
        return NotTreated("it or its host has been moved or replaced during its repair");
    }
    kept.Settle("healed", {}, 1);
    // The host's bytes are under the file's name now; the host itself goes.
    kept.Guard([&] {
        if (StillNames(folder, hostName, hostId)) CFile::RemoveAt(folder, hostName, &host);
        return 0;
    });
    kept.Settle("healed");
    return CureOutcome{CureOutcome::healed, {}};
}

}  // namespace

CureOutcome KillFile(const ScannedFile& file, const SignatureMatcher& matcher, Quarantine* quarantine) {
    Target t = OpenScanned(file, kKillOpen, std::nullopt, matcher);
    // A file that is gone, held by another exclusive open or cannot be reached is reported
    // as the delete reports it.
    if (t.openError) throw *t.openError;
    if (t.refused) return *t.refused;
    if (!StillNames(t.where.folder, t.where.name, t.file.GetId()))
        return NotTreated("it has been moved or replaced during its repair");
    Keeping kept(quarantine, file, file.category, "kill");
    if (!kept.Keep(t.file, t.attributes, file.path, "file")) return NotTreated(kQuarantineFailed);
    kept.Kept();
    kept.Guard([&] {
        CFile::RemoveAt(t.where.folder, t.where.name, &t.file);
        return 0;
    });
    kept.Settle("deleted");
    return CureOutcome{CureOutcome::killed, {}};
}

CureOutcome HealFile(Category category, const ScannedFile& file, const SignatureMatcher& matcher,
                     Quarantine* quarantine) {
    if (category == Category::companion) return HealCompanion(file, matcher, quarantine);
    if (!IsCurable(category)) return CureOutcome{CureOutcome::leftAlone, {}};
    return HealInPlace(category, file, matcher, quarantine);
}

CureOutcome CureFile(Category category, CureAction action, const ScannedFile& file,
                     const SignatureMatcher& matcher, Quarantine* quarantine) {
    switch (action) {
        case CureAction::kill: {
            ScannedFile named = file;
            if (named.category.empty()) named.category = std::string(CategoryName(category));
            return KillFile(named, matcher, quarantine);
        }
        case CureAction::heal:
            return HealFile(category, file, matcher, quarantine);
        case CureAction::none:
            break;
    }
    return CureOutcome{CureOutcome::leftAlone, {}};
}
