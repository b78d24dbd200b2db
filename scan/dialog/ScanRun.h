// ScanRun: the scan run of the main dialog. The Go branch starts it on a worker thread,
// the Stop branch asks it to stop, and ScanThreadProc is the worker's procedure: it empties
// the results list, opens the scan log when one is asked for, totals the executable files
// under the selection to set the progress range, scans entry after entry and leaves the Go
// and Exit captions in the state that the result calls for.
//
// Only one run exists at a time. A run is active from the Go press that starts it until
// its worker has set the final captions, after which the worker touches the dialog no more;
// while a stop is pending the Go button reads "Go" but is disabled, and a press of Go (from
// code as from the user) starts nothing.
#pragma once

#include <functional>

class CWnd;

// What a press of Go in the idle state did.
enum class ScanStart {
    Started,          // the Go caption reads "Stop" and the worker runs
    NothingSelected,  // the selection list is empty: the caller shows "Nothing selected"
    StillRunning,     // the previous run has not ended yet: nothing happened
    NotStarted,       // no dialog, or no thread could be started: nothing happened
};

// The Go branch, on the user-interface thread: with an empty selection list nothing but the
// answer NothingSelected; otherwise the Go caption becomes "Stop" and the worker starts
// with the main window (or `dialog` when there is none) as its parameter.
ScanStart StartScanRun(CWnd* dialog);

// The Stop branch, on the user-interface thread: the Go caption becomes "Go", the stop
// request that the file matcher sees before its next chunk. The button stays disabled
// until the worker has ended. Nothing when the run has already ended.
void RequestScanStop(CWnd* dialog);

// True from the start of a run until its worker has finished with the dialog (it may still
// be returning from its procedure, touching nothing).
bool ScanRunActive();

// The worker's procedure, given the main dialog. 0 after a run that went through its
// passes, stopped or not; 1 when the log has no name or cannot be opened, or when there
// is no dialog.
unsigned ScanThreadProc(void* dialog);

// Observation point for tests: called on the worker before each row of each pass
// (pass 1: totals, pass 2: scan) with the pass and the row's index. Empty by default.
using ScanRunRowHook = std::function<void(int pass, int row)>;
void SetScanRunRowHook(ScanRunRowHook hook);
