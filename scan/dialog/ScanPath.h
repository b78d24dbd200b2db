// ScanPath: the dialog's scan walk of one selection entry, the scan pipeline (RunScan) with
// one job on the calling thread. Every executable file under the entry goes to the file
// matcher (MatchFileResult); each infected file becomes a log line (when a log is open) and a
// row of the results list.
#pragma once

#include <cstdio>
#include <string>

class CProgressCtrl;
class CListCtrl;

// 0 when the walk is complete, 1 when the user asked the scan to stop.
int ScanPath(const std::string& entry, FILE* log, CProgressCtrl* progressBar, CListCtrl* results);
