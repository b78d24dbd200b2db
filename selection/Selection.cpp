#include "selection/Selection.h"

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "selection/ItemPath.h"

namespace {

// The position passed with each insertion into the selection list: a running count of all
// insertions since the program started, never reset and never below the number of entries,
// so that every new entry lands at the end.
std::int64_t& InsertionCount()
{
    static std::int64_t count = 0;
    return count;
}

// Whether a selection entry names the same folder or file as `path`. The drive letter is
// compared without regard to case, as the drive table resolves it; the names are compared
// byte for byte, since the host's file names are case-sensitive: "c:\Foo\" and "c:\FOO\"
// are two folders, and unmarking one must never delete the other's entry.
bool SameItemPath(std::string_view entry, std::string_view path)
{
    if (entry.size() != path.size())
        return false;
    if (entry.empty())
        return true;
    auto lower = [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u >= 'A' && u <= 'Z' ? static_cast<char>(u - 'A' + 'a') : ch;
    };
    return lower(entry[0]) == lower(path[0]) && entry.substr(1) == path.substr(1);
}

}  // namespace

void AddToSelection(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item)
{
    std::string prefix = DrivePrefixOfDriveList(driveList);
    if (prefix.empty())
        return;  // an empty drive list: there is no drive to name the item by
    SetCurrentDrivePrefix(prefix);
    const std::string path = ItemPath(tree, item, prefix);
    std::int64_t& count = InsertionCount();
    const int position = count < INT_MAX ? static_cast<int>(count) : INT_MAX;
    ++count;
    selection.InsertItem(position, path);
}

void RemoveFromSelection(CListCtrl& selection, CTreeCtrl& tree, HTREEITEM item)
{
    const std::string path = ItemPath(tree, item, CurrentDrivePrefix());
    const int rows = selection.GetItemCount();
    for (int row = 0; row < rows; ++row) {
        if (SameItemPath(selection.GetItemText(row, 0), path)) {
            selection.DeleteItem(row);
            return;
        }
    }
}

void PropagateUp(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item, int mode)
{
    HTREEITEM parent = tree.GetParentItem(item);
    if (parent == nullptr)
        return;

    if (mode == PropagateMark) {
        if (ReadItemState(tree, parent) == FolderOpen)
            WriteItemState(tree, parent, FolderPartial);
        return;
    }
    if (mode != PropagateUnmark)
        return;

    // Climb first, so that the levels are split from the top-level ancestor down.
    PropagateUp(selection, tree, driveList, parent, PropagateUnmark);
    if (ReadItemState(tree, parent) != FolderOpenSelected)
        return;

    // Split the parent: its marked children other than `item` get entries of their own.
    auto visit = [&](HTREEITEM sibling) {
        const int state = ReadItemState(tree, sibling);
        if (IsMarkedState(state))
            AddToSelection(selection, tree, driveList, sibling);
        else if (state == FolderPartial)
            PropagateDown(selection, tree, driveList, sibling, PropagateRelist);
    };
    for (HTREEITEM s = tree.GetNextSiblingItem(item); s != nullptr; s = tree.GetNextSiblingItem(s))
        visit(s);
    for (HTREEITEM s = tree.GetPrevSiblingItem(item); s != nullptr; s = tree.GetPrevSiblingItem(s))
        visit(s);
    RemoveFromSelection(selection, tree, parent);
    WriteItemState(tree, parent, FolderPartial);
}

