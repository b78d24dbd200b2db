// Drive prefixes and item paths: the drive prefix that a drive-list entry stands for, the
// process-wide current drive prefix, and the rule that turns a tree item into the full
// path of its folder or file. Also the reading and writing of an item's state, which is
// kept as its image and selected image.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Controls.h"

// The drive prefix of a drive-list entry such as "[-c-]": its third character followed by
// ":\" ("c:\"). Empty when the entry is too short to hold a drive letter.
std::string DrivePrefixOfEntry(std::string_view entryText);

// The drive prefix of the drive list at this moment: that of its current entry, or of its
// first entry when none is current. Empty when the list has no entries.
std::string DrivePrefixOfDriveList(CComboBox& driveList);

// The process-wide current drive prefix: empty at start, set by a drive change and by every
// addition to the selection list, read by removals. User-interface thread only.
const std::string& CurrentDrivePrefix();
void SetCurrentDrivePrefix(std::string prefix);

// The item path of `item` under `drivePrefix`: the prefix, each ancestor's text from the top
// level down followed by "\", the item's text, and a final "\" when the item is a folder.
std::string ItemPath(CTreeCtrl& tree, HTREEITEM item, std::string_view drivePrefix);

// An item's state (its image index) and the setting of both its images to a state.
int ReadItemState(CTreeCtrl& tree, HTREEITEM item);
void WriteItemState(CTreeCtrl& tree, HTREEITEM item, int state);
