#include "selection/Selection.h"

#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "selection/ItemPath.h"

namespace {

// The position passed with each insertion into the selection list: a running count of all
// insertions since the program started, never reset and never below the number of entries,
// so that every new entry lands at the end.
std::int64_t& InsertionCount() {
    static std::int64_t count = 0;
    return count;
}

// Whether a selection entry names the same folder or file as `path`. The drive letter is
// compared without regard to case, as the drive table resolves it; the names are compared
// byte for byte, since the host's file names are case-sensitive: "c:\Foo\" and "c:\FOO\"
// are two folders, and unmarking one must never delete the other's entry.
bool SameItemPath(std::string_view entry, std::string_view path) {
    if (entry.size() != path.size()) return false;
    if (entry.empty()) return true;
    auto lower = [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u >= 'A' && u <= 'Z' ? static_cast<char>(u - 'A' + 'a') : ch;
    };
    return lower(entry[0]) == lower(path[0]) && entry.substr(1) == path.substr(1);
}

}  // namespace

void AddToSelection(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item) {
    std::string prefix = DrivePrefixOfDriveList(driveList);
    if (prefix.empty()) return;  // an empty drive list: there is no drive to name the item by
    SetCurrentDrivePrefix(prefix);
    const std::string path = ItemPath(tree, item, prefix);
    std::int64_t& count = InsertionCount();
    const int position = count < INT_MAX ? static_cast<int>(count) : INT_MAX;
    ++count;
    selection.InsertItem(position, path);
}

void RemoveFromSelection(CListCtrl& selection, CTreeCtrl& tree, HTREEITEM item) {
    const std::string path = ItemPath(tree, item, CurrentDrivePrefix());
    const int rows = selection.GetItemCount();
    for (int row = 0; row < rows; ++row) {
        if (SameItemPath(selection.GetItemText(row, 0), path)) {
            selection.DeleteItem(row);
            return;
        }
    }
}

void PropagateUp(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item, int mode) {
    HTREEITEM parent = tree.GetParentItem(item);
    if (parent == nullptr) return;

    if (mode == PropagateMark) {
        if (ReadItemState(tree, parent) == FolderOpen) WriteItemState(tree, parent, FolderPartial);
        return;
    }
    if (mode != PropagateUnmark) return;

    // Climb first, so that the levels are split from the top-level ancestor down.
    PropagateUp(selection, tree, driveList, parent, PropagateUnmark);
    if (ReadItemState(tree, parent) != FolderOpenSelected) return;

    // Split the parent: its marked children other than `item` get entries of their own.
    auto visit = [&](HTREEITEM sibling) {
        const int state = ReadItemState(tree, sibling);
        if (IsMarkedState(state))
            AddToSelection(selection, tree, driveList, sibling);
        else if (state == FolderPartial)
            PropagateDown(selection, tree, driveList, sibling, PropagateRelist);
    };
    for (HTREEITEM s = tree.GetNextSiblingItem(item); s != nullptr; s = tree.GetNextSiblingItem(s)) visit(s);
    for (HTREEITEM s = tree.GetPrevSiblingItem(item); s != nullptr; s = tree.GetPrevSiblingItem(s)) visit(s);
    RemoveFromSelection(selection, tree, parent);
    WriteItemState(tree, parent, FolderPartial);
}

