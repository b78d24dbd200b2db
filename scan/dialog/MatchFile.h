// MatchFile: the dialog's file matcher. It scans one file with the process-wide matcher,
// polls the Go button's caption before every chunk (exactly "Go" is the stop request) and
// steps the progress bar by every read's byte count.
#pragma once

#include <cstdint>
#include <string>

#include "scan/FileScan.h"

class CProgressCtrl;

// 0: the file is done (searched to its end, not executable by name, or not opened);
// 1: stop asked for, the file not finished; 2: a read failed with bytes of the file unread
// (after part of a chunk, or before any byte of a chunk short of the file's end).
// `category` receives the name of the signature found or empty; it is left unchanged when
// the name is not executable or the scan stopped. A file found infected before its read
// failed gives 2 with the category set. A file that cannot be opened or read is shown in the
// caption ticker.
int MatchFile(const std::string& path, int32_t chunkSize, std::string& category, CProgressCtrl* progressBar);

// The same scan with everything it learnt about the file: the scan walk's file scan (ScanPath).
FileScanResult MatchFileResult(const std::string& path, int32_t chunkSize, CProgressCtrl* progressBar);
