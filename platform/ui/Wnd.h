// CWnd: a window or control addressed by its control number — the base of the dialog
// classes and of every control class.
//
// A CWnd is a handle onto a window core that the layer owns. The core keeps the window's
// state (caption, enabled, visible, check state and what each control class adds) in a
// mirror guarded by a small lock, so every method here may be called from any thread:
// reads answer from the mirror at once, writes change the mirror at once. On the
// user-interface thread the widget is updated in the same call; from another thread the
// widget repaints from the mirror on the user-interface thread a few tens of milliseconds
// later (one coalesced refresh for any number of changes).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Icon.h"
#include "platform/ui/Messages.h"

class CMenu;
class MessageMap;
struct WndCore;

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The control number (0 for a top-level window, -1 for unnumbered controls).
    int GetDlgCtrlID() const;
    // The child with control number `id` of this window; null when there is none. The
    // object answered has the class of the control's kind (CButton, CListCtrl, ...).
    CWnd* GetDlgItem(int id) const;
    // True once the handle is bound to a window (DDX_Control, or a created dialog).
    bool IsAttached() const;

    std::string GetWindowText() const;
    void GetWindowText(std::string& text) const;
    void SetWindowText(std::string_view text);

    void EnableWindow(bool enable = true);
    bool IsWindowEnabled() const;
    void ShowWindow(int showCommand);  // SW_SHOW, SW_HIDE, SW_MINIMIZE, SW_RESTORE
    bool IsWindowVisible() const;
    bool IsIconic() const;  // minimised
    void SetFocus();

    // The outer rectangle, frame included, in screen pixels.
    CRect GetWindowRect() const;
    // The client rectangle: (0, 0, width, height).
    CRect GetClientRect() const;
    // Sets the outer (frame-included) size of a top-level window, keeping its position and
    // its place in the z-order. The frame is measured from the window system; while it is
    // not known yet (before the window is shown) the size is applied again once it is.
    void SetOuterSize(int width, int height);

    // Window timers by number: WM_TIMER with the number arrives every `elapseMs` on the
    // user-interface thread. Setting a running timer again restarts its period.
    unsigned SetTimer(unsigned id, unsigned elapseMs);
    bool KillTimer(unsigned id);
    bool IsTimerRunning(unsigned id) const;

    // Buttons of this window by number.
    bool IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, bool check);
    // Checks `id` and unchecks every other button numbered first..last.
    void CheckRadioButton(int first, int last, int id);
    // The first checked button numbered first..last, 0 when none is.
    int GetCheckedRadioButton(int first, int last) const;
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, std::string_view text);

    // Sends a message to the window or control and returns its answer, synchronously.
    // Controls answer their own messages (PBM_..., LVM_...); a window dispatches the rest
    // through its message map.
    LRESULT SendMessage(unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The window's icons (big: the title bar and task switcher; small: the same here).
    void SetIcon(HICON icon, bool big);
    HICON GetIcon(bool big) const;

    // The window's system menu (the layer's stand-in for the window manager's menu); null
    // for controls. `revert` restores the standard items and returns null.
    CMenu* GetSystemMenu(bool revert = false);

    // The message map of this window's class; the base has none.
    virtual const MessageMap* GetMessageMap() const;

    // Default handling of a system command: SC_MINIMIZE minimises, SC_RESTORE restores,
    // SC_CLOSE asks the window to close (a dialog cancels). Handlers call it for the
    // commands they do not handle themselves.
    void OnSysCommand(unsigned id, LPARAM lParam);
    // Default handling of WM_PAINT and WM_TIMER: nothing beyond what the widget paints.
    void OnPaint();
    void OnTimer(unsigned id);

    // The layer's own: the core the handle is bound to.
    const std::shared_ptr<WndCore>& Core() const { return core_; }
    void Attach(std::shared_ptr<WndCore> core);

protected:
    std::shared_ptr<WndCore> core_;
};
