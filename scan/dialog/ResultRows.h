// ResultRows: the rows of the results list and, beside them, the facts of each row's scan
// (path, category, file identity and size), so that the cure pass can tell duplicate rows
// apart and check that a file is still the one that was scanned. The table is process-wide,
// appended with every row and cleared whenever the rows are deleted; a lock guards it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "scan/ScanSink.h"

class CListCtrl;

// The text before the category in column 1 of a row; the cure pass takes the category as
// column 1 without its characters.
inline constexpr std::string_view kInfectedByPrefix = "Infected by ";
// Bound on the LVM_SCROLL attempts of the bring-into-view loop.
inline constexpr int kMaxScrollAttempts = 10000;

// A row's facts are the scan's record of its file (path, category, id, size, stamp, folders).
using ResultRowFacts = ScanRecord;

// Inserts a row at the index equal to the result count (LVIF_TEXT item with the path,
// column 1 "Infected by " + category), brings it into view, adds 1 to the result count and
// appends the facts to the table.
void AppendResultRow(CListCtrl* results, const ResultRowFacts& facts);

// Deletes all rows of the list (when given), sets the result count to 0 and clears the table.
void ClearResults(CListCtrl* results);

// The facts of row `index`, nullopt when there is no such row in the table.
std::optional<ResultRowFacts> ResultRowAt(int32_t index);
// A copy of the whole table, in row order.
std::vector<ResultRowFacts> ResultRowsSnapshot();
