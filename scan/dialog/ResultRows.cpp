#include "scan/dialog/ResultRows.h"

#include <mutex>

#include "platform/ui/ListCtrl.h"
#include "scan/dialog/ResultCount.h"

namespace {

struct Table {
    std::mutex lock;
    std::vector<ResultRowFacts> rows;
};

Table& TheTable() {
    // Never freed: the scan thread may still add a row while the process ends.
    static auto* table = new Table;
    return *table;
}

}  // namespace

void AppendResultRow(CListCtrl* results, const ResultRowFacts& facts) {
    std::atomic<int32_t>& count = TheResultCount();
    const int32_t index = count.load();
    if (results != nullptr) {
        // Item text only: no image, state or item data.
        const int row = results->InsertItem(index, facts.path);
        if (row >= 0) {
            results->SetItemText(row, 1, std::string(kInfectedByPrefix) + facts.category);
            // Bring the row into view, scrolling one unit down while the list cannot.
            int attempts = 0;
            while (results->SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), 0) == 0 &&
                   attempts++ < kMaxScrollAttempts)
                results->SendMessage(LVM_SCROLL, 0, 1);
        }
    }
    Table& table = TheTable();
    std::lock_guard guard(table.lock);
    table.rows.push_back(facts);
    count.fetch_add(1);
}

void ClearResults(CListCtrl* results) {
    Table& table = TheTable();
    std::lock_guard guard(table.lock);
    if (results != nullptr) results->SendMessage(LVM_DELETEALLITEMS, 0, 0);
    TheResultCount().store(0);
    table.rows.clear();
}

std::optional<ResultRowFacts> ResultRowAt(int32_t index) {
    Table& table = TheTable();
    std::lock_guard guard(table.lock);
    if (index < 0 || static_cast<std::size_t>(index) >= table.rows.size()) return std::nullopt;
    return table.rows[static_cast<std::size_t>(index)];
}

std::vector<ResultRowFacts> ResultRowsSnapshot() {
    Table& table = TheTable();
    std::lock_guard guard(table.lock);
    return table.rows;
}