namespace {

// What a propagation or a toggle does to an item's own entry in the selection list.
enum class EntryChange { None, Add, Remove };

// One row of the propagation down: what happens to a child of a given state, in this order:
// the propagation down into it, the change of its own entry, and its new state.
struct DownRow {
    bool recurse;
    EntryChange entry;
    int next;  // -1: the state stays
};

constexpr DownRow kStays{false, EntryChange::None, -1};

// By mode (unmark, mark, relist), then by the child's state.
constexpr DownRow kDown[3][7] = {
    /* PropagateUnmark */ {
        /* FolderClosed         */ kStays,
        /* FolderClosedSelected */ {true, EntryChange::Remove, FolderClosed},
        /* FolderOpen           */ kStays,
        /* FolderOpenSelected   */ {true, EntryChange::Remove, FolderOpen},
        /* FolderPartial        */ {true, EntryChange::None, FolderOpen},
        /* FileUnselected       */ kStays,
        /* FileSelected         */ {false, EntryChange::Remove, FileUnselected},
    },
    /* PropagateMark: an item already marked keeps its subtree and its entry */
    {
        /* FolderClosed         */ {true, EntryChange::Remove, FolderClosedSelected},
        /* FolderClosedSelected */ kStays,
        /* FolderOpen           */ {true, EntryChange::Remove, FolderOpenSelected},
        /* FolderOpenSelected   */ kStays,
        /* FolderPartial        */ {true, EntryChange::None, FolderOpenSelected},
        /* FileUnselected       */ {false, EntryChange::Remove, FileSelected},
        /* FileSelected         */ kStays,
    },
    /* PropagateRelist */
    {
        /* FolderClosed         */ kStays,
        /* FolderClosedSelected */ {true, EntryChange::Add, -1},
        /* FolderOpen           */ kStays,
        /* FolderOpenSelected   */ {true, EntryChange::Add, -1},
        /* FolderPartial        */ {true, EntryChange::None, -1},
        /* FileUnselected       */ kStays,
        /* FileSelected         */ {false, EntryChange::Add, -1},
    },
};
static_assert(PropagateUnmark == 0 && PropagateMark == 1 && PropagateRelist == 2,
              "one table of rows per propagation mode, in mode order");

}  // namespace

void PropagateDown(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item, int mode) {
    if (mode != PropagateUnmark && mode != PropagateMark && mode != PropagateRelist) return;

    for (HTREEITEM child = tree.GetChildItem(item); child != nullptr;
         child = tree.GetNextSiblingItem(child)) {
        const int state = ReadItemState(tree, child);
        if (state < 0 || state >= static_cast<int>(std::size(kDown[mode]))) continue;
        const DownRow& row = kDown[mode][state];
        if (row.recurse) PropagateDown(selection, tree, driveList, child, mode);
        if (row.entry == EntryChange::Add)
            AddToSelection(selection, tree, driveList, child);
        else if (row.entry == EntryChange::Remove)
            RemoveFromSelection(selection, tree, child);
        if (row.next >= 0) WriteItemState(tree, child, row.next);
    }
}

namespace {

// One row of the toggle: what happens to an item of a given state, in this order: the
// propagation up, the propagation down (files have none), the change of the item's own
// entry, and its new state.
struct ToggleRow {
    int up;
    int down;  // -1: not called
    EntryChange entry;
    ItemState next;
};

constexpr ToggleRow kToggle[] = {
    /* FolderClosed         */ {PropagateMark, PropagateMark, EntryChange::Add, FolderClosedSelected},
    /* FolderClosedSelected */ {PropagateUnmark, PropagateUnmark, EntryChange::Remove, FolderClosed},
    /* FolderOpen           */ {PropagateMark, PropagateMark, EntryChange::Add, FolderOpenSelected},
    /* FolderOpenSelected   */ {PropagateUnmark, PropagateUnmark, EntryChange::Remove, FolderOpen},
    /* FolderPartial        */ {PropagateUnmark, PropagateUnmark, EntryChange::None, FolderOpen},
    /* FileUnselected       */ {PropagateMark, -1, EntryChange::Add, FileSelected},
    /* FileSelected         */ {PropagateUnmark, -1, EntryChange::Remove, FileUnselected},
};
static_assert(FolderClosed == 0 && FileSelected == 6 && std::size(kToggle) == 7,
              "one toggle row per item state, in state order");

}  // namespace

void ToggleMark(CListCtrl& selection, CTreeCtrl& tree, CComboBox& driveList, HTREEITEM item) {
    if (item == nullptr) return;
    const int state = ReadItemState(tree, item);
    if (state < 0 || state >= static_cast<int>(std::size(kToggle))) return;
    // The item keeps its old state until the end, so that the propagation and the building
    // of its own path see the old state.
    const ToggleRow& row = kToggle[state];
    PropagateUp(selection, tree, driveList, item, row.up);
    if (row.down >= 0) PropagateDown(selection, tree, driveList, item, row.down);
    if (row.entry == EntryChange::Add)
        AddToSelection(selection, tree, driveList, item);
    else if (row.entry == EntryChange::Remove)
        RemoveFromSelection(selection, tree, item);
    WriteItemState(tree, item, row.next);
}
