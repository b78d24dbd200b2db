// DialogScanControl: the dialog's answers to a file scan. The stop request is the Go
// button's caption reading exactly "Go"; every read steps the progress bar by its byte count
// (PBM_DELTAPOS). Both go through the control layer's mirrored state, so a chunk costs a
// caption read and a position update, never a wait for the user-interface thread.
// Also here: the caption-ticker message for a file that could not be opened or read.
#pragma once

#include "scan/FileScan.h"

class CProgressCtrl;
class CWnd;

class DialogScanControl : public ScanControl {
public:
    explicit DialogScanControl(CProgressCtrl* progressBar);
    bool StopRequested() override;
    void Advance(uint32_t bytesRead) override;

private:
    CProgressCtrl* progressBar_;
    CWnd* goButton_ = nullptr;
};

// "Error while reading from file" after a failed read, "Error while opening file" for an
// executable file that could not be opened; nothing otherwise.
void TellUserOfUnscannedFile(const FileScanResult& result);
