#include "cure/dialog/CureRoutines.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "cure/Quarantine.h"

#include "platform/ui/Thread.h"
#include "platform/ui/Wnd.h"
#include "res/Resource.h"
#include "scan/TheSignatureMatcher.h"

namespace {

CureAction FirstChecked(std::initializer_list<std::pair<int, CureAction>> group) {
    CWnd* dialog = AfxGetMainWnd();
    if (dialog == nullptr) return CureAction::none;
    for (const auto& [id, action] : group) {
        if (dialog->IsDlgButtonChecked(id)) return action;
    }
    return CureAction::none;
}

// The dialog's quarantine, opened at the first cure of the process (which settles the rows a
// dead process left pending) and again whenever the folder the environment names changes or
// the store could not be opened before; null when keeping is turned off.
Quarantine* DialogQuarantine() {
    static std::string folder;
    static std::unique_ptr<Quarantine> open;
    const auto wanted = Quarantine::StoreFolder();
    if (!wanted) {
        open.reset();
        return nullptr;
    }
    if (!open || !open->Ok() || folder != *wanted) {
        folder = *wanted;
        open = Quarantine::Open(folder);
    }
    return open.get();
}

CureOutcome Cure(Category category, CureAction action, const ScannedFile& file) {
    return CureFile(category, action, file, TheSignatureMatcher(), DialogQuarantine());
}

}  // namespace

CureAction CurableAction() {
    return FirstChecked({{IDC_CURABLE_NONE, CureAction::none},
                         {IDC_CURABLE_HEAL, CureAction::heal},
                         {IDC_CURABLE_KILL, CureAction::kill}});
}

CureAction IncurableAction() {
    return FirstChecked({{IDC_INCURABLE_NONE, CureAction::none}, {IDC_INCURABLE_KILL, CureAction::kill}});
}

CureOutcome CureWindows9x(const ScannedFile& file) {
    return Cure(Category::windows9x, CurableAction(), file);
}
CureOutcome CureParasitic(const ScannedFile& file) {
    return Cure(Category::parasitic, CurableAction(), file);
}
CureOutcome CureCom(const ScannedFile& file) { return Cure(Category::com, CurableAction(), file); }
CureOutcome CureCompanion(const ScannedFile& file) {
    return Cure(Category::companion, CurableAction(), file);
}
CureOutcome CureOverwrite(const ScannedFile& file) {
    return Cure(Category::overwrite1, IncurableAction(), file);
}
