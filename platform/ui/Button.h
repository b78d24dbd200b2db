// CButton: a push button, an automatic radio button or an automatic check box, addressed by
// its control number. A click sends BN_CLICKED to the dialog. Radio buttons exclude each
// other within the group their template's group flags make.
#pragma once

#include "platform/ui/Wnd.h"

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

class CButton : public CWnd {
public:
    int GetCheck() const;  // BST_CHECKED or BST_UNCHECKED
    void SetCheck(int check);
    // Clicks the button as the user would: an automatic radio button or check box changes
    // its check, then BN_CLICKED is dispatched. User-interface thread.
    void Click();
};
