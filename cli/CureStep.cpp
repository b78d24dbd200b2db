#include "cli/CureStep.h"

CategoryGroup GroupOf(std::string_view category) {
    if (category == "COM" || category == "Companion" || category == "Parasitic" || category == "Windows_9x") {
        return CategoryGroup::curable;
    }
    if (category == "Overwrite1" || category == "Overwrite2") return CategoryGroup::incurable;
    return CategoryGroup::unknown;
}

CureStepResult RunCureStep(const std::vector<InfectedReport>& infected, const CliOptions& options,
                           ResultSink& sink) {
    CureStepResult result;
    for (const InfectedReport& file : infected) {
        const CategoryGroup group = GroupOf(file.category);
        if (group == CategoryGroup::curable && options.curable == CurableAction::none) continue;
        if (group == CategoryGroup::incurable && options.incurable == IncurableAction::none) continue;
        ++result.notTreated;
        sink.Treated({file.shownPath, Treatment::notTreated,
                      group == CategoryGroup::unknown ? "no repair for the category " + file.category
                                                      : "the repairs are not built in"});
    }
    return result;
}
