// ItemState: a tree item's state, which is also its image index (and selected image index)
// in the state image list. Five or more is a file; 1, 3 and 6 are marked for scanning.
#pragma once

enum ItemState : int {
    FolderClosed = 0,
    FolderClosedSelected = 1,
    FolderOpen = 2,
    FolderOpenSelected = 3,
    FolderPartial = 4,
    FileUnselected = 5,
    FileSelected = 6,
};

inline constexpr bool IsFileState(int state) { return state >= FileUnselected; }
inline constexpr bool IsMarkedState(int state) {
    return state == FolderClosedSelected || state == FolderOpenSelected || state == FileSelected;
}