void PropagateDown(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item, int mode)
{
    if (mode != PropagateUnmark && mode != PropagateMark && mode != PropagateRelist)
        return;

    for (HTREEITEM child = tree.GetChildItem(item); child != nullptr; child = tree.GetNextSiblingItem(child)) {
        const int state = ReadItemState(tree, child);
        if (mode == PropagateMark) {
            switch (state) {
            case FolderClosed:
                PropagateDown(selection, tree, driveList, child, PropagateMark);
                RemoveFromSelection(selection, tree, child);
                WriteItemState(tree, child, FolderClosedSelected);
                break;
            case FolderOpen:
                PropagateDown(selection, tree, driveList, child, PropagateMark);
                RemoveFromSelection(selection, tree, child);
                WriteItemState(tree, child, FolderOpenSelected);
                break;
            case FolderPartial:
                PropagateDown(selection, tree, driveList, child, PropagateMark);
                WriteItemState(tree, child, FolderOpenSelected);
                break;
            case FileUnselected:
                RemoveFromSelection(selection, tree, child);
                WriteItemState(tree, child, FileSelected);
                break;
            default:
                break;  // already marked: its subtree and its entry stay as they are
            }
        } else if (mode == PropagateUnmark) {
            switch (state) {
            case FolderClosedSelected:
                PropagateDown(selection, tree, driveList, child, PropagateUnmark);
                RemoveFromSelection(selection, tree, child);
                WriteItemState(tree, child, FolderClosed);
                break;
            case FolderOpenSelected:
                PropagateDown(selection, tree, driveList, child, PropagateUnmark);
                RemoveFromSelection(selection, tree, child);
                WriteItemState(tree, child, FolderOpen);
                break;
            case FolderPartial:
                PropagateDown(selection, tree, driveList, child, PropagateUnmark);
                WriteItemState(tree, child, FolderOpen);
                break;
            case FileSelected:
                RemoveFromSelection(selection, tree, child);
                WriteItemState(tree, child, FileUnselected);
                break;
            default:
                break;  // unmarked already
            }
        } else {
            switch (state) {
            case FolderClosedSelected:
            case FolderOpenSelected:
                PropagateDown(selection, tree, driveList, child, PropagateRelist);
                AddToSelection(selection, tree, driveList, child);
                break;
            case FolderPartial:
                PropagateDown(selection, tree, driveList, child, PropagateRelist);
                break;
            case FileSelected:
                AddToSelection(selection, tree, driveList, child);
                break;
            default:
                break;
            }
        }
    }
}

void ToggleMark(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item)
{
    if (item == nullptr)
        return;
    // The item keeps its old state until the end, so that the propagation and the building
    // of its own path see the old state.
    switch (ReadItemState(tree, item)) {
    case FolderClosed:
        PropagateUp(selection, tree, driveList, item, PropagateMark);
        PropagateDown(selection, tree, driveList, item, PropagateMark);
        AddToSelection(selection, tree, driveList, item);
        WriteItemState(tree, item, FolderClosedSelected);
        break;
    case FolderClosedSelected:
        PropagateUp(selection, tree, driveList, item, PropagateUnmark);
        PropagateDown(selection, tree, driveList, item, PropagateUnmark);
        RemoveFromSelection(selection, tree, item);
        WriteItemState(tree, item, FolderClosed);
        break;
    case FolderOpen:
        PropagateUp(selection, tree, driveList, item, PropagateMark);
        PropagateDown(selection, tree, driveList, item, PropagateMark);
        AddToSelection(selection, tree, driveList, item);
        WriteItemState(tree, item, FolderOpenSelected);
        break;
    case FolderOpenSelected:
        PropagateUp(selection, tree, driveList, item, PropagateUnmark);
        PropagateDown(selection, tree, driveList, item, PropagateUnmark);
        RemoveFromSelection(selection, tree, item);
        WriteItemState(tree, item, FolderOpen);
        break;
    case FolderPartial:
        PropagateUp(selection, tree, driveList, item, PropagateUnmark);
        PropagateDown(selection, tree, driveList, item, PropagateUnmark);
        WriteItemState(tree, item, FolderOpen);
        break;
    case FileUnselected:
        PropagateUp(selection, tree, driveList, item, PropagateMark);
        AddToSelection(selection, tree, driveList, item);
        WriteItemState(tree, item, FileSelected);
        break;
    case FileSelected:
        PropagateUp(selection, tree, driveList, item, PropagateUnmark);
        RemoveFromSelection(selection, tree, item);
        WriteItemState(tree, item, FileUnselected);
        break;
    default:
        break;
    }
}
