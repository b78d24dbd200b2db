/*
 * Builds the path strings by which tree items are matched with selection entries, and holds the
 * prefix they share. A drive-list entry yields a prefix, and ItemPath joins it with the texts on
 * the item's branch. ItemPath takes its prefix as an argument and does not read the stored one, so
 * callers choose between them.
 */
#include "selection/ItemPath.h"

#include <vector>

#include "selection/ItemState.h"

std::string DrivePrefixOfEntry(std::string_view entryText) {
    // Index 2 is read below, so three characters are the minimum.
    if (entryText.size() < 3) return {};
    std::string prefix;
    prefix += entryText[2];
    prefix += ":\\";
    return prefix;
}

std::string DrivePrefixOfDriveList(CComboBox& driveList) {
    int index = driveList.GetCurSel();
    if (index < 0) {
        // No current entry: the first entry stands in, so that the tree's items (which
        // belong to whatever drive was listed) still get a drive letter.
        if (driveList.GetCount() <= 0) return {};
        index = 0;
    }
    return DrivePrefixOfEntry(driveList.GetLBText(index));
}

namespace {
std::string& CurrentDrivePrefixStorage() {
    static std::string prefix;
    return prefix;
}
}  // namespace

const std::string& CurrentDrivePrefix() { return CurrentDrivePrefixStorage(); }

void SetCurrentDrivePrefix(std::string prefix) { CurrentDrivePrefixStorage() = std::move(prefix); }

std::string ItemPath(CTreeCtrl& tree, HTREEITEM item, std::string_view drivePrefix) {
    std::vector<HTREEITEM> ancestors;
    // The climb collects the nearest parent first; the reverse walk below restores path order, so
    // "DOOM" in "GAMES" under "c:\" gives "c:\GAMES\DOOM\".
    for (HTREEITEM p = tree.GetParentItem(item); p != nullptr; p = tree.GetParentItem(p))
        ancestors.push_back(p);

    std::string path(drivePrefix);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        path += tree.GetItemText(*it);
        path += '\\';
    }
    path += tree.GetItemText(item);
    if (!IsFileState(ReadItemState(tree, item))) path += '\\';
    return path;
}

int ReadItemState(CTreeCtrl& tree, HTREEITEM item) {
    int image = 0;
    int selected = 0;
    tree.GetItemImage(item, image, selected);
    return image;
}

void WriteItemState(CTreeCtrl& tree, HTREEITEM item, int state) { tree.SetItemImage(item, state, state); }
