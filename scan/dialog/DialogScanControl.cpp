/*
 * Links a file scan to the dialog: the scan asks here whether to stop, reports its progress here,
 * and its failure becomes at most one message.
 */
#include "scan/dialog/DialogScanControl.h"

#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/Thread.h"
#include "platform/ui/Wnd.h"
#include "res/Resource.h"
#include "scan/dialog/ScanMessages.h"

DialogScanControl::DialogScanControl(CProgressCtrl* progressBar) : progressBar_(progressBar) {}

bool DialogScanControl::StopRequested() {
    // The button is looked up once per file and its caption read before every chunk.
    if (goButton_ == nullptr) {
        CWnd* main = AfxGetMainWnd();
        // With no window or button found the scan simply goes on, and the lookup is tried again at
        // the next call.
        if (main == nullptr) return false;
        goButton_ = main->GetDlgItem(IDC_GO);
        if (goButton_ == nullptr) return false;
    }
    return goButton_->GetWindowText() == "Go";
}

void DialogScanControl::Advance(uint32_t bytesRead) {
    if (progressBar_ != nullptr) progressBar_->SendMessage(PBM_DELTAPOS, bytesRead, 0);
}

void TellUserOfUnscannedFile(const FileScanResult& result) {
    if (result.code == FileScanResult::readError)
        ShowScanMessage(kReadErrorMessage);
    else if (result.executable && !result.opened)
        ShowScanMessage(kOpenErrorMessage);
}
