// The drive list through the system's drive listing for combo boxes: "c:" copied into a
// writable buffer as the path to list, the drive list's number, no static control and the
// drives-only file type. The listing replaces the entries with one "[-x-]" per drive and, as
// a side effect of the path it is given, makes C: the process's current drive (the signature
// file has been read before).
#include "app/DriveList.h"

#include <string>

#include "platform/ui/Dialog.h"
#include "platform/win32/ui/DirList.h"
#include "res/Resource.h"

void FillDriveList(CDialog& dialog, CComboBox& /*drives*/) {
    std::string path = "c:";
    DlgDirListComboBox(&dialog, path, IDC_DRIVE, 0, DDL_DRIVES);
}
