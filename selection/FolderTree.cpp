#include "selection/FolderTree.h"

#include "platform/FileFind.h"
#include "scan/ExecutableName.h"
#include "selection/ItemState.h"

namespace {

// One pass over the folder's entries in the search's order; `take` says whether an entry
// is listed and with which state (-1: not listed).
template <typename Take>
void ListPass(const std::string& pattern, CTreeCtrl& tree, HTREEITEM parent, Take take) {
    CFileFind find;
    if (!find.FindFile(pattern)) return;
    bool more = true;
    while (more) {
        more = find.FindNextFile();
        if (find.IsDots()) continue;
        const int state = take(find);
        if (state >= 0) tree.InsertItem(find.GetFileName(), state, state, parent, TVI_LAST);
    }
    find.Close();
}

}  // namespace

void FillTreeLevel(std::string folderPath, CTreeCtrl& tree, HTREEITEM parent) {
    const std::string pattern = folderPath + "*";
    // Folders first, then executable files: two searches of the same folder, so that a
    // level shows its folders before its files, each group in the search's order.
    ListPass(pattern, tree, parent,
             [](const CFileFind& f) { return f.IsDirectory() ? int{FolderClosed} : -1; });
    ListPass(pattern, tree, parent, [](const CFileFind& f) {
        return !f.IsDirectory() && IsExecutableName(f.GetFilePath()) ? int{FileUnselected} : -1;
    });
}
