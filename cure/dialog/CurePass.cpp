#include "cure/dialog/CurePass.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cure/Category.h"
#include "cure/dialog/CureRoutines.h"
#include "platform/File.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/MessageBox.h"
#include "res/Resource.h"
#include "scan/dialog/ResultCount.h"
#include "scan/dialog/ResultRows.h"

namespace {

// The category in column 1 of a row: the text after "Infected by ", empty when there is none.
std::string CategoryOfColumn(const std::string& column1) {
    return column1.size() > kInfectedByPrefix.size() ? column1.substr(kInfectedByPrefix.size())
                                                     : std::string();
}

bool SameFacts(const ResultRowFacts& a, const ResultRowFacts& b) {
    return a.path == b.path && a.category == b.category && a.id == b.id && a.size == b.size &&
           a.stamp == b.stamp && a.folders == b.folders;
}

bool SameTable(const std::vector<ResultRowFacts>& a, const std::vector<ResultRowFacts>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!SameFacts(a[i], b[i])) return false;
    }
    return true;
}

// The rows that a pass stopped by a file exception had already treated, with the table they
// belong to and what each treatment left at the row's path: a second Heal of the same list
// passes over them. A row counts as treated only while its path still shows that result (the
// file gone after Kill, the healed file after Heal), so a file put back under the same name,
// even on a reused inode after Reset and a new scan, is treated again.
struct AfterTreatment {
    bool exists = false;
    FileId id;
};

AfterTreatment Look(const std::string& path) {
    FileStatus status;
    if (!CFile::GetStatus(path, status, false)) return AfterTreatment{};
    return AfterTreatment{true, status.id};
}

bool SameAfter(const AfterTreatment& a, const AfterTreatment& b) {
    return a.exists == b.exists && (!a.exists || a.id == b.id);
}

struct TreatedRows {
    std::vector<ResultRowFacts> table;
    std::map<int, AfterTreatment> rows;

    bool Treated(int row, const std::string& path) const {
        const auto it = rows.find(row);
        return it != rows.end() && SameAfter(it->second, Look(path));
    }
};

TreatedRows& TheTreatedRows() {
    static TreatedRows treated;
    return treated;
}

CureOutcome RunRoutine(Category category, const ScannedFile& file) {
    switch (category) {
        case Category::com:
            return CureCom(file);
        case Category::companion:
            return CureCompanion(file);
        case Category::overwrite1:
        case Category::overwrite2:
            return CureOverwrite(file);
        case Category::parasitic:
            return CureParasitic(file);
        case Category::windows9x:
            return CureWindows9x(file);
    }
    return CureOutcome{CureOutcome::leftAlone, {}};
}

struct Untreated {
    std::string path;
    std::string reason;
};

std::string Report(const std::vector<Untreated>& untreated) {
    std::string text = "These files were left as they were and stay in the list:\n";
    for (const Untreated& file : untreated) {
        text += "\n" + file.path + ": " + file.reason;
        if (text.back() != '.') text += '.';
    }
    return text;
}

}  // namespace

void RunCurePass(CWnd* dialog) {
    if (dialog == nullptr) return;
    auto* results = dynamic_cast<CListCtrl*>(dialog->GetDlgItem(IDC_RESULTS));
    if (results == nullptr) return;
    std::atomic<int32_t>& count = TheResultCount();

    const std::vector<ResultRowFacts> table = ResultRowsSnapshot();
    TreatedRows& treated = TheTreatedRows();
    if (!SameTable(treated.table, table)) treated = TreatedRows{table, {}};

    std::vector<int> keep;             // rows whose file was not treated, in row order
    std::vector<Untreated> untreated;  // each file once
    std::map<std::string, bool> seen;  // path -> its row stays
    for (int i = 0; i < count.load(); ++i) {
        const std::string column1 = results->GetItemText(i, 1);
        const std::string category = CategoryOfColumn(column1);
        const std::optional<Category> known = CategoryFromName(category);
        if (!known) continue;  // no routine: nothing is done, the row goes
        const std::string path = results->GetItemText(i, 0);

        // One file is treated once: a row treated by an earlier, stopped pass is passed over,
        // and a path listed again shares the fate of its first row.
        if (treated.Treated(i, path)) continue;
        if (const auto it = seen.find(path); it != seen.end()) {
            if (it->second) keep.push_back(i);
            continue;
        }

        CureOutcome outcome;
        const auto facts = static_cast<std::size_t>(i) < table.size()
                               ? std::optional(table[static_cast<std::size_t>(i)])
                               : std::nullopt;
        if (!facts || facts->path != path) {
            outcome = CureOutcome{CureOutcome::notTreated, "it is not the file the scan listed"};
        } else {
            // A file exception leaves the pass here, with every row still listed.
            ScannedFile scanned{path, facts->id, facts->size};
            scanned.stamp = facts->stamp;
            scanned.folders = facts->folders;
            scanned.category = category;
            outcome = RunRoutine(*known, scanned);
        }
        if (outcome.Treated()) treated.rows[i] = Look(path);
        const bool stays = outcome.kind == CureOutcome::notTreated;
        seen.emplace(path, stays);
        if (stays) {
            keep.push_back(i);
            untreated.push_back(Untreated{path, outcome.reason});
        }
    }

    // The pass ran to its end: the treated rows go, the untreated ones are listed again.
    std::vector<ResultRowFacts> kept;
    for (int row : keep) {
        ResultRowFacts facts;
        if (static_cast<std::size_t>(row) < table.size()) facts = table[static_cast<std::size_t>(row)];
        facts.path = results->GetItemText(row, 0);
        const std::string column1 = results->GetItemText(row, 1);
        facts.category = CategoryOfColumn(column1);
        kept.push_back(std::move(facts));
    }
    ClearResults(results);
    treated = TreatedRows{};
    for (const ResultRowFacts& facts : kept) AppendResultRow(results, facts);

    if (kept.empty()) {
        if (CWnd* exit = dialog->GetDlgItem(IDC_EXIT)) exit->SetWindowText("Exit");
        if (CWnd* go = dialog->GetDlgItem(IDC_GO)) go->SetWindowText("Go");
    } else {
        // Go still reads "Heal" and Exit "Reset": the untreated files can be tried again or
        // cleared with Reset.
        AfxMessageBox(Report(untreated), MB_OK | MB_ICONSTOP);
    }
}
