#include "scan/dialog/ScanRun.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/TextStream.h"
#include "platform/ui/Controls.h"
#include "res/Resource.h"
#include "scan/ScanLog.h"
#include "scan/ScanPipeline.h"
#include "scan/dialog/ResultCount.h"
#include "scan/dialog/ResultRows.h"
#include "scan/dialog/ScanMessages.h"
#include "scan/dialog/ScanPath.h"

namespace {

// Whether a run is active, and the lock that makes the captions' changes at a run's start,
// at a stop request and at a run's end each happen as one step: a stop request that comes
// after the run has set its final captions changes nothing, and the end of a run never
// leaves the Go button disabled.
std::atomic<bool> g_runActive{false};

std::mutex& RunStateLock() {
    static auto* lock = new std::mutex;  // never freed: a worker may outlive static destruction
    return *lock;
}

struct HookSlot {
    std::mutex lock;
    ScanRunRowHook hook;
};

HookSlot& TheHookSlot() {
    static auto* slot = new HookSlot;  // never freed: a worker may outlive static destruction
    return *slot;
}

void CallRowHook(int pass, int row) {
    ScanRunRowHook hook;
    {
        HookSlot& slot = TheHookSlot();
        std::lock_guard guard(slot.lock);
        hook = slot.hook;
    }
    if (hook) hook(pass, row);
}

template <class T>
T* Control(CWnd* dialog, int id) {
    return dynamic_cast<T*>(dialog->GetDlgItem(id));
}

// Walks the selection list's rows in index order, reading each row when it is reached:
// the list may change while the pass runs, so the row count is asked again after each row
// and the pass ends where the list ends.
template <class Visit>
void ForEachSelectionRow(CListCtrl& selection, int pass, Visit visit) {
    int handled = 0;
    int row = -1;
    while (handled < selection.GetItemCount()) {
        CallRowHook(pass, handled);
        row = selection.GetNextItem(row, LVNI_ALL);
        if (row < 0) break;
        if (!visit(selection.GetItemText(row, 0))) break;
        ++handled;
    }
}

// Ends a run that could not open its log: the message, the Go caption back to "Go".
unsigned FailRun(CButton& go, const char* message) {
    ShowScanMessage(message);
    std::lock_guard guard(RunStateLock());
    go.SetWindowText("Go");
    go.EnableWindow(true);
    g_runActive = false;
    return 1;
}

}  // namespace

bool ScanRunActive() { return g_runActive.load(); }

void SetScanRunRowHook(ScanRunRowHook hook) {
    HookSlot& slot = TheHookSlot();
    std::lock_guard guard(slot.lock);
    slot.hook = std::move(hook);
}

ScanStart StartScanRun(CWnd* dialog) {
    if (dialog == nullptr) return ScanStart::NotStarted;
    std::lock_guard guard(RunStateLock());
    // A run that is still ending (stop pending) keeps the dialog: no second run beside it.
    if (g_runActive.load()) return ScanStart::StillRunning;
    auto* selection = Control<CListCtrl>(dialog, IDC_SELECTION);
    auto* go = Control<CButton>(dialog, IDC_GO);
    if (selection == nullptr || go == nullptr) return ScanStart::NotStarted;
    if (selection->GetItemCount() == 0) return ScanStart::NothingSelected;
    g_runActive = true;
    go->SetWindowText("Stop");
    CWnd* mainWindow = AfxGetMainWnd();
    if (AfxBeginThread(&ScanThreadProc, mainWindow != nullptr ? mainWindow : dialog, THREAD_PRIORITY_NORMAL,
                       0, 0, nullptr) == nullptr) {
        // No thread: nothing runs, so the dialog goes back to idle.
        g_runActive = false;
        go->SetWindowText("Go");
        return ScanStart::NotStarted;
    }
    return ScanStart::Started;
}

void RequestScanStop(CWnd* dialog) {
    if (dialog == nullptr) return;
    auto* go = Control<CButton>(dialog, IDC_GO);
    if (go == nullptr) return;
    std::lock_guard guard(RunStateLock());
    // The run has just ended and set its final captions: there is nothing left to stop.
    if (!g_runActive.load()) return;
    go->SetWindowText("Go");
    // The worker ends at its next stop check; until then the button shows that the run is
    // stopping and takes no press. The worker enables it again as it ends.
    go->EnableWindow(false);
}

unsigned ScanThreadProc(void* param) {
    auto* dialog = static_cast<CWnd*>(param);
    if (dialog == nullptr) return 1;
    auto* results = Control<CListCtrl>(dialog, IDC_RESULTS);
    auto* selection = Control<CListCtrl>(dialog, IDC_SELECTION);
    auto* progress = Control<CProgressCtrl>(dialog, IDC_PROGRESS);
    auto* go = Control<CButton>(dialog, IDC_GO);
    auto* exitButton = Control<CButton>(dialog, IDC_EXIT);
    if (results == nullptr || selection == nullptr || progress == nullptr || go == nullptr ||
        exitButton == nullptr) {
        std::lock_guard guard(RunStateLock());
        g_runActive = false;
        return 1;
    }

    // 1. A fresh results list, and a run's own count of the messages shown once per run.
    ClearResults(results);
    BeginScanRunMessages();

    // 2.-5. The log options, read once, and the log.
    const char* mode = "a";
    if (dialog->IsDlgButtonChecked(IDC_APPEND))
        mode = "a";
    else if (dialog->IsDlgButtonChecked(IDC_OVERWRITE))
        mode = "w";
    FILE* log = nullptr;
    if (dialog->IsDlgButtonChecked(IDC_MAKE_LOG)) {
        const std::string name = dialog->GetDlgItemText(IDC_LOG_NAME);
        if (name.empty()) return FailRun(*go, "Log file name missing");
        log = OpenTextStream(name, mode);
        if (log == nullptr) return FailRun(*go, "Can't open log file");
        WriteScanStarted(log, LogTimeNow());
    }

    // 6. First pass: the total of all executable files under the selection.
    int64_t total = 0;
    ForEachSelectionRow(*selection, 1, [&](const std::string& entry) {
        total += TotalSize(entry);
        return true;
    });

    // 7.-8. The progress range, in bytes like the matcher's steps.
    progress->SetRange64(0, total);
    progress->SetPos(0);
    WriteSummarySize(log, total);

    // 9. Second pass: scan entry after entry until the end or a stop.
    ForEachSelectionRow(*selection, 2, [&](const std::string& entry) {
        return ScanPath(entry, log, progress, results) != 1;
    });

    // 10. The closing line; the log is closed before the captions show that the run has
    // ended, so that whoever sees the end finds the log complete.
    if (log != nullptr) {
        WriteScanFinished(log, LogTimeNow());
        std::fclose(log);
    }

    // 11. The run state that the result calls for. After this step the worker touches the
    // dialog no more.
    std::lock_guard guard(RunStateLock());
    if (TheResultCount().load() != 0) {
        exitButton->SetWindowText("Reset");
        go->SetWindowText("Heal");
    } else {
        go->SetWindowText("Go");
    }
    go->EnableWindow(true);
    g_runActive = false;
    return 0;
}
