#include "cli/CureStep.h"

#include <exception>
#include <string>
#include <unordered_set>

#include "cli/Interrupt.h"
#include "cure/Category.h"
#include "cure/Repairs.h"
#include "platform/File.h"

CategoryGroup GroupOf(std::string_view category) {
    const auto known = CategoryFromName(category);
    if (!known) return CategoryGroup::unknown;
    return IsCurable(*known) ? CategoryGroup::curable : CategoryGroup::incurable;
}

namespace {

// An incurable file is never healed: its group offers only None and Kill.
CureAction ActionFor(Category category, const CliOptions& options) {
    if (IsCurable(category)) return options.curable;
    return options.incurable == CureAction::kill ? CureAction::kill : CureAction::none;
}

}  // namespace

CureStepResult RunCureStep(const std::vector<ScanRecord>& infected, const std::vector<ScanRoot>& roots,
                           const CliOptions& options, const SignatureMatcher& matcher, Printer& sink,
                           Quarantine* quarantine) {
    CureStepResult result;
    // Arguments that overlap (a folder and a file inside it, or one path twice) list a file
    // more than once; it is treated once. Paths, not file ids, are compared: two hard links
    // are two names to treat, and treating one leaves the other infected.
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> seenLinks;  // links named twice, by the name given
    for (const ScanRecord& file : infected) {
        if (Interrupted()) break;  // interrupted: the files treated so far stay treated
        const ScanRoot& root = roots.at(file.entry);
        const std::string shown = root.Shown(file.path);
        // A link's target is not marked as seen: named again by its own path, it is treated.
        if (!(root.link ? seenLinks.insert(shown) : seen.insert(file.path)).second) continue;
        const auto category = CategoryFromName(file.category);
        auto refuse = [&](std::string reason) {
            ++result.notTreated;
            sink.Treated({shown, Treatment::notTreated, std::move(reason)});
        };
        if (!category) {
            refuse("no repair for the category " + file.category);
            continue;
        }
        const CureAction action = ActionFor(*category, options);
        if (action == CureAction::none) continue;  // the user chose to leave this group alone
        if (root.link) {
            refuse("a link");
            continue;
        }

        // Each file is treated once; a failure of one file does not stop the others.
        CureOutcome outcome;
        try {
            ScannedFile scanned{file.path, file.id, file.size};
            scanned.stamp = file.stamp;
            scanned.folders = file.folders;
            scanned.category = file.category;
            outcome = CureFile(*category, action, scanned, matcher, quarantine);
        } catch (const CFileException& e) {
            refuse(e.GetErrorMessage());
            continue;
        } catch (const std::exception& e) {
            refuse(e.what());
            continue;
        }
        switch (outcome.kind) {
            case CureOutcome::healed:
                ++result.healed;
                sink.Treated({shown, Treatment::healed, {}});
                break;
            case CureOutcome::killed:
                ++result.deleted;
                sink.Treated({shown, Treatment::deleted, {}});
                break;
            case CureOutcome::notTreated:
                refuse(outcome.reason);
                break;
            case CureOutcome::leftAlone:
                break;
        }
    }
    return result;
}
