// FillTreeLevel: lists one folder level in the folder tree, sub-folders first and then the
// executable files, each group in the order of the directory search.
#pragma once

#include <string>

#include "platform/ui/Controls.h"

// Inserts under `parent` (a folder item or TVI_ROOT) one item per sub-folder of
// `folderPath` (a drive prefix or a folder's item path, ending in "\") as FolderClosed, and
// then one per executable file as FileUnselected, each after the children already there.
// A folder that cannot be searched gives no items.
void FillTreeLevel(std::string folderPath, CTreeCtrl& tree, HTREEITEM parent);
