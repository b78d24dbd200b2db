// CListCtrl: a list view in report view: columns, rows of text per column, an optional small
// image list. The rows live in the mirror, so every call is cheap from any thread (the worker
// fills the results list and reads the selection list); the view shows them a few tens of
// milliseconds later, however many rows came in between.
// Also answers SendMessage(LVM_GETITEMCOUNT), (LVM_DELETEALLITEMS), (LVM_DELETEITEM, row),
// (LVM_GETNEXTITEM, start, flags), (LVM_ENSUREVISIBLE, row, partialOK), (LVM_SCROLL, dx, dy).
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Wnd.h"

class CImageList;

class CListCtrl : public CWnd {
public:
    // Adds a column at `index` (left-aligned); the index it got, or -1.
    int InsertColumn(int index, std::string_view caption, int width = -1);
    int GetColumnCount() const;
    std::string GetColumnCaption(int index) const;
    int GetColumnWidth(int index) const;

    // Inserts a row with column 0's text at `index` (clamped to 0..count); the new row's
    // index, or -1. `image` is the row's image in the small image list (-1: none).
    int InsertItem(int index, std::string_view text, int image = -1);
    // Sets one column's text of a row; false when the row or column does not exist.
    bool SetItemText(int row, int column, std::string_view text);
    // The text of a row's column; empty when the row or column does not exist.
    std::string GetItemText(int row, int column) const;
    bool DeleteItem(int row);
    bool DeleteAllItems();
    int GetItemCount() const;
    // The next row after `start` (-1 for the first row), -1 when there is none. Only
    // LVNI_ALL is known; other flags find nothing.
    int GetNextItem(int start, unsigned flags) const;
    // Scrolls the row into view; false when the row does not exist.
    bool EnsureVisible(int row, bool partialOK);
    bool Scroll(int dx, int dy);

    // LVSIL_SMALL (the row images) or LVSIL_NORMAL; the previous list.
    CImageList* SetImageList(CImageList* list, int which);
    CImageList* GetImageList(int which) const;
};
