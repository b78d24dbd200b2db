// CTreeCtrl: the tree view. Items are addressed by opaque handles; their text is kept as the
// exact bytes it was given (shown as UTF-8). A double-click sends NM_DBLCLK and then toggles
// the current item's expansion unless the handler sets the result to non-zero; a right-click
// sends NM_RCLICK without changing the current item; a key sends TVN_KEYDOWN with its
// virtual-key code before the tree moves by it. The tree has no search by typing.
// The tree belongs to the user-interface thread; a call from another thread is carried out
// there and waits for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/Wnd.h"

class CImageList;

struct TreeItemTag;
using HTREEITEM = TreeItemTag*;

inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFE));

class CTreeCtrl : public CWnd {
public:
    // Inserts an item under `parent` (TVI_ROOT for the top level) after `after` (TVI_LAST,
    // TVI_FIRST or a child of `parent`); null when the parent is not an item of this tree.
    HTREEITEM InsertItem(std::string_view text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST);
    bool DeleteItem(HTREEITEM item);
    bool DeleteAllItems();
    unsigned GetCount() const;

    // The current item (the highlighted one), null when there is none.
    HTREEITEM GetSelectedItem() const;
    bool SelectItem(HTREEITEM item);
    HTREEITEM GetRootItem() const;                  // the first top-level item
    HTREEITEM GetParentItem(HTREEITEM item) const;  // null for a top-level item
    HTREEITEM GetChildItem(HTREEITEM item) const;   // the first child; TVI_ROOT: first top-level
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    bool ItemHasChildren(HTREEITEM item) const;

    std::string GetItemText(HTREEITEM item) const;  // the bytes it was given
    bool SetItemText(HTREEITEM item, std::string_view text);
    bool GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    bool SetItemImage(HTREEITEM item, int image, int selectedImage);

    bool Expand(HTREEITEM item, unsigned code);  // TVE_EXPAND, TVE_COLLAPSE, TVE_TOGGLE
    bool IsExpanded(HTREEITEM item) const;
    bool EnsureVisible(HTREEITEM item);

    // TVSIL_NORMAL: the items' pictures; the previous list.
    CImageList* SetImageList(CImageList* list, int which);
    CImageList* GetImageList(int which) const;
};
