// DlgDirListComboBox: the system's directory listing for combo boxes, for a dialog of the
// control layer. Windows only: the Linux backend has no such listing (its drive list is
// filled from the drive table).
#pragma once

#include <string>

class CWnd;

// File-type flag of the listing: drives only.
inline constexpr unsigned DDL_DRIVES = 0x4000;

// Fills the combo box `comboId` of `dialog` from `pathSpec` (read, and written back as the
// system leaves it); `staticId` 0 for no static control. False when the listing failed.
bool DlgDirListComboBox(CWnd* dialog, std::string& pathSpec, int comboId, int staticId, unsigned type);
