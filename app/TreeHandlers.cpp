// The drive list's and the folder tree's notifications of the main dialog: a drive change
// lists the new drive's top level, a double-click opens a folder (listing it the first time),
// and Space or a right-click toggles the mark of the current item.
#include "app/ScannerDialog.h"
#include "selection/FolderTree.h"
#include "selection/ItemPath.h"
#include "selection/ItemState.h"
#include "selection/Selection.h"

void CScannerDialog::OnSelchangeDrive() {
    SetCurrentDrivePrefix(DrivePrefixOfDriveList(m_drive));
    m_tree.DeleteAllItems();
    m_selection.DeleteAllItems();
    if (!CurrentDrivePrefix().empty()) FillTreeLevel(CurrentDrivePrefix(), m_tree, TVI_ROOT);
}

void CScannerDialog::OnDblclkTree(NMHDR* /*pNMHDR*/, LRESULT* pResult) {
    HTREEITEM item = m_tree.GetSelectedItem();
    if (item != nullptr) {
        const int state = ReadItemState(m_tree, item);
        if (!IsFileState(state)) {
            if (m_tree.ItemHasChildren(item)) {
                // Already listed: only the picture changes; the children stay as they are.
                switch (state) {
                    case FolderClosed:
                        WriteItemState(m_tree, item, FolderOpen);
                        break;
                    case FolderClosedSelected:
                        WriteItemState(m_tree, item, FolderOpenSelected);
                        break;
                    case FolderOpen:
                        WriteItemState(m_tree, item, FolderClosed);
                        break;
                    case FolderOpenSelected:
                        WriteItemState(m_tree, item, FolderClosedSelected);
                        break;
                    default:
                        break;  // FolderPartial has no closed picture
                }
            } else {
                const std::string drivePrefix = DrivePrefixOfDriveList(m_drive);
                if (!drivePrefix.empty()) {
                    FillTreeLevel(ItemPath(m_tree, item, drivePrefix), m_tree, item);
                    if (state == FolderClosed) {
                        WriteItemState(m_tree, item, FolderOpen);
                    } else if (state == FolderClosedSelected) {
                        // The folder's own entry covers the new items: they only show marked.
                        PropagateDown(m_selection, m_tree, m_drive, item, PropagateMark);
                        WriteItemState(m_tree, item, FolderOpenSelected);
                    }
                }
            }
        }
    }
    // 0 leaves the tree's own response in place: the item's expansion toggles.
    *pResult = 0;
}

void CScannerDialog::OnKeydownTree(NMHDR* pNMHDR, LRESULT* pResult) {
    const auto* key = reinterpret_cast<const NMTVKEYDOWN*>(pNMHDR);
    if (key != nullptr && key->wVKey == VK_SPACE)
        ToggleMark(m_selection, m_tree, m_drive, m_tree.GetSelectedItem());
    // 1 for every key: typed characters never move the tree's current item.
    *pResult = 1;
}

void CScannerDialog::OnRclickTree(NMHDR* /*pNMHDR*/, LRESULT* pResult) {
    // The current item, wherever the click landed.
    ToggleMark(m_selection, m_tree, m_drive, m_tree.GetSelectedItem());
    *pResult = 0;
}
