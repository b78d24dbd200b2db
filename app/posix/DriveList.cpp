// The drive list over the drive table: one "[-x-]" entry per drive, in letter order, each
// with the host folder behind its letter as its tooltip. The process keeps its current
// directory (the listing has no side effect here).
#include "app/DriveList.h"

#include <string>

#include "platform/DriveTable.h"
#include "platform/ui/ComboBox.h"

void FillDriveList(CDialog& /*dialog*/, CComboBox& drives) {
    drives.ResetContent();
    for (const Drive& drive : DriveTable::Get().Drives()) {
        std::string entry = "[-";
        entry += drive.letter;
        entry += "-]";
        drives.SetItemTip(drives.AddString(entry), drive.hostRoot);
    }
}
