// FillDriveList: step 8 of the main dialog's initialisation, the drive list filled with one
// "[-x-]" entry per drive. Each platform has its own (CMake picks app/posix/ or app/win32/):
// over the drive table on Linux, through the system's drive listing for combo boxes on
// Windows.
#pragma once

class CDialog;
class CComboBox;

// `drives` is the dialog's drive list (IDC_DRIVE); its entries are replaced.
void FillDriveList(CDialog& dialog, CComboBox& drives);
