// The drive list's and the folder tree's notifications of the main dialog.
#include "app/ScannerDialog.h"

void CScannerDialog::OnSelchangeDrive() {}

void CScannerDialog::OnDblclkTree(NMHDR* /*pNMHDR*/, LRESULT* pResult) { *pResult = 0; }

void CScannerDialog::OnKeydownTree(NMHDR* /*pNMHDR*/, LRESULT* pResult) { *pResult = 0; }

void CScannerDialog::OnRclickTree(NMHDR* /*pNMHDR*/, LRESULT* pResult) { *pResult = 0; }
