// CComboBox: a drop-down list (no edit field). Choosing an entry sends CBN_SELCHANGE to the
// dialog; setting the selection from code does not. Each entry may carry a tooltip.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Wnd.h"

inline constexpr int CB_ERR = -1;

class CComboBox : public CWnd {
public:
    int AddString(std::string_view text);  // index of the new entry (appended)
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;                              // CB_ERR when nothing is selected
    int SetCurSel(int index);                           // the index, or CB_ERR (selection cleared)
    std::string GetLBText(int index) const;             // empty for an index out of range
    int GetLBText(int index, std::string& text) const;  // length, or CB_ERR
    // The tooltip of an entry (empty: none); the closed box shows that of its current entry.
    // False for an index out of range.
    bool SetItemTip(int index, std::string_view tip);
    std::string GetItemTip(int index) const;  // empty for none or an index out of range
};
