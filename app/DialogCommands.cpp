// The commands of the main dialog's buttons: Go, Options, Exit and Make log file.
#include "app/ScannerDialog.h"

void CScannerDialog::OnGo() {}

void CScannerDialog::OnOptions() {}

void CScannerDialog::OnExit() {}

void CScannerDialog::OnMakeLog() {}
