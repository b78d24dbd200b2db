// The tri-state marks of the folder tree and the selection list that they stand for:
// propagation of a mark up to the parent and down through the children, and the additions
// to and removals from the selection list. The controls are passed in explicitly, in the
// order selection list, folder tree, drive list, item, mode.
#pragma once

#include "platform/ui/Controls.h"
#include "selection/ItemState.h"

// Modes of PropagateUp and PropagateDown.
inline constexpr int PropagateUnmark = 0;
inline constexpr int PropagateMark = 1;
inline constexpr int PropagateRelist = 2;  // PropagateDown only

void PropagateUp(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item, int mode);
void PropagateDown(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item, int mode);

// Appends the item's path (under the drive list's prefix, which becomes the current drive
// prefix) at the end of the selection list, without looking for an equal entry.
void AddToSelection(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item);

// Deletes the first entry, from the top, equal to the item's path under the current drive
// prefix (the drive letter in either case, the names exactly as the host spells them).
// Nothing when no entry matches.
void RemoveFromSelection(CListCtrl& selection, CTreeCtrl& tree, HTREEITEM item);

// The toggle of Space and the right-click on the tree's current item: propagation up, then
// down, then the item's own entry, then its new state. Nothing when `item` is null.
void ToggleMark(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item);
