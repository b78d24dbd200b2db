#include "cure/Repairs.h"

#include <string_view>

#include "cure/AtomicInstall.h"
#include "cure/ByteSource.h"
#include "cure/Recipes.h"
#include "platform/File.h"

namespace {

constexpr unsigned kRepairOpen = CFile::modeReadWrite | CFile::shareExclusive | CFile::noFollow;

CureOutcome NotTreated(std::string reason) { return CureOutcome{CureOutcome::notTreated, std::move(reason)}; }

std::string NotOpened(const CFileException& e) { return "it could not be opened: " + e.GetErrorMessage(); }

// Every folder on the path below the drive's root must be a folder, not a link to one.
std::optional<std::string> CheckFolders(std::string_view path) {
    const std::size_t root = path.find('\\');
    if (root == std::string_view::npos) return std::nullopt;
    for (std::size_t sep = path.find('\\', root + 1); sep != std::string_view::npos; sep = path.find('\\', sep + 1)) {
        FileStatus status;
        if (!CFile::GetStatus(path.substr(0, sep), status, false)) return std::nullopt;
        if (status.link) return "a folder on its path is a symbolic link";
        if (!status.directory) return "a folder on its path is not a folder";
    }
    return std::nullopt;
}

// True when the path still names the open file, through real folders only.
bool StillNames(std::string_view path, const FileId& id) {
    if (CheckFolders(path)) return false;
    FileStatus status;
    return CFile::GetStatus(path, status, false) && status.regular && !status.link && status.id == id;
}

// Opens the scanned file for its repair; a refusal or nullopt when it is open.
std::optional<CureOutcome> OpenForRepair(const ScannedFile& file, CFile& out) {
    if (auto reason = CheckScannedFile(file)) return NotTreated(*reason);
    CFileException error;
    if (!out.Open(file.path, kRepairOpen, &error)) return NotTreated(NotOpened(error));
    if ((file.id && out.GetId() != *file.id) || (file.size && out.GetLength() != *file.size)) {
        out.Abort();
        return NotTreated("it has been replaced since the scan");
    }
    return std::nullopt;
}

CureOutcome HealInPlace(Category category, const ScannedFile& file) {
    CFile original;
    if (auto refused = OpenForRepair(file, original)) return *refused;
    FileSource source(original);
    RecipeResult recipe = *PlanInPlace(category, source);
    if (recipe.Refused()) return NotTreated(recipe.refusal);
    const FileId id = original.GetId();
    const bool installed = InstallRepaired(source, *recipe.plan, file.path, original.GetMode(),
                                           [&] { return StillNames(file.path, id); });
    original.Abort();
    if (!installed) return NotTreated("it has been moved or replaced during its repair");
    return CureOutcome{CureOutcome::healed, {}};
}

CureOutcome HealCompanion(const ScannedFile& file) {
    const std::string hostPath = CompanionHostName(file.path);
    // Nothing of the user's may be lost: the host must be there, whole, before the infected
    // file is replaced.
    FileStatus hostStatus;
    if (!CFile::GetStatus(hostPath, hostStatus, false)) return NotTreated("its host " + hostPath + " is missing");
    if (hostStatus.link) return NotTreated("its host " + hostPath + " is a symbolic link");
    if (!hostStatus.regular) return NotTreated("its host " + hostPath + " is not a regular file");
    if (hostStatus.size < kCompanionInvertedSize)
        return NotTreated("its host " + hostPath + " is shorter than 10 bytes");

    CFile infected;
    if (auto refused = OpenForRepair(file, infected)) return *refused;
    CFile host;
    CFileException error;
    if (!host.Open(hostPath, kRepairOpen, &error))
        return NotTreated("its host " + hostPath + " could not be opened: " + error.GetErrorMessage());
    if (host.GetId() != hostStatus.id) return NotTreated("its host " + hostPath + " has been replaced");

    FileSource source(host);
    RecipeResult recipe = PlanCompanionHost(source);
    if (recipe.Refused()) return NotTreated(recipe.refusal);
    const FileId infectedId = infected.GetId();
    const FileId hostId = host.GetId();
    const bool installed = InstallRepaired(source, *recipe.plan, file.path, host.GetMode(), [&] {
        return StillNames(file.path, infectedId) && StillNames(hostPath, hostId);
    });
    infected.Abort();
    host.Abort();
    if (!installed) return NotTreated("it or its host has been moved or replaced during its repair");
    // The host's bytes are under the file's name now; the host itself goes.
    CFile::Remove(hostPath);
    return CureOutcome{CureOutcome::healed, {}};
}

}  // namespace

std::optional<std::string> CheckScannedFile(const ScannedFile& file) {
    if (auto reason = CheckFolders(file.path)) return reason;
    FileStatus status;
    if (!CFile::GetStatus(file.path, status, false)) return std::nullopt;
    if (status.link) return "it has been replaced by a symbolic link";
    if (!status.regular) return "it is not a regular file";
    if ((file.id && status.id != *file.id) || (file.size && status.size != *file.size))
        return "it has been replaced since the scan";
    return std::nullopt;
}

CureOutcome KillFile(const ScannedFile& file) {
    if (auto reason = CheckScannedFile(file)) return NotTreated(*reason);
    CFile::Remove(file.path);
    return CureOutcome{CureOutcome::killed, {}};
}

CureOutcome HealFile(Category category, const ScannedFile& file) {
    if (category == Category::companion) return HealCompanion(file);
    if (!IsCurable(category)) return CureOutcome{CureOutcome::leftAlone, {}};
    return HealInPlace(category, file);
}

CureOutcome CureFile(Category category, CureAction action, const ScannedFile& file) {
    switch (action) {
        case CureAction::kill: return KillFile(file);
        case CureAction::heal: return HealFile(category, file);
        case CureAction::none: break;
    }
    return CureOutcome{CureOutcome::leftAlone, {}};
}
