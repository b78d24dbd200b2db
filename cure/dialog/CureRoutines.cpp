#include "cure/dialog/CureRoutines.h"

#include <initializer_list>
#include <utility>

#include "platform/qt/Thread.h"
#include "platform/qt/Wnd.h"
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

}  // namespace

CureAction CurableAction() {
    return FirstChecked({{IDC_CURABLE_NONE, CureAction::none},
                         {IDC_CURABLE_HEAL, CureAction::heal},
                         {IDC_CURABLE_KILL, CureAction::kill}});
}

CureAction IncurableAction() {
    return FirstChecked({{IDC_INCURABLE_NONE, CureAction::none}, {IDC_INCURABLE_KILL, CureAction::kill}});
}

CureOutcome CureWindows9x(const ScannedFile& file) { return CureFile(Category::windows9x, CurableAction(), file, TheSignatureMatcher()); }
CureOutcome CureParasitic(const ScannedFile& file) { return CureFile(Category::parasitic, CurableAction(), file, TheSignatureMatcher()); }
CureOutcome CureCom(const ScannedFile& file) { return CureFile(Category::com, CurableAction(), file, TheSignatureMatcher()); }
CureOutcome CureCompanion(const ScannedFile& file) { return CureFile(Category::companion, CurableAction(), file, TheSignatureMatcher()); }
CureOutcome CureOverwrite(const ScannedFile& file) { return CureFile(Category::overwrite1, IncurableAction(), file, TheSignatureMatcher()); }
