// The commands of the main dialog's buttons: Go (dispatched by its caption to the scan run,
// the stop request or the cure pass), Options, Exit (Reset, or the end of the process) and
// Make log file.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/CaptionTicker.h"
#include "app/ScannerDialog.h"
#include "app/WindowSize.h"
#include "cure/dialog/CurePass.h"
#include "res/Resource.h"
#include "scan/dialog/ResultRows.h"
#include "scan/dialog/ScanMessages.h"
#include "scan/dialog/ScanRun.h"

void CScannerDialog::OnGo() {
    // The caption is read once: one click acts on at most one branch.
    const std::string caption = m_go.GetWindowText();
    if (caption == "Go") {
        // The worker's messages (log file, read errors) go to the caption ticker.
        SetScanMessageHandler([](const std::string& message) { ShowTickerMessage(message); });
        if (StartScanRun(this) == ScanStart::NothingSelected) ShowTickerMessage("Nothing selected");
    }
    if (caption == "Stop") RequestScanStop(this);
    if (caption == "Heal") RunCurePass(this);
}

void CScannerDialog::OnOptions() {
    // The current width decides, not the caption: the frame may have been resized by hand.
    if (GetWindowRect().Width() < kWideFrom) {
        SetOuterSize(kWideWidth, kWindowHeight);
        m_options.SetWindowText("<--  Done");
    } else {
        SetOuterSize(kNarrowWidth, kWindowHeight);
        m_options.SetWindowText("Options  -->");
    }
}

void CScannerDialog::OnExit() {
    if (m_exit.GetWindowText() == "Reset") {
        ClearResults(&m_results);
        m_exit.SetWindowText("Exit");
        m_go.SetWindowText("Go");
        return;
    }
    KillTimer(TICKER_TIMER_ID);
    // The process ends here, with a scan's worker possibly still running: every C stream
    // (the scan log among them) is flushed, and the exit-time destructors are not run, since
    // they would tear down what that worker still uses.
    std::fflush(nullptr);
    _exit(0);
}

void CScannerDialog::OnMakeLog() {
    const bool on = IsDlgButtonChecked(IDC_MAKE_LOG);
    for (int id : {IDC_LOG_NAME, IDC_APPEND, IDC_OVERWRITE}) {
        if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on);
    }
}
